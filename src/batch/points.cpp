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
//
// On a pool, the points are gathered and the indices copied out in
// pieces side by side, the runs are sorted side by side, and each merge level is cut
// into pieces of kRun output places, each found by a binary search for the
// number of the left run's points among the pieces before it (its co-rank)
// and merged on its own: every piece gets the points the whole merge would
// put there, so the order does not depend on the number of workers. The
// host is asked by the pool between pieces, on the calling thread.
#include "batch/points.h"

#include <algorithm>
#include <cmath>

#include "runtime/pool.h"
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

bool less_key(const Key& a, const Key& b) {
  return a.value < b.value || (!(b.value < a.value) && a.index < b.index);
}

// How many of a[0..na) are among the first k points of the merge of
// a[0..na) and b[0..nb), a's point first among equal values.
long long co_rank(const Key* a, long long na, const Key* b, long long nb, long long k) {
  long long lo = std::max(0LL, k - nb), hi = std::min(k, na);
  while (lo < hi) {
    const long long i = lo + (hi - lo) / 2;  // a[i] and b[k - i - 1] exist
    if (!(b[k - i - 1].value < a[i].value)) {
      lo = i + 1;  // a[i] comes before b's k - i-th point: among the first k
    } else {
      hi = i;
    }
  }
  return lo;
}

// Two sorted runs side by side, [lo, mid) and [mid, hi).
struct RunPair {
  long long lo = 0;
  long long mid = 0;
  long long hi = 0;
};

// Output places [k0, k1) of the merge of the runs of from into to, the
// left run first among equal values.
void merge_piece(const Key* from, const RunPair& runs, long long k0, long long k1, Key* to) {
  const long long lo = runs.lo, mid = runs.mid, hi = runs.hi;
  const Key* a = from + lo;
  const Key* b = from + mid;
  const long long na = mid - lo, nb = hi - mid;
  long long i = co_rank(a, na, b, nb, k0 - lo);
  long long j = k0 - lo - i;
  const long long i_end = co_rank(a, na, b, nb, k1 - lo);
  const long long j_end = k1 - lo - i_end;
  Key* out = to + k0;
  while (i < i_end && j < j_end) *out++ = b[j].value < a[i].value ? b[j++] : a[i++];
  out = std::copy(a + i, a + i_end, out);
  std::copy(b + j, b + j_end, out);
}

// sort_keys on the pool's workers; false when stopped.
bool sort_keys_on(Pool& pool, WorkArray<Key>& keys, const GmStop& stop) {
  const long long count = static_cast<long long>(keys.size());
  const std::size_t pieces = static_cast<std::size_t>((count + kRun - 1) / kRun);
  const Pool::Poll poll = [&stop] { return asked(stop); };
  Key* base = keys.data();
  pool.run(pieces, [base, count](std::size_t r, int) {
    const long long lo = static_cast<long long>(r) * kRun;
    std::sort(base + lo, base + std::min(count, lo + kRun), less_key);
  }, poll);
  if (pool.stopped()) return false;
  WorkArray<Key> other(static_cast<std::size_t>(count));
  Key* from = keys.data();
  Key* to = other.data();
  for (long long width = kRun; width < count; width *= 2) {
    // Piece r is output places [r kRun, (r + 1) kRun), within one pair of
    // runs, since kRun divides every run width.
    pool.run(pieces, [from, to, count, width](std::size_t r, int) {
      const long long k0 = static_cast<long long>(r) * kRun;
      const long long lo = k0 - k0 % (2 * width);
      const long long mid = std::min(count, lo + width), hi = std::min(count, lo + 2 * width);
      merge_piece(from, {lo, mid, hi}, k0, std::min(count, k0 + kRun), to);
    }, poll);
    if (pool.stopped()) return false;
    std::swap(from, to);
  }
  if (from != keys.data()) keys.swap(other);
  return true;
}

// Sorts keys by value, ties by index, on the pool when there is one and
// the keys are many; false when stopped.
bool sort_keys(WorkArray<Key>& keys, const GmStop& stop, Pool* pool) {
  const int count = static_cast<int>(keys.size());
  if (pool && pool->workers() > 1 && count >= kSortOnPool) return sort_keys_on(*pool, keys, stop);
  const auto less = less_key;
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

// stable_order on the pool's workers: the finite points of each piece of
// kRun counted, then written at the piece's place among the keys; the
// sort; the indices copied out in pieces. False when stopped.
bool stable_order_on(Pool& pool, const double* v, std::ptrdiff_t stride, int n, WorkArray<int>& order,
                     const GmStop& stop) {
  const Pool::Poll poll = [&stop] { return asked(stop); };
  const std::size_t pieces = static_cast<std::size_t>(n / kRun + (n % kRun != 0));
  WorkArray<int> first(pieces + 1);
  first[0] = 0;
  pool.run(pieces, [&](std::size_t r, int) {
    const int lo = static_cast<int>(r) * kRun, hi = std::min(n, lo + kRun);
    int finite = 0;
    for (int j = lo; j < hi; ++j) finite += std::isfinite(v[static_cast<std::ptrdiff_t>(j) * stride]);
    first[r + 1] = finite;
  }, poll);
  if (pool.stopped()) return false;
  for (std::size_t r = 0; r < pieces; ++r) first[r + 1] += first[r];
  WorkArray<Key> keys(static_cast<std::size_t>(first[pieces]));
  pool.run(pieces, [&](std::size_t r, int) {
    const int lo = static_cast<int>(r) * kRun, hi = std::min(n, lo + kRun);
    Key* out = keys.data() + first[r];
    for (int j = lo; j < hi; ++j) {
      const double x = v[static_cast<std::ptrdiff_t>(j) * stride];
      if (std::isfinite(x)) *out++ = {x, j};
    }
  }, poll);
  if (pool.stopped() || !sort_keys(keys, stop, &pool)) return false;
  const int count = static_cast<int>(keys.size());
  order.resize(count);
  if (count == 0) return true;
  pool.run(static_cast<std::size_t>(count / kRun + (count % kRun != 0)), [&](std::size_t r, int) {
    const int lo = static_cast<int>(r) * kRun, hi = std::min(count, lo + kRun);
    for (int k = lo; k < hi; ++k) order[k] = keys[k].index;
  }, poll);
  return !pool.stopped();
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
  if (!sort_keys(keys, stop, nullptr)) return false;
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

bool stable_order(const double* v, std::ptrdiff_t stride, int n, WorkArray<int>& order, const GmStop& stop,
                  Pool* pool) {
  if (pool && pool->workers() > 1 && n >= kSortOnPool) return stable_order_on(*pool, v, stride, n, order, stop);
  WorkArray<Key> keys;
  keys.reserve(n);
  for (int j = 0; j < n; ++j) {
    const double x = v[static_cast<std::ptrdiff_t>(j) * stride];
    if (std::isfinite(x)) keys.push_back({x, j});
    if ((j + 1) % kRun == 0 && asked(stop)) return false;
  }
  if (!sort_keys(keys, stop, nullptr)) return false;
  const int count = static_cast<int>(keys.size());
  order.resize(count);
  for (int k = 0; k < count; ++k) {
    order[k] = keys[k].index;
    if ((k + 1) % kRun == 0 && asked(stop)) return false;
  }
  return true;
}
