// Power wrappers over the Fortran run-time library.
#include "powers.h"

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
}

double powdd(double x, double y) { return pow_dd(&x, &y); }

double powdi(double x, int k) {
  integer e = k;
  return pow_di(&x, &e);
}
