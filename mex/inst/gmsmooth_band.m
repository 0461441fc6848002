% gmsmooth_band  Pointwise band around gmsmooth estimates, with the t quantile.
%
%   [lo, hi] = gmsmooth_band (est, se, dof)
%   [lo, hi] = gmsmooth_band (est, se, info)
%   [lo, hi, q] = gmsmooth_band (..., level)
%
%   EST and SE are the estimates and standard errors of a gmsmooth call
%   (m x ntt, one curve per row); DOF holds each curve's degrees of freedom
%   of its residual variance (m x 1, or one value for every curve), or
%   INFO is gmsmooth's fourth output, whose field dof holds them. LEVEL is
%   the pointwise level, 0 < LEVEL < 1, default 0.95.
%
%   With DOF the band is lo = est - q*se, hi = est + q*se, with q(r) the
%   (1 + LEVEL)/2 quantile of Student's t distribution with dof(r) degrees
%   of freedom (the normal quantile, 1.96 for 0.95, where dof is Inf; NaN
%   where dof is NaN, as for a curve without an estimate). With INFO the
%   spread that the choice of the bandwidth adds, INFO.bwse, joins the
%   standard error: lo, hi = est -+ q*sqrt(se.^2 + info.bwse.^2) (for a
%   given bandwidth bwse is 0, and the two bands agree). Q (m x 1)
%   returns the quantiles used.
%
%   What the band covers: at each output point, the estimate's own
%   expectation (the true curve smoothed with the kernel at the bandwidth
%   the rule picks on average), under independent errors of constant
%   variance. It does not cover the true curve where the estimate is
%   biased (at peaks, in troughs and at the ends of the data). With DOF
%   alone it takes the bandwidth as fixed and leaves out the spread that
%   choosing the bandwidth from the same data adds, which is largest at the
%   peaks of derivatives; INFO.bwse is that spread as the curve's own data
%   predict it (|d est / d log h| times the predicted standard deviation
%   of log h, INFO.bwlogsd). gmsmooth's help gives the measured coverage.
%
%   The degrees of freedom come from the variance estimate as a quadratic
%   form in the observations (tr(A)^2 / tr(A^2)); with a dozen observations
%   they are about 5, where q = 2.57 instead of 1.96.
%
%   The quantile is worked out with betaincinv (in MATLAB and Octave
%   without toolboxes): q^2 / (dof + q^2) is the LEVEL quantile of the beta
%   distribution with parameters 1/2 and dof/2; above 1e5 degrees of
%   freedom, the Cornish-Fisher expansion of q in 1/dof around the normal
%   quantile (to within 1e-14 there).
%
%   See also gmsmooth.

function [lo, hi, q] = gmsmooth_band (est, se, dof, level)
  if nargin < 3 || nargin > 4
    error ('gmsmooth_band:nargin', ...
           'gmsmooth_band takes 3 or 4 inputs (est, se, dof or info, level); got %d', nargin);
  end
  if nargin < 4
    level = 0.95;
  end
  if ~(isnumeric (est) && isreal (est) && ndims (est) == 2)
    error ('gmsmooth_band:badEst', 'est must be a real matrix, one curve per row');
  end
  if ~(isnumeric (se) && isreal (se) && isequal (size (se), size (est)))
    error ('gmsmooth_band:badSe', ...
           'se must be a real matrix of the size of est (%d x %d); got %s', ...
           size (est, 1), size (est, 2), size_text (se));
  end
  if isstruct (dof)
    if ~(isscalar (dof) && isfield (dof, 'dof'))
      error ('gmsmooth_band:badDof', ...
             'info must be the 1x1 struct that gmsmooth returns, with a field dof');
    end
    % The bandwidth's share of the spread, where the call worked it out.
    if isfield (dof, 'bwse') && ~isempty (dof.bwse)
      if ~(isnumeric (dof.bwse) && isreal (dof.bwse) && isequal (size (dof.bwse), size (est)))
        error ('gmsmooth_band:badDof', ...
               'info.bwse must be a real matrix of the size of est (%d x %d); got %s', ...
               size (est, 1), size (est, 2), size_text (dof.bwse));
      end
      se = sqrt (se.^2 + dof.bwse.^2);
    end
    dof = dof.dof;
  end
  m = size (est, 1);
  if ~(isnumeric (dof) && isreal (dof) && (isscalar (dof) || (isvector (dof) && numel (dof) == m)))
    error ('gmsmooth_band:badDof', ...
           'dof must be a real scalar or vector of %d elements (one per curve); got %s', ...
           m, size_text (dof));
  end
  dof = double (dof(:));
  if any (dof <= 0)
    error ('gmsmooth_band:badDof', 'dof must be positive (or NaN); got %g', min (dof));
  end
  if ~(isnumeric (level) && isreal (level) && isscalar (level) && level > 0 && level < 1)
    error ('gmsmooth_band:badLevel', 'level must be a real scalar between 0 and 1, such as 0.95');
  end
  if isscalar (dof)
    dof = repmat (dof, m, 1);
  end
  q = t_quantile (dof, double (level));
  lo = est - bsxfun (@times, q, se);
  hi = est + bsxfun (@times, q, se);
end

% The two-sided LEVEL quantile of t with df degrees of freedom, element by
% element: q^2 / (df + q^2) is the LEVEL quantile of beta(1/2, df/2).
function q = t_quantile (df, level)
  q = NaN (size (df));
  z = sqrt (2) * erfinv (level);   % the normal quantile
  small = df <= 1e5;
  if any (small)
    b = betaincinv (repmat (level, nnz (small), 1), 0.5, df(small) / 2);
    q(small) = sqrt (df(small) .* b ./ (1 - b));
  end
  large = df > 1e5;                % Inf included; NaN in neither
  if any (large)
    v = 1 ./ df(large);
    g1 = (z^3 + z) / 4;
    g2 = (5*z^5 + 16*z^3 + 3*z) / 96;
    g3 = (3*z^7 + 19*z^5 + 17*z^3 - 15*z) / 384;
    q(large) = z + v .* (g1 + v .* (g2 + v .* g3));
  end
end

function s = size_text (x)
  s = sprintf ('%d x %d %s', size (x, 1), size (x, 2), class (x));
end

%!test
%! ## Known two-sided 95 % and 99 % quantiles of t (to 15 digits or more).
%! df = [1 2 3 4.5 12 40 1000 1e6 1e10 Inf];
%! want = [12.7062047361746941 4.3026527297494619 3.1824463052837078 ...
%!         2.6589123472044025 2.1788128296672284 2.0210753903062733 ...
%!         1.9623390808264076 1.9599663568141066 1.9599639847772807 ...
%!         1.95996398454005423];
%! [~, ~, q] = gmsmooth_band (zeros (10, 1), zeros (10, 1), df);
%! assert (q, want.', 1e-12 * 13);
%! [~, ~, q] = gmsmooth_band (zeros (3, 2), zeros (3, 2), [1 5 30], 0.99);
%! assert (q, [63.6567411628715263; 4.0321429835552287; 2.7499956535672254], 1e-12 * 64);
%!test
%! ## The band is est -+ q*se, row by row; a NaN dof gives a NaN row; an
%! ## info struct and a scalar dof do as a vector does.
%! est = [1 2 3; 4 5 6];
%! se = [0.1 0.2 0.3; 1 1 1];
%! [lo, hi, q] = gmsmooth_band (est, se, [2; NaN]);
%! assert (lo(1, :), est(1, :) - q(1) * se(1, :), 1e-15);
%! assert (hi(1, :), est(1, :) + q(1) * se(1, :), 1e-15);
%! assert (all (isnan ([lo(2, :) hi(2, :) q(2)])));
%! [lo2, hi2] = gmsmooth_band (est, se, struct ('dof', [2; NaN]));
%! assert (isequaln ([lo2 hi2], [lo hi]));
%! ## The bandwidth's share joins se as the root of the sum of squares:
%! ## 0.3 and 0.4 with 0.4 and 0.3 give 0.5.
%! info = struct ('dof', [2; NaN], 'bwse', [0.4 0 0; 0 0 0]);
%! [lo4, hi4] = gmsmooth_band (est, [0.3 0.2 0.3; 1 1 1], info);
%! assert (hi4(1, :) - est(1, :), q(1) * [0.5 0.2 0.3], 1e-15);
%! assert (lo4(1, 1), est(1, 1) - q(1) * 0.5, 1e-15);
%! [lo3, hi3, q3] = gmsmooth_band (est, se, 7);
%! assert (q3(1) == q3(2));
%!test
%! ## Each bad argument is named.
%! est = ones (2, 3);
%! bad = {{est, ones(3, 2), [3; 3]}, 'gmsmooth_band:badSe', 'se must'; ...
%!        {est, est, [3; 3; 3]}, 'gmsmooth_band:badDof', 'dof must'; ...
%!        {est, est, [3; -1]}, 'gmsmooth_band:badDof', 'dof must be positive'; ...
%!        {est, est, struct('bw', 1)}, 'gmsmooth_band:badDof', 'info must'; ...
%!        {est, est, struct('dof', 3, 'bwse', ones(3, 2))}, 'gmsmooth_band:badDof', 'info.bwse must'; ...
%!        {est, est, 3, 1.5}, 'gmsmooth_band:badLevel', 'level must'; ...
%!        {est, est}, 'gmsmooth_band:nargin', 'gmsmooth_band takes 3 or 4'};
%! for k = 1:rows (bad)
%!   try
%!     gmsmooth_band (bad{k, 1}{:});
%!     error ('no error for case %d', k);
%!   catch err
%!     assert (err.identifier, bad{k, 2});
%!     assert (strncmp (err.message, bad{k, 3}, numel (bad{k, 3})), err.message);
%!   end
%! end
