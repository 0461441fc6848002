% The peers' estimates (smooth.spline, locfit; nue = 0, 1, 2) of each job {t, y, tt}, one row per job, through growth_peers.R.
function peer = peer_estimates(jobs, ntt)
% Row j holds 6 * ntt values: the spline's estimates for nue = 0, 1, 2,
% then locfit's; every job has ntt output points.
peer = r_peer('growth_peers.R', jobs);
peer = peer(:, 1:6 * ntt);
end
