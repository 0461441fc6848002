# Peers of gmsmooth on the curves of growth_quality.m: smooth.spline with
# its GCV choice and locfit (local quadratic for the curve and its first
# derivative, local cubic for the second) with its nearest-neighbour
# fraction chosen by GCV from a grid.
#
#   Rscript growth_peers.R data.txt out.txt
#
# data.txt: per curve three lines, the design points, the observations and
# the output points. out.txt: per curve one line of 6 * ntt values, the
# estimates of the spline for nue = 0, 1, 2, then those of locfit.
suppressMessages(library(locfit))
args <- commandArgs(trailingOnly = TRUE)
lines <- readLines(args[1])
nums <- lapply(strsplit(lines, " "), as.numeric)
alphas <- c(0.2, 0.25, 0.3, 0.35, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 1.2, 1.5, 2)

gcv_alpha <- function(x, y, deg) {
  n <- length(x)
  score <- sapply(alphas, function(a) {
    if (a * n < deg + 2) return(Inf)
    g <- tryCatch(suppressWarnings(gcv(y ~ lp(x, nn = a, deg = deg))), error = function(e) NULL)
    if (is.null(g) || !is.finite(g["gcv"])) Inf else g["gcv"]
  })
  if (all(!is.finite(score))) return(NA)
  alphas[which.min(score)]
}

lf_fit <- function(x, y, tt, deg, nue, a) {
  if (is.na(a)) return(rep(NA, length(tt)))
  d <- if (nue == 0) NULL else rep(1, nue)
  f <- tryCatch(suppressWarnings(
         if (is.null(d)) locfit(y ~ lp(x, nn = a, deg = deg), ev = tt)
         else locfit(y ~ lp(x, nn = a, deg = deg), deriv = d, ev = tt)),
       error = function(e) NULL)
  if (is.null(f)) rep(NA, length(tt)) else predict(f, where = "ev")
}

out <- file(args[2], "w")
for (j in seq(1, length(nums), by = 3)) {
  x <- nums[[j]]; y <- nums[[j + 1]]; tt <- nums[[j + 2]]
  s <- tryCatch(smooth.spline(x, y, cv = FALSE), error = function(e) NULL)
  ss <- unlist(lapply(0:2, function(k)
    if (is.null(s)) rep(NA, length(tt)) else predict(s, tt, deriv = k)$y))
  a2 <- gcv_alpha(x, y, 2)
  a3 <- gcv_alpha(x, y, 3)
  lf <- c(lf_fit(x, y, tt, 2, 0, a2), lf_fit(x, y, tt, 2, 1, a2), lf_fit(x, y, tt, 3, 2, a3))
  writeLines(paste(sprintf("%.17g", c(ss, lf)), collapse = " "), out)
}
close(out)
