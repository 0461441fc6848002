% n design points on [0, 1] as a row: equispaced for KIND 'uniform', else sorted uniform random.
function t = growth_design(kind, n)
if strcmp(kind, 'uniform'), t = linspace(0, 1, n); else t = sort(rand(1, n)); end
end
