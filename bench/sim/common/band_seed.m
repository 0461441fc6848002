% The seed of the band simulations' design k of curve c at n points, derivative nue, design kind d and noise level p.
function seed = band_seed(n, c, k, nue, d, p)
seed = 1000 * n + 100 * c + 10 * k + nue + 7 * d + 3 * p;
end
