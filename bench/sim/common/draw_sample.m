% One replicate from seed: n points of design KIND (draw_design) and y = f(t) plus Gaussian noise of sd sd.
function [t, y] = draw_sample(kind, f, sd, n, seed)
% Both generators start from seed ('state'); the design takes its uniforms
% first, then the noise its normals, so every caller with the same seed
% sees the same data.
rand('state', seed); randn('state', seed);
t = draw_design(kind, n);
y = f(t) + sd * randn(1, n);
end
