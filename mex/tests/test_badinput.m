% Bad input at every argument position of gmsmooth: argument and output
% counts; integer, single, logical, char, complex, sparse, cell, struct and
% 3-D arrays; empty arrays; NaN and Inf; wrong shapes and lengths. Each call
% either fails with the argument's error identifier and a text that names
% the argument, or gives the result that the help text documents. Octave keeps running throughout, and a good
% call after the sweep returns exactly what it returned before it.

%!function [id, msg] = call_error (nout, args)
%!  % The error identifier and text of gmsmooth (args{:}) with nout outputs
%!  % requested, the text without Octave's prefix; "" and "" on success.
%!  id = "";
%!  msg = "";
%!  try
%!    switch (nout)
%!      case 0
%!        gmsmooth (args{:});
%!      case 1
%!        a = gmsmooth (args{:});
%!      case 2
%!        [a, b] = gmsmooth (args{:});
%!      case 3
%!        [a, b, c] = gmsmooth (args{:});
%!      case 4
%!        [a, b, c, d] = gmsmooth (args{:});
%!      otherwise
%!        [a, b, c, d, e] = gmsmooth (args{:});
%!    endswitch
%!  catch err
%!    id = err.identifier;
%!    msg = regexprep (err.message, "^gmsmooth: ", "");
%!  end_try_catch
%!endfunction

%!function check_errors (cases)
%!  % cases: rows of {argument list, expected identifier, expected text,
%!  % what the case is}.
%!  for k = 1:rows (cases)
%!    [id, msg] = call_error (1, cases{k, 1});
%!    if (! (strcmp (id, cases{k, 2}) && strcmp (msg, cases{k, 3})))
%!      error ("%s: expected %s \"%s\", got %s \"%s\"", cases{k, 4}, cases{k, 2}, cases{k, 3}, id, msg);
%!    endif
%!  endfor
%!endfunction

%!shared t, dat, tt, bin, names, ids, ref_given, ref_bw_given, ref_plugin, ref_bw_plugin
%! t = linspace (0, 1, 40);
%! dat = [sin(2 * pi * t) + 0.05 * cos(17 * t .^ 2); t .^ 2 + 0.03 * sin(29 * t)];
%! tt = [0.2 0.5 0.8];
%! bin = [0.15; 0.2];
%! names = {"t", "dat", "tt", "nue", "bin"};
%! ids = {"gmsmooth:badT", "gmsmooth:badDat", "gmsmooth:badTt", "gmsmooth:badNue", "gmsmooth:badBin"};
%! % The results that the sweep must leave untouched.
%! [ref_given, ref_bw_given] = gmsmooth (t, dat, tt, 0, bin);
%! [ref_plugin, ref_bw_plugin] = gmsmooth (t, dat, tt);

%!test
%! % Argument counts are checked first, output counts next; no output named
%! % is a good call (the estimates go to ans).
%! good = {t, dat, tt, 0, bin, 1, 2};
%! for nin = 0:7
%!   for nout = 0:5
%!     if (nin < 3)
%!       expected = {"gmsmooth:nargin", sprintf("not enough inputs: gmsmooth takes 3 to 5 (t, dat, tt, nue, bin); got %d", nin)};
%!     elseif (nin > 5)
%!       expected = {"gmsmooth:nargin", sprintf("too many inputs: gmsmooth takes 3 to 5 (t, dat, tt, nue, bin); got %d", nin)};
%!     elseif (nout > 4)
%!       expected = {"gmsmooth:nargout", "too many outputs: gmsmooth returns at most 4 (est, bw, se, info); got 5"};
%!     else
%!       expected = {"", ""};
%!     endif
%!     got = cell (1, 2);
%!     [got{:}] = call_error (nout, good(1:nin));
%!     assert (got, expected, sprintf ("%d inputs, %d outputs", nin, nout));
%!   endfor
%! endfor

%!test
%! % Every argument of another class than real full double, or with more
%! % than two dimensions, is rejected with its name; a char argument from
%! % nue on starts the name-value options instead.
%! good = {t, dat, tt, 1, bin};
%! optmsg = {"unknown option 'a' (gmsmooth takes 'korder')", "invalid option name at input 5 (must be text, such as 'korder')"};
%! for pos = 1:5
%!   x = good{pos};
%!   bad = {int32(x), "int32"; uint8(x), "uint8"; single(x), "single";
%!          logical(x), "logical"; repmat("a", size (x)), "char";
%!          x + 1i, "complex"; complex(x, 0), "complex with zero imaginary part";
%!          sparse(x), "sparse"; num2cell(x), "cell"; {}, "empty cell";
%!          struct("v", x), "struct"; @sin, "function handle"};
%!   id = ids{pos};
%!   classmsg = sprintf ("invalid input %s (must be a real, full, double array)", names{pos});
%!   dimsmsg = sprintf ("invalid input %s (must not have more than 2 dimensions)", names{pos});
%!   cases = cell (0, 4);
%!   for k = 1:rows (bad)
%!     args = good;
%!     args{pos} = bad{k, 1};
%!     if (pos >= 4 && ischar (bad{k, 1}))
%!       cases(end+1, :) = {args, "gmsmooth:badOption", optmsg{pos - 3}, sprintf("%s as %s", names{pos}, bad{k, 2})};
%!     else
%!       cases(end+1, :) = {args, id, classmsg, sprintf("%s as %s", names{pos}, bad{k, 2})};
%!     endif
%!   endfor
%!   args = good;
%!   args{pos} = cat (3, x, x);
%!   cases(end+1, :) = {args, id, dimsmsg, sprintf("%s as a 3-D array", names{pos})};
%!   args{pos} = int8 (cat (3, x, x));
%!   cases(end+1, :) = {args, id, classmsg, sprintf("%s as a 3-D int8 array", names{pos})};
%!   check_errors (cases);
%! endfor

%!test
%! % Empty arrays: t, dat and tt are rejected; an empty nue counts as 0; an
%! % empty bin is rejected for two curves and counts as 0 (plug-in) for one.
%! n = numel (t);
%! tmsg = "t must have at least 3 design points; got 0";
%! check_errors ({
%!   {[], dat, tt},           "gmsmooth:badT",   tmsg, "t empty";
%!   {zeros(1, 0), dat, tt},  "gmsmooth:badT",   tmsg, "t 1x0";
%!   {t, [], tt},             "gmsmooth:badDat", "dat must have one column per element of t; got 0 columns for 40 design points", "dat empty";
%!   {t, zeros(2, 0), tt},    "gmsmooth:badDat", "dat must have one column per element of t; got 0 columns for 40 design points", "dat 2x0";
%!   {t, dat, []},            "gmsmooth:badTt",  "tt must hold at least one output point; got an empty 0x0 array", "tt empty";
%!   {t, dat, zeros(1, 0)},   "gmsmooth:badTt",  "tt must hold at least one output point; got an empty 1x0 array", "tt 1x0";
%!   {t, dat, tt, 0, []},     "gmsmooth:badBin", "invalid input bin (must be a scalar or a vector of one bandwidth per curve; got a 0x0 array for 2 curves)", "bin empty"});
%! assert (gmsmooth (t, dat, tt, []), ref_plugin);
%! assert (gmsmooth (t, dat, tt, [], bin), ref_given);
%! [e, b] = gmsmooth (t, dat(2, :), tt, 0, []);
%! assert (e, ref_plugin(2, :));
%! assert (b, ref_bw_plugin(2));
%! % No curves: empty results of the right sizes, with or without bin.
%! for args = {{}, {0, 0.1}, {0, zeros(0, 1)}}
%!   [e, b] = gmsmooth (t, zeros (0, n), tt, args{1}{:});
%!   assert (size (e), [0 3]);
%!   assert (size (b), [0 1]);
%! endfor

%!test
%! % NaN and Inf in t, tt and nue.
%! tnan = t;  tnan(7) = NaN;
%! tinf = t;  tinf(end) = Inf;
%! tminf = t; tminf(1) = -Inf;
%! numsg = @(v) ["nue must be 0, 1 or 2 (the order of the derivative); got " v];
%! dnan = dat;  dnan(1, 7) = NaN;
%! check_errors ({
%!   {tnan, dat, tt},      "gmsmooth:badT",   "invalid input t (t(7) is NaN but dat(1, 7) is not: t may be NaN only where dat is)", "t with NaN";
%!   {tnan, dnan, tt},     "gmsmooth:badT",   "invalid input t (t(7) is NaN but dat(2, 7) is not: t may be NaN only where dat is)", "t with NaN, one curve missing there";
%!   {tinf, dat, tt},      "gmsmooth:badT",   "invalid input t (must be finite; t(40) is Inf)",  "t with Inf";
%!   {tminf, dat, tt},     "gmsmooth:badT",   "invalid input t (must be finite; t(1) is -Inf)",  "t with -Inf";
%!   {t, dat, tt, NaN},    "gmsmooth:badNue", numsg("NaN"), "nue NaN";
%!   {t, dat, tt, Inf},    "gmsmooth:badNue", numsg("Inf"), "nue Inf";
%!   {t, dat, tt, -Inf},   "gmsmooth:badNue", numsg("-Inf"), "nue -Inf"});
%! % NaN in t where every curve is missing is a missing column.
%! dnan(2, 7) = NaN;
%! [e, b] = gmsmooth (tnan, dnan, tt);
%! [e1, b1] = gmsmooth (t([1:6 8:end]), dat(:, [1:6 8:end]), tt);
%! assert (isequal (e, e1) && isequal (b, b1));
%! % A point of tt that is not finite gets NaN and changes nothing else,
%! % with given and with chosen bandwidths.
%! [e, b] = gmsmooth (t, dat, [tt(1) NaN tt(2) Inf tt(3) -Inf]);
%! assert (e(:, [1 3 5]), ref_plugin);
%! assert (all (isnan (e(:, [2 4 6]))(:)));
%! assert (b, ref_bw_plugin);
%! e = gmsmooth (t, dat, [NaN tt], 0, bin);
%! assert (e(:, 2:4), ref_given);
%! assert (all (isnan (e(:, 1))));
%! e = gmsmooth (t, dat, [NaN Inf]);
%! assert (size (e), [2 2]);
%! assert (all (isnan (e(:))));

%!test
%! % NaN and Inf in dat: Inf is an error, NaN a missing observation. A curve
%! % with missing values is estimated from its other points as if only those
%! % were passed; one left with fewer than three is NaN with a NaN bandwidth;
%! % the other curve is unaffected.
%! d = dat;  d(1, 5) = Inf;
%! dmsg = "invalid input dat (must not contain Inf; mark missing values with NaN)";
%! check_errors ({
%!   {t, d, tt},  "gmsmooth:badDat", dmsg, "dat with Inf";
%!   {t, -d, tt}, "gmsmooth:badDat", dmsg, "dat with -Inf"});
%! d = dat;  gone = [1 9 10 40];  d(1, gone) = NaN;
%! keep = setdiff (1:numel (t), gone);
%! [e, b] = gmsmooth (t, d, tt, 0, bin);
%! assert (e(1, :), gmsmooth (t(keep), dat(1, keep), tt, 0, bin(1)));
%! assert (e(2, :), ref_given(2, :));
%! assert (b, bin);
%! [e, b] = gmsmooth (t, d, tt);
%! [e1, b1] = gmsmooth (t(keep), dat(1, keep), tt);
%! assert ([e(1, :) b(1)], [e1 b1]);
%! assert ([e(2, :) b(2)], [ref_plugin(2, :) ref_bw_plugin(2)]);
%! d = dat;  d(2, 3:end) = NaN;
%! [e, b] = gmsmooth (t, d, tt);
%! assert (all (isnan ([e(2, :) b(2)])));
%! assert ([e(1, :) b(1)], [ref_plugin(1, :) ref_bw_plugin(1)]);
%! [e, b] = gmsmooth (t, NaN (size (dat)), tt);
%! assert (all (isnan ([e(:); b(:)])));

%!test
%! % NaN and Inf in bin: NaN counts as given and gives NaN estimates; Inf is
%! % lowered to the largest bandwidth the smoother admits, which bw returns;
%! % -Inf, like any bandwidth that is not positive, lets the plug-in rule
%! % choose.
%! [e, b] = gmsmooth (t, dat, tt, 0, [NaN; bin(2)]);
%! assert (all (isnan ([e(1, :) b(1)])));
%! assert ([e(2, :) b(2)], [ref_given(2, :) bin(2)]);
%! [e, b] = gmsmooth (t, dat, tt, 0, [Inf; bin(2)]);
%! [e300, b300] = gmsmooth (t, dat, tt, 0, [1e300; bin(2)]);
%! assert ({e, b}, {e300, b300});
%! assert (b(1) > 0.5 && b(1) <= 0.5 * (1 + 1 / 39) && b(2) == bin(2));
%! [e, b] = gmsmooth (t, dat, tt, 0, [-Inf; bin(2)]);
%! assert ([e(1, :) b(1)], [ref_plugin(1, :) ref_bw_plugin(1)]);
%! assert ([e(2, :) b(2)], [ref_given(2, :) bin(2)]);

%!test
%! % Wrong shapes and lengths, position by position.
%! binmsg = @(r, c, m) sprintf ("invalid input bin (must be a scalar or a vector of one bandwidth per curve; got a %dx%d array for %d curves)", r, c, m);
%! colmsg = @(c, n) sprintf ("dat must have one column per element of t; got %d columns for %d design points", c, n);
%! numsg = @(v) ["nue must be 0, 1 or 2 (the order of the derivative); got " v];
%! rowmsg = "t must be a vector of design points or a matrix with one row per curve (row of dat); got a 3x40 array for 2 curves";
%! check_errors ({
%!   {t(1:end-1), dat, tt},        "gmsmooth:badDat", colmsg(40, 39), "t one short";
%!   {[t 2], dat, tt},             "gmsmooth:badDat", colmsg(40, 41), "t one long";
%!   {[t; t; t], dat, tt},         "gmsmooth:badT",   rowmsg, "t with a row more than dat";
%!   {[t; t], dat', tt},           "gmsmooth:badDat", "dat must have the size of t when t is a matrix (one row per curve); got a 40x2 dat for a 2x40 t (a curve is a row of dat: pass it as dat.')", "dat transposed for a matrix t";
%!   {[t; t], dat(:, 2:end), tt},  "gmsmooth:badDat", "dat must have one column per column of t; got 39 columns for 40", "dat one column short of a matrix t";
%!   {[t; t](:, 1:2), dat(:, 1:2), tt}, "gmsmooth:badT", "t must have at least 3 design points per row; got 2", "matrix t of two columns";
%!   {t, dat', tt},                "gmsmooth:badDat", "dat must have one column per element of t; got 2 columns for 40 design points (a curve is a row of dat: pass it as dat.')", "dat transposed";
%!   {t, dat(1, :)', tt},          "gmsmooth:badDat", "dat must have one column per element of t; got 1 column for 40 design points (a curve is a row of dat: pass it as dat.')", "one curve as a column";
%!   {t, dat(:, 1:end-1), tt},     "gmsmooth:badDat", colmsg(39, 40), "dat one column short";
%!   {t(1:2), dat(:, 1:2), tt},    "gmsmooth:badT",   "t must have at least 3 design points; got 2", "two design points";
%!   {1, dat(:, 1), tt},           "gmsmooth:badT",   "t must have at least 3 design points; got 1", "one design point";
%!   {t, dat, [tt; tt]},           "gmsmooth:badTt",  "tt must be a vector of output points; got a 2x3 array", "tt as a matrix";
%!   {t, dat, tt, 3},              "gmsmooth:badNue", numsg("3"), "nue 3";
%!   {t, dat, tt, -1},             "gmsmooth:badNue", numsg("-1"), "nue -1";
%!   {t, dat, tt, 1.7},            "gmsmooth:badNue", numsg("1.7"), "nue 1.7";
%!   {t, dat, tt, -0.5},           "gmsmooth:badNue", numsg("-0.5"), "nue -0.5";
%!   {t, dat, tt, 1 + eps},        "gmsmooth:badNue", numsg("1.0000000000000002"), "nue one ulp above 1";
%!   {t, dat, tt, 0, [bin; 1]},    "gmsmooth:badBin", binmsg(3, 1, 2), "bin one long";
%!   {t, dat, tt, 0, [bin bin]},   "gmsmooth:badBin", binmsg(2, 2, 2), "bin a matrix";
%!   {t, [dat; dat], tt, 0, bin},  "gmsmooth:badBin", binmsg(2, 1, 4), "bin one short of four curves"});
%! % Rows and columns are alike for t, tt and bin; a matrix t of one
%! % design per curve, all alike, is the vector t.
%! assert (gmsmooth (t', dat, tt', 0, bin'), ref_given);
%! assert (gmsmooth ([t; t], dat, tt, 0, bin), ref_given);
%! % A single curve takes the first element of bin, whatever its shape.
%! assert (gmsmooth (t, dat(1, :), tt, 0, [bin(1) 7; 8 9]), ref_given(1, :));
%! % nue, like bin for one curve, is read from its first element.
%! assert (gmsmooth (t, dat, tt, [0 5], bin), ref_given);

%!test
%! % After the whole sweep the same good calls give exactly the same results.
%! [e, b] = gmsmooth (t, dat, tt, 0, bin);
%! assert (isequal (e, ref_given) && isequal (b, ref_bw_given));
%! [e, b] = gmsmooth (t, dat, tt);
%! assert (isequal (e, ref_plugin) && isequal (b, ref_bw_plugin));
