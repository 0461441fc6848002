% The mean squared error of each row of est against the target row g (the ASE of each estimate).
function e = mean_sq_error(est, g)
e = mean((est - repmat(g, size(est, 1), 1)) .^ 2, 2);
end
