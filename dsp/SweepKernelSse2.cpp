// The baseline kernel: SSE2, which every processor that runs a current host has.
#define SWEEP_KERNEL_NAME sweepKernelSse2
#include "SweepKernelBody.h"
