% check_package_install  Install the gmsmooth package into a temporary prefix and run it.
%
%   check_package_install (tarball)
%
%   Installs TARBALL with pkg install -local into a fresh temporary folder,
%   where the install must print no warning, loads it, checks that help and
%   lookfor find the installed help text, runs the tests in the help file of
%   the installed gmsmooth and in gmsmooth_band, and the demo (headless), and removes the folder
%   again. The package prefix and
%   both package lists point into that folder for the whole session, so the
%   user's own list of installed packages is neither read nor written. Any
%   failure ends in an error, which makes octave exit with a non-zero status.

function check_package_install (tarball)
  if (! exist (tarball, "file"))
    error ("check_package_install: no package file %s", tarball);
  end
  prefix = tempname ();
  mkdir (prefix);
  prefix = canonicalize_file_name (prefix);
  % Octave looks in the current folder first, which may hold another build.
  here = pwd ();
  cd (prefix);
  unwind_protect
    pkg ("prefix", fullfile (prefix, "share"), fullfile (prefix, "lib"));
    pkg ("local_list", fullfile (prefix, "octave_packages"));
    pkg ("global_list", fullfile (prefix, "octave_packages_global"));

    % Installed from a folder where an undocumented gmsmooth comes first on
    % the path, as a module built in the working folder would: the install
    % must not look for gmsmooth's help anywhere but beside its module.
    decoy = fullfile (prefix, "decoy");
    mkdir (decoy);
    fid = fopen (fullfile (decoy, "gmsmooth.m"), "w");
    fprintf (fid, "function gmsmooth ()\nend\n");
    fclose (fid);
    cd (decoy);
    lastwarn ("");
    out = evalc ('pkg ("install", "-local", tarball)');
    cd (prefix);
    clear gmsmooth;
    if (! (isempty (lastwarn ()) && isempty (strfind (lower (out), "warning"))))
      error ("check_package_install: pkg install warned:\n%s%s", out, lastwarn ());
    end
    pkg ("load", "gmsmooth");

    % The module and the functions of the INDEX come from the install.
    module = which ("gmsmooth");
    if (! (strncmp (module, prefix, numel (prefix)) && strcmp (module(end-3:end), ".mex")))
      error ("check_package_install: gmsmooth resolves to %s, not to the installed module", module);
    end
    demofile = which ("gmsmooth_demo_growth");
    if (! strncmp (demofile, prefix, numel (prefix)))
      error ("check_package_install: gmsmooth_demo_growth is not installed");
    end
    bandfile = which ("gmsmooth_band");
    if (! strncmp (bandfile, prefix, numel (prefix)))
      error ("check_package_install: gmsmooth_band is not installed");
    end

    % help and lookfor take the help text from beside the installed module.
    txt = evalc ("help gmsmooth");
    lines = strsplit (strtrim (txt), "\n");  % blank lines dropped
    want = {["'gmsmooth' is a function from the file " module], ...
            " gmsmooth  Smooth noisy curves and their derivatives by kernel regression."};
    if (numel (lines) < 2 || ! isequal (lines(1:2), want))
      error ("check_package_install: help gmsmooth begins with:\n%s", strjoin (lines(1:min (2, end)), "\n"));
    end
    [names, first] = lookfor ("smooth");
    k = find (strcmp (names, "gmsmooth"));
    if (! (isscalar (k) && strcmp (strtrim (first{k}), "gmsmooth  Smooth noisy curves and their derivatives by kernel regression.")))
      error ("check_package_install: lookfor smooth does not find gmsmooth's help");
    end

    if (! test ("gmsmooth", "quiet"))
      error ("check_package_install: the tests in gmsmooth.m fail for the installed package");
    end
    if (! test ("gmsmooth_band", "quiet"))
      error ("check_package_install: the tests in gmsmooth_band.m fail for the installed package");
    end

    % demo reports a failing block on its output and returns normally; the
    % block must also leave its plots behind: the data with the smooth, and
    % the derivative, in two axes with drawn (finite) lines.
    if (isempty (getenv ("DISPLAY")) && any (strcmp (available_graphics_toolkits (), "gnuplot")))
      warning ("off", "Octave:gnuplot-graphics");
      graphics_toolkit ("gnuplot");
    end
    set (0, "defaultfigurevisible", "off");
    out = evalc ("demo gmsmooth");
    if (! isempty (strfind (out, "failed")))
      error ("check_package_install: demo gmsmooth failed:\n%s", out);
    end
    plots = findobj (gcf (), "type", "axes", "-not", "tag", "legend");
    drawn = 0;
    for ax = plots(:)'
      lines = findobj (ax, "type", "line");
      if (! isempty (lines) && all (arrayfun (@(h) any (isfinite (get (h, "ydata"))), lines)))
        drawn += 1;
      end
    end
    if (drawn < 2)
      error ("check_package_install: demo gmsmooth drew %d plots with lines, not 2", drawn);
    end
    close all;
  unwind_protect_cleanup
    cd (here);
    confirm_recursive_rmdir (false, "local");
    rmdir (prefix, "s");
  end_unwind_protect
end
