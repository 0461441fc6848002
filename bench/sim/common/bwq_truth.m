% bandwidth_quality's true curve KIND ('sine' or 'bump') or its derivative of order nue (up to 2) at t.
function f = bwq_truth(kind, t, nue)
switch kind
  case 'sine'       % sin(2 pi t) + t/2
    w = 2 * pi;
    fs = {sin(w * t) + 0.5 * t, w * cos(w * t) + 0.5, -w^2 * sin(w * t)};
  case 'bump'       % exp(-((t - 0.3) / 0.1)^2) + t/2
    u = (t - 0.3) / 0.1;
    e = exp(-u .^ 2);
    fs = {e + 0.5 * t, -20 * u .* e + 0.5, 100 * (4 * u .^ 2 - 2) .* e};
end
f = fs{nue + 1};
end
