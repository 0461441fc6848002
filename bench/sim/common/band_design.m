% n design points on [0, 1] of the band simulations, after seeding rand and randn with seed: uniform, or 0, n - 2 sorted uniforms and 1.
function t = band_design(kind, n, seed)
% The replicates' noise (band_sample) comes next from the seeded randn.
randn ('seed', seed);
rand ('seed', seed);
if strcmp (kind, 'uniform')
  t = draw_design ('uniform', n);
else
  t = draw_design ('anchored', n);
end
end
