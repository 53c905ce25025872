// The same kernel with 256-bit vectors for the passes that work across samples, for processors
// that report AVX at run time.
#if !defined(__AVX__)
#error "SweepKernelAvx.cpp is built with AVX enabled (see dsp/CMakeLists.txt)"
#endif
#define SWEEP_KERNEL_NAME sweepKernelAvx
#include "SweepKernelBody.h"
