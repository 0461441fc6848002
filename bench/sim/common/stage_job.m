% Writes one record of gm_stage_values' input to fid: the curve (t, y) and the derivative nue.
function stage_job(fid, t, y, nue)
fprintf(fid, '%d %d\n', numel(t), nue);
fprintf(fid, '%.17g ', t); fprintf(fid, '\n');
fprintf(fid, '%.17g ', y); fprintf(fid, '\n');
end
