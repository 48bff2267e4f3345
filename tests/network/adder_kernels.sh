#!/usr/bin/env bash
# rtrl-adder links the kernels of its own training step and no learning
# rule's: no entry point of a kernel written with RTRL_RULE_KERNEL (each in
# its rule's file under network/) and no class of a rule but the program's
# own (RtrlRule) may be a symbol of the binary, while the step's entry
# points must be, so that a binary without symbols cannot pass.
#   adder_kernels.sh NM RTRL-ADDER SOURCE-DIR
set -euo pipefail
nm=$1 adder=$2 source=$3

symbols=$("$nm" -C "$adder")
faults=0

# The step's kernels (network/kernel_list.h) and at least the baseline build
# of each.
step=$(sed -n 's/^#define RTRL_KERNEL_\([a-z0-9_]*\)(X).*/\1/p' "$source/network/kernel_list.h")
[[ -n $step ]] || { echo "FAIL: no kernel of the step found in network/kernel_list.h"; exit 1; }
for kernel in $step; do
  grep -q "\b${kernel}_baseline(" <<<"$symbols" ||
    { echo "FAIL: $adder lacks ${kernel}_baseline, a kernel of its step"; faults=$((faults + 1)); }
done

# Every rule's kernels.
rules=$(grep -ho 'RTRL_RULE_KERNEL([a-z0-9_]*' "$source"/network/*.cpp | sed 's/.*(//' | sort -u)
[[ -n $rules ]] || { echo "FAIL: no RTRL_RULE_KERNEL found in network/"; exit 1; }
for kernel in $rules; do
  if found=$(grep -E "\b${kernel}_[a-z0-9]+\(" <<<"$symbols"); then
    echo "FAIL: $adder links $kernel, a learning rule's kernel:"
    echo "$found"
    faults=$((faults + 1))
  fi
done

# Every rule's class but the program's, as the registry names them.
classes=$(sed -n 's/^ *X(k[A-Za-z0-9]*, *\([A-Za-z0-9]*\),.*/\1/p' "$source/network/learning_rules.h")
[[ $classes == *RtrlRule* ]] || { echo "FAIL: no rules read from network/learning_rules.h"; exit 1; }
for class in $classes; do
  [[ $class == RtrlRule ]] && continue
  if found=$(grep -E "\b${class}::" <<<"$symbols"); then
    echo "FAIL: $adder links $class:"
    echo "$found" | head -5
    faults=$((faults + 1))
  fi
done

((faults == 0)) || exit 1
echo "$(wc -w <<<"$step") kernels of the step present; $(wc -w <<<"$rules") rule kernels and" \
  "$(($(wc -w <<<"$classes") - 1)) rule classes absent"
