% The design points of the middle 80 % of [t(1), t(end)] and ngrid bandwidths (a column), log-spaced from R / n to R / 2.
function [tt, h] = bwq_grid(t, ngrid)
n = numel(t);
R = t(end) - t(1);
tt = t(t >= t(1) + 0.1 * R & t <= t(end) - 0.1 * R);
h = exp(linspace(log(R / n), log(0.5 * R), ngrid))';
end
