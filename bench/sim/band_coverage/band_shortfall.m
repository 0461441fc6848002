% band_shortfall  Where the t band's coverage falls short with plug-in bandwidths.
%
%   band_shortfall ()
%   band_shortfall (R, ns)
%   band_shortfall (R, ns, noises)
%
%   The settings of band_coverage.m (the same curves, designs, noise and
%   seeds; R replicates per design, default 400; ns default [40 100]), at
%   the interior points 0.2, 0.25, ..., 0.8. Per design, noise and nue
%   (the curves and random designs pooled), the coverage of the estimates'
%   Monte-Carlo mean by:
%     t      the t band of gmsmooth_band, plug-in bandwidths;
%     t+h    the t band with se^2 + (d est / d h)^2 var(h): the estimate's
%            own sensitivity to the bandwidth (each replicate's central
%            difference at h (1 +- 0.05)) times the Monte-Carlo variance
%            of the plug-in bandwidth of its design, the part of the
%            estimate's spread that a fixed-bandwidth se leaves out;
%     t+p    the band of gmsmooth_band with info: se^2 + bwse^2, the
%            bandwidth's spread that each replicate's own data predict;
%   and sd(log h), the plug-in bandwidth's relative spread; Vh/V, the mean
%   over the points of that part over the estimates' variance; worst, the
%   lowest coverage of one point (t band) and where it lies (t and the
%   truth's curvature rank: 'peak' where |f^(nue+2)| is in its top third).
%
%   Run from the source tree:
%     octave-cli --no-history --eval "addpath('build/octave', 'bench/sim/band_coverage'); band_shortfall ()"

function band_shortfall (R, ns, noises)
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
  if nargin < 1, R = 400; end
  if nargin < 2, ns = [40 100]; end
  if nargin < 3, noises = [0.02 0.10]; end
  designs = {'uniform', 'random'};
  tt = 0.2:0.05:0.8;
  printf ('%-8s %5s %4s %3s | %6s %6s %6s | %9s %6s | %s\n', 'design', 'noise', 'n', 'nue', 't', ...
          't+h', 't+p', 'sd(log h)', 'Vh/V', 'worst point (t band)');
  for d = 1:2
    for p = 1:numel (noises)
      for n = ns
        for nue = 0:2
          acc = zeros (1, 5); worst = [1 0 0]; nsets = 0;
          for c = 1:3
            for k = 1:band_ndesigns (designs{d})
              t = band_design (designs{d}, n, band_seed (n, c, k, nue, d, p));
              [v, w] = one (t, c, noises(p), nue, tt, R);
              acc = acc + v; nsets = nsets + 1;
              if w(1) < worst(1), worst = [w(1) w(2) c]; end
            end
          end
          acc = acc / nsets;
          printf ('%-8s %4d%% %4d %3d | %6.1f %6.1f %6.1f | %9.3f %6.2f | %.1f at %.2f (curve %d)\n', ...
                  designs{d}, round (100 * noises(p)), n, nue, 100 * acc(1), 100 * acc(2), ...
                  100 * acc(5), acc(3), acc(4), 100 * worst(1), worst(2), worst(3));
        end
      end
    end
  end
end

function [v, w] = one (t, c, noise, nue, tt, R)
  Y = band_sample (t, c, noise, R);
  [E, B, S, info] = gmsmooth (t, Y, tt, nue);
  [~, ~, q] = gmsmooth_band (E, S, info.dof);
  mu = mean (E, 1);
  Ep = gmsmooth (t, Y, tt, nue, 1.05 * B);
  Em = gmsmooth (t, Y, tt, nue, 0.95 * B);
  slope = (Ep - Em) ./ (0.1 * repmat (B, 1, numel (tt)));
  vh = var (B);
  Sh = sqrt (S .^ 2 + slope .^ 2 * vh);
  hit = abs (E - mu) <= q .* S;
  hith = abs (E - mu) <= q .* Sh;
  V = var (E, 0, 1);
  share = mean (slope .^ 2, 1) * vh ./ V;
  [cw, j] = min (mean (hit, 1));
  [lo, hi] = gmsmooth_band (E, S, info);
  hitp = mean (mean (lo <= mu & mu <= hi));
  v = [mean(hit(:)), mean(hith(:)), std(log (B)), mean(share(isfinite (share))), hitp];
  w = [cw, tt(j)];
end
