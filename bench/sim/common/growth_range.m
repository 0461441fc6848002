% The range (max - min) of the growth-like curve KIND on [0, 1], read at 2001 equispaced points.
function r = growth_range(kind)
f = growth_truth(kind, linspace(0, 1, 2001), 0);
r = max(f) - min(f);
end
