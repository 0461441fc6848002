## What gmsmooth guarantees: its estimates and bandwidths do not depend on
## the units of the data or of the design, on the time origin, on the other
## output points or on the order of tied observations, and constant data
## give the constant. Each case runs on a few designs, for nue = 0, 1, 2,
## with the bandwidth chosen and given.

%!function d = designs ()
%!  rand ("seed", 11); randn ("seed", 11);
%!  n = 120;
%!  d = {};
%!  d{end+1} = struct ("name", "equispaced", "t", linspace (0, 1, n), "bw", 0.08);
%!  d{end+1} = struct ("name", "random", "t", sort (rand (1, n)), "bw", 0.08);
%!  d{end+1} = struct ("name", "clustered", "t", sort ([0.3*rand(1, 80), 0.3 + 0.7*rand(1, 40)]), "bw", 0.1);
%!  d{end+1} = struct ("name", "tied", "t", sort (round (rand (1, n) * 30) / 30), "bw", 0.1);
%!  ## Monthly values with calendar years as t, trend and season.
%!  d{end+1} = struct ("name", "seasonal", "t", 1958 + (0:239) / 12, "bw", 0.6);
%!  for k = 1:numel (d)
%!    t = d{k}.t;
%!    s = (t - t(1)) / (t(end) - t(1));
%!    d{k}.y = sin (2*pi*s) + 0.5*s + 0.15 * randn (size (t));
%!    if (strcmp (d{k}.name, "seasonal"))
%!      d{k}.y = 315 + 1.3 * (t - 1958) + 3 * sin (2*pi*t) + 0.3 * randn (size (t));
%!    endif
%!    d{k}.tt = linspace (t(1), t(end), 37);
%!  endfor
%!endfunction

%!function args = bandwidth (d, nue, given)
%!  args = {nue};
%!  if (given)
%!    args{end+1} = d.bw;
%!  endif
%!endfunction

%!function r = relerr (a, b)
%!  r = max (abs (a(:) - b(:))) / max (max (abs (b(:))), realmin);
%!endfunction

%!test
%! ## a*y + b: the estimate is a*est + b (a*est for a derivative) and the
%! ## bandwidth is unchanged; exactly for a power of two.
%! ds = designs ();
%! for k = 1:numel (ds)
%!   d = ds{k};
%!   spread = max (d.y) - min (d.y);
%!   for nue = 0:2
%!     for given = [false true]
%!       a0 = bandwidth (d, nue, given);
%!       [e0, b0] = gmsmooth (d.t, d.y, d.tt, a0{:});
%!       [e, b] = gmsmooth (d.t, 2^-400 * d.y, d.tt, a0{:});
%!       assert (e, 2^-400 * e0);
%!       assert (b, b0);
%!       for ab = [1e-150 0; -3.7 0; 1e150 0; 2.5 1e3*spread; -1 -50*spread]'
%!         [e, b] = gmsmooth (d.t, ab(1) * d.y + ab(2), d.tt, a0{:});
%!         if (nue == 0)
%!           e = e - ab(2);
%!         endif
%!         assert (relerr (e / ab(1), e0) < 1e-10, "%s nue %d a %g b %g", d.name, nue, ab);
%!         assert (abs (b - b0) <= 1e-10 * b0);
%!       endfor
%!     endfor
%!   endfor
%! endfor

%!test
%! ## c*t + d: the estimate of the nue-th derivative times c^nue and the
%! ## bandwidth over c are unchanged; a shift changes nothing at all.
%! ds = designs ();
%! for k = 1:numel (ds)
%!   d = ds{k};
%!   range = d.t(end) - d.t(1);
%!   for nue = 0:2
%!     for given = [false true]
%!       a0 = bandwidth (d, nue, given);
%!       [e0, b0] = gmsmooth (d.t, d.y, d.tt, a0{:});
%!       for c = [1e-6 3 1e6]
%!         a = a0;
%!         if (given)
%!           a{2} = c * a{2};
%!         endif
%!         [e, b] = gmsmooth (c * d.t, d.y, c * d.tt, a{:});
%!         assert (relerr (e * c^nue, e0) < 1e-9, "%s nue %d c %g", d.name, nue, c);
%!         assert (abs (b / c - b0) <= 1e-9 * b0);
%!         ## A shift by up to 1e9 ranges rounds the points themselves:
%!         ## compare with the call on those rounded points moved back.
%!         for shift = [-1e3 1e9] * c * range
%!           ts = c * d.t + shift;
%!           tts = c * d.tt + shift;
%!           [es, bs] = gmsmooth (ts, d.y, tts, a{:});
%!           [er, br] = gmsmooth (ts - ts(1), d.y, tts - ts(1), a{:});
%!           assert (es, er);
%!           assert (bs, br);
%!         endfor
%!       endfor
%!     endfor
%!   endfor
%! endfor

%!test
%! ## The estimate at a point and the bandwidth do not depend on the other
%! ## output points: alone, among 10, among 1000, among the design points.
%! ds = designs ();
%! for k = 1:numel (ds)
%!   d = ds{k};
%!   x = d.tt([5 19 33]);
%!   for nue = 0:2
%!     for given = [false true]
%!       a = bandwidth (d, nue, given);
%!       [e1, b1] = gmsmooth (d.t, d.y, x(1), a{:});
%!       [e2, b2] = gmsmooth (d.t, d.y, x(2), a{:});
%!       [e3, b3] = gmsmooth (d.t, d.y, x(3), a{:});
%!       alone = [e1 e2 e3];
%!       assert ([b2 b3], [b1 b1]);
%!       sets = {[x linspace(d.t(1), d.t(end), 7)], ...
%!               [linspace(d.t(1), d.t(end), 997) x], [d.t x]};
%!       for j = 1:numel (sets)
%!         [e, b] = gmsmooth (d.t, d.y, sets{j}, a{:});
%!         pos = numel (sets{j}) - 2 : numel (sets{j});
%!         if (j == 1)
%!           pos = 1:3;
%!         endif
%!         assert (b, b1);
%!         scale = max (abs (e));
%!         assert (max (abs (e(pos) - alone)) <= 1e-12 * scale, "%s nue %d set %d", d.name, nue, j);
%!       endfor
%!     endfor
%!   endfor
%! endfor

%!test
%! ## Permuting the observations within each group of tied design points
%! ## changes neither the estimates nor the bandwidths.
%! ds = designs ();
%! d = ds{4};
%! [u, ~, g] = unique (d.t);
%! yp = d.y;
%! for k = 1:numel (u)
%!   idx = find (g == k);
%!   yp(idx) = d.y(idx(end:-1:1));
%! endfor
%! assert (any (yp != d.y));
%! for nue = 0:2
%!   for given = [false true]
%!     a = bandwidth (d, nue, given);
%!     [e0, b0] = gmsmooth (d.t, d.y, d.tt, a{:});
%!     [e, b] = gmsmooth (d.t, yp, d.tt, a{:});
%!     assert (relerr (e, e0) <= 1e-13);
%!     assert (abs (b - b0) <= 1e-13 * b0);
%!   endfor
%! endfor

%!test
%! ## Constant data give the constant and derivatives 0, whichever method
%! ## the bandwidth leads to.
%! ds = designs ();
%! for k = 1:numel (ds)
%!   d = ds{k};
%!   for level = [0 1e6 -3e-200]
%!     y = level * ones (size (d.t));
%!     for nue = 0:2
%!       range = d.t(end) - d.t(1);
%!       for a = {{nue}, {nue, 0.01*range}, {nue, 0.4*range}}
%!         e = gmsmooth (d.t, y, [d.tt d.t], a{1}{:});
%!         assert (max (abs (e - (nue == 0) * level)) <= 1e-13 * abs (level));
%!       endfor
%!     endfor
%!   endfor
%! endfor

%!test
%! ## The order of the columns: t in any order, with the columns of the
%! ## data in the same order, gives exactly the results of the columns
%! ## sorted by t, equal points kept in the order given (sort is stable).
%! ## A matrix t (one design per curve) sorts each row with its curve.
%! ds = designs ();
%! rand ("seed", 5);
%! for k = 1:numel (ds)
%!   d = ds{k};
%!   n = numel (d.t);
%!   y2 = [d.y; d.y(end:-1:1)];
%!   y2(2, 3) = NaN;
%!   for p = {randperm(n), n:-1:1}
%!     tp = d.t(p{1});
%!     yp = y2(:, p{1});
%!     [ts, order] = sort (tp);
%!     for nue = 0:2
%!       for given = [false true]
%!         a = bandwidth (d, nue, given);
%!         [e0, b0, s0] = gmsmooth (ts, yp(:, order), d.tt, a{:});
%!         [e, b, s] = gmsmooth (tp, yp, d.tt, a{:});
%!         assert (isequal (e, e0) && isequal (b, b0) && isequal (s, s0), "%s nue %d", d.name, nue);
%!         ## The same shuffle in the rows of a matrix t, and another per row.
%!         q = randperm (n);
%!         T = [tp; d.t(q)];
%!         Y = [yp(1, :); y2(2, q)];
%!         [e, b, s] = gmsmooth (T, Y, d.tt, a{:});
%!         [~, o2] = sort (d.t(q));
%!         [e3, b3, s3] = gmsmooth (d.t(q)(o2), y2(2, q)(o2), d.tt, a{:});
%!         assert (isequal (e(1, :), e0(1, :)) && isequal (b(1), b0(1)) && isequal (s(1, :), s0(1, :)));
%!         assert (isequal (e(2, :), e3) && isequal (b(2), b3) && isequal (s(2, :), s3));
%!       endfor
%!     endfor
%!   endfor
%! endfor

%!test
%! ## A value added outside the middle 80 % of the design, at a given
%! ## bandwidth, enters every estimate by its size times its weight there and
%! ## by nothing else: est(y + v e_i) - est(y) = v (est(y + e_i) - est(y)), so
%! ## estimates whose window misses it stay as they were, those at both ends
%! ## included. It used to move the ends (on a random design every estimate)
%! ## by one fixed amount for any size from 1e8 on: the cells were smoothed
%! ## with a bandwidth from a spread over all observations.
%! ds = designs ();
%! for k = 1:numel (ds)
%!   d = ds{k};
%!   r = (d.t - d.t(1)) / (d.t(end) - d.t(1));
%!   tt = linspace (d.t(1), d.t(end), 101);
%!   for where = [0.01 0.05 0.95]
%!     i = find (r >= where, 1);
%!     for nue = 0:2
%!       e0 = gmsmooth (d.t, d.y, tt, nue, d.bw);
%!       y1 = d.y;
%!       y1(i) += 1;
%!       w = gmsmooth (d.t, y1, tt, nue, d.bw) - e0;
%!       tol = 1e-11 * max (abs (e0)) * (1 + max (abs (w)));
%!       for v = [1e4 1e8 1e12 1e100]
%!         y = d.y;
%!         y(i) += v;
%!         dv = (gmsmooth (d.t, y, tt, nue, d.bw) - e0) / v;
%!         assert (max (abs (dv - w)) <= tol, "%s nue %d at %g + %g: %g", d.name, nue, where, v, max (abs (dv - w)));
%!       endfor
%!     endfor
%!   endfor
%! endfor
