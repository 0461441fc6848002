// Moment tree: the Legendre moments of the cells of one design carrying one
// set of observations, summed once over blocks of cells and over unions of
// neighbouring blocks, each union in a frame of its own. The moments of any
// run of full cells in any frame then cost a few shifts and at most two
// blocks' cells, whatever the run's length, so a smoothing at few points
// with a wide window no longer walks the design, and the same tree serves
// every bandwidth (the plug-in's passes differ only in that).
//
// A node covers the cells a..b (1-based, a block or a union of blocks) and
// holds their moments in its own frame: the centre (s[a-1] + s[b]) / 2 and
// the half-width (s[b] - s[a-1]) / 2 as scale (1 for a node of zero width,
// whose moments are then 0). Nothing here allocates except reset, and
// nothing reports.
#pragma once

#include <cstddef>
#include <vector>

#include "smoother/design.h"
#include "smoother/moments.h"
#include "smoother/smoother.h"
#include "smoother/workarray.h"

class MomentTree {
 public:
  static constexpr int kBlock = 32;  // cells per block

  // Prepares the tree for the cells of d carrying y[0..n-1], with kp1
  // moments (3..kMaxTerms); d's arrays and y are kept by pointer and must stay as
  // they are while the tree is used. The block sums are not yet formed.
  // The sums go into room[0..room_size-1] when they fit there (the caller's
  // array, which must then stay untouched while the tree is used), else
  // into the tree's own array.
  void reset(const Design& d, const double* y, int kp1, double* room = nullptr, std::size_t room_size = 0);
  // The tree is summed in parts of kPart blocks (the last may be shorter):
  // part p sums its blocks and every union of them; parts may be summed
  // side by side, on different threads.
  static constexpr int kPart = 64;
  int parts() const { return (blocks() + kPart - 1) / kPart; }
  void sum_part(int p);
  // Forms the unions above the parts once every part is summed; the tree
  // is then ready. Returns usable().
  bool finish();
  // True when every sum is finite (so is then the sequence): the tree's
  // moments can stand for the cells'. Data that are not finite make it
  // false, and kerntree then sums the cells itself.
  bool usable() const { return usable_; }

  const Design& design() const { return d_; }
  const double* values() const { return y_; }
  int moments() const { return kp1_; }

  // Adds to mom[0..KP1-1] (KP1 <= moments()) the moments of the full cells
  // a..b (1 <= a <= b <= n) in the frame f: blocks and unions of blocks
  // carried there, cells of partly covered blocks summed there. The sums
  // and their order depend on a, b and f alone.
  template <int KP1>
  void add_cells(int a, int b, const Frame& f, Moments& mom) const;

 private:
  struct Node {
    int a = 0;  // first and last cell covered
    int b = 0;
  };
  int blocks() const { return level_.size() > 1 ? level_[1] : 0; }
  int levels() const { return static_cast<int>(level_.size()) - 1; }
  Node node(int level, int index) const;
  void sum_union(int level, int index);
  Frame frame(const Node& nd) const;
  const double* sums(int level, int index) const {
    return &nodes_[static_cast<std::size_t>(level_[level] + index) * kp1_];
  }
  template <int KP1>
  void add_node(int level, int index, const Frame& f, Moments& mom) const;

  Design d_;
  const double* y_ = nullptr;
  int kp1_ = 3;
  bool usable_ = false;
  WorkArray<double> node_;  // the sums when they are not in the caller's room
  double* nodes_ = nullptr;   // kp1 sums per node, level after level, each written before it is read
  std::vector<int> level_;    // first node of each level, then the count
};

// Kernel estimates of the k.nue-th derivative at the points x from the
// tree's design and values, with bandwidth bw clamped as kernsmooth clamps
// it: out[i] belongs to x.x[i] and depends on that point alone, the same
// to rounding as the direct method's (some 1e-14 of the estimate's scale)
// at a cost per point of a few shifts and at most two blocks of cells.
// Needs k.korder + 1 <= tree.moments() and a supported k; an unusable tree
// or a point whose moments are not finite is summed by the direct method.
void kerntree(const MomentTree& tree, double bw, const Kernel& k, const Points& x,
              double* out);
