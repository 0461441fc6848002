// The C++ library (include/gmsmooth): its results are the typed entry's
// bits whatever the layout, the threads or the workers; its errors carry
// the facts of the fault; conditions arrive as the library's own values;
// the allocator is asked for outputs by name, and only once the checks
// have passed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "batch/plan.h"
#include "gmsmooth/gmsmooth.h"

namespace {

namespace gs = gmsmooth;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Copying the bytes gives an exact comparison: a NaN equals a NaN of the same pattern, which ==
// would deny, and 0.0 differs from -0.0, which == would treat as equal.
std::uint64_t bits(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// m noisy curves on n points, row-major: a shared t (unsorted, NaN in one
// column where every curve is NaN) or one row of t per curve; curve 4 has
// too few observations for an estimate; the output points are unsorted,
// one NaN and one beyond the data.
struct Fixture {
  // The sizes come first because the constructor computes every index from them; x has 7 values as
  // well, so m and the number of output points happen to agree.
  std::size_t m = 7, n = 50;
  bool per_curve;
  std::vector<double> t, y, x = {3.0, 0.4, kNaN, 9.5, 12.0, 5.25, 3.0};
  std::vector<double> bins;
  explicit Fixture(bool each_curve) : per_curve(each_curve) {
    // The fixed seed gives the same noise each time a Fixture is built in one program, so a
    // failure can be reproduced.
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.1);
    const std::size_t trows = per_curve ? m : 1;
    t.resize(trows * n);
    // Index steps are 0.2 wide and the sine shifts a point by at most 0.3 of a step, so neighbours
    // stay at least 0.08 apart and each row increases strictly. The largest value lies below 9.9,
    // which puts x = 9.5 inside the data and 12.0 beyond it.
    for (std::size_t d = 0; d < trows; ++d)
      for (std::size_t i = 0; i < n; ++i) t[d * n + i] = 10.0 * (i + 0.3 * std::sin(2.1 * i + d)) / n;
    // Only the first row is put out of order; with one row per curve, the rows of curves 1 to 6
    // stay sorted, so both cases occur in one batch.
    std::swap(t[3], t[30]);
    y.resize(m * n);
    for (std::size_t r = 0; r < m; ++r)
      for (std::size_t i = 0; i < n; ++i) y[r * n + i] = std::cos(t[(per_curve ? r : 0) * n + i]) * (1 + r) + noise(rng);
    // Curve 4 keeps just observations 0 and 1.
    for (std::size_t i = 2; i < n; ++i) y[4 * n + i] = kNaN;
    y[2 * n + 9] = kNaN;
    // A NaN in the shared t is accepted only where every curve is NaN too, so the whole column 17
    // of y goes with it. With a t per curve nothing is removed here.
    if (!per_curve) {
      t[17] = kNaN;
      for (std::size_t r = 0; r < m; ++r) y[r * n + 17] = kNaN;
    }
    // Odd curves get the bandwidth 0.9; even ones get 0, which leaves the choice to the plug-in,
    // so one batch of given bandwidths takes both routes.
    for (std::size_t r = 0; r < m; ++r) bins.push_back(r % 2 ? 0.9 : 0.0);
  }
};

// Every bit of what a batch gave: estimates, standard errors, bwse,
// bandwidths and the records.
using Bits = std::vector<std::uint64_t>;

// The typed entry, one column-major batch.
Bits by_typed_entry(const Fixture& f, int deriv, bool given) {
  // Gives the reference bits that by_library must reproduce. The values are pushed curve by curve,
  // for each output point the estimate, standard error and bwse, then 12 values of the record.
  // That makes 7 * 3 + 12 = 33 per curve: entry 100 of a mismatch is the standard error of curve 3
  // at the first point.
  const std::size_t m = f.m, n = f.n, nx = f.x.size();
  GmSettings s;
  s.deriv = deriv;
  s.se = true;
  s.info = true;
  // One thread makes the reference independent of any scheduling.
  s.threads = 1;
  GmPlan plan(s);
  // EXPECT is used rather than ASSERT because the ASSERT macros return without a value, which a
  // function returning Bits does not allow.
  EXPECT_FALSE(plan.set_design(f.per_curve ? GmDesign::each_curve() : GmDesign::shared({f.t.data(), n, 1})));
  EXPECT_FALSE(plan.set_points({f.x.data(), nx, 1}));
  std::vector<double> est(m * nx), se(m * nx), bwse(m * nx), bw(m);
  std::vector<GmCurveInfo> info(m);
  GmBatch b;
  b.y = GmMatrixView::row_major(f.y.data(), m, n);
  if (f.per_curve) b.t = GmMatrixView::row_major(f.t.data(), m, n);
  if (given) b.bandwidth = GmBandwidth::per_curve({f.bins.data(), m, 1});
  GmOutputs o;
  // Column-major outputs: the step between curves is 1 and between output points m, so element (r,
  // j) lies at r + j * m, as the loop below reads it.
  const auto cm = static_cast<std::ptrdiff_t>(m);
  o.est = {est.data(), 1, cm};
  o.se = {se.data(), 1, cm};
  o.bwse = {bwse.data(), 1, cm};
  o.bw = {bw.data(), 1};
  o.info = info.data();
  EXPECT_FALSE(plan.smooth(b, o));
  // The fixture exercises what it claims: estimates, and a curve without.
  EXPECT_TRUE(std::isfinite(bw[0]) && std::isfinite(est[0]));
  // If curve 4 got a bandwidth, the fixture would no longer cover the route without an estimate.
  EXPECT_TRUE(std::isnan(bw[4]));
  Bits out;
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t j = 0; j < nx; ++j)
      for (const auto* v : {&est, &se, &bwse}) out.push_back(bits((*v)[r + j * m]));
    const GmCurveInfo& c = info[r];
    // The order of these fields must match the list in by_library, since the two vectors are
    // compared entry by entry.
    out.insert(out.end(), {bits(bw[r]), bits(c.bandwidth), c.chosen, static_cast<std::uint64_t>(c.bound),
                           bits(c.variance), bits(c.dof), bits(c.bwlogsd), bits(c.unreliable_left),
                           bits(c.unreliable_right), c.refined});
    // The public record holds korder and nobs as integers (0 for a curve
    // without estimate).
    out.push_back(std::isnan(c.korder) ? 0 : static_cast<std::uint64_t>(c.korder));
    // Converting a NaN to an integer is undefined in C++, so it is tested for first, as for
    // korder.
    out.push_back(std::isnan(c.nobs) ? 0 : static_cast<std::uint64_t>(c.nobs));
  }
  return out;
}

std::uint64_t bound_bits(gs::Bound b) {
  // The two enums need not number their values alike, so the public value is translated to the
  // number of the typed entry's enum. Anything but Lower and Upper becomes 0.
  return b == gs::Bound::Lower ? static_cast<std::uint64_t>(Bound::Lower)
                               : b == gs::Bound::Upper ? static_cast<std::uint64_t>(Bound::Upper) : 0;
}

// The library: views padded by pad elements, row-major or column-major,
// the curves in batches of `batch`, on `threads` threads of kept workers.
Bits by_library(const Fixture& f, int deriv, bool given, bool row_major, std::size_t batch, int threads,
                gs::Workers* workers) {
  const std::size_t m = f.m, n = f.n, nx = f.x.size();
  const std::ptrdiff_t pad = 3;
  // Element (r, i) of an m x cols matrix in the layout.
  const auto rs = [&](std::size_t cols) { return row_major ? static_cast<std::ptrdiff_t>(cols) + pad : 1; };
  // With m = 7 and n = 50, a row-major y has steps (53, 1) and a column-major one (1, 10), so in
  // both layouts unused elements separate neighbouring rows or columns.
  const auto cs = [&](std::size_t) { return row_major ? 1 : static_cast<std::ptrdiff_t>(m) + pad; };
  // An upper bound on the elements needed: row-major y gets 53 * 7 + 50 = 421, while its last
  // element has index 6 * 53 + 49 = 367.
  const auto size = [&](std::size_t cols) { return static_cast<std::size_t>(rs(cols) * m + cs(cols) * cols); };
  // The bandwidths are written with step 2, hence 2 * m places. t stays unused when the design is
  // shared, as the plan then takes f.t itself.
  std::vector<double> y(size(n)), t(size(n)), est(size(nx)), se(size(nx)), bwse(size(nx)), bw(2 * m);
  for (std::size_t r = 0; r < m; ++r)
    for (std::size_t i = 0; i < n; ++i) {
      y[r * rs(n) + i * cs(n)] = f.y[r * n + i];
      if (f.per_curve) t[r * rs(n) + i * cs(n)] = f.t[r * n + i];
    }
  // The output points sit at even indices with 99 between them, so a reader that ignored the step
  // of 2 would evaluate at wrong points.
  std::vector<double> x2(2 * nx, 99.0);
  for (std::size_t j = 0; j < nx; ++j) x2[2 * j] = f.x[j];
  gs::Settings s;
  s.deriv = deriv;
  s.se = true;
  s.info = true;
  s.threads = threads;
  // Design and points are set once and the plan then serves every batch, so state left over from
  // an earlier batch would show up as differing bits.
  gs::Plan plan(s, workers);
  EXPECT_FALSE(plan.set_design(f.per_curve ? gs::Design::each_curve() : gs::Design::shared({f.t.data(), n})));
  EXPECT_FALSE(plan.set_points({x2.data(), nx, 2}));
  std::vector<gs::CurveInfo> info(m);
  // With batches of 2 the 7 curves are taken as 2, 2, 2 and 1; the last batch is cut short by the
  // min.
  for (std::size_t r0 = 0; r0 < m; r0 += batch) {
    const std::size_t k = std::min(batch, m - r0);
    gs::Batch b;
    // Each view starts at curve r0, that is r0 row steps into the buffer, and keeps the steps of
    // the full matrix. The outputs are shifted in the same way, so the batches fill one common
    // result.
    b.y = {y.data() + r0 * rs(n), k, n, rs(n), cs(n)};
    if (f.per_curve) b.t = {t.data() + r0 * rs(n), k, n, rs(n), cs(n)};
    // The bandwidths are cut to the k curves of this batch, since a count other than the number of
    // curves is an error.
    if (given) b.bandwidth = gs::Bandwidth::per_curve({f.bins.data() + r0, k});
    gs::Outputs o;
    o.estimate = {est.data() + r0 * rs(nx), rs(nx), cs(nx)};
    o.se = {se.data() + r0 * rs(nx), rs(nx), cs(nx)};
    o.bwse = {bwse.data() + r0 * rs(nx), rs(nx), cs(nx)};
    o.bandwidth = {bw.data() + 2 * r0, 2};
    o.info = info.data() + r0;
    const gs::Error e = plan.smooth(b, o);
    EXPECT_FALSE(e) << e.message;
  }
  Bits out;
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t j = 0; j < nx; ++j)
      for (const auto* v : {&est, &se, &bwse}) out.push_back(bits((*v)[r * rs(nx) + j * cs(nx)]));
    const gs::CurveInfo& c = info[r];
    // Same fields in the same order as in by_typed_entry; korder and nobs are integers here
    // already and need no test for NaN.
    out.insert(out.end(), {bits(bw[2 * r]), bits(c.bandwidth), c.chosen, bound_bits(c.bound), bits(c.variance),
                           bits(c.dof), bits(c.bwlogsd), bits(c.unreliable_left), bits(c.unreliable_right),
                           c.refined, static_cast<std::uint64_t>(c.korder), c.nobs});
  }
  return out;
}

TEST(PublicApi, ResultsAreTheTypedEntrysBitsInAnyLayoutOnAnyThreads) {
  // Declared outside the loops so that it outlives every plan that uses it, and so that the same
  // workers serve plans of different settings one after the other.
  gs::Workers kept;
  for (const bool per_curve : {false, true}) {
    const Fixture f(per_curve);
    for (const int deriv : {0, 1}) {
      for (const bool given : {false, true}) {
        const Bits want = by_typed_entry(f, deriv, given);
        // Each layout varies several things at once: between them the four cover both storage
        // orders, batches of 7, 2 and 1 curves, one and three threads, and runs with and without
        // kept workers.
        struct Layout {
          bool row_major;
          std::size_t batch;
          int threads;
          gs::Workers* workers;
        };
        for (const Layout l : {Layout{true, 7, 1, nullptr}, Layout{false, 7, 3, nullptr},
                               Layout{true, 2, 3, &kept}, Layout{false, 1, 1, &kept}}) {
          EXPECT_EQ(by_library(f, deriv, given, l.row_major, l.batch, l.threads, l.workers), want)
              << "per curve " << per_curve << ", deriv " << deriv << ", given " << given << ", row-major "
              << l.row_major << ", batches of " << l.batch << ", threads " << l.threads;
        }
      }
    }
  }
}

TEST(PublicApi, RecordsCountInIntegers) {
  // Curve 4 has 2 observations: no estimate, korder and nobs 0; curve 2
  // lost one observation to NaN, and the shared t one column.
  const Fixture f(false);
  // With the order given as 4, the record of a curve with an estimate has a known korder, while
  // curve 4 must report 0 in spite of the setting.
  gs::Settings s;
  s.info = true;
  s.korder = gs::KernelOrder::given(4);
  gs::Plan plan(s);
  ASSERT_FALSE(plan.set_design(gs::Design::shared({f.t.data(), f.n})));
  ASSERT_FALSE(plan.set_points({f.x.data(), f.x.size()}));
  std::vector<double> est(f.m * f.x.size());
  std::vector<gs::CurveInfo> info(f.m);
  gs::Outputs o;
  o.estimate = gs::OutMatrix::row_major(est.data(), f.x.size());
  o.info = info.data();
  gs::Batch b;
  b.y = gs::MatrixView::row_major(f.y.data(), f.m, f.n);
  ASSERT_FALSE(plan.smooth(b, o));
  EXPECT_EQ(info[0].korder, 4);
  // Of 50 points the shared NaN column takes one, leaving 49; curve 2 also lost observation 9 and
  // keeps 48.
  EXPECT_EQ(info[0].nobs, f.n - 1);
  EXPECT_EQ(info[2].nobs, f.n - 2);
  EXPECT_EQ(info[4].korder, 0);
  EXPECT_EQ(info[4].nobs, 0u);
  EXPECT_TRUE(std::isnan(info[4].bandwidth));
  // The lists hold the orders usable for a derivative, lowest first in the cases checked; 3 is
  // beyond the highest derivative, 2, and gives an empty list.
  EXPECT_EQ(gs::kernel_orders(0).front(), 2);
  EXPECT_EQ(gs::kernel_orders(2).front(), 4);
  EXPECT_TRUE(gs::kernel_orders(3).empty());
}

// One fault and the error it must give.
struct Fault {
  // Doubles as the key that provoke compares with its own strings and as the label printed on
  // failure, so the two places must spell it alike.
  const char* what;
  gs::ErrorCode code;
  gs::Fault fault;
  const char* argument;
  // Facts that do not apply to an error are -1; row and column count from 0.
  std::ptrdiff_t row, column, count, expected;
  double value;  // NaN: none
  const char* message = nullptr;  // the text's start, where the test shows the library's terms
};

// Runs the fault's calls on a 2 x 6 row-major batch.
gs::Error provoke(const std::string& w) {
  // Starts from small inputs, applies the change that w names, and returns the error of the first
  // call that fails. The views hold pointers, so a value changed after its view was made is still
  // seen by the call.
  std::vector<double> t = {0, 1, 2, 3, 4, 5}, x = {0.5, 2.5};
  std::vector<double> y = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6};
  std::vector<double> tm = {0, 1, 2, 3, 4, 5, 0, 2, 4, 6, 8, 10};
  gs::Settings s;
  if (w == "deriv") s.deriv = 5;
  if (w == "threads") s.threads = -1;
  if (w == "korder") s.korder = gs::KernelOrder::given(3);
  if (w == "no se") s.se = true;
  gs::Plan plan(s);
  // With start position 0, rfind can match only at the beginning, so this tests for the prefix
  // shared by three of the faults.
  const bool per_curve = w.rfind("per curve", 0) == 0;
  gs::Design d = per_curve ? gs::Design::each_curve() : gs::Design::shared({t.data(), 6});
  // Only the view is shortened, to 2 points where 3 are needed.
  if (w == "short t") d.t.size = 2;
  if (w == "inf in t") t[4] = -kInf;
  // Column 2 of curve 1 is y[8], which stays 3, so the error must name row 1, column 2.
  if (w == "nan in t") t[2] = kNaN, y[2] = kNaN;  // curve 0 is NaN there, curve 1 not
  // Assigning as many elements as the vector already holds does not reallocate, so the pointer in
  // d stays valid.
  if (w == "equal t") t.assign(6, 2.0);
  // Returns before set_points is called. The outputs are empty too, but the missing points must be
  // what is reported.
  if (w == "smooth before points") {
    if (gs::Error e = plan.set_design(d)) return e;
    gs::Batch b;
    b.y = gs::MatrixView::row_major(y.data(), 2, 6);
    return plan.smooth(b, {});
  }
  if (gs::Error e = plan.set_design(d)) return e;
  if (gs::Error e = plan.set_points({x.data(), w == "empty x" ? 0u : 2u})) return e;
  gs::Batch b;
  b.y = gs::MatrixView::row_major(y.data(), 2, 6);
  b.t = gs::MatrixView::row_major(tm.data(), 2, 6);
  // The same 12 numbers seen as 3 x 4: neither side is the 6 of the design, so this is a plain
  // wrong count.
  if (w == "y columns") b.y = gs::MatrixView::row_major(y.data(), 3, 4);
  // Seen as 6 x 2, the row count equals the number of design points, which is what should be
  // reported as transposed.
  if (w == "y transposed") b.y = gs::MatrixView::column_major(y.data(), 6, 2);
  // Row-major with 6 columns, element 9 is row 1, column 3.
  if (w == "inf in y") y[9] = kInf;
  // Column-major with 2 rows, the same element 9 = 1 + 4 * 2 is row 1, column 4, so the reported
  // position has to follow the view's steps.
  if (w == "inf in column-major y") y[9] = kInf, b.y = gs::MatrixView::column_major(y.data(), 2, 6);
  std::vector<double> padded(14, 1.0);  // 2 x 6, rows 7 apart
  // With rows 7 apart, 10 = 7 + 3 is row 1, column 3; dividing by the 6 columns would give column
  // 4.
  padded[10] = kInf;
  if (w == "inf in padded y") b.y = {padded.data(), 2, 6, 7, 1};
  if (w == "per curve rows") b.t = gs::MatrixView::row_major(tm.data(), 1, 6);
  // Only the second row becomes constant, so the error must carry row 1.
  if (w == "per curve equal") std::fill(tm.begin() + 6, tm.end(), 3.0);
  // Element 8 = 6 + 2 is row 1, column 2 of tm.
  if (w == "per curve inf") tm[8] = kInf;
  const double bins[] = {1, 2, 3};
  // Three bandwidths for two curves.
  if (w == "bandwidths") b.bandwidth = gs::Bandwidth::per_curve({bins, 3});
  std::vector<double> est(12);
  gs::Outputs o;
  // The estimates are left out for one fault alone; "no se" asks for standard errors in the
  // settings but gets no place for them here.
  if (w != "no estimate") o.estimate = gs::OutMatrix::row_major(est.data(), 2);
  return plan.smooth(b, o);
}

TEST(PublicApi, ErrorsNameTheArgumentAndCarryTheFacts) {
  using C = gs::ErrorCode;
  using F = gs::Fault;
  // In each row the four numbers after the argument are row, column, count and expected, followed
  // by the value. A text needs to be only the start of the message, so the one for korder can stop
  // before the list of orders.
  const Fault faults[] = {
      {"deriv", C::BadDeriv, F::OutOfRange, "deriv", -1, -1, -1, -1, 5,
       "deriv must be 0, 1 or 2 (the order of the derivative); got 5"},
      {"threads", C::BadThreads, F::OutOfRange, "threads", -1, -1, -1, -1, -1,
       "threads must be 0 (GMSMOOTH_NUM_THREADS, else every hardware thread) or a positive number of threads; "
       "got -1"},
      {"korder", C::BadKorder, F::OutOfRange, "korder", -1, -1, -1, -1, 3,
       "korder must be automatic or a kernel order with a plug-in rule for deriv = 0 ("},
      {"short t", C::BadT, F::TooFew, "t", -1, -1, 2, 3, kNaN},
      {"inf in t", C::BadT, F::NotFinite, "t", -1, 4, -1, -1, -kInf,
       "invalid input t (must be finite; t[4] is -inf)"},
      {"nan in t", C::BadT, F::NanInDesign, "t", 1, 2, -1, -1, kNaN,
       "invalid input t (t[2] is nan but y[1, 2] is not: t may be NaN only where y is)"},
      {"equal t", C::BadT, F::AllEqual, "t", -1, -1, -1, -1, kNaN},
      {"empty x", C::BadX, F::TooFew, "x", -1, -1, 0, 1, kNaN},
      {"smooth before points", C::NotReady, F::Missing, "set_points", -1, -1, -1, -1, kNaN},
      {"y columns", C::BadY, F::WrongCount, "y", -1, -1, 4, 6, kNaN},
      {"y transposed", C::BadY, F::Transposed, "y", -1, -1, 2, 6, kNaN,
       "y must have one column per element of t; got 2 columns for 6 design points (a curve is a row of y: "
       "swap the view's strides)"},
      {"inf in y", C::BadY, F::NotFinite, "y", 1, 3, -1, -1, kInf},
      {"inf in column-major y", C::BadY, F::NotFinite, "y", 1, 4, -1, -1, kInf},
      {"inf in padded y", C::BadY, F::NotFinite, "y", 1, 3, -1, -1, kInf},
      {"per curve rows", C::BadT, F::WrongCount, "t", -1, -1, 1, 2, kNaN},
      {"per curve equal", C::BadT, F::AllEqual, "t", 1, -1, -1, -1, kNaN},
      {"per curve inf", C::BadT, F::NotFinite, "t", 1, 2, -1, -1, kInf},
      {"bandwidths", C::BadBandwidth, F::WrongCount, "bandwidth", -1, -1, 3, 2, kNaN},
      {"no estimate", C::BadOutput, F::Missing, "estimate", -1, -1, -1, -1, kNaN},
      {"no se", C::BadOutput, F::Missing, "se", -1, -1, -1, -1, kNaN},
  };
  for (const Fault& f : faults) {
    const gs::Error e = provoke(f.what);
    // A key that provoke does not know changes nothing there, and the absence of the expected
    // error ends the test at this line.
    ASSERT_TRUE(e) << f.what;
    EXPECT_EQ(e.code, f.code) << f.what;
    EXPECT_EQ(e.fault, f.fault) << f.what;
    EXPECT_EQ(e.argument, f.argument) << f.what;
    EXPECT_EQ(std::make_tuple(e.row, e.column, e.count, e.expected),
              std::make_tuple(f.row, f.column, f.count, f.expected))
        << f.what;
    // Compared by bits because most faults carry NaN here, and NaN is unequal to itself.
    EXPECT_EQ(bits(e.value), bits(f.value)) << f.what;
    if (f.message) {
      EXPECT_EQ(e.message.substr(0, std::strlen(f.message)), f.message) << f.what;
    }
    EXPECT_FALSE(e.message.empty()) << f.what;
  }
  EXPECT_EQ(gs::identifier(gs::ErrorCode::BadY), "gmsmooth:badDat");
  EXPECT_EQ(gs::identifier(gs::ErrorCode::BadX), "gmsmooth:badTt");
  EXPECT_EQ(gs::identifier(gs::ErrorCode::Ok), "");
}

TEST(PublicApi, ConditionsArriveAsTheLibrarysValues) {
  // t = 0..19; curve 0 a line with a bandwidth beyond the upper bound
  // (half the range), curve 1 with bandwidth 0 (the plug-in chooses),
  // curve 2 with two observations; x reaches left of the data.
  const std::size_t m = 3, n = 20;
  // y starts as NaN, so curve 2 has exactly the two observations set below.
  std::vector<double> t(n), y(m * n, kNaN);
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = static_cast<double>(i);
    y[i] = 1.0 + 0.1 * i;
    y[n + i] = std::sin(0.7 * i) + 0.01 * (i % 3);
  }
  y[2 * n + 3] = 1.0;
  y[2 * n + 8] = 2.0;
  const std::vector<double> x = {-4.0, 5.0, 10.0};
  // The range of t is 19, so the upper bound is 9.5 and 1e3 must be clamped to it.
  const std::vector<double> bins = {1e3, 0.0, 2.0};
  // The variable holds a text that is no number just while the plan is built. The test thus relies
  // on the constructor reading it, and removing it at once keeps it from plans built later in the
  // process.
  ASSERT_EQ(setenv("GMSMOOTH_NUM_THREADS", "many", 1), 0);
  gs::Settings s;
  s.info = true;
  gs::Plan plan(s);
  ASSERT_EQ(unsetenv("GMSMOOTH_NUM_THREADS"), 0);
  ASSERT_FALSE(plan.set_design(gs::Design::shared({t.data(), n})));
  ASSERT_FALSE(plan.set_points({x.data(), x.size()}));
  std::vector<gs::Condition> seen;
  gs::Callbacks cb;
  // Stores a copy of each condition; seen is captured by reference and has to outlive the call to
  // smooth.
  cb.on_condition = [&seen](const gs::Condition& c) { seen.push_back(c); };
  std::vector<double> est(m * x.size());
  std::vector<gs::CurveInfo> info(m);
  gs::Outputs o;
  o.estimate = gs::OutMatrix::row_major(est.data(), x.size());
  o.info = info.data();
  gs::Batch b;
  b.y = gs::MatrixView::row_major(y.data(), m, n);
  b.bandwidth = gs::Bandwidth::per_curve({bins.data(), m});
  ASSERT_FALSE(plan.smooth(b, o, cb));
  // Calling front() on an empty vector is undefined, so an empty list ends the test here.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().kind, gs::ConditionKind::NumThreads);
  // The thread setting concerns the whole batch but is filed under curve 0, which keeps the list
  // in curve order.
  EXPECT_EQ(seen.front().curve, 0u);
  // Gives the first match or null. The pointers go into seen and remain valid because nothing is
  // added after smooth has returned.
  const auto has = [&seen](std::size_t curve, gs::ConditionKind kind) {
    for (const gs::Condition& c : seen)
      if (c.curve == curve && c.kind == kind) return &c;
    // The cast gives both returns the same type, without which the lambda's return type could not
    // be deduced.
    return static_cast<const gs::Condition*>(nullptr);
  };
  const gs::Condition* clamped = has(0, gs::ConditionKind::BandwidthClamped);
  ASSERT_TRUE(clamped);
  EXPECT_EQ(clamped->bound, gs::Bound::Upper);
  EXPECT_EQ(info[0].bound, gs::Bound::Upper);
  const gs::Condition* left = has(0, gs::ConditionKind::Extrapolation);
  ASSERT_TRUE(left);
  // x = -4 lies left of t[0] = 0, while 5 and 10 are inside the data.
  EXPECT_EQ(left->side, gs::Side::Left);
  EXPECT_TRUE(has(1, gs::ConditionKind::PluginBandwidth));
  EXPECT_TRUE(info[1].chosen);
  const gs::Condition* missing = has(2, gs::ConditionKind::MissingData);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->value, 3);  // the distinct design points an estimate needs
  for (const gs::Condition& c : seen) EXPECT_NE(c.kind, gs::ConditionKind::Other) << c.value;
  // In curve order.
  for (std::size_t k = 1; k < seen.size(); ++k) EXPECT_LE(seen[k - 1].curve, seen[k].curve);
}

TEST(PublicApi, TheAllocatorIsAskedByNameOnlyOnceTheChecksPass) {
  const std::size_t m = 3, n = 12;
  std::vector<double> t(n), y(m * n), x = {2.0, 5.5, 9.0, 4.0};
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i);
  for (std::size_t k = 0; k < y.size(); ++k) y[k] = std::cos(0.9 * k) + 0.1 * k;
  gs::Settings s;
  s.se = true;
  s.info = true;
  gs::Plan plan(s);
  ASSERT_FALSE(plan.set_design(gs::Design::shared({t.data(), n})));
  ASSERT_FALSE(plan.set_points({x.data(), x.size()}));
  struct Made {
    gs::Output which;
    std::size_t rows, cols;
    std::vector<double> v;
  };
  std::vector<Made> made;
  // One successful call adds 4 entries, so with room for 8 none is moved while the library writes
  // through the views into them.
  made.reserve(8);
  bool give_estimate = true;
  gs::Outputs o;
  // These two outputs are requested by flag; the standard errors follow from s.se, and the
  // estimates are asked for in any case.
  o.allocate_bandwidth = true;
  o.allocate_bwse = true;
  o.allocate = [&](gs::Output which, std::size_t rows, std::size_t cols) {
    // Filling with -1 makes a place that the library never wrote recognisable in the comparisons
    // below.
    made.push_back({which, rows, cols, std::vector<double>(rows * cols, -1.0)});
    if (which == gs::Output::Estimate && !give_estimate) return gs::OutMatrix{};
    return gs::OutMatrix::row_major(made.back().v.data(), cols);
  };
  gs::Batch b;
  b.y = gs::MatrixView::row_major(y.data(), m, n);
  // Element 20 = 12 + 8 is curve 1, column 8; b.y views the same memory and sees the change.
  y[20] = kInf;
  EXPECT_EQ(plan.smooth(b, o).code, gs::ErrorCode::BadY);
  EXPECT_TRUE(made.empty());
  // Two values for three curves. They are borrowed from x, as only their count matters.
  b.bandwidth = gs::Bandwidth::per_curve({x.data(), 2});
  // Finite again, though not the former value; both plans below read this same y, so their
  // comparison is unaffected.
  y[20] = 0.5;
  EXPECT_EQ(plan.smooth(b, o).code, gs::ErrorCode::BadBandwidth);
  EXPECT_TRUE(made.empty());

  b.bandwidth = gs::Bandwidth::one(2.5);
  ASSERT_FALSE(plan.smooth(b, o));
  // Must hold before made[0] to made[3] are read. The records add no request: s.info is set, but o
  // has no place for them.
  ASSERT_EQ(made.size(), 4u);
  // The order of the requests is part of what is checked: standard errors come after the
  // bandwidths, which have one column instead of one per output point.
  const std::pair<gs::Output, std::size_t> want[] = {{gs::Output::Estimate, 4},
                                                     {gs::Output::Bandwidth, 1},
                                                     {gs::Output::StdError, 4},
                                                     {gs::Output::BandwidthSe, 4}};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(made[k].which, want[k].first) << k;
    EXPECT_EQ(made[k].rows, m) << k;
    EXPECT_EQ(made[k].cols, want[k].second) << k;
  }
  // 2.5 is below half the range of t, 5.5, so it is used unclamped and returned for each curve.
  for (const double h : made[1].v) EXPECT_EQ(h, 2.5);
  // The allocated views hold what given ones get.
  std::vector<double> est(m * x.size());
  gs::Outputs given;
  given.estimate = gs::OutMatrix::row_major(est.data(), x.size());
  // This plan asks for neither standard errors nor records, so equal bits also show that
  // requesting them leaves the estimates unchanged.
  gs::Settings plain;
  gs::Plan other(plain);
  ASSERT_FALSE(other.set_design(gs::Design::shared({t.data(), n})));
  ASSERT_FALSE(other.set_points({x.data(), x.size()}));
  ASSERT_FALSE(other.smooth(b, given));
  for (std::size_t k = 0; k < est.size(); ++k) EXPECT_EQ(bits(made[0].v[k]), bits(est[k])) << k;

  // An allocator that gives no place for the estimates fails the batch.
  give_estimate = false;
  // Frees the buffers of the earlier call, so the comparison with made[0] has to come before this.
  made.clear();
  const gs::Error e = plan.smooth(b, o);
  EXPECT_EQ(e.code, gs::ErrorCode::BadOutput);
  EXPECT_EQ(e.argument, "estimate");
}

}  // namespace
