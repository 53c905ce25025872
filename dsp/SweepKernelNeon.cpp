// The kernel on 64-bit ARM, where NEON is part of the architecture: 128-bit vectors throughout.
#if !defined(__ARM_NEON)
#error "SweepKernelNeon.cpp is built for AArch64 only (see dsp/CMakeLists.txt)"
#endif
#define SWEEP_KERNEL_NAME sweepKernelNeon
#include "SweepKernelBody.h"
