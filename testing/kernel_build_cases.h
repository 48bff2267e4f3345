// The builds of the kernels by name, for the tests that run every build that
// the binary holds and the processor runs (network/kernel_builds.h). For
// GoogleTest suites only.
#pragma once

#include <gtest/gtest.h>

#include "network/kernel_builds.h"

// Every build that a binary may hold, widest first.
constexpr const char* kBuildNames[] = {"avx512", "avx2", "baseline"};

// The build of that name, or a skip when this binary or this processor
// lacks it.
#define TAKE_BUILD(build, name)                                                   \
  const KernelBuild* build = find_kernel_build(name);                             \
  if (build == nullptr) GTEST_SKIP() << name << " is not built into this binary"; \
  if (!build->runs_here()) GTEST_SKIP() << "this processor does not run " << name
