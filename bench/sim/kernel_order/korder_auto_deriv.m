function raw = korder_auto_deriv(moddir, nrep, ns, nue)
% korder_auto_deriv  The kernel order chosen by the data ('auto') for a derivative, against orders nue + 2 and nue + 4 and smooth.spline
%
%   raw = korder_auto_deriv(MODDIR, NREP, NS, NUE)
%
%   The derivative NUE (1 or 2) of the curves of korder_auto.m (logistic,
%   growth spurt, shifted sine, sharp peak; noise sd 2 % and 10 % of the
%   curve's range; equispaced and sorted uniform random designs on [0, 1]),
%   NREP replicates at each n of NS, estimated at 51 points over the whole
%   range of the design, ends included, by the MEX function in MODDIR with
%   'korder' 'auto', nue + 2 and nue + 4 (plug-in bandwidths), with 30
%   given bandwidths log-spaced from R / (2 n) to R for each order (the
%   best of both orders counts, for the whole range and for the interior
%   apart), and by smooth.spline with GCV (spline_peer.R, its derivative).
%   The error is the mean squared error over the 51 points (whole) and over
%   those of the middle 80 % of the range (interior).
%
%   Returns one row per replicate (korder_auto_summary prints the tables):
%     1 setting   2 n  3 design  4 curve  5 noise
%     6-7 auto (whole, interior)   8-9 order nue + 2   10-11 order nue + 4
%     12-13 best fixed bandwidth   14-15 smooth.spline
%     16 order auto took  17-18 bandwidths of nue + 2 and nue + 4
%     19-20 the rule's estimated errors of nue + 2 and nue + 4 (the mean of
%     se^2 at up to 64 design points spread by rank, times
%     1 + (2 nue + 1) / (2 (k - nue)))
%     21 the order 'auto' takes for the curve itself (nue 0) on the same data

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
addpath(moddir);
w = warning('off', 'all');
curves = {'logistic', 'spurt', 'sine', 'peak'};
designs = {'uniform', 'random'};
noises = [0.02 0.10];
ntt = 51;
ngrid = 30;
ks = [nue + 2, nue + 4];
raw = [];
jobs = {};
setting = 0;
for n = ns
  for id = 1:2
    for ic = 1:4
      for noise = noises
        setting = setting + 1;
        kind = curves{ic};
        sd = noise * growth_range(kind);
        for r = 1:nrep
          seed = 90000 + 1000 * setting + 100 * nue + r + 7 * n;
          [t, y] = draw_sample(designs{id}, @(x) growth_truth(kind, x, 0), sd, n, seed);
          R = t(end) - t(1);
          tt = linspace(t(1), t(end), ntt);
          inner = tt >= t(1) + 0.1 * R & tt <= t(end) - 0.1 * R;
          [~, h] = study_grid(t, 1, ngrid, [0.5 1]);
          g = growth_truth(kind, tt, nue);
          cnt = min(64, n);
          ts = t(1 + floor((0:cnt - 1) * (n - 1) / (cnt - 1)));
          [ea, ~, ~, info] = gmsmooth(t, y, tt, nue, 'korder', 'auto');
          [~, ~, ~, info0] = gmsmooth(t, y, tt, 0, 'korder', 'auto');
          row = [setting, n, id, ic, noise, errs(ea, g, inner)];
          est = cell(1, 2); bw = zeros(1, 2); rule = zeros(1, 2);
          for j = 1:2
            [e, b, s] = gmsmooth(t, y, [tt ts], nue, 'korder', ks(j));
            est{j} = e(1:ntt);
            bw(j) = b;
            rule(j) = mean(s(ntt + 1:end) .^ 2) * (1 + (2 * nue + 1) / (2 * (ks(j) - nue)));
            row = [row, errs(est{j}, g, inner)]; %#ok<AGROW>
          end
          Y = repmat(y, ngrid, 1);
          best = [Inf Inf];
          for j = 1:2
            f = gmsmooth(t, Y, tt, nue, h, 'korder', ks(j));
            d = (f - repmat(g, ngrid, 1)) .^ 2;
            best = min(best, [min(mean(d, 2)), min(mean(d(:, inner), 2))]);
          end
          raw(end + 1, :) = [row, best, NaN, NaN, info.korder, bw, rule, info0.korder]; %#ok<AGROW>
          jobs{end + 1} = {t, y, tt, g, inner}; %#ok<AGROW>
        end
      end
    end
  end
end
raw(:, 14:15) = spline_errs(jobs, nue);
warning(w);
end

function e = errs(est, g, inner)
d = (est - g) .^ 2;
e = [mean(d), mean(d(inner))];
end

% The errors of smooth.spline's derivative nue (GCV) for each job {t, y, tt, g, inner}.
function e = spline_errs(jobs, nue)
v = r_peer('spline_peer.R', jobs, nue);
e = zeros(numel(jobs), 2);
for j = 1:numel(jobs)
  g = jobs{j}{4};
  e(j, :) = errs(v(j, 1:numel(g)), g, jobs{j}{5});
end
end
