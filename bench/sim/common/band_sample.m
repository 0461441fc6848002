% R replicates (rows) of band curve c on the design t with Gaussian noise of sd noise times the curve's range on [0, 1].
function Y = band_sample(t, c, noise, R)
sd = noise * curve_range (@(x) band_curve (c, x, 0), 1001);
Y = repmat (band_curve (c, t, 0), R, 1) + sd * randn (R, numel (t));
end
