#pragma once

// The inner workings of the rescue's first front end (half_periods), as
// templates over the samples' type and over where the half-periods go, so
// that the decoder can take each half-period straight on to the periods
// within the same pass. Only half_periods.cpp and the decoder include it.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "rescue/half_periods.h"

// NO_SIMD builds what a processor without SSE2 gets, so that a test target
// checks the portable side on this machine too.
#if defined(__SSE2__) && !defined(NO_SIMD)
#define HALF_PERIODS_SSE2 1
#include <immintrin.h>

#include "common/cpu_features.h"
#endif

namespace rescue {

namespace front_end_scan {
// The vector and the portable builds of these inline functions differ: each
// has names of its own.
#if defined(HALF_PERIODS_SSE2)
inline namespace vector_build {
#else
inline namespace portable_build {
#endif
#include "rescue/front_end_scan.inc"
} // namespace vector_build or portable_build
} // namespace front_end_scan

} // namespace rescue
