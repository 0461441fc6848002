% check_build_gmsmooth  Build gmsmooth with mex/matlab/build_gmsmooth.m and check the module.
%
%   check_build_gmsmooth (refdir)
%
%   Runs mex/matlab/build_gmsmooth.m (with Octave's mex, which takes the same
%   form as MATLAB's) into a fresh temporary folder and checks what it made:
%   the module and its help file are there, CXXFLAGS is as before, a straight
%   line is reproduced, and for noisy curves with plug-in bandwidths the
%   module gives bit for bit the estimates and bandwidths of the CMake-built
%   module in REFDIR, which is built from the same sources with the same
%   floating-point flags. Removes the folder again; any failure is an error.

function check_build_gmsmooth (refdir)
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  refdir = canonicalize_file_name (refdir);
  work = tempname ();
  mkdir (work);
  work = canonicalize_file_name (work);
  outdir = fullfile (work, "module");
  % Octave looks in the current folder first; keep it free of modules.
  here = pwd ();
  cd (work);
  flags = getenv ("CXXFLAGS");
  unwind_protect
    addpath (fullfile (root, "mex", "matlab"));
    mexfile = build_gmsmooth (outdir);
    assert (mexfile, fullfile (outdir, "gmsmooth.mex"));
    assert (exist (mexfile, "file") == 3);
    assert (fileread (fullfile (outdir, "gmsmooth.m")),
            fileread (fullfile (root, "mex", "inst", "gmsmooth.m")));
    assert (fileread (fullfile (outdir, "gmsmooth_band.m")),
            fileread (fullfile (root, "mex", "inst", "gmsmooth_band.m")));
    assert (getenv ("CXXFLAGS"), flags);

    addpath (outdir);
    assert (which ("gmsmooth"), mexfile);
    % Away from the ends, with a given bandwidth, a line is estimated as
    % itself and its slope as 3.
    t = linspace (0, 1, 101);
    tt = [0.3 0.5 0.7];
    assert (gmsmooth (t, 2 + 3 * t, tt, 0, 0.2), 2 + 3 * tt, 1e-10);
    assert (gmsmooth (t, 2 + 3 * t, tt, 1, 0.2), [3 3 3], 1e-5);

    % Three noisy curves, all three orders, bandwidths by plug-in; output
    % points near both ends and repeated ones.
    randn ("state", 7);
    dat = [sin(2 * pi * t); exp(t); t.^2] + 0.05 * randn (3, numel (t));
    tt = [0.01 0.25 0.5 0.5 0.8 0.99];
    built = cell (3, 2);
    for nue = 0:2
      [built{nue + 1, :}] = gmsmooth (t, dat, tt, nue);
    end

    rmpath (outdir);
    clear gmsmooth;
    addpath (refdir);
    assert (which ("gmsmooth"), fullfile (refdir, "gmsmooth.mex"));
    for nue = 0:2
      [est, bw] = gmsmooth (t, dat, tt, nue);
      if (! (isequal (built{nue + 1, 1}, est) && isequal (built{nue + 1, 2}, bw)))
        error ("check_build_gmsmooth: nue = %d: the module differs from %s", nue, refdir);
      end
    end
  unwind_protect_cleanup
    cd (here);
    clear gmsmooth;
    confirm_recursive_rmdir (false, "local");
    rmdir (work, "s");
  end_unwind_protect
end
