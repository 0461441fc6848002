// Powers used by the bandwidth rules and the derivative scaling, computed by
// the Fortran run-time library so that results agree bit for bit with other
// builds that use it.
#pragma once

// x raised to the double power y.
double powdd(double x, double y);
// x raised to the integer power k (repeated squaring; x^0 = 1).
double powdi(double x, int k);
