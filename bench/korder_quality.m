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
%   (for order nue + 4 only at nue = 0: the rule's pilot for a derivative
%   of order nue + 4 needs kernel orders the table lacks) and with 30 given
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
%       --eval "addpath('bench'); korder_quality('build/octave', 100)"

if nargin < 2, nrep = 20; end
if nargin < 3, ns = [20 40 100]; end
% The settings in growth_quality.m's order, so that each keeps its seeds;
% 10^4 comes after them.
allns = [8 12 20 40 100 1e4];
designs = {'uniform', 'random'};
curves = {'logistic', 'spurt', 'sine'};
noises = [0.02 0.10];
ngrid = 30;
ntt = 41;
tstart = tic;
drv = fullfile(moddir, '..', 'bench', 'gm_korder_values');
fin = [tempname() '.txt'];
fid = fopen(fin, 'w');
jobs = {};
keys = [];   % per job and nue: [n id ic noise nue]
setting = 0;
for n = allns
  for id = 1:2
    for ic = 1:3
      for noise = noises
        setting = setting + 1;
        if ~any(ns == n), continue; end
        for r = 1:nrep
          seed = 10000 * setting + r;
          rand('state', seed); randn('state', seed);
          t = design(designs{id}, n);
          sd = noise * curve_range(curves{ic});
          y = truth(curves{ic}, t, 0) + sd * randn(1, n);
          R = t(end) - t(1);
          tt = linspace(t(1) + 0.1 * R, t(end) - 0.1 * R, ntt);
          h = exp(linspace(log(0.5 * R / n), log(R), ngrid));
          jobs{end + 1} = {t, y, tt}; %#ok<AGROW>
          for nue = 0:2
            keys(end + 1, :) = [n id ic noise nue]; %#ok<AGROW>
            for k = [nue + 2, nue + 4]
              hs = [0, h];
              fprintf(fid, '%d %d %d %d %d\n', n, nue, k, ntt, numel(hs));
              fprintf(fid, '%.17g ', t); fprintf(fid, '\n');
              fprintf(fid, '%.17g ', y); fprintf(fid, '\n');
              fprintf(fid, '%.17g ', tt); fprintf(fid, '\n');
              fprintf(fid, '%.17g ', hs); fprintf(fid, '\n');
            end
          end
        end
      end
    end
  end
end
fclose(fid);
fout = [tempname() '.txt'];
if system(sprintf('%s < %s > %s', drv, fin, fout)) ~= 0, error('korder_quality: %s failed', drv); end
v = dlmread(fout, ' ');
delete(fin); delete(fout);
fprintf('gmsmooth (%d replicates) %.0f s\n', nrep, toc(tstart));
peer = run_peers(jobs, ntt);
% Per job and nue: ASE of p2, b2, p4, b4 and of the peers.
m = size(keys, 1);
ase = zeros(m, 6);
rowsper = 2 * (ngrid + 1);
for i = 1:m
  j = floor((i - 1) / 3) + 1;
  nue = keys(i, 5);
  g = truth(curves{keys(i, 3)}, jobs{j}{3}, nue);
  blk = v((i - 1) * rowsper + (1:rowsper), 2:end);
  e = mean((blk - repmat(g, rowsper, 1)) .^ 2, 2);
  e2 = e(1:ngrid + 1); e4 = e(ngrid + 2:end);
  ase(i, :) = [e2(1), min(e2(2:end)), e4(1), min(e4(2:end)), ...
               mean((peer(j, nue * ntt + (1:ntt)) - g) .^ 2), ...
               mean((peer(j, (3 + nue) * ntt + (1:ntt)) - g) .^ 2)];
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
          r(end + 1, :) = [median(a(:, 1:4)) / pm, quant(a(:, 3), 0.9) / quant(a(:, 1), 0.9)]; %#ok<AGROW>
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
fprintf('(over the better peer; p4 and q90 4/2 NaN where the plug-in has no pilot)\nrun time %.1f s\n', ...
        toc(tstart));
end

function peer = run_peers(jobs, ntt)
din = [tempname() '.txt'];
dout = [tempname() '.txt'];
fid = fopen(din, 'w');
for j = 1:numel(jobs)
  for part = 1:3
    fprintf(fid, '%.17g ', jobs{j}{part}(1:end - 1));
    fprintf(fid, '%.17g\n', jobs{j}{part}(end));
  end
end
fclose(fid);
here = fileparts(mfilename('fullpath'));
st = system(sprintf('Rscript %s %s %s', fullfile(here, 'growth_peers.R'), din, dout));
if st ~= 0, error('korder_quality: Rscript failed'); end
peer = dlmread(dout, ' ');
peer = peer(:, 1:6 * ntt);
delete(din); delete(dout);
end

function t = design(kind, n)
if strcmp(kind, 'uniform'), t = linspace(0, 1, n); else t = sort(rand(1, n)); end
end

function r = curve_range(kind)
f = truth(kind, linspace(0, 1, 2001), 0);
r = max(f) - min(f);
end

function f = truth(kind, t, nue)
% As in growth_quality.m.
switch kind
  case 'logistic'
    f = logistic_deriv((t - 0.45) / 0.1, nue) / 0.1 ^ nue;
  case 'spurt'
    f = 0.4 * logistic_deriv((t - 0.7) / 0.06, nue) / 0.06 ^ nue;
    if nue == 0, f = f + 0.6 * t; elseif nue == 1, f = f + 0.6; end
  case 'sine'
    w = 2 * pi;
    f = w ^ nue * sin(w * t + 0.7 + nue * pi / 2);
end
end

function d = logistic_deriv(u, j)
L = 1 ./ (1 + exp(-u));
L1 = L .* (1 - L);
switch j
  case 0, d = L;
  case 1, d = L1;
  case 2, d = L1 .* (1 - 2 * L);
end
end

function q = quant(x, p)
x = sort(x(~isnan(x)));
if isempty(x), q = NaN; return; end
pos = 1 + p * (numel(x) - 1);
lo = floor(pos);
q = x(lo) + (pos - lo) * (x(min(lo + 1, end)) - x(lo));
end
