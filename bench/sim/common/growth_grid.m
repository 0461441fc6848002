% ntt output points over the middle 80 % of [t(1), t(end)] and ngrid bandwidths (a column), log-spaced from R / (2 n) to R.
function [tt, h] = growth_grid(t, ntt, ngrid)
n = numel(t);
R = t(end) - t(1);
tt = linspace(t(1) + 0.1 * R, t(end) - 0.1 * R, ntt);
h = exp(linspace(log(0.5 * R / n), log(R), ngrid))';
end
