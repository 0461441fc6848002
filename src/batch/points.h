// Sorts of a call's points in pieces with the host's interrupt check in
// between, so that a long list of points in any order can be stopped within
// milliseconds: the distinct output points, and the order of design points
// given unsorted.
#pragma once

#include <cstddef>
#include <vector>

#include "batch/types.h"
#include "smoother/workarray.h"

class Pool;

// From this many points on, stable_order sorts on the pool it is given;
// shorter lists sort on the calling thread, where the threads' start and
// hand-offs would cost more than they save.
constexpr int kSortOnPool = 1 << 17;

// The finite points of tt[0..ntt-1] in ascending order without repeats into
// pts, and into where[j] the place of tt[j] among them (-1 for a point that
// is not finite). Of points that compare equal (0 and -0) pts keeps the
// first given. Asks stop (when given) every few ten thousand points;
// returns false once it says stop, pts and where then unspecified.
bool distinct_points(const double* tt, int ntt, std::vector<double>& pts, std::vector<int>& where,
                     const GmStop& stop);

// The indices i of the finite values among v[0], v[stride], ...,
// v[(n - 1) * stride] into order, ascending by value and, among equal
// values, by index (the order of a stable sort). Asks stop (when given)
// every few ten thousand points, on the calling thread only; returns false
// once it says stop, order then unspecified. Given a pool and at least
// kSortOnPool points, sorts and merges on its workers too; the order is the
// same bit for bit whatever the pool (a stable order is unique).
bool stable_order(const double* v, std::ptrdiff_t stride, int n, WorkArray<int>& order, const GmStop& stop,
                  Pool* pool = nullptr);
