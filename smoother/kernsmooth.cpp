// Smoother entry: hands its arguments to the direct or the updating method.
#include "smoother/smoother.h"

void kernsmooth(const double* t, const double* obs, const int& n,
                const double& bw, const int& nue, const int& korder,
                const int& locbw, const double* sseq, const double* tt,
                const int& ntt, double* est) {
  kerndirect(t, obs, n, bw, nue, korder, locbw, sseq, tt, ntt, est);
}
