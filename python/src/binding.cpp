// Python binding of the gmsmooth core: one call of gmsmooth_run over arrays
// that the Python layer has checked and laid out, with the GIL released
// while the core computes. The Python layer owns every argument check and
// every text the user reads; this file only converts, runs and collects.
//
// Layout: the core reads column-major arrays. A C-ordered NumPy array of
// shape (n, m) is a column-major m x n matrix, so the curves arrive as an
// (n, m) C array (curve r in column r) and the estimates leave as an
// (npoints, m) C array.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <unistd.h>
#include <condition_variable>
#include <string>
#include <vector>

#include "gateway/gmcore.h"

namespace py = pybind11;

namespace {

using CArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Kept worker threads with the lock that lets one call at a time use them.
// A process forked from the one that made them has none of their threads:
// there they are never used, and never ended either (ending them would wait
// for threads that do not exist); the calls of the child run on workers of
// their own.
struct Workers {
  pid_t owner = getpid();
  std::unique_ptr<GmWorkers> workers = std::make_unique<GmWorkers>();
  std::mutex busy;
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    if (!ours()) static_cast<void>(workers.release());
  }
  bool ours() const { return getpid() == owner; }
};

// The conditions of one call, per condition: how many distinct curves
// reported it, the first three of them, and the order in which the
// conditions first occurred. Messages arrive in curve order.
struct Seen {
  std::size_t curves = 0;
  std::array<std::size_t, 3> first{};
  std::size_t last = 0;
  int value = 0;
};

struct Conditions {
  static constexpr int kCount = static_cast<int>(Condition::NumThreads) + 1;
  // A given bandwidth set to its upper bound is counted apart from one set
  // to its lower bound, in this extra slot.
  static constexpr int kClampedUpper = kCount;
  std::array<Seen, kCount + 1> seen{};
  std::vector<int> order;

  void add(const GmMessage& m) {
    int c = static_cast<int>(m.report.what);
    if (c < 0 || c >= kCount) return;
    if (m.report.what == Condition::BandwidthClamped && m.report.value == 2) c = kClampedUpper;
    Seen& s = seen[c];
    if (s.curves == 0) {
      order.push_back(c);
      s.value = m.report.value;
    } else if (m.curve == s.last) {
      return;
    }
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
  }
  return "Unknown";
}

// The core takes its thread count from GMSMOOTH_NUM_THREADS. Calls that
// ask for the same count (0: the user's setting) run side by side; a call
// that asks for another one waits until none is running, sets the variable
// and lets the calls of its count in. The variable changes only while no
// call runs, so that no call reads it while it changes, and it is the
// user's again whenever no call runs.
class ThreadGate {
 public:
  void enter(int threads) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return active_ == 0 || current_ == threads; });
    if (current_ != threads) {
      user_.reset();
      if (const char* value = std::getenv(kName)) user_ = std::string(value);
      setenv(kName, std::to_string(threads).c_str(), 1);
      current_ = threads;
    }
    ++active_;
  }
  void leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--active_ > 0) return;
    if (current_ != 0) {
      if (user_) {
        setenv(kName, user_->c_str(), 1);
      } else {
        unsetenv(kName);
      }
      current_ = 0;
    }
    changed_.notify_all();
  }

 private:
  static constexpr const char* kName = "GMSMOOTH_NUM_THREADS";
  std::mutex mutex_;
  std::condition_variable changed_;
  int active_ = 0;
  int current_ = 0;
  std::optional<std::string> user_;
};

// A process forked while other threads were in a call gets a new gate (the
// child runs only the thread that forked, so no call is in it there).
ThreadGate* g_gate = new ThreadGate;

void new_gate_after_fork() { g_gate = new ThreadGate; }

class ThreadSetting {
 public:
  explicit ThreadSetting(int threads) : gate_(*g_gate) { gate_.enter(threads); }
  ~ThreadSetting() { gate_.leave(); }
  ThreadSetting(const ThreadSetting&) = delete;
  ThreadSetting& operator=(const ThreadSetting&) = delete;

 private:
  ThreadGate& gate_;
};

// The interrupt check: asks Python for pending signals at most every
// kSignalPoll, taking the GIL only then, so that a call costs other
// Python threads little. A signal handler that raised (Ctrl-C's
// KeyboardInterrupt) is kept and the core is told to stop.
constexpr std::chrono::milliseconds kSignalPoll{40};

struct SignalCheck {
  bool enabled = false;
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
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) PyErr_Fetch(&type, &value, &trace);
    return raised();
  }
};

// The records of the curves as a dict of (m,) arrays: bandwidth,
// variance, dof, korder, nobs (float64), chosen, refined (bool) and bound
// (int8: 0 inside the bounds, 1 at the lower, 2 at the upper).
py::dict info_columns(const std::vector<GmCurveInfo>& infos) {
  const auto m = static_cast<py::ssize_t>(infos.size());
  py::array_t<double> bandwidth(m), variance(m), dof(m), korder(m), nobs(m);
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
  return d;
}

// run(t, y, x, deriv, bandwidth, se, want_info, workers, threads, check_signals):
// t (n,) or (n, m) as y, y (n, m) with curve r in column r, x (npoints,), bandwidth None
// or (1,) or (m,). Returns (estimates (npoints, m), bandwidths (m,),
// standard errors (npoints, m) or None, conditions, error, seconds, info):
// conditions a list of (name, curves, first curves, value) in order of
// first occurrence, error None or (identifier, text, text in Python's terms
// or None), seconds the time
// spent in the core (for the benchmarks of the binding's overhead), info
// None or the dict of info_columns (with want_info). A raised signal
// handler's exception is raised again.
py::tuple run(const CArray& t, const CArray& y, const CArray& x, int deriv, const std::optional<CArray>& bandwidth,
              bool se, bool want_info, Workers* workers, int threads, bool check_signals) {
  // t is one design for all curves (n,), or one per curve laid out as y.
  const bool per_curve = t.ndim() == 2;
  if ((t.ndim() != 1 && !per_curve) || y.ndim() != 2 || x.ndim() != 1 || y.shape(0) != t.shape(0) ||
      (per_curve && t.shape(1) != y.shape(1)))
    throw py::value_error("gmsmooth._core.run: arrays of unexpected shape");
  const std::size_t n = static_cast<std::size_t>(t.shape(0));
  const std::size_t m = static_cast<std::size_t>(y.shape(1));
  const double nue = deriv;
  GmArray in[kMaxInputs];
  in[kInT] = per_curve ? GmArray{t.data(), m, n} : GmArray{t.data(), 1, n};
  in[kInDat] = GmArray{y.data(), m, n};
  in[kInTt] = GmArray{x.data(), 1, static_cast<std::size_t>(x.shape(0))};
  in[kInNue] = GmArray{&nue, 1, 1};
  int nrhs = 4;
  if (bandwidth) {
    if (bandwidth->ndim() != 1) throw py::value_error("gmsmooth._core.run: bandwidth of unexpected shape");
    in[kInBin] = GmArray{bandwidth->data(), static_cast<std::size_t>(bandwidth->shape(0)), 1};
    nrhs = 5;
  }
  // What each curve used comes with the standard errors (its degrees of
  // freedom are those of the variance behind them).
  const int nlhs = want_info ? 4 : se ? 3 : 2;
  std::vector<GmCurveInfo> infos;

  std::array<py::object, kMaxOutputs> out;
  bool create_failed = false;
  const GmCreate create = [&](int pos, std::size_t rows, std::size_t cols) -> double* {
    py::gil_scoped_acquire gil;
    try {
      std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(rows)};
      if (pos != kOutBw) shape = {static_cast<py::ssize_t>(cols), static_cast<py::ssize_t>(rows)};
      py::array_t<double> a(shape);
      double* data = a.mutable_data();
      out[pos] = std::move(a);
      return data;
    } catch (py::error_already_set& e) {
      create_failed = true;
      throw std::bad_alloc();
    }
  };
  Conditions conditions;
  const GmSink sink = [&conditions](const GmMessage& m) { conditions.add(m); };
  SignalCheck signals;
  signals.enabled = check_signals;
  const GmStop stop = [&signals] { return signals(); };

  GmError err;
  double seconds = 0.0;
  {
    py::gil_scoped_release release;
    ThreadSetting setting(threads);
    // Kept workers serve one call at a time; a call that finds them busy
    // (another Python thread's call) runs on workers of its own.
    std::unique_lock<std::mutex> lock;
    GmWorkers* kept = nullptr;
    if (workers && workers->ours()) {
      lock = std::unique_lock<std::mutex>(workers->busy, std::try_to_lock);
      if (lock.owns_lock()) kept = workers->workers.get();
    }
    const auto start = std::chrono::steady_clock::now();
    err = gmsmooth_run(nlhs, nrhs, in, create, sink, stop, kept, want_info ? &infos : nullptr);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (signals.raised()) {
    PyErr_Restore(signals.type, signals.value, signals.trace);
    throw py::error_already_set();
  }
  py::list found;
  for (const int c : conditions.order) {
    const Seen& s = conditions.seen[c];
    py::list first;
    for (std::size_t k = 0; k < s.curves && k < s.first.size(); ++k) first.append(s.first[k]);
    const char* name = c == Conditions::kClampedUpper ? "BandwidthClampedUpper"
                                                     : condition_name(static_cast<Condition>(c));
    found.append(py::make_tuple(name, s.curves, first, s.value));
  }
  py::object error = py::none();
  if (err) {
    const std::string id = create_failed ? "gmsmooth:outOfMemory" : err.id;
    // Today's core words its texts for MATLAB and Octave only: no text in
    // Python's terms (the third element) to go with it.
    error = py::make_tuple(id, std::string(err.text), py::none());
  }
  py::object none = py::none();
  py::object info = none;
  if (want_info && !err) info = info_columns(infos);
  return py::make_tuple(out[kOutEst] ? out[kOutEst] : none, out[kOutBw] ? out[kOutBw] : none,
                        out[kOutSe] ? out[kOutSe] : none, found, error, seconds, info);
}

}  // namespace

PYBIND11_MODULE(_core, mod) {
  mod.doc() = "Binding of the gmsmooth core; use the gmsmooth package instead.";
  pthread_atfork(nullptr, nullptr, new_gate_after_fork);
  py::class_<Workers>(mod, "Workers", "Worker threads kept from one call to the next.").def(py::init<>());
  mod.def("run", &run, py::arg("t"), py::arg("y"), py::arg("x"), py::arg("deriv"), py::arg("bandwidth"),
          py::arg("se"), py::arg("want_info"), py::arg("workers"), py::arg("threads"), py::arg("check_signals"));
}
