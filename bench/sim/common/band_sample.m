% R replicates (rows) of band curve c on the design t with Gaussian noise of sd noise times the curve's range on [0, 1].
function Y = band_sample(t, c, noise, R)
fine = band_curve (c, linspace (0, 1, 1001), 0);
sd = noise * (max (fine) - min (fine));
Y = repmat (band_curve (c, t, 0), R, 1) + sd * randn (R, numel (t));
end
