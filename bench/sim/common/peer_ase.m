% The ASE [spline, locfit] of one job's peer estimates (a row of peer_estimates) for derivative nue against its truth g.
function e = peer_ase(prow, nue, g)
ntt = numel(g);
e = [mean((prow(nue * ntt + (1:ntt)) - g) .^ 2), mean((prow((3 + nue) * ntt + (1:ntt)) - g) .^ 2)];
end
