// What the numeric kernels of network/ share.
//
// Each kernel is written once, as a template over the build it is compiled
// for, and stamped out as one entry point per build: on x86-64 under GCC or
// clang, <kernel>_avx512 (AVX-512 F, DQ, BW, VL), <kernel>_avx2 and
// <kernel>_baseline, each compiled for its own instruction set; elsewhere,
// or with RTRL_PLAIN_KERNELS defined (the CMake option
// RTRL_KERNEL_CLONES=OFF), <kernel>_baseline alone. A kernel of the
// program's training step has its row in network/kernel_list.h and is
// stamped out by RTRL_KERNEL_BUILDS(kernel); network/kernel_builds.cpp
// lists the builds by name with those entry points, and picks, once, the
// widest that the processor runs. A kernel of a learning rule is written in
// the rule's file alone, with RTRL_RULE_KERNEL.
//
// Every build gives the same bits: every sum keeps its order, each lane of a
// vector is one sum of its own, and -ffp-contract=off forbids fused
// multiply-adds in all of them.
#pragma once

#include "network/kernel_builds.h"
#include "network/kernel_list.h"
#include "network/rnn.h"

// Under GCC every call inside a kernel's entry point is folded into it
// (flatten): the index operators of the containers as much as the kernel's
// own helpers. A call left out of line would cost its call in the innermost
// loops, and would run the baseline's code inside a wider build. Clang's
// inliner keeps the index operators in line by itself.
#if defined(__GNUC__) && !defined(__clang__)
#define RTRL_FLATTEN __attribute__((flatten))
#else
#define RTRL_FLATTEN
#endif

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(RTRL_PLAIN_KERNELS)
#define RTRL_WIDE_KERNELS 1
#define RTRL_TARGET_AVX512 __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))
#define RTRL_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define RTRL_WIDE_KERNELS 0
#endif

// The helpers of a kernel are folded into each build of it: a helper left
// out of line would be compiled for the baseline only.
#if defined(__GNUC__) || defined(__clang__)
#define RTRL_INLINE __attribute__((always_inline)) inline
#else
#define RTRL_INLINE inline
#endif

// The template of a kernel whose loops the compiler vectorizes by itself
// (those of the learning rules other than the program's). Under GCC an
// ordinary inline function, which flatten folds into each entry point: made
// always_inline, it is folded in before its own loops are simplified, and
// GCC 12 then leaves their index tests inside and vectorizes none of them.
// Clang has no flatten, and needs always_inline to fold it into each build.
#if defined(__GNUC__) && !defined(__clang__)
#define RTRL_LOOP_KERNEL inline
#else
#define RTRL_LOOP_KERNEL RTRL_INLINE
#endif

// The builds, as the kernels' template argument.
struct BaselineBuild {};
struct Avx2Build {};
struct Avx512Build {};

// Every build in this binary, widest first, X(build, arg) for each: the
// rows of the table of builds (network/kernel_builds.cpp) and the entry
// points of each learning rule's kernel come from it, in its order.
#if RTRL_WIDE_KERNELS
#define RTRL_EACH_BUILD(X, arg) X(avx512, arg) X(avx2, arg) X(baseline, arg)
#else
#define RTRL_EACH_BUILD(X, arg) X(baseline, arg)
#endif

// The entry points of one kernel, `template <class Build> void kernel(...)`,
// one per build: `kernel_baseline`, and on x86-64 `kernel_avx2` and
// `kernel_avx512`, each taking the parameters params and handing on args.
#if RTRL_WIDE_KERNELS
#define RTRL_ENTRY_POINTS(kernel, params, args)                                             \
  RTRL_TARGET_AVX512 RTRL_FLATTEN void kernel##_avx512 params { kernel<Avx512Build> args; } \
  RTRL_TARGET_AVX2 RTRL_FLATTEN void kernel##_avx2 params { kernel<Avx2Build> args; }       \
  RTRL_FLATTEN void kernel##_baseline params { kernel<BaselineBuild> args; }
#else
#define RTRL_ENTRY_POINTS(kernel, params, args) \
  RTRL_FLATTEN void kernel##_baseline params { kernel<BaselineBuild> args; }
#endif

// The entry points of a kernel of the program's step, by its row in
// network/kernel_list.h; KernelBuild holds them.
#define RTRL_KERNEL_BUILDS(kernel) RTRL_KERNEL_##kernel(RTRL_ENTRY_POINTS)

// Every entry point of the program's step, by build (defined in
// network/rnn.cpp, network/sensitivity.cpp and network/adjustment.cpp).
#define RTRL_DECLARE_ENTRY(kernel, params, args) void kernel##_baseline params;
RTRL_STEP_KERNELS(RTRL_DECLARE_ENTRY)
#undef RTRL_DECLARE_ENTRY
#if RTRL_WIDE_KERNELS
#define RTRL_DECLARE_ENTRY(kernel, params, args) \
  void kernel##_avx2 params;                     \
  void kernel##_avx512 params;
RTRL_STEP_KERNELS(RTRL_DECLARE_ENTRY)
#undef RTRL_DECLARE_ENTRY
#endif

// A kernel of one learning rule, written in the rule's own file alone: its
// entry points, and `<kernel>_of(build)`, the entry point of the build given
// (one of kernel_builds()), which the rule's Step or Adjust calls. A rule's
// kernels are apart from the table of builds, so that a program links the
// kernels of the rules it runs and of no other.
#define RTRL_RULE_KERNEL(kernel, params, args)                                           \
  RTRL_ENTRY_POINTS(kernel, params, args)                                                \
  using kernel##_entry = void params;                                                    \
  kernel##_entry* kernel##_of(const KernelBuild& build) {                                \
    static kernel##_entry* const entries[] = {RTRL_EACH_BUILD(RTRL_RULE_ENTRY, kernel)}; \
    return entries[build.index];                                                         \
  }
#define RTRL_RULE_ENTRY(build, kernel) kernel##_##build,

// Four doubles that the compiler keeps in one vector register, or in two or
// four narrower ones, by what the processor has. Arithmetic on them is
// element by element, exactly as on four separate doubles.
typedef double lanes4 __attribute__((vector_size(32)));
// Four 64-bit masks, all ones or all zeros, to pick lanes of a lanes4 bit
// for bit.
typedef long long mask4 __attribute__((vector_size(32)));
// Eight doubles, one register of the AVX-512 build, and their masks.
typedef double lanes8 __attribute__((vector_size(64)));
typedef long long mask8 __attribute__((vector_size(64)));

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

// The same for eight.
template <class Row>
RTRL_INLINE void load8(lanes8& out, Row r, int first) {
  out = lanes8{r[first],     r[first + 1], r[first + 2], r[first + 3],
               r[first + 4], r[first + 5], r[first + 6], r[first + 7]};
}

template <class Row>
RTRL_INLINE void store8(Row r, int first, const lanes8& x) {
  for (int t = 0; t < 8; ++t) r[first + t] = x[t];
}
