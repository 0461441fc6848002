function res = korder_deriv_blend_summary(out, cpt, nue, a, b, m, verbose, c)
% korder_deriv_blend_summary  Scores a composite of orders nue + 2 and nue + 4 on korder_deriv_blend's replicates
%
%   res = korder_deriv_blend_summary(OUT, CPT, NUE, A, B, M)
%   res = korder_deriv_blend_summary(OUT, CPT, NUE, A, B, M, VERBOSE)
%
%   OUT from korder_deriv_blend.m, CPT from korder_deriv_cp.m with factor 1
%   on the same replicates (rows in the same order; [] for no Cp check).
%   Per replicate, order nue + 4 is taken where the rule's estimated error
%   is the smaller and Cp of the curve's fits at the two bandwidths does
%   not refuse it (Cp(4) - Cp(2) above M standard deviations of the
%   difference; M = Inf: no check); then the estimate is the blend
%     (1 - w) e2 + w e4,  w = min(1, max(0, (d / h4 - A) / (B - A))),
%   d the distance of the output point from the nearer end of the design,
%   h4 order nue + 4's bandwidth: order nue + 2 within A h4 of an end,
%   order nue + 4 beyond B h4 (A = B = 0: order nue + 4 everywhere).
%   Otherwise the estimate is order nue + 2's.
%
%   The error is the mean squared error over the 51 points (whole), over
%   those of the middle 80 % (interior) and over the others (ends). Per
%   setting (n, design, curve, noise) the median and 90 % quantile of the
%   composite's error over those of order nue + 2 (whole), the medians'
%   ratio in the interior and at the ends, the share blended. Returns one
%   row per setting: n, design, curve, noise, share, med, q90, int, ends.
%   VERBOSE: print the 8 worst settings; then the criteria.

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
if nargin < 7, verbose = false; end
designs = {'uniform', 'random'};
curves = {'logistic', 'spurt', 'sine', 'peak'};
R = out.ends(:, 2) - out.ends(:, 1);
d = min(out.tt - out.ends(:, 1), out.ends(:, 2) - out.tt);
if B_is_step(a, b)
  w = double(d >= a * out.h(:, 2));
else
  w = min(1, max(0, (d ./ out.h(:, 2) - a) / (b - a)));
end
if nargin < 8, c = 1; end
pick = out.rule(:, 2) < c * out.rule(:, 1);
if ~isempty(cpt) && isfinite(m)
  pick = pick & ~(cpt(:, 1) > m * cpt(:, 2));
end
w(~pick, :) = 0;
est = (1 - w) .* out.e2 + w .* out.e4;
inner = d >= 0.1 * R - 1e-12 * R;
err = @(e, sel) sum(((e - out.g) .^ 2) .* sel, 2) ./ sum(sel, 2);
ea = [err(est, true(size(d))), err(est, inner), err(est, ~inner)];
e2 = [err(out.e2, true(size(d))), err(out.e2, inner), err(out.e2, ~inner)];
keys = unique(out.key(:, [2 1]), 'rows');
res = zeros(size(keys, 1), 9);
for s = 1:size(keys, 1)
  sel = out.key(:, 2) == keys(s, 1) & out.key(:, 1) == keys(s, 2);
  k = out.key(find(sel, 1), :);
  res(s, :) = [k(2:5), mean(pick(sel)), median(ea(sel, 1)) / median(e2(sel, 1)), ...
               quant(ea(sel, 1), 0.9) / quant(e2(sel, 1), 0.9), median(ea(sel, 2)) / median(e2(sel, 2)), ...
               median(ea(sel, 3)) / median(e2(sel, 3))];
end
if verbose
  [~, order] = sort(max(res(:, 6), res(:, 7)), 'descend');
  fprintf('%6s %-8s %-8s %5s | %5s %8s %8s %8s %8s\n', 'n', 'design', 'curve', 'noise', 'k=hi', ...
          'med a/lo', 'q90 a/lo', 'int a/lo', 'end a/lo');
  for s = order(1:min(8, end))'
    fprintf('%6d %-8s %-8s %5.2f | %5.2f %8.2f %8.2f %8.2f %8.2f\n', res(s, 1), designs{res(s, 2)}, ...
            curves{res(s, 3)}, res(s, 4), res(s, 5:9));
  end
end
large = res(:, 1) >= 1000;
fprintf(['nue %d A %.2f B %.2f M %4.1f: worst med %.2f q90 %.2f; median of med %.3f; ' ...
         'ends n>=1000 worst %.2f median %.2f; n=10^4 med %.2f, int %.2f\n'], nue, a, b, m, ...
        max(res(:, 6)), max(res(:, 7)), median(res(:, 6)), max(res(large, 9)), median(res(large, 9)), ...
        median(res(res(:, 1) == 1e4, 6)), median(res(res(:, 1) == 1e4, 8)));
end

function s = B_is_step(a, b)
s = b <= a;
end
