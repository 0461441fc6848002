function res = ends_quality(moddir, nrep, ns)
% ends_quality  Derivatives at the ends of the data: gmsmooth, boundary options and the peers
%
%   ends_quality(MODDIR)               20 replicates, n = 12, 20, 40, 100, 1000
%   res = ends_quality(MODDIR, NREP, NS)
%
%   Curves logistic, growth spurt, shifted sine and a sharp peak
%   (growth_truth.m), noise sd 2 % and 10 % of the curve's range,
%   equispaced and sorted uniform random designs on [0, 1], nue = 1 and 2.
%   Output points: 81 equispaced over the whole range [t(1), t(n)]; the
%   ends are the outer 10 % at each side (9 points each), the whole range
%   all 81. Errors: mean squared error against the true derivative.
%
%   gmsmooth (the MEX function in MODDIR, plug-in bandwidth bw) is set
%   against smooth.spline (GCV) and locfit (growth_peers.R; the better of
%   the two per setting, by its median). The boundary options are computed
%   in Octave (ends_estimate.m: the smoother's windows on the midpoint
%   sequence) at the same bw, so that they differ from one another in the
%   boundary kernel alone:
%     emul   the boundary kernels of order nue + 2 as they are
%     lo/c   a boundary kernel of order nue + 1 (lower order), bandwidth c bw
%            at the end tapering linearly to bw where the boundary region ends
%     own/c  the boundary kernels as they are with that bandwidth c bw
%   Then the unreliable-end rule: an end whose window [s(0), s(0) + 2 bw]
%   holds fewer than korder + 2 design points or more than half of them.
%
%     octave-cli --no-history --norc --quiet \
%       --eval "addpath('bench/sim/ends'); ends_quality('build/octave')"

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
if nargin < 2, nrep = 20; end
if nargin < 3, ns = [12 20 40 100 1000]; end
addpath(moddir);
w = warning('off', 'all');
curves = {'logistic', 'spurt', 'sine', 'peak'};
designs = {'uniform', 'random'};
noises = [0.02 0.10];
ntt = 81;
opts = {'emul', 1, 0; 'lo/1', 1, 1; 'lo/1.5', 1.5, 1; 'lo/2', 2, 1; 'own/0.75', 0.75, 0; ...
        'own/1.5', 1.5, 0; 'own/2', 2, 0};
nopt = size(opts, 1);
tstart = tic;
keys = [];
rows = [];   % per replicate and nue: [setting nue ends_gm whole_gm ends_opt(1..nopt) whole_opt(1..nopt) flagL flagR]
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
          seed = 90000 + 1000 * setting + r;
          [t, y] = draw_sample(designs{id}, @(x) growth_truth(kind, x, 0), sd, n, seed);
          tt = linspace(t(1), t(end), ntt);
          ends = tt <= t(1) + 0.1 * (t(end) - t(1)) | tt >= t(end) - 0.1 * (t(end) - t(1));
          jobs{end + 1} = {t, y, tt}; %#ok<AGROW>
          for nue = 1:2
            g = growth_truth(kind, tt, nue);
            [e, bw] = gmsmooth(t, y, tt, nue);
            row = [setting nue mean((e(ends) - g(ends)) .^ 2) mean((e - g) .^ 2)];
            base = ends_estimate(t, y, tt, nue, bw, nue + 2);
            eo = zeros(1, nopt); wo = eo;
            for o = 1:nopt
              est = base;
              if o > 1
                est(ends) = ends_estimate(t, y, tt(ends), nue, taper(t, tt(ends), bw, opts{o, 2}), ...
                                          nue + 2 - opts{o, 3});
              end
              eo(o) = mean((est(ends) - g(ends)) .^ 2);
              wo(o) = mean((est - g) .^ 2);
            end
            rows(end + 1, :) = [row eo wo end_flags(t, bw, nue + 2)]; %#ok<AGROW>
          end
        end
      end
    end
  end
end
fprintf('gmsmooth and options (%d replicates): %.0f s\n', nrep, toc(tstart));
peer = peer_estimates(jobs, ntt);
% Peer errors per row (two rows per job: nue 1, 2): [ends whole] of the spline and locfit.
pe = zeros(size(rows, 1), 4);
for j = 1:numel(jobs)
  t = jobs{j}{1}; tt = jobs{j}{3};
  ends = tt <= t(1) + 0.1 * (t(end) - t(1)) | tt >= t(end) - 0.1 * (t(end) - t(1));
  kind = curves{keys(rows(2 * j, 1), 3)};
  for nue = 1:2
    g = growth_truth(kind, tt, nue);
    ss = peer(j, nue * ntt + (1:ntt));
    lf = peer(j, (3 + nue) * ntt + (1:ntt));
    pe(2 * (j - 1) + nue, :) = [mean((ss(ends) - g(ends)) .^ 2), mean((ss - g) .^ 2), ...
                                mean((lf(ends) - g(ends)) .^ 2), mean((lf - g) .^ 2)];
  end
end
warning(w);
res = report(rows, pe, keys, opts, curves, designs, ns);
fprintf('run time %.0f s\n', toc(tstart));
end

% The bandwidth at each end point x: c bw at the end of the sequence,
% linear to bw at the distance bw, bw beyond.
function h = taper(t, x, bw, c)
s0 = 1.5 * t(1) - 0.5 * t(2);
sn = 1.5 * t(end) - 0.5 * t(end - 1);
d = min(x - s0, sn - x);
h = bw * (c + (1 - c) * min(1, d / bw));
end

% The rule for an unreliable end, at each side: its window [s(0), s(0) + 2 bw]
% ([s(n) - 2 bw, s(n)]) holds fewer than korder + 2 design points or more
% than half of them.
function f = end_flags(t, bw, korder)
n = numel(t);
s0 = 1.5 * t(1) - 0.5 * t(2);
sn = 1.5 * t(n) - 0.5 * t(n - 1);
nl = sum(t <= s0 + 2 * bw);
nr = sum(t >= sn - 2 * bw);
f = [nl < korder + 2 || nl > n / 2, nr < korder + 2 || nr > n / 2];
end

function res = report(rows, pe, keys, opts, curves, designs, ns)
nopt = size(opts, 1);
res = [];
for s = 1:size(keys, 1)
  for nue = 1:2
    sel = rows(:, 1) == s & rows(:, 2) == nue;
    r = rows(sel, :); p = pe(sel, :);
    peerE = min(median(p(:, 1)), median(p(:, 3)));
    peerW = min(median(p(:, 2)), median(p(:, 4)));
    res(end + 1, :) = [keys(s, :) nue median(r(:, 3)) / peerE median(r(:, 4)) / peerW ...
                       median(r(:, 5:4 + nopt)) / peerE median(r(:, 5 + nopt:4 + 2 * nopt)) / peerW ...
                       mean(any(r(:, end - 1:end), 2))]; %#ok<AGROW>
  end
end
% res columns: 1-4 key, 5 nue, 6 gm ends/peer, 7 gm whole/peer, 8..7+nopt option ends/peer,
% 8+nopt..7+2 nopt option whole/peer, last: share of curves with a flagged end.
ce = 8:7 + nopt; cw = 8 + nopt:7 + 2 * nopt;
for nue = 1:2
  fprintf('\nnue = %d: median error over the better peer''s, ends (outer 10 %% each side) | whole range; worst ends first\n', nue);
  fprintf('%5s %-7s %-8s %4s | %5s %5s |', 'n', 'design', 'curve', 'noise', 'gmE', 'gmW');
  fprintf(' %8s', opts{:, 1}); fprintf(' |'); fprintf(' %8s', opts{:, 1}); fprintf(' | flag\n');
  sel = find(res(:, 5) == nue);
  [~, o] = sort(res(sel, 6), 'descend');
  for i = sel(o)'
    fprintf('%5d %-7s %-8s %4.2f | %5.2f %5.2f |', res(i, 1), designs{res(i, 2)}, curves{res(i, 3)}, ...
            res(i, 4), res(i, 6:7));
    fprintf(' %8.2f', res(i, ce)); fprintf(' |'); fprintf(' %8.2f', res(i, cw));
    fprintf(' | %4.2f\n', res(i, end));
  end
  fprintf('median by n (ends | whole), gm then options:\n');
  for n = ns
    for id = 1:2
      m = res(:, 5) == nue & res(:, 1) == n & res(:, 2) == id;
      fprintf('%5d %-7s | %5.2f %5.2f |', n, designs{id}, median(res(m, 6)), median(res(m, 7)));
      fprintf(' %8.2f', median(res(m, ce), 1)); fprintf(' |'); fprintf(' %8.2f', median(res(m, cw), 1));
      fprintf(' | %4.2f\n', mean(res(m, end)));
    end
  end
  m = res(:, 5) == nue;
  fprintf('all settings  | %5.2f %5.2f |', median(res(m, 6)), median(res(m, 7)));
  fprintf(' %8.2f', median(res(m, ce), 1)); fprintf(' |'); fprintf(' %8.2f', median(res(m, cw), 1));
  fprintf('\nworst         | %5.2f %5.2f |', max(res(m, 6)), max(res(m, 7)));
  fprintf(' %8.2f', max(res(m, ce), [], 1)); fprintf(' |'); fprintf(' %8.2f', max(res(m, cw), [], 1));
  fprintf('\n');
end
end
