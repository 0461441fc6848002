// Degrees of freedom of quadratic-form variance estimates.
#include "variance/dof.h"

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
