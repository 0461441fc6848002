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
%!   ## Three distinct points: enough for the curve, and for the slope with
%!   ## a given bandwidth; the rest are NaN, with gmsmooth:missingData.
%!   warning ("off", "gmsmooth:missingData", "local");
%!   for nue = 0:2
%!     e = gmsmooth (t, y, [0 0.25 1], nue, 1e-3);
%!     assert (all (isfinite (e)) == (nue < 2) && all (isnan (e)) == (nue == 2));
%!     tt = 0:0.05:1;
%!     [e, bw] = gmsmooth (t, y, tt, nue);
%!     assert (all (isfinite (e)) == (nue == 0) && isnan (bw) == (nue > 0));
%!     if (nue == 0)
%!       ## Windows within the design average the data.
%!       inside = tt - bw >= 0 & tt + bw <= 1;
%!       assert (any (inside));
%!       assert (all (e(inside) >= min (y) & e(inside) <= max (y)));
%!     endif
%!   endfor
%! endfor

%!test
%! ## Fewer distinct design points among a curve's usable observations than
%! ## its estimate needs (3, 4, 5 for nue 0, 1, 2 with a chosen bandwidth; 3,
%! ## 3, 4 with a given one): NaN estimates, standard errors and bandwidth,
%! ## and gmsmooth:missingData saying how many; one point more and the curve
%! ## is estimated. Points in groups of 20 ties, data a line.
%! for nue = 0:2
%!   for given = [false true]
%!     need = max (3, nue + 3 - given);
%!     for d = [need - 1, need]
%!       t = kron (linspace (0, 1, d), ones (1, 20));
%!       y = 1 + 2 * t + 0.05 * sin (37 * (1:numel (t)));
%!       args = {t, y, [0 0.5 1], nue};
%!       if (given)
%!         args{end + 1} = 0.3;
%!       endif
%!       warning ("error", "gmsmooth:missingData", "local");
%!       id = msg = "";
%!       try
%!         gmsmooth (args{:});
%!       catch err
%!         [id, msg] = deal (err.identifier, err.message);
%!       end_try_catch
%!       warning ("off", "gmsmooth:missingData", "local");
%!       [e, bw, se] = gmsmooth (args{:});
%!       if (d < need)
%!         assert (all (isnan ([e, bw, se])));
%!         assert ({id, msg}, {"gmsmooth:missingData", sprintf("gmsmooth: fewer than %d distinct design points among the usable observations; the estimates and the bandwidth are NaN", need)});
%!       else
%!         assert (all (isfinite ([e, bw, se])));
%!         assert ({id, msg}, {"", ""});
%!       endif
%!     endfor
%!   endfor
%! endfor

%!test
%! ## The reported designs: two points of 50 ties with a line through them,
%! ## and three observations at two points; NaNs that leave a shared t two
%! ## distinct points for one curve (the others get the results of calls of
%! ## their own, bit for bit); a row of a matrix t with two distinct values.
%! warning ("off", "gmsmooth:missingData", "local");
%! randn ("state", 4);
%! t = [zeros(1, 50), ones(1, 50)];
%! y = 2 * t + 0.05 * randn (size (t));
%! for nue = 0:2
%!   [e, bw, se] = gmsmooth (t, y, [0 0.5 1], nue);
%!   assert (all (isnan ([e, bw, se])));
%! endfor
%! [e, bw, se] = gmsmooth ([0 0 1], [1 2 3], [0 0.5 1], 1);
%! assert (all (isnan ([e, bw, se])));
%! ts = kron (linspace (0, 1, 30), [1 1]);
%! dat = [sin(3 * ts); cos(2 * ts); ts.^2] + 0.05 * cos (41 * (1:60));
%! lost = dat;
%! lost(2, 3:end-2) = NaN;              # two at 0, two at 1
%! tm = [ts; kron([0 1], ones(1, 30)); ts];
%! for nue = 0:2
%!   for k = 1:2
%!     if (k == 1)
%!       [e, bw, se] = gmsmooth (ts, lost, [0.1 0.5 0.9], nue);
%!     else
%!       [e, bw, se] = gmsmooth (tm, dat, [0.1 0.5 0.9], nue);
%!     endif
%!     assert (all (isnan ([e(2, :), bw(2), se(2, :)])));
%!     for r = [1 3]
%!       [e1, bw1, se1] = gmsmooth (ts, dat(r, :), [0.1 0.5 0.9], nue);
%!       assert (isequal ([e(r, :), bw(r), se(r, :)], [e1, bw1, se1]));
%!     endfor
%!   endfor
%! endfor
