// Shared state of one zederi call, handed from stage to stage.
#pragma once

#include <cstddef>

// Every smoothing of the estimator uses its one bandwidth for all points.
constexpr int kLocbw = 0;

// The parameters of the call and the values that its stages share. Columns
// are 1-based as in the work-array layout: wdat column j, row i (0..n) is
// wdat[(j - 1) * (n + 1) + i]; wgrid column k, row j (1..m1) is
// wgrid[(k - 1) * m1 + j - 1].
struct ZState {
  const double* t;
  const double* obs;
  int n;
  const double* tt;
  int ntt;
  int hetero;
  int nue;
  int& korder;
  int keepmid;
  int& bgiven;
  int m1;
  double& fleft;
  double& fright;
  double* sseq;
  double& sigma2;
  double* wdat;
  double* wgrid;
  double& bw;
  double* est;

  double sleft = 0.0;   // design range extended by half a spacing
  double sright = 0.0;
  double bwlo = 0.0;    // bandwidth bounds of the plug-in
  double bwhi = 0.0;
  int seqmade = 0;      // 1 when this call built the sequence
  double sigin = 0.0;   // sigma2 on entry
  double fitm = 0.0;    // fit measure of the latest variance estimate
  int ilo = 1;          // design points of the functional interval
  int ihi = 0;
  int nfun = 0;
  double vsum = 0.0;    // functional sum
  bool refined = false; // a refined variance has been adopted

  // Row 0 of wdat column j; row i is wcol(j)[i].
  double* wcol(int j) const { return wdat + static_cast<std::ptrdiff_t>(j - 1) * (n + 1); }
  // Row 1 of wgrid column k; row j is gcol(k)[j - 1].
  double* gcol(int k) const { return wgrid + static_cast<std::ptrdiff_t>(k - 1) * m1; }
};

// Weights of the design points and the grid on the functional interval, and
// the residual variance or the variance function (into wdat column 4).
void zweights(ZState& z);

// Functional sum and, when this call built the sequence and keepmid is 0,
// the smoothed sequence with its functional sum.
void zfunctional(ZState& z);

// Plug-in bandwidth iteration; writes z.bw.
void zplugin(ZState& z);

// The fixed factors of the plug-in rule for nue with kernel order korder
// (the pairs (0,2), (0,4), (1,3), (2,4)) on n design points with functional
// sum vsum: the rule's numerator pnum, the inflation infl from the bandwidth
// to the derivative's bandwidth, and the number of iterations itmax.
struct PluginConstants {
  double pnum;
  double infl;
  int itmax;
};
PluginConstants plugin_constants(const int& nue, const int& korder, const int& n,
                                 const double& vsum);

// Variance refinement after the final estimate. Returns true when a refined
// variance was adopted and the call must go back to the functional sum.
bool zrefine(ZState& z);

// Variance function from the smoothed squared pseudo-residuals (hetero != 0).
void zvarfun(ZState& z);
