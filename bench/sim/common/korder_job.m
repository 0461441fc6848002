% Writes one record of gm_korder_values' input to fid: curve (t, y), derivative nue, kernel order k, points tt, bandwidths hs (0: plug-in).
function korder_job(fid, nue, k, t, y, tt, hs)
fprintf(fid, '%d %d %d %d %d\n', numel(t), nue, k, numel(tt), numel(hs));
fprintf(fid, '%.17g ', t); fprintf(fid, '\n');
fprintf(fid, '%.17g ', y); fprintf(fid, '\n');
fprintf(fid, '%.17g ', tt); fprintf(fid, '\n');
fprintf(fid, '%.17g ', hs); fprintf(fid, '\n');
end
