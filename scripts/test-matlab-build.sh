#!/usr/bin/env bash
# Compiles and links the MATLAB branch of the MEX entry (MATLAB_MEX_FILE),
# which no build here compiles otherwise, against a stand-in for MATLAB's
# mex.h (mex/tests/matlab/mex.h) that declares only the API the gateway uses, and
# stand-in definitions of MATLAB's libraries (mex/tests/matlab/matlab_stub.c).
# The flags are those that MATLAB's mex takes on Linux with gcc, together with
# the ones that mex/matlab/build_gmsmooth.m adds (C++17, -ffp-contract=off); the
# entry itself is compiled with -Wall -Wextra -Werror. Fails when the entry
#  - uses a MEX function that the stand-in does not declare, or one of the
#    MATLAB-only symbols without declaring it itself (utIsInterruptPending);
#  - declares such a symbol under another name or linkage than MATLAB's
#    libraries define it (the module is linked with --no-undefined, as mex
#    links it), or with another type (an LTO link with the definitions,
#    where gcc compares the two);
#  - does not export mexFunction with C linkage.
# Nothing is run: the stand-in definitions do nothing.
#   GM_JOBS  parallel compile jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-matlab-stub
jobs=${GM_JOBS:-$(nproc)}
rm -rf "$out"
mkdir -p "$out/core"

# MATLAB's mex for gcc on Linux: its DEFINES, CXXFLAGS and CXXOPTIMFLAGS.
mexflags=(-D_GNU_SOURCE -DMATLAB_DEFAULT_RELEASE=R2017b -DUSE_MEX_CMD -DMATLAB_MEX_FILE
          -fexceptions -fPIC -fno-omit-frame-pointer -pthread -O2 -fwrapv -DNDEBUG
          -std=c++17 -ffp-contract=off -Isrc -I. -Imex/tests/matlab)

# The core, as build_gmsmooth.m compiles it with mex (its own warnings are the
# CMake build's concern).
grep -v '^#' sources.txt | sed '/^[[:space:]]*$/d' |
  xargs -P "$jobs" -I{} sh -c 'g++ "$@" -c "{}" -o "'"$out"'/core/$(echo "{}" | tr / _).o"' _ "${mexflags[@]}"

# The entry, warnings as errors; the object carries both machine code and
# the compiler's intermediate form, for the LTO link below.
g++ "${mexflags[@]}" -Wall -Wextra -Werror -flto -ffat-lto-objects \
  -c mex/mexgateway.cpp -o "$out/mexgateway.o"

# MATLAB's libraries, as one shared stand-in.
gcc -std=c11 -Wall -Wextra -Werror -fPIC -flto -ffat-lto-objects -Imex/tests/matlab \
  -c mex/tests/matlab/matlab_stub.c -o "$out/matlab_stub.o"
gcc -shared "$out/matlab_stub.o" -o "$out/libmatlabstub.so"

# The module as mex links it: undefined symbols are errors, and only
# mexFunction is exported.
printf 'MEX {\n  global: mexFunction;\n  local: *;\n};\n' >"$out/mexFunction.map"
g++ -fno-lto -pthread -shared -Wl,--no-undefined -Wl,--version-script,"$out/mexFunction.map" \
  "$out/mexgateway.o" "$out"/core/*.o -L"$out" -lmatlabstub -o "$out/gmsmooth.mexa64"
if ! nm -D --defined-only "$out/gmsmooth.mexa64" | grep -qw mexFunction; then
  echo "FAIL gmsmooth.mexa64 does not export mexFunction (C linkage)" >&2
  exit 1
fi

# The types: an LTO link of the entry with the definitions, where a
# declaration that does not match its definition is an error.
g++ -flto -Werror -pthread -shared -Wl,--no-undefined "$out/mexgateway.o" \
  "$out/matlab_stub.o" "$out"/core/*.o -o "$out/types.so"
echo "ok   MATLAB branch of mex/mexgateway.cpp compiles and links against the stand-in MEX API"
