// How long a call goes without asking the host whether to stop, and how
// soon it returns once the host says stop, for one long curve through
// gmsmooth_run, with workers kept as the MEX entry keeps them for its
// session (so that, as there, the call does not wait for the release of
// its work memory).
//
//   gm_latency n nue nout points bw [stop_after_s]
//
// n design points on [0, 1] (a sine plus noise), derivative nue, nout
// outputs (2: estimates and bandwidth, 3: with standard errors), points
// "asc" (400 ascending), "random" (400 in random order), "all" (every
// design point, ascending), "shuffled" (n points in random order) or
// "design" (400 ascending, the design points and the data shuffled
// together, which the call sorts back), bw the
// given bandwidth (0: chosen by the plug-in). With stop_after_s the stop
// check turns true that many seconds into the call. Prints one line: the
// call's time, the number of checks, the longest stretch between two checks
// (and from the start to the first, and from the last to the return) with
// the time it began, and the time from the stop to the return. With
// GM_LATENCY_GAPS=s in the environment it also lists every stretch longer
// than s seconds, with the monotonic clock's time of the call's start.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mex/gmcore.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

std::vector<double> output_points(const std::string& kind, int n, const std::vector<double>& t) {
  std::mt19937_64 rng(7);
  std::vector<double> tt;
  if (kind == "asc" || kind == "random" || kind == "design") {
    for (int j = 0; j < 400; ++j) tt.push_back(j / 399.0);
  } else {
    tt = t;
  }
  if (kind == "random" || kind == "shuffled") std::shuffle(tt.begin(), tt.end(), rng);
  (void)n;
  return tt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: gm_latency n nue nout asc|random|all|shuffled|design bw [stop_after_s]\n");
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const double nue = std::atof(argv[2]);
  const int nout = std::atoi(argv[3]);
  const std::string kind = argv[4];
  const double bw = std::atof(argv[5]);
  const double stop_after = argc > 6 ? std::atof(argv[6]) : -1.0;

  std::vector<double> t(n), y(n);
  std::mt19937_64 rng(3);
  std::normal_distribution<double> noise(0.0, 0.1);
  for (int i = 0; i < n; ++i) {
    t[i] = static_cast<double>(i) / (n - 1);
    y[i] = std::sin(2.0 * M_PI * t[i]) + noise(rng);
  }
  const std::vector<double> tt = output_points(kind, n, t);
  if (kind == "design") {
    std::mt19937_64 mix(11);
    std::vector<int> p(n);
    for (int i = 0; i < n; ++i) p[i] = i;
    std::shuffle(p.begin(), p.end(), mix);
    std::vector<double> t2(n), y2(n);
    for (int i = 0; i < n; ++i) {
      t2[i] = t[p[i]];
      y2[i] = y[p[i]];
    }
    t.swap(t2);
    y.swap(y2);
  }
  const double bin = bw;
  GmArray in[kMaxInputs];
  const auto vec = [](const std::vector<double>& v) {
    GmArray a;
    a.data = v.data();
    a.rows = 1;
    a.cols = v.size();
    return a;
  };
  in[kInT] = vec(t);
  in[kInDat] = vec(y);
  in[kInTt] = vec(tt);
  in[kInNue].data = &nue;
  in[kInNue].rows = in[kInNue].cols = 1;
  in[kInBin].data = &bin;
  in[kInBin].rows = in[kInBin].cols = 1;
  const int nrhs = bw > 0.0 ? 5 : 4;

  // The outputs as Octave makes them: mxCreateDoubleMatrix writes zeros
  // to every element (0.28 s for 5*10^7 elements).
  std::vector<std::vector<double>> out(kMaxOutputs);
  const GmCreate create = [&out](int pos, std::size_t rows, std::size_t cols) {
    out[pos].assign(rows * cols, 0.0);
    return out[pos].data();
  };
  const GmSink sink = [](const GmMessage&) {};

  const char* gaps_env = std::getenv("GM_LATENCY_GAPS");
  const double list_above = gaps_env ? std::atof(gaps_env) : -1.0;
  std::vector<std::pair<double, double>> listed;  // (start, length)
  const std::thread::id caller = std::this_thread::get_id();
  bool foreign = false;
  long checks = 0;
  double longest = 0.0, longest_at = 0.0;
  Clock::time_point start, last;
  bool said_stop = false;
  const GmStop stop = [&] {
    const Clock::time_point now = Clock::now();
    if (std::this_thread::get_id() != caller) foreign = true;
    ++checks;
    const double gap = seconds(last, now);
    if (list_above >= 0.0 && gap > list_above) listed.push_back({seconds(start, last), gap});
    if (gap > longest) {
      longest = gap;
      longest_at = seconds(start, last);
    }
    last = now;
    if (stop_after >= 0.0 && seconds(start, now) >= stop_after) {
      said_stop = true;
    }
    return said_stop;
  };
  GmWorkers workers;
  start = last = Clock::now();
  const GmError err = gmsmooth_run(nout, nrhs, in, create, sink, stop, &workers);
  const Clock::time_point end = Clock::now();
  const double tail = seconds(last, end);
  if (list_above >= 0.0 && tail > list_above) listed.push_back({seconds(start, last), tail});
  if (tail > longest) {
    longest = tail;
    longest_at = seconds(start, last);
  }
  std::printf("n %d nue %g nout %d points %s bw %g: %s %.3f s, %ld checks, longest gap %.3f s at %.3f s",
              n, nue, nout, kind.c_str(), bw, err ? err.id : "ok", seconds(start, end), checks, longest,
              longest_at);
  // From the moment the stop was raised, not from the check that saw it.
  if (said_stop) std::printf(", stop to return %.3f s", seconds(start, end) - stop_after);
  if (foreign) std::printf(", CHECKED FROM A WORKER THREAD");
  std::printf("\n");
  if (list_above >= 0.0) {
    std::printf("start %.6f (monotonic)\n", std::chrono::duration<double>(start.time_since_epoch()).count());
    for (const auto& g : listed) std::printf("  gap %.3f s at %.3f s\n", g.second, g.first);
  }
  return 0;
}
