% The growth-like curve KIND ('logistic', 'spurt', 'sine' or 'peak') or its derivative of order nue (up to 4) at t.
function f = growth_truth(kind, t, nue)
switch kind
  case 'logistic'   % logistic growth, midpoint 0.45, scale 0.1
    f = logistic_deriv((t - 0.45) / 0.1, nue) / 0.1 ^ nue;
  case 'spurt'      % linear growth with a spurt at 0.7 (scale 0.06)
    f = 0.4 * logistic_deriv((t - 0.7) / 0.06, nue) / 0.06 ^ nue;
    if nue == 0, f = f + 0.6 * t; elseif nue == 1, f = f + 0.6; end
  case 'peak'       % a sharp peak: a Gaussian bump at 0.6 of sd 0.03
    u = (t - 0.6) / 0.03;
    g = exp(-u .^ 2 / 2);
    switch nue
      case 0, f = g;
      case 1, f = -u .* g / 0.03;
      case 2, f = (u .^ 2 - 1) .* g / 0.03 ^ 2;
    end
  case 'sine'       % sin(2 pi t + 0.7)
    w = 2 * pi;
    f = w ^ nue * sin(w * t + 0.7 + nue * pi / 2);
end
end
