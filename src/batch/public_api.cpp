// The C++ library (include/gmsmooth/): its types translated to the typed
// entry (batch/plan.h) and back. Every mapping between the library's
// public codes, faults, conditions and bounds and the core's own is here,
// once.
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "batch/korder.h"
#include "batch/plan.h"
#include "gmsmooth/gmsmooth.h"

namespace gmsmooth {
namespace {

// ---------------------------------------------------------------------------
// Errors.

ErrorCode code_of(GmCode c) {
  // There is no default label, so a compiler can warn when a new GmCode lacks a case. A number
  // outside the enumerators falls through to the return below and is still reported as an error,
  // Internal.
  switch (c) {
    case GmCode::Ok: return ErrorCode::Ok;
    case GmCode::BadT: return ErrorCode::BadT;
    case GmCode::BadDat: return ErrorCode::BadY;
    case GmCode::BadTt: return ErrorCode::BadX;
    case GmCode::BadNue: return ErrorCode::BadDeriv;
    case GmCode::BadBin: return ErrorCode::BadBandwidth;
    case GmCode::BadThreads: return ErrorCode::BadThreads;
    case GmCode::BadKorder: return ErrorCode::BadKorder;
    case GmCode::BadOutput: return ErrorCode::BadOutput;
    case GmCode::NotReady: return ErrorCode::NotReady;
    case GmCode::OutOfMemory: return ErrorCode::OutOfMemory;
    case GmCode::Interrupted: return ErrorCode::Interrupted;
    // The MEX-shaped call's own codes never come from a plan.
    case GmCode::Nargin:
    case GmCode::Nargout:
    case GmCode::BadOption:
    // Four core codes fold into this one, so the way back loses the difference: Nargin becomes
    // ErrorCode::Internal, which core_code_of turns into GmCode::Internal.
    case GmCode::Internal: return ErrorCode::Internal;
  }
  return ErrorCode::Internal;
}

// The way back from code_of, needed by identifier() because the identifiers are looked up by core
// code. A public code listed here comes back unchanged from a trip through both functions, so the
// two switches must be changed together.
GmCode core_code_of(ErrorCode c) {
  switch (c) {
    case ErrorCode::Ok: return GmCode::Ok;
    case ErrorCode::BadT: return GmCode::BadT;
    case ErrorCode::BadY: return GmCode::BadDat;
    case ErrorCode::BadX: return GmCode::BadTt;
    case ErrorCode::BadDeriv: return GmCode::BadNue;
    case ErrorCode::BadBandwidth: return GmCode::BadBin;
    case ErrorCode::BadThreads: return GmCode::BadThreads;
    case ErrorCode::BadKorder: return GmCode::BadKorder;
    case ErrorCode::BadOutput: return GmCode::BadOutput;
    case ErrorCode::NotReady: return GmCode::NotReady;
    case ErrorCode::OutOfMemory: return GmCode::OutOfMemory;
    case ErrorCode::Interrupted: return GmCode::Interrupted;
    case ErrorCode::Internal: return GmCode::Internal;
  }
  return GmCode::Internal;
}

// The argument that a code concerns, when the error does not name another.
const char* argument_of(ErrorCode c) {
  switch (c) {
    case ErrorCode::BadT: return "t";
    case ErrorCode::BadY: return "y";
    case ErrorCode::BadX: return "x";
    case ErrorCode::BadDeriv: return "deriv";
    case ErrorCode::BadBandwidth: return "bandwidth";
    case ErrorCode::BadThreads: return "threads";
    case ErrorCode::BadKorder: return "korder";
    default: return "";
  }
}

// An unlisted value becomes None, not an error of its own: the fault only details an error whose
// code is already set.
Fault fault_of(GmFault f) {
  switch (f) {
    case GmFault::None: return Fault::None;
    case GmFault::TooFew: return Fault::TooFew;
    case GmFault::TooMany: return Fault::TooMany;
    case GmFault::NotFinite: return Fault::NotFinite;
    case GmFault::NanInDesign: return Fault::NanInDesign;
    case GmFault::AllEqual: return Fault::AllEqual;
    case GmFault::Transposed: return Fault::Transposed;
    case GmFault::WrongCount: return Fault::WrongCount;
    case GmFault::OutOfRange: return Fault::OutOfRange;
    case GmFault::Missing: return Fault::Missing;
  }
  return Fault::None;
}

Error error_of(const GmError& e) {
  Error out;
  // No error gives a default-made Error, which callers here test with !e, as smooth() does before
  // it hands out the curve records.
  if (!e) return out;
  out.code = code_of(e.code);
  out.fault = fault_of(e.fault);
  // A name given by the core wins. Otherwise it follows from the translated code, so out.code must
  // be set first: GmCode::BadDat becomes BadY and then names "y".
  out.argument = e.arg ? e.arg : argument_of(out.code);
  out.message = e.text;
  out.row = e.row;
  out.column = e.column;
  out.count = e.count;
  out.expected = e.expected;
  out.value = e.value;
  return out;
}

// Builds the public error directly, for an allocation that fails in this layer before the core is
// called and so has no GmError to translate.
Error out_of_memory(const char* what) {
  Error e;
  e.code = ErrorCode::OutOfMemory;
  e.message = std::string("out of memory (") + what + ")";
  return e;
}

// ---------------------------------------------------------------------------
// Conditions and bounds.

Bound bound_of(::Bound b) {
  // The leading :: picks the core's enum. Inside this namespace plain Bound is the public one, and
  // the two share their enumerator names.
  switch (b) {
    case ::Bound::None: return Bound::None;
    case ::Bound::Lower: return Bound::Lower;
    case ::Bound::Upper: return Bound::Upper;
  }
  return Bound::None;
}

// The sides 1 (left), 2 (right), 3 (both) of UnreliableEnd.
Side side_of(int sides) {
  switch (sides) {
    case 1: return Side::Left;
    case 2: return Side::Right;
    case 3: return Side::Both;
    default: return Side::None;
  }
}

// Leaves the other fields at their defaults; the curve is filled in by the sink that callbacks_of
// makes.
Condition with_side(ConditionKind kind, Side side) {
  Condition c;
  c.kind = kind;
  c.side = side;
  return c;
}

Condition of_kind(ConditionKind kind, int value = 0) {
  Condition c;
  c.kind = kind;
  c.value = value;
  return c;
}

// The core has separate conditions for left, right and both ends, where the public type has one
// kind and a side: ExtrapolationRight becomes kind Extrapolation with Side::Right. The report's
// value is read only in the cases that use it, as a number, a bound or a side.
Condition condition_of(const Report& r) {
  switch (r.what) {
    case ::Condition::KernelOrder: return of_kind(ConditionKind::KernelOrder, r.value);
    case ::Condition::PluginBandwidth: return of_kind(ConditionKind::PluginBandwidth);
    case ::Condition::ExtrapolationLeft: return with_side(ConditionKind::Extrapolation, Side::Left);
    case ::Condition::ExtrapolationRight: return with_side(ConditionKind::Extrapolation, Side::Right);
    case ::Condition::ExtrapolationBoth: return with_side(ConditionKind::Extrapolation, Side::Both);
    case ::Condition::FunctionalLeft: return with_side(ConditionKind::FunctionalInterval, Side::Left);
    case ::Condition::FunctionalRight: return with_side(ConditionKind::FunctionalInterval, Side::Right);
    case ::Condition::FunctionalBoth: return with_side(ConditionKind::FunctionalInterval, Side::Both);
    case ::Condition::ZeroVariance: return of_kind(ConditionKind::ZeroVariance);
    case ::Condition::SparseInterval: return of_kind(ConditionKind::SparseInterval);
    case ::Condition::BandwidthClamped: {
      Condition c = of_kind(ConditionKind::BandwidthClamped);
      // The value 1 means the lower bound; any other value is reported as the upper one.
      c.bound = r.value == 1 ? Bound::Lower : Bound::Upper;
      return c;
    }
    case ::Condition::BandwidthAtBound: return of_kind(ConditionKind::BandwidthAtBound);
    case ::Condition::WindowInOneCell: return of_kind(ConditionKind::WindowInOneCell);
    case ::Condition::UnreliableEnd: return with_side(ConditionKind::UnreliableEnd, side_of(r.value));
    case ::Condition::MissingData: return of_kind(ConditionKind::MissingData, r.value);
    case ::Condition::NoBandwidth: return of_kind(ConditionKind::NoBandwidth);
    case ::Condition::Overflow: return of_kind(ConditionKind::Overflow);
    case ::Condition::NumThreads: return of_kind(ConditionKind::NumThreads);
    // A core condition without a public kind still reaches the caller, with its core number kept
    // in value.
    default: return of_kind(ConditionKind::Other, static_cast<int>(r.what));
  }
}

// ---------------------------------------------------------------------------
// Inputs and outputs.

GmKernelOrder korder_of(const KernelOrder& k) {
  // The order is read only for Given. Default leaves the switch and gives a default-made
  // GmKernelOrder, so the core's own default applies.
  switch (k.kind) {
    case KernelOrder::Kind::Automatic: return GmKernelOrder::automatic();
    case KernelOrder::Kind::Given: return GmKernelOrder::given(k.order);
    case KernelOrder::Kind::Default: break;
  }
  return GmKernelOrder{};
}

// Copies without checking: a bad deriv or thread count is reported later by set_design, since
// making a plan cannot fail.
GmSettings settings_of(const Settings& s) {
  GmSettings g;
  g.deriv = s.deriv;
  g.korder = korder_of(s.korder);
  g.se = s.se;
  g.info = s.info;
  g.threads = s.threads;
  return g;
}

// The three view_of overloads hand on pointers and strides and copy no elements, so the caller's
// arrays must stay alive while the core uses them. The braces fill the core's fields by position,
// so their order matters.
GmVectorView view_of(const VectorView& v) { return {v.data, v.size, v.stride}; }
GmMatrixView view_of(const MatrixView& v) { return {v.data, v.rows, v.cols, v.row_stride, v.col_stride}; }
GmOutMatrix view_of(const OutMatrix& v) { return {v.data, v.row_stride, v.col_stride}; }

GmBandwidth bandwidth_of(const Bandwidth& b) {
  switch (b.kind) {
    case Bandwidth::Kind::One: return GmBandwidth::one(b.value);
    case Bandwidth::Kind::PerCurve: return GmBandwidth::per_curve(view_of(b.values));
    case Bandwidth::Kind::Automatic: break;
  }
  return GmBandwidth::automatic();
}

// A position other than the three named here is taken as the estimate.
Output output_of(int pos) {
  switch (pos) {
    case kOutBw: return Output::Bandwidth;
    case kOutSe: return Output::StdError;
    case kOutBwse: return Output::BandwidthSe;
    default: return Output::Estimate;
  }
}

CurveInfo info_of(const GmCurveInfo& g) {
  CurveInfo c;
  c.bandwidth = g.bandwidth;
  c.chosen = g.chosen;
  c.bound = bound_of(g.bound);
  c.variance = g.variance;
  c.dof = g.dof;
  // NaN (a curve not estimated) stays 0.
  c.korder = g.korder == g.korder ? static_cast<int>(g.korder) : 0;
  // Only NaN differs from itself. The test must come before the cast, because converting NaN to an
  // integer is undefined in C++.
  c.nobs = g.nobs == g.nobs ? static_cast<std::size_t>(g.nobs) : 0;
  c.refined = g.refined;
  c.bwlogsd = g.bwlogsd;
  c.unreliable_left = g.unreliable_left;
  c.unreliable_right = g.unreliable_right;
  c.korder_ends = g.korder_ends == g.korder_ends ? static_cast<int>(g.korder_ends) : 0;
  c.bandwidth_ends = g.bandwidth_ends;
  return c;
}

// Translates the sink and the stop check only; smooth() adds the allocation callback itself, as
// the other calls create no outputs.
GmCallbacks callbacks_of(const Callbacks& cb) {
  GmCallbacks g;
  if (cb.on_condition) {
    // Holds a reference to the caller's on_condition, not a copy, so the result must not outlive
    // cb. The methods below use it only within their own call. Without on_condition the sink stays
    // empty.
    g.sink = [&on = cb.on_condition](const GmMessage& m) {
      Condition c = condition_of(m.report);
      // The report does not carry the curve; the message around it does, so it is added after the
      // translation.
      c.curve = m.curve;
      on(c);
    };
  }
  g.stop = cb.stop;
  return g;
}

}  // namespace

// A code for which the core returns a null identifier gives an empty string.
std::string identifier(ErrorCode code) {
  const char* id = gm_error_id(core_code_of(code));
  return id ? id : "";
}

// Copies the first count entries of the core's table, so a count of 0 gives an empty vector.
std::vector<int> kernel_orders(int deriv) {
  const GmKorders k = gm_korders(deriv);
  return std::vector<int>(k.order, k.order + k.count);
}

const char* name(ConditionKind kind) {
  switch (kind) {
    case ConditionKind::KernelOrder: return "KernelOrder";
    case ConditionKind::PluginBandwidth: return "PluginBandwidth";
    case ConditionKind::Extrapolation: return "Extrapolation";
    case ConditionKind::FunctionalInterval: return "FunctionalInterval";
    case ConditionKind::ZeroVariance: return "ZeroVariance";
    case ConditionKind::SparseInterval: return "SparseInterval";
    case ConditionKind::BandwidthClamped: return "BandwidthClamped";
    case ConditionKind::BandwidthAtBound: return "BandwidthAtBound";
    case ConditionKind::WindowInOneCell: return "WindowInOneCell";
    case ConditionKind::UnreliableEnd: return "UnreliableEnd";
    case ConditionKind::MissingData: return "MissingData";
    case ConditionKind::NoBandwidth: return "NoBandwidth";
    case ConditionKind::Overflow: return "Overflow";
    case ConditionKind::NumThreads: return "NumThreads";
    case ConditionKind::Other: return "Other";
  }
  return "Other";
}

// ---------------------------------------------------------------------------
// Workers and plans.

struct Workers::Impl {
  GmWorkers workers;
};

Workers::Workers() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it. The
// same holds for Plan below.
Workers::~Workers() = default;

// Keeps the settings in their public form beside the core plan, so that settings() can return a
// reference without translating back.
struct Plan::Impl {
  Impl(const Settings& s, GmWorkers* w) : settings(s), plan(settings_of(s), w) {}
  Settings settings;
  GmPlan plan;
  std::vector<GmCurveInfo> info;  // the core's records of the last batch
};

// Passes the core object inside the lent Workers, which must therefore outlive this plan. With
// null the core plan starts workers of its own.
Plan::Plan(const Settings& settings, Workers* workers)
    : impl_(std::make_unique<Impl>(settings, workers ? &workers->impl_->workers : nullptr)) {}
Plan::~Plan() = default;
// Moving leaves the source with a null impl_, which the other methods dereference, so a moved-from
// plan may only be destroyed or assigned to.
Plan::Plan(Plan&&) noexcept = default;
Plan& Plan::operator=(Plan&&) noexcept = default;

const Settings& Plan::settings() const { return impl_->settings; }
std::size_t Plan::points() const { return impl_->plan.points(); }

Error Plan::set_design(const Design& design, const Callbacks& cb) {
  // With per_curve set, design.t is not read; the rows of t then come with each batch.
  const GmDesign d = design.per_curve ? GmDesign::each_curve() : GmDesign::shared(view_of(design.t));
  return error_of(impl_->plan.set_design(d, callbacks_of(cb)));
}

Error Plan::set_points(VectorView x, const Callbacks& cb) {
  return error_of(impl_->plan.set_points(view_of(x), callbacks_of(cb)));
}

Error Plan::smooth(const Batch& batch, const Outputs& out, const Callbacks& cb) {
  GmOutputs g;
  g.est = view_of(out.estimate);
  g.bw = GmOutVector{out.bandwidth.data, out.bandwidth.stride};
  g.want_bw = out.allocate_bandwidth;
  g.se = view_of(out.se);
  g.bwse = view_of(out.bwse);
  g.want_bwse = out.allocate_bwse;
  // Records are made only when the settings ask for them and the caller gives a place for them;
  // otherwise g.info keeps its default.
  const bool info = impl_->settings.info && out.info;
  if (info) {
    try {
      // One fresh record per curve, so nothing is left from the previous batch. The vector stays
      // in the plan, and a later batch of no more curves can reuse its memory.
      impl_->info.assign(batch.y.rows, GmCurveInfo{});
    } catch (const std::bad_alloc&) {
      // Returns before the core runs, so no output has been created or written yet.
      return out_of_memory("curve records");
    }
    // The core writes through this pointer, so the vector must not be resized until the call below
    // has returned.
    g.info = impl_->info.data();
  }
  GmCallbacks gcb = callbacks_of(cb);
  if (out.allocate) {
    // Translates the core's output position on the way out and the caller's view on the way back.
    // The reference to out.allocate is good for this call only, as is gcb.
    gcb.create_view = [&allocate = out.allocate](int pos, std::size_t rows, std::size_t cols) {
      return view_of(allocate(output_of(pos), rows, cols));
    };
  }
  const GmBatch b{view_of(batch.y), bandwidth_of(batch.bandwidth), view_of(batch.t)};
  const Error e = error_of(impl_->plan.smooth(b, g, gcb));
  // The records are copied out only on success, so after an error out.info is as the caller left
  // it. It needs room for y.rows entries: 3 curves fill out.info[0] to out.info[2].
  if (!e && info) {
    for (std::size_t r = 0; r < batch.y.rows; ++r) out.info[r] = info_of(impl_->info[r]);
  }
  return e;
}

}  // namespace gmsmooth
