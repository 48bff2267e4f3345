#!/usr/bin/python3
"""The bptt step of rtrl-train in PyTorch with autograd, for measuring only
(run by hand).

The same network and step as `rtrl-train --method bptt` (see
bptt_numpy.py beside it): five steps, the start flag, the stop unit, every
unit 1 / (1 + e^(-5x)) with the slope taken as y (1 - y), the hidden state
carried from example to example and held fixed as the example enters, one
descent step of every parameter at the rate after the fifth step. Autograd
takes the gradient of the fifth step's error; the slope y (1 - y) comes from
feeding the sigmoid 5x with the gradient of x alone. Doubles, one thread,
glibc's allocator tuned (the script starts itself again with it).

Each row prints the examples so far, the share of the row's examples with
all four sum bits right and the row's examples per second.

    taskset -c 13 /usr/bin/python3 bench/peers/bptt_torch.py --hidden 512 --examples 3000
"""
import argparse
import os
import sys
import time

# glibc's allocator tuned before the process starts: without it every
# tensor of the hidden weights' size is mapped and unmapped anew, page by
# page, and the run measures the kernel's page faults.
TUNED = {
    "MALLOC_MMAP_THRESHOLD_": "4294967296",
    "MALLOC_TRIM_THRESHOLD_": "4294967296",
    "MALLOC_TOP_PAD_": "268435456",
    "OMP_NUM_THREADS": "1",
    "MKL_NUM_THREADS": "1",
}
if any(os.environ.get(k) != v for k, v in TUNED.items()):
    os.environ.update(TUNED)
    os.execv(sys.executable, [sys.executable] + sys.argv)

import torch  # noqa: E402


def unit(x):
    # sigmoid(5x) in value; its gradient with respect to x is y (1 - y).
    return torch.sigmoid(x + 4.0 * x.detach())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hidden", type=int, default=16)
    parser.add_argument("--examples", type=int, default=10000)
    parser.add_argument("--report", type=int, default=1000)
    parser.add_argument("--rate", type=float, default=1.0)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    torch.set_num_threads(1)
    torch.set_num_interop_threads(1)
    torch.manual_seed(args.seed)
    I, H, O = 9, args.hidden, 5
    f64 = torch.float64

    def draw(*shape):
        return ((torch.rand(*shape, dtype=f64) * 2.0 - 1.0) * 0.1).requires_grad_()

    b_h, w_ih, w_hh = draw(H), draw(I, H), draw(H, H)
    b_o, w_io, w_ho = draw(O), draw(I, O), draw(H, O)
    params = [b_h, w_ih, w_hh, b_o, w_io, w_ho]
    h = torch.zeros(H, dtype=f64)
    bits = torch.arange(4)
    on, off = torch.tensor(0.9, dtype=f64), torch.tensor(0.1, dtype=f64)

    right, start = 0, time.perf_counter()
    for n in range(1, args.examples + 1):
        a, b = torch.randint(0, 16, (2,)).tolist()
        code = torch.cat([(a >> bits) & 1, (b >> bits) & 1])
        target = torch.cat([torch.where(((a + b) >> bits) & 1 == 1, on, off), off.view(1)])
        x = torch.where(code == 1, on, off)
        h = h.detach()
        for t in range(5):
            xt = torch.cat([x, (on if t == 0 else off).view(1)])
            out = unit(b_o + xt @ w_io + h @ w_ho)
            h = unit(b_h + xt @ w_ih + h @ w_hh)
        right += bool(torch.all((out[0:4] > 0.5) == (target[0:4] > 0.5)))
        error = (0.5 * (target - out) ** 2).sum()
        grads = torch.autograd.grad(error, params)
        with torch.no_grad():
            for p, g in zip(params, grads):
                p.sub_(args.rate * g)

        if n % args.report == 0:
            now = time.perf_counter()
            print(f"{n:12d} {right / args.report:9.4f} {args.report / (now - start):12.0f}")
            sys.stdout.flush()
            right, start = 0, time.perf_counter()


if __name__ == "__main__":
    main()
