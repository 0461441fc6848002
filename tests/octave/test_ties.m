## A large group of tied design points is one cell of the smoothing, with
## the group's mean: the reported case, one group of 10^4 (and of 99998)
## points at 0.5 between single points at 0 and 1, estimated as the three
## group means are.

%!test
%! for g = [1e4 99998]
%!   randn ("state", 2);
%!   t = [0, 0.5*ones(1, g), 1];
%!   y = 1 + t + 0.1 * randn (size (t));
%!   ym = [y(1), mean(y(2:end-1)), y(end)];
%!   ## A window of half-width 1e-3 lies within the cell of 0, [0, 0.25], of
%!   ## the group, [0.25, 0.75], or of 1; centred on 0.25 it halves the two.
%!   e = gmsmooth (t, y, [0 0.25 0.5 1], 0, 1e-3);
%!   assert (e, [ym(1), (ym(1) + ym(2)) / 2, ym(2), ym(3)], 1e-12);
%!   for nue = 0:2
%!     e = gmsmooth (t, y, [0 0.25 1], nue, 1e-3);
%!     assert (all (isfinite (e)));
%!     ## The derivatives' bandwidth is the one the group means choose (the
%!     ## curve's is not: the three means' variance is that of three points,
%!     ## the tied data's that of the group).
%!     tt = 0:0.05:1;
%!     [e, bw] = gmsmooth (t, y, tt, nue);
%!     [~, bwm] = gmsmooth ([0 0.5 1], ym, tt, nue);
%!     assert (nue == 0 || (bw > 0.8 * bwm && bw < 1.25 * bwm));
%!     assert (all (isfinite (e)));
%!     if (nue == 0)
%!       ## Windows within the design average the data.
%!       inside = tt - bw >= 0 & tt + bw <= 1;
%!       assert (any (inside));
%!       assert (all (e(inside) >= min (y) & e(inside) <= max (y)));
%!     endif
%!   endfor
%! endfor
