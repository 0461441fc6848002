// Degrees of freedom of the residual variance in use: the pseudo-residual
// variance's form, or a refined variance's form in the residuals of the
// first estimate.
#include <algorithm>
#include <cmath>
#include <limits>

#include "estimator/stages.h"
#include "variance/dof.h"

namespace {

// The refined form is built while its terms times their span squared stay
// within kWork (about a millisecond), and its values within kValues;
// beyond, the first estimate's share is of the order of (cells in a
// window)^-2: at n = 300 the two forms' dof agree to five digits.
constexpr double kWork = 1048576.0;  // 2^20: 82 terms of 103 groups (n = 100) fit
constexpr double kValues = 524288.0;  // 2^19: some 4 MB a form

// The estimate's weights at the design point `point` per member of the
// curve's groups it reaches, into ws.cellw (the cells' weights) and then
// out[g - gfirst] for those groups: every member carries its group's
// mean, so a member's weight is the group's share of its cells' weights.
// reserve(glen) makes room for the glen groups and returns out (zeroed).
// Returns gfirst; glen is 0 when the window holds no cell.
template <class Reserve>
int member_weights(const Stage& s, Workspace& ws, const std::vector<int>& size, double h, int point,
                   const Reserve& reserve) {
  const Design d{s.c.t, ws.seq.data(), s.c.n};
  const std::vector<int>& gid = ws.groups;
  const int first = kernweights(d, h, s.k, s.c.t[point], ws.cellw);
  const int len = static_cast<int>(ws.cellw.size());
  const int gfirst = len > 0 ? gid[first] : 0;
  double* out = reserve(len > 0 ? gid[first + len - 1] - gfirst + 1 : 0);
  if (!out) return gfirst;
  for (int j = 0; j < len; ++j) {
    const int g = gid[first + j];
    out[g - gfirst] += ws.cellw[j] / size[g];
  }
  return gfirst;
}

// The estimate's weights at the first point of each group of the
// variance's points, per member of each group of the curve: row r (group
// g0 + r) holds values ws.rows[ws.row_at[3r] .. ws.row_at[3r + 2] - 1] on
// the groups from ws.row_at[3r + 1] on. False when they would exceed
// kValues values.
bool estimate_rows(const Stage& s, Workspace& ws, const std::vector<int>& size, int g0, int groups,
                   double h) {
  ws.rows.clear();
  ws.row_at.clear();
  int point = s.vlo;
  for (int r = 0; r < groups; ++r) {
    const int start = static_cast<int>(ws.rows.size());
    bool room = true;
    const int gfirst = member_weights(s, ws, size, h, point, [&](int glen) -> double* {
      room = static_cast<double>(start) + glen <= kValues;
      if (!room) return nullptr;
      ws.rows.resize(static_cast<std::size_t>(start + glen), 0.0);
      return ws.rows.data() + start;
    });
    if (!room) return false;
    ws.row_at.insert(ws.row_at.end(), {start, gfirst, static_cast<int>(ws.rows.size())});
    point += size[g0 + r];
  }
  return true;
}

// The estimates' weights refined_share forms, at most: some 1.5 ms. Each
// row serves the three terms that meet its group while every term is
// taken; at a stride of three or more each term taken needs three rows.
constexpr double kShareWork = 524288.0;  // 2^19

// The estimates' weights at the last four groups asked for, by the index
// of the group's first point among the curve's: the terms come in order
// of their lowest group and span at most three, so the group of the
// smallest index is the one no longer needed.
class NearRows {
 public:
  struct Row {
    int gfirst = 0;  // the row's first group
    const std::vector<double>* values = nullptr;
  };
  NearRows(const Stage& s, Workspace& ws, const std::vector<int>& size, double h)
      : s_(s), ws_(ws), size_(size), h_(h) {}

  Row at(int point) {
    for (int j = 0; j < 4; ++j) {
      if (key_[j] == point) return {gfirst_[j], &ws_.near_rows[j]};
    }
    const int j = static_cast<int>(std::min_element(key_, key_ + 4) - key_);
    key_[j] = point;
    std::vector<double>& v = ws_.near_rows[j];
    gfirst_[j] = member_weights(s_, ws_, size_, h_, point, [&v](int glen) {
      v.assign(static_cast<std::size_t>(glen), 0.0);
      return v.data();
    });
    return {gfirst_[j], &v};
  }

 private:
  const Stage& s_;
  Workspace& ws_;
  const std::vector<int>& size_;
  double h_;
  int key_[4] = {-1, -1, -1, -1};
  int gfirst_[4] = {0, 0, 0, 0};
};

// |(I - S)'u|^2 for one term u of the pseudo-residual form: u on the
// curve's groups less the estimates' weights that u's values combine.
double refined_square(const FormTerm& u, int vlo, const std::vector<int>& size, NearRows& rows,
                      Workspace& ws) {
  const std::vector<int>& gid = ws.groups;
  int lo = gid[vlo + u.g[0]];
  int hi = lo;
  for (int j = 0; j < u.len; ++j) {
    const NearRows::Row r = rows.at(vlo + u.g[j]);
    const int g = gid[vlo + u.g[j]];
    lo = std::min(lo, g);
    hi = std::max(hi, g);
    if (r.values->empty()) continue;
    lo = std::min(lo, r.gfirst);
    hi = std::max(hi, r.gfirst + static_cast<int>(r.values->size()) - 1);
  }
  ws.term.assign(static_cast<std::size_t>(hi - lo + 1), 0.0);
  for (int j = 0; j < u.len; ++j) {
    ws.term[gid[vlo + u.g[j]] - lo] += u.v[j];
    // Fetched again: a later group's row may have taken its place.
    const NearRows::Row r = rows.at(vlo + u.g[j]);
    const double c = u.v[j] * u.k[j];
    const std::vector<double>& w = *r.values;
    for (std::size_t i = 0; i < w.size(); ++i) ws.term[r.gfirst + i - lo] -= c * w[i];
  }
  double sum = 0.0;
  for (int g = lo; g <= hi; ++g) sum += size[g] * ws.term[g - lo] * ws.term[g - lo];
  return sum;
}

}  // namespace

double refined_share(Stage& s, Workspace& ws) {
  const int count = s.vhi - s.vlo + 1;
  const std::vector<int> size = group_sizes(s.c.t, s.c.n, ws.groups);
  const Design d{s.c.t, ws.seq.data(), s.c.n};
  const double h = clamp_bandwidth(d, s.k, s.bw);
  NearRows rows(s, ws, size, h);
  // The stride: 1 (every term) while the points times the cells of the
  // window at the middle point stay within kShareWork.
  const double cells = static_cast<double>(rows.at(s.vlo + count / 2).values->size());
  const double work = count * cells;
  const double stride =
      work <= kShareWork ? 1.0 : std::max(3.0, std::ceil(3.0 * work / kShareWork));
  const long long every = static_cast<long long>(std::min(stride, 1e9));
  long long terms = 0;
  long long taken = 0;
  double sum = 0.0;
  const auto visit = [&](const FormTerm& u) {
    if (terms++ % every != 0) return;
    ++taken;
    sum += refined_square(u, s.vlo, size, rows, ws);
  };
  if (!resvar_terms(s.c.t + s.vlo, count, ws.centring, visit, stage_runner(s))) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  double tr = taken > 0 ? sum * (static_cast<double>(terms) / taken) : 0.0;
  // Each group's centring P_g passes through I - S unchanged (every member
  // carries the same estimate): its trace is its members less one.
  for (int p = 0; p < count; ++p) {
    if (p == 0 || s.c.t[s.vlo + p] != s.c.t[s.vlo + p - 1]) {
      tr += ws.centring[p] * (size[ws.groups[s.vlo + p]] - 1);
    }
  }
  return tr / count;
}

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
