% The range (max - min) of the growth-like curve KIND on [0, 1], read at 2001 equispaced points.
function r = growth_range(kind)
r = curve_range(@(x) growth_truth(kind, x, 0), 2001);
end
