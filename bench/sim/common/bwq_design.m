% n sorted design points as a row, roughly on [0, 1], of bandwidth_quality's design KIND (equi, unif, beta25, cluster, ties).
function t = bwq_design(kind, n)
switch kind
  case 'equi'
    t = linspace(0, 1, n);
  case 'unif'
    t = sort(rand(1, n));
  case 'beta25'     % Beta(2,5): second smallest of six uniforms
    u = sort(rand(6, n), 1);
    t = sort(u(2, :));
  case 'cluster'    % 70% of the points in [1/3, 2/3]
    m = round(0.7 * n);
    t = sort([1/3 + rand(1, m) / 3, rand(1, n - m)]);
  case 'ties'       % uniform, rounded to a grid of 0.02
    t = round(50 * sort(rand(1, n))) / 50;
end
end
