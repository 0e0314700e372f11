// The one switch for the sixteen-bytes-at-a-time paths: PELDRA_SSE2 is
// defined where the processor has SSE2 (every x86-64) and the portable scan
// was not asked for (-DPELDRA_PORTABLE_SCAN=ON, which builds and tests the
// plain loops on x86-64 too). Every fast path has its plain loop beside it,
// which gives the same answer.
#pragma once

#if defined(__SSE2__) && !defined(PELDRA_PORTABLE_SCAN)
#define PELDRA_SSE2 1
#include <emmintrin.h>
#endif
