function res = korder_auto_summary(raw, nue, pick)
% korder_auto_summary  The tables of korder_auto_deriv's replicates, for 'auto' or another choice of the order
%
%   res = korder_auto_summary(RAW, NUE)        the order 'auto' took (column 16)
%   res = korder_auto_summary(RAW, NUE, PICK)  PICK(i) true: replicate i takes order nue + 4
%
%   Per setting, worst first (by the larger of the median and 90 % quantile
%   ratios over the whole range): the share of curves given order nue + 4,
%   the median and 90 % quantile of the error of the choice over that of
%   order nue + 2 over the whole range (med a/lo, q90 a/lo) and in the
%   interior (int a/lo), order nue + 4 over nue + 2 (med hi/lo), the median
%   over the replicates of the choice's error over the best fixed
%   bandwidth's (a/best, whole range), and the choice's median error over
%   smooth.spline's (a/spl whole, interior). Then the criteria for making
%   the choice the default: no setting's med a/lo or q90 a/lo above 1.2,
%   their median over the settings below 1, a/best at n >= 1000 at most
%   1.05 (the median over those settings).

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
designs = {'uniform', 'random'};
curves = {'logistic', 'spurt', 'sine', 'peak'};
if nargin < 3, pick = raw(:, 16) == nue + 4; end
pick = logical(pick(:));
a = [raw(:, 8) .* ~pick + raw(:, 10) .* pick, raw(:, 9) .* ~pick + raw(:, 11) .* pick];
settings = unique(raw(:, 1))';
res = zeros(numel(settings), 13);
for s = 1:numel(settings)
  sel = raw(:, 1) == settings(s);
  r = raw(sel, :);
  as = a(sel, :);
  res(s, :) = [r(1, 2:5), mean(pick(sel)), median(as(:, 1)) / median(r(:, 8)), ...
               quant(as(:, 1), 0.9) / quant(r(:, 8), 0.9), median(as(:, 2)) / median(r(:, 9)), ...
               median(r(:, 10)) / median(r(:, 8)), median(as(:, 1) ./ r(:, 12)), ...
               median(as(:, 1)) / median(r(:, 14)), median(as(:, 2)) / median(r(:, 15)), sum(sel)];
end
[~, order] = sort(max(res(:, 6), res(:, 7)), 'descend');
fprintf('nue %d (%d replicates per setting)\n', nue, min(res(:, 13)));
fprintf('%6s %-8s %-8s %5s | %5s %8s %8s %8s %8s %7s %7s %7s\n', 'n', 'design', 'curve', 'noise', 'k=hi', ...
        'med a/lo', 'q90 a/lo', 'int a/lo', 'med hi/lo', 'a/best', 'a/spl', 'int spl');
for s = order'
  fprintf('%6d %-8s %-8s %5.2f | %5.2f %8.2f %8.2f %8.2f %8.2f %7.2f %7.2f %7.2f\n', res(s, 1), ...
          designs{res(s, 2)}, curves{res(s, 3)}, res(s, 4), res(s, 5:12));
end
large = res(:, 1) >= 1000;
if ~any(large), large = true(size(res, 1), 1); end
fprintf(['criteria: worst med a/lo %.2f, worst q90 a/lo %.2f (<= 1.2); median of med a/lo %.2f (< 1); ' ...
         'median a/best at n >= 1000 %.2f, worst %.2f (<= 1.05)\n'], max(res(:, 6)), max(res(:, 7)), ...
        median(res(:, 6)), median(res(large, 10)), max(res(large, 10)));
for n = unique(res(:, 1))'
  sel = res(:, 1) == n;
  fprintf(['n = %5d: median over settings  a/lo %.2f (interior %.2f)  hi/lo %.2f  a/spl %.2f (interior %.2f)' ...
           '  share of nue + 4 %.2f\n'], n, median(res(sel, 6)), median(res(sel, 8)), median(res(sel, 9)), ...
          median(res(sel, 11)), median(res(sel, 12)), mean(res(sel, 5)));
end
end
