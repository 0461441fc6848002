% A long session: 10^4 calls of gmsmooth in one Octave process, mixing
% chosen and given bandwidths, derivatives, several curves, missing values,
% non-finite output points, calls that name no output, warnings (also one
% turned into an error) and rejected calls. The resident size of the process stays flat (no call
% keeps memory), and every kind of call still gives exactly the result it
% gave at the start.

%!function kb = resident_kb ()
%!  % Resident set size of this Octave process, in kB.
%!  status = fileread ("/proc/self/status");
%!  kb = str2double (regexp (status, 'VmRSS:\s*(\d+)', "tokens", "once"){1});
%!endfunction

%!function [e, b] = call_kind (kind, t, y, tt)
%!  % One call of the given kind; a rejected call returns its error text.
%!  e = [];  b = [];
%!  gappy = y;
%!  gappy(:, 5:7) = NaN;
%!  try
%!    switch (kind)
%!      case 0   % chosen bandwidth, both outputs
%!        [e, b] = gmsmooth (t, y(1, :), tt);
%!      case 1   % given bandwidths, first derivative, two curves, all four outputs
%!        [e, b, ~, info] = gmsmooth (t, y, tt, 1, [0.1; 0.2]);
%!        b = [b; info.variance; info.nobs];
%!      case 2   % second derivative, one output
%!        e = gmsmooth (t', y(2, :), tt', 2, 0.25);
%!      case 3   % missing values, chosen bandwidths
%!        [e, b] = gmsmooth (t, gappy, tt);
%!      case 4   % output points that are not finite
%!        e = gmsmooth (t, y, [tt NaN -Inf], 0, [0.1 0.15]);
%!      case 5   % rejected: nue out of range
%!        e = gmsmooth (t, y, tt, 7);
%!      case 6   % rejected: another class
%!        e = gmsmooth (int32 (t), y, tt);
%!      case 7   % rejected: too many outputs
%!        [e, b, c, d, f] = gmsmooth (t, y, tt);
%!      case 8   % no output named: the estimates as ans, one bandwidth for both curves
%!        gmsmooth (t, y, tt, 0, 0.12);
%!        e = ans;
%!      case 9   % a warning: a bandwidth that is not positive
%!        evalc ("[e, b] = gmsmooth (t, y(1, :), tt, 0, -1);");
%!      case 10  % a warning: a curve with too few observations
%!        d = y;
%!        d(2, 3:end) = NaN;
%!        evalc ("[e, b] = gmsmooth (t, d, tt);");
%!      case 11  % a warning turned into an error, after another warning
%!        warning ("error", "gmsmooth:missingData", "local");
%!        d = y;
%!        d(2, 3:end) = NaN;
%!        evalc ("[e, b] = gmsmooth (t, d, [tt 2]);");
%!    endswitch
%!  catch err
%!    e = err.message;
%!  end_try_catch
%!endfunction

%!test
%! if (! exist ("/proc/self/status", "file"))
%!   warning ("test_longsession: no /proc/self/status here; resident size not checked");
%!   return;
%! endif
%! t = linspace (0, 1, 60);
%! y = [sin(2 * pi * t) + 0.1 * cos(77 * (1:60)); exp(t) + 0.05 * cos(91 * (1:60))];
%! tt = linspace (0.1, 0.9, 9);
%! ncalls = 10000;
%! nkinds = 12;
%! ncycle = 9;   % the kinds that print nothing
%! % The calls that warn are made every 100th call only.
%! first = cell (nkinds, 2);
%! for kind = 0:nkinds-1
%!   [first{kind+1, :}] = call_kind (kind, t, y, tt);
%! endfor
%! assert (ischar (first{6, 1}) && ischar (first{7, 1}) && ischar (first{8, 1}));
%! assert (strncmp (first{12, 1}, "gmsmooth: fewer than 3 distinct design points among the usable observations (curve 2)", 85));
%! assert (size (first{9, 1}), [2 9]);
%! % Warm-up: let the interpreter and the allocator reach their working size.
%! for k = 1:1000
%!   call_kind (mod (k, ncycle), t, y, tt);
%! endfor
%! before = resident_kb ();
%! for k = 1:ncalls
%!   if (mod (k, 100) == 0)
%!     kind = ncycle + mod (k / 100, 3);
%!   else
%!     kind = mod (k, ncycle);
%!   endif
%!   call_kind (kind, t, y, tt);
%! endfor
%! after = resident_kb ();
%! printf ("resident size: %d kB before, %d kB after %d calls\n", before, after, ncalls);
%! % A few MB of slack; a call that kept its work arrays (some kB) would
%! % grow the process by tens of MB.
%! assert (after - before < 4096, "resident size grew by %d kB", after - before);
%! for kind = 0:nkinds-1
%!   last = cell (1, 2);
%!   [last{:}] = call_kind (kind, t, y, tt);
%!   assert (isequaln (last, first(kind+1, :)), "call kind %d changed its result", kind);
%! endfor

%!function n = threads_alive ()
%!  % Threads of this Octave process.
%!  status = fileread ("/proc/self/status");
%!  n = str2double (regexp (status, 'Threads:\s*(\d+)', "tokens", "once"){1});
%!endfunction

%!test
%! % Calls that run on several threads start them once for the session:
%! % the thread count stays the same over 500 calls, and clearing the
%! % module ends them.
%! if (! exist ("/proc/self/status", "file"))
%!   return;
%! endif
%! old = getenv ("GMSMOOTH_NUM_THREADS");
%! unwind_protect
%!   setenv ("GMSMOOTH_NUM_THREADS", "4");
%!   t = linspace (0, 1, 300);
%!   y = sin (2 * pi * t + (1:40)') + 0.1 * cos (977 * (1:40)' * t);
%!   clear gmsmooth
%!   base = threads_alive ();
%!   e0 = gmsmooth (t, y, [0.2 0.5]);
%!   kept = threads_alive ();
%!   assert (kept, base + 3);
%!   for k = 1:500
%!     e = gmsmooth (t, y, [0.2 0.5]);
%!   endfor
%!   assert (e, e0);
%!   assert (threads_alive (), kept);
%!   clear gmsmooth
%!   assert (threads_alive (), base);
%! unwind_protect_cleanup
%!   if (isempty (old))
%!     unsetenv ("GMSMOOTH_NUM_THREADS");
%!   else
%!     setenv ("GMSMOOTH_NUM_THREADS", old);
%!   end
%! end_unwind_protect
