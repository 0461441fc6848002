// Degrees of freedom of a residual variance that is a quadratic form in the
// observations, for the t quantile of a band.
//
// With independent normal errors of variance sigma^2, a variance estimate
// y'Ay / N whose form leaves the curve's mean out has mean sigma^2 tr(A) / N
// and variance 2 sigma^4 tr(A^2) / N^2; a scaled chi-square with the same
// two moments has df = tr(A)^2 / tr(A^2) degrees of freedom (Satterthwaite).
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "variance/variance.h"

// A quadratic form y'Ay in the observations of a design with groups of
// equal design points (ties), held as
//   A = sum_k u_k u_k' + sum_g alpha_g P_g,
// each u_k taking one value per member of a group over a stretch of
// consecutive groups, P_g the centring of group g's members (the identity
// minus their mean). Since P_g u_k = 0, tr(A) and tr(A^2) follow from the
// inner products u_k . u_l (sum over groups of members times values) and
// the alpha_g alone, at a cost independent of the groups' sizes.
struct QuadForm {
  std::vector<int> size;       // members of each group
  std::vector<double> alpha;   // the multiple of each group's centring
  std::vector<int> first;      // each term's first group
  std::vector<int> offset;     // each term's values: offset[k] .. offset[k + 1] - 1
  std::vector<double> values;  // per member of each group of the stretch

  // Groups of the given sizes, no terms, alpha 0.
  void reset(const std::vector<int>& sizes);
  // Appends the term u with values v[0..len-1] on groups g0..g0+len-1.
  void add_term(int g0, const double* v, int len);
  int terms() const { return static_cast<int>(first.size()); }
};

// The sizes of the groups of equal points of t[0..n-1] (non-decreasing), in
// order; and each point's group in group[0..n-1].
std::vector<int> group_sizes(const double* t, int n, std::vector<int>& group);

// The form of resvar's variance on t[0..n-1] (non-decreasing, t[n-1] >
// t[0], n >= 3), up to its divisor n: one term per point, the squared
// pseudo-residual of a point without a tie against its two neighbours (a
// neighbour in a group by the group's mean, with its weight squared times
// the group's variance), the group's sample variance for a member of a
// group. The form depends on t alone.
void resvar_form(const double* t, int n, QuadForm& f);

// tr(A) and tr(A^2) of f.
struct FormTraces {
  double tr = 0.0;
  double tr2 = 0.0;
};
FormTraces form_traces(const QuadForm& f);

// tr(A)^2 / tr(A^2), NaN when tr(A^2) is 0 or not finite.
double form_dof(const QuadForm& f);

// form_dof of resvar_form(t, n), formed point by point without storing the
// form: a few terms at a time, and with ties one value per design point
// in alpha (resized as needed). The points are taken in stretches of 2^20
// through run, one after the other, so that the host may stop between
// them; NaN when run stops.
double resvar_dof(const double* t, int n, std::vector<double>& alpha, const TaskRunner& run = {});

// One term of resvar's form on at most three consecutive groups, each
// named by the index of its first point, with its members and its value
// per member.
struct FormTerm {
  int len = 0;
  int g[3] = {0, 0, 0};
  int k[3] = {0, 0, 0};
  double v[3] = {0.0, 0.0, 0.0};
  void add(int group, int members, double value) {
    for (int j = 0; j < len; ++j) {
      if (g[j] == group) {
        v[j] += value;
        return;
      }
    }
    g[len] = group;
    k[len] = members;
    v[len] = value;
    ++len;
  }
  int lowest() const { return *std::min_element(g, g + len); }
  int highest() const { return *std::max_element(g, g + len); }
};

// The terms of resvar_form(t, n) without storing them: visit(u) for each
// rank-one term in order of its point (so of its lowest group), and each
// group's centring multiple added into alpha at the group's first point
// (alpha resized to n and zeroed). The points are taken in stretches of
// 2^20 through run; false when run stops.
bool resvar_terms(const double* t, int n, std::vector<double>& alpha,
                  const std::function<void(const FormTerm&)>& visit, const TaskRunner& run = {});
