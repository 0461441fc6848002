function res = korder_large(moddir, nrep, n)
% korder_large  Kernel order 4 against order 2 for the curve on bandwidth_quality's large samples
%
%   korder_large(MODDIR)               10 replicates at n = 10^4
%   res = korder_large(MODDIR, NREP, N)
%
%   The settings, seeds and data of bandwidth_quality.m at n = N (five
%   designs, two curves, noise sd 0.1 and 0.3), the curve itself (nue 0)
%   estimated through build/bench/gm_korder_values (next to MODDIR) with
%   kernel order 2 (gmsmooth's) and 4, each with its plug-in bandwidth and
%   with bandwidth_quality's 30 given ones. The error is taken at every
%   20th design point of the middle 80 % of the range. Per setting:
%   median ASE(bw)/ASE(h_best) of each order, the median over the
%   replicates of ASE(order 4, plug-in) / ASE(order 2, plug-in), and the
%   90 % quantile of ASE of order 4 over that of order 2.
%
%     octave-cli --no-history --norc --quiet \
%       --eval "addpath('bench/sim/kernel_order'); korder_large('build/octave')"

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
if nargin < 2, nrep = 10; end
if nargin < 3, n = 1e4; end
S = bwq_settings();
designs = S.designs;
curves = S.curves;
sds = S.sds;
ngrid = S.ngrid;
fin = [tempname() '.txt'];
fid = fopen(fin, 'w');
setting = 0;
keys = [];
targets = {};
tstart = tic;
for id = 1:numel(designs)
  for ic = 1:numel(curves)
    for sd = sds
      setting = setting + 1;
      for r = 1:nrep
        % bandwidth_quality's seeds for its first n
        [t, y] = draw_sample(designs{id}, @(x) bwq_truth(curves{ic}, x, 0), sd, n, 1000 * setting + r);
        [tt, h] = study_grid(t, [], ngrid, [1 0.5]);
        tt = unique(tt(1:20:end));
        for k = [2 4]
          korder_job(fid, 0, k, t, y, tt, [0 h']);
        end
        keys(end + 1, :) = [id ic sd r]; %#ok<AGROW>
        targets{end + 1} = bwq_truth(curves{ic}, tt, 0); %#ok<AGROW>
      end
    end
  end
end
fclose(fid);
v = bench_driver(moddir, 'gm_korder_values', fin);
m = size(keys, 1);
ase = zeros(m, 4);   % order 2: plug-in, best; order 4: plug-in, best
for i = 1:m
  g = targets{i};
  for kk = 1:2
    first = (2 * (i - 1) + kk - 1) * (ngrid + 1);
    e = mean_sq_error(v(first + (1:ngrid + 1), 1 + (1:numel(g))), g);
    ase(i, 2 * kk - 1:2 * kk) = [e(1), min(e(2:end))];
  end
end
fprintf('%-8s %-5s %4s | %8s %8s %9s %9s\n', 'design', 'curve', 'sd', 'ASEr k2', 'ASEr k4', 'med 4/2', 'q90 4/2');
res = [];
for id = 1:numel(designs)
  for ic = 1:numel(curves)
    for sd = sds
      sel = keys(:, 1) == id & keys(:, 2) == ic & keys(:, 3) == sd;
      a = ase(sel, :);
      row = [id ic sd median(a(:, 1) ./ a(:, 2)) median(a(:, 3) ./ a(:, 4)) ...
             median(a(:, 3) ./ a(:, 1)) quant(a(:, 3), 0.9) / quant(a(:, 1), 0.9)];
      res(end + 1, :) = row; %#ok<AGROW>
      fprintf('%-8s %-5s %4.1f | %8.2f %8.2f %9.2f %9.2f\n', designs{id}, curves{ic}, sd, row(4:7));
    end
  end
end
fprintf('all settings: median ASEr k2 %.2f, k4 %.2f; median ASE k4/k2 %.2f; q90 k4/k2 %.2f\n', ...
        median(res(:, 4:7)));
fprintf('run time %.1f s\n', toc(tstart));
end
