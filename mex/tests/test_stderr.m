## The standard errors: over many replicates of a curve with known Gaussian
## noise and a given bandwidth, the spread of the estimates at a point is
## the mean reported standard error, and est +- 1.96*se covers the mean of
## the estimates in 95 % of the replicates. The reported se carries the
## noise of each replicate's variance estimate (about 13 % in sigma^2 here),
## so over 2000 replicates the coverage at one point scatters by about
## 0.7 %; the seed is fixed.

%!test
%! randn ("seed", 7); rand ("seed", 7);
%! n = 200;
%! designs = {linspace(0, 1, n), sort(rand(1, n)), sort(round(rand(1, n) * 60) / 60)};
%! x = [0.04 0.3 0.5 0.8];
%! R = 2000;
%! sd = 0.3;
%! bws = [0.08 0.12 0.18];
%! for k = 1:numel (designs)
%!   t = designs{k};
%!   f = sin (2*pi*t) + 0.5*t;
%!   for nue = 0:2
%!     Y = repmat (f, R, 1) + sd * randn (R, n);
%!     [E, ~, S] = gmsmooth (t, Y, x, nue, bws(nue+1));
%!     spread = std (E);
%!     assert (abs (spread ./ mean (S) - 1) < 0.05, "design %d nue %d", k, nue);
%!     cover = mean (abs (E - mean (E)) <= 1.96 * S);
%!     assert (abs (cover - 0.95) <= 0.015, "design %d nue %d", k, nue);
%!   endfor
%! endfor

%!test
%! ## The shape and the NaNs: se has the estimates' shape, is NaN where they
%! ## are, positive elsewhere, and a given bandwidth gives the same se as the
%! ## chosen one when it is the chosen one.
%! t = linspace (0, 1, 60);
%! dat = [sin(4*t) + 0.1*cos(37*t); cos(3*t) + 0.1*sin(41*t)];
%! dat(2, 1:58) = NaN;
%! tt = [0.2 NaN 0.7];
%! [e, b, s] = gmsmooth (t, dat, tt, 1);
%! assert (size (s), size (e));
%! assert (isnan (s), isnan (e));
%! assert (all (s(1, [1 3]) > 0));
%! [e2, b2, s2] = gmsmooth (t, dat(1, :), tt, 1, b(1));
%! assert (s2, s(1, :));
