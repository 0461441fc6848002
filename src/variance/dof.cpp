// Degrees of freedom of quadratic-form variance estimates.
#include "variance/dof.h"

#include "variance/runs.h"
#include "variance/stretches.h"
#include "variance/variance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

void QuadForm::reset(const std::vector<int>& sizes) {
  size = sizes;
  alpha.assign(sizes.size(), 0.0);
  first.clear();
  offset.assign(1, 0);
  values.clear();
}

void QuadForm::add_term(int g0, const double* v, int len) {
  first.push_back(g0);
  values.insert(values.end(), v, v + len);
  offset.push_back(static_cast<int>(values.size()));
}

std::vector<int> group_sizes(const double* t, int n, std::vector<int>& group) {
  std::vector<int> sizes;
  group.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (i == 0 || t[i] != t[i - 1]) sizes.push_back(0);
    ++sizes.back();
    group[i] = static_cast<int>(sizes.size()) - 1;
  }
  return sizes;
}

namespace {

// Adds the term of point i against the neighbours a (weight lam) and b
// (weight 1 - lam), as resvar squares it.
void add_pseudo(QuadForm& f, const std::vector<int>& group, int i, int a, int b, double lam) {
  const int gi = group[i];
  const int ki = f.size[gi];
  if (ki > 1) {
    // Each member adds its group's sample variance, y'P y / (k - 1).
    f.alpha[gi] += 1.0 / (ki - 1);
    return;
  }
  const double norm = (1.0 - lam) * (1.0 - lam) + lam * lam + 1.0;
  const double s = 1.0 / std::sqrt(norm);
  const int ga = group[a];
  const int gb = group[b];
  const int ka = f.size[ga];
  const int kb = f.size[gb];
  const int g0 = std::min(gi, std::min(ga, gb));
  const int g1 = std::max(gi, std::max(ga, gb));
  double v[3] = {0.0, 0.0, 0.0};
  v[gi - g0] += s;
  // A neighbour in a group enters as the group's mean, and its weight
  // squared times the group's variance y'P y / k is added.
  v[ga - g0] -= lam * s / ka;
  v[gb - g0] -= (1.0 - lam) * s / kb;
  if (ka > 1) f.alpha[ga] += lam * lam / (norm * ka);
  if (kb > 1) f.alpha[gb] += (1.0 - lam) * (1.0 - lam) / (norm * kb);
  f.add_term(g0, v, g1 - g0 + 1);
}

}  // namespace

void resvar_form(const double* t, int n, QuadForm& f) {
  std::vector<int> group;
  f.reset(group_sizes(t, n, group));
  double d = t[2] - t[1];
  add_pseudo(f, group, 0, 2, 1, (d == 0.0) ? 0.5 : (t[0] - t[1]) / d);
  for (int i = 1; i + 1 < n; ++i) {
    d = t[i + 1] - t[i - 1];
    add_pseudo(f, group, i, i - 1, i + 1, (d == 0.0) ? 0.5 : (t[i + 1] - t[i]) / d);
  }
  d = t[n - 2] - t[n - 3];
  add_pseudo(f, group, n - 1, n - 3, n - 2, (d == 0.0) ? 0.5 : (t[n - 2] - t[n - 1]) / d);
}

FormTraces form_traces(const QuadForm& f) {
  FormTraces r;
  for (std::size_t g = 0; g < f.size.size(); ++g) {
    const double centring = f.size[g] - 1;  // tr(P_g), and tr(P_g^2)
    r.tr += f.alpha[g] * centring;
    r.tr2 += f.alpha[g] * f.alpha[g] * centring;
  }
  const int terms = f.terms();
  std::vector<int> order(static_cast<std::size_t>(terms));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&f](int a, int b) { return f.first[a] < f.first[b]; });
  // Terms in order of their first group: the terms that meet term a are
  // those after it that start no later than a ends.
  for (int ia = 0; ia < terms; ++ia) {
    const int a = order[ia];
    const int a0 = f.first[a];
    const int a1 = a0 + (f.offset[a + 1] - f.offset[a]);  // one past its last group
    const double* va = f.values.data() + f.offset[a];
    for (int ib = ia; ib < terms; ++ib) {
      const int b = order[ib];
      const int b0 = f.first[b];
      if (b0 >= a1) break;
      const int b1 = b0 + (f.offset[b + 1] - f.offset[b]);
      const double* vb = f.values.data() + f.offset[b];
      double dot = 0.0;
      for (int g = b0; g < std::min(a1, b1); ++g) dot += f.size[g] * va[g - a0] * vb[g - b0];
      if (ib == ia) {
        r.tr += dot;
        r.tr2 += dot * dot;
      } else {
        r.tr2 += 2.0 * dot * dot;
      }
    }
  }
  return r;
}

double form_dof(const QuadForm& f) {
  const FormTraces r = form_traces(f);
  if (!(r.tr2 > 0.0) || !std::isfinite(r.tr2)) return std::numeric_limits<double>::quiet_NaN();
  return r.tr * r.tr / r.tr2;
}

namespace {

double dot(const FormTerm& a, const FormTerm& b) {
  double sum = 0.0;
  for (int i = 0; i < a.len; ++i) {
    for (int j = 0; j < b.len; ++j) {
      if (a.g[i] == b.g[j]) sum += a.k[i] * a.v[i] * b.v[j];
    }
  }
  return sum;
}

// tr(A) and tr(A^2) of the rank-one terms handed in, in order of their
// lowest group: each meets only the kept terms that reach its lowest one.
class TermTraces {
 public:
  void add(const FormTerm& u) {
    const int low = u.lowest();
    int keep = 0;
    for (int j = 0; j < count_; ++j) {
      if (kept_[j].highest() < low) continue;
      const double d = dot(kept_[j], u);
      r_.tr2 += 2.0 * d * d;
      kept_[keep++] = kept_[j];
    }
    count_ = keep;
    const double self = dot(u, u);
    r_.tr += self;
    r_.tr2 += self * self;
    kept_[count_++] = u;
  }
  FormTraces result() const { return r_; }

 private:
  // A kept term reaches the new term's lowest group, and spans at most
  // three groups: it starts at most two groups below. At most one interior
  // term starts at a group, and the two end terms start where the terms
  // of points 1 and n - 2 do: no more than 9 are kept.
  FormTerm kept_[16];
  int count_ = 0;
  FormTraces r_;
};

// Point i of a pseudo-residual against its neighbours a (weight lam) and
// b (weight 1 - lam).
struct PseudoPoint {
  int i = 0;
  int a = 0;
  int b = 0;
  double lam = 0.0;
};

// The term of point p.i against p.a and p.b, as add_pseudo forms it: into
// traces (a sink with add(const FormTerm&)), or its group's centring into
// alpha.
template <class Sink>
void stream_pseudo(RunCursor& runs, const PseudoPoint& p, Sink& traces, std::vector<double>& alpha) {
  const int i = p.i, a = p.a, b = p.b;
  const double lam = p.lam;
  const Run ri = runs.at(i);
  if (ri.size() > 1) {
    alpha[ri.first] += 1.0 / (ri.size() - 1);
    return;
  }
  const Run ra = runs.at(a);
  const Run rb = runs.at(b);
  const double norm = (1.0 - lam) * (1.0 - lam) + lam * lam + 1.0;
  const double s = 1.0 / std::sqrt(norm);
  FormTerm u;
  u.add(ri.first, 1, s);
  u.add(ra.first, ra.size(), -lam * s / ra.size());
  u.add(rb.first, rb.size(), -(1.0 - lam) * s / rb.size());
  if (ra.size() > 1) alpha[ra.first] += lam * lam / (norm * ra.size());
  if (rb.size() > 1) alpha[rb.first] += (1.0 - lam) * (1.0 - lam) / (norm * rb.size());
  traces.add(u);
}

}  // namespace

namespace {

// A term of a design without ties: values on the points start..start+2.
struct Triple {
  int start = 0;
  double v[3] = {0.0, 0.0, 0.0};
};

// The pseudo-residual of a point against neighbours weighted lam and
// 1 - lam, as values on three consecutive points: own at position o, the
// lam neighbour at a, the other at b.
Triple triple(int start, int o, int a, int b, double lam) {
  const double s = 1.0 / std::sqrt((1.0 - lam) * (1.0 - lam) + lam * lam + 1.0);
  Triple u;
  u.start = start;
  u.v[o] = s;
  u.v[a] = -lam * s;
  u.v[b] = -(1.0 - lam) * s;
  return u;
}


double square(const Triple& u) { return u.v[0] * u.v[0] + u.v[1] * u.v[1] + u.v[2] * u.v[2]; }

// The inner product of u with w, which starts off >= 0 points later.
double overlap(const Triple& u, const Triple& w, int off) {
  double d = 0.0;
  for (int q = 0; q + off < 3; ++q) d += u.v[q + off] * w.v[q];
  return d;
}

// The term of interior point i: on i - 1, i, i + 1.
Triple interior(const double* t, int i) {
  return triple(i - 1, 1, 0, 2, (t[i + 1] - t[i]) / (t[i + 1] - t[i - 1]));
}

// Interior points per block of the chain sums: blocks are summed side by
// side and added in order, so the sums do not depend on the threads.
constexpr int kChain = 1 << 16;

// Without ties: the interior terms form a chain, each meeting the two
// before it, summed in blocks through run; the end terms (the line through
// points 1, 2 and through n - 3, n - 2) meet the first and the last three
// interior terms, and each other on designs of up to 5 points.
FormTraces untied_traces(const double* t, int n, const TaskRunner& run, bool& done) {
  const int first = 1;
  const int last = n - 1;  // interior points first..last-1
  const int blocks = (last - first + kChain - 1) / kChain;
  std::vector<FormTraces> part(static_cast<std::size_t>(blocks));
  const auto block = [&](int b) {
    const int lo = first + b * kChain;
    const int hi = std::min(last, lo + kChain);
    Triple p2, p1;
    if (lo - 2 >= first) p2 = interior(t, lo - 2);
    if (lo - 1 >= first) p1 = interior(t, lo - 1);
    FormTraces r;
    for (int i = lo; i < hi; ++i) {
      const Triple u = interior(t, i);
      const double self = square(u);
      const double d1 = i - 1 >= first ? overlap(p1, u, 1) : 0.0;
      const double d2 = i - 2 >= first ? overlap(p2, u, 2) : 0.0;
      r.tr += self;
      r.tr2 += self * self + 2.0 * (d1 * d1 + d2 * d2);
      p2 = p1;
      p1 = u;
    }
    part[b] = r;
  };
  done = true;
  if (run && blocks > 1) {
    done = run(blocks, block);
  } else {
    for (int b = 0; b < blocks; ++b) block(b);
  }
  FormTraces r;
  for (const FormTraces& p : part) {
    r.tr += p.tr;
    r.tr2 += p.tr2;
  }
  const Triple e0 = triple(0, 0, 2, 1, (t[0] - t[1]) / (t[2] - t[1]));
  const Triple e1 = triple(n - 3, 2, 0, 1, (t[n - 2] - t[n - 1]) / (t[n - 2] - t[n - 3]));
  for (const Triple& e : {e0, e1}) {
    const double self = square(e);
    r.tr += self;
    r.tr2 += self * self;
  }
  for (int j = first; j <= std::min(3, last - 1); ++j) {
    const double d = overlap(e0, interior(t, j), j - 1);
    r.tr2 += 2.0 * d * d;
  }
  for (int j = std::max(first, n - 4); j < last; ++j) {
    const double d = overlap(interior(t, j), e1, n - 2 - j);
    r.tr2 += 2.0 * d * d;
  }
  if (n <= 5) {
    const double d = overlap(e0, e1, n - 3);
    r.tr2 += 2.0 * d * d;
  }
  return r;
}

FormTraces tied_traces(const double* t, int n, std::vector<double>& alpha, const TaskRunner& run,
                       bool& done) {
  alpha.assign(static_cast<std::size_t>(n), 0.0);
  // Runs of t over t itself: only the runs' extents are read.
  RunCursor runs(t, t, n);
  TermTraces traces;
  double d = t[2] - t[1];
  stream_pseudo(runs, {0, 2, 1, (d == 0.0) ? 0.5 : (t[0] - t[1]) / d}, traces, alpha);
  done = in_order(1, n - 1, run, [&](int a, int b) {
    for (int i = a; i < b; ++i) {
      const double w = t[i + 1] - t[i - 1];
      stream_pseudo(runs, {i, i - 1, i + 1, (w == 0.0) ? 0.5 : (t[i + 1] - t[i]) / w}, traces, alpha);
    }
  });
  d = t[n - 2] - t[n - 3];
  RunCursor ends(t, t, n);
  stream_pseudo(ends, {n - 1, n - 3, n - 2, (d == 0.0) ? 0.5 : (t[n - 2] - t[n - 1]) / d}, traces, alpha);
  FormTraces r = traces.result();
  for (int first = 0; first < n;) {
    int last = first;
    while (last + 1 < n && t[last + 1] == t[first]) ++last;
    const double centring = last - first;
    r.tr += alpha[first] * centring;
    r.tr2 += alpha[first] * alpha[first] * centring;
    first = last + 1;
  }
  return r;
}

}  // namespace

namespace {

// Hands each term on to visit.
struct VisitSink {
  const std::function<void(const FormTerm&)>& visit;
  void add(const FormTerm& u) const { visit(u); }
};

}  // namespace

bool resvar_terms(const double* t, int n, std::vector<double>& alpha,
                  const std::function<void(const FormTerm&)>& visit, const TaskRunner& run) {
  alpha.assign(static_cast<std::size_t>(n), 0.0);
  RunCursor runs(t, t, n);
  VisitSink sink{visit};
  double d = t[2] - t[1];
  stream_pseudo(runs, {0, 2, 1, (d == 0.0) ? 0.5 : (t[0] - t[1]) / d}, sink, alpha);
  const bool done = in_order(1, n - 1, run, [&](int a, int b) {
    for (int i = a; i < b; ++i) {
      const double w = t[i + 1] - t[i - 1];
      stream_pseudo(runs, {i, i - 1, i + 1, (w == 0.0) ? 0.5 : (t[i + 1] - t[i]) / w}, sink, alpha);
    }
  });
  if (!done) return false;
  d = t[n - 2] - t[n - 3];
  RunCursor ends(t, t, n);
  const double lam = (d == 0.0) ? 0.5 : (t[n - 2] - t[n - 1]) / d;
  stream_pseudo(ends, {n - 1, n - 3, n - 2, lam}, sink, alpha);
  return true;
}

double resvar_dof(const double* t, int n, std::vector<double>& alpha, const TaskRunner& run) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  bool done = true;
  const FormTraces r =
      has_ties(t, n) ? tied_traces(t, n, alpha, run, done) : untied_traces(t, n, run, done);
  if (!done || !(r.tr2 > 0.0) || !std::isfinite(r.tr2)) return nan;
  return r.tr * r.tr / r.tr2;
}
