function res = korder_auto_ab(dirs, nrep, ns, nue)
% korder_auto_ab  'auto' of several builds on the same replicates: its choices and its error against the truth
%
%   res = korder_auto_ab({A, B, ...}, NREP, NS, NUE)
%
%   The curves, noises, designs and seeds of korder_auto.m (NUE 0: 41
%   points of the middle 80 % of the range) and korder_auto_deriv.m (NUE 1
%   or 2: 51 points over the whole range), NREP replicates per setting at
%   the sizes NS, each smoothed with 'korder' 'auto' by the MEX function of
%   every directory in DIRS (one after the other, the same draws). Per
%   setting and later build: the share of curves whose order differs from
%   A's (chg), the median ASE over A's (med), the 90 % quantile over A's
%   (q90), worst setting first; then the largest of each.
%
%     octave-cli --no-history --norc --quiet --eval \
%       "addpath('bench/sim/kernel_order'); korder_auto_ab({'/tmp/a', '/tmp/b'}, 20, [1000 1e4], 0)"

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
w = warning('off', 'all');
curves = {'logistic', 'spurt', 'sine', 'peak'};
designs = {'uniform', 'random'};
noises = [0.02 0.10];
keys = [];
setting = 0;
for n = ns
  for id = 1:2
    for ic = 1:4
      for noise = noises
        setting = setting + 1;
        keys(setting, :) = [n id ic noise]; %#ok<AGROW>
      end
    end
  end
end
ase = zeros(setting, nrep, numel(dirs));
kor = zeros(setting, nrep, numel(dirs));
for d = 1:numel(dirs)
  addpath(dirs{d}); clear gmsmooth;
  for s = 1:setting
    n = keys(s, 1); kind = curves{keys(s, 3)};
    sd = keys(s, 4) * growth_range(kind);
    for r = 1:nrep
      seed = 70000 + 1000 * s + r;
      [t, y] = draw_sample(designs{keys(s, 2)}, @(x) growth_truth(kind, x, 0), sd, n, seed);
      if nue == 0
        tt = study_grid(t, 41, 30, [0.5 1]);
      else
        tt = linspace(t(1), t(end), 51);
      end
      g = growth_truth(kind, tt, nue);
      [e, ~, ~, info] = gmsmooth(t, y, tt, nue, 'korder', 'auto');
      ase(s, r, d) = mean((e - g) .^ 2);
      kor(s, r, d) = info.korder;
    end
  end
  rmpath(dirs{d}); clear gmsmooth;
end
warning(w);
res = zeros(setting, 4 + 3 * (numel(dirs) - 1));
for s = 1:setting
  row = keys(s, :);
  for d = 2:numel(dirs)
    row = [row, mean(kor(s, :, d) ~= kor(s, :, 1)), median(ase(s, :, d)) / median(ase(s, :, 1)), ...
           quant(ase(s, :, d), 0.9) / quant(ase(s, :, 1), 0.9)]; %#ok<AGROW>
  end
  res(s, :) = row;
end
[~, order] = sort(max(res(:, 6:3:end), [], 2), 'descend');
fprintf('%6s %-8s %-9s %5s |', 'n', 'design', 'curve', 'noise');
for d = 2:numel(dirs), fprintf('  chg   med   q90 |'); end
fprintf('\n');
for s = order(:)'
  fprintf('%6d %-8s %-9s %5.2f |', res(s, 1), designs{res(s, 2)}, curves{res(s, 3)}, res(s, 4));
  fprintf(' %4.2f %5.3f %5.3f |', res(s, 5:end));
  fprintf('\n');
end
fprintf('largest: chg %s, med %s, q90 %s; median over settings of med %s\n', ...
        mat2str(max(res(:, 5:3:end)), 3), mat2str(max(res(:, 6:3:end)), 4), mat2str(max(res(:, 7:3:end)), 4), ...
        mat2str(median(res(:, 6:3:end)), 4));
end
