% n design points on [0, 1] as a sorted row, of design KIND, from the current state of rand.
function t = draw_design(kind, n)
% uniform (or equi): equispaced; random (or unif): sorted uniforms;
% anchored: 0, n - 2 sorted uniforms and 1; beta25: Beta(2, 5); cluster:
% 70 % of the points in [1/3, 2/3]; ties: uniform, rounded to 0.02.
switch kind
  case {'uniform', 'equi'}
    t = linspace(0, 1, n);
  case {'random', 'unif'}
    t = sort(rand(1, n));
  case 'anchored'
    t = [0, sort(rand(1, n - 2)), 1];
  case 'beta25'     % the second smallest of six uniforms
    u = sort(rand(6, n), 1);
    t = sort(u(2, :));
  case 'cluster'
    m = round(0.7 * n);
    t = sort([1/3 + rand(1, m) / 3, rand(1, n - m)]);
  case 'ties'
    t = round(50 * sort(rand(1, n))) / 50;
  otherwise
    error('draw_design: unknown design %s', kind);
end
end
