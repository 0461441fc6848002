// The Fortran run-time library's types and the entry points this module
// calls. Its header defines macros (abs, min, max, ...) that clash with the
// C++ library, so it is included here alone and the macros are removed;
// only the message writer and the power wrappers include this file.
#pragma once

#include <f2c.h>
#undef abs
#undef min
#undef max
#undef dabs
#undef dmin
#undef dmax
#undef bit_test
#undef bit_clear
#undef bit_set

extern "C" {
double pow_dd(doublereal* ap, doublereal* bp);
double pow_di(doublereal* ap, integer* bp);
integer s_wsle(cilist* a);
integer do_lio(ftnint* type, ftnint* number, char* ptr, ftnlen len);
integer e_wsle(void);
int s_stop(char* s, ftnlen n);
}
