function cpt = korder_deriv_cp(moddir, nrep, ns, nue, factors, edge)
% korder_deriv_cp  Mallows' Cp of the curve's fit at a derivative's plug-in bandwidths, per replicate of korder_auto_deriv
%
%   cpt = korder_deriv_cp(MODDIR, NREP, NS, NUE, FACTORS)
%   cpt = korder_deriv_cp(MODDIR, NREP, NS, NUE, FACTORS, EDGE)
%
%   The replicates of korder_auto_deriv.m (same seeds, same order of rows).
%   For each, the plug-in bandwidths h3, h5 of orders nue + 2 and nue + 4
%   for the derivative NUE, then the curve (nue 0) fitted at the design
%   points with order 2 at f * h3 and with order 4 at f * h5 for each f of
%   FACTORS; over the design points more than EDGE times the range from
%   either end (default 0.1: the middle 80 %), Mallows' Cp of each fit
%   (residual sum of squares + 2 sigma^2 trace, the trace from the fits'
%   own weights over their cells' widths at up to 400 points spread by
%   rank (40 above 1000 points), times the cells' widths, sigma^2 from the
%   pseudo-residuals of neighbouring triples) and the standard deviation of
%   their difference, 2 sigma sqrt(sum (f4 - f2)^2).
%
%   Returns one row per replicate, per factor three columns:
%   Cp(order 4) - Cp(order 2), its standard deviation, and a flag that the
%   fits were finite.

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
if nargin < 6, edge = 0.1; end
addpath(moddir);
w = warning('off', 'all');
curves = {'logistic', 'spurt', 'sine', 'peak'};
designs = {'uniform', 'random'};
noises = [0.02 0.10];
ks = [nue + 2, nue + 4];
cpt = [];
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
          bw = zeros(1, 2);
          for j = 1:2
            [~, bw(j)] = gmsmooth(t, y, t(1), nue, 'korder', ks(j));
          end
          mid = find(t >= t(1) + edge * R & t <= t(end) - edge * R);
          s2 = pseudo_var(t, y);
          gap = ([t(2:end), t(end)] - [t(1), t(1:end - 1)]) / 2;
          cnt = min(400, numel(mid));
          if n > 1000, cnt = 40; end
          S = mid(1 + floor((0:cnt - 1) * (numel(mid) - 1) / max(1, cnt - 1)));
          row = [];
          for f = factors
            cp = zeros(1, 2); fit = cell(1, 2);
            for j = 1:2
              h = f * bw(j);
              fit{j} = gmsmooth(t, y, t, 0, h, 'korder', 2 * j);
              E = zeros(cnt, n);
              E(sub2ind(size(E), 1:cnt, S)) = 1;
              own = gmsmooth(t, E, t(S), 0, repmat(h, cnt, 1), 'korder', 2 * j);
              % own weight over the cell's width, times the cells' widths
              tr = mean(diag(own)' ./ gap(S)) * sum(gap(mid));
              cp(j) = sum((y(mid) - fit{j}(mid)) .^ 2) + 2 * s2 * tr;
            end
            d = sum((fit{2}(mid) - fit{1}(mid)) .^ 2);
            row = [row, cp(2) - cp(1), 2 * sqrt(s2 * d), all(isfinite([cp d]))]; %#ok<AGROW>
          end
          cpt(end + 1, :) = row; %#ok<AGROW>
        end
      end
    end
  end
end
warning(w);
end

% The noise variance from the pseudo-residuals of neighbouring triples.
function s2 = pseudo_var(t, y)
n = numel(t);
i = 2:n - 1;
a = (t(i + 1) - t(i)) ./ (t(i + 1) - t(i - 1));
b = 1 - a;
c2 = 1 ./ (a .^ 2 + b .^ 2 + 1);
e = a .* y(i - 1) + b .* y(i + 1) - y(i);
s2 = mean(c2 .* e .^ 2);
end
