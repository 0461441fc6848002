function out = korder_deriv_blend(moddir, nrep, ns, nue)
% korder_deriv_blend  Estimates of a derivative with orders nue + 2 and nue + 4 per replicate of korder_auto_deriv, for composites scored offline
%
%   out = korder_deriv_blend(MODDIR, NREP, NS, NUE)
%
%   The replicates of korder_auto_deriv.m (same seeds, same order of rows):
%   the derivative NUE at the 51 output points over the whole range,
%   estimated by the MEX function in MODDIR with 'korder' nue + 2 and
%   nue + 4 (plug-in bandwidths), with their standard errors, the truth,
%   the bandwidths, the ends of the design and the rule's estimated errors
%   (the mean of se^2 at up to 64 design points spread by rank, times
%   1 + (2 nue + 1) / (2 (k - nue))). korder_deriv_blend_summary.m scores
%   composites of the two estimates on them.
%
%   Returns a struct with fields key (rows: setting, n, design, curve,
%   noise), tt, g, e2, e4, s2, s4 (rows of 51 values per replicate),
%   h (bandwidths of nue + 2, nue + 4), rule (their estimated errors),
%   ends (t(1), t(end)).

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
addpath(moddir);
w = warning('off', 'all');
curves = {'logistic', 'spurt', 'sine', 'peak'};
designs = {'uniform', 'random'};
noises = [0.02 0.10];
ntt = 51;
ks = [nue + 2, nue + 4];
out = struct('key', [], 'tt', [], 'g', [], 'e2', [], 'e4', [], 's2', [], 's4', [], ...
             'h', [], 'rule', [], 'ends', []);
setting = 0;
for n = ns
  for id = 1:2
    for ic = 1:4
      for noise = noises
        setting = setting + 1;
        kind = curves{ic};
        sd = noise * growth_range(kind);
        for r = 1:nrep
          seed = 90000 + 1000 * setting + 100 * nue + r + 7 * n;
          [t, y] = draw_sample(designs{id}, @(x) growth_truth(kind, x, 0), sd, n, seed);
          tt = linspace(t(1), t(end), ntt);
          cnt = min(64, n);
          ts = t(1 + floor((0:cnt - 1) * (n - 1) / (cnt - 1)));
          est = cell(1, 2); se = cell(1, 2); bw = zeros(1, 2); rule = zeros(1, 2);
          for j = 1:2
            [e, b, s] = gmsmooth(t, y, [tt ts], nue, 'korder', ks(j));
            est{j} = e(1:ntt); se{j} = s(1:ntt);
            bw(j) = b;
            rule(j) = mean(s(ntt + 1:end) .^ 2) * (1 + (2 * nue + 1) / (2 * (ks(j) - nue)));
          end
          out.key(end + 1, :) = [setting, n, id, ic, noise];
          out.tt(end + 1, :) = tt;
          out.g(end + 1, :) = growth_truth(kind, tt, nue);
          out.e2(end + 1, :) = est{1}; out.e4(end + 1, :) = est{2};
          out.s2(end + 1, :) = se{1}; out.s4(end + 1, :) = se{2};
          out.h(end + 1, :) = bw; out.rule(end + 1, :) = rule;
          out.ends(end + 1, :) = [t(1), t(end)];
        end
      end
    end
  end
end
warning(w);
end
