% Ctrl-C during a long call: a child Octave session, reading its commands as
% at the prompt, runs a call of well over 10 s and gets SIGINT 2 s into it.
% The call must stop within 0.5 s of the signal, as Octave's own interrupt
% (no result assigned, nothing printed but the prompt), and the session must
% go on: the same small call gives bit for bit the same result after as
% before.

%!function txt = read_file (name)
%!  txt = "";
%!  if (exist (name, "file"))
%!    txt = fileread (name);
%!  end
%!endfunction

%!function txt = wait_for (name, pattern, seconds)
%!  % The file's contents once they match pattern, or "" after seconds.
%!  t0 = time ();
%!  txt = read_file (name);
%!  while (isempty (regexp (txt, pattern, "once")))
%!    if (time () - t0 > seconds)
%!      txt = "";
%!      return;
%!    end
%!    pause (0.02);
%!    txt = read_file (name);
%!  end
%!endfunction

%!function yes = running (pid)
%!  yes = system (sprintf ("kill -0 %d 2> /dev/null", pid)) == 0;
%!endfunction

%!test
%! mexdir = fileparts (which ("gmsmooth"));
%! base = tempname ();
%! [cmds, out, err] = deal ([base ".m"], [base ".out"], [base ".err"]);
%! % One command per line: after the interrupt the session reads the next.
%! % The long call: 5e4 curves of 100 points, second derivatives with chosen
%! % bandwidths, some 18 s on 15 threads and minutes on one.
%! lines = {
%!   sprintf("addpath ('%s');", mexdir)
%!   "ts = linspace (0, 1, 80); ys = sin (5 * ts) + 0.1 * cos (70 * ts); tts = [0.2 0.5 0.8];"
%!   "[e0, b0] = gmsmooth (ts, ys, tts, 1);"
%!   "randn ('state', 2); t = linspace (0, 1, 100); d = sin (2 * pi * t) + 0.1 * randn (5e4, 100);"
%!   "printf ('go\\n'); fflush (stdout);"
%!   "e = gmsmooth (t, d, linspace (0, 1, 10), 2);"
%!   "printf ('back %.6f assigned %d\\n', time (), exist ('e', 'var')); fflush (stdout);"
%!   "[e1, b1] = gmsmooth (ts, ys, tts, 1);"
%!   "printf ('same %d\\n', isequal (e0, e1) && isequal (b0, b1));"
%!   "printf ('result %.6f %.6f %.6f\\n', e1);"
%! };
%! fid = fopen (cmds, "w");
%! fprintf (fid, "%s\n", lines{:});
%! fclose (fid);
%! [~, pid] = system (sprintf ("octave-cli --no-gui --no-history --norc --quiet -i < '%s' > '%s' 2> '%s' & echo $!",
%!                             cmds, out, err));
%! pid = str2double (pid);
%! unwind_protect
%!   assert (! isempty (wait_for (out, "go\n", 60)), "the child did not start the long call");
%!   pause (2);
%!   sent = time ();
%!   system (sprintf ("kill -INT %d", pid));
%!   assert (! isempty (wait_for (out, "result [^\n]*\n", 20)),
%!           "the child did not go on after the interrupt:\n%s", read_file (out));
%!   t0 = time ();
%!   while (running (pid) && time () - t0 < 20)
%!     pause (0.02);
%!   end
%!   txt = read_file (out);
%!   back = str2double (regexp (txt, 'back (\S+)', "tokens", "once"){1});
%!   printf ("the call stopped %.3f s after the signal\n", back - sent);
%!   assert (back - sent < 0.5, "the call stopped %.3f s after the signal", back - sent);
%!   assert (! isempty (strfind (txt, "assigned 0\n")), "the interrupted call assigned a result");
%!   assert (! isempty (strfind (txt, "same 1\n")), "the small call changed after the interrupt");
%!   % Nothing but prompts, blank lines and the lines the commands print.
%!   rest = regexprep (txt, {'octave:\d+> ', '(go|back|same|result)[^\n]*\n'}, "");
%!   assert (all (rest == "\n"), "the child printed more:\n%s", txt);
%!   assert (isempty (read_file (err)), "the child wrote to standard error:\n%s", read_file (err));
%! unwind_protect_cleanup
%!   if (running (pid))
%!     system (sprintf ("kill -KILL %d", pid));
%!   end
%!   for f = {cmds, out, err}
%!     if (exist (f{1}, "file"))
%!       delete (f{1});
%!     end
%!   end
%! end_unwind_protect
