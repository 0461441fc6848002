% Replicate r of growth setting i (a row of S.keys): design t, observations y and the noise sd.
function [t, y, sd] = growth_sample(S, i, r)
% The noise sd is the setting's share of the curve's range on [0, 1].
n = S.keys(i, 1);
kind = S.curves{S.keys(i, 3)};
seed = 10000 * i + r;
rand('state', seed); randn('state', seed);
t = growth_design(S.designs{S.keys(i, 2)}, n);
sd = S.keys(i, 4) * growth_range(kind);
y = growth_truth(kind, t, 0) + sd * randn(1, n);
end
