// The distinct output points of a call, sorted in pieces with the host's
// interrupt check in between, so that a long list of points in any order
// can be stopped within milliseconds.
#pragma once

#include <vector>

#include "gateway/gmcore.h"

// The finite points of tt[0..ntt-1] in ascending order without repeats into
// pts, and into where[j] the place of tt[j] among them (-1 for a point that
// is not finite). Of points that compare equal (0 and -0) pts keeps the
// first given. Asks stop (when given) every few ten thousand points;
// returns false once it says stop, pts and where then unspecified.
bool distinct_points(const double* tt, int ntt, std::vector<double>& pts, std::vector<int>& where,
                     const GmStop& stop);
