% Kernel estimates of derivative nue at the points x from (t, y), bandwidth h(j) and boundary kernel order kb at each x(j) (midpoint sequence).
function est = ends_estimate(t, y, x, nue, h, kb)
% The Gasser-Mueller estimate with the midpoint interpolation sequence
% (extended by half a spacing at each end), as the smoother makes it with a
% given bandwidth: the weight of cell i is the integral of K((x - s) / hh)
% / hh over the part of the cell in the window, divided by hh^nue. Interior points use the kernel of order nue + 2,
% points whose window crosses an end (boundary ratio q < 1) the boundary
% kernel of order kb (ends_kernel). h and kb: one value or one per point.
n = numel(t);
s = [t(1) - (t(2) - t(1)) / 2, (t(1:end - 1) + t(2:end)) / 2, t(n) + (t(n) - t(n - 1)) / 2];
if isscalar(h), h = repmat(h, size(x)); end
if isscalar(kb), kb = repmat(kb, size(x)); end
est = zeros(size(x));
for j = 1:numel(x)
  % The smoother's window: [x - h, x + h], or [s(0), s(0) + 2 h] at the
  % left end and [s(n) - 2 h, s(n)] at the right one, with the scale hh
  % from x to the window's far end and the boundary ratio q = (x - s(0)) / hh.
  hj = h(j);
  wlo = x(j) - hj; hh = hj; lo = -1; hi = 1;
  if wlo < s(1), wlo = s(1); hh = 2 * hj + s(1) - x(j); hi = (x(j) - s(1)) / hh; end
  if x(j) + hj > s(n + 1), wlo = s(n + 1) - 2 * hj; hh = x(j) - wlo; lo = (x(j) - s(n + 1)) / hh; hi = 1; end
  if lo > -1 || hi < 1, k = kb(j); else k = nue + 2; end
  a = ends_kernel(nue, k, lo, hi);
  F = polyint(fliplr(a));                 % primitive, descending powers
  ua = min(hi, max(lo, (x(j) - s(1:n)) / hh));       % u at each cell's left end
  ub = min(hi, max(lo, (x(j) - s(2:n + 1)) / hh));   % and at its right end
  hj = hh;
  w = polyval(F, ua) - polyval(F, ub);
  est(j) = sum(w .* y) / hj ^ nue;
end
end
