% The rows that the R script SCRIPT (beside this file) writes for jobs {t, y, tt, ...}, one row per job.
function v = r_peer(script, jobs, varargin)
% Each job's first three parts go to a file, a line each, which the script
% reads with the names of its output file and of any further arguments
% (numbers or text) after them.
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
args = cellfun(@num2str, varargin, 'UniformOutput', false);
here = fileparts(mfilename('fullpath'));
st = system(strjoin([{'Rscript', fullfile(here, script), din, dout}, args], ' '));
delete(din);
if st ~= 0, error('r_peer: Rscript %s failed', script); end
v = dlmread(dout, ' ');
delete(dout);
end
