// Runs of equal design points (ties) and the statistics of their
// observations, found as a scan over the points moves on.
#pragma once

// The run of equal design points that holds a point: its first and last
// index, and the mean, mean square and variance (divisor k) of its k
// observations, each summed in increasing index. A point without a tie is a
// run of one: mean y, mean square y * y, variance 0.
struct Run {
  int first = 0;
  int last = -1;
  double mean = 0.0;
  double msq = 0.0;
  double var = 0.0;
  double dev = 0.0;  // sum of squared deviations from the mean
  int size() const { return last - first + 1; }
  bool contains(int i) const { return first <= i && i <= last; }
};

// Finds the run of point i among t[0..n-1] (non-decreasing) with the
// observations y, keeping the last three runs found so that a scan that
// looks at a point and its neighbours computes each run once.
class RunCursor {
 public:
  RunCursor(const double* t, const double* y, int n) : t_(t), y_(y), n_(n) {}

  const Run& at(int i) {
    for (const Run& r : cache_) {
      if (r.contains(i)) return r;
    }
    Run& r = cache_[next_];
    next_ = (next_ + 1) % 3;
    r = make(i);
    return r;
  }

 private:
  Run make(int i) const {
    Run r;
    r.first = i;
    r.last = i;
    while (r.first > 0 && t_[r.first - 1] == t_[i]) --r.first;
    while (r.last < n_ - 1 && t_[r.last + 1] == t_[i]) ++r.last;
    if (r.first == r.last) {
      r.mean = y_[i];
      r.msq = y_[i] * y_[i];
      return r;
    }
    const double k = r.size();
    double sum = 0.0;
    double sumsq = 0.0;
    for (int j = r.first; j <= r.last; ++j) {
      sum = sum + y_[j];
      sumsq = sumsq + y_[j] * y_[j];
    }
    r.mean = sum / k;
    r.msq = sumsq / k;
    double dev = 0.0;
    for (int j = r.first; j <= r.last; ++j) dev = dev + (y_[j] - r.mean) * (y_[j] - r.mean);
    r.dev = dev;
    r.var = dev / k;
    return r;
  }

  const double* t_;
  const double* y_;
  int n_;
  Run cache_[3];
  int next_ = 0;
};
