% band_coverage  Pointwise coverage of gmsmooth's bands, est -+ q*se and est -+ q*sqrt(se^2 + bwse^2).
%
%   band_coverage ()
%   band_coverage (readme)
%   band_coverage (readme, R)
%
%   Simulates small samples of growth-like curves (a logistic, a curve with
%   an adolescent spurt, a shifted sine on [0, 1]) at n = 8, 12, 20, 40 and
%   100 points, on the uniform design and on random designs (0, 1 and n - 2
%   uniform points between, four designs per setting), with Gaussian noise
%   of 2 % and 10 % of the curve's range, for nue = 0, 1, 2, with R
%   replicates per design (default 1000), and measures how often the band
%   covers, at the output points 0.2, 0.25, ..., 0.8 (the interior):
%
%   - the Monte-Carlo mean of the estimates (their own expectation), with
%     q = 1.96 and with q the t quantile of each curve's dof
%     (gmsmooth_band), plug-in bandwidths;
%   - the same with every replicate's bandwidth fixed at the median of the
%     plug-in bandwidths of that design (the band's expectation given the
%     bandwidth);
%   - the true curve (or its derivative), with the t band, in the interior
%     and at the ends (output points 0, 0.05, 0.95 and 1).
%
%   Prints the tables; with README (the path of
%   bench/results/band_coverage.md), also writes them into its section
%   "Band coverage", between the markers
%   <!-- band-coverage begin --> and <!-- band-coverage end -->.
%
%   Each curve's degrees of freedom come from gmsmooth's fourth output
%   (info.dof). Run from the source tree, with the built module, the
%   helper and this folder on the path:
%
%     octave-cli --no-history --eval "addpath('build/octave', 'bench/sim/band_coverage'); band_coverage('bench/results/band_coverage.md')"

function band_coverage (readme, R)
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
  if nargin < 1
    readme = '';
  end
  if nargin < 2
    R = 1000;
  end
  ns = [8 12 20 40 100];
  noises = [0.02 0.10];
  designs = {'uniform', 'random'};
  ndraw = band_ndesigns ('random');  % random designs per setting
  inner = 0.2:0.05:0.8;
  ends = [0 0.05 0.95 1];
  tt = [inner ends];
  isin = [true(size(inner)) false(size(ends))];
  started = tic;

  % rows: design, noise, n, nue; columns below
  rows = zeros (0, 4);
  cols = zeros (0, 11);
  for d = 1:numel (designs)
    for p = 1:numel (noises)
      for n = ns
        for nue = 0:2
          acc = zeros (1, 11);
          nsets = 0;
          for c = 1:3
            for k = 1:band_ndesigns (designs{d})
              t = band_design (designs{d}, n, band_seed (n, c, k, nue, d, p));
              acc = acc + one_setting (t, c, noises(p), nue, tt, isin, R);
              nsets = nsets + 1;
            end
          end
          rows(end+1, :) = [d, noises(p), n, nue];
          cols(end+1, :) = acc / nsets;
        end
      end
    end
  end
  text = tables (rows, cols, designs, ns, R, ndraw, toc (started));
  printf ('%s', text);
  if ! isempty (readme)
    write_section (readme, text);
  end
end

% Coverages of one design and curve, averaged over the points: of the
% Monte-Carlo mean (plug-in: 1.96, t; given bandwidth: 1.96, t), of the
% true curve (t: interior, ends), the median dof, the mean quantile, and
% the mean square se over the variance of the estimates given the
% bandwidth (the bias of the variance estimate), over the interior.
function v = one_setting (t, c, noise, nue, tt, isin, R)
  Y = band_sample (t, c, noise, R);
  [E, B, S, dof, info] = run (t, Y, tt, nue, []);
  [~, ~, q] = gmsmooth_band (E, S, dof);
  % The band with the bandwidth's share of the spread (gmsmooth_band with
  % info): the same quantile, se and info.bwse in quadrature.
  Sh = sqrt (S .^ 2 + info.bwse .^ 2);
  mu = mean (E, 1);
  inz = cover (E, S, 1.96, mu, isin);
  int = cover (E, S, q, mu, isin);
  truth = band_curve (c, tt, nue);
  tin = cover (E, S, q, truth, isin);
  tend = cover (E, S, q, truth, ! isin);
  % The band given the bandwidth: every replicate with one bandwidth.
  h = median (B);
  [E2, ~, S2, dof2] = run (t, Y, tt, nue, h);
  [~, ~, q2] = gmsmooth_band (E2, S2, dof2);
  mu2 = mean (E2, 1);
  gz = cover (E2, S2, 1.96, mu2, isin);
  gt = cover (E2, S2, q2, mu2, isin);
  % (A point in a gap of the design wider than its window has est and se
  % 0 in every replicate: it has no ratio.)
  r = mean (S2(:, isin) .^ 2, 1) ./ var (E2(:, isin), 0, 1);
  ratio = mean (r(isfinite (r)));
  inh = cover (E, Sh, q, mu, isin);
  tinh = cover (E, Sh, q, truth, isin);
  v = [inz, int, gz, gt, tin, tend, median(dof), mean(q), ratio, inh, tinh];
end

function [E, B, S, dof, info] = run (t, Y, tt, nue, h)
  args = {t, Y, tt, nue};
  if ! isempty (h)
    args{end+1} = h;
  end
  [E, B, S, info] = gmsmooth (args{:});
  dof = info.dof;
end

% The share of replicates (rows) and points (columns where sel) at which
% |E - target| <= q * S, q a scalar or one per row.
function c = cover (E, S, q, target, sel)
  hit = abs (bsxfun (@minus, E(:, sel), target(sel))) <= bsxfun (@times, q, S(:, sel));
  c = mean (hit(:));
end

function s = pct (x)
  s = sprintf ('%.1f', 100 * x);
end

function text = tables (rows, cols, designs, ns, R, ndraw, secs)
  src = 'info.dof';
  L = {};
  L{end+1} = sprintf (['Measured with `bench/sim/band_coverage/band_coverage.m` (%d replicates per design, ', ...
                       'random designs: %d per setting; dof from %s; %.0f s).'], R, ndraw, src, secs);
  L{end+1} = '';
  L{end+1} = ['Coverage (%) of the estimates'' Monte-Carlo mean by est ± q·se at the interior ', ...
              'points 0.2, 0.25, …, 0.8, with plug-in bandwidths, averaged over the three curves ', ...
              '(and the random designs); q = 1.96 (z) or the t quantile of each curve''s dof (t); ', ...
              't+h: est ± q·sqrt(se² + bwse²), the band of gmsmooth_band with info, which adds ', ...
              'the spread of the bandwidth that each replicate predicts; ', ...
              'dof: the median over the replicates at nue 0.'];
  L{end+1} = '';
  L{end+1} = '| design | noise | n | dof | nue 0 z | nue 0 t | nue 0 t+h | nue 1 z | nue 1 t | nue 1 t+h | nue 2 z | nue 2 t | nue 2 t+h |';
  L{end+1} = '|---|---|---|---|---|---|---|---|---|---|---|---|---|';
  for d = 1:numel (designs)
    for p = [0.02 0.10]
      for n = ns
        sel = rows(:, 1) == d & rows(:, 2) == p & rows(:, 3) == n;
        v = cols(sel, :);  % nue 0, 1, 2
        L{end+1} = sprintf ('| %s | %d %% | %d | %.1f | %s | %s | %s | %s | %s | %s | %s | %s | %s |', ...
                            designs{d}, round (100 * p), n, v(1, 7), pct (v(1, 1)), pct (v(1, 2)), ...
                            pct (v(1, 10)), pct (v(2, 1)), pct (v(2, 2)), pct (v(2, 10)), ...
                            pct (v(3, 1)), pct (v(3, 2)), pct (v(3, 10)));
      end
    end
  end
  L{end+1} = '';
  L{end+1} = ['The same with every replicate''s bandwidth given (the median of the plug-in ', ...
              'bandwidths of its design): the coverage of the Monte-Carlo mean by the t band, and ', ...
              'the mean of se² over the variance of the estimates (1 for an unbiased variance ', ...
              'estimate; the refinement of the variance at nue 0 and the pseudo-residuals'' ', ...
              'curvature at nue 1 and 2 move it).'];
  L{end+1} = '';
  L{end+1} = '| design | noise | n | nue 0 t | se²/var | nue 1 t | se²/var | nue 2 t | se²/var |';
  L{end+1} = '|---|---|---|---|---|---|---|---|---|';
  for d = 1:numel (designs)
    for p = [0.02 0.10]
      for n = ns
        sel = rows(:, 1) == d & rows(:, 2) == p & rows(:, 3) == n;
        v = cols(sel, :);
        L{end+1} = sprintf ('| %s | %d %% | %d | %s | %.2f | %s | %.2f | %s | %.2f |', ...
                            designs{d}, round (100 * p), n, pct (v(1, 4)), v(1, 9), ...
                            pct (v(2, 4)), v(2, 9), pct (v(3, 4)), v(3, 9));
      end
    end
  end
  L{end+1} = '';
  L{end+1} = ['Over all settings of each n (designs, noise levels, nue; each row the mean over ', ...
              'curves and points): the mean and the lowest coverage of the Monte-Carlo mean, with ', ...
              'plug-in bandwidths and with the bandwidth given (the median plug-in bandwidth of the ', ...
              'design, for every replicate); the t band''s coverage of the true curve or derivative, ', ...
              'in the interior and at the ends (points 0, 0.05, 0.95, 1).'];
  L{end+1} = '';
  L{end+1} = '| n | plug-in z: mean / min | plug-in t: mean / min | plug-in t+h: mean / min | given h, t: mean / min | true curve t, interior: mean / min | true curve t+h, interior: mean / min | true curve t, ends: mean / min |';
  L{end+1} = '|---|---|---|---|---|---|---|---|';
  for n = ns
    v = cols(rows(:, 3) == n, :);
    mm = @(j) sprintf ('%s / %s', pct (mean (v(:, j))), pct (min (v(:, j))));
    L{end+1} = sprintf ('| %d | %s | %s | %s | %s | %s | %s | %s |', n, mm (1), mm (2), mm (10), mm (4), ...
                        mm (5), mm (11), mm (6));
  end
  L{end+1} = '';
  text = sprintf ('%s\n', L{:});
end

function write_section (readme, text)
  begin_mark = '<!-- band-coverage begin -->';
  end_mark = '<!-- band-coverage end -->';
  old = fileread (readme);
  a = strfind (old, begin_mark);
  b = strfind (old, end_mark);
  block = [begin_mark "\n" text end_mark];
  if isempty (a) || isempty (b)
    new = [regexprep(old, '\n*$', '') "\n\n## Band coverage\n\n" block "\n"];
  else
    new = [old(1:a(1)-1) block old(b(1)+numel (end_mark):end)];
  end
  fid = fopen (readme, 'w');
  fprintf (fid, '%s', new);
  fclose (fid);
end
