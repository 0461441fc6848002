% The number of designs per setting of the band simulations: 4 random designs, or the one uniform design.
function m = band_ndesigns(kind)
m = 1 + 3 * strcmp(kind, 'random');
end
