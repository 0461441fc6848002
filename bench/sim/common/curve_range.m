% The range (max - min) of the curve f (a function of a row) on [0, 1], read at npts equispaced points.
function r = curve_range(f, npts)
v = f(linspace(0, 1, npts));
r = max(v) - min(v);
end
