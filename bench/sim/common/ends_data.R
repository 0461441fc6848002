# Growth data for bench/sim/ends/ends_quality.m: per subject its ages and sizes, and
# smooth.spline's (GCV) estimate of the growth velocity on a grid.
#
#   Rscript ends_data.R out.txt ngrid
#
# out.txt: per subject four lines: "name subject", the ages, the sizes,
# the spline's first derivative at ngrid equispaced points from the first
# age to the last (NA where the spline fails).
suppressMessages(library(nlme))
args <- commandArgs(trailingOnly = TRUE)
ngrid <- as.integer(args[2])
sets <- list(
  Loblolly = with(datasets::Loblolly, data.frame(id = Seed, x = age, y = height)),
  Orange = with(datasets::Orange, data.frame(id = Tree, x = age, y = circumference)),
  ChickWeight = with(datasets::ChickWeight, data.frame(id = Chick, x = Time, y = weight)),
  Oxboys = with(nlme::Oxboys, data.frame(id = Subject, x = age, y = height)))
out <- file(args[1], "w")
for (name in names(sets)) {
  d <- sets[[name]]
  for (s in unique(as.character(d$id))) {
    e <- d[as.character(d$id) == s, ]
    e <- e[order(e$x), ]
    if (length(unique(e$x)) < 5) next
    g <- seq(min(e$x), max(e$x), length.out = ngrid)
    f <- tryCatch(smooth.spline(e$x, e$y, cv = FALSE), error = function(err) NULL)
    v <- if (is.null(f)) rep(NA, ngrid) else predict(f, g, deriv = 1)$y
    writeLines(c(paste(name, s), paste(sprintf("%.17g", e$x), collapse = " "),
                 paste(sprintf("%.17g", e$y), collapse = " "),
                 paste(sprintf("%.17g", v), collapse = " ")), out)
  }
}
close(out)
