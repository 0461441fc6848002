function korder_auto_cost_ab(dirs, reps, threads)
% korder_auto_cost_ab  The time of 'korder', 'auto' over 'korder', 2 for two builds, interleaved
%
%   korder_auto_cost_ab({BEFORE, AFTER}, REPS, THREADS)
%
%   The cases of korder_auto_cost.m (one curve of 10^6 points, 10^4 curves
%   of 100 points, estimates at the design points, one and four outputs)
%   through the MEX functions in the directories DIRS, loaded in turn in
%   this session, REPS rounds of A B A B ..., THREADS (text) as
%   GMSMOOTH_NUM_THREADS; per case and build the medians of the times and
%   of the ratio auto / order 2 within a round.
%
%     octave-cli --no-history --norc --quiet --eval \
%       "addpath('bench/perf'); korder_auto_cost_ab({'/tmp/a', '/tmp/b'}, 5, '15')"

setenv('GMSMOOTH_NUM_THREADS', threads);
w = warning('off', 'all');
randn('state', 1);
t1 = linspace(0, 1, 1e6); y1 = sin(2 * pi * t1 + 0.7) + 0.1 * randn(size(t1));
t2 = linspace(0, 1, 100); y2 = sin(2 * pi * t2 + 0.7) + 0.1 * randn(1e4, 100);
cases = {t1, y1; t2, y2};
T = zeros(reps, numel(dirs), 2, 2, 2);  % rep, dir, case, nout, {k2, auto}
for r = 1:reps
  for d = 1:numel(dirs)
    addpath(dirs{d}); clear gmsmooth;
    for c = 1:2
      for no = 1:2
        nout = [1 4](no);
        out = cell(1, nout);
        tic; [out{:}] = gmsmooth(cases{c, 1}, cases{c, 2}, cases{c, 1}, 0, 'korder', 2); T(r, d, c, no, 1) = toc;
        tic; [out{:}] = gmsmooth(cases{c, 1}, cases{c, 2}, cases{c, 1}, 0, 'korder', 'auto'); T(r, d, c, no, 2) = toc;
      end
    end
    rmpath(dirs{d}); clear gmsmooth;
  end
end
names = {'1 curve of 10^6', '10^4 curves of 100'};
for c = 1:2
  for no = 1:2
    fprintf('%-20s nout %d threads %s |', names{c}, [1 4](no), threads);
    for d = 1:numel(dirs)
      k2 = median(T(:, d, c, no, 1)); a = median(T(:, d, c, no, 2));
      fprintf(' %s: order2 %.3fs auto %.3fs auto/2 %.2f |', dirs{d}, k2, a, median(T(:, d, c, no, 2) ./ T(:, d, c, no, 1)));
    end
    fprintf('\n');
  end
end
warning(w);
end
