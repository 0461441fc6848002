function korder_auto_cost_base(dirs, reps, threads, nue, nout)
% korder_auto_cost_base  The default kernel order of one build against 'auto' of others, interleaved
%
%   korder_auto_cost_base({BASE, A, ...}, REPS, THREADS, NUE, NOUT)
%
%   BASE is a build whose MEX function has no 'korder' option: it runs
%   its default (order NUE + 2); the other directories run 'korder',
%   'auto'. One curve of 10^6 points with estimates at 4 and at 400
%   points, 10^4 curves of 100 points at their design points; REPS rounds
%   of BASE A ... BASE A ..., THREADS (text) as GMSMOOTH_NUM_THREADS, NOUT
%   outputs (4: with se and info). Per case the medians of the times and
%   of each build's time over BASE's within a round.
%
%     octave-cli --no-history --norc --quiet --eval \
%       "addpath('bench/perf'); korder_auto_cost_base({'/tmp/base', '/tmp/b'}, 5, '15', 0, 1)"

setenv('GMSMOOTH_NUM_THREADS', threads);
w = warning('off', 'all');
randn('state', 1);
t1 = linspace(0, 1, 1e6); y1 = sin(2 * pi * t1 + 0.7) + 0.1 * randn(size(t1));
t2 = linspace(0, 1, 100); y2 = sin(2 * pi * t2 + 0.7) + 0.1 * randn(1e4, 100);
cases = {t1, y1, linspace(0.1, 0.9, 4); t1, y1, linspace(0, 1, 400); t2, y2, t2};
names = {'10^6, 4 out', '10^6, 400 out', '10^4 x 100'};
T = zeros(reps, numel(dirs), rows(cases));
out = cell(1, nout);
for r = 1:reps
  for d = 1:numel(dirs)
    addpath(dirs{d}); clear gmsmooth;
    for c = 1:rows(cases)
      if d == 1
        tic; [out{:}] = gmsmooth(cases{c, 1}, cases{c, 2}, cases{c, 3}, nue); T(r, d, c) = toc;
      else
        tic; [out{:}] = gmsmooth(cases{c, 1}, cases{c, 2}, cases{c, 3}, nue, 'korder', 'auto'); T(r, d, c) = toc;
      end
    end
    rmpath(dirs{d}); clear gmsmooth;
  end
end
for c = 1:rows(cases)
  fprintf('%-14s nue %d nout %d threads %2s | base %.3fs', names{c}, nue, nout, threads, median(T(:, 1, c)));
  for d = 2:numel(dirs)
    fprintf(' | %s %.3fs x%.2f', dirs{d}, median(T(:, d, c)), median(T(:, d, c) ./ T(:, 1, c)));
  end
  fprintf('\n');
end
warning(w);
end
