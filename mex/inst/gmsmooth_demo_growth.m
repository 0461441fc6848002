% gmsmooth_demo_growth  Demonstrate gmsmooth on a noisy growth curve with a spurt.
%
%   gmsmooth_demo_growth ()
%   gmsmooth_demo_growth (pngfile)
%
%   Makes a growth-like curve with a known truth (steady growth with a spurt
%   around t = 12), adds noise, and estimates the curve and its first
%   derivative with gmsmooth, which chooses both bandwidths itself, with
%   their standard errors. Prints the estimates against the truth at a few
%   points, with the bandwidths and the peak growth rate with its standard
%   error. With PNGFILE, also draws the data, the smooth and the derivative
%   with its pointwise 95 % band from gmsmooth_band (est +- q se, q the t
%   quantile of the degrees of freedom in gmsmooth's fourth output) into
%   that PNG file (in Octave without a display, with the gnuplot toolkit).
%   Runs in Octave and MATLAB.

function gmsmooth_demo_growth (pngfile)
  t = linspace (0, 20, 300);
  truth = @(x) 150 ./ (1 + exp (-(x - 12))) + 3 * x;
  dtruth = @(x) 150 * exp (-(x - 12)) ./ (1 + exp (-(x - 12))).^2 + 3;
  randn ("state", 42);
  y = truth (t) + 2 * randn (size (t));

  tt = linspace (0, 20, 201);
  [f, bw0] = gmsmooth (t, y, tt);
  [df, bw1, se1, info1] = gmsmooth (t, y, tt, 1);
  [lo1, hi1, q1] = gmsmooth_band (df, se1, info1);

  fprintf ("gmsmooth demo: growth curve with a spurt, %d noisy observations (sd 2)\n", numel (t));
  fprintf ("chosen bandwidth: curve %.3f, first derivative %.3f\n\n", bw0, bw1);
  fprintf ("%6s %10s %10s %12s %8s %12s\n", "t", "smooth", "truth", "derivative", "se", "truth");
  for x = [2 6 10 11 12 13 14 18]
    k = find (abs (tt - x) < 1e-9, 1);
    fprintf ("%6.1f %10.2f %10.2f %12.2f %8.2f %12.2f\n", x, f(k), truth (x), df(k), se1(k), dtruth (x));
  end
  [peak, k] = max (df);
  fprintf ("\npeak growth rate %.1f +- %.1f (se), +- %.1f (bandwidth's spread) at t = %.1f (truth %.1f at t = 12)\n", ...
           peak, se1(k), info1.bwse(k), tt(k), dtruth (12));
  fprintf (["95 %% band of the derivative: est +- %.3f sqrt(se^2 + bwse^2) (t quantile, %.1f degrees ", ...
            "of freedom; bandwidth's spread: sd of log bw %.3f)\n"], q1, info1.dof, info1.bwlogsd);
  fprintf ("\nroot mean squared error of the curve %.3f, of the derivative %.3f\n", ...
          sqrt (mean ((f - truth (tt)).^2)), sqrt (mean ((df - dtruth (tt)).^2)));

  if (nargin < 1 || isempty (pngfile))
    return;
  end
  isoctave = exist ("OCTAVE_VERSION", "builtin") ~= 0;
  device = "-dpng";
  if (isoctave)
    device = "-dpngcairo";
    if (isempty (getenv ("DISPLAY")) && any (strcmp (available_graphics_toolkits (), "gnuplot")))
      warning ("off", "Octave:gnuplot-graphics");
      graphics_toolkit ("gnuplot");
    end
  end
  h = figure ("visible", "off", "position", [0 0 900 700]);
  subplot (2, 1, 1);
  plot (t, y, ".", "color", [0.6 0.6 0.6], tt, truth (tt), "k--", tt, f, "b-", "linewidth", 1.5);
  legend ("data", "truth", sprintf ("smooth, bw = %.2f", bw0), "location", "northwest");
  title ("gmsmooth: noisy growth curve with a spurt");
  ylabel ("size");
  subplot (2, 1, 2);
  band = [hi1, fliplr(lo1)];
  fill ([tt, fliplr(tt)], band, [1 0.8 0.8], "edgecolor", "none");
  hold on;
  plot (tt, dtruth (tt), "k--", tt, df, "r-", "linewidth", 1.5);
  hold off;
  legend (sprintf ("95 %% band, est +- %.2f se", q1), "truth", ...
          sprintf ("first derivative, bw = %.2f", bw1), "location", "northwest");
  xlabel ("t");
  ylabel ("growth rate");
  print (h, pngfile, device, "-r80");
  close (h);
  fprintf ("picture written to %s\n", pngfile);
end
