% The growth-like simulation's settings: names, grid sizes, and one key row [n design curve noise] per setting in seed order.
function S = growth_settings()
% Setting i draws replicate r from seed 10000 i + r (growth_sample): a
% script that runs some of the settings keeps each one's data by keeping
% its row number, and n = 10^4 comes after the small samples.
S.ns = [8 12 20 40 100 1e4];
S.designs = {'uniform', 'random'};
S.curves = {'logistic', 'spurt', 'sine'};
S.noises = [0.02 0.10];
S.ntt = 41;     % output points: the middle 80 % of the design range
S.ngrid = 30;   % given bandwidths
S.keys = [];
for n = S.ns
  for id = 1:2
    for ic = 1:3
      for noise = S.noises
        S.keys(end + 1, :) = [n id ic noise];
      end
    end
  end
end
end
