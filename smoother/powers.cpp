// Power wrappers over the Fortran run-time library.
#include "smoother/powers.h"

#include "smoother/f2cglue.h"

double powdd(double x, double y) { return pow_dd(&x, &y); }

double powdi(double x, int k) {
  integer e = k;
  return pow_di(&x, &e);
}
