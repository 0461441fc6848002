# KernSmooth's dpill + locpoly on the cases of bench/perf/bench_cases.cpp, for the
# comparison that scripts/bench-compare.sh writes into bench/results/kernsmooth.md.
#
#   Rscript bench/perf/kernsmooth_compare.R [--quick] [--cases REGEX]
#
# Prints one tab-separated line per case: the case, the best elapsed time in
# seconds, the number of runs, the gridsize, the bandwidth (dpill's choice,
# or the given one converted), the peak memory of the first run in doubles
# per design point beyond the data (R's vector heap) and what KernSmooth
# computes there. A case runs three times, or once
# when its first run takes over a minute; --quick leaves out the cases marked
# slow here (minutes for KernSmooth: the grids of 10^5 and 10^6 points with
# wide kernels, n = 10^7 and the R loop over many curves), --cases keeps those whose name matches REGEX.
#
# The data follow the formula of bench_cases.cpp (not its random numbers):
# m curves of n points on the design t_i = (i - 0.5) / n, curve r (from 0)
# observed as sin(2 pi t + 2 pi r / m) + 0.5 t plus Gaussian noise of
# standard deviation 0.2.
#
# KernSmooth estimates on an equispaced grid of gridsize points from min(t)
# to max(t), from binned data: locpoly fits a local polynomial of degree
# nue + 1 with a Gaussian kernel and returns derivative nue (drv); dpill
# chooses the bandwidth of the local linear fit of the curve, and has no
# rule for derivatives, so its bandwidth serves the derivative cases too.
# Where gmsmooth gives 400 output points, the grid has 401. Where it gives
# ntt points over the range (ntt = n: every design point), the grid has ntt
# points, which on this design are the design points themselves; locpoly's
# cost grows with the grid times the kernel's reach in grid cells, so these
# grids cost it the most. A given bandwidth b (the half-width of gmsmooth's
# kernel, on [-b, b]) becomes the standard deviation b / sqrt(5), the
# Gaussian with the variance of gmsmooth's order-2 kernel.
suppressPackageStartupMessages(library(KernSmooth))

cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
id                     n      m     ntt     nue  bw    slow
curve_n1e6_nue0        1e6    1     400     0    0     FALSE
curve_n1e6_nue1        1e6    1     400     1    0     FALSE
curve_n1e6_nue2        1e6    1     400     2    0     FALSE
curve_n1e7_nue0        1e7    1     400     0    0     TRUE
curve_n1e7_nue1        1e7    1     400     1    0     TRUE
curve_n1e7_nue2        1e7    1     400     2    0     TRUE
alldesign_n1e6_nue0    1e6    1     0       0    0     TRUE
alldesign_n1e6_nue2    1e6    1     0       2    0     TRUE
given0.3_n1e6_ntt1e5   1e6    1     1e5     0    0.3   TRUE
given0.01_n1e6_ntt1e5  1e6    1     1e5     0    0.01  FALSE
many1e4x100_nue0       100    1e4   0       0    0     TRUE
many1e4x100_nue1       100    1e4   0       1    0     TRUE
")

simulate <- function(cs) {
  set.seed(20240611)
  n <- cs$n
  m <- cs$m
  t <- (seq_len(n) - 0.5) / n
  if (m == 1) {
    y <- sin(2 * pi * t) + 0.5 * t + rnorm(n, sd = 0.2)
    return(list(t = t, y = matrix(y, 1)))
  }
  phase <- 2 * pi * (seq_len(m) - 1) / m
  y <- outer(phase, 2 * pi * t, function(p, x) sin(x + p))
  y <- y + rep(0.5 * t, each = m) + rnorm(m * n, sd = 0.2)
  list(t = t, y = y)
}

gridsize <- function(cs) {
  if (cs$ntt == 400) 401 else if (cs$ntt == 0 && cs$m == 1) cs$n else if (cs$ntt == 0) 401 else cs$ntt
}

note <- function(cs) {
  g <- gridsize(cs)
  what <- if (cs$m > 1) {
    sprintf("an R loop over the curves; grid of %d points (gmsmooth: the %d design points)", g, cs$n)
  } else if (cs$ntt == 0) {
    sprintf("grid of %d points = the design points", g)
  } else {
    sprintf("grid of %d points", g)
  }
  paste0(what, "; ", if (cs$bw > 0) "given" else "dpill", " bandwidth")
}

# One case on its data: the estimates of every curve. Returns the bandwidth
# of the first curve as an attribute.
run_case <- function(cs, d) {
  g <- gridsize(cs)
  h1 <- NA
  est <- NULL
  for (r in seq_len(nrow(d$y))) {
    y <- d$y[r, ]
    h <- if (cs$bw > 0) cs$bw * (max(d$t) - min(d$t)) / sqrt(5) else dpill(d$t, y, gridsize = 401)
    if (r == 1) h1 <- h
    est <- locpoly(d$t, y, drv = cs$nue, degree = cs$nue + 1, bandwidth = h, gridsize = g)$y
  }
  attr(est, "bandwidth") <- h1
  est
}

args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args
pick <- if ("--cases" %in% args) args[which(args == "--cases") + 1] else ""

cat("case\tseconds\truns\tgridsize\tbandwidth\theap_doubles_per_point\tnote\n")
for (k in seq_len(nrow(cases))) {
  cs <- cases[k, ]
  if ((quick && cs$slow) || !grepl(pick, cs$id)) next
  d <- simulate(cs)
  times <- numeric(0)
  repeat {
    first <- length(times) == 0
    if (first) {
      # Peak memory of the first run beyond the data: the rise of R's vector
      # heap ("max used", which R updates when it collects; large vectors
      # start collections, so their peak is seen). Over the loop of the
      # many-curve cases it is mostly garbage awaiting collection. The resident set says
      # little here: R and the C library keep freed memory for reuse.
      g0 <- gc(reset = TRUE)
    } else {
      gc()
    }
    t0 <- proc.time()[["elapsed"]]
    est <- run_case(cs, d)
    times <- c(times, proc.time()[["elapsed"]] - t0)
    if (first) heap <- (gc()["Vcells", "max used"] - g0["Vcells", "used"]) / cs$n
    if (length(times) >= 3 || times[1] > 60) break
  }
  cat(sprintf("%s\t%.4f\t%d\t%d\t%.6g\t%.3f\t%s\n", cs$id, min(times), length(times), gridsize(cs),
              attr(est, "bandwidth"), heap, note(cs)))
  flush(stdout())
}
