// Argument checks and the per-curve loop: every row of dat is smoothed by the
// estimator at the output points, with missing values left out.
#include "gateway/gmcore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <limits>
#include <new>
#include <vector>

#include "estimator/estimator.h"

namespace {

constexpr int kGridPoints = 400;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char* const kClassMessage[kMaxInputs] = {
    "invalid input t (must be a real, full, double array)",
    "invalid input dat (must be a real, full, double array)",
    "invalid input tt (must be a real, full, double array)",
    "invalid input nue (must be a real, full, double array)",
    "invalid input bin (must be a real, full, double array)"};
const char* const kDimsMessage[kMaxInputs] = {
    "invalid input t (must not have more than 2 dimensions)",
    "invalid input dat (must not have more than 2 dimensions)",
    "invalid input tt (must not have more than 2 dimensions)",
    "invalid input nue (must not have more than 2 dimensions)",
    "invalid input bin (must not have more than 2 dimensions)"};

const char* check_class(const GmArray* in, int pos) {
  if (!in[pos].realdouble) return kClassMessage[pos];
  if (in[pos].ndims > 2) return kDimsMessage[pos];
  return nullptr;
}

std::size_t numel(const GmArray& a) { return a.rows * a.cols; }
std::size_t longer(const GmArray& a) { return std::max(a.rows, a.cols); }
std::size_t shorter(const GmArray& a) { return std::min(a.rows, a.cols); }

// Everything the per-curve loop needs, as the checks leave it.
struct Plan {
  const double* t = nullptr;
  const double* dat = nullptr;
  const double* tt = nullptr;
  const double* bin = nullptr;  // per-curve bandwidths, or null
  double bwsingle = 0.0;        // the bandwidth of a single curve
  bool bgiven = false;
  std::size_t m = 0;
  int n = 0;
  int ntt = 0;
  int nue = 0;
};

const char* check(int nlhs, int nrhs, const GmArray* in, Plan& p) {
  if (nrhs < 3 || nrhs > 5) return "must have 3 inputs";
  if (nlhs < 1 || nlhs > 2) return "must have 2 outputs";

  const char* err = nullptr;
  if ((err = check_class(in, kInT)) || (err = check_class(in, kInDat))) return err;
  const GmArray& t = in[kInT];
  const GmArray& dat = in[kInDat];
  if (longer(t) != dat.cols || shorter(t) != 1) return "invalid input t or dat";
  // The estimator's work arrays hold n + 1 rows, and it smooths n + 1 points.
  if (dat.cols > static_cast<std::size_t>(INT_MAX) - 1)
    return "invalid input t or dat (more than 2147483646 design points)";
  if (dat.cols < 3) return "zederi: Number of data too small";
  p.t = t.data;
  p.n = static_cast<int>(dat.cols);
  p.m = dat.rows;
  p.dat = dat.data;
  for (int i = 0; i < p.n; ++i) {
    if (!std::isfinite(p.t[i]) || (i > 0 && p.t[i] < p.t[i - 1]))
      return "invalid input t (must be finite and non-decreasing)";
  }
  if (!(p.t[0] < p.t[p.n - 1])) return "invalid input t (t(1) must be less than t(end))";
  for (std::size_t k = 0; k < numel(dat); ++k) {
    if (std::isinf(p.dat[k])) return "invalid input dat (must not contain Inf; mark missing values with NaN)";
  }

  if ((err = check_class(in, kInTt))) return err;
  const GmArray& tt = in[kInTt];
  if (shorter(tt) != 1) return "invalid input tt";
  if (longer(tt) > static_cast<std::size_t>(INT_MAX))
    return "invalid input tt (more than 2147483647 output points)";
  p.tt = tt.data;
  p.ntt = static_cast<int>(longer(tt));

  p.nue = 0;
  if (nrhs >= 4) {
    if ((err = check_class(in, kInNue))) return err;
    if (numel(in[kInNue]) > 0) {
      const double v = in[kInNue].data[0];
      // Truncated toward zero, only 0, 1 and 2 are allowed; this also keeps
      // NaN, Inf and values beyond the integer range out.
      if (!(v > -1.0 && v < 3.0)) return "invalid nue. make sure nue = {0,1,2}";
      p.nue = static_cast<int>(v);
    }
  }

  p.bgiven = nrhs == 5;
  if (p.bgiven) {
    if ((err = check_class(in, kInBin))) return err;
    const GmArray& bin = in[kInBin];
    if (p.m == 1) {
      p.bwsingle = numel(bin) > 0 ? bin.data[0] : 0.0;
    } else {
      if (shorter(bin) != 1 || longer(bin) != p.m)
        return "invalid input bin (should be m*1 vector, m is curve #";
      p.bin = bin.data;
    }
  }
  return nullptr;
}

// The output points in ascending order without repeats, and for each given
// point its place among them (-1 for a point that is not finite).
void distinct_points(const double* tt, int ntt, std::vector<double>& pts,
                     std::vector<int>& where) {
  std::vector<int> order;
  order.reserve(ntt);
  for (int j = 0; j < ntt; ++j)
    if (std::isfinite(tt[j])) order.push_back(j);
  std::stable_sort(order.begin(), order.end(),
                   [tt](int a, int b) { return tt[a] < tt[b]; });
  where.assign(ntt, -1);
  pts.clear();
  for (const int j : order) {
    if (pts.empty() || pts.back() != tt[j]) pts.push_back(tt[j]);
    where[j] = static_cast<int>(pts.size()) - 1;
  }
}

// Work storage for one curve at a time, sized for the full design.
struct Work {
  std::vector<double> est, obs, tc;
  Workspace ws;
  Work(int n, int ntt) : est(ntt), obs(n), tc(n) {}
};

// Estimates curve r (its usable observations in w.obs at w.tc, nc of them)
// at the points pts into w.est; returns the bandwidth, NaN when there is
// none.
double run_curve(const Plan& p, std::size_t r, int nc, const std::vector<double>& pts,
                 Work& w, const GmSink& sink) {
  const double* tcur = (nc == p.n) ? p.t : w.tc.data();
  Options o;
  o.nue = p.nue;
  o.korder = p.nue + 2;
  if (p.bgiven) o.bandwidth = p.bin ? p.bin[r] : p.bwsingle;
  o.functional = Interval{tcur[0] + (tcur[nc - 1] - tcur[0]) * 0.1,
                          tcur[0] + (tcur[nc - 1] - tcur[0]) * 0.9};
  o.grid_points = kGridPoints;
  const Reporter report = [&sink, r](const Report& rep) { sink({rep, r}); };
  const Result res = zederi({tcur, w.obs.data(), nc}, {pts.data(), static_cast<int>(pts.size())},
                            o, w.ws, report, w.est.data());
  if (res.chosen && std::isnan(res.bandwidth)) {
    // Squares of observations beyond about 1e154 overflow in the variance
    // and curvature terms; say so instead of returning NaN without a word.
    sink({{Condition::NoBandwidth}, r});
  }
  return res.bandwidth;
}

void run_curves(const Plan& p, double* estout, double* bwout, const GmSink& sink) {
  std::vector<double> pts;
  std::vector<int> where;
  distinct_points(p.tt, p.ntt, pts, where);
  if (pts.empty()) {
    // No finite output point: the estimates are all NaN, but the curve's
    // bandwidth is still chosen; the estimator needs one point to do so.
    pts.push_back((p.t[0] + p.t[p.n - 1]) * 0.5);
  }
  Work w(p.n, static_cast<int>(pts.size()));
  for (std::size_t r = 0; r < p.m; ++r) {
    // Copy the curve, leaving out missing observations with their points.
    int nc = 0;
    for (int i = 0; i < p.n; ++i) {
      const double y = p.dat[r + static_cast<std::size_t>(i) * p.m];
      if (std::isnan(y)) continue;
      w.obs[nc] = y;
      w.tc[nc] = p.t[i];
      ++nc;
    }
    const bool usable = nc >= 3 && w.tc[0] < w.tc[nc - 1];
    double bw = kNaN;
    if (usable) {
      bw = run_curve(p, r, nc, pts, w, sink);
    } else {
      sink({{Condition::MissingData}, r});
    }
    for (int j = 0; j < p.ntt; ++j) {
      const int k = where[j];
      estout[r + static_cast<std::size_t>(j) * p.m] = (usable && k >= 0) ? w.est[k] : kNaN;
    }
    if (bwout) bwout[r] = bw;
  }
}

}  // namespace

std::string gm_message_text(const GmMessage& m) {
  const std::string curve = "gmsmooth warning: curve " + std::to_string(m.curve + 1);
  switch (m.report.what) {
    case Condition::MissingData:
      return curve + " has fewer than 3 usable observations, its estimates are NaN";
    case Condition::NoBandwidth:
      return curve + ": no bandwidth could be chosen (values beyond the range of double "
                     "precision), its estimates are NaN";
    case Condition::KernelOrder:
      return std::string(condition_text(m.report.what)) + " " + std::to_string(m.report.value);
    default:
      return condition_text(m.report.what);
  }
}

const char* gmsmooth_run(int nlhs, int nrhs, const GmArray* in, const GmCreate& create,
                         const GmSink& sink) {
  Plan p;
  if (const char* err = check(nlhs, nrhs, in, p)) return err;
  try {
    double* estout = create(kOutEst, p.m, static_cast<std::size_t>(p.ntt));
    double* bwout = (nlhs == 2) ? create(kOutBw, p.m, 1) : nullptr;
    if (p.m == 0) return nullptr;
    run_curves(p, estout, bwout, sink);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
  return nullptr;
}
