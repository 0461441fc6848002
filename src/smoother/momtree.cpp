// Moment tree: block sums of Legendre moments and their unions.
#include "smoother/momtree.h"

#include <cmath>

namespace {

// The Legendre moments of cells a..b of design d carrying y, in frame f:
// cell j adds (P(u(s[j-1])) - P(u(s[j]))) y[j-1], the cells in ascending
// order and each boundary evaluated once.
template <int KP1>
void cellsum(const Design& d, const double* y, int a, int b, const Frame& f, double* out) {
  const double* s = d.s;
  const double inv = f.hh > 0.0 ? 1.0 / f.hh : 0.0;
  double pnear[KP1];
  double pfar[KP1];
  double acc[KP1] = {};
  legendre_values<KP1>((f.x - s[a - 1]) * inv, pnear);
  for (int j = a; j <= b; ++j) {
    legendre_values<KP1>((f.x - s[j]) * inv, pfar);
    const double yj = y[j - 1];
    for (int m = 0; m < KP1; ++m) acc[m] = acc[m] + (pnear[m] - pfar[m]) * yj;
    for (int m = 0; m < KP1; ++m) pnear[m] = pfar[m];
  }
  for (int m = 0; m < KP1; ++m) out[m] = out[m] + acc[m];
}

// cellsum for a number of moments chosen at run time.
void cellsum_any(const Design& d, const double* y, int a, int b, const Frame& f, int kp1,
                 double* out) {
  switch (kp1) {
    case 3: cellsum<3>(d, y, a, b, f, out); break;
    case 4: cellsum<4>(d, y, a, b, f, out); break;
    case 5: cellsum<5>(d, y, a, b, f, out); break;
    case 6: cellsum<6>(d, y, a, b, f, out); break;
    case 7: cellsum<7>(d, y, a, b, f, out); break;
    case 8: cellsum<8>(d, y, a, b, f, out); break;
    default: cellsum<9>(d, y, a, b, f, out); break;
  }
}

}  // namespace

void MomentTree::reset(const Design& d, const double* y, int kp1, double* room, std::size_t room_size) {
  d_ = d;
  y_ = y;
  kp1_ = kp1;
  usable_ = false;
  level_.clear();
  level_.push_back(0);
  int count = (d.n + kBlock - 1) / kBlock;
  level_.push_back(count);
  while (count > 1) {
    count = (count + 1) / 2;
    level_.push_back(level_.back() + count);
  }
  const std::size_t size = static_cast<std::size_t>(level_.back()) * kp1;
  if (room && size <= room_size) {
    nodes_ = room;
    return;
  }
  node_.resize(size);
  nodes_ = node_.data();
}

MomentTree::Node MomentTree::node(int level, int index) const {
  const long long width = static_cast<long long>(kBlock) << level;
  Node nd;
  nd.a = static_cast<int>(index * width + 1);
  const long long b = (index + 1) * width;
  nd.b = b < d_.n ? static_cast<int>(b) : d_.n;
  return nd;
}

Frame MomentTree::frame(const Node& nd) const {
  const double lo = d_.s[nd.a - 1];
  const double hi = d_.s[nd.b];
  Frame f;
  f.x = (lo + hi) * 0.5;
  f.hh = (hi - lo) * 0.5;
  if (!(f.hh > 0.0)) f.hh = 1.0;  // zero width: every u is 0, the sums are 0
  return f;
}

// Node (level, index) from the nodes below it: each child's sums carried
// to the node's frame and added, left child first; a child of zero width
// holds zeros and is left out.
void MomentTree::sum_union(int level, int index) {
  const Frame f = frame(node(level, index));
  const int below = level_[level] - level_[level - 1];
  Moments total{};
  for (int c = 2 * index; c <= 2 * index + 1 && c < below; ++c) {
    const Node nc = node(level - 1, c);
    if (!(d_.s[nc.b] > d_.s[nc.a - 1])) continue;
    const Frame fc = frame(nc);
    Moments m{};
    const double* src = sums(level - 1, c);
    for (int j = 0; j < kp1_; ++j) m[j] = src[j];
    ShiftTable shift;
    momshift(m, kp1_, (f.x - fc.x) / f.hh, fc.hh / f.hh, shift);
    for (int j = 0; j < kp1_; ++j) total[j] = total[j] + m[j];
  }
  double* out = &nodes_[static_cast<std::size_t>(level_[level] + index) * kp1_];
  for (int j = 0; j < kp1_; ++j) out[j] = total[j];
}

void MomentTree::sum_part(int p) {
  const int first = p * kPart;
  const int last = first + kPart < blocks() ? first + kPart : blocks();
  for (int i = first; i < last; ++i) {
    const Node nd = node(0, i);
    double* out = &nodes_[static_cast<std::size_t>(i) * kp1_];
    for (int m = 0; m < kp1_; ++m) out[m] = 0.0;
    cellsum_any(d_, y_, nd.a, nd.b, frame(nd), kp1_, out);
  }
  // The unions of the part: at level l, nodes first >> l up to (but
  // excluding) (last + 2^l - 1) >> l, up to the level whose nodes span a
  // whole part (kPart is a power of two).
  for (int l = 1; l < levels() && (1 << l) <= kPart; ++l) {
    const int end = (last + (1 << l) - 1) >> l;
    for (int i = first >> l; i < end; ++i) sum_union(l, i);
  }
}

bool MomentTree::finish() {
  int l = 1;
  while (l < levels() && (1 << l) <= kPart) ++l;
  for (; l < levels(); ++l) {
    for (int i = 0; i < level_[l + 1] - level_[l]; ++i) sum_union(l, i);
  }
  bool finite = true;
  const std::size_t size = static_cast<std::size_t>(level_.back()) * kp1_;
  for (std::size_t i = 0; i < size; ++i) finite = finite && std::isfinite(nodes_[i]);
  usable_ = finite;
  return usable_;
}

template <int KP1>
void MomentTree::add_node(int level, int index, const Frame& f, Moments& mom) const {
  const Node nd = node(level, index);
  // A node of zero width holds zeros (the tree is usable).
  if (!(d_.s[nd.b] > d_.s[nd.a - 1])) return;
  const Frame fn = frame(nd);
  Moments m{};
  const double* src = sums(level, index);
  for (int j = 0; j < KP1; ++j) m[j] = src[j];
  ShiftTable shift;
  const double inv = 1.0 / f.hh;
  momshift(m, KP1, (f.x - fn.x) * inv, fn.hh * inv, shift);
  for (int j = 0; j < KP1; ++j) mom[j] = mom[j] + m[j];
}

template <int KP1>
void MomentTree::add_cells(int a, int b, const Frame& f, Moments& mom) const {
  int lo = (a - 1) / kBlock;
  int hi = (b - 1) / kBlock;
  if (lo == hi) {
    cellsum<KP1>(d_, y_, a, b, f, mom.data());
    return;
  }
  // The cells of the partly covered blocks at both ends, then the whole
  // blocks lo..hi by the fewest nodes: at each level a left end that is a
  // right child, and a right end that is a left child, is taken alone.
  if ((a - 1) % kBlock != 0) cellsum<KP1>(d_, y_, a, (lo + 1) * kBlock, f, mom.data()), ++lo;
  if (b % kBlock != 0 && b != d_.n) cellsum<KP1>(d_, y_, hi * kBlock + 1, b, f, mom.data()), --hi;
  for (int level = 0; lo <= hi; ++level) {
    if (lo & 1) add_node<KP1>(level, lo++, f, mom);
    if (lo > hi) break;
    if (!(hi & 1)) add_node<KP1>(level, hi--, f, mom);
    lo >>= 1;
    hi >>= 1;
  }
}

template void MomentTree::add_cells<3>(int, int, const Frame&, Moments&) const;
template void MomentTree::add_cells<4>(int, int, const Frame&, Moments&) const;
template void MomentTree::add_cells<5>(int, int, const Frame&, Moments&) const;
template void MomentTree::add_cells<6>(int, int, const Frame&, Moments&) const;
template void MomentTree::add_cells<7>(int, int, const Frame&, Moments&) const;
template void MomentTree::add_cells<8>(int, int, const Frame&, Moments&) const;
template void MomentTree::add_cells<9>(int, int, const Frame&, Moments&) const;
