% Times the plug-in's cost where its grid follows the curve's points, and
% keeps the chosen bandwidths for a comparison of two builds.
%
%   octave-cli --no-history bench/sim/grid/grid_scale.m MODDIR CASE OUT [NS]
%
% CASE is one of
%   many   10^4 curves of 100 and of 50 points (equispaced and sorted
%          uniform random designs, a sine plus noise of sd 0.2), estimates at
%          the design points, nue 0, 1, 2 with korder nue + 2 and nue + 4:
%          median of 3 calls after one warm-up, per call in s
%   long   one curve of 10^6 and of 10^7 points (sorted uniform random),
%          400 output points, nue 0, 1, 2: median of 3 (10^7: of 2) in s
% NS (many only) lists the curve lengths, e.g. "50" (default "100 50").
% The thread count comes from GMSMOOTH_NUM_THREADS. Prints one line per
% setting, "label seconds", and saves the bandwidths of every setting to
% OUT (-text), so that two builds' bandwidths can be set side by side.
args = argv ();
addpath (args{1});
which_case = args{2};
out = args{3};
warning ("off", "all");
bws = struct ();
if (strcmp (which_case, "many"))
  ns = [100 50];
  if (numel (args) > 3)
    ns = str2num (args{4});
  end
  for n = ns
    for design = {"equi", "random"}
      rand ("state", n);
      randn ("state", n);
      if (strcmp (design{1}, "equi"))
        t = linspace (0, 1, n);
      else
        t = sort (rand (1, n));
      end
      y = sin (2 * pi * t) + 0.2 * randn (1e4, n);
      for nue = 0:2
        for extra = [2 4]
          label = sprintf ("n%d_%s_nue%d_k%d", n, design{1}, nue, nue + extra);
          [~, bw] = gmsmooth (t, y, t, nue, 0, "korder", nue + extra);
          times = zeros (1, 3);
          for rep = 1:3
            tic;
            gmsmooth (t, y, t, nue, 0, "korder", nue + extra);
            times(rep) = toc;
          end
          printf ("%s %.4f\n", label, median (times));
          bws.(label) = bw;
        end
      end
    end
  end
else
  for n = [1e6 1e7]
    rand ("state", 7);
    randn ("state", 7);
    t = sort (rand (1, n));
    y = sin (2 * pi * t) + 0.2 * randn (1, n);
    tt = linspace (0, 1, 400);
    reps = 3 - (n > 1e6);
    for nue = 0:2
      label = sprintf ("n%d_nue%d", n, nue);
      times = zeros (1, reps);
      for rep = 1:reps
        tic;
        [~, bw] = gmsmooth (t, y, tt, nue, 0);
        times(rep) = toc;
      end
      printf ("%s %.4f\n", label, median (times));
      bws.(label) = bw;
    end
  end
end
save ("-text", out, "bws");
