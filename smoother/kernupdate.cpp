// Updating method: kernel estimates from moments carried from point to point.
#include <cmath>
#include <limits>

#include "smoother/bounds.h"
#include "smoother/moments.h"
#include "smoother/powers.h"
#include "smoother/smoother.h"

namespace {

// The fixed inputs of one smoothing run and the moment recursion factors.
struct Run {
  const double* obs;
  const double* sseq;
  int n;
  int kp1;
  double rec1[7];
  double rec2[7];
};

// Adds (sign 1) or removes (sign -1) the cells from, from + step, ..., to
// (step = +1 or -1, from and to in 1..n) in that order, each exactly as
// momupdate would. A boundary shared by two cells of the run is evaluated
// once: cell i's upper end is the next cell's lower end going up, its
// lower end the next cell's upper end going down.
void cellrun(const Run& run, double* mom, const int from, const int to,
             const int step, const double x, const double hh, const int sign) {
  const double inv = 1.0 / hh;
  double pnear[7];
  double pfar[7];
  // The boundary of the first cell that the run starts from.
  const int first = step > 0 ? from - 1 : from;
  legendrevalues((x - run.sseq[first]) * inv, run.rec1, run.rec2, run.kp1, pnear);
  for (int i = from;; i += step) {
    const int other = step > 0 ? i : i - 1;
    legendrevalues((x - run.sseq[other]) * inv, run.rec1, run.rec2, run.kp1, pfar);
    // plow, phigh: P at the cell's lower and upper end.
    const double* plow = step > 0 ? pnear : pfar;
    const double* phigh = step > 0 ? pfar : pnear;
    const double y = run.obs[i - 1];
    if (sign == 1) {
      for (int k = 0; k < run.kp1; ++k) mom[k] = mom[k] + (plow[k] - phigh[k]) * y;
    } else {
      for (int k = 0; k < run.kp1; ++k) mom[k] = mom[k] + (phigh[k] - plow[k]) * y;
    }
    for (int k = 0; k < run.kp1; ++k) pnear[k] = pfar[k];
    if (i == to) break;
  }
}

// Moments of the full cells of the window [lo, hi] (centre x, scale hh),
// summed from zero in ascending cell order. Cells whose lower end lies
// below lo form a prefix of the non-decreasing sequence, found by bisection
// over 1..n; cells are then added until one reaches above hi. Leaves
// cfirst = the first cell not below lo (n + 1 if none) and clast = the last
// cell added (cfirst - 1 if none).
void buildmoments(const Run& run, const double lo, const double hi,
                  const double x, const double hh, double* mom, int& cfirst,
                  int& clast) {
  for (int k = 0; k < 7; ++k) mom[k] = 0.0;
  int a = 1;
  int b = run.n + 1;
  while (a < b) {
    const int mid = a + (b - a) / 2;
    if (run.sseq[mid - 1] < lo) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  cfirst = a;
  int i = cfirst;
  while (i <= run.n && !(run.sseq[i] > hi)) ++i;
  clast = i - 1;
  if (cfirst <= clast) cellrun(run, mom, cfirst, clast, 1, x, hh, 1);
}

// Farthest distance, in half-widths of the current window, at which a
// window since the last build may lie before the moments are summed afresh.
constexpr double kSpan = 5.5;

// Largest factor by which the scale may shrink below the largest scale
// since the last build before the moments are summed afresh.
constexpr double kShrink = 2.5;

bool finite(const double* mom, const int kp1) {
  for (int k = 0; k < kp1; ++k) {
    if (!std::isfinite(mom[k])) return false;
  }
  return true;
}

}  // namespace

void kernupdate(const double* t, const double* obs, const int& n,
                const double& bw, const int& nue, const int& korder,
                const int& locbw, const double* sseq, const double* tt,
                const int& ntt, double* est) {
  // The moment tables hold at most 7 moments (kernel orders 2 to 6).
  if (korder < 2 || korder > 6) {
    kerndirect(t, obs, n, bw, nue, korder, locbw, sseq, tt, ntt, est);
    return;
  }

  Run run{obs, sseq, n, korder + 1, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}};
  for (int k = 3; k <= run.kp1; ++k) {
    run.rec1[k - 1] = static_cast<double>(2 * k - 1) / static_cast<double>(k);
    run.rec2[k - 1] = -(static_cast<double>(k - 1) / static_cast<double>(k));
  }

  // Bandwidth bounds, the same as the direct method's.
  double bmin = 0.0;
  double bmax = 0.0;
  bandwidth_bounds(t, n, korder, sseq, bmin, bmax);

  double mom[7] = {0, 0, 0, 0, 0, 0, 0};
  double momc[7] = {0, 0, 0, 0, 0, 0, 0};
  double cbound[7] = {0, 0, 0, 0, 0, 0, 0};
  double shift[42] = {0};
  double scale[49] = {0};
  double legtab[49] = {0};
  double dlast = 0.0;
  int tabset = 0;
  int nupd = 0;
  int cfirst = 1;
  int clast = 0;
  // Window ends at the last build or rebuild; the range covered by all
  // windows since then; centre and scale of the previous point.
  double loref = 0.0;
  double hiref = 0.0;
  double spanlo = 0.0;
  double spanhi = 0.0;
  double hhbig = 0.0;  // the largest scale since the last build
  double xprev = 0.0;
  double hhprev = 1.0;
  if (ntt < 1) return;

  for (int j = 0; j < ntt; ++j) {
    const double x = tt[j];
    double h = (locbw == 1) ? est[j] : bw;
    if (h < bmin) h = bmin;
    if (h > bmax) h = bmax;

    // Window of width 2h inside [sseq(0), sseq(n)]; hh is the distance from
    // x to its far end, q the near distance over the far one.
    int ibound = 0;
    double lo = 0.0;
    double hi = 0.0;
    double hh = 0.0;
    if (sseq[0] + h > x) {
      lo = sseq[0];
      hi = 2.0 * h + sseq[0];
      hh = hi - x;
      const double q = (x - sseq[0]) / hh;
      ibound = 1;
      coefboundary(nue, korder, q, ibound, cbound);
    }
    if (h + x > sseq[n]) {
      lo = sseq[n] - 2.0 * h;
      hi = sseq[n];
      hh = x - lo;
      const double q = (sseq[n] - x) / hh;
      ibound = -1;
      coefboundary(nue, korder, q, ibound, cbound);
    }
    if (ibound == 0) {
      hh = h;
      lo = x - h;
      hi = h + x;
    }

    // A bandwidth or output point that is not a number makes every cell
    // weight NaN: the estimate is NaN without summing the whole design, and
    // the next point starts afresh.
    if (std::isnan(lo) || std::isnan(hi) || std::isnan(hh)) {
      est[j] = std::numeric_limits<double>::quiet_NaN();
      nupd = 0;
      continue;
    }

    // Moments of the full cells of the window: summed afresh at the first
    // point, after the rebuild decision fired, and whenever the incremental
    // steps cannot follow the window; otherwise updated.
    bool build = nupd == 0;
    if (build) {
      nupd = 1;
    } else {
      ++nupd;
      // Here 1 <= cfirst <= clast <= n. The steps below rely on the last
      // full cell starting inside the window (else the cells added at the
      // top need not start inside it) and on the first full cell starting
      // at or below hi (else the cells added at the bottom need not end
      // inside it, as after a jump down); a window that is not a number
      // fails the second test.
      build = sseq[clast - 1] < lo || !(hi >= sseq[cfirst - 1]);
      // The vector also holds the rounding residue of every cell removed
      // since the last build; a residue from a window that lies far out in
      // the new scaled coordinate grows like P_kp1 there. With one bandwidth
      // the windows carried stay within 5 half-widths of x; with bandwidths
      // that shrink from point to point they need not.
      build = build || x - spanlo > kSpan * hh || spanhi - x > kSpan * hh;
      // Carrying the vector to a scale smaller by the factor r amplifies its
      // rounding errors by about r^kp1; windows of points far outside the
      // data have large scales, and the next point inside would inherit
      // them. With one bandwidth, points within h/2 of the data keep every
      // scale between h and 2.5 h.
      build = build || hhbig > kShrink * hh;
      if (!build) {
        // Remove the cells that have left the window, with the old centre
        // and scale; then carry the vector over; then add the cells that
        // have come in, with the new ones.
        const int lastfull = clast;
        bool removedtop = false;
        bool removedbottom = false;
        if (sseq[clast] > hi) {
          // From the top down to the first cell that starts at or below hi.
          int i = clast;
          while (i > cfirst && sseq[i - 1] > hi) --i;
          cellrun(run, mom, clast, i, -1, xprev, hhprev, -1);
          removedtop = true;
          clast = i - 1;
        }
        if (sseq[cfirst - 1] < lo) {
          // From the bottom up to the first cell that ends at or above lo. A
          // cell that left at both ends (the window now lies strictly inside
          // it) is removed twice; no full cell remains then, and the build
          // below starts afresh.
          if (cfirst <= lastfull) {
            int i = cfirst;
            while (i < lastfull && sseq[i] < lo) ++i;
            cellrun(run, mom, cfirst, i, 1, xprev, hhprev, -1);
            removedbottom = true;
            cfirst = i + 1;
          }
        }
        const double inv = 1.0 / hh;
        const double d = (x - xprev) * inv;
        const double r = inv * hhprev;
        momshift(mom, scale, run.kp1, d, dlast, r, shift);
        if (!removedtop) {
          // Upward while the next cell ends at or below hi.
          int i = clast;
          while (i < n && !(sseq[i + 1] > hi)) ++i;
          if (i > clast) cellrun(run, mom, clast + 1, i, 1, x, hh, 1);
          clast = i;
        }
        if (!removedbottom) {
          // Downward while the next cell starts at or above lo.
          int i = cfirst;
          while (i > 1 && !(sseq[i - 2] < lo)) --i;
          if (i < cfirst) cellrun(run, mom, cfirst - 1, i, -1, x, hh, 1);
          cfirst = i;
        }
        // Without a full cell the cut cells must be found afresh (the window
        // may lie strictly inside one cell); with none to add, only the
        // bisection of the build runs.
        build = cfirst > clast;
      }
    }
    if (build) {
      buildmoments(run, lo, hi, x, hh, mom, cfirst, clast);
      loref = lo;
      hiref = hi;
      spanlo = lo;
      spanhi = hi;
      hhbig = hh;
    }
    if (lo < spanlo) spanlo = lo;
    if (hi > spanhi) spanhi = hi;
    if (hh > hhbig) hhbig = hh;

    // Estimate: a window inside one cell takes that cell's value; otherwise
    // the full cells' moments plus the two cut cells.
    if (clast >= 1 && lo >= sseq[clast - 1] && hi <= sseq[clast]) {
      est[j] = (nue == 0) ? obs[clast - 1] : 0.0;
    } else {
      for (int k = 0; k < 7; ++k) momc[k] = mom[k];
      if (cfirst != 1) {
        momupdate(momc, run.rec1, run.rec2, run.kp1, obs[cfirst - 2], lo,
                  sseq[cfirst - 1], x, hh, 1);
      }
      if (clast != n) {
        momupdate(momc, run.rec1, run.rec2, run.kp1, obs[clast], sseq[clast],
                  hi, x, hh, 1);
      }
      momestimate(momc, nue, korder, ibound, est[j], cbound, tabset, legtab);
      if (nue > 0) est[j] = est[j] / powdi(hh, nue);
    }

    // Sum afresh at the next point when no cell is full, when the window
    // lies wholly beyond the window of the last build or rebuild (the
    // vector would be carried further than one window), after 100 updated
    // points, or when the vector is no longer finite (not-a-number or
    // infinite data, bandwidths or points).
    if (!(cfirst <= clast) || !(lo <= hiref) || !(hi >= loref) || nupd > 100 ||
        !finite(mom, run.kp1)) {
      nupd = 0;
    }
    xprev = x;
    hhprev = hh;
  }
}
