function res = korder_auto_loo(moddir)
% korder_auto_loo  Leave-one-out error of the curve on R's growth data: 'korder' 'auto' against orders 2 and 4
%
%   res = korder_auto_loo(MODDIR)
%
%   Loblolly (6 ages per tree), Orange (7), ChickWeight (up to 12 times),
%   nlme::Oxboys (9 ages), as ends_data.R writes them: per subject, each
%   observation but the first and the last is left out in turn and
%   predicted from the others by the MEX function in MODDIR (plug-in
%   bandwidth, nue 0) with 'korder' 'auto', 2 and 4. Per data set: the
%   subjects, the share of the fits given order 4 by 'auto', and the
%   pooled mean squared prediction error of 'auto' and of order 4 over
%   that of order 2 (all, and the median of the per-subject ratios).
%
%     octave-cli --no-history --norc --quiet \
%       --eval "addpath('bench/sim/kernel_order'); korder_auto_loo('build/octave')"

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
addpath(moddir);
w = warning('off', 'all');
here = fileparts(mfilename('fullpath'));
f = [tempname() '.txt'];
if system(sprintf('Rscript %s %s %d', fullfile(here, '..', 'common', 'ends_data.R'), f, 2)) ~= 0
  error('korder_auto_loo: Rscript ends_data.R failed');
end
L = strsplit(fileread(f), "\n");
delete(f);
R = struct('name', {}, 'sq', {}, 'k4', {});
for i = 1:4:numel(L) - 3
  name = strtok(L{i});
  t = str2num(L{i + 1}); y = str2num(L{i + 2}); %#ok<ST2NM>
  m = numel(t);
  sq = zeros(m - 2, 3);
  k4 = zeros(m - 2, 1);
  for j = 2:m - 1
    keep = [1:j - 1, j + 1:m];
    [ea, ~, ~, info] = gmsmooth(t(keep), y(keep), t(j), 'korder', 'auto');
    e2 = gmsmooth(t(keep), y(keep), t(j), 'korder', 2);
    e4 = gmsmooth(t(keep), y(keep), t(j), 'korder', 4);
    sq(j - 1, :) = ([ea e2 e4] - y(j)) .^ 2;
    k4(j - 1) = info.korder == 4;
  end
  R(end + 1) = struct('name', name, 'sq', mean(sq, 1), 'k4', mean(k4)); %#ok<AGROW>
end
warning(w);
fprintf('%-12s %4s | %5s | %8s %8s | %8s %8s\n', 'data', 'subj', 'k=4', 'auto/2', '4/2', 'med a/2', 'med 4/2');
names = unique({R.name});
res = zeros(numel(names), 6);
for s = 1:numel(names)
  sel = strcmp({R.name}, names{s});
  q = cell2mat({R(sel).sq}');
  res(s, :) = [sum(sel), mean([R(sel).k4]), mean(q(:, 1)) / mean(q(:, 2)), mean(q(:, 3)) / mean(q(:, 2)), ...
               median(q(:, 1) ./ q(:, 2)), median(q(:, 3) ./ q(:, 2))];
  fprintf('%-12s %4d | %5.2f | %8.3f %8.3f | %8.3f %8.3f\n', names{s}, res(s, :));
end
end
