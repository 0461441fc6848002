// The distinct output points: a stable sort of the finite points' indices
// by their value, as runs of kRun indices sorted each on its own and then
// merged pairwise, run width doubling, between two buffers. A stable sort's
// order is unique (by value, ties in the given order), so the pieces give
// the order of a single sort; the host is asked between runs and every kRun
// indices of a merge.
#include "gateway/points.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRun = 1 << 15;

bool asked(const GmStop& stop) { return stop && stop(); }

// Merges the sorted runs from[lo..mid) and from[mid..hi) into to[lo..hi),
// the left run first among equal values; false when stopped.
bool merge(const int* from, int lo, int mid, int hi, int* to, const double* tt, const GmStop& stop) {
  int i = lo, j = mid, k = lo;
  while (i < mid && j < hi) {
    const int until = std::min(hi, k + kRun);
    while (k < until && i < mid && j < hi) to[k++] = tt[from[j]] < tt[from[i]] ? from[j++] : from[i++];
    if (asked(stop)) return false;
  }
  k = static_cast<int>(std::copy(from + i, from + mid, to + k) - to);
  std::copy(from + j, from + hi, to + k);
  return true;
}

// Sorts order by the values of tt, stably; false when stopped.
bool sort_points(std::vector<int>& order, const double* tt, const GmStop& stop) {
  const int count = static_cast<int>(order.size());
  const auto less = [tt](int a, int b) { return tt[a] < tt[b]; };
  for (int lo = 0; lo < count; lo += kRun) {
    std::stable_sort(order.begin() + lo, order.begin() + std::min(count, lo + kRun), less);
    if (asked(stop)) return false;
  }
  if (count <= kRun) return true;
  std::vector<int> other(count);
  int* from = order.data();
  int* to = other.data();
  // Run bounds in 64 bits: lo + 2 * width may pass INT_MAX.
  const long long end = count;
  for (long long width = kRun; width < end; width *= 2) {
    for (long long lo = 0; lo < end; lo += 2 * width) {
      const int mid = static_cast<int>(std::min(end, lo + width));
      const int hi = static_cast<int>(std::min(end, lo + 2 * width));
      if (!merge(from, static_cast<int>(lo), mid, hi, to, tt, stop)) return false;
    }
    std::swap(from, to);
  }
  if (from != order.data()) order.swap(other);
  return true;
}

}  // namespace

bool distinct_points(const double* tt, int ntt, std::vector<double>& pts, std::vector<int>& where,
                     const GmStop& stop) {
  std::vector<int> order;
  order.reserve(ntt);
  for (int j = 0; j < ntt; ++j) {
    if (std::isfinite(tt[j])) order.push_back(j);
    if ((j + 1) % kRun == 0 && asked(stop)) return false;
  }
  if (!sort_points(order, tt, stop)) return false;
  where.assign(ntt, -1);
  pts.clear();
  for (int k = 0; k < static_cast<int>(order.size()); ++k) {
    const int j = order[k];
    if (pts.empty() || pts.back() != tt[j]) pts.push_back(tt[j]);
    where[j] = static_cast<int>(pts.size()) - 1;
    if ((k + 1) % kRun == 0 && asked(stop)) return false;
  }
  return true;
}
