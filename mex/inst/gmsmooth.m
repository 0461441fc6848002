% gmsmooth  Smooth noisy curves and their derivatives by kernel regression.
%
%   est = gmsmooth (t, dat, tt)
%   est = gmsmooth (t, dat, tt, nue)
%   [est, bw] = gmsmooth (t, dat, tt, nue, bin)
%   [est, bw, se] = gmsmooth (...)
%   [est, bw, se, info] = gmsmooth (...)
%   ... = gmsmooth (..., 'korder', K)
%
%   For every row of DAT, gmsmooth returns the kernel estimate of the curve
%   (NUE = 0), of its first derivative (NUE = 1) or of its second derivative
%   (NUE = 2) at the output points TT. The estimate is of Gasser-Mueller type:
%   each observation owns the interval between the midpoints to its
%   neighbours and is weighted by the integral of a polynomial kernel of
%   order NUE + 2 (or another, see Options) over it. Near the ends of the data, boundary kernels keep
%   the estimate free of bias. Each curve gets one global bandwidth, chosen
%   by an iterative plug-in rule unless BIN gives it.
%
% Inputs
%   t    design points: a row or column vector of length n >= 3, shared by
%        all curves, or an m-by-n matrix of the size of DAT whose row r
%        holds the design of curve r (subjects measured at their own ages).
%        The points are finite, in any order: each row (or the vector) is
%        sorted together with the columns of DAT, equal points kept in the
%        order given, so the result is that of the sorted call, bit for bit.
%        Equal points are allowed, but not all of a row's points equal.
%        t may be NaN where DAT is NaN (for a vector t: in every curve);
%        elsewhere NaN is an error naming the element, and so is Inf.
%   dat  the curves: a real double m-by-n matrix, one curve per row. NaN marks
%        a missing observation (see Missing values); Inf is an error.
%   tt   output points: a row or column vector of length ntt >= 1, in any
%        order, repeats allowed. They are shared by all curves, in the units
%        of t.
%   nue  order of derivative: 0 (the default), 1 or 2 exactly; any other
%        value (1.7, NaN) is an error. An empty nue counts as 0, and of a
%        longer array only the first element counts. Near the ends of a
%        short curve a derivative is a low-order fit to much of the data
%        and can peak at the end whatever the data do (info.unreliable and
%        gmsmooth:unreliableEnd say where): look for the peak of a velocity
%        inside the data, and take one at tt's first or last point as none.
%   bin  given bandwidths: a scalar, which is the bandwidth of every curve,
%        or a vector of length m, one per curve. For a single curve bin may
%        have any shape and its first element is used (an empty bin counts
%        as 0). A bandwidth that is not positive lets the plug-in rule
%        choose that curve's bandwidth (so a scalar 0 lets it choose for
%        all). A NaN bandwidth counts as given and gives NaN estimates.
%        Bandwidths are limited to the range the smoother admits: at most
%        half the design range, at least a small multiple of the mean
%        spacing (where that multiple exceeds half the range, as for a few
%        points with NUE = 2, the upper bound wins, so that a window never
%        reaches beyond the data). A given bandwidth outside the range is
%        set to the nearer bound, with the warning gmsmooth:bandwidthClamped.
%
% Options (name-value pairs after the positional inputs; the first char
%   argument from the fourth on starts them, so gmsmooth (t, dat, tt,
%   'korder', 'auto') and gmsmooth (t, dat, tt, 1, bin, 'korder', 3) both
%   work; names and 'auto' in any case; of a repeated name the last counts;
%   an unknown name or a lone name is the error gmsmooth:badOption)
%   'korder'  the kernel order: an order that has a plug-in rule for NUE,
%        4 or 2 for the curve, 3 (the default) or 5 for NUE = 1, 4 (the
%        default) or 6 for NUE = 2; or 'auto' (the default for the
%        curve). Any other value is the error gmsmooth:badKorder.
%        Order NUE + 2 has the smallest variance; order 4
%        for the curve has less bias and wins on long, smooth curves (its
%        error about half that of order 2 at n = 10^4, 0.5 to 0.8 at
%        n = 1000), but its plug-in rule can oversmooth a sharp feature at
%        few points (a narrow peak at n <= 100: up to 2.5 times order 2's
%        error), and it costs more: 1.2 to 1.9 times the default's time for
%        one curve of 10^6 points, 6 to 7 times for many curves of 100
%        points.
%        'auto' chooses for each curve whose bandwidth the plug-in rule
%        chooses: it runs the rule for every order of NUE and takes the
%        one with the smaller estimated error (the rule's variance term at
%        its optimum, the squared standard errors over the middle of the
%        range, times (2k + 1)/(2k) for order k), unless Mallows' Cp on
%        the middle 80 % of the design prefers the other fit by more than
%        half a standard deviation (a sharp peak, which the rule's
%        asymptotics miss). A curve of fewer than 40 distinct design
%        points (NUE = 0), and a curve with a given bandwidth, gets order NUE + 2:
%        on 6 to 30 points order 4 gained at most 6 % in the median and
%        lost up to 1.7 times order 2's error on a sharp peak. A curve
%        that gets order 2 has exactly the results of a call with
%        'korder', 2. For order 4 the rule starts from order 2's bandwidth
%        (scaled) and stops once a step moves the bandwidth by at most
%        1e-8 of itself, which saves most of its 45 steps: its bandwidth
%        (bw, info.bandwidth) and se are within about 1e-8 of those of
%        'korder', 4, and est is that of order 4 at the bandwidth reported,
%        bit for bit.
%        A first derivative that gets order 3 or 5 has exactly the results
%        of a call with that order (info.korder), except for the blend
%        near the ends, below.
%        For NUE = 1 'auto' chooses between 3 and 5, the estimated error
%        taken over the whole range, and Cp (of the curve's fit with
%        orders 2 and 4 at the two bandwidths) only refuses order 5. A
%        curve given order 5 keeps order 3 near the ends, where order 5's
%        boundary kernels lose: within bw/2 of the first or the last design
%        point the estimate is order 3's (at its own plug-in bandwidth,
%        info.bwends), from bw inward order 5's (bw its bandwidth), and
%        linear between, w*f5 + (1 - w)*f3 with w = 2*d/bw - 1 at distance
%        d from the end; se and info.bwse blend alike (the blend of the two
%        standard errors bounds the blend's own). Over the settings of
%        bench/sim/kernel_order/korder_auto_deriv.m (the curves below, 20
%        replicates, n = 20 to 10^4) no setting's median or 90 % quantile
%        of the error over
%        the whole range is above order 3's, the median over the settings
%        is 0.97 times it (0.85 at n = 1000, 0.63 at 10^4; 0.41 in the
%        interior at 10^4), and the ends' error equals order 3's. Chosen by
%        the estimated error alone, order 5 everywhere lost up to 2.2 times
%        on a sharp peak at 20 to 100 points and up to 5.9 times at the
%        ends at 10^3 to 10^4. For NUE = 2 'auto' gives order 4: the same
%        choice and blend was at most 1.08 times order 4's error, but did
%        not lower the median over the settings; order 6 can be
%        given. They lose over the whole range at n <= 1000 (their
%        boundary kernels are large) and win in the interior from
%        n = 1000. Measured for the curve
%        (bench/sim/kernel_order/korder_auto.m: a logistic, a growth
%        spurt, a shifted sine and a sharp peak, noise
%        2 % and 10 % of the range, uniform and random designs, 40
%        replicates): the median error over order 2's is 1.00, 0.94, 0.88,
%        0.65 and 0.51 at n = 20, 40, 100, 1000 and 10^4 (median over the
%        settings), at most 1.13 in any setting and no 90 % quantile above
%        1.08 times order 2's, and at n >= 1000 within 2 % of the best
%        fixed bandwidth (median); against smooth.spline with GCV its
%        median error is 0.95 to 1.10 times the spline's. Its cost is
%        that of both orders' calls (order 4's shortened) and a pass at
%        the design points: 2.4 to 2.8 times order 2's time for one curve
%        of 10^6 points, 4.5 to 5.2 times for many curves of 100 points
%        (3.1 to 3.2 and 7.2 to 9.3 times before order 4's rule was
%        shortened).
%
% Outputs
%   est  m-by-ntt matrix: est(r, j) is the estimate for curve r at tt(j).
%   bw   m-by-1 column: the bandwidth that curve r was estimated with, as
%        given or as chosen by the plug-in rule, after the limits above (a
%        given 100 on a design range of 1 returns 0.5 or less).
%   se   m-by-ntt matrix: se(r, j) is the standard error of est(r, j),
%        sqrt(sigma2 * sum_i w_i^2), with w_i the exact weight of observation
%        i in that estimate (a member of a group of tied design points
%        carries its share of the group's weight) and sigma2 the curve's
%        residual variance as the bandwidth choice finally used it (with a
%        given bandwidth it is estimated the same way). It is the spread of
%        the estimate around its own expectation when the errors are
%        independent with constant variance. For a band use the t quantile
%        of the variance's degrees of freedom, gmsmooth_band (see Bands):
%        1.96 is too small for small samples. NaN where est is NaN. Asking
%        for se costs a part of the estimate's own time (and that of the
%        variance's degrees of freedom); not asking costs nothing.
%   info 1x1 struct whose fields are m-by-1 columns, row r for curve r (as
%        in bw), telling what each estimate used:
%          bandwidth  the bandwidth used, equal to bw
%          chosen     logical: the plug-in rule chose it
%          bound      cell of char: '' when the bandwidth lies inside its
%                     bounds; 'lower' or 'upper' when a given bandwidth was
%                     set to that bound, or a chosen one ended at it
%          variance   the residual variance used (for se and the plug-in
%                     rule), in the units of dat squared
%          dof        its degrees of freedom (NaN where not known)
%          korder     the kernel order used (with 'korder', 'auto' the
%                     one chosen for that curve)
%          nobs       the observations used (NaN ones left out)
%          refined    logical: the variance refinement was adopted
%          bwlogsd    the standard deviation of log(bandwidth) from sample
%                     to sample that the curve's own data predict for a
%                     chosen bandwidth (0 for a given one, or one at a
%                     bound); see Bands
%        and more fields:
%          bwse       m-by-ntt: bwse(r, j) the spread that the choice of the
%                     bandwidth adds to est(r, j): |d est / d log h| times
%                     bwlogsd (0 for a given bandwidth; NaN where est is)
%          unreliable m-by-2: for a derivative, the widths of the zones at
%                     the left and the right end (inward from the first and
%                     the last usable design point) whose estimates are
%                     unreliable, 0 at a reliable end and for nue = 0. Near
%                     an end every output point uses the window of 2*bw at
%                     that end; an end is unreliable when that window holds
%                     fewer than korder + 2 distinct design points (too few
%                     to average the noise) or more than half of them (the
%                     estimate is then a low-order fit to most of the
%                     curve). The zone is the part of the boundary region
%                     inside the data, bw - (t(2) - t(1))/2 wide on the left.
%                     A derivative of fewer than 2*(korder + 2) distinct
%                     points (10 for nue = 1, 12 for nue = 2) always has one.
%          korderends, bwends  the kernel order and bandwidth used near the
%                     ends: korder and bw, except for a first derivative
%                     to which 'auto' gave order 5 (3 and order 3's
%                     bandwidth then; see 'korder')
%        A curve that was not estimated (too few distinct design points
%        among its usable observations; see Missing values) has NaN, false
%        and '' in its row. Asking for info costs two more
%        estimates at tt and, for a chosen bandwidth, three passes of the
%        rule's pilot (some 10 to 60 % of a call).
%   A call that names no output returns est as ans.
%
% Bands
%   [lo, hi] = gmsmooth_band (est, se, info) is the pointwise band
%   est -+ q*sqrt(se.^2 + info.bwse.^2), with q the t quantile (0.975 for
%   the default level 0.95) of each curve's degrees of freedom info.dof;
%   gmsmooth_band (est, se, dof) takes them as a vector and gives the band
%   est -+ q*se for the bandwidth taken as fixed; a fourth input sets
%   another level.
%   The degrees of freedom are those of the residual variance as a
%   quadratic form y'Ay in the observations, tr(A)^2 / tr(A^2)
%   (Satterthwaite's, exact in the form's mean and variance under normal
%   errors); they depend on the design and the bandwidth, not on the
%   values. From pseudo-residuals they are about half the design points in
%   the middle 80 % of the range: 2.5 at n = 8, 3.5 at n = 12, 16 at n =
%   40, 40 at n = 100 on a uniform design, where the t quantile is 3.63,
%   2.96, 2.12 and 2.02. A refined variance (see How the bandwidth is
%   chosen) has those of its form in the residuals of the first estimate,
%   (I - S)'A(I - S) with S the estimate's exact weights, often fewer at
%   n <= 20; on designs of more than some 300 points it gets the
%   pseudo-residuals' instead (at n = 300 both are 122.64 for a uniform
%   design).
%
%   A plug-in bandwidth changes from sample to sample, and with it the
%   estimate's expectation; se, taken at a fixed bandwidth, leaves that
%   spread out. info.bwse puts it back: info.bwlogsd is the spread of
%   log(bw) that the curve's data predict (by the delta method at the
%   rule's fixed point, from the variance's degrees of freedom, the
%   variance of the estimated integrated squared derivative as a quadratic
%   form in the observations, and that derivative's response to the
%   pilot's bandwidth), and the estimate's response to log(h) is the
%   central difference of the estimates at h*1.05 and h/1.05, its square
%   less its own noise. Measured on the settings below, the predicted
%   spread is 0.58 to 1.22 times the Monte-Carlo sd(log bw) (median per
%   setting, n = 40 and 100; bench/sim/band_coverage/bandwidth_spread.m).
%
%   What the band covers: at each output point on its own, the estimate's
%   expectation (the curve smoothed with the kernel at the bandwidths the
%   rule picks), under independent errors of constant variance. Measured
%   with bench/sim/band_coverage/band_coverage.m (a logistic, a curve with
%   a growth spurt and a shifted sine on [0, 1], n = 8 to 100 on uniform
%   and random
%   designs, noise of 2 % and 10 % of the range, NUE 0 to 2, 1000
%   replicates; coverage of the estimates' Monte-Carlo mean at the points
%   0.2, 0.25, ..., 0.8):
%     coverage (%)                   n =    8      12      20      40     100
%     est -+ 1.96*se, mean                91.4    90.7    91.3    91.9    92.7
%     t band with bwse, mean              98.8    98.4    96.9    95.7    95.2
%     t band with bwse, lowest setting    96.5    94.8    92.7    94.7    94.6
%     t band, bandwidth fixed, mean       98.3    97.3    95.4    94.0    93.5
%     t band, fixed, lowest setting       95.9    94.3    92.2    91.9    92.0
%     t band, bandwidth given             98.8    98.1    96.6    95.4    95.1
%   (a setting: one kind of design, noise level and NUE, averaged over the
%   three curves and the random designs; bench/results/band_coverage.md
%   has each; at
%   n = 40 and 100 every setting of the band with bwse lies within 94.6 to
%   96.7 %.) Without bwse the band misses most at the peaks of a
%   derivative, where the estimate moves most with the bandwidth (the
%   spurt's derivative at its peak: 67 to 82 % at n = 40 and 100).
%   Where it falls short:
%   - The bandwidth's spread as predicted: from one sample it is itself
%     uncertain, and the prediction leaves out that the refinement of the
%     variance (NUE = 0) chooses the bandwidth a second time (0.58 of the
%     Monte-Carlo spread at 100 equispaced points with 10 % noise); the
%     band with bwse is wider than needed at n = 8 to 20.
%   - The true curve: kernel estimates are biased where the curve bends
%     (peaks, troughs, a spurt) and their derivatives most; the t band
%     covers the true curve or derivative at the same points at 80 to 86 %
%     on average (83 to 88 % with bwse), and at 50 % in the worst setting
%     (n = 12).
%   - The ends: at the points 0, 0.05, 0.95 and 1, where boundary kernels
%     widen the band, it covers the true curve at 92 to 96 % on average,
%     and at 74 % in the worst setting.
%   - The variance itself at n = 8 to 20: from pseudo-residuals it carries
%     the curvature between neighbours and comes out too large (the mean
%     se^2 was 12 to 22 times the estimates' variance at n = 8 with 2 %
%     noise), and a refined one, from the residuals of a fit that follows
%     a few points closely, comes out too small (its expectation is the
%     share of the noise the residuals keep: 0.34 sigma^2 on 8 equispaced
%     points at h = 0.15; a refined variance from residuals that keep less
%     than a tenth of the noise is not used). With the bandwidth given, the
%     band covered 91.5 % at worst (n = 20, uniform design, 2 % noise,
%     NUE = 0: se^2 0.92 times the estimates' variance); with the plug-in
%     bandwidth 94 % or more at n = 8 and 12 in every setting.
%
% How the bandwidth is chosen
%   The residual variance is estimated from pseudo-residuals (each
%   observation against the straight line through its two neighbours) in the
%   middle 80% of the design range. The plug-in rule then balances this
%   variance against the integrated squared derivative of order NUE + 2,
%   which it re-estimates a fixed number of times with a bandwidth inflated
%   from the current one (never below a few mean spacings, widened by the
%   design's largest gap against the spacing around it, for NUE = 2 by
%   that ratio to the power 1.25, so that on an irregular design each
%   window holds enough observations). For curve
%   estimates (NUE = 0) with a good fit, the
%   variance is estimated again from the residuals of the fit at the design
%   points; when that is less than half the first estimate, the bandwidth is
%   chosen again with it. It is not adopted when it is 0, nor where the
%   residuals keep less than a tenth of the noise (a fit that follows the
%   observations, as at the lower bound of the bandwidth, where they are 0).
%   The bandwidth depends on t, the curve and NUE
%   only, never on the output points.
%   A group of equal design points is one cell of the design, shared by its
%   members, however large the group: the rule counts it as one point, whose
%   value (the group's mean) has the smaller variance of a mean.
%   A curve without noise and without curvature (a curve of zeros, or an
%   exact straight line) gets the smallest bandwidth the rule admits.
%
% What the results do not depend on
%   - the units of the data: a*y + b gives a*est + b for the curve and a*est
%     for a derivative, with the same bandwidth (exactly for a power of two
%     a and b = 0, otherwise to rounding); data of any magnitude work;
%   - the units and origin of t: c*t + d (with c*tt + d and a bandwidth
%     c*bin) gives est / c^NUE and the bandwidth c*bw, to rounding; a shift
%     alone changes nothing beyond the rounding of the shifted points;
%   - the other output points: the estimate at a point is the same whether
%     it is asked alone or among others;
%   - the order of tied observations: each member of a group of equal design
%     points enters as the group's mean;
%   - values beyond the window, at a given bandwidth: a value outside the
%     middle 80% of the design range enters each estimate only by its size
%     times its weight there, at the ends too. The cells are the design
%     points smoothed as a function of their rank, with a bandwidth from
%     the noise-to-signal ratio of the middle 80% (residual variance over
%     spread); one huge value inside it can at most make that ratio the
%     one of pure noise, which moves estimates away from it by up to about
%     2e-3 standard errors on 2000 equally spaced points and 0.8 on 2000
%     random ones (sin(6t) + 0.1 noise, bandwidth 0.01), whatever its size.
%     Beyond about 1e150 times the noise, the residual variance of the
%     other values falls below the range of doubles and comes out too small
%     or 0 (and so does se);
%   - the number of threads.
%   Constant data give exactly the constant, and 0 for derivatives.
%
% Threads
%   The curves of a call, or the output points of one long curve, are shared
%   out over all cores. The environment variable GMSMOOTH_NUM_THREADS sets
%   the number of threads (setenv ("GMSMOOTH_NUM_THREADS", "4") in Octave or
%   MATLAB), at most the number of hardware threads; a value that is not a
%   positive whole number is ignored with the warning gmsmooth:numThreads.
%   Small calls run on one thread. The threads are started by the first
%   call that needs them and kept for the session (clear gmsmooth ends
%   them). Every result is the same for any number of threads.
%
% Output points
%   Each estimate is returned in the position of its output point, as often
%   as the point is given; the results equal those for the sorted distinct
%   points. An output point that is not finite (NaN or Inf) gets a NaN
%   estimate and takes part in nothing else.
%
% Extrapolation
%   Output points outside the design range, extended by half a spacing at
%   each end, are estimated with boundary kernels from the data nearest to
%   them; the bandwidth is not optimised for them, and a warning says so.
%
% Missing values
%   A NaN in dat marks a missing observation. The curve is estimated from its
%   other observations and their design points, exactly as if only those had
%   been passed. An estimate needs the curve's usable observations at
%   enough distinct design points (equal points count once): 3 for the
%   curve, and for the first and the second derivative 4 and 5 with a
%   chosen bandwidth, 3 and 4 with a given one. (A kernel of order nue + 2
%   is exact for polynomials of nue + 2 coefficients, which fewer points
%   cannot tell apart; the plug-in rule estimates the derivative of order
%   nue + 2, which nue + 2 points leave open; and the estimator takes no
%   fewer than 3 points.) A curve with fewer gets a row of NaN, NaN standard
%   errors and a NaN bandwidth, and a warning names it and says how many
%   points it needs; the other curves are unaffected. With a matrix t, a
%   curve measured at fewer points than others fills the rest of its rows
%   of t and dat with NaN: each curve of the call gives exactly the results
%   of gmsmooth (t(r, :), dat(r, :), tt, ...).
%
% Warnings (the call goes on)
%   Warnings come through the warning mechanism of MATLAB or Octave, each
%   kind once per call: a call of many curves issues it once, naming the
%   first curves it concerns and counting the others, for example
%     gmsmooth: output points lie beyond the data on the left (curves 1, 2,
%     3 and 9997 more); the bandwidth is not optimised for them
%   (a call of one curve names none). Each kind has its identifier, so that
%   warning ("off", id) silences it, warning ("error", id) makes it an error
%   with that identifier, and lastwarn returns the last one. Nothing is
%   written to standard output.
%   gmsmooth:extrapolation      output points lie beyond the data on the
%                               left, the right or both sides (see
%                               Extrapolation).
%   gmsmooth:pluginBandwidth    a given bandwidth was not positive; the
%                               plug-in rule chose it.
%   gmsmooth:missingData        fewer distinct design points among a curve's
%                               usable observations than its estimate needs
%                               (see Missing values); the row and the
%                               bandwidth are NaN.
%   gmsmooth:zeroVariance       the residual variance is exactly 0: the data
%                               are free of noise. The bandwidth is at its
%                               lower bound, and derivatives are then poor.
%   gmsmooth:sparseInterval     the interval on which the bandwidth is chosen
%                               (the middle 80 % of the curve's range) holds
%                               fewer than 10 % of the design points: the
%                               bandwidth is chosen from few points.
%   gmsmooth:noBandwidth        no bandwidth could be chosen (values beyond
%                               the range of double precision); the row and
%                               the bandwidth are NaN.
%   gmsmooth:overflow           estimates or standard errors lie beyond the
%                               range of double precision (Inf or NaN though
%                               the data are finite): rescale t or dat.
%   gmsmooth:bandwidthClamped   a given bandwidth lies outside the range the
%                               smoother admits; it is set to the bound the
%                               text names (the lower or the upper one), and
%                               bw returns the bandwidth used.
%   gmsmooth:bandwidthAtBound   the bandwidth chosen by the plug-in rule ends
%                               at its lower bound: the data are too few or
%                               too rough for this derivative, or almost free
%                               of noise (exactly free of noise:
%                               gmsmooth:zeroVariance instead). A chosen
%                               bandwidth at the upper bound is no warning.
%   gmsmooth:windowInOneCell    for a derivative, output points lie in a gap
%                               of the design wider than the window: the
%                               window holds one observation (or one tied
%                               group), so the estimate there is 0 with
%                               standard error 0. Give a larger bandwidth or
%                               leave such points out.
%   gmsmooth:unreliableEnd      for a derivative, output points lie in the
%                               zone of an unreliable end (info.unreliable).
%                               A peak of a velocity or an acceleration
%                               found there says little: on short curves
%                               the derivative near an end is a low-order
%                               fit that peaks at the end whatever the data
%                               do. Look for peaks inside the data (outside
%                               the zones), and take one at the first or
%                               the last output point as no peak found.
%   gmsmooth:numThreads         GMSMOOTH_NUM_THREADS is not a positive whole
%                               number; it is ignored (see Threads).
%   gmsmooth:functionalInterval the interval on which the bandwidth is
%                               chosen reaches beyond the data.
%   gmsmooth:kernelOrder        the order of the kernel was not allowed and
%                               is set to NUE + 2.
%   The last two guard against settings that gmsmooth makes itself; they
%   are not expected in use.
%
% Interrupting
%   Ctrl-C stops a call within a fraction of a second, also in the middle of
%   a long curve. The call returns nothing, MATLAB or Octave handles the
%   interrupt as it does elsewhere, and the session goes on.
%
% Errors (the call returns nothing)
%   Each error text names the argument, says what is wrong and what was
%   expected. Its identifier (err.identifier in a try/catch) tells the kind:
%   gmsmooth:nargin       fewer than 3 or more than 5 positional inputs
%   gmsmooth:nargout      more than 4 outputs requested
%   gmsmooth:badT         t is neither a vector of at least 3 points nor a
%                         matrix with one row per curve; it holds Inf, or
%                         NaN where dat is not NaN; its points (of a row)
%                         are all equal
%   gmsmooth:badDat       dat has not one column per element of t (a curve
%                         is a row of dat), or holds Inf
%   gmsmooth:badTt        tt is empty or not a vector
%   gmsmooth:badNue       nue is not 0, 1 or 2
%   gmsmooth:badBin       bin is neither a scalar nor a vector of length m
%   gmsmooth:badOption    an option name that is unknown, not text, or
%                         without its value
%   gmsmooth:badKorder    the value of 'korder' is neither 'auto' nor an
%                         order with a plug-in rule for nue
%   gmsmooth:outOfMemory  the work arrays or the results do not fit in
%                         memory (MATLAB reports results that do not fit
%                         with its own error)
%   gmsmooth:internal     the system failed the call in another way (the
%                         text says how); not expected in use
%   An argument that is not a real, full, double array (integer, single,
%   logical, char, complex, sparse, cell, struct), or has more than two
%   dimensions, gets the identifier of its position, e.g. gmsmooth:badTt;
%   a char array from the fourth input on starts the options instead.
%
% Example
%   t = linspace (0, 1, 200);
%   y = sin (2*pi*t) + 0.1 * randn (size (t));
%   tt = linspace (0, 1, 50);
%   [f, bw] = gmsmooth (t, y, tt);       % the curve, bandwidth chosen
%   [df, ~, se, info] = gmsmooth (t, y, tt, 1);  % its first derivative, with se
%   [lo, hi] = gmsmooth_band (df, se, info);     % its band, t quantile of info.dof
%   subplot (2, 1, 1); plot (t, y, '.', tt, f, '-');
%   subplot (2, 1, 2); plot (tt, df, '-', tt, lo, ':', tt, hi, ':');

%!shared t, y, tt
%! t = linspace (0, 1, 101);
%! y = 2 + 3 * t;
%! tt = [0.3 0.5 0.7];

%!test
%! % Away from the ends, a straight line is estimated as itself, its slope as
%! % 3 and its curvature as 0, with given bandwidths.
%! assert (gmsmooth (t, y, tt, 0, 0.2), 2 + 3 * tt, 1e-10);
%! assert (gmsmooth (t, y, tt, 1, 0.2), [3 3 3], 1e-5);
%! assert (gmsmooth (t, y, tt, 2, 0.3), [0 0 0], 1e-8);

%!test
%! % Constant data give the constant, and the bandwidth is returned per curve.
%! [est, bw] = gmsmooth (t, [5 * ones(size (t)); -ones(size (t))], tt, 0, [0.1; 0.2]);
%! assert (est, [5 5 5; -1 -1 -1], 1e-12);
%! assert (bw, [0.1; 0.2]);
%! % A scalar bin is the bandwidth of every curve.
%! [est, bw] = gmsmooth (t, [5 * ones(size (t)); -ones(size (t))], tt, 0, 0.1);
%! assert (est, [5 5 5; -1 -1 -1], 1e-12);
%! assert (bw, [0.1; 0.1]);

%!test
%! % The plug-in rule chooses a bandwidth within its bounds.
%! randn ("state", 1);
%! yn = sin (2 * pi * t) + 0.1 * randn (size (t));
%! [est, bw] = gmsmooth (t, yn, tt);
%! assert (bw > 0 && bw <= 0.505);
%! assert (est, sin (2 * pi * tt), 0.15);

%!test
%! % Output points in any order, with repeats, and missing values.
%! yy = y; yy(10) = NaN;
%! a = gmsmooth (t, yy, [0.9 0.1 0.5 0.1], 0, 0.2);
%! b = gmsmooth (t([1:9 11:end]), yy([1:9 11:end]), [0.1 0.5 0.9], 0, 0.2);
%! assert (a, b([3 1 2 1]));

%!test
%! % The fourth output says what was used: a given bandwidth of 100 is set
%! % to the upper bound, which bw and info.bandwidth report.
%! warning ("off", "gmsmooth:bandwidthClamped", "local");
%! [~, bw, ~, info] = gmsmooth (t, [y; y], tt, 0, [100; 0.2]);
%! assert (info.bandwidth, bw);
%! assert (bw(1) <= 0.505 && bw(2) == 0.2);
%! assert (info.bound, {"upper"; ""});
%! assert (info.chosen, [false; false]);
%! assert (info.nobs, [101; 101]);

%!assert (gmsmooth (t, y, [NaN 0.5], 0, 0.2), [NaN 3.5], 1e-8)
%!error id=gmsmooth:nargin est = gmsmooth (t, y)
%!error id=gmsmooth:nargout [a, b, c, d, e] = gmsmooth (t, y, tt)
%!error id=gmsmooth:badDat est = gmsmooth (t(1:50), y, tt)
%!test
%! % t in any order is sorted with the columns of dat; a matrix t holds one
%! % design per curve, each curve as if alone.
%! p = [5 1 101 50 2:4 6:49 51:100];
%! assert (gmsmooth (t(p), y(p), tt, 0, 0.2), gmsmooth (t, y, tt, 0, 0.2));
%! [e, b] = gmsmooth ([t; 2 * t], [y; y], tt, 0, [0.2; 0.4]);
%! [e2, b2] = gmsmooth (2 * t, y, tt, 0, 0.4);
%! assert ([e(2, :) b(2)], [e2 b2]);

%!error id=gmsmooth:badNue est = gmsmooth (t, y, tt, 3)
%!error id=gmsmooth:badNue est = gmsmooth (t, y, tt, 1.5)
%!error id=gmsmooth:badKorder est = gmsmooth (t, y, tt, 'korder', 3)
%!error id=gmsmooth:badOption est = gmsmooth (t, y, tt, 'korder')
%!error id=gmsmooth:badT est = gmsmooth ([t(1:5) NaN t(7:end)], y, tt)
%!error id=gmsmooth:badBin est = gmsmooth (t, [y; y], tt, 0, [1 2 3])
%!error id=gmsmooth:badT est = gmsmooth ([0 1], [1 2], 0.5)
%!warning id=gmsmooth:extrapolation est = gmsmooth (t, y, [0.5 1.5], 0, 0.2);
%!warning id=gmsmooth:pluginBandwidth est = gmsmooth (t, y + 0.2 * cos (77 * (1:101)), 0.5, 0, 0);
%!warning id=gmsmooth:bandwidthClamped est = gmsmooth (t, y, 0.5, 0, 100);

%!demo
%! % A growth-like curve with a spurt: noisy data, the smooth and its first
%! % derivative, each with its chosen bandwidth.
%! t = linspace (0, 20, 300);
%! truth = @(x) 150 ./ (1 + exp (-(x - 12))) + 3 * x;
%! randn ("state", 42);
%! y = truth (t) + 2 * randn (size (t));
%! tt = linspace (0, 20, 200);
%! [f, bw0] = gmsmooth (t, y, tt);
%! [df, bw1] = gmsmooth (t, y, tt, 1);
%! subplot (2, 1, 1);
%! plot (t, y, ".", tt, f, "-", tt, truth (tt), "--");
%! legend ("data", sprintf ("smooth (bw = %.2f)", bw0), "truth", "location", "northwest");
%! title ("gmsmooth: growth curve with a spurt");
%! subplot (2, 1, 2);
%! dtruth = 150 * exp (-(tt - 12)) ./ (1 + exp (-(tt - 12))).^2 + 3;
%! plot (tt, df, "-", tt, dtruth, "--");
%! legend (sprintf ("first derivative (bw = %.2f)", bw1), "truth", "location", "northwest");
%! xlabel ("t");
