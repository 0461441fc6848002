// Python binding of the gmsmooth core over its typed entry (batch/plan.h):
// a plan per design and output points, batches of curves smoothed through
// it with the GIL released. The Python layer converts the arguments to
// float64 arrays and lays them out; this file only views them, runs and
// collects. The core checks the values, counts and shapes, and its errors
// come back as their facts (CoreError), which the Python layer words; the
// conditions come back as the core's summary of them.
//
// Arrays are passed as 2-D float64 views of any strides that are whole
// elements (the Python layer copies any other): y and a per-curve t as
// m x n (curve r in row r), the estimates, standard errors and the
// bandwidth's share of the spread as m x nx views into the result arrays,
// which the core writes in place.
//
// The GIL is released and taken back only through ExitGate, never by a
// destructor: at interpreter exit a thread that takes the GIL is ended by
// the interpreter, and the unwinding of its stack through a destructor
// (noexcept) or through the frames of a call ends the process.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "batch/checks.h"
#include "batch/conditions.h"
#include "batch/korder.h"
#include "batch/plan.h"

namespace py = pybind11;

namespace {

// --- the GIL and interpreter exit ---------------------------------------------

// Where threads that leave the core take the GIL back. Once the interpreter
// finalizes, it ends every thread other than its own that takes the GIL
// (pthread_exit: its stack is unwound through the binding's frames, whose
// objects would drop references without the GIL, and through pybind11's
// noexcept destructors, which ends the process). So the package closes the
// gate from an atexit function, which the interpreter runs before it
// finalizes, on the thread that will finalize it: from then on a thread
// that leaves the core is parked for good instead of taking the GIL (as the
// interpreter does with daemon threads from Python 3.14 on), and the
// closing thread goes on as before. The threads that have already passed
// the gate get the GIL while close waits for them with the GIL released,
// so none is still on its way when finalization begins. Atomics only: a
// parked thread and close meet in no lock, and every order of their steps
// is safe (each counts itself in before it looks at the other's flag).
class ExitGate {
 public:
  ExitGate() = default;
  ExitGate(const ExitGate&) = delete;
  ExitGate& operator=(const ExitGate&) = delete;

  // Closes the gate; called with the GIL held, from the thread that ends
  // the interpreter. Waits, with the GIL released, for the threads past the
  // gate to take the GIL. Idempotent.
  void close() {
    closer_.store(std::this_thread::get_id());
    closed_.store(true);
    PyThreadState* state = PyEval_SaveThread();
    while (passing_.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    PyEval_RestoreThread(state);
  }

  // Takes the GIL for state (released by PyEval_SaveThread) unless the gate
  // is closed to this thread; true when taken.
  bool try_retake(PyThreadState* state) {
    passing_.fetch_add(1);
    if (closed_.load() && closer_.load() != std::this_thread::get_id()) {
      passing_.fetch_sub(1);
      return false;
    }
    PyEval_RestoreThread(state);
    passing_.fetch_sub(1);
    return true;
  }

  // Takes the GIL for state, or parks this thread for good when the gate is
  // closed to it: it is a thread that the interpreter would end, whose
  // call's results no one will see.
  void retake(PyThreadState* state) {
    if (try_retake(state)) return;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }

 private:
  std::atomic<bool> closed_{false};
  std::atomic<std::thread::id> closer_{};
  std::atomic<int> passing_{0};  // threads past the check, taking the GIL
};

// Runs f() with the GIL released and returns its value, the GIL taken back
// through gate (also when f throws; the thread stays parked instead when the
// gate is closed to it).
template <class F>
auto without_gil(ExitGate& gate, F&& f) -> decltype(f()) {
  PyThreadState* state = PyEval_SaveThread();
  try {
    auto result = f();
    gate.retake(state);
    return result;
  } catch (...) {
    gate.retake(state);
    throw;
  }
}

// --- kept threads -------------------------------------------------------------

// Worker threads kept from one call to the next, used by one call at a
// time. A process forked from the one that made them has none of their
// threads: there they are never used, and never ended either (ending them
// would wait for threads that do not exist).
struct Workers {
  pid_t owner = getpid();
  std::unique_ptr<GmWorkers> workers = std::make_unique<GmWorkers>();
  std::atomic<bool> busy{false};
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    if (!ours()) static_cast<void>(workers.release());
  }
  bool ours() const { return getpid() == owner; }
};

// Holds a flag for one call when it is free. A flag, not a mutex: a signal
// handler that calls gmsmooth from the interrupt check of a call runs on
// that call's thread, and finds the flag taken instead of locking it twice.
class Claim {
 public:
  explicit Claim(std::atomic<bool>* flag) {
    if (flag && !flag->exchange(true)) flag_ = flag;
  }
  ~Claim() {
    if (flag_) flag_->store(false);
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  bool held() const { return flag_ != nullptr; }

 private:
  std::atomic<bool>* flag_ = nullptr;
};

// --- views of NumPy arrays ------------------------------------------------------

// A native float64 array (a dtype equal to float64's, not only the same
// object: an unpickled array has a dtype object of its own).
bool is_float64(const py::array& a) { return py::isinstance<py::array_t<double>>(a); }

std::ptrdiff_t element_stride(const py::array& a, int dim) {
  const auto bytes = a.strides(dim);
  if (bytes % static_cast<py::ssize_t>(sizeof(double)) != 0)
    throw py::value_error("gmsmooth._core: a stride that is not a whole element");
  return static_cast<std::ptrdiff_t>(bytes / static_cast<py::ssize_t>(sizeof(double)));
}

void check_array(const py::array& a, int ndim, const char* what) {
  if (!is_float64(a) || a.ndim() != ndim)
    throw py::value_error(std::string("gmsmooth._core: ") + what + " of unexpected type or shape");
}

GmMatrixView matrix_view(const py::array& a, const char* what) {
  check_array(a, 2, what);
  return {static_cast<const double*>(a.data()), static_cast<std::size_t>(a.shape(0)),
          static_cast<std::size_t>(a.shape(1)), element_stride(a, 0), element_stride(a, 1)};
}

GmVectorView vector_view(const py::array& a, const char* what) {
  check_array(a, 1, what);
  return {static_cast<const double*>(a.data()), static_cast<std::size_t>(a.shape(0)), element_stride(a, 0)};
}

GmOutMatrix out_matrix(py::array& a, std::size_t rows, std::size_t cols, const char* what) {
  check_array(a, 2, what);
  if (!a.writeable() || static_cast<std::size_t>(a.shape(0)) != rows || static_cast<std::size_t>(a.shape(1)) != cols)
    throw py::value_error(std::string("gmsmooth._core: ") + what + " not writable or of unexpected shape");
  return {static_cast<double*>(a.mutable_data()), element_stride(a, 0), element_stride(a, 1)};
}

GmOutVector out_vector(py::array& a, std::size_t size, const char* what) {
  check_array(a, 1, what);
  if (!a.writeable() || static_cast<std::size_t>(a.shape(0)) != size)
    throw py::value_error(std::string("gmsmooth._core: ") + what + " not writable or of unexpected shape");
  return {static_cast<double*>(a.mutable_data()), element_stride(a, 0)};
}

// --- the callbacks ------------------------------------------------------------

// Each curve's conditions as bits: bit c for slot c, the slots being the
// core's conditions, then a given bandwidth set to its upper bound (apart
// from one set to its lower), an unreliable right end and unreliable ends
// on both sides (apart from a left one); for MissingData the distinct
// design points needed in the bits from kNeedShift up. The Python layer
// maps the slots to its own bits by their names (condition_slots).
struct CurveFlags {
  static constexpr int kCount = static_cast<int>(Condition::UnreliableEnd) + 1;
  static constexpr int kClampedUpper = kCount;
  static constexpr int kEndRight = kCount + 1;
  static constexpr int kEndBoth = kCount + 2;
  static constexpr int kSlots = kCount + 3;
  static constexpr int kNeedShift = kSlots;
  std::uint32_t* flags = nullptr;  // one word per curve of the batch, or null
  std::size_t size = 0;

  void add(const GmMessage& m) {
    int c = static_cast<int>(m.report.what);
    if (!flags || c < 0 || c >= kCount || m.curve >= size) return;
    if (m.report.what == Condition::BandwidthClamped && m.report.value == 2) c = kClampedUpper;
    if (m.report.what == Condition::UnreliableEnd && m.report.value != 1) c = m.report.value == 2 ? kEndRight : kEndBoth;
    flags[m.curve] |= std::uint32_t{1} << c;
    if (m.report.what == Condition::MissingData && m.report.value > 0)
      flags[m.curve] |= static_cast<std::uint32_t>(std::min(m.report.value, 31)) << kNeedShift;
  }
};

// The name of slot c of CurveFlags.
const char* slot_name(int c) {
  return c == CurveFlags::kClampedUpper ? "BandwidthClampedUpper"
         : c == CurveFlags::kEndRight   ? "UnreliableEndRight"
         : c == CurveFlags::kEndBoth    ? "UnreliableEndBoth"
         : c == static_cast<int>(Condition::UnreliableEnd) ? "UnreliableEndLeft"
                                        : condition_name(static_cast<Condition>(c));
}


// The summary of a call's conditions (batch/conditions.h) as a list of
// (identifier, curves, first curves, sides, mixed, value), one per kind of
// warning in the order of their first occurrence, the curves 0-based
// within the batch.
py::list summary_list(const GmConditionSummary& summary) {
  py::list found;
  for (int k = 0; k < summary.count(); ++k) {
    const GmKindSummary& s = summary[k];
    py::list first;
    for (std::size_t j = 0; j < s.curves && j < static_cast<std::size_t>(GmKindSummary::kListed); ++j)
      first.append(s.first[j]);
    found.append(py::make_tuple(gm_warning_id(s.kind), s.curves, first, s.sides, s.mixed, s.value));
  }
  return found;
}

// The interrupt check, which the entry calls on the calling thread only:
// asks Python for pending signals at most every kSignalPoll, taking the
// GIL only then, so that a call costs other Python threads little. A
// signal handler that raised (Ctrl-C's KeyboardInterrupt) is kept and the
// core is told to stop.
constexpr std::chrono::milliseconds kSignalPoll{40};

struct SignalCheck {
  bool enabled = false;
  ExitGate* gate = nullptr;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* trace = nullptr;
  bool raised() const { return type != nullptr; }

  bool operator()() {
    if (raised()) return true;
    if (!enabled) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < kSignalPoll) return false;
    last = now;
    // The thread's own state, which the call released. With the gate closed
    // to this thread the interpreter is ending: the call stops.
    PyThreadState* state = PyGILState_GetThisThreadState();
    if (!gate->try_retake(state)) return true;
    if (PyErr_CheckSignals() != 0) PyErr_Fetch(&type, &value, &trace);
    static_cast<void>(PyEval_SaveThread());
    return raised();
  }
  // Raises again what a signal handler raised.
  void rethrow() {
    if (!raised()) return;
    PyErr_Restore(type, value, trace);
    type = value = trace = nullptr;
    throw py::error_already_set();
  }
};

// What a call hands back to Python besides its results.

// --- errors -------------------------------------------------------------------

// An error of the core as its facts (batch/types.h's GmError), for the
// Python layer to word in its own terms: indices 0-based into the views the
// binding was given (row: a curve of the batch; column: a design point),
// -1 and NaN where they do not apply.
struct CoreError {
  std::string identifier;  // "gmsmooth:badT" ...
  std::string fault;       // GmFault's name: "NotFinite" ...; "None" without facts
  std::string argument;    // the output or plan step of Missing; else empty
  std::string message;     // the core's own text (the typed entry's terms)
  std::ptrdiff_t row = -1;
  std::ptrdiff_t column = -1;
  std::ptrdiff_t count = -1;
  std::ptrdiff_t expected = -1;
  double value = 0.0;
};

const char* fault_name(GmFault f) {
  switch (f) {
    case GmFault::None: return "None";
    case GmFault::TooFew: return "TooFew";
    case GmFault::TooMany: return "TooMany";
    case GmFault::NotFinite: return "NotFinite";
    case GmFault::NanInDesign: return "NanInDesign";
    case GmFault::AllEqual: return "AllEqual";
    case GmFault::Transposed: return "Transposed";
    case GmFault::WrongCount: return "WrongCount";
    case GmFault::OutOfRange: return "OutOfRange";
    case GmFault::Missing: return "Missing";
  }
  return "None";
}

py::object error_of(const GmError& e) {
  if (!e) return py::none();
  CoreError c;
  c.identifier = e.id;
  c.fault = fault_name(e.fault);
  c.argument = e.arg ? e.arg : "";
  c.message = e.text;
  c.row = e.row;
  c.column = e.column;
  c.count = e.count;
  c.expected = e.expected;
  c.value = e.value;
  return py::cast(std::move(c));
}

// What a call hands back to Python besides its results.
struct Outcome {
  GmConditionSummary conditions;
  CurveFlags flags;
  SignalCheck signals;
  GmError error;
};

GmCallbacks callbacks(Outcome& o) {
  GmCallbacks cb;
  cb.sink = [&o](const GmMessage& m) {
    o.conditions.add(m);
    o.flags.add(m);
  };
  cb.stop = [&o] { return o.signals(); };
  return cb;  // every output is given as a view: nothing to create
}

// --- settings, inputs, outputs, results ---------------------------------------

// The settings of a plan. korder: 0 the default, -1 'auto', else that
// kernel order; threads 0 for the core's default.
struct Settings {
  int deriv = 0;
  bool se = false;
  bool info = false;
  int threads = 0;
  int korder = 0;
  GmSettings core() const {
    GmSettings s;
    s.deriv = deriv;
    s.korder = korder == 0 ? GmKernelOrder{} : korder < 0 ? GmKernelOrder::automatic() : GmKernelOrder::given(korder);
    s.se = se;
    s.info = info;
    s.threads = threads;
    return s;
  }
};

// The inputs of a batch: y (m x n), x (nx); t the shared design (n) or
// None, tm the designs of the curves (m x n) or None; bandwidth None (the
// plug-in rule), (1,) or one per curve.
struct Inputs {
  py::object y, x, t, tm, bandwidth;
};

// Where a batch's results go: est (m x nx), bw (m); se and bwse (m x nx)
// or None; flags None or a writable uint32 (m,) array of zeros, into which
// each curve's conditions go as CurveFlags sets them.
struct Outputs {
  py::object est, bw, se, bwse, flags;
};

// How a call runs: the package's one ExitGate (where the GIL is taken
// back), whether it checks for signals (on the main thread), the plan to
// run on (a Smoother's) or None, the kept workers or None.
struct Run {
  ExitGate* gate = nullptr;
  bool check_signals = false;
  py::object plan, workers;
};

// What smooth returns: the summary of the conditions (summary_list), the
// error (a CoreError) or None, the records of the curves (info_columns)
// or None.
struct CallResult {
  py::list conditions;
  py::object error;
  py::object info;
};

// --- plans --------------------------------------------------------------------

// A plan for one design (shared, or one per curve: t None) and output
// points, on workers of its own that it lends its plan. Python keeps the
// shared t alive with the plan (the entry views it, and Python never
// changes it: the Smoother's copy). Used by one call at a time; a call that
// finds it busy, or in a forked child, runs on a plan made for that call.
struct Plan {
  pid_t owner = getpid();
  Settings settings;
  py::object t;               // the shared design, or None
  py::array_t<double> x;      // the output points, for the plans made per call
  Workers workers;
  std::unique_ptr<GmPlan> plan;
  std::atomic<bool> busy{false};
  ~Plan() {
    if (getpid() != owner) static_cast<void>(plan.release());  // its workers' threads are not here
  }
};

// Sets the design and the points of a fresh plan, with the GIL released.
GmError prepare(GmPlan& plan, const py::object& t, const py::array& x, Outcome& o, ExitGate& gate) {
  const std::optional<GmVectorView> shared =
      t.is_none() ? std::nullopt : std::optional<GmVectorView>(vector_view(t.cast<py::array>(), "t"));
  const GmVectorView points = vector_view(x, "x");
  return without_gil(gate, [&] {
    const GmCallbacks cb = callbacks(o);
    GmError e = plan.set_design(shared ? GmDesign::shared(*shared) : GmDesign::each_curve(), cb);
    if (!e) e = plan.set_points(points, cb);
    return e;
  });
}

Outcome outcome_of(const Run& run) {
  Outcome o;
  o.signals.enabled = run.check_signals;
  o.signals.gate = run.gate;
  return o;
}

// make_plan(t, x, settings, run) -> (plan or None, error or None): a plan
// for the shared design t (None: one design per curve) and the output
// points x, checked by the core; error a CoreError.
py::tuple make_plan(const py::object& t, const py::array_t<double>& x, const Settings& settings, const Run& run) {
  auto p = std::make_unique<Plan>();
  p->settings = settings;
  p->t = t;
  p->x = x;
  p->plan = std::make_unique<GmPlan>(settings.core(), p->workers.workers.get());
  Outcome o = outcome_of(run);
  const GmError e = prepare(*p->plan, t, x, o, *run.gate);
  o.signals.rethrow();
  if (e) return py::make_tuple(py::none(), error_of(e));
  return py::make_tuple(py::cast(std::move(p)), py::none());
}

// check_design(t) -> (error or None, first NaN point or -1): the core's
// checks of a shared design t on its own, before any data (its count, no
// Inf, not all equal); NaN is no fault there, and the first one is told.
py::tuple check_design(const py::array_t<double>& t) {
  const GmVectorView v = vector_view(t, "t");
  GmError e = gm_check_count(v.size, false);
  GmDesignScan scan;
  if (!e) e = gm_check_design(GmMatrixView{v.data, 1, v.size, 0, v.stride}, false, nullptr, {}, scan);
  const std::ptrdiff_t nan = scan.nan_columns.empty() ? -1 : static_cast<std::ptrdiff_t>(scan.nan_columns[0]);
  return py::make_tuple(error_of(e), nan);
}

// The records of the curves as a dict of (m,) arrays: bandwidth,
// variance, dof, korder, nobs, bwlogsd, unreliable_left, unreliable_right,
// korder_ends, bandwidth_ends (float64), chosen, refined (bool)
// and bound (int8: 0 inside the bounds, 1 at the lower, 2 at the upper).
py::dict info_columns(const std::vector<GmCurveInfo>& infos) {
  const auto m = static_cast<py::ssize_t>(infos.size());
  py::array_t<double> bandwidth(m), variance(m), dof(m), korder(m), nobs(m), bwlogsd(m), left(m), right(m),
      korder_ends(m), bandwidth_ends(m);
  py::array_t<bool> chosen(m), refined(m);
  py::array_t<std::int8_t> bound(m);
  for (py::ssize_t r = 0; r < m; ++r) {
    const GmCurveInfo& c = infos[static_cast<std::size_t>(r)];
    bandwidth.mutable_at(r) = c.bandwidth;
    variance.mutable_at(r) = c.variance;
    dof.mutable_at(r) = c.dof;
    korder.mutable_at(r) = c.korder;
    nobs.mutable_at(r) = c.nobs;
    chosen.mutable_at(r) = c.chosen;
    refined.mutable_at(r) = c.refined;
    bwlogsd.mutable_at(r) = c.bwlogsd;
    left.mutable_at(r) = c.unreliable_left;
    right.mutable_at(r) = c.unreliable_right;
    korder_ends.mutable_at(r) = c.korder_ends;
    bandwidth_ends.mutable_at(r) = c.bandwidth_ends;
    bound.mutable_at(r) = static_cast<std::int8_t>(c.bound == Bound::Lower ? 1 : c.bound == Bound::Upper ? 2 : 0);
  }
  py::dict d;
  d["bandwidth"] = bandwidth;
  d["chosen"] = chosen;
  d["bound"] = bound;
  d["variance"] = variance;
  d["dof"] = dof;
  d["korder"] = korder;
  d["nobs"] = nobs;
  d["refined"] = refined;
  d["bwlogsd"] = bwlogsd;
  d["unreliable_left"] = left;
  d["unreliable_right"] = right;
  d["korder_ends"] = korder_ends;
  d["bandwidth_ends"] = bandwidth_ends;
  return d;
}


// The batch and its outputs as views; est, se and bwse are m x nx, bw m.
struct Views {
  GmBatch batch;
  GmOutputs out;
  std::vector<GmCurveInfo> infos;
};

GmOutMatrix optional_out(const py::object& a, std::size_t m, std::size_t nx, const char* what) {
  if (a.is_none()) return GmOutMatrix{};
  py::array v = a.cast<py::array>();
  return out_matrix(v, m, nx, what);
}

Views views(const Inputs& in, const Outputs& out, bool info, std::size_t nx) {
  Views v;
  v.batch.y = matrix_view(in.y.cast<py::array>(), "y");
  const std::size_t m = v.batch.y.rows;
  if (!in.tm.is_none()) v.batch.t = matrix_view(in.tm.cast<py::array>(), "t");
  if (!in.bandwidth.is_none()) {
    const GmVectorView b = vector_view(in.bandwidth.cast<py::array>(), "bandwidth");
    v.batch.bandwidth = b.size == 1 ? GmBandwidth::one(b.at(0)) : GmBandwidth::per_curve(b);
  }
  py::array est = out.est.cast<py::array>();
  py::array bw = out.bw.cast<py::array>();
  v.out.est = out_matrix(est, m, nx, "est");
  v.out.bw = out_vector(bw, m, "bw");
  v.out.se = optional_out(out.se, m, nx, "se");
  v.out.bwse = optional_out(out.bwse, m, nx, "bwse");
  if (info) {
    v.infos.resize(m);
    v.out.info = v.infos.data();
  }
  return v;
}

// The flags of o from outputs' flags array, checked.
void take_flags(const Outputs& out, std::size_t m, Outcome& o) {
  if (out.flags.is_none()) return;
  py::array f = out.flags.cast<py::array>();
  if (!f.dtype().is(py::dtype::of<std::uint32_t>()) || f.ndim() != 1 || !f.writeable() ||
      !(f.flags() & py::array::c_style) || static_cast<std::size_t>(f.shape(0)) != m)
    throw py::value_error("gmsmooth._core: flags not a writable contiguous uint32 array of one value per curve");
  o.flags.flags = static_cast<std::uint32_t*>(f.mutable_data());
  o.flags.size = m;
}

// smooth(inputs, outputs, settings, run) -> Result. Smooths the curves of
// inputs.y into the outputs. With run.plan (a Smoother's) it runs on it
// when it is free; otherwise on a plan made for this call from inputs.t (or
// None with inputs.tm) and inputs.x with settings, on run.workers when they
// are free, else on threads of its own. What a signal handler raised is
// raised again.
CallResult smooth(const Inputs& in, const Outputs& out, const Settings& settings, const Run& run) {
  Plan* kept = run.plan.is_none() ? nullptr : run.plan.cast<Plan*>();
  Workers* workers = run.workers.is_none() ? nullptr : run.workers.cast<Workers*>();
  Claim plan_claim(kept && getpid() == kept->owner ? &kept->busy : nullptr);
  Claim workers_claim(!plan_claim.held() && workers && workers->ours() ? &workers->busy : nullptr);
  Outcome o = outcome_of(run);
  take_flags(out, static_cast<std::size_t>(in.y.cast<py::array>().shape(0)), o);
  const Settings& s = kept ? kept->settings : settings;
  std::unique_ptr<GmPlan> own;
  GmPlan* plan = plan_claim.held() ? kept->plan.get() : nullptr;
  if (!plan) {
    own = std::make_unique<GmPlan>(s.core(), workers_claim.held() ? workers->workers.get() : nullptr);
    o.error = prepare(*own, kept ? kept->t : in.t, kept ? py::array(kept->x) : in.x.cast<py::array>(), o, *run.gate);
    plan = own.get();
  }
  CallResult r;
  r.info = py::none();
  if (!o.error) {
    Views v = views(in, out, s.info, plan->points());
    o.error = without_gil(*run.gate, [&] {
      const GmError e = plan->smooth(v.batch, v.out, callbacks(o));
      own.reset();  // ends its threads, if it has its own, before the GIL is taken again
      return e;
    });
    if (s.info && !o.error) r.info = info_columns(v.infos);
  }
  o.signals.rethrow();
  r.conditions = summary_list(o.conditions);
  r.error = error_of(o.error);
  return r;
}

}  // namespace

PYBIND11_MODULE(_core, mod) {
  mod.doc() = "Binding of the gmsmooth core; use the gmsmooth package instead.";
  py::class_<ExitGate>(mod, "ExitGate",
                       "Where threads leaving the core take the GIL back; close it from an atexit function.")
      .def(py::init<>())
      .def("close", &ExitGate::close);
  py::class_<Workers>(mod, "Workers", "Worker threads kept from one call to the next.").def(py::init<>());
  py::class_<Plan>(mod, "Plan", "A checked design and output points with their threads; see make_plan.")
      .def_property_readonly("points", [](const Plan& p) { return p.plan->points(); });
  py::class_<Settings>(mod, "Settings", "The settings of a plan: korder 0 the default, -1 'auto'; threads 0 the default.")
      .def(py::init([](int deriv, bool se, bool info, int threads, int korder) {
             return Settings{deriv, se, info, threads, korder};
           }),
           py::arg("deriv") = 0, py::arg("se") = false, py::arg("info") = false, py::arg("threads") = 0,
           py::arg("korder") = 0)
      .def_readonly("deriv", &Settings::deriv)
      .def_readonly("se", &Settings::se)
      .def_readonly("info", &Settings::info)
      .def_readonly("threads", &Settings::threads)
      .def_readonly("korder", &Settings::korder);
  py::class_<Inputs>(mod, "Inputs", "A batch: y (m, n), x (nx,), the shared t or the curves' tm, the bandwidths.")
      .def(py::init([](py::object y, py::object x, py::object t, py::object tm, py::object bandwidth) {
             return Inputs{std::move(y), std::move(x), std::move(t), std::move(tm), std::move(bandwidth)};
           }),
           py::arg("y"), py::arg("x"), py::arg("t") = py::none(), py::arg("tm") = py::none(),
           py::arg("bandwidth") = py::none());
  py::class_<Outputs>(mod, "Outputs", "Where a batch's results go: est (m, nx), bw (m,), se, bwse, flags or None.")
      .def(py::init([](py::object est, py::object bw, py::object se, py::object bwse, py::object flags) {
             return Outputs{std::move(est), std::move(bw), std::move(se), std::move(bwse), std::move(flags)};
           }),
           py::arg("est"), py::arg("bw"), py::arg("se") = py::none(), py::arg("bwse") = py::none(),
           py::arg("flags") = py::none());
  py::class_<Run>(mod, "Run", "How a call runs: the exit gate, signal checks, a plan and kept workers or None.")
      .def(py::init([](ExitGate& gate, bool check_signals, py::object plan, py::object workers) {
             return Run{&gate, check_signals, std::move(plan), std::move(workers)};
           }),
           py::arg("gate"), py::arg("check_signals") = false, py::arg("plan") = py::none(),
           py::arg("workers") = py::none(), py::keep_alive<1, 2>());
  py::class_<CoreError>(mod, "CoreError", "An error of the core: its identifier, fault, facts and own text.")
      .def_readonly("identifier", &CoreError::identifier)
      .def_readonly("fault", &CoreError::fault)
      .def_readonly("argument", &CoreError::argument)
      .def_readonly("message", &CoreError::message)
      .def_readonly("row", &CoreError::row)
      .def_readonly("column", &CoreError::column)
      .def_readonly("count", &CoreError::count)
      .def_readonly("expected", &CoreError::expected)
      .def_readonly("value", &CoreError::value);
  py::class_<CallResult>(mod, "Result", "What smooth returns: conditions, error (CoreError or None), info or None.")
      .def_readonly("conditions", &CallResult::conditions)
      .def_readonly("error", &CallResult::error)
      .def_readonly("info", &CallResult::info);
  mod.def("make_plan", &make_plan, py::arg("t"), py::arg("x"), py::arg("settings"), py::arg("run"));
  mod.def("check_design", &check_design, py::arg("t"),
          "The core's checks of a shared design on its own: (error or None, first NaN point or -1).");
  mod.def(
      "check_count", [](std::size_t n, bool per_curve) { return error_of(gm_check_count(n, per_curve)); },
      py::arg("n"), py::arg("per_curve"), "The core's check of the number of design points: error or None.");
  mod.def(
      "check_columns",
      [](std::size_t curves, std::size_t cols, std::size_t n) {
        return error_of(gm_check_columns(GmMatrixView{nullptr, curves, cols, 0, 0}, n));  // reads the shape only
      },
      py::arg("curves"), py::arg("cols"), py::arg("n"),
      "The core's check of the observations per curve against a shared design of n points: error or None.");
  mod.def(
      "check_points", [](std::size_t nx) { return error_of(gm_check_points(nx)); }, py::arg("nx"),
      "The core's check of the number of output points: error or None.");
  mod.def(
      "korders",
      [](int deriv) {
        const GmKorders a = gm_korders(deriv);
        py::list orders;
        for (int j = 0; j < a.count; ++j) orders.append(a.order[j]);
        return orders;
      },
      py::arg("deriv"), "The kernel orders with a plug-in rule for derivative order deriv, deriv + 2 first.");
  mod.def("smooth", &smooth, py::arg("inputs"), py::arg("outputs"), py::arg("settings"), py::arg("run"));
  mod.def(
      "condition_slots",
      [] {
        py::list names;
        for (int c = 0; c < CurveFlags::kSlots; ++c) names.append(slot_name(c));
        return py::make_tuple(names, CurveFlags::kNeedShift);
      },
      "The names of the bits that smooth sets in flags, and the shift of MissingData's need.");
}
