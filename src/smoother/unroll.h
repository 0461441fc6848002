// Complete unrolling of the loops over a fixed number of moments.
//
// The moment loops run over a template count of 3 to 9 terms. Unrolled, the
// terms stay in registers from one cell to the next instead of being
// stored and reloaded each time; the operations and their order are those
// of the loop, so the results are the same bits. Compilers without the
// hint run the loop as written.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define GM_UNROLL_MOMENTS _Pragma("GCC unroll 16")
#else
#define GM_UNROLL_MOMENTS
#endif
