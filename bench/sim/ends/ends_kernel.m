% The polynomial coefficients (ascending powers) of a kernel for derivative nue of order k on the support [lo, hi] (-1 <= lo < hi <= 1).
function a = ends_kernel(nue, k, lo, hi)
% On [-1, 1] (an interior point) the kernel of order nue + 2 that vanishes
% at both ends (the smoother's interior kernel); elsewhere the polynomial of
% degree k with the moments int K(u) u^j du = (-1)^nue nue! for j = nue and
% 0 for the other j < k, vanishing at the end of the support away from the
% boundary (-1 for a left boundary, hi < 1 ... 1 for a right one, lo > -1).
% A kernel of order k < nue + 2 at a boundary point is a lower-order
% boundary kernel; k = nue + 2 gives the smoother's boundary kernels.
if lo <= -1 && hi >= 1
  switch nue
    case 0, a = [0.75 0 -0.75];
    case 1, a = [0 -3.75 0 3.75];
    case 2, a = [-6.5625 0 39.375 0 -32.8125];
  end
  return;
end
A = zeros(k + 1);
b = zeros(k + 1, 1);
p = 0:k;
for j = 0:k - 1
  A(j + 1, :) = (hi .^ (p + j + 1) - lo .^ (p + j + 1)) ./ (p + j + 1);
end
b(nue + 1) = (-1) ^ nue * factorial(nue);
if lo <= -1, z = -1; else z = 1; end   % the far end of the support
A(k + 1, :) = z .^ p;
a = (A \ b)';
end
