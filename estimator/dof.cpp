// Degrees of freedom of the residual variance in use: the pseudo-residual
// variance's form, or a refined variance's form in the residuals of the
// first estimate.
#include <algorithm>

#include "estimator/stages.h"
#include "variance/dof.h"

namespace {

// The refined form is built while its terms times their span squared stay
// within kWork (about a millisecond), and its values within kValues;
// beyond, the first estimate's share is of the order of (cells in a
// window)^-2: at n = 300 the two forms' dof agree to five digits.
constexpr double kWork = 1048576.0;  // 2^20: 82 terms of 103 groups (n = 100) fit
constexpr double kValues = 524288.0;  // 2^19: some 4 MB a form

// The estimate's weights at the first point of each group of the
// variance's points, per member of each group of the curve: row r (group
// g0 + r) holds values ws.rows[ws.row_at[3r] .. ws.row_at[3r + 2] - 1] on
// the groups from ws.row_at[3r + 1] on. False when they would exceed
// kValues values.
bool estimate_rows(const Stage& s, Workspace& ws, const std::vector<int>& size, int g0, int groups,
                   double h) {
  const Design d{s.c.t, ws.seq.data(), s.c.n};
  const std::vector<int>& gid = ws.groups;
  ws.rows.clear();
  ws.row_at.clear();
  int point = s.vlo;
  for (int r = 0; r < groups; ++r) {
    const int first = kernweights(d, h, s.k, s.c.t[point], ws.cellw);
    const int len = static_cast<int>(ws.cellw.size());
    const int start = static_cast<int>(ws.rows.size());
    const int gfirst = len > 0 ? gid[first] : 0;
    const int glen = len > 0 ? gid[first + len - 1] - gfirst + 1 : 0;
    if (static_cast<double>(start) + glen > kValues) return false;
    ws.rows.resize(static_cast<std::size_t>(start + glen), 0.0);
    // Every member carries its group's mean: a member's weight is the
    // group's share of its cells' weights.
    for (int j = 0; j < len; ++j) {
      const int g = gid[first + j];
      ws.rows[start + g - gfirst] += ws.cellw[j] / size[g];
    }
    ws.row_at.insert(ws.row_at.end(), {start, gfirst, start + glen});
    point += size[g0 + r];
  }
  return true;
}

}  // namespace

double variance_dof(Stage& s, Workspace& ws) {
  return resvar_dof(s.c.t + s.vlo, s.vhi - s.vlo + 1, ws.centring, stage_runner(s));
}

double refined_dof(Stage& s, Workspace& ws) {
  const int count = s.vhi - s.vlo + 1;
  if (3.0 * count > kValues) return variance_dof(s, ws);
  const QuadForm& a = ws.form;
  resvar_form(s.c.t + s.vlo, count, ws.form);
  const std::vector<int> size = group_sizes(s.c.t, s.c.n, ws.groups);
  const int g0 = ws.groups[s.vlo];  // the variance's groups are whole groups of the curve
  const int groups = static_cast<int>(a.size.size());
  const Design d{s.c.t, ws.seq.data(), s.c.n};
  const double h = clamp_bandwidth(d, s.k, s.bw);
  if (!estimate_rows(s, ws, size, g0, groups, h)) return variance_dof(s, ws);
  int widest = 0;
  for (int r = 0; r < groups; ++r) widest = std::max(widest, ws.row_at[3 * r + 2] - ws.row_at[3 * r]);
  const double span = widest + 3.0;
  if (a.terms() * span * span > kWork || a.terms() * span > kValues) return variance_dof(s, ws);

  // Each term u of the form becomes (I - S)'u on the curve's groups: u on
  // the variance's own groups, less the estimates' weights that u's values
  // (times the members) combine.
  QuadForm& q = ws.refined_form;
  q.reset(size);
  for (int g = 0; g < groups; ++g) q.alpha[g0 + g] = a.alpha[g];
  for (int k = 0; k < a.terms(); ++k) {
    const int first = a.first[k];
    const int len = a.offset[k + 1] - a.offset[k];
    const double* v = a.values.data() + a.offset[k];
    int lo = g0 + first;
    int hi = g0 + first + len - 1;
    for (int j = 0; j < len; ++j) {
      const int* at = &ws.row_at[3 * (first + j)];
      if (at[2] == at[0]) continue;
      lo = std::min(lo, at[1]);
      hi = std::max(hi, at[1] + at[2] - at[0] - 1);
    }
    ws.term.assign(static_cast<std::size_t>(hi - lo + 1), 0.0);
    for (int j = 0; j < len; ++j) {
      const int g = first + j;
      ws.term[g0 + g - lo] += v[j];
      const int* at = &ws.row_at[3 * g];
      const double c = v[j] * size[g0 + g];
      for (int i = at[0]; i < at[2]; ++i) ws.term[at[1] + (i - at[0]) - lo] -= c * ws.rows[i];
    }
    q.add_term(lo, ws.term.data(), hi - lo + 1);
  }
  return form_dof(q);
}
