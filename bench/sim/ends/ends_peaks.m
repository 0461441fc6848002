function ends_peaks(moddir)
% ends_peaks  Peak growth velocity on R's growth data: gmsmooth, a lower-order boundary kernel and smooth.spline
%
%   ends_peaks(MODDIR)
%
%   Loblolly (6 ages per tree), Orange (7), ChickWeight (up to 12 times),
%   nlme::Oxboys (9 ages): per subject the first derivative on 201 points
%   from the first age to the last, by gmsmooth (the MEX function in
%   MODDIR, plug-in bandwidth), by the smoother with a boundary kernel of
%   order 2 at the same bandwidth (ends_estimate.m, 'lo/1' of
%   ends_quality.m) and by smooth.spline (GCV, ends_data.R). Per data
%   set: the median age of the peak velocity, the share of subjects whose
%   peak lies at an edge (the first or last of the 201 points), the median
%   velocity over the first two ages over the raw slope between them, and
%   the share of subjects with an end that gmsmooth reports as unreliable
%   (info.unreliable).
%
%     octave-cli --no-history --norc --quiet \
%       --eval "addpath('bench/sim/ends'); ends_peaks('build/octave')"

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'common'));  % the shared simulation helpers
addpath(moddir);
w = warning('off', 'all');
ngrid = 201;
here = fileparts(mfilename('fullpath'));
f = [tempname() '.txt'];
if system(sprintf('Rscript %s %s %d', fullfile(here, '..', 'common', 'ends_data.R'), f, ngrid)) ~= 0
  error('ends_peaks: Rscript ends_data.R failed');
end
L = strsplit(fileread(f), "\n");
delete(f);
names = {}; R = struct('name', {}, 'gm', {}, 'lo', {}, 'ss', {}, 'flag', {});
for i = 1:4:numel(L) - 3
  name = strtok(L{i});
  t = str2num(L{i + 1}); y = str2num(L{i + 2}); vs = str2num(L{i + 3}); %#ok<ST2NM>
  g = linspace(t(1), t(end), ngrid);
  [vg, bw, ~, info] = gmsmooth(t, y, g, 1);
  vl = ends_estimate(t, y, g, 1, bw, 2);
  flag = NaN;
  if isfield(info, 'unreliable'), flag = any(info.unreliable > 0); end
  raw = (y(2) - y(1)) / (t(2) - t(1));
  first = g <= t(2);
  R(end + 1) = struct('name', name, 'gm', stats(vg, g, first, raw), 'lo', stats(vl, g, first, raw), ...
                      'ss', stats(vs, g, first, raw), 'flag', flag); %#ok<AGROW>
end
warning(w);
fprintf('%-12s %3s | %-22s | %-22s | %-22s | %s\n', 'data', 'm', 'gmsmooth: age edge v12', ...
        'order-2 ends: age edge v12', 'spline: age edge v12', 'flagged');
for name = unique({R.name})
  sel = strcmp({R.name}, name{1});
  a = cell2mat({R(sel).gm}'); b = cell2mat({R(sel).lo}'); c = cell2mat({R(sel).ss}');
  fprintf('%-12s %3d |', name{1}, sum(sel));
  for m = {a, b, c}
    m = m{1};
    fprintf(' %6.2f %5.2f %+6.2f      |', median(m(:, 1)), mean(m(:, 2)), median(m(:, 3)));
  end
  fprintf(' %5.2f\n', mean([R(sel).flag]));
end
end

% [peak age, peak at an edge, mean velocity over the first two ages / raw slope - 1]
function s = stats(v, g, first, raw)
[~, k] = max(v);
s = [g(k), k == 1 || k == numel(g), mean(v(first)) / raw - 1];
end
