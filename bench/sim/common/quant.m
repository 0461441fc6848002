% The p-quantile of x with linear interpolation between order statistics (NaN ignored; NaN if none is left).
function q = quant(x, p)
x = sort(x(~isnan(x)));
if isempty(x), q = NaN; return; end
pos = 1 + p * (numel(x) - 1);
lo = floor(pos);
q = x(lo) + (pos - lo) * (x(min(lo + 1, end)) - x(lo));
end
