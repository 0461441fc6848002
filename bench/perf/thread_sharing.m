% Times gmsmooth calls of m curves of n points (400 output points, first
% derivative, chosen bandwidth) on one thread and on all hardware threads,
% best of 3, in ms: a call on all threads should never be slower than on
% one, for any m and n.
%
%   octave-cli --no-history bench/perf/thread_sharing.m build/octave
addpath (argv (){1});
ms = [1 2 3 4 8 15 16 29 30];
ns = [1e3 1e4 1e5 3e5 1e6];
old = getenv ("GMSMOOTH_NUM_THREADS");
for threads = {"1", ""}
  if (isempty (threads{1}))
    unsetenv ("GMSMOOTH_NUM_THREADS");
    printf ("all %d hardware threads\n", nproc ("all"));
  else
    setenv ("GMSMOOTH_NUM_THREADS", threads{1});
    printf ("%s thread\n", threads{1});
  end
  printf ("%-10s %s\n", "n \\ m", sprintf ("%8d", ms));
  for n = ns
    t = linspace (0, 1, n);
    tt = linspace (0, 1, 400);
    row = NaN (size (ms));
    for k = 1:numel (ms)
      m = ms(k);
      if (m * n > 1.6e7)
        continue;   % keeps the run within a few minutes and 1 GB
      end
      randn ("state", 1);
      y = sin (2 * pi * t) + 0.1 * randn (m, n);
      gmsmooth (t, y(1, :), tt);
      best = Inf;
      for rep = 1:3
        tic;
        gmsmooth (t, y, tt, 1);
        best = min (best, toc);
      end
      row(k) = 1000 * best;
    end
    printf ("%-10d %s\n", n, sprintf ("%8.1f", row));
  end
end
if (isempty (old))
  unsetenv ("GMSMOOTH_NUM_THREADS");
else
  setenv ("GMSMOOTH_NUM_THREADS", old);
end
