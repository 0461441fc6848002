% Curve c of the band simulations (1 logistic, 2 steady growth with a spurt, 3 shifted sine) or its derivative of order nue (up to 2) at x.
function f = band_curve(c, x, nue)
switch c
  case 1  % logistic
    a = 12; e = exp (-a * (x - 0.5)); g = 1 ./ (1 + e);
    d = {g, a * g .* (1 - g), a^2 * g .* (1 - g) .* (1 - 2 * g)};
  case 2  % steady growth with an adolescent spurt at 0.65
    a = 30; e = exp (-a * (x - 0.65)); g = 1 ./ (1 + e);
    d = {0.5 * x + 0.35 * g, 0.5 + 0.35 * a * g .* (1 - g), ...
         0.35 * a^2 * g .* (1 - g) .* (1 - 2 * g)};
  otherwise  % shifted sine
    w = 2 * pi;
    d = {sin(w * x + 1), w * cos(w * x + 1), -w^2 * sin(w * x + 1)};
end
f = d{nue + 1};
end
