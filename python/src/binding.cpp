// Python binding of the gmsmooth core over its typed entry (gateway/plan.h):
// a plan per design and output points, batches of curves smoothed through
// it with the GIL released. The Python layer owns the argument checks that
// it can word best (types, shapes) and lays out the arrays; this file only
// views them, runs and collects.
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
#include <array>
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

#include "gateway/korder.h"
#include "gateway/plan.h"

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

// The conditions of one call, per condition: how many distinct curves
// reported it, the first three of them, and the order in which the
// conditions first occurred. Messages arrive in curve order. (The entry's
// own gathering, GmWarnings, words its texts for MATLAB; the Python layer
// words its own from these counts.)
struct Seen {
  std::size_t curves = 0;
  std::array<std::size_t, 3> first{};
  std::size_t last = 0;
  int value = 0;
};

struct Conditions {
  static constexpr int kCount = static_cast<int>(Condition::UnreliableEnd) + 1;
  // A given bandwidth set to its upper bound is counted apart from one set
  // to its lower bound, in this extra slot; an unreliable right end and
  // unreliable ends on both sides apart from a left one, in the next two.
  static constexpr int kClampedUpper = kCount;
  static constexpr int kEndRight = kCount + 1;
  static constexpr int kEndBoth = kCount + 2;
  static constexpr int kSlots = kCount + 3;
  std::array<Seen, kSlots> seen{};
  std::vector<int> order;
  // With flags, each curve's conditions as bits: bit c for slot c, and for
  // MissingData the distinct design points needed in the bits from
  // kNeedShift up.
  static constexpr int kNeedShift = kSlots;
  std::uint32_t* flags = nullptr;
  std::size_t flags_size = 0;

  void add(const GmMessage& m) {
    int c = static_cast<int>(m.report.what);
    if (c < 0 || c >= kCount) return;
    if (m.report.what == Condition::BandwidthClamped && m.report.value == 2) c = kClampedUpper;
    if (m.report.what == Condition::UnreliableEnd && m.report.value != 1) c = m.report.value == 2 ? kEndRight : kEndBoth;
    if (flags && m.curve < flags_size) {
      flags[m.curve] |= std::uint32_t{1} << c;
      if (m.report.what == Condition::MissingData && m.report.value > 0)
        flags[m.curve] |= static_cast<std::uint32_t>(std::min(m.report.value, 31)) << kNeedShift;
    }
    Seen& s = seen[c];
    if (s.curves == 0) {
      order.push_back(c);
      s.value = m.report.value;
    } else if (m.curve == s.last) {
      return;
    }
    // MissingData: the most distinct design points a curve needed (each
    // curve reported has fewer than that).
    if (m.report.what == Condition::MissingData) s.value = std::max(s.value, m.report.value);
    if (s.curves < s.first.size()) s.first[s.curves] = m.curve;
    s.last = m.curve;
    ++s.curves;
  }
};

const char* condition_name(Condition c) {
  switch (c) {
    case Condition::KernelOrder: return "KernelOrder";
    case Condition::PluginBandwidth: return "PluginBandwidth";
    case Condition::ExtrapolationLeft: return "ExtrapolationLeft";
    case Condition::ExtrapolationRight: return "ExtrapolationRight";
    case Condition::ExtrapolationBoth: return "ExtrapolationBoth";
    case Condition::FunctionalLeft: return "FunctionalLeft";
    case Condition::FunctionalRight: return "FunctionalRight";
    case Condition::FunctionalBoth: return "FunctionalBoth";
    case Condition::ZeroVariance: return "ZeroVariance";
    case Condition::SparseInterval: return "SparseInterval";
    case Condition::BandwidthClamped: return "BandwidthClamped";
    case Condition::BandwidthAtBound: return "BandwidthAtBound";
    case Condition::DerivativeOrder: return "DerivativeOrder";
    case Condition::TooFewData: return "TooFewData";
    case Condition::NoOutputPoints: return "NoOutputPoints";
    case Condition::GridTooSmall: return "GridTooSmall";
    case Condition::Interrupted: return "Interrupted";
    case Condition::MissingData: return "MissingData";
    case Condition::NoBandwidth: return "NoBandwidth";
    case Condition::Overflow: return "Overflow";
    case Condition::NumThreads: return "NumThreads";
    case Condition::WindowInOneCell: return "WindowInOneCell";
    case Condition::TooFewDistinct: return "TooFewDistinct";
    case Condition::UnreliableEnd: return "UnreliableEndLeft";
  }
  return "Unknown";
}

// The name of slot c of Conditions.
const char* slot_name(int c) {
  return c == Conditions::kClampedUpper ? "BandwidthClampedUpper"
         : c == Conditions::kEndRight   ? "UnreliableEndRight"
         : c == Conditions::kEndBoth    ? "UnreliableEndBoth"
                                        : condition_name(static_cast<Condition>(c));
}

// (name, curves, first curves, value) per condition, in the order of their
// first occurrence.
py::list condition_list(const Conditions& conditions) {
  py::list found;
  for (const int c : conditions.order) {
    const Seen& s = conditions.seen[c];
    py::list first;
    for (std::size_t k = 0; k < s.curves && k < s.first.size(); ++k) first.append(s.first[k]);
    found.append(py::make_tuple(slot_name(c), s.curves, first, s.value));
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
struct Outcome {
  Conditions conditions;
  SignalCheck signals;
  GmError error;
  double seconds = 0.0;  // in the entry, for the benchmarks of the binding's overhead
};

GmCallbacks callbacks(Outcome& o) {
  GmCallbacks cb;
  cb.sink = [&o](const GmMessage& m) { o.conditions.add(m); };
  cb.stop = [&o] { return o.signals(); };
  return cb;  // every output is given as a view: nothing to create
}

// --- plans --------------------------------------------------------------------

// korder: 0 the default, -1 'auto', else that kernel order.
GmSettings settings_of(int deriv, bool se, bool info, int threads, int korder) {
  GmSettings s;
  s.deriv = deriv;
  s.korder = korder == 0 ? GmKernelOrder{} : korder < 0 ? GmKernelOrder::automatic() : GmKernelOrder::given(korder);
  s.se = se;
  s.info = info;
  s.threads = threads;
  s.language = GmLanguage::Python;
  return s;
}

// A plan for one design (shared, or one per curve: t None) and output
// points, on workers of its own that it lends its plan. Python keeps the
// shared t alive with the plan (the entry views it, and Python never
// changes it: the Smoother's copy). Used by one call at a time; a call that
// finds it busy, or in a forked child, runs on a plan made for that call.
struct Plan {
  pid_t owner = getpid();
  GmSettings settings;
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

py::object error_tuple(const GmError& e) {
  if (!e) return py::none();
  return py::make_tuple(std::string(e.id), std::string(e.text));
}

// make_plan(t or None, x, deriv, se, info, threads, check_signals, gate,
// korder) -> (plan or None, error or None): error (identifier, text in
// Python's terms); korder as settings_of takes it. The GIL is taken back
// through gate (the package's one ExitGate).
py::tuple make_plan(const py::object& t, const py::array_t<double>& x, int deriv, bool se, bool info, int threads,
                    bool check_signals, ExitGate& gate, int korder) {
  auto p = std::make_unique<Plan>();
  p->settings = settings_of(deriv, se, info, threads, korder);
  p->t = t;
  p->x = x;
  p->plan = std::make_unique<GmPlan>(p->settings, p->workers.workers.get());
  Outcome o;
  o.signals.enabled = check_signals;
  o.signals.gate = &gate;
  const GmError e = prepare(*p->plan, t, x, o, gate);
  o.signals.rethrow();
  if (e) return py::make_tuple(py::none(), error_tuple(e));
  return py::make_tuple(py::cast(std::move(p)), py::none());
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

Views views(const py::object& t, const py::array& y, const py::object& bandwidth, py::array& est, py::array& bw,
            py::object& se, py::object& bwse, bool info, std::size_t nx) {
  Views v;
  v.batch.y = matrix_view(y, "y");
  const std::size_t m = v.batch.y.rows;
  if (!t.is_none()) {
    v.batch.t = matrix_view(t.cast<py::array>(), "t");
    if (v.batch.t.rows != m || v.batch.t.cols != v.batch.y.cols)
      throw py::value_error("gmsmooth._core: t of unexpected shape");
  }
  if (!bandwidth.is_none()) {
    const GmVectorView b = vector_view(bandwidth.cast<py::array>(), "bandwidth");
    if (b.size == 1) {
      v.batch.bandwidth = GmBandwidth::one(b.at(0));
    } else if (b.size == m) {
      v.batch.bandwidth = GmBandwidth::per_curve(b);
    } else {
      throw py::value_error("gmsmooth._core: bandwidth of unexpected shape");
    }
  }
  v.out.est = out_matrix(est, m, nx, "est");
  v.out.bw = out_vector(bw, m, "bw");
  if (!se.is_none()) {
    py::array s = se.cast<py::array>();
    v.out.se = out_matrix(s, m, nx, "se");
  }
  if (!bwse.is_none()) {
    py::array s = bwse.cast<py::array>();
    v.out.bwse = out_matrix(s, m, nx, "bwse");
  }
  if (info) {
    v.infos.resize(m);
    v.out.info = v.infos.data();
  }
  return v;
}

// smooth(plan or None, t, tm, y, x, deriv, bandwidth, se_out, info,
// bwse_out, est, bw, workers, threads, check_signals, gate, korder) ->
// (conditions, error, seconds, info). Smooths the curves of y (m x n) into
// est (m x nx), bw (m) and, when given, se_out and (with info) bwse_out (m x nx), the
// bandwidth's share of the spread. With a plan (a Smoother's) it runs on
// it when it is free; otherwise on a plan made for this call from t (the
// shared design, or None with tm, the m x n designs of the curves) and x,
// on the kept workers when they are free, else on threads of its own.
// bandwidth None (the plug-in rule), (1,) or (m,). conditions as
// condition_list, error None or (identifier, text in Python's terms),
// seconds the time spent in the entry (with the checks and sorts of a plan
// made for the call), info None or the dict of info_columns. flags None or
// a writable uint32 (m,) array, zeros, into which each curve's conditions
// go as Conditions sets them. What a signal handler raised is raised again.
// The GIL is taken back through gate.
py::tuple smooth(Plan* kept, const py::object& t, const py::object& tm, const py::array& y,
                 const py::array_t<double>& x, int deriv, const py::object& bandwidth, py::object se_out, bool info,
                 py::object bwse_out, py::array est, py::array bw, Workers* workers, int threads, bool check_signals,
                 ExitGate& gate, int korder, py::object flags) {
  Claim plan_claim(kept && getpid() == kept->owner ? &kept->busy : nullptr);
  Claim workers_claim(!plan_claim.held() && workers && workers->ours() ? &workers->busy : nullptr);
  std::unique_ptr<GmPlan> own;
  Outcome o;
  o.signals.enabled = check_signals;
  o.signals.gate = &gate;
  if (!flags.is_none()) {
    py::array f = flags.cast<py::array>();
    if (!f.dtype().is(py::dtype::of<std::uint32_t>()) || f.ndim() != 1 || !f.writeable() ||
        !(f.flags() & py::array::c_style) ||
        static_cast<std::size_t>(f.shape(0)) != static_cast<std::size_t>(y.shape(0)))
      throw py::value_error("gmsmooth._core: flags not a writable contiguous uint32 array of one value per curve");
    o.conditions.flags = static_cast<std::uint32_t*>(f.mutable_data());
    o.conditions.flags_size = static_cast<std::size_t>(f.shape(0));
  }
  GmPlan* plan = plan_claim.held() ? kept->plan.get() : nullptr;
  // The entry's time: a plan made for the call checks and sorts t and x
  // in it, as the one-shot call did.
  auto start = std::chrono::steady_clock::now();
  if (!plan) {
    const GmSettings s = kept ? kept->settings : settings_of(deriv, !se_out.is_none(), info, threads, korder);
    own = std::make_unique<GmPlan>(s, workers_claim.held() ? workers->workers.get() : nullptr);
    start = std::chrono::steady_clock::now();
    o.error = prepare(*own, kept ? kept->t : t, kept ? py::array(kept->x) : py::array(x), o, gate);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    plan = own.get();
  }
  py::object columns = py::none();
  if (!o.error) {
    Views v = views(tm, y, bandwidth, est, bw, se_out, bwse_out, info, plan->points());
    o.error = without_gil(gate, [&] {
      start = std::chrono::steady_clock::now();
      const GmError e = plan->smooth(v.batch, v.out, callbacks(o));
      own.reset();  // ends its threads, if it has its own, before the GIL is taken again
      o.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return e;
    });
    if (info && !o.error) columns = info_columns(v.infos);
  }
  o.signals.rethrow();
  return py::make_tuple(condition_list(o.conditions), error_tuple(o.error), o.seconds, columns);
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
  mod.def("make_plan", &make_plan, py::arg("t"), py::arg("x"), py::arg("deriv"), py::arg("se"), py::arg("info"),
          py::arg("threads"), py::arg("check_signals"), py::arg("gate"), py::arg("korder") = 0);
  mod.def(
      "korders",
      [](int deriv) {
        const GmKorders a = gm_korders(deriv);
        py::list orders;
        for (int j = 0; j < a.count; ++j) orders.append(a.order[j]);
        return orders;
      },
      py::arg("deriv"), "The kernel orders with a plug-in rule for derivative order deriv, deriv + 2 first.");
  mod.def("smooth", &smooth, py::arg("plan"), py::arg("t"), py::arg("tm"), py::arg("y"), py::arg("x"),
          py::arg("deriv"), py::arg("bandwidth"), py::arg("se"), py::arg("info"), py::arg("bwse"), py::arg("est"),
          py::arg("bw"), py::arg("workers"), py::arg("threads"), py::arg("check_signals"), py::arg("gate"),
          py::arg("korder") = 0, py::arg("flags") = py::none());
  mod.def(
      "condition_slots",
      [] {
        py::list names;
        for (int c = 0; c < Conditions::kSlots; ++c) names.append(slot_name(c));
        return py::make_tuple(names, Conditions::kNeedShift);
      },
      "The names of the bits that smooth sets in flags, and the shift of MissingData's need.");
}
