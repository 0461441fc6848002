% Warnings of gmsmooth as a user meets them: through Octave's warning
% mechanism, with one identifier per kind, issued once per call with the
% curves concerned; silenced or turned into an error by identifier; seen by
% lastwarn and evalc; nothing written to standard output.

%!function [ids, msgs, txt] = warnings_of (code)
%!  % Runs code in the caller's workspace; the warnings it issued, in order.
%!  txt = evalin ("caller", sprintf ("evalc ('%s')", strrep (code, "'", "''")));
%!  found = regexp (txt, 'warning: (gmsmooth: [^\n]*)', "tokens");
%!  msgs = cellfun (@(c) c{1}, found, "uniformoutput", false);
%!  [~, ids] = lastwarn ();
%!endfunction

%!shared t, y
%! t = linspace (0, 1, 50);
%! y = sin (3 * t) + 0.05 * cos (77 * (1:50));

%!test
%! % Each condition the gateway can reach: one warning with its identifier
%! % and a text in the user's words (one curve: no list of curves).
%! tc = [0, 0.001 * (1:45), 0.5, 1 - 0.001 * (45:-1:1), 1];   % no points in the middle
%! cases = {
%!   "gmsmooth (t, y, [-0.5 0.5], 0, 0.1);",      "gmsmooth:extrapolation",   "gmsmooth: output points lie beyond the data on the left; the bandwidth is not optimised for them";
%!   "gmsmooth (t, y, [0.5 1.5], 0, 0.1);",       "gmsmooth:extrapolation",   "gmsmooth: output points lie beyond the data on the right; the bandwidth is not optimised for them";
%!   "gmsmooth (t, y, [-1 0.5 2], 0, 0.1);",      "gmsmooth:extrapolation",   "gmsmooth: output points lie beyond the data on both sides; the bandwidth is not optimised for them";
%!   "gmsmooth (t, y, 0.5, 0, -1);",              "gmsmooth:pluginBandwidth", "gmsmooth: the given bandwidth is not positive; the plug-in rule chose the bandwidth instead";
%!   "gmsmooth (t, NaN (1, 50), 0.5);",           "gmsmooth:missingData",     "gmsmooth: fewer than 3 distinct design points among the usable observations; the estimates and the bandwidth are NaN";
%!   "gmsmooth ([0 0 1], [1 2 3], [0 0.5 1], 1);", "gmsmooth:missingData",   "gmsmooth: fewer than 4 distinct design points among the usable observations; the estimates and the bandwidth are NaN";
%!   "gmsmooth (0:99, 2 * (0:99), 50);",          "gmsmooth:zeroVariance",    "gmsmooth: the residual variance is 0 (noise-free data); the bandwidth is at its lower bound, and derivatives are then poor";
%!   "gmsmooth (tc, sin (3 * tc), 0.5);",         "gmsmooth:sparseInterval",  "gmsmooth: the interval the bandwidth is chosen on holds fewer than 10 % of the design points; the bandwidth is chosen from few points";
%!   "gmsmooth (t * 1e-300, y, 0.5e-300, 2, 0.2e-300);", "gmsmooth:overflow",   "gmsmooth: estimates or standard errors lie beyond the range of double precision; they are Inf or NaN although the data are finite (rescale t or dat)";
%!   "gmsmooth (t, y, 0.5, 0, 1e-6);",            "gmsmooth:bandwidthClamped", "gmsmooth: the given bandwidth lies outside its bounds; it is set to its lower bound, a multiple of the mean spacing of the design, and bw reports the bandwidth used";
%!   "gmsmooth (t, y, 0.5, 1, 100);",             "gmsmooth:bandwidthClamped", "gmsmooth: the given bandwidth lies outside its bounds; it is set to its upper bound, half the range of the data, and bw reports the bandwidth used";
%!   "gmsmooth (t(1:5), y(1:5), 0.05, 2);",       "gmsmooth:bandwidthAtBound", "gmsmooth: the bandwidth chosen ends at its lower bound: the data are too few or too rough for this derivative, or almost free of noise";
%!   "gmsmooth ([3 5 10 15 20 25], [4.5 10.9 28.7 41.7 52.7 60.9], 3, 1);", "gmsmooth:unreliableEnd", "gmsmooth: derivative estimates near an end of the data are unreliable, on the left: the window there holds fewer than korder + 2 design points or more than half of them (info.unreliable); a peak or trough there may come from the boundary kernel, not from the data";
%! };
%! for k = 1:rows (cases)
%!   lastwarn ("");
%!   [id, msgs] = warnings_of (cases{k, 1});
%!   assert (isequal ({id, msgs}, {cases{k, 2}, cases(k, 3)}), "%s gave %s: %s", cases{k, 1}, id, strjoin (msgs, " | "));
%!   [msg, id] = lastwarn ();
%!   assert ({msg, id}, cases(k, [3 2]));
%! end
%! % Quiet calls stay quiet.
%! [~, msgs] = warnings_of ("gmsmooth (t, y, [0 0.5 1]); gmsmooth (t, y, 0.5, 1, 0.2);");
%! assert (msgs, cell (1, 0));

%!test
%! % 10 000 curves in one call: one warning per kind, in the order of the
%! % curves that first show it, with the first curves named and the rest
%! % counted.
%! m = 10000;
%! dat = repmat (y, m, 1);
%! dat(5000, 3:end) = NaN;
%! bin = repmat (0.1, m, 1);
%! bin(2:3:end) = 0;
%! [~, msgs] = warnings_of ("[e, b] = gmsmooth (t, dat, [0.5 1.5], 0, bin);");
%! assert (msgs, {
%!   "gmsmooth: output points lie beyond the data on the right (curves 1, 2, 3 and 9996 more); the bandwidth is not optimised for them", ...
%!   "gmsmooth: the given bandwidth is not positive (curves 2, 5, 8 and 3329 more); the plug-in rule chose the bandwidths instead", ...
%!   "gmsmooth: fewer than 3 distinct design points among the usable observations (curve 5000); the estimates and the bandwidth are NaN"});
%! assert (size (e), [m 2]);
%! assert (isnan (b(5000)) && all (b(1:3:end) == 0.1));

%!test
%! % warning ("off", id) silences that kind only; the others still show.
%! warning ("off", "gmsmooth:extrapolation", "local");
%! [id, msgs] = warnings_of ("e = gmsmooth (t, [y; NaN(1, 50)], [0.5 1.5], 0, 0.1);");
%! assert ({id, msgs}, {"gmsmooth:missingData", {"gmsmooth: fewer than 3 distinct design points among the usable observations (curve 2); the estimates and the bandwidth are NaN"}});
%! assert (e(1, :), gmsmooth (t, y, [0.5 1.5], 0, 0.1));

%!test
%! % warning ("error", id) makes that kind an error with its identifier; the
%! % session goes on, and the same call then gives its results.
%! code = "e = gmsmooth (t, [y; NaN(1, 50)], [0.5 1.5], 0, 0.1);";
%! for id = {"gmsmooth:extrapolation", "gmsmooth:missingData"}
%!   state = warning ("query", id{1});
%!   warning ("error", id{1});
%!   try
%!     evalc (code);
%!     err = [];
%!   catch err
%!   end
%!   warning (state.state, id{1});
%!   assert (! isempty (err), id{1});
%!   assert (err.identifier, id{1});
%!   assert (strncmp (err.message, "gmsmooth: ", 10));
%! end
%! warning ("off", "gmsmooth:extrapolation", "local");
%! warning ("off", "gmsmooth:missingData", "local");
%! eval (code);
%! assert (size (e), [2 2]);
%! assert (all (isnan (e(2, :))) && all (isfinite (e(1, :))));

%!test
%! % In a session, warnings go to standard error only: the call writes
%! % nothing to standard output, with or without an output named.
%! script = [tempname() ".m"];
%! fid = fopen (script, "w");
%! fprintf (fid, "addpath ('%s');\n", fileparts (which ("gmsmooth")));
%! fprintf (fid, "t = linspace (0, 1, 50); y = t.^2 + 0.05 * cos (77 * (1:50));\n");
%! fprintf (fid, "e = gmsmooth (t, [y; NaN(1, 50)], [-0.5 0.5], 0, 0);\n");
%! fprintf (fid, "gmsmooth (t, y, 1.5, 0, 0.1);\n");
%! fprintf (fid, "disp ('done')\n");
%! fclose (fid);
%! errfile = [tempname() ".err"];
%! [status, out] = system (sprintf ("octave-cli --no-gui --no-history --norc --quiet %s 2> %s", script, errfile));
%! err = fileread (errfile);
%! delete (script);
%! delete (errfile);
%! assert ({status, out}, {0, "done\n"});
%! found = regexp (err, 'warning: gmsmooth:[^\n]*', "match");
%! assert (numel (found), 4);
%! assert (regexp (found, '^warning: gmsmooth: (the given|output points|fewer than 3)'), {1, 1, 1, 1});

%!test
%! % A GMSMOOTH_NUM_THREADS that is not a positive whole number: one warning
%! % per call, and the results of the default.
%! old = getenv ("GMSMOOTH_NUM_THREADS");
%! unwind_protect
%!   dat = repmat (y, 40, 1) + 0.01 * cos ((1:40)' * (1:50));
%!   unsetenv ("GMSMOOTH_NUM_THREADS");
%!   e0 = gmsmooth (t, dat, [0.2 0.7]);
%!   n = nproc ("all");
%!   for v = {"abc", "-1", "4x", "2.5", "0x10", "", "0"}
%!     setenv ("GMSMOOTH_NUM_THREADS", v{1});
%!     [id, msgs] = warnings_of ("e = gmsmooth (t, dat, [0.2 0.7]);");
%!     assert ({id, msgs}, {"gmsmooth:numThreads", {sprintf("gmsmooth: GMSMOOTH_NUM_THREADS is not a positive whole number; it is ignored, and the call uses up to the %d hardware threads", n)}}, v{1});
%!     assert (e, e0);
%!   end
%!   for v = {"1", "3", "1024"}
%!     setenv ("GMSMOOTH_NUM_THREADS", v{1});
%!     [~, msgs] = warnings_of ("e = gmsmooth (t, dat, [0.2 0.7]);");
%!     assert (msgs, cell (1, 0));
%!     assert (e, e0);
%!   end
%! unwind_protect_cleanup
%!   if (isempty (old))
%!     unsetenv ("GMSMOOTH_NUM_THREADS");
%!   else
%!     setenv ("GMSMOOTH_NUM_THREADS", old);
%!   end
%! end_unwind_protect

%!test
%! % No unreliable end on a long smooth curve, at its ends or anywhere.
%! tl = linspace (0, 1, 400);
%! randn ("state", 3);
%! yl = sin (3 * tl) + 0.05 * randn (1, 400);
%! for nue = 1:2
%!   lastwarn ("");
%!   [~, ~, ~, info] = gmsmooth (tl, yl, [0 0.5 1], nue);
%!   assert (lastwarn (), "");
%!   assert (info.unreliable, [0 0]);
%! end
