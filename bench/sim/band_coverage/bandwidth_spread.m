% bandwidth_spread  The plug-in bandwidth's spread: predicted from one sample against Monte Carlo.
%
%   bandwidth_spread (moddir)
%   bandwidth_spread (moddir, R, ns)
%
%   The settings of band_coverage.m (its curves, designs, noise levels and
%   seeds; R replicates per design and curve, default 100; ns default
%   [40 100]), each replicate through gmsmooth with info, whose bwlogsd is
%   the spread of log bw that the data of that one replicate predict (delta
%   method at the rule's fixed point: the variance of log sigma^2 from its
%   dof, the functional's variance as a quadratic form in the
%   observations, the functional's response to the pilot's bandwidth). Per
%   setting (design, noise, n, nue; curves and random designs pooled): the
%   median over the designs and curves of the Monte-Carlo sd(log bw) over
%   the replicates, of the median predicted bwlogsd, and of their ratio.
%   MODDIR is the folder of the built module.
%
%     octave-cli --no-history --eval "addpath('bench/sim/band_coverage'); bandwidth_spread ('build/octave')"

function bandwidth_spread (moddir, R, ns)
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
  if nargin < 2, R = 100; end
  if nargin < 3, ns = [40 100]; end
  noises = [0.02 0.10];
  designs = {'uniform', 'random'};
  addpath (moddir);
  keys = zeros (0, 5);  % design, noise, n, nue, group
  v = zeros (0, 2);     % bandwidth, predicted bwlogsd
  grp = 0;
  for d = 1:2
    for p = 1:2
      for n = ns
        for nue = 0:2
          for c = 1:3
            for k = 1:band_ndesigns (designs{d})
              t = band_design (designs{d}, n, band_seed (n, c, k, nue, d, p));
              Y = band_sample (t, c, noises(p), R);
              grp = grp + 1;
              [~, B, ~, info] = gmsmooth (t, Y, 0.5, nue);
              keys(end+1:end+R, :) = repmat ([d, p, n, nue, grp], R, 1);
              v(end+1:end+R, :) = [B, info.bwlogsd];
            end
          end
        end
      end
    end
  end
  printf ('%-8s %5s %4s %3s | %8s %9s %6s\n', 'design', 'noise', 'n', 'nue', 'MC sd', 'predicted', 'ratio');
  for d = 1:2
    for p = 1:2
      for n = ns
        for nue = 0:2
          sel = keys(:, 1) == d & keys(:, 2) == p & keys(:, 3) == n & keys(:, 4) == nue;
          gs = unique (keys(sel, 5));
          mc = zeros (size (gs)); pr = mc;
          for i = 1:numel (gs)
            rows = keys(:, 5) == gs(i);
            mc(i) = std (log (v(rows, 1)));
            pr(i) = median (v(rows, 2));
          end
          printf ('%-8s %4d%% %4d %3d | %8.3f %9.3f %6.2f\n', designs{d}, round (100 * noises(p)), ...
                  n, nue, median (mc), median (pr), median (pr ./ mc));
        end
      end
    end
  end
end
