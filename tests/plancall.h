// One smoothing through the plan (batch/plan.h) for the behaviour tests,
// with the arrays laid out as a host lays them: t (trows x n; one row:
// shared by every curve) and y (m x n) column by column, the outputs made
// column by column through the plan's create callback and kept by
// position (kOutEst, kOutBw, kOutSe, kOutBwse), the conditions as they
// arrived.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "batch/plan.h"

namespace plancall {

struct Request {
  const std::vector<double>* t = nullptr;
  std::size_t trows = 1;
  const std::vector<double>* y = nullptr;
  std::size_t m = 1;
  const std::vector<double>* x = nullptr;
  int deriv = 0;
  // None: the plug-in for every curve; one value for every curve; or one
  // per curve.
  std::vector<double> bandwidth{};
  bool se = false;
  bool info = false;  // the records, and with them the bandwidth's share of the spread
  int threads = 0;    // 0: GMSMOOTH_NUM_THREADS, else the hardware threads
  GmStop stop{};
  GmWorkers* workers = nullptr;
};

struct Outcome {
  GmError err;
  std::map<int, std::vector<double>> data;
  std::map<int, std::pair<std::size_t, std::size_t>> dims;
  std::vector<GmCurveInfo> info;
  std::vector<GmMessage> messages;
  // The error as "identifier: text", or "" when the call succeeded.
  std::string error() const { return err ? std::string(err.id) + ": " + err.text : ""; }
};

inline Outcome smooth(const Request& q) {
  Outcome o;
  GmSettings s;
  s.deriv = q.deriv;
  s.se = q.se;
  s.info = q.info;
  s.threads = q.threads;
  GmCallbacks cb;
  cb.sink = [&o](const GmMessage& msg) { o.messages.push_back(msg); };
  cb.stop = q.stop;
  cb.create = [&o](int pos, std::size_t rows, std::size_t cols) {
    o.data[pos].assign(rows * cols, -99.0);
    o.dims[pos] = {rows, cols};
    return o.data[pos].data();
  };
  const std::size_t n = q.y->size() / (q.m == 0 ? 1 : q.m);
  GmPlan plan(s, q.workers);
  const GmDesign design = q.trows == 1 ? GmDesign::shared({q.t->data(), n, 1}) : GmDesign::each_curve();
  if ((o.err = plan.set_design(design, cb))) return o;
  if ((o.err = plan.set_points({q.x->data(), q.x->size(), 1}, cb))) return o;
  GmBatch b;
  b.y = GmMatrixView::column_major(q.y->data(), q.m, n);
  if (q.trows > 1) b.t = GmMatrixView::column_major(q.t->data(), q.trows, n);
  if (q.bandwidth.size() == 1) b.bandwidth = GmBandwidth::one(q.bandwidth[0]);
  if (q.bandwidth.size() > 1) b.bandwidth = GmBandwidth::per_curve({q.bandwidth.data(), q.bandwidth.size(), 1});
  GmOutputs out;
  out.want_bw = true;
  if (q.info) {
    o.info.assign(q.m, GmCurveInfo{});
    out.info = o.info.data();
    out.want_bwse = true;
  }
  o.err = plan.smooth(b, out, cb);
  return o;
}

}  // namespace plancall
