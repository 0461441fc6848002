% bandwidth_quality's simulation settings: the design and curve names, the noise sds and the number of given bandwidths.
function S = bwq_settings()
% Setting s (counted over n, then design, curve and sd, in this order)
% draws replicate r from seed 1000 s + r (draw_sample).
S.designs = {'equi', 'unif', 'beta25', 'cluster', 'ties'};
S.curves = {'sine', 'bump'};
S.sds = [0.1 0.3];
S.ngrid = 30;
end
