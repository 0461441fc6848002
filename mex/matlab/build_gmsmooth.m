function mexfile = build_gmsmooth(outdir)
% build_gmsmooth  Build the gmsmooth MEX module with MATLAB's mex command.
%
%   build_gmsmooth
%   build_gmsmooth(outdir)
%   mexfile = build_gmsmooth(...)
%
%   Compiles the numerical core of this source tree (the files that
%   sources.txt lists) together with the MEX entry
%   mex/mexgateway.cpp into the module gmsmooth, as C++17 and without
%   fused multiply-add contraction, and copies the help
%   file mex/inst/gmsmooth.m beside it, so that "help gmsmooth" works, together
%   with the band helper gmsmooth_band.m and the demo gmsmooth_demo_growth.m. OUTDIR defaults to build/matlab in
%   the source tree; add it to the path with addpath to use gmsmooth. Returns the path of the built module.
%
%   A C++17 compiler must be set up for mex ("mex -setup C++").
%
%   The script runs in GNU Octave too, whose mex command takes the same form;
%   there it builds gmsmooth.mex.

  here = fileparts(mfilename('fullpath'));
  root = fileparts(fileparts(here));
  if nargin < 1 || isempty(outdir)
    outdir = fullfile(root, 'build', 'matlab');
  end
  if ~exist(outdir, 'dir')
    [ok, msg] = mkdir(outdir);
    if ~ok
      error('build_gmsmooth: cannot make %s: %s', outdir, msg);
    end
  end

  % The same sources as the CMake build: the core files that sources.txt
  % lists, then the entry.
  listed = strsplit(fileread(fullfile(root, 'sources.txt')), {'\r', '\n'});
  sources = {};
  for k = 1:numel(listed)
    line = strtrim(listed{k});
    if ~isempty(line) && line(1) ~= '#'
      sources{end+1} = fullfile(root, line); %#ok<AGROW>
    end
  end
  sources{end+1} = fullfile(root, 'mex', 'mexgateway.cpp');

  % Results must agree to the last bits with other faithful builds: no fused
  % multiply-add contraction, no fast-math, no host-specific instructions.
  flags = '-std=c++17 -ffp-contract=off';
  output = fullfile(outdir, 'gmsmooth');
  include = {['-I' fullfile(root, 'src')], ['-I' root]};

  if exist('OCTAVE_VERSION', 'builtin')
    % Octave's mex takes compiler options only from CXXFLAGS in the
    % environment; extend Octave's own flags and restore the variable after.
    saved = getenv('CXXFLAGS');
    cleanup = onCleanup(@() restore_cxxflags(saved));
    setenv('CXXFLAGS', [strtrim(mkoctfile('-p', 'CXXFLAGS')) ' ' flags]);
    mex('-output', output, include{:}, sources{:});
    clear cleanup;
    mexfile = [output '.mex'];
  else
    % libut holds MATLAB's interrupt check utIsInterruptPending, with
    % which Ctrl-C stops a call.
    mex('-outdir', outdir, '-output', 'gmsmooth', include{:}, ...
        ['CXXFLAGS=$CXXFLAGS ' flags], sources{:}, '-lut');
    mexfile = [output '.' mexext];
  end
  if ~exist(mexfile, 'file')
    error('build_gmsmooth: mex did not write %s', mexfile);
  end

  % The help text beside the module (the module runs, the file is its
  % help), the band helper and the demo.
  for mfile = {'gmsmooth.m', 'gmsmooth_band.m', 'gmsmooth_demo_growth.m'}
    [ok, msg] = copyfile(fullfile(root, 'mex', 'inst', mfile{1}), fullfile(outdir, mfile{1}));
    if ~ok
      error('build_gmsmooth: cannot copy %s: %s', mfile{1}, msg);
    end
  end
end

function restore_cxxflags(saved)
  if isempty(saved)
    unsetenv('CXXFLAGS');
  else
    setenv('CXXFLAGS', saved);
  end
end
