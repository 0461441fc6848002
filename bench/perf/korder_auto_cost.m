function korder_auto_cost(moddir, reps, nue)
% korder_auto_cost  The time of 'korder', 'auto' against the default order (nue + 2) and order nue + 4
%
%   korder_auto_cost(MODDIR)         the best of 3 runs of each call
%   korder_auto_cost(MODDIR, REPS)
%   korder_auto_cost(MODDIR, REPS, NUE)  the derivative NUE (default 0)
%
%   One curve of 10^6 points and 10^4 curves of 100 points (a sine with
%   noise sd 0.1 on an equispaced design, estimated at the design points),
%   through the MEX function in MODDIR on the threads that
%   GMSMOOTH_NUM_THREADS gives; with one and with four outputs (standard
%   errors and info).
%
%     GMSMOOTH_NUM_THREADS=4 octave-cli --no-history --norc --quiet \
%       --eval "addpath('bench/perf'); korder_auto_cost('build/octave')"

if nargin < 2, reps = 3; end
if nargin < 3, nue = 0; end
addpath(moddir);
w = warning('off', 'all');
randn('state', 1);
t1 = linspace(0, 1, 1e6);
y1 = sin(2 * pi * t1 + 0.7) + 0.1 * randn(size(t1));
t2 = linspace(0, 1, 100);
y2 = sin(2 * pi * t2 + 0.7) + 0.1 * randn(1e4, 100);
cases = {'1 curve of 10^6', t1, y1; '10^4 curves of 100', t2, y2};
fprintf('%-20s %5s | %9s %9s %9s | %8s %8s\n', 'case', 'nout', 'default', 'nue + 4', 'auto', 'auto/def', 'hi/def');
for c = 1:rows(cases)
  [name, t, y] = cases{c, :};
  for nout = [1 4]
    s = zeros(1, 3);
    opts = {{nue}, {nue, 'korder', nue + 4}, {nue, 'korder', 'auto'}};
    for k = 1:3
      best = Inf;
      for r = 1:reps
        tic;
        out = cell(1, nout);
        [out{:}] = gmsmooth(t, y, t, opts{k}{:});
        best = min(best, toc);
      end
      s(k) = best;
    end
    fprintf('%-20s %5d | %8.3fs %8.3fs %8.3fs | %8.2f %8.2f\n', name, nout, s, s(3) / s(1), s(2) / s(1));
  end
end
warning(w);
end
