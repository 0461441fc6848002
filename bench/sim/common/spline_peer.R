# smooth.spline with its GCV choice, the peer of bench/sim/kernel_order/korder_auto.m.
#
#   Rscript spline_peer.R data.txt out.txt [nue]
#
# data.txt: per curve three lines, the design points, the observations and
# the output points. out.txt: per curve one line, the spline's estimates of
# the curve (or of its derivative nue, default 0) at the output points.
args <- commandArgs(trailingOnly = TRUE)
nue <- if (length(args) >= 3) as.integer(args[3]) else 0L
lines <- readLines(args[1])
nums <- lapply(strsplit(lines, " "), as.numeric)
out <- file(args[2], "w")
for (j in seq(1, length(nums), by = 3)) {
  x <- nums[[j]]; y <- nums[[j + 1]]; tt <- nums[[j + 2]]
  s <- tryCatch(smooth.spline(x, y, cv = FALSE), error = function(e) NULL)
  e <- if (is.null(s)) rep(NA, length(tt)) else predict(s, tt, deriv = nue)$y
  writeLines(paste(sprintf("%.17g", e), collapse = " "), out)
}
close(out)
