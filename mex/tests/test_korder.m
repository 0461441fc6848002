% The kernel order option of gmsmooth: name-value parsing after the
% positional inputs, 'auto' as the curve's default and 'korder', nue + 2 as
% the derivatives', 'auto' giving the results of the order it chose
% (info.korder), its choice on a long smooth curve, on a sharp peak of few
% points and below 40 distinct points, and its invariances (units and
% origin of t and y, the thread count).

%!function [id, msg] = call_error (args)
%!  id = "";
%!  msg = "";
%!  try
%!    gmsmooth (args{:});
%!  catch err
%!    id = err.identifier;
%!    msg = regexprep (err.message, "^gmsmooth: ", "");
%!  end_try_catch
%!endfunction

%!function out = all_outputs (args)
%!  % The four outputs of gmsmooth (args{:}), warnings off.
%!  w = warning ("off", "all");
%!  out = cell (1, 4);
%!  [out{:}] = gmsmooth (args{:});
%!  warning (w);
%!endfunction

%!function as_reported (a, t, y, tt, nue)
%!  % The outputs a of 'auto' on the curves y are those of the order each
%!  % reports: order nue + 2's bits; for the higher order, whose plug-in
%!  % stops once a step moves the bandwidth by at most 1e-4 of itself (order
%!  % 4's starting from order 2's bandwidth), the bits of that order at the
%!  % bandwidth reported, which is within 1e-3 of the order's own plug-in
%!  % bandwidth (standard errors, which follow a power of it, within 1e-3).
%!  for r = 1:rows (y)
%!    k = a{4}.korder(r);
%!    g = all_outputs ({t, y(r, :), tt, nue, "korder", k});
%!    if (k == nue + 2)
%!      assert (isequal (a{1}(r, :), g{1}) && isequal (a{2}(r), g{2}) && isequal (a{3}(r, :), g{3}));
%!    else
%!      f = all_outputs ({t, y(r, :), tt, nue, a{2}(r), "korder", k});
%!      assert (isequal (a{1}(r, :), f{1}));
%!      assert (a{2}(r), g{2}, 1e-3 * g{2});
%!      assert (a{3}(r, :), g{3}, 1e-3 * max (abs (g{3})));
%!    endif
%!  endfor
%!endfunction

%!shared t, y, tt
%! t = linspace (0, 1, 60);
%! y = [sin(2 * pi * t + 0.7) + 0.05 * cos(37 * t .^ 2); t .^ 2 + 0.03 * sin(41 * t)];
%! tt = [0.1 0.3 0.5 0.7 0.9];

%!test
%! % The option's parsing: after 3, 4 or 5 positional inputs, names in any
%! % case, 'auto' in any case, the last of a repeated name counting.
%! ref2 = all_outputs ({t, y, tt, 0, 0, "korder", 2});
%! ref4 = all_outputs ({t, y, tt, 0, 0, "korder", 4});
%! assert (ref4{4}.korder, [4; 4]);
%! good = {{t, y, tt, "korder", 2}, ref2;
%!         {t, y, tt, 0, "KOrder", 2}, ref2;
%!         {t, y, tt, 0, 0, "korder", 4}, ref4;
%!         {t, y, tt, "KORDER", 4}, ref4;
%!         {t, y, tt, "korder", 2, "korder", 4}, ref4;
%!         {t, y, tt, "korder", 4, "Korder", 2}, ref2};
%! for k = 1:rows (good)
%!   got = all_outputs (good{k, 1});
%!   assert (isequal (got(1:3), good{k, 2}(1:3)) && isequal (got{4}, good{k, 2}{4}), sprintf ("case %d", k));
%! endfor
%! a = all_outputs ({t, y, tt, "korder", "AuTo"});
%! b = all_outputs ({t, y, tt, 0, 0, "korder", "auto"});
%! assert (isequal (a, b));
%! assert (isequal (all_outputs ({t, y, tt}), a));

%!test
%! % Bad options: each is an error with the option's identifier and a text
%! % that names it.
%! cases = {
%!   {t, y, tt, "korder"}, "gmsmooth:badOption", "option 'korder' has no value (options come in name-value pairs)";
%!   {t, y, tt, 1, 0.1, "korder", 3, "korder"}, "gmsmooth:badOption", "option 'korder' has no value (options come in name-value pairs)";
%!   {t, y, tt, "order", 2}, "gmsmooth:badOption", "unknown option 'order' (gmsmooth takes 'korder')";
%!   {t, y, tt, "korder", 2, 3, 4}, "gmsmooth:badOption", "invalid option name at input 6 (must be text, such as 'korder')";
%!   {t, y, tt, ["ko"; "rd"], 2}, "gmsmooth:badOption", "invalid option name at input 4 (must be text, such as 'korder')";
%!   {t, y, tt, repmat("k", 1, 40), 2}, "gmsmooth:badOption", ["unknown option '" repmat("k", 1, 31) "...' (gmsmooth takes 'korder')"];
%!   {t, y, tt, "korder", 3}, "gmsmooth:badKorder", "korder must be 'auto' or a kernel order with a plug-in rule for nue = 0 (2 or 4); got 3";
%!   {t, y, tt, 1, "korder", 4}, "gmsmooth:badKorder", "korder must be 'auto' or a kernel order with a plug-in rule for nue = 1 (3 or 5); got 4";
%!   {t, y, tt, 1, "korder", 7}, "gmsmooth:badKorder", "korder must be 'auto' or a kernel order with a plug-in rule for nue = 1 (3 or 5); got 7";
%!   {t, y, tt, 2, "korder", 8}, "gmsmooth:badKorder", "korder must be 'auto' or a kernel order with a plug-in rule for nue = 2 (4 or 6); got 8";
%!   {t, y, tt, "korder", 2.5}, "gmsmooth:badKorder", "korder must be 'auto' or a kernel order (a whole number); got 2.5";
%!   {t, y, tt, "korder", NaN}, "gmsmooth:badKorder", "korder must be 'auto' or a kernel order (a whole number); got NaN";
%!   {t, y, tt, "korder", [2 4]}, "gmsmooth:badKorder", "korder must be 'auto' or a kernel order (one real double number)";
%!   {t, y, tt, "korder", int32(2)}, "gmsmooth:badKorder", "korder must be 'auto' or a kernel order (one real double number)";
%!   {t, y, tt, "korder", "best"}, "gmsmooth:badKorder", "korder must be 'auto' or a kernel order (a number); got 'best'";
%!   {t, y, tt, 3, "korder", 2}, "gmsmooth:badNue", "nue must be 0, 1 or 2 (the order of the derivative); got 3";
%!   {t, y, tt, 0, 0.1, 7, "korder", 2}, "gmsmooth:nargin", "too many inputs: gmsmooth takes 3 to 5 (t, dat, tt, nue, bin); got 6"};
%! for k = 1:rows (cases)
%!   [id, msg] = call_error (cases{k, 1});
%!   assert ({id, msg}, cases(k, 2:3), sprintf ("case %d", k));
%! endfor

%!test
%! % The default is 'auto' for the curve and 'korder', nue + 2 for the
%! % derivatives, bit for bit; a given bandwidth with 'auto' (or the
%! % default) keeps order nue + 2.
%! for nue = 0:2
%!   default = {"auto", 3, 4}{nue + 1};
%!   assert (isequal (all_outputs ({t, y, tt, nue}), all_outputs ({t, y, tt, nue, "korder", default})));
%!   % 'auto' gives each curve the results of the order it reports.
%!   as_reported (all_outputs ({t, y, tt, nue, "korder", "auto"}), t, y, tt, nue);
%!   assert (isequal (all_outputs ({t, y, tt, nue, 0.2, "korder", "auto"}), all_outputs ({t, y, tt, nue, 0.2})));
%! endfor
%! % The second derivative's 'auto' keeps order 4, also on a long smooth
%! % curve, where the estimated error alone would take order 6.
%! tl = linspace (0, 1, 4000);
%! yl = sin (2 * pi * tl) + 0.02 * cos (917 * tl);
%! [~, ~, ~, info] = gmsmooth (tl, yl, [0.3 0.5], 2, "korder", "auto");
%! assert ([info.korder, info.korderends, info.bwends], [4, 4, info.bandwidth]);

%!test
%! % The first derivative's 'auto' on a long smooth curve takes order 5 in
%! % the interior and keeps order 3 near the ends: from one bandwidth h of
%! % order 5 inward the bits of 'korder' 5 at h (h within 1e-3 of that
%! % order's own plug-in, where its rule stops early), within h / 2 of an
%! % end those of 'korder' 3 (bandwidth info.bwends), between the linear
%! % blend (estimate, se; bwse, which a given bandwidth does not have, as
%! % order 5's own plug-in's to 1e-3); the same choice at other output
%! % points and on 3 threads.
%! randn ("state", 4);
%! tl = sort ([0, 1, rand(1, 3998)]);
%! yl = 1 ./ (1 + exp (-(tl - 0.45) / 0.1)) + 0.01 * randn (size (tl));
%! tq = linspace (0, 1, 201);
%! a = all_outputs ({tl, yl, tq, 1, "korder", "auto"});
%! assert ([a{4}.korder, a{4}.korderends], [5, 3]);
%! h = a{2};
%! assert (a{4}.bwends < h);
%! own = all_outputs ({tl, yl, tq, 1, "korder", 5});
%! hi = all_outputs ({tl, yl, tq, 1, h, "korder", 5});
%! lo = all_outputs ({tl, yl, tq, 1, "korder", 3});
%! assert (lo{2}, a{4}.bwends);
%! assert (h, own{2}, 1e-3 * own{2});
%! d = min (tq, 1 - tq) / h;
%! w = min (1, max (0, 2 * d - 1));
%! inner = w == 1;
%! ends = w == 0;
%! ramp = ~inner & ~ends;
%! assert (any (ramp) && any (ends) && any (inner));
%! pairs = {a{1}, hi{1}, lo{1}, 0; a{3}, hi{3}, lo{3}, 0; a{4}.bwse, own{4}.bwse, lo{4}.bwse, 1e-3};
%! for k = 1:rows (pairs)
%!   [v, vh, vl, tol] = pairs{k, :};
%!   assert (isequal (v(ends), vl(ends)), sprintf ("output %d", k));
%!   assert (v(inner), vh(inner), tol * max (abs (vh)));
%!   blend = (1 - w(ramp)) .* vl(ramp) + w(ramp) .* vh(ramp);
%!   assert (v(ramp), blend, max (1e-12, tol) * max (abs (blend)));
%! endfor
%! b = all_outputs ({tl, yl, [0.5 0.02], 1, "korder", "auto"});
%! assert ([b{2}, b{4}.korder, b{4}.bwends], [h, 5, a{4}.bwends]);
%! old = getenv ("GMSMOOTH_NUM_THREADS");
%! setenv ("GMSMOOTH_NUM_THREADS", "3");
%! c = all_outputs ({tl, yl, tq, 1, "korder", "auto"});
%! setenv ("GMSMOOTH_NUM_THREADS", old);
%! assert (isequal (c, a));
%! % A straight line added to the data adds its slope to the blend, the
%! % ends and the ramp included (its weights sum to 1), up to the shift of
%! % the plug-in's bandwidths in their last digits; on an equispaced
%! % design, whose cells leave next to no discretization error for a line.
%! tu = linspace (0, 1, 4000);
%! yu = 1 ./ (1 + exp (-(tu - 0.45) / 0.1)) + 0.01 * randn (size (tu));
%! u = all_outputs ({tu, yu, tq, 1, "korder", "auto"});
%! e = all_outputs ({tu, yu + 40 * tu - 3, tq, 1, "korder", "auto"});
%! assert ([u{4}.korder, e{4}.korder, e{4}.korderends], [5, 5, 3]);
%! assert (e{1} - u{1}, 40 * ones (size (tq)), 1e-4 * 40);

%!test
%! % The derivative kernels of orders 5 (nue 1) and 6 (nue 2) with a given
%! % bandwidth reproduce the derivative of a polynomial of degree korder - 1,
%! % at the ends too (their boundary kernels have the same order), up to
%! % the cells' discretization at 2001 points; order nue + 2 misses it by
%! % far more in the interior.
%! tp = linspace (0, 1, 2001);
%! tq = [0 0.04 0.5 0.96 1];
%! for c = {{1, 5}, {2, 6}}
%!   [nue, k] = c{1}{:};
%!   deg = k - 1;
%!   f = 1;
%!   for j = 0:nue - 1
%!     f = f * 2 * (deg - j);
%!   endfor
%!   want = f * (2 * tq - 0.7) .^ (deg - nue) + (nue == 1);
%!   yq = (2 * tp - 0.7) .^ deg + tp;
%!   got = all_outputs ({tp, yq, tq, nue, 0.15, "korder", k});
%!   assert (got{1}, want, 1e-3 * max (1, abs (want)));
%!   assert (got{4}.korder, k);
%!   low = all_outputs ({tp, yq, tq, nue, 0.15, "korder", nue + 2});
%!   assert (abs (low{1}(3) - want(3)) > 50 * 1e-3 * abs (want(3)));
%! endfor

%!test
%! % 'auto' on a long smooth curve takes order 4, on a sharp peak of 40
%! % points (noise sd 0.1) order 2, where order 4's plug-in rule oversmooths
%! % the peak (twice order 2's error; the rule's own error estimate alone
%! % would have taken order 4): each curve gets the results of the order
%! % it reports in info.korder.
%! tl = linspace (0, 1, 2000);
%! randn ("state", 1);
%! yl = sin (2 * pi * tl + 0.7) + 0.04 * randn (size (tl));
%! tp = linspace (0, 1, 40);
%! gp = exp (-((tp - 0.6) / 0.03) .^ 2 / 2);
%! randn ("state", 30);
%! yp = gp + 0.1 * randn (size (tp));
%! for c = {{tl, yl, 4}, {tp, yp, 2}}
%!   [tc, yc, k] = c{1}{:};
%!   a = all_outputs ({tc, yc, tc, "korder", "auto"});
%!   assert (a{4}.korder, k);
%!   as_reported (a, tc, yc, tc, 0);
%! endfor
%! e2 = all_outputs ({tp, yp, tp, "korder", 2});
%! e4 = all_outputs ({tp, yp, tp, "korder", 4});
%! assert (mean ((e4{1} - gp) .^ 2) > 2 * mean ((e2{1} - gp) .^ 2));
%! % Several curves, each with its own choice.
%! randn ("state", 1);
%! m = all_outputs ({tp, [yp; sin(2 * pi * tp + 0.7) + 0.02 * randn(size (tp))], tp, "korder", "auto"});
%! assert (m{4}.korder, [2; 4]);

%!test
%! % 'auto' does not depend on the units or the origin of t and y (scaled by
%! % powers of two: the same bits; shifted and scaled otherwise: the same
%! % choice, estimates to rounding), nor on the thread count.
%! tp = linspace (0, 1, 40);
%! randn ("state", 30);
%! yy = [exp(-((tp - 0.6) / 0.03) .^ 2 / 2) + 0.1 * randn(size (tp)); sin(2 * pi * tp) + 0.05 * randn(size (tp))];
%! ref = all_outputs ({tp, yy, tp, "korder", "auto"});
%! p2 = all_outputs ({4 * tp, 8 * yy, 4 * tp, "korder", "auto"});
%! assert (isequal (p2{1}, 8 * ref{1}) && isequal (p2{2}, 4 * ref{2}) && isequal (p2{4}.korder, ref{4}.korder));
%! af = all_outputs ({3 * tp + 1000, -5 * yy + 70, 3 * tp + 1000, "korder", "auto"});
%! assert (af{4}.korder, ref{4}.korder);
%! assert (af{1}, -5 * ref{1} + 70, 1e-9);
%! assert (af{2}, 3 * ref{2}, 1e-9);
%! old = getenv ("GMSMOOTH_NUM_THREADS");
%! unwind_protect
%!   many = [repmat(yy, 20, 1); sin(2 * pi * (1:40)' * tp / 7)];
%!   res = {};
%!   for threads = {"1", "4"}
%!     setenv ("GMSMOOTH_NUM_THREADS", threads{1});
%!     res{end + 1} = all_outputs ({tp, many, tp, "korder", "auto"});
%!   endfor
%!   assert (isequal (res{1}, res{2}));
%! unwind_protect_cleanup
%!   setenv ("GMSMOOTH_NUM_THREADS", old);
%! end_unwind_protect

%!test
%! % 'auto' considers order 4 for the curve from 40 distinct design points
%! % on: a smooth curve of 40 points takes it, the same curve of 39 points
%! % keeps order 2, and so do 58 points on 39 distinct values (ties).
%! randn ("state", 3);
%! for c = {{linspace(0, 1, 40), 4}, {linspace(0, 1, 39), 2}, {sort([linspace(0, 1, 39), linspace(0, 1, 39)(2:2:end)]), 2}}
%!   [tc, k] = c{1}{:};
%!   assert (numel (unique (tc)), 39 + (k == 4));
%!   yc = sin (2 * pi * tc + 0.7) + 0.02 * randn (size (tc));
%!   a = all_outputs ({tc, yc, [0.2 0.5 0.8], "korder", "auto"});
%!   assert (a{4}.korder, k);
%!   as_reported (a, tc, yc, [0.2 0.5 0.8], 0);
%! endfor
