% The output rows (padded with 0) of build/bench/NAME (next to MODDIR) run on the input file fin; deletes fin.
function v = bench_driver(moddir, name, fin)
drv = fullfile(moddir, '..', 'bench', name);
fout = [tempname() '.txt'];
if system(sprintf('%s < %s > %s', drv, fin, fout)) ~= 0, error('bench_driver: %s failed', drv); end
v = dlmread(fout, ' ');
delete(fin); delete(fout);
end
