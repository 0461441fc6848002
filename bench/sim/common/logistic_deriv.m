% The j-th derivative (j = 0 to 4) of the logistic function 1 / (1 + exp(-u)) at u.
function d = logistic_deriv(u, j)
L = 1 ./ (1 + exp(-u));
L1 = L .* (1 - L);
switch j
  case 0, d = L;
  case 1, d = L1;
  case 2, d = L1 .* (1 - 2 * L);
  case 3, d = L1 .* (1 - 6 * L + 6 * L .^ 2);
  case 4, d = L1 .* (1 - 2 * L) .* (1 - 12 * L + 12 * L .^ 2);
end
end
