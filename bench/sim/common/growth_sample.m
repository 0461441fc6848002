% Replicate r of growth setting i (a row of S.keys): design t, observations y and the noise sd.
function [t, y, sd] = growth_sample(S, i, r)
% The noise sd is the setting's share of the curve's range on [0, 1].
kind = S.curves{S.keys(i, 3)};
sd = S.keys(i, 4) * growth_range(kind);
[t, y] = draw_sample(S.designs{S.keys(i, 2)}, @(x) growth_truth(kind, x, 0), sd, S.keys(i, 1), 10000 * i + r);
end
