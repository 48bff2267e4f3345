// What the numeric kernels of network/ share.
//
// RTRL_KERNEL marks the functions that hold the numeric kernels. On x86-64
// with glibc, GCC and clang compile each such function twice, for AVX2 and
// for the baseline instruction set, and the loader picks one by the
// processor it runs on (function multi-versioning through an ifunc). So one
// binary uses AVX2 where there is AVX2 and still runs on every x86-64.
// Everywhere else, or with RTRL_PLAIN_KERNELS defined (the CMake option
// RTRL_KERNEL_CLONES=OFF), the baseline version alone is built.
//
// Both versions give the same bits: every sum keeps its order, and
// -ffp-contract=off forbids fused multiply-adds in either.
#pragma once

#include <climits>  // defines __GLIBC__ under glibc

//
// Under GCC every call inside a kernel is folded into it (flatten): the index
// operators of the containers as much as the kernel's own helpers. A call
// left out of line would cost its call in the innermost loops, and would run
// the baseline's code inside the AVX2 version. Clang does not take flatten
// beside target_clones; its inliner keeps the index operators in line.
#if defined(__GNUC__) && !defined(__clang__)
#define RTRL_FLATTEN __attribute__((flatten))
#else
#define RTRL_FLATTEN
#endif

#if defined(__x86_64__) && defined(__ELF__) && defined(__GLIBC__) && defined(__has_attribute) && \
    !defined(RTRL_PLAIN_KERNELS)
#if __has_attribute(target_clones)
#define RTRL_KERNEL RTRL_FLATTEN __attribute__((target_clones("avx2", "default")))
#endif
#endif

#ifndef RTRL_KERNEL
#define RTRL_KERNEL RTRL_FLATTEN
#endif

// The helpers of a kernel are folded into each version of it: a helper left
// out of line would be compiled for the baseline only.
#if defined(__GNUC__) || defined(__clang__)
#define RTRL_INLINE __attribute__((always_inline)) inline
#else
#define RTRL_INLINE inline
#endif

// Four doubles that the compiler keeps in one vector register, or in two or
// four narrower ones, by what the processor has. Arithmetic on them is
// element by element, exactly as on four separate doubles.
typedef double lanes4 __attribute__((vector_size(32)));
// Four 64-bit masks, all ones or all zeros, to pick lanes of a lanes4 bit
// for bit.
typedef long long mask4 __attribute__((vector_size(32)));

// The four elements from first on of a checked row or vector, each read
// through its own index test.
template <class Row>
RTRL_INLINE void load4(lanes4& out, Row r, int first) {
  out = lanes4{r[first], r[first + 1], r[first + 2], r[first + 3]};
}

// Stores the four lanes into the elements from first on, each written
// through its own index test.
template <class Row>
RTRL_INLINE void store4(Row r, int first, const lanes4& x) {
  for (int t = 0; t < 4; ++t) r[first + t] = x[t];
}
