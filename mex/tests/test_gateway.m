% Tests of gmsmooth as a user calls it: argument errors with their
% identifiers (Octave keeps running), shapes of t, several curves in one
% call, no, one, two and four outputs (info), output points in any order, missing values,
% and the quality of the chosen bandwidth (warnings: test_warnings.m).

%!function y = noisy (t, seed, sd)
%!  randn ("state", seed);
%!  y = sin (2 * pi * t) + 0.5 * t + sd * randn (size (t));
%!endfunction

%!shared t, y, tt
%! t = linspace (0, 1, 120);
%! y = noisy (t, 3, 0.1);
%! tt = linspace (0.05, 0.95, 17);

%!test
%! % Every argument error has its argument's identifier and a text that
%! % names it, and Octave goes on. MATLAB shows the text as it is, Octave
%! % with "gmsmooth: " in front.
%! cases = {
%!   @() gmsmooth (t, y),                        "gmsmooth:nargin",  "not enough inputs: gmsmooth takes 3 to 5 (t, dat, tt, nue, bin); got 2";
%!   @() gmsmooth (t, y, tt, 0, 0.1, 1),         "gmsmooth:nargin",  "too many inputs: gmsmooth takes 3 to 5 (t, dat, tt, nue, bin); got 6";
%!   @() gmsmooth ([t; t], y, tt),               "gmsmooth:badT",    "t must be a vector of design points or a matrix with one row per curve (row of dat); got a 2x120 array for 1 curve";
%!   @() gmsmooth ([0 1], [1 2], 0.5),           "gmsmooth:badT",    "t must have at least 3 design points; got 2";
%!   @() gmsmooth ([t(1:5) NaN t(7:end)], y, tt), "gmsmooth:badT",   "invalid input t (t(6) is NaN but dat(1, 6) is not: t may be NaN only where dat is)";
%!   @() gmsmooth ([t(1:5) Inf t(7:end); t], [y; y], tt), "gmsmooth:badT", "invalid input t (must be finite; t(1, 6) is Inf)";
%!   @() gmsmooth (ones (1, 5), 1:5, 1),         "gmsmooth:badT",    "invalid input t (its points must not all be equal: min(t) must be less than max(t))";
%!   @() gmsmooth ([t; 3 + 0 * t], [y; y], tt),  "gmsmooth:badT",    "invalid input t (the points of row 2 must not all be equal: min(t(2, :)) must be less than max(t(2, :)))";
%!   @() gmsmooth (int32 (t), y, tt),            "gmsmooth:badT",    "invalid input t (must be a real, full, double array)";
%!   @() gmsmooth (t(1:end-1), y, tt),           "gmsmooth:badDat",  "dat must have one column per element of t; got 120 columns for 119 design points";
%!   @() gmsmooth (t, y', tt),                   "gmsmooth:badDat",  "dat must have one column per element of t; got 1 column for 120 design points (a curve is a row of dat: pass it as dat.')";
%!   @() gmsmooth (t, [y(1:3) Inf y(5:end)], tt), "gmsmooth:badDat", "invalid input dat (must not contain Inf; mark missing values with NaN)";
%!   @() gmsmooth (t, single (y), tt),           "gmsmooth:badDat",  "invalid input dat (must be a real, full, double array)";
%!   @() gmsmooth (t, ones (1, 120, 2), tt),     "gmsmooth:badDat",  "invalid input dat (must not have more than 2 dimensions)";
%!   @() gmsmooth (t, y, [tt; tt]),              "gmsmooth:badTt",   "tt must be a vector of output points; got a 2x17 array";
%!   @() gmsmooth (t, y, []),                    "gmsmooth:badTt",   "tt must hold at least one output point; got an empty 0x0 array";
%!   @() gmsmooth (t, y, tt + 1i),               "gmsmooth:badTt",   "invalid input tt (must be a real, full, double array)";
%!   @() gmsmooth (t, y, tt, 3),                 "gmsmooth:badNue",  "nue must be 0, 1 or 2 (the order of the derivative); got 3";
%!   @() gmsmooth (t, y, tt, 1.7),               "gmsmooth:badNue",  "nue must be 0, 1 or 2 (the order of the derivative); got 1.7";
%!   @() gmsmooth (t, y, tt, NaN),               "gmsmooth:badNue",  "nue must be 0, 1 or 2 (the order of the derivative); got NaN";
%!   @() gmsmooth (t, y, tt, 1e10),              "gmsmooth:badNue",  "nue must be 0, 1 or 2 (the order of the derivative); got 10000000000";
%!   @() gmsmooth (t, y, tt, true),              "gmsmooth:badNue",  "invalid input nue (must be a real, full, double array)";
%!   @() gmsmooth (t, [y; y], tt, 0, [1 2 3]),   "gmsmooth:badBin",  "invalid input bin (must be a scalar or a vector of one bandwidth per curve; got a 1x3 array for 2 curves)";
%!   @() gmsmooth (t, [y; y], tt, 0, []),        "gmsmooth:badBin",  "invalid input bin (must be a scalar or a vector of one bandwidth per curve; got a 0x0 array for 2 curves)";
%!   @() gmsmooth (t, y, tt, 0, sparse (0.1)),   "gmsmooth:badBin",  "invalid input bin (must be a real, full, double array)";
%! };
%! for k = 1:rows (cases)
%!   try
%!     est = cases{k, 1} ();
%!     error ("case %d did not fail", k);
%!   catch err
%!     assert ({err.identifier, err.message}, {cases{k, 2}, ["gmsmooth: " cases{k, 3}]}, sprintf ("case %d", k));
%!   end
%! end
%! % More than four outputs (an anonymous function cannot ask for five).
%! try
%!   [a, b, c, d, e] = gmsmooth (t, y, tt);
%!   error ("five outputs did not fail");
%! catch err
%!   assert ({err.identifier, err.message},
%!           {"gmsmooth:nargout", "gmsmooth: too many outputs: gmsmooth returns at most 4 (est, bw, se, info); got 5"});
%! end
%! assert (gmsmooth (t, y, 0.5, 0, 0.1), gmsmooth (t, y, 0.5, [], 0.1));

%!test
%! % No output named: the estimates go to ans, and are shown.
%! gmsmooth (t, y, tt, 1);
%! assert (ans, gmsmooth (t, y, tt, 1));
%! txt = evalc ("gmsmooth (t, y, 0.5, 0, 0.2)");
%! assert (regexp (txt, '^ans = [-0-9.]+\s*$', "once"), 1);

%!test
%! % A design per curve: row r of a matrix t is curve r's, with NaN where
%! % the curve has no observation. Each curve gets exactly the results of
%! % its own call with its row: here ages on [0, 1] with a value missing
%! % (NaN in t and dat) and one not (NaN in dat only), calendar years in no
%! % order and missing at both ends, a range of 1e-3 with ties, and a curve
%! % with two observations (NaN, with its warning).
%! n = 120;
%! rand ("seed", 8);
%! T = [t; 1990 + 20 * t(randperm(n)); 1e-3 * round(t * 40) / 40; t];
%! D = [y; noisy(T(2, :) - 1990, 6, 0.1); noisy(T(3, :) * 1e3, 7, 0.1); y];
%! T(1, 7) = NaN;  D(1, [7 9]) = NaN;
%! T(2, [1 n]) = NaN;  D(2, [1 n]) = NaN;
%! D(4, 3:end) = NaN;
%! pts = [0.3 1995.5 2e-4 0.9 2008];
%! warning ("off", "gmsmooth:extrapolation", "local");
%! warning ("off", "gmsmooth:missingData", "local");
%! warning ("off", "gmsmooth:pluginBandwidth", "local");
%! for nue = 0:2
%!   for bin = {{}, {[0.2; 3; 0; 0.1]}}
%!     [est, bw, se] = gmsmooth (T, D, pts, nue, bin{1}{:});
%!     for r = 1:3
%!       b = {};
%!       if (! isempty (bin{1}))
%!         b = {bin{1}{1}(r)};
%!       end
%!       [e1, b1, s1] = gmsmooth (T(r, :), D(r, :), pts, nue, b{:});
%!       assert (isequal (est(r, :), e1) && isequal (bw(r), b1) && isequal (se(r, :), s1),
%!               sprintf ("nue %d, curve %d", nue, r));
%!     end
%!     assert (all (isnan ([est(4, :) bw(4)])));
%!   end
%! end

%!test
%! % t as a row or a column, tt as a row or a column: the same results.
%! [a, ba] = gmsmooth (t, y, tt);
%! [b, bb] = gmsmooth (t', y, tt');
%! assert (b, a);
%! assert (bb, ba);
%! assert (size (a), [1 17]);

%!test
%! % Several curves in one call: each row as if alone, bandwidths per curve,
%! % and a non-positive given bandwidth lets the plug-in choose for that curve.
%! dat = [y; noisy(t, 4, 0.3); 2 * y; noisy(t, 5, 0.05)];
%! [est, bw] = gmsmooth (t, dat, tt, 1);
%! assert (size (est), [4 17]);
%! assert (size (bw), [4 1]);
%! for r = 1:4
%!   [e1, b1] = gmsmooth (t, dat(r, :), tt, 1);
%!   assert (est(r, :), e1);
%!   assert (bw(r), b1);
%! end
%! [eg, bg] = gmsmooth (t, dat, tt, 1, [0.15; 0; 0.2; -1]);
%! assert (bg([1 3]), [0.15; 0.2]);
%! assert (bg([2 4]), bw([2 4]));
%! assert (eg([2 4], :), est([2 4], :));
%! assert (eg(1, :), gmsmooth (t, dat(1, :), tt, 1, 0.15));
%! % A scalar bin is every curve's bandwidth: the same as a vector of it;
%! % a scalar 0 lets the plug-in choose for every curve.
%! [es, bs] = gmsmooth (t, dat, tt, 1, 0.15);
%! [ev, bv] = gmsmooth (t, dat, tt, 1, repmat (0.15, 4, 1));
%! assert (isequal (es, ev) && isequal (bs, bv) && all (bs == 0.15));
%! [e0, b0] = gmsmooth (t, dat, tt, 1, 0);
%! assert (isequal (e0, est) && isequal (b0, bw));

%!test
%! % One output: the estimates alone; an empty data matrix gives empty results.
%! assert (gmsmooth (t, y, tt), nthargout (1, @gmsmooth, t, y, tt));
%! [e, b] = gmsmooth (t, zeros (0, 120), tt);
%! assert (size (e), [0 17]);
%! assert (size (b), [0 1]);

%!test
%! % Output points in any order and with repeats give the estimates of the
%! % sorted distinct points, placed back; non-finite points give NaN.
%! pts = [0.9 0.1 0.5 0.5 -0.2 0.33 0.1 1.1];
%! [s, order] = sort (pts);
%! [u, ~, back] = unique (pts);
%! for nue = 0:2
%!   [eu, bu] = gmsmooth (t, y, u, nue);
%!   [ep, bp] = gmsmooth (t, y, pts, nue);
%!   assert (ep, eu(back(:)'));
%!   assert (bp, bu);
%! end
%! [en, bn] = gmsmooth (t, y, [NaN pts Inf -Inf]);
%! [eu, bu] = gmsmooth (t, y, u);
%! assert (en, [NaN eu(back(:)') NaN NaN]);
%! assert (bn, bu);
%! [ea, ba] = gmsmooth (t, y, [NaN Inf]);
%! assert (ea, [NaN NaN]);
%! assert (isfinite (ba));

%!test
%! % A missing observation: the curve is estimated from its other points
%! % exactly as if only those had been passed; other curves are unaffected.
%! dat = [y; 2 * y];
%! dat(1, [1 17 60]) = NaN;
%! keep = setdiff (1:120, [1 17 60]);
%! [est, bw] = gmsmooth (t, dat, tt);
%! [e1, b1] = gmsmooth (t(keep), y(keep), tt);
%! [e2, b2] = gmsmooth (t, 2 * y, tt);
%! assert (est, [e1; e2]);
%! assert (bw, [b1; b2]);
%! % A curve left with fewer than three observations gives NaN.
%! dat(1, 3:end) = NaN;
%! [est, bw] = gmsmooth (t, dat, tt);
%! assert (all (isnan (est(1, :))) && isnan (bw(1)));
%! assert (est(2, :), e2);

%!test
%! % The chosen bandwidth lies within a factor of two of the bandwidth that
%! % minimises the average squared error against the known truth, for the
%! % curve and for its first derivative.
%! tn = linspace (0, 1, 400);
%! truth = @(x) sin (2 * pi * x) + 0.5 * x;
%! dtruth = @(x) 2 * pi * cos (2 * pi * x) + 0.5;
%! randn ("state", 17);
%! yn = truth (tn) + 0.2 * randn (size (tn));
%! pts = linspace (0.05, 0.95, 91);
%! hs = exp (linspace (log (0.01), log (0.4), 60));
%! for nue = 0:1
%!   if (nue == 0)
%!     want = truth (pts);
%!   else
%!     want = dtruth (pts);
%!   end
%!   ase = arrayfun (@(h) mean ((gmsmooth (tn, yn, pts, nue, h) - want).^2), hs);
%!   [~, best] = min (ase);
%!   [~, bw] = gmsmooth (tn, yn, pts, nue);
%!   ratio = bw / hs(best);
%!   assert (ratio > 0.5 && ratio < 2, sprintf ("nue %d: bw %g, best %g", nue, bw, hs(best)));
%! end

%!test
%! % help finds the help text beside the module; lookfor finds it by subject.
%! txt = evalc ("help gmsmooth");
%! assert (! isempty (strfind (txt, "gmsmooth  Smooth noisy curves and their derivatives")));
%! for part = {"Inputs", "Outputs", "Missing values", "Extrapolation", "Warnings", "Interrupting", "Errors", "Example"}
%!   assert (! isempty (strfind (txt, part{1})), part{1});
%! end
%! [names, ~] = lookfor ("smooth");
%! assert (any (strcmp (names, "gmsmooth")));

%!test
%! % The example in the help text runs as written (drawing into a hidden figure).
%! txt = fileread (which ("gmsmooth.m"));
%! block = regexp (txt, "% Example\n(.*?)\n\n", "tokens", "once"){1};
%! code = regexprep (block, "(^|\n)%", "$1");
%! set (0, "defaultfigurevisible", "off");
%! warning ("off", "Octave:gnuplot-graphics", "local");
%! if (any (strcmp (available_graphics_toolkits (), "gnuplot")))
%!   graphics_toolkit ("gnuplot");
%! end
%! eval (code);
%! assert (size (f), [1 50]);
%! assert (size (df), [1 50]);
%! assert (isscalar (bw) && bw > 0);
%! close all;

%!test
%! % The fourth output, info: one row per curve, as in bw. Curve 1 has a
%! % given bandwidth inside its bounds, curve 2 one below them (raised to
%! % the lower bound), curve 3 one above them (lowered to the upper bound),
%! % curve 4 lets the plug-in choose, curve 5 has too few observations, curve
%! % 6 is curve 4 with two missing values.
%! dat = repmat (y, 6, 1);
%! dat(5, 3:end) = NaN;
%! dat(6, [7 50]) = NaN;
%! bin = [0.1; 1e-6; 10; 0; 0.1; 0];
%! warning ("off", "gmsmooth:bandwidthClamped", "local");
%! warning ("off", "gmsmooth:missingData", "local");
%! warning ("off", "gmsmooth:pluginBandwidth", "local");
%! warning ("off", "gmsmooth:unreliableEnd", "local");
%! [est, bw, se, info] = gmsmooth (t, dat, tt, 1, bin);
%! assert (fieldnames (info)', {"bandwidth", "chosen", "bound", "variance", "dof", "korder", "nobs", ...
%!                             "refined", "bwlogsd", "bwse", "unreliable", "korderends", "bwends"});
%! assert (size (info), [1 1]);
%! assert (cellfun (@(f) size (info.(f), 1), fieldnames (info))', repmat (6, 1, 13));
%! % Without 'auto' the ends use the curve's own order and bandwidth.
%! assert (isequaln ([info.korderends, info.bwends], [info.korder, bw]));
%! % The unreliable ends: the window of 2 bw at an end holds fewer than
%! % korder + 2 = 5 distinct points or more than half of them; its zone is
%! % bw - (t(2) - t(1)) / 2 wide on the left.
%! assert (size (info.unreliable), [6 2]);
%! assert (all (isnan (info.unreliable(5, :))));
%! s0 = 1.5 * t(1) - 0.5 * t(2);
%! sn = 1.5 * t(end) - 0.5 * t(end-1);
%! for r = [1 2 3 4 6]
%!   tr = t(! isnan (dat(r, :)));
%!   held = [sum(tr <= s0 + 2 * bw(r)), sum(tr >= sn - 2 * bw(r))];
%!   bad = held < 5 | held > numel (tr) / 2;
%!   want = bad .* [s0 + bw(r) - t(1), t(end) - (sn - bw(r))];
%!   assert (info.unreliable(r, :), want, 1e-12 * (t(end) - t(1)));
%! end
%! assert (all (info.unreliable(3, :) > 0) && all (info.unreliable(2, :) > 0));   % at the upper and the lower bound
%! assert (size (info.bwse), size (est));
%! assert (islogical (info.chosen) && islogical (info.refined) && iscellstr (info.bound));
%! assert (isequaln (info.bandwidth, bw));
%! assert (info.chosen', logical ([0 0 0 1 0 1]));
%! assert (info.bound', {"", "lower", "upper", "", "", ""});
%! assert (info.korder', [3 3 3 3 NaN 3]);
%! n = numel (t);
%! assert (info.nobs', [n n n n NaN n-2]);
%! assert (info.refined', false (1, 6));   % no refinement for a derivative
%! assert (isnan (info.variance(5)) && isnan (bw(5)) && all (isnan (est(5, :))));
%! assert (bw(1), 0.1);
%! assert (bw(2) > 1e-6 && bw(3) < 10 && bw(3) > 0.5);
%! % The variance is the mean square of the pseudo-residuals over the middle
%! % 80 % of the design (each observation against the line through its
%! % neighbours there, the end points against the line through their two
%! % inner neighbours), with no refinement for a derivative.
%! sel = t > t(1) + 0.1 * (t(end) - t(1)) & t < t(1) + 0.9 * (t(end) - t(1));
%! ts = t(sel);
%! ys = y(sel);
%! m = numel (ts);
%! r = zeros (1, m);
%! for i = 1:m
%!   j = [i-1, i+1];
%!   if (i == 1) j = [2 3]; elseif (i == m) j = [m-2 m-1]; endif
%!   a = (ts(j(2)) - ts(i)) / (ts(j(2)) - ts(j(1)));
%!   b = (ts(i) - ts(j(1))) / (ts(j(2)) - ts(j(1)));
%!   r(i) = (ys(i) - a * ys(j(1)) - b * ys(j(2))) / sqrt (1 + a^2 + b^2);
%! end
%! assert (info.variance(1:4), repmat (mean (r .^ 2), 4, 1), 1e-12 * mean (r .^ 2));
%! % The bandwidth's spread: none for a given bandwidth (the next test
%! % checks a chosen one).
%! assert (info.bwlogsd([1 2 3])', [0 0 0]);
%! assert (all (all (info.bwse([1 2 3], :) == 0)));
%! assert (isnan (info.bwlogsd(5)) && all (isnan (info.bwse(5, :))));
%! assert (info.bwlogsd(4) > 0.01 && info.bwlogsd(4) < 1 && all (info.bwse(4, :) >= 0));
%! % The variance is in the units of dat squared; the spreads follow dat.
%! [~, ~, ~, scaled] = gmsmooth (t, 3 * dat, tt, 1, bin);
%! assert (scaled.variance, 9 * info.variance, 1e-12 * max (info.variance));
%! assert (scaled.bwlogsd, info.bwlogsd, 1e-12);
%! assert (scaled.bwse, 3 * info.bwse, 1e-10 * max (info.bwse(:)));   % a difference of estimates
%! % Fewer outputs leave it out; a call without curves has empty columns.
%! [~, ~, ~, none] = gmsmooth (t, zeros (0, n), tt);
%! assert (size (none.bandwidth), [0 1]);
%! assert (size (none.bound), [0 1]);

%!test
%! % For a chosen bandwidth bwse is the slope d est / d log h (the central
%! % difference of the estimates at bw * 1.05 and bw / 1.05, both given)
%! % less its noise (the variance times the squared weights of the
%! % difference: the estimates of the unit vectors, at the points where
%! % they are the weights of y's estimates; near the right end each curve's
%! % smoothed cells differ), times bwlogsd.
%! t0 = linspace (0, 1, 120);
%! y0 = noisy (t0, 3, 0.1);
%! x0 = linspace (0.05, 0.95, 17);
%! [~, bw, ~, info] = gmsmooth (t0, y0, x0, 1);
%! step = log (1.05 ^ 2);
%! n = numel (t0);
%! up = gmsmooth (t0, y0, x0, 1, bw * 1.05);
%! down = gmsmooth (t0, y0, x0, 1, bw / 1.05);
%! Wup = gmsmooth (t0, eye (n), x0, 1, bw * 1.05);
%! Wdown = gmsmooth (t0, eye (n), x0, 1, bw / 1.05);
%! ok = abs (up - y0 * Wup) < 1e-12 & abs (down - y0 * Wdown) < 1e-12;
%! assert (nnz (ok) >= 12);
%! slope = (up - down) / step;
%! noise = info.variance * sum (((Wup - Wdown) / step) .^ 2, 1);
%! want = sqrt (max (slope .^ 2 - noise, 0)) * info.bwlogsd;
%! assert (any (want(ok) == 0) && any (want(ok) > 0));   % both branches
%! assert (info.bwse(ok), want(ok), 1e-6 * max (want));
