% Output points over the middle 80 % of [t(1), t(end)] and ngrid bandwidths (a column), log-spaced from hrange(1) R / n to hrange(2) R.
function [tt, h] = study_grid(t, ntt, ngrid, hrange)
% ntt empty: the design points in the middle 80 %; else ntt equispaced
% points over it. R = t(end) - t(1).
n = numel(t);
R = t(end) - t(1);
if isempty(ntt)
  tt = t(t >= t(1) + 0.1 * R & t <= t(end) - 0.1 * R);
else
  tt = linspace(t(1) + 0.1 * R, t(end) - 0.1 * R, ntt);
end
h = exp(linspace(log(hrange(1) * R / n), log(hrange(2) * R), ngrid))';
end
