function res = growth_quality(moddir, nrep, mode, saveto)
% growth_quality  The plug-in bandwidth of gmsmooth on small growth-like samples
%
%   growth_quality(MODDIR)               20 replicates, the quality table
%   res = growth_quality(MODDIR, NREP)   NREP replicates per setting
%   growth_quality(MODDIR, NREP, 'stages')   the table of the stages' values
%   growth_quality(MODDIR, NREP, MODE, FILE) also saves res to FILE (-text)
%
%   Settings: n = 8, 12, 20, 40, 100 on [0, 1], equispaced ('uniform') and
%   sorted uniform random ('random') designs; three curves, a logistic, a
%   linear trend with an adolescent-like spurt and a shifted sine; noise sd
%   2 % and 10 % of the curve's range; nue = 0, 1, 2. Seeds are fixed: two
%   builds see the same data, and every nue the same data.
%
%   Each replicate is smoothed with the plug-in bandwidth bw and with 30
%   given bandwidths h, log-spaced from R / (2 n) to R (R = t(n) - t(1)).
%   The error ASE is the mean squared error at 41 equispaced points of the
%   middle 80 % of [t(1), t(n)] against the true curve or derivative;
%   h_best is the grid value with the smallest ASE. The same data go to R
%   (growth_peers.R, through Rscript): smooth.spline(cv = FALSE) and locfit
%   with the neighbour fraction chosen by GCV.
%
%   The table, per n, design and nue (the 6 curve and noise settings
%   pooled):
%     ASEr    median and 90 % quantile of ASE(bw) / ASE(h_best)
%     bw/hb   median of bw / h_best
%     vs peer median over the 6 settings, and worst, of median ASE(bw) over
%             the smaller of the peers' median ASE (spline, locfit)
%     best    median over the 6 settings of median ASE(h_best) over the
%             smaller of the peers' median ASE: what the best fixed
%             bandwidth of each replicate would reach
%   In 'stages' mode (the stage values from build/bench/gm_stage_values,
%   found next to MODDIR): medians of the pseudo-residual variance and the
%   variance used over the true sigma^2, the functional the rule used over
%   its true value, the exact integrated variance of the estimate over the
%   rule's asymptotic term, the share of bandwidths at the lower and the
%   upper bound, bw and h_best over the rule's bandwidth with the true
%   sigma^2 and functional, the share of the functional that the noise
%   contributes in expectation, and the functional less that share over
%   its true value.
%
%   Run from the source tree, for example:
%     octave-cli --no-history --norc --quiet \
%       --eval "addpath('bench/sim/growth_quality'); growth_quality('build/octave', 20)"
%   res: one row per setting and nue: [n design curve noise nue, median and
%   q90 of ASEr, median bw/hb, median and q90 of ASE for gmsmooth, median
%   ASE of the spline and locfit, their q90, median ASE(h_best)].

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
if nargin < 2, nrep = 20; end
if nargin < 3, mode = 'table'; end
addpath(moddir);
stages = strcmp(mode, 'stages');
S = growth_settings();
ns = [8 12 20 40 100];
designs = S.designs;
curves = S.curves;
ngrid = S.ngrid;
ntt = S.ntt;
tstart = tic;

% Every replicate: data, errors of gmsmooth, and the data for the peers.
jobs = {};
rows = [];   % per job and nue: [n id ic noise nue rep aser bwhb asegm sd]
stagein = {};
for i = find(ismember(S.keys(:, 1), ns))'
  ic = S.keys(i, 3);
  for r = 1:nrep
    [t, y, sd] = growth_sample(S, i, r);
    [tt, h] = study_grid(t, ntt, ngrid, [0.5 1]);
    jobs{end + 1} = {t, y, tt}; %#ok<AGROW>
    for nue = 0:2
      g = growth_truth(curves{ic}, tt, nue);
      [est, bw] = gmsmooth(t, y, tt, nue);
      estg = gmsmooth(t, repmat(y, ngrid, 1), tt, nue, h);
      [ab, k] = min(mean_sq_error(estg, g));
      agm = mean_sq_error(est, g);
      rows(end + 1, :) = [S.keys(i, :) nue r agm / ab bw / h(k) agm sd h(k) bw]; %#ok<AGROW>
      if stages, stagein{end + 1} = {t, y, nue, curves{ic}, sd, h(k)}; end %#ok<AGROW>
    end
  end
end
fprintf('gmsmooth: %s   (%d replicates; gmsmooth %.0f s)\n', which('gmsmooth'), ...
        nrep, toc(tstart));
tr = tic;
peer = peer_estimates(jobs, ntt);
fprintf('peers (R) %.0f s\n', toc(tr));
% Peer errors per row: each job has three rows, nue = 0, 1, 2.
ssase = zeros(size(rows, 1), 1);
lfase = ssase;
for j = 1:numel(jobs)
  for nue = 0:2
    i = 3 * (j - 1) + nue + 1;
    e = peer_ase(peer(j, :), nue, growth_truth(curves{rows(i, 3)}, jobs{j}{3}, nue));
    ssase(i) = e(1);
    lfase(i) = e(2);
  end
end
res = summarize(rows, ssase, lfase, ns, designs);
print_table(res, ns, designs);
if stages, stage_table(stagein, rows, moddir, ns, designs); end
if nargin >= 4, save('-text', saveto, 'res'); end
fprintf('run time %.1f s\n', toc(tstart));
end

function res = summarize(rows, ssase, lfase, ns, designs)
% One row per setting and nue.
res = [];
keys = unique(rows(:, [1 2 3 4 5]), 'rows');
for i = 1:size(keys, 1)
  sel = all(rows(:, 1:5) == keys(i, :), 2);
  res(end + 1, :) = [keys(i, :), median(rows(sel, 7)), quant(rows(sel, 7), 0.9), ...
                     median(rows(sel, 8)), median(rows(sel, 9)), quant(rows(sel, 9), 0.9), ...
                     median(ssase(sel)), median(lfase(sel)), quant(ssase(sel), 0.9), ...
                     quant(lfase(sel), 0.9), median(rows(sel, 9) ./ rows(sel, 7))]; %#ok<AGROW>
end
end

function print_table(res, ns, designs)
fprintf('%4s %-8s |', 'n', 'design');
for nue = 0:2, fprintf(' nue=%d: ASEr  q90 bw/hb vspeer worst  best |', nue); end
fprintf('\n');
for n = ns
  for id = 1:2
    fprintf('%4d %-8s |', n, designs{id});
    for nue = 0:2
      sel = res(:, 1) == n & res(:, 2) == id & res(:, 5) == nue;
      r = res(sel, :);
      vp = r(:, 9) ./ min(r(:, 11), r(:, 12));
      bp = r(:, 15) ./ min(r(:, 11), r(:, 12));
      fprintf('      %5.2f %4.1f %5.2f %6.2f %5.2f %5.2f |', median(r(:, 6)), median(r(:, 7)), ...
              median(r(:, 8)), median(vp), max(vp), median(bp));
    end
    fprintf('\n');
  end
end
fprintf('(ASEr and q90: medians over the 6 curve and noise settings of each setting''s median and 90 %% quantile)\n');
end

function stage_table(stagein, rows, moddir, ns, designs)
% The stages' values against their truths.
fin = [tempname() '.txt'];
fid = fopen(fin, 'w');
for i = 1:numel(stagein)
  c = stagein{i};
  stage_job(fid, c{1}, c{2}, c{3});
end
fclose(fid);
v = bench_driver(moddir, 'gm_stage_values', fin);
m = size(v, 1);
st = zeros(m, 10);
for i = 1:m
  c = stagein{i};
  nue = c{3}; k = nue + 2; sd2 = c{5} ^ 2;
  btrue = true_functional(c{4}, nue, v(i, 10), v(i, 11));
  pnum_true = v(i, 6) * sd2 / v(i, 3);
  bwor = (pnum_true / btrue) ^ (1 / (2 * k + 1));
  st(i, :) = [v(i, 2) / sd2, v(i, 3) / sd2, v(i, 7) / btrue, v(i, 12) / v(i, 13), ...
              v(i, 1) <= v(i, 8) * (1 + 1e-12), v(i, 1) >= v(i, 9) * (1 - 1e-12), ...
              v(i, 1) / bwor, c{6} / bwor, v(i, 15) / v(i, 7), (v(i, 7) - v(i, 15)) / btrue];
  if v(i, 1) ~= v(i, 14), fprintf('stage driver differs from zederi at %d\n', i); end
end
fprintf('\nstages: %4s %-8s %3s | %7s %7s %7s %7s %5s %5s %7s %7s %7s %7s\n', 'n', 'design', ...
        'nue', 'sig1/s2', 'sig/s2', 'b/btru', 'Vex/Vas', '%lo', '%hi', 'bw/bor', 'hb/bor', ...
        'bnoi/b', 'b-n/bt');
for n = ns
  for id = 1:2
    for nue = 0:2
      sel = rows(:, 1) == n & rows(:, 2) == id & rows(:, 5) == nue;
      s = st(sel, :);
      fprintf('        %4d %-8s %3d | %7.2f %7.2f %7.2f %7.2f %5.0f %5.0f %7.2f %7.2f %7.2f %7.2f\n', ...
              n, designs{id}, nue, median(s(:, 1)), median(s(:, 2)), median(s(:, 3)), ...
              median(s(:, 4)), 100 * mean(s(:, 5)), 100 * mean(s(:, 6)), median(s(:, 7)), ...
              median(s(:, 8)), median(s(:, 9)), median(s(:, 10)));
    end
  end
end
end

function b = true_functional(kind, nue, fl, fr)
% The rule's functional with the true derivative of order nue + 2 on the
% rule's grid and weights (400 points, tapers over a thirteenth at each end).
m1 = 400;
x = fl + (fr - fl) * (0:m1 - 1) / (m1 - 1);
w = ones(1, m1);
vl = (x - fl) * 13 / (fr - fl); vr = (fr - x) * 13 / (fr - fl);
tp = @(v) ((10 - 15 * v) + v .^ 2 * 6) .* v .^ 3;
w(vl <= 1) = tp(vl(vl <= 1));
w(vr <= 1) = tp(vr(vr <= 1));
g = growth_truth(kind, x, nue + 2);
s = g .^ 2 .* w;
b = (fr - fl) * (0.75 * (s(1) + s(end)) + sum(s(2:end - 1))) / m1;
end
