% Outputs that Octave cannot allocate: Octave raises its own error inside
% mxCreateDoubleMatrix, and the call must end with gmsmooth:outOfMemory and
% one "gmsmooth: " in its text, whichever output could not be made, with
% the session going on. Run in an Octave of its own under an address-space
% limit of 400 MB above what it maps at the start (outofmemory_child.m).

%!function out = run_child (limit_kb)
%!  % The child's output, run under ulimit -v limit_kb (none when empty).
%!  octave = fullfile (OCTAVE_HOME, "bin", "octave-cli");
%!  if (! exist (octave, "file"))
%!    octave = "octave-cli";
%!  endif
%!  env = sprintf ("GM_MEX_DIR='%s'", fileparts (which ("gmsmooth")));
%!  limit = "";
%!  if (! isempty (limit_kb))
%!    env = sprintf ("%s GM_LIMIT_KB=%d", env, limit_kb);
%!    limit = sprintf ("ulimit -v %d && ", limit_kb);
%!  endif
%!  cmd = sprintf ("(%sexec env %s timeout 120 '%s' --no-gui --no-history --norc --quiet '%s') 2>&1", ...
%!                 limit, env, octave, which ("outofmemory_child"));
%!  [status, out] = system (cmd);
%!  assert (status, 0, out);
%!endfunction

%!test
%! if (! exist ("/proc/self/status", "file"))
%!   warning ("test_outofmemory: no /proc/self/status here; not run");
%!   return;
%! endif
%! probe = regexp (run_child ([]), 'mapped\|(\d+)', "tokens", "once");
%! out = run_child (str2double (probe{1}) + 400 * 1024);
%! for name = {"est", "se", "bwse"}
%!   line = regexp (out, [name{1} '\|([^|\n]*)\|([^\n]*)'], "tokens", "once");
%!   assert (! isempty (line), out);
%!   assert (line{1}, "gmsmooth:outOfMemory", out);
%!   assert (strncmp (line{2}, "gmsmooth: out of memory", 23), out);
%!   assert (numel (strfind (line{2}, "gmsmooth:")), 1, out);
%! endfor
%! assert (! isempty (strfind (out, "after|1")), out);
