function res = korder_quality(moddir, nrep, ns)
% korder_quality  Kernel order nue + 4 against nue + 2 and the peers on small samples
%
%   korder_quality(MODDIR)             20 replicates, n = 20, 40, 100
%   res = korder_quality(MODDIR, NREP, NS)   NS from 8, 12, 20, 40, 100, 1e4
%
%   The data of growth_quality.m (the same seeds, settings and error
%   measure: mean squared error at 41 points of the middle 80 %), smoothed
%   through build/bench/gm_korder_values (next to MODDIR) with kernel order
%   nue + 2, as gmsmooth does, and nue + 4: each with the plug-in bandwidth
%   (order nue + 4 with the pilots (4, 6), (5, 7) and (6, 8)) and with 30 given
%   bandwidths, log-spaced from R / (2 n) to R, of which each replicate's
%   best counts. The peers are those of growth_quality.m (growth_peers.R).
%
%   Table per n, design and nue: median over the 6 curve and noise
%   settings of each setting's median ASE over the smaller of the two
%   peers' median ASE: plug-in and best fixed bandwidth with order nue + 2
%   (p2, b2) and with order nue + 4 (p4, b4); and the median over the
%   settings of each setting's 90 % quantile of ASE, order nue + 4 plug-in
%   over order nue + 2 plug-in (q90 4/2).
%
%   Run from the source tree, for example:
%     octave-cli --no-history --norc --quiet \
%       --eval "addpath('bench/sim/kernel_order'); korder_quality('build/octave', 100)"

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
if nargin < 2, nrep = 20; end
if nargin < 3, ns = [20 40 100]; end
S = growth_settings();
designs = S.designs;
curves = S.curves;
noises = S.noises;
ngrid = S.ngrid;
ntt = S.ntt;
tstart = tic;
fin = [tempname() '.txt'];
fid = fopen(fin, 'w');
jobs = {};
keys = [];   % per job and nue: [n id ic noise nue]
for i = find(ismember(S.keys(:, 1), ns))'
  for r = 1:nrep
    [t, y] = growth_sample(S, i, r);
    [tt, h] = study_grid(t, ntt, ngrid, [0.5 1]);
    jobs{end + 1} = {t, y, tt}; %#ok<AGROW>
    for nue = 0:2
      keys(end + 1, :) = [S.keys(i, :) nue]; %#ok<AGROW>
      for k = [nue + 2, nue + 4]
        korder_job(fid, nue, k, t, y, tt, [0, h']);
      end
    end
  end
end
fclose(fid);
v = bench_driver(moddir, 'gm_korder_values', fin);
fprintf('gmsmooth (%d replicates) %.0f s\n', nrep, toc(tstart));
peer = peer_estimates(jobs, ntt);
% Per job and nue: ASE of p2, b2, p4, b4 and of the peers.
m = size(keys, 1);
ase = zeros(m, 6);
rowsper = 2 * (ngrid + 1);
for i = 1:m
  j = floor((i - 1) / 3) + 1;
  nue = keys(i, 5);
  g = growth_truth(curves{keys(i, 3)}, jobs{j}{3}, nue);
  e = mean_sq_error(v((i - 1) * rowsper + (1:rowsper), 2:end), g);
  e2 = e(1:ngrid + 1); e4 = e(ngrid + 2:end);
  ase(i, :) = [e2(1), min(e2(2:end)), e4(1), min(e4(2:end)), peer_ase(peer(j, :), nue, g)];
end
res = [];
for n = ns
  for id = 1:2
    for nue = 0:2
      r = [];
      for ic = 1:3
        for noise = noises
          sel = all(keys == [n id ic noise nue], 2);
          a = ase(sel, :);
          pm = min(median(a(:, 5)), median(a(:, 6)));
          r(end + 1, :) = [median(a(:, 1:4), 1) / pm, quant(a(:, 3), 0.9) / quant(a(:, 1), 0.9)]; %#ok<AGROW>
        end
      end
      res(end + 1, :) = [n id nue median(r, 1)]; %#ok<AGROW>
    end
  end
end
fprintf('%4s %-8s %3s | %6s %6s %6s %6s %9s\n', 'n', 'design', 'nue', 'p2', 'b2', 'p4', 'b4', 'q90 4/2');
for i = 1:size(res, 1)
  fprintf('%4d %-8s %3d | %6.2f %6.2f %6.2f %6.2f %9.2f\n', res(i, 1), designs{res(i, 2)}, ...
          res(i, 3), res(i, 4:8));
end
fprintf('(over the better peer)\nrun time %.1f s\n', ...
        toc(tstart));
end
