function [res, raw] = korder_auto(moddir, nrep, ns)
% korder_auto  The kernel order chosen by the data ('auto') against orders 2 and 4 and smooth.spline, for the curve
%
%   korder_auto(MODDIR)                 40 replicates, n = 20, 40, 100, 1000, 10^4
%   [res, raw] = korder_auto(MODDIR, NREP, NS)
%
%   Curves logistic, growth spurt, shifted sine and a sharp peak
%   (growth_truth.m), noise sd 2 % and 10 % of the curve's range,
%   equispaced and sorted uniform random designs on [0, 1]. Every
%   replicate is smoothed by the MEX function in MODDIR with 'korder'
%   'auto', 2 and 4 (plug-in bandwidths), with 30 given bandwidths
%   log-spaced from R / (2 n) to R for each order (the best of both orders
%   counts), and by smooth.spline with GCV (spline_peer.R). The error is
%   the mean squared error at 41 points of the middle 80 % of the range.
%
%   Per setting, worst first (by the median ratio auto / order 2): the
%   share of curves given order 4, median ASE of auto over that of order 2
%   (med a/2), the same for the 90 % quantiles (q90 a/2), order 4 over
%   order 2 (med 4/2), the median over the replicates of auto's ASE over
%   the best fixed bandwidth's (a/best) and auto's median ASE over the
%   spline's (a/spl). Then the criteria for making 'auto' the default:
%   no setting's med a/2 or q90 a/2 above 1.2, their median over the
%   settings below 1, a/best at n >= 1000 at most 1.05 (the median over
%   those settings).
%
%   RAW has a row per replicate: n, design, curve, noise, then the ASE of
%   auto, order 2, order 4, the best fixed bandwidth, the order auto took
%   and the spline's ASE, so that another choice of the order can be
%   scored on the same replicates.
%
%     octave-cli --no-history --norc --quiet \
%       --eval "addpath('bench/sim/kernel_order'); korder_auto('build/octave')"

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
if nargin < 2, nrep = 40; end
if nargin < 3, ns = [20 40 100 1000 1e4]; end
addpath(moddir);
w = warning('off', 'all');
curves = {'logistic', 'spurt', 'sine', 'peak'};
designs = {'uniform', 'random'};
noises = [0.02 0.10];
ntt = 41;
ngrid = 30;
tstart = tic;
keys = [];   % per setting: [n id ic noise]
ase = [];    % per replicate: [setting auto k2 k4 best korder]
jobs = {};
setting = 0;
for n = ns
  for id = 1:2
    for ic = 1:4
      for noise = noises
        setting = setting + 1;
        keys(setting, :) = [n id ic noise]; %#ok<AGROW>
        kind = curves{ic};
        sd = noise * growth_range(kind);
        for r = 1:nrep
          seed = 70000 + 1000 * setting + r;
          [t, y] = draw_sample(designs{id}, @(x) growth_truth(kind, x, 0), sd, n, seed);
          [tt, h] = study_grid(t, ntt, ngrid, [0.5 1]);
          g = growth_truth(kind, tt, 0);
          [ea, ~, ~, info] = gmsmooth(t, y, tt, 'korder', 'auto');
          e2 = gmsmooth(t, y, tt, 'korder', 2);
          e4 = gmsmooth(t, y, tt, 'korder', 4);
          Y = repmat(y, ngrid, 1);
          f2 = gmsmooth(t, Y, tt, 0, h, 'korder', 2);
          f4 = gmsmooth(t, Y, tt, 0, h, 'korder', 4);
          best = min([mean_sq_error(f2, g); mean_sq_error(f4, g)]);
          ase(end + 1, :) = [setting, mean((ea - g) .^ 2), mean((e2 - g) .^ 2), mean((e4 - g) .^ 2), ...
                             best, info.korder]; %#ok<AGROW>
          jobs{end + 1} = {t, y, tt, g}; %#ok<AGROW>
        end
      end
    end
  end
end
fprintf('gmsmooth (%d replicates): %.0f s\n', nrep, toc(tstart));
spl = spline_ase(jobs);
warning(w);
raw = [keys(ase(:, 1), :), ase(:, 2:6), spl];
res = zeros(setting, 10);
for s = 1:setting
  sel = ase(:, 1) == s;
  a = ase(sel, :);
  res(s, :) = [keys(s, :), mean(a(:, 6) == 4), median(a(:, 2)) / median(a(:, 3)), ...
               quant(a(:, 2), 0.9) / quant(a(:, 3), 0.9), median(a(:, 4)) / median(a(:, 3)), ...
               median(a(:, 2) ./ a(:, 5)), median(a(:, 2)) / median(spl(sel))];
end
[~, order] = sort(max(res(:, 6), res(:, 7)), 'descend');
fprintf('%6s %-8s %-8s %5s | %5s %8s %8s %8s %7s %7s\n', 'n', 'design', 'curve', 'noise', 'k=4', ...
        'med a/2', 'q90 a/2', 'med 4/2', 'a/best', 'a/spl');
for s = order'
  fprintf('%6d %-8s %-8s %5.2f | %5.2f %8.2f %8.2f %8.2f %7.2f %7.2f\n', res(s, 1), designs{res(s, 2)}, ...
          curves{res(s, 3)}, res(s, 4), res(s, 5:10));
end
large = res(:, 1) >= 1000;
if ~any(large), large = true(setting, 1); end
fprintf(['criteria: worst med a/2 %.2f, worst q90 a/2 %.2f (<= 1.2); median of med a/2 %.2f (< 1); ' ...
         'median a/best at n >= 1000 (all n when none) %.2f, worst %.2f (<= 1.05)\n'], max(res(:, 6)), max(res(:, 7)), ...
        median(res(:, 6)), median(res(large, 9)), max(res(large, 9)));
for n = ns
  sel = res(:, 1) == n;
  fprintf('n = %5d: median over settings  a/2 %.2f  4/2 %.2f  a/spl %.2f  share of order 4 %.2f\n', n, ...
          median(res(sel, 6)), median(res(sel, 8)), median(res(sel, 10)), mean(res(sel, 5)));
end
fprintf('run time %.0f s\n', toc(tstart));
end

% The ASE of smooth.spline (GCV) for each job {t, y, tt, g}, through spline_peer.R.
function e = spline_ase(jobs)
v = r_peer('spline_peer.R', jobs);
e = zeros(numel(jobs), 1);
for j = 1:numel(jobs)
  g = jobs{j}{4};
  e(j) = mean((v(j, 1:numel(g)) - g) .^ 2);
end
end
