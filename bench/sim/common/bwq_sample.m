% One replicate of bandwidth_quality's simulation from seed: n points of design KIND, curve CURVE plus Gaussian noise of sd sd.
function [t, y] = bwq_sample(kind, curve, sd, n, seed)
rand('state', seed); randn('state', seed);
t = bwq_design(kind, n);
y = bwq_truth(curve, t, 0) + sd * randn(1, n);
end
