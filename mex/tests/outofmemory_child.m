% Run by test_outofmemory in an Octave of its own. Without GM_LIMIT_KB it
% prints the address space it has mapped once its inputs exist; with it
% (the limit it runs under, in kB) it calls gmsmooth with outputs too large
% for the room left, one table row at a time, then makes a call that fits.
% Each line of output is "name|identifier|message" or "after|ok".
1;

function kb = mapped_kb ()
  status = fileread ("/proc/self/status");
  kb = str2double (regexp (status, 'VmSize:\s*(\d+)', "tokens", "once"){1});
endfunction

addpath (getenv ("GM_MEX_DIR"));
nx = 1e6;
t = linspace (0, 1, 100);
x = linspace (0, 1, nx);
limit = str2double (getenv ("GM_LIMIT_KB"));
if (isnan (limit))
  printf ("mapped|%d\n", mapped_kb ());
  exit (0);
endif
% Outputs asked for, and the share of the room that the estimates alone
% take: the estimates do not fit; they fit but the standard errors do not;
% both fit but the bandwidth's share of the spread (in info) does not.
cases = {"est", 1, 1.3; "se", 3, 0.65; "bwse", 4, 0.4};
for k = 1:rows (cases)
  room = (limit - mapped_kb ()) * 1024;
  m = ceil (cases{k, 3} * room / (8 * nx));
  y = ones (m, numel (t));
  out = cell (1, cases{k, 2});
  try
    [out{:}] = gmsmooth (t, y, x, 1);
    printf ("%s|finished|\n", cases{k, 1});
  catch err
    printf ("%s|%s|%s\n", cases{k, 1}, err.identifier, err.message);
  end_try_catch
  clear y out
endfor
% The session goes on: a constant curve comes out as that constant exactly.
printf ("after|%d\n", isequal (gmsmooth (t, 3 * ones (size (t)), [0.2 0.5 0.8]), [3 3 3]));
