function res = bandwidth_quality(moddir, nrep, ns)
% bandwidth_quality  How good is the plug-in bandwidth of gmsmooth?
%
%   bandwidth_quality(MODDIR)        runs with the module found in MODDIR
%   res = bandwidth_quality(MODDIR, NREP)   NREP replicates (default 20)
%   res = bandwidth_quality(MODDIR, NREP, NS)   sample sizes NS (default
%                                         [100 400]; 1e4 for large samples)
%
%   On simulated data with a known curve, each replicate is smoothed with the
%   plug-in bandwidth bw and with each of 30 given bandwidths h, log-spaced
%   from range/n to range/2, for nue = 0, 1, 2. The average squared error
%   ASE(h) is taken over the design points in the middle 80% of the range,
%   against the true curve or derivative; h_best is the grid value with the
%   smallest ASE. For every setting the table shows, per nue,
%     bw/hb   median of bw / h_best
%     ASEr    median of ASE(bw) / ASE(h_best)
%     q90     90% quantile of ASE(bw) / ASE(h_best)
%   Settings: n = 100, 400; five designs (equispaced, uniform, Beta(2,5),
%   clustered, ties); two curves (sine, bump); noise sd 0.1 and 0.3.
%   Seeds are fixed, so two builds see the same data.
%
%   Run from the source tree, for example:
%     octave-cli --no-history --norc --quiet \
%       --eval "addpath('bench/sim/bandwidth_quality'); bandwidth_quality('build/octave')"
%   res holds one row per setting: [n design curve sd, then per nue
%   bw/hb ASEr q90 and the share of replicates whose h_best is a grid end].

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
if nargin < 2, nrep = 20; end
if nargin < 3, ns = [100 400]; end
addpath(moddir);
S = bwq_settings();
designs = S.designs;
curves = S.curves;
sds = S.sds;
ngrid = S.ngrid;

fprintf('gmsmooth: %s   (%d replicates, %d given bandwidths)\n', ...
        which('gmsmooth'), nrep, ngrid);
fprintf('%4s %-8s %-5s %4s |', 'n', 'design', 'curve', 'sd');
for nue = 0:2, fprintf('  nue=%d: bw/hb  ASEr   q90 |', nue); end
fprintf('\n');

res = [];
setting = 0;
tstart = tic;
for n = ns
  for id = 1:numel(designs)
    for ic = 1:numel(curves)
      for sd = sds
        setting = setting + 1;
        row = [n id ic sd];
        fprintf('%4d %-8s %-5s %4.1f |', n, designs{id}, curves{ic}, sd);
        for nue = 0:2
          ratio = zeros(nrep, 1);
          aser = zeros(nrep, 1);
          atedge = zeros(nrep, 1);
          for r = 1:nrep
            [t, y] = draw_sample(designs{id}, @(x) bwq_truth(curves{ic}, x, 0), sd, n, 1000 * setting + r);   % same data for every nue
            [tt, h] = study_grid(t, [], ngrid, [1 0.5]);
            g = bwq_truth(curves{ic}, tt, nue);
            [est, bw] = gmsmooth(t, y, tt, nue);
            ase_bw = mean_sq_error(est, g);
            estg = gmsmooth(t, repmat(y, ngrid, 1), tt, nue, h);
            [ase_best, k] = min(mean_sq_error(estg, g));
            ratio(r) = bw / h(k);
            aser(r) = ase_bw / ase_best;
            atedge(r) = (k == 1 || k == ngrid);
          end
          row = [row, median(ratio), median(aser), quant(aser, 0.9), ...
                 mean(atedge)];
          fprintf('  %11.2f %5.2f %5.2f |', row(end-3:end-1));
        end
        fprintf('\n');
        res = [res; row]; %#ok<AGROW>
      end
    end
  end
end
for nue = 0:2
  c = 4 + 4 * nue;
  fprintf('all settings, nue=%d: median bw/hb %.2f, median ASEr %.2f, median q90 %.2f, h_best at a grid end %.1f%%\n', ...
          nue, median(res(:, c + 1)), median(res(:, c + 2)), ...
          median(res(:, c + 3)), 100 * mean(res(:, c + 4)));
end
fprintf('run time %.1f s\n', toc(tstart));
end
