// The distinct output points and the order of unsorted design points: the
// finite points with their indices, sorted
// by value and, among equal values, by index (the order of a stable sort,
// which is unique), as runs of kRun points sorted each on its own and then
// merged pairwise, run width doubling, between two buffers. Each run holds
// a stretch of the given order, so a merge that takes the left run's point
// first among equal values keeps ties in index order. The values travel
// with the indices, so that the merges read their memory in order. The
// host is asked between runs and every kRun points of a merge and of the
// passes before and after.
#include "gateway/points.h"

#include <algorithm>
#include <cmath>

#include "smoother/workarray.h"

namespace {

constexpr int kRun = 1 << 15;

struct Key {
  double value;
  int index;
};

bool asked(const GmStop& stop) { return stop && stop(); }

// Merges the sorted runs from[lo..mid) and from[mid..hi) into to[lo..hi),
// the left run first among equal values; false when stopped.
bool merge(const Key* from, int lo, int mid, int hi, Key* to, const GmStop& stop) {
  int i = lo, j = mid, k = lo;
  while (i < mid && j < hi) {
    const int until = std::min(hi, k + kRun);
    while (k < until && i < mid && j < hi) to[k++] = from[j].value < from[i].value ? from[j++] : from[i++];
    if (asked(stop)) return false;
  }
  k = static_cast<int>(std::copy(from + i, from + mid, to + k) - to);
  std::copy(from + j, from + hi, to + k);
  return true;
}

// Sorts keys by value, ties by index; false when stopped.
bool sort_keys(WorkArray<Key>& keys, const GmStop& stop) {
  const int count = static_cast<int>(keys.size());
  const auto less = [](const Key& a, const Key& b) {
    return a.value < b.value || (!(b.value < a.value) && a.index < b.index);
  };
  for (int lo = 0; lo < count; lo += kRun) {
    std::sort(keys.begin() + lo, keys.begin() + std::min(count, lo + kRun), less);
    if (asked(stop)) return false;
  }
  if (count <= kRun) return true;
  // Left unfilled: its pages are first touched by the merges, which ask
  // the host, and not all at once here.
  WorkArray<Key> other(count);
  Key* from = keys.data();
  Key* to = other.data();
  // Run bounds in 64 bits: lo + 2 * width may pass INT_MAX.
  const long long end = count;
  for (long long width = kRun; width < end; width *= 2) {
    for (long long lo = 0; lo < end; lo += 2 * width) {
      const int mid = static_cast<int>(std::min(end, lo + width));
      const int hi = static_cast<int>(std::min(end, lo + 2 * width));
      if (!merge(from, static_cast<int>(lo), mid, hi, to, stop)) return false;
    }
    std::swap(from, to);
  }
  if (from != keys.data()) keys.swap(other);
  return true;
}

}  // namespace

bool distinct_points(const double* tt, int ntt, std::vector<double>& pts, std::vector<int>& where,
                     const GmStop& stop) {
  WorkArray<Key> keys;
  keys.reserve(ntt);
  for (int j = 0; j < ntt; ++j) {
    if (std::isfinite(tt[j])) keys.push_back({tt[j], j});
    if ((j + 1) % kRun == 0 && asked(stop)) return false;
  }
  if (!sort_keys(keys, stop)) return false;
  // where filled in pieces too: a first touch of its pages costs time.
  where.clear();
  where.reserve(ntt);
  for (int lo = 0; lo < ntt; lo += kRun) {
    where.insert(where.end(), std::min(kRun, ntt - lo), -1);
    if (asked(stop)) return false;
  }
  // Room for every point at once: growing pts would copy it whole, a
  // stretch of 0.4 s at 5*10^7 points.
  pts.clear();
  pts.reserve(keys.size());
  for (int k = 0; k < static_cast<int>(keys.size()); ++k) {
    const Key& key = keys[k];
    if (pts.empty() || pts.back() != key.value) pts.push_back(key.value);
    where[key.index] = static_cast<int>(pts.size()) - 1;
    if ((k + 1) % kRun == 0 && asked(stop)) return false;
  }
  return true;
}

bool stable_order(const double* v, std::ptrdiff_t stride, int n, WorkArray<int>& order, const GmStop& stop) {
  WorkArray<Key> keys;
  keys.reserve(n);
  for (int j = 0; j < n; ++j) {
    const double x = v[static_cast<std::ptrdiff_t>(j) * stride];
    if (std::isfinite(x)) keys.push_back({x, j});
    if ((j + 1) % kRun == 0 && asked(stop)) return false;
  }
  if (!sort_keys(keys, stop)) return false;
  const int count = static_cast<int>(keys.size());
  order.resize(count);
  for (int k = 0; k < count; ++k) {
    order[k] = keys[k].index;
    if ((k + 1) % kRun == 0 && asked(stop)) return false;
  }
  return true;
}
