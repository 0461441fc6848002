function growth_compare(before, after, tol)
% growth_compare  Setting by setting, two saved runs of growth_quality
%
%   growth_compare(BEFORE, AFTER)       files saved by growth_quality
%   growth_compare(BEFORE, AFTER, TOL)  flags changes beyond the factor
%                                       1 + TOL (default 0.05)
%
%   Per n, design and nue: the median over the 6 curve and noise settings
%   of the ratio after / before of the median ASE of gmsmooth and of its
%   90 % quantile, the settings whose median ASE rose or whose 90 % quantile
%   of ASE or of ASE(bw) / ASE(h_best) rose beyond the factor 1 + TOL, and
%   the largest such rise. Both runs must have the same replicates.

if nargin < 3, tol = 0.05; end
a = load(before); a = a.res;
b = load(after); b = b.res;
if ~isequal(a(:, 1:5), b(:, 1:5)), error('growth_compare: the runs differ in their settings'); end
designs = {'uniform', 'random'};
fprintf('%4s %-8s %3s | %8s %8s | %6s %6s %6s | %s\n', 'n', 'design', 'nue', 'med a/b', ...
        'q90 a/b', 'med+', 'q90+', 'q90r+', 'largest rise of a q90');
for n = unique(a(:, 1))'
  for id = 1:2
    for nue = 0:2
      sel = a(:, 1) == n & a(:, 2) == id & a(:, 5) == nue;
      rm = b(sel, 9) ./ a(sel, 9);
      rq = b(sel, 10) ./ a(sel, 10);
      rr = b(sel, 7) ./ a(sel, 7);
      fprintf('%4d %-8s %3d | %8.2f %8.2f | %6d %6d %6d | %.2f\n', n, designs{id}, nue, ...
              median(rm), median(rq), sum(rm > 1 + tol), sum(rq > 1 + tol), ...
              sum(rr > 1 + tol), max([rq; rr]));
    end
  end
end
end
