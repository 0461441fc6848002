// The MEX-shaped call's own work: argument checks that must hold before
// any data is read, the texts and identifiers of its errors, the outputs
// made for each output count, the records filled only for the fourth
// output, the warning of a bad thread count in MATLAB's words, and the
// errors of bad designs and orders of derivative in MATLAB's terms. The
// behaviour of the curves themselves is tested through the plan
// (tests/batch/test_curves.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <thread>

#include "mex/gmcore.h"
#include "mex/warnings.h"
#include "testutil.h"

namespace {

struct Outputs {
  std::map<int, std::vector<double>> data;
  std::map<int, std::pair<size_t, size_t>> dims;
  std::vector<GmMessage> messages;
  GmCreate sink() {
    return [this](int pos, size_t rows, size_t cols) {
      data[pos].assign(rows * cols, -99.0);
      dims[pos] = {rows, cols};
      return data[pos].data();
    };
  }
  GmSink messages_sink() {
    return [this](const GmMessage& m) { messages.push_back(m); };
  }
};

GmArray arr(const std::vector<double>& v, size_t rows, size_t cols) {
  GmArray a;
  a.data = v.data();
  a.rows = rows;
  a.cols = cols;
  return a;
}

// The error as "identifier: text", or "" when the call succeeded.
std::string run(int nlhs, int nrhs, const GmArray* in, Outputs& out) {
  const GmError err = gmsmooth_run(nlhs, nrhs, in, out.sink(), out.messages_sink());
  return err ? std::string(err.id) + ": " + err.text : "";
}

TEST(Gateway, SizesBeyondThe32BitRangeAreRejectedBeforeAnyRead) {
  // No data behind these arrays: the checks must not touch them.
  GmArray in[kMaxInputs];
  in[kInT].rows = 1;
  in[kInT].cols = static_cast<size_t>(INT_MAX);
  in[kInDat].rows = 1;
  in[kInDat].cols = static_cast<size_t>(INT_MAX);
  Outputs out;
  EXPECT_EQ(run(1, 3, in, out),
            "gmsmooth:badT: t must have at most 2147483646 design points; got 2147483647");
  EXPECT_TRUE(out.data.empty());

  const std::vector<double> t = {0, 1, 2}, y = {1, 2, 3};
  GmArray ok[kMaxInputs] = {arr(t, 1, 3), arr(y, 1, 3), GmArray{}};
  ok[kInTt].rows = static_cast<size_t>(INT_MAX) + 1;
  ok[kInTt].cols = 1;
  EXPECT_EQ(run(1, 3, ok, out), "gmsmooth:badTt: invalid input tt (more than 2147483647 output points)");
  EXPECT_TRUE(out.data.empty());
}

TEST(Gateway, NonDoubleArraysAreRejectedBeforeAnyRead) {
  const std::vector<double> t = {0, 1, 2}, y = {1, 2, 3};
  const std::vector<double> zero = {0.0}, half = {0.5};
  const char* names[] = {"t", "dat", "tt", "nue", "bin"};
  const char* ids[] = {"badT", "badDat", "badTt", "badNue", "badBin"};
  for (int pos = 0; pos < kMaxInputs; ++pos) {
    GmArray in[kMaxInputs] = {arr(t, 1, 3), arr(y, 1, 3), arr(t, 1, 3), arr(zero, 1, 1),
                              arr(half, 1, 1)};
    in[pos].realdouble = false;
    in[pos].data = nullptr;
    Outputs out;
    EXPECT_EQ(run(1, 5, in, out), std::string("gmsmooth:") + ids[pos] + ": invalid input " + names[pos] +
                                      " (must be a real, full, double array)");
    EXPECT_TRUE(out.data.empty());
  }
}

TEST(Gateway, OutputsMadeForEachOutputCount) {
  // No output named still makes the estimates (the host's ans); the
  // bandwidths and the standard errors only when asked for.
  const auto t = testutil::uniform(20, 0.0, 0.05);
  std::vector<double> y(20);
  for (int i = 0; i < 20; ++i) y[i] = std::sin(5.0 * t[i]);
  const std::vector<double> tt = {0.3, 0.6}, bw = {0.2};
  GmArray in[kMaxInputs] = {arr(t, 1, 20), arr(y, 1, 20), arr(tt, 2, 1), GmArray{}, arr(bw, 1, 1)};
  for (int nlhs : {0, 1, 2, 3, 4}) {
    Outputs out;
    EXPECT_EQ(run(nlhs, 5, in, out), "") << nlhs << " outputs";
    EXPECT_EQ(out.dims.count(kOutEst), 1u) << nlhs << " outputs";
    EXPECT_EQ(out.dims.count(kOutBw), nlhs >= 2 ? 1u : 0u) << nlhs << " outputs";
    EXPECT_EQ(out.dims.count(kOutSe), nlhs >= 3 ? 1u : 0u) << nlhs << " outputs";
    EXPECT_TRUE(std::isfinite(out.data[kOutEst][0]) && std::isfinite(out.data[kOutEst][1]));
    if (nlhs >= 3) {
      EXPECT_EQ(out.dims[kOutSe], out.dims[kOutEst]);
      EXPECT_GT(out.data[kOutSe][0], 0.0);
    }
  }
  Outputs out;
  EXPECT_EQ(run(5, 5, in, out),
            "gmsmooth:nargout: too many outputs: gmsmooth returns at most 4 (est, bw, se, info); got 5");
  EXPECT_TRUE(out.data.empty());
}

TEST(Gateway, OutOfMemoryIsAnErrorWithItsIdentifier) {
  // An allocation fails (here the first, that of the estimates): the call
  // ends with the module's error, not with an exception through the host.
  const auto t = testutil::uniform(20, 0.0, 0.05);
  const std::vector<double> y(40, 1.0), tt = {0.5};
  GmArray in[kMaxInputs] = {arr(t, 1, 20), arr(y, 2, 20), arr(tt, 1, 1)};
  const GmCreate refuse = [](int, size_t, size_t) -> double* { throw std::bad_alloc(); };
  const GmError err = gmsmooth_run(2, 3, in, refuse, [](const GmMessage&) {});
  ASSERT_TRUE(err);
  EXPECT_STREQ(err.id, "gmsmooth:outOfMemory");
  EXPECT_STREQ(err.text, "out of memory (curves: 2, design points: 20, output points: 1)");
}

// Sets GMSMOOTH_NUM_THREADS for the life of the object.
struct Threads {
  explicit Threads(const char* k) { setenv("GMSMOOTH_NUM_THREADS", k, 1); }
  ~Threads() { unsetenv("GMSMOOTH_NUM_THREADS"); }
};

// The records of the fourth output are filled only for nlhs = 4: with
// three outputs the host's records stay as they were.
TEST(Gateway, InfoRecordsOnlyForTheFourthOutput) {
  const auto t = testutil::uniform(30, 0.0, 1.0 / 29);
  std::vector<double> y(30);
  for (int i = 0; i < 30; ++i) y[i] = std::sin(4.0 * t[i]) + 0.1 * std::cos(77.0 * i);
  const std::vector<double> tt = {0.25, 0.5};
  GmArray in[kMaxInputs] = {arr(t, 1, 30), arr(y, 1, 30), arr(tt, 1, 2)};
  for (const int nlhs : {3, 4}) {
    Outputs out;
    std::vector<GmCurveInfo> info(1);
    info[0].nobs = 7.0;
    ASSERT_FALSE(gmsmooth_run(nlhs, 3, in, out.sink(), out.messages_sink(), {}, nullptr, &info));
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].nobs, nlhs == 4 ? 30.0 : 7.0) << nlhs << " outputs";
  }
}

// GMSMOOTH_NUM_THREADS that is not a positive whole number: the call's one
// warning says so in the host's words, with the hardware threads it uses.
TEST(Gateway, ThreadCountSettingIsWordedWithTheHardwareThreads) {
  const auto t = testutil::uniform(20, 0.0, 0.05);
  const std::vector<double> y(20, 1.0), tt = {0.5};
  GmArray in[kMaxInputs] = {arr(t, 1, 20), arr(y, 1, 20), arr(tt, 1, 1)};
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  Threads th("abc");
  Outputs out;
  ASSERT_EQ(run(1, 3, in, out), "");
  ASSERT_EQ(out.messages.size(), 1u);
  GmWarnings w;
  w.add(out.messages[0]);
  EXPECT_EQ(std::string(w.warning(0, 1).text),
            "GMSMOOTH_NUM_THREADS is not a positive whole number; it is ignored, and the call uses up to the " +
                std::to_string(hardware) + " hardware threads");
}

}  // namespace

namespace {

// Bad designs and orders of derivative in MATLAB's terms.

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// One call's inputs: t of trows rows (1: a vector) and n columns, dat of m
// rows.
struct Design {
  std::vector<double> t, dat;
  std::size_t trows = 1, m = 1;
  int n = 0;
  double& dat_at(std::size_t r, int i) { return dat[r + i * m]; }
};

struct Got {
  std::string error;
  Outputs out;
};

Got call_design(const Design& d, const std::vector<double>& tt, double nue, const std::vector<double>& bin) {
  const std::vector<double> nu = {nue};
  GmArray in[kMaxInputs] = {arr(d.t, d.trows, d.n), arr(d.dat, d.m, d.n), arr(tt, 1, tt.size()), arr(nu, 1, 1),
                            arr(bin, bin.size(), 1)};
  Got g;
  g.error = run(3, bin.empty() ? 4 : 5, in, g.out);
  return g;
}

// Bad designs and orders of derivative: each error names the argument and
// the element, says what is wrong and what was expected.
TEST(Designs, BadDesignsAndNueAreErrorsThatNameTheArgument) {
  const int n = 6;
  Design two;  // two curves, a vector t
  two.n = n;
  two.m = 2;
  for (int i = 0; i < n; ++i) {
    two.t.push_back(i);
    two.dat.push_back(std::sin(i));
    two.dat.push_back(std::cos(i));
  }
  Design rows = two;  // the same with a matrix t
  rows.trows = 2;
  rows.t.clear();
  for (int i = 0; i < n; ++i) rows.t.insert(rows.t.end(), {double(i), 10.0 + i});
  struct Case {
    const char* name;
    Design d;
    double nue;
    std::string want;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, Design d, std::string want, double nue = 0.0) {
    cases.push_back({name, std::move(d), nue, std::move(want)});
  };
  Design d = two;
  d.t[3] = NAN;
  d.dat_at(0, 3) = NAN;
  add("NaN in vector t, one curve observed there", d,
      "gmsmooth:badT: invalid input t (t(4) is NaN but dat(2, 4) is not: t may be NaN only where dat is)");
  d = rows;
  d.t[1 + 4 * 2] = NAN;
  d.dat_at(0, 4) = NAN;  // the other curve's value does not excuse it
  add("NaN in matrix t, observed there", d,
      "gmsmooth:badT: invalid input t (t(2, 5) is NaN but dat(2, 5) is not: t may be NaN only where dat is)");
  d = rows;
  d.t[0 + 2 * 2] = -INFINITY;
  d.dat_at(0, 2) = NAN;  // Inf even where dat is missing
  add("Inf in matrix t", d, "gmsmooth:badT: invalid input t (must be finite; t(1, 3) is -Inf)");
  d = rows;
  for (int i = 0; i < n; ++i) d.t[1 + i * 2] = 5.0;
  add("a row of t all equal", d,
      "gmsmooth:badT: invalid input t (the points of row 2 must not all be equal: min(t(2, :)) must be less than "
      "max(t(2, :)))");
  d = two;
  d.t.assign(n, 1.0);
  add("vector t all equal", d,
      "gmsmooth:badT: invalid input t (its points must not all be equal: min(t) must be less than max(t))");
  d = rows;
  d.trows = 3;
  d.t.resize(3 * n, 0.0);
  add("t with a row more than dat", d,
      "gmsmooth:badT: t must be a vector of design points or a matrix with one row per curve (row of dat); got a "
      "3x6 array for 2 curves");
  for (const auto& nue : std::vector<std::pair<double, const char*>>{
           {1.7, "1.7"}, {-0.5, "-0.5"}, {2.0000000000000004, "2.0000000000000004"}, {3.0, "3"}, {-1.0, "-1"},
           {1e10, "10000000000"}, {NAN, "NaN"}, {-INFINITY, "-Inf"}}) {
    add("nue", two, std::string("gmsmooth:badNue: nue must be 0, 1 or 2 (the order of the derivative); got ") +
                        nue.second, nue.first);
  }
  const std::vector<double> tt = {2.5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Got g = call_design(c.d, tt, c.nue, {});
    EXPECT_EQ(g.error, c.want);
    EXPECT_TRUE(g.out.data.empty());
  }
  // Shapes a matrix t does not fit: dat transposed, a column short.
  const std::vector<double> nu = {0.0};
  std::vector<double> dt(rows.dat.size());
  GmArray in[kMaxInputs] = {arr(rows.t, 2, n), arr(dt, n, 2), arr(tt, 1, 1), arr(nu, 1, 1)};
  Outputs out;
  EXPECT_EQ(run(1, 4, in, out),
            "gmsmooth:badDat: dat must have the size of t when t is a matrix (one row per curve); got a 6x2 dat for "
            "a 2x6 t (a curve is a row of dat: pass it as dat.')");
  in[kInDat] = arr(rows.dat, 2, n - 1);
  EXPECT_EQ(run(1, 4, in, out), "gmsmooth:badDat: dat must have one column per column of t; got 5 columns for 6");
  // -0 is 0, and an empty nue counts as 0.
  const Got zero = call_design(two, tt, 0.0, {});
  ASSERT_EQ(zero.error, "");
  EXPECT_TRUE(same_bits(call_design(two, tt, -0.0, {}).out.data.at(kOutEst), zero.out.data.at(kOutEst)));
  in[kInDat] = arr(two.dat, 2, n);
  in[kInT] = arr(two.t, 1, n);
  in[kInNue] = arr(nu, 0, 0);
  Outputs empty_nue;
  ASSERT_EQ(run(3, 4, in, empty_nue), "");
  EXPECT_TRUE(same_bits(empty_nue.data.at(kOutEst), zero.out.data.at(kOutEst)));
}

}  // namespace
