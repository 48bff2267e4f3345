#!/usr/bin/python3
"""The bptt step of rtrl-train in numpy, for measuring only (run by hand).

The same network and step as `rtrl-train --method bptt`: I = 9 inputs (two
4-bit addends, bit 0 first, a set bit 0.9 and a clear one 0.1, and the start
flag, 0.9 at the first of the five steps and 0.1 after), H hidden units,
O = 5 outputs (the four sum bits and the stop unit, whose target is 0.1),
every unit 1 / (1 + e^(-5x)) with the slope taken as y (1 - y), weights drawn
from [-0.1, 0.1], the hidden state carried from example to example. After
the fifth step the error of its outputs goes back through the five steps,
the state entering the example held fixed, and every parameter takes one
descent step at the rate. The hidden weights' gradient is one rank-4
product, as a numpy user writes it.

One thread: the BLAS is pinned to one thread before numpy loads. Each row
prints the examples so far, the share of the row's examples with all four
sum bits right and the row's examples per second.

    taskset -c 13 /usr/bin/python3 bench/peers/bptt_numpy.py --hidden 512 --examples 3000
"""
import argparse
import os
import sys
import time

for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS", "BLIS_NUM_THREADS"):
    os.environ[name] = "1"

import numpy as np  # noqa: E402


def sigmoid(x):
    return 1.0 / (1.0 + np.exp(-5.0 * x))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hidden", type=int, default=16)
    parser.add_argument("--examples", type=int, default=10000)
    parser.add_argument("--report", type=int, default=1000)
    parser.add_argument("--rate", type=float, default=1.0)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    I, H, O = 9, args.hidden, 5
    rng = np.random.default_rng(args.seed)
    draw = lambda *shape: rng.uniform(-0.1, 0.1, size=shape)
    b_h, w_ih, w_hh = draw(H), draw(I, H), draw(H, H)
    b_o, w_io, w_ho = draw(O), draw(I, O), draw(H, O)
    h = np.zeros(H)
    xs, hs, e = np.empty((5, I)), np.empty((5, H)), np.empty((4, H))
    bits = np.arange(4)

    right, start = 0, time.perf_counter()
    for n in range(1, args.examples + 1):
        a, b = rng.integers(0, 16, size=2)
        x = np.empty(I)
        x[0:4] = np.where((a >> bits) & 1, 0.9, 0.1)
        x[4:8] = np.where((b >> bits) & 1, 0.9, 0.1)
        target = np.empty(O)
        target[0:4] = np.where(((a + b) >> bits) & 1, 0.9, 0.1)
        target[4] = 0.1
        for t in range(5):
            x[8] = 0.9 if t == 0 else 0.1
            xs[t], hs[t] = x, h
            out = sigmoid(b_o + x @ w_io + h @ w_ho)
            h = sigmoid(b_h + x @ w_ih + h @ w_hh)
        right += bool(np.all((out[0:4] > 0.5) == (target[0:4] > 0.5)))

        # Back through the five steps with the weights the steps used.
        delta = args.rate * ((target - out) * out * (1.0 - out))
        g = w_ho @ delta
        for t in range(4, 0, -1):
            e[t - 1] = hs[t] * (1.0 - hs[t]) * g
            if t > 1:
                g = w_hh @ e[t - 1]
        b_o += delta
        w_io += np.outer(xs[4], delta)
        w_ho += np.outer(hs[4], delta)
        b_h += e.sum(axis=0)
        w_ih += xs[0:4].T @ e
        w_hh += hs[0:4].T @ e

        if n % args.report == 0:
            now = time.perf_counter()
            print(f"{n:12d} {right / args.report:9.4f} {args.report / (now - start):12.0f}")
            sys.stdout.flush()
            right, start = 0, time.perf_counter()


if __name__ == "__main__":
    main()
