% The peers' estimates (smooth.spline, locfit; nue = 0, 1, 2) of each job {t, y, tt}, one row per job, through growth_peers.R.
function peer = peer_estimates(jobs, ntt)
% Row j holds 6 * ntt values: the spline's estimates for nue = 0, 1, 2,
% then locfit's; every job has ntt output points.
din = [tempname() '.txt'];
dout = [tempname() '.txt'];
fid = fopen(din, 'w');
for j = 1:numel(jobs)
  for part = 1:3
    fprintf(fid, '%.17g ', jobs{j}{part}(1:end - 1));
    fprintf(fid, '%.17g\n', jobs{j}{part}(end));
  end
end
fclose(fid);
here = fileparts(mfilename('fullpath'));
st = system(sprintf('Rscript %s %s %s', fullfile(here, 'growth_peers.R'), din, dout));
if st ~= 0, error('peer_estimates: Rscript growth_peers.R failed'); end
peer = dlmread(dout, ' ');
peer = peer(:, 1:6 * ntt);
delete(din); delete(dout);
end
