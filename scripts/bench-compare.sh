#!/usr/bin/env bash
# Times the cases of bench/perf/bench_cases.cpp with gmsmooth (its default thread
# count and GMSMOOTH_NUM_THREADS=1) and with R's KernSmooth (dpill +
# locpoly, bench/perf/kernsmooth_compare.R) in one run, and writes the table,
# the peak work memory and the machine's core count into
# bench/results/kernsmooth.md between the lines <!-- compare:begin --> and <!-- compare:end -->.
#
#   bash scripts/bench-compare.sh [--quick] [--rev REV] [--no-readme] [--render]
#
# By default the benchmarks are built from the work tree in build-bench/;
# --rev builds the core and its benchmarks as committed at REV (a clean
# export in build-bench/rev-HASH/, untouched by uncommitted edits). --quick
# leaves out the cases that each side marks slow (gmsmooth: BM_Slow/...;
# KernSmooth: the cases of minutes); --no-readme prints the section instead
# of writing it. The raw results stay in build-bench/compare/; --render
# writes the section again from them without running anything. Not part of
# the tests or of CI: timings belong to a quiet machine, not to a pass or a
# failure.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: bash scripts/bench-compare.sh [--quick] [--rev REV] [--no-readme] [--render]" >&2; exit 2; }
quick=()
write_readme=1
render=0
rev=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=(--quick) ;;
    --no-readme) write_readme=0 ;;
    --render) render=1 ;;
    --rev) [ $# -ge 2 ] || usage; rev=$2; shift ;;
    *) usage ;;
  esac
  shift
done

command -v python3 >/dev/null || { echo "bench-compare.sh needs python3 to write the table" >&2; exit 1; }
out=build-bench/compare

if [ "$render" -eq 0 ]; then
  start=$(date +%s)

  # The build's packages and R with KernSmooth (needed only here).
  bash scripts/deps.sh r-base-core r-cran-kernsmooth

  if [ -n "$rev" ]; then
    hash=$(git rev-parse --short "$rev^{commit}")
    src=build-bench/rev-$hash/src
    tree=build-bench/rev-$hash/build
    rm -rf "$src"
    mkdir -p "$src"
    git archive "$hash" | tar -x -C "$src"
    [ -f "$src/bench/perf/bench_cases.cpp" ] || [ -f "$src/bench/bench_cases.cpp" ] || { echo "$rev has no bench_cases.cpp" >&2; exit 1; }
    revtext="$hash"
  else
    src=.
    tree=build-bench
    revtext="$(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
    if git status --porcelain -- src mex sources.txt CMakeLists.txt 2>/dev/null | grep -q .; then
      revtext="$revtext with uncommitted changes to the core"
    fi
  fi
  cmake -S "$src" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DGM_BUILD_OCTAVE=OFF -DGM_BUILD_MATLAB=OFF >/dev/null
  cmake --build "$tree" -j"$(nproc)" --target gm_bench_cases
  bench=$tree/bench/gm_bench_cases
  mkdir -p "$out"

  load_before=$(cut -d' ' -f1-3 /proc/loadavg)

  echo "== gmsmooth, default threads"
  env -u GMSMOOTH_NUM_THREADS "$bench" "${quick[@]}" \
    --benchmark_out="$out/gm_default.json" --benchmark_out_format=json
  echo "== gmsmooth, GMSMOOTH_NUM_THREADS=1"
  GMSMOOTH_NUM_THREADS=1 "$bench" "${quick[@]}" \
    --benchmark_out="$out/gm_1thread.json" --benchmark_out_format=json
  echo "== gmsmooth, peak work memory"
  env -u GMSMOOTH_NUM_THREADS "$bench" --memory "${quick[@]}" | tee "$out/gm_memory_default.tsv"
  GMSMOOTH_NUM_THREADS=1 "$bench" --memory "${quick[@]}" | tee "$out/gm_memory_1thread.tsv"

  # KernSmooth is single-threaded; R's threaded BLAS only adds idle threads
  # that spin (dpill takes 25% longer with them on 15 cores), so it runs with
  # one thread.
  echo "== KernSmooth"
  OPENBLAS_NUM_THREADS=1 Rscript bench/perf/kernsmooth_compare.R "${quick[@]}" | tee "$out/kernsmooth.tsv"

  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  elapsed=$(( $(date +%s) - start ))

  # What the section says about the run, kept with the results for --render.
  {
    printf 'GM_DATE=%q\n' "$(date +%F)"
    printf 'GM_ELAPSED=%q\n' "$elapsed"
    printf 'GM_LOAD_BEFORE=%q\n' "$load_before"
    printf 'GM_LOAD_AFTER=%q\n' "$load_after"
    printf 'GM_NPROC=%q\n' "$(nproc)"
    printf 'GM_CPU=%q\n' "$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1)"
    printf 'GM_REV=%q\n' "$revtext"
    printf 'GM_CXX=%q\n' "$(c++ --version 2>/dev/null | head -1)"
    printf 'GM_R=%q\n' "$(Rscript -e 'cat(R.version.string, "KernSmooth", as.character(packageVersion("KernSmooth")))' 2>/dev/null)"
    printf 'GM_THREADS_DEFAULT=%q\n' "${GMSMOOTH_NUM_THREADS:-}"
    printf 'GM_QUICK=%q\n' "${#quick[@]}"
  } >"$out/run.env"
fi

[ -f "$out/run.env" ] || { echo "no results in $out: run bench-compare.sh without --render first" >&2; exit 1; }
set -a
# shellcheck disable=SC1091
source "$out/run.env"
set +a
export GM_OUT="$out" GM_WRITE="$write_readme"
python3 - <<'PY'
import json, math, os, re, datetime

out = os.environ["GM_OUT"]

def gm_times(path):
    """Best real time in seconds per case (the "min" aggregate, or the one
    run) and the number of runs."""
    data = json.load(open(path))
    best, runs = {}, {}
    for b in data["benchmarks"]:
        parts = b["run_name"].split("/")
        name = parts[1]
        # The same case with the standard errors is timed apart.
        if len(parts) > 2 and parts[2] == "se":
            name += " (se)"
        runs[name] = b.get("repetitions", 1)
        if b.get("error_occurred"):
            best[name] = None
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "min":
                best[name] = b["real_time"] * scale
        else:
            best.setdefault(name, b["real_time"] * scale)
    return best, runs

def tsv(path):
    rows = [l.rstrip("\n").split("\t") for l in open(path) if l.strip()]
    head = rows[0]
    return {r[0]: dict(zip(head, r)) for r in rows[1:]}

gm, gmruns = gm_times(os.path.join(out, "gm_default.json"))
gm1, gm1runs = gm_times(os.path.join(out, "gm_1thread.json"))
mem = tsv(os.path.join(out, "gm_memory_default.tsv"))
mem1 = tsv(os.path.join(out, "gm_memory_1thread.tsv"))
ks = tsv(os.path.join(out, "kernsmooth.tsv"))

describe = {
    "curve_n1e6_nue0": "one curve, n = 10^6, 400 points, nue 0",
    "curve_n1e6_nue1": "one curve, n = 10^6, 400 points, nue 1",
    "curve_n1e6_nue2": "one curve, n = 10^6, 400 points, nue 2",
    "curve_n1e7_nue0": "one curve, n = 10^7, 400 points, nue 0",
    "curve_n1e7_nue1": "one curve, n = 10^7, 400 points, nue 1",
    "curve_n1e7_nue2": "one curve, n = 10^7, 400 points, nue 2",
    "alldesign_n1e6_nue0": "every design point (ntt = n = 10^6), nue 0",
    "alldesign_n1e6_nue2": "every design point (ntt = n = 10^6), nue 2",
    "given0.3_n1e6_ntt1e5": "n = 10^6, ntt = 10^5, given bandwidth 0.3",
    "given0.01_n1e6_ntt1e5": "n = 10^6, ntt = 10^5, given bandwidth 0.01",
    "many1e4x100_nue0": "10^4 curves × 100 points, nue 0",
    "many1e4x100_nue1": "10^4 curves × 100 points, nue 1",
}
order = list(describe)

def fmt(s, runs=3):
    if s is None:
        return "—"
    if runs == 1:
        return fmt(s) + " (1 run)"
    if s >= 100:
        return f"{s:.0f} s"
    if s >= 1:
        return f"{s:.3g} s"
    return f"{s * 1e3:.3g} ms"

def ratio(a, b):
    if a is None or b is None or b <= 0:
        return "—"
    r = a / b
    return f"{r:.3g}"

def num(d, key, col):
    try:
        return float(d[key][col])
    except (KeyError, ValueError, TypeError):
        return None

def dp(v):
    return "—" if v is None else f"{v:.1f}"

lines = []
today = os.environ["GM_DATE"]
rev = os.environ["GM_REV"]
threads = os.environ["GM_THREADS_DEFAULT"] or "unset"
minutes = int(os.environ["GM_ELAPSED"]) / 60
quickrun = " (--quick: the slow cases left out)" if os.environ.get("GM_QUICK", "0") != "0" else ""
lines.append(f"Run of {today}{quickrun} on {os.environ['GM_NPROC']} cores ({os.environ['GM_CPU']}), "
             f"load average {os.environ['GM_LOAD_BEFORE']} before and {os.environ['GM_LOAD_AFTER']} after; "
             f"core at {rev}; {os.environ['GM_CXX']}; {os.environ['GM_R']}. "
             f"GMSMOOTH_NUM_THREADS for the default column: {threads}. "
             f"`scripts/bench-compare.sh` took {minutes:.0f} min.")
lines.append("")
# The same case with the standard errors gets a column once bench_cases.cpp
# times it (as BM_.../<case>/se).
with_se = any(k.endswith(" (se)") for k in gm)
se_head = " gmsmooth with se |" if with_se else ""
lines.append(f"| case | gmsmooth |{se_head} gmsmooth, 1 thread | KernSmooth | ratio | 1-thread ratio | KernSmooth computes |")
lines.append("|---|---|---|---|---|---|---|" + ("---|" if with_se else ""))
for c in order:
    if c not in gm and c not in gm1 and c not in ks:
        continue
    k = num(ks, c, "seconds")
    runs = ks.get(c, {}).get("runs", "")
    kcell = fmt(k, 1 if runs == "1" else 3)
    kc = ks.get(c, {})
    note = f"{kc['note']}, h = {float(kc['bandwidth']):.3g}" if kc else "—"
    cse = c + " (se)"
    se_cell = f" {fmt(gm.get(cse), gmruns.get(cse))} |" if with_se else ""
    lines.append(f"| {describe[c]} | {fmt(gm.get(c), gmruns.get(c))} |{se_cell} "
                 f"{fmt(gm1.get(c), gm1runs.get(c))} | {kcell} | "
                 f"{ratio(gm.get(c), k)} | {ratio(gm1.get(c), k)} | {note} |")
lines.append("")
lines.append("Ratio: gmsmooth's time over KernSmooth's (below 1, gmsmooth is faster). "
             "Times are the best of three runs, or of the one run where the table says so.")
growth = []
for nue in (0, 1, 2):
    a, b = gm.get(f"curve_n1e6_nue{nue}"), gm.get(f"curve_n1e7_nue{nue}")
    if a and b:
        growth.append(f"{b / a:.1f} (slope {math.log10(b / a):.2f}) at nue {nue}")
if growth:
    lines.append("")
    lines.append("One curve, n = 10^7 over n = 10^6 (400 points, all threads): time ratio "
                 + ", ".join(growth) + "; the slope is that of log time against log n.")
lines.append("")
lines.append("Peak work memory in doubles per design point (8 bytes times the length of t), "
             "beyond the inputs and outputs:")
lines.append("")
lines.append("| case | gmsmooth heap | gmsmooth heap, 1 thread | gmsmooth resident | KernSmooth (R heap) |")
lines.append("|---|---|---|---|---|")
many = []
for c in order:
    if c not in mem and c not in mem1 and c not in ks:
        continue
    res = num(mem, c, "rss_doubles_per_point")
    rescell = dp(res) + ("" if mem.get(c, {}).get("rss_exact", "1") == "1" else " (at most)")
    curves = num(mem, c, "curves") or num(mem1, c, "curves") or 1
    # Over an R loop the heap's peak is mostly garbage awaiting collection,
    # not work memory: shown for single curves only.
    kheap = dp(num(ks, c, "heap_doubles_per_point")) if curves == 1 else "—"
    if curves > 1:
        many.append(c)
    lines.append(f"| {describe[c]} | {dp(num(mem, c, 'heap_doubles_per_point'))} | "
                 f"{dp(num(mem1, c, 'heap_doubles_per_point'))} | {rescell} | {kheap} |")
if many:
    def kib(d, c, col):
        v = num(d, c, col)
        return "—" if v is None else f"{v / 1024:.0f} KiB"
    parts = [f"{describe[c]}: {kib(mem, c, 'heap_bytes')} ({kib(mem1, c, 'heap_bytes')} on one thread)"
             for c in many]
    lines.append("")
    lines.append("Many curves: a design point is one of a curve's 100, and the work is one "
                 "workspace per thread for all the curves; in bytes, " + "; ".join(parts) + ". "
                 "KernSmooth's R heap over the loop over the curves is mostly garbage awaiting "
                 "collection, so it is not shown.")

section = "\n".join(lines) + "\n"
if os.environ["GM_WRITE"] != "1":
    print(section)
else:
    path = "bench/results/kernsmooth.md"
    text = open(path).read()
    begin, end = "<!-- compare:begin -->", "<!-- compare:end -->"
    if begin in text and end in text:
        a = text.index(begin) + len(begin)
        b = text.index(end)
        text = text[:a] + "\n" + section + text[b:]
    else:
        text = text.rstrip("\n") + "\n\n## Against KernSmooth\n\n" + begin + "\n" + section + end + "\n"
    open(path, "w").write(text)
    print(section)
    print(f"written to {path}")
PY
