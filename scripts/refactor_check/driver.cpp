// Runs the numerical core over a fixed corpus of gmsmooth calls and prints
// every result as exact bit patterns, so that the outputs of two builds can
// be compared byte for byte (scripts/refactor-check.sh does that).
//
//   driver CORPUS_DIR            every call of the corpus
//   driver CORPUS_DIR --call K   call K alone, after a summary of its inputs
//
// CORPUS_DIR is fuzz/corpus/fuzz_gateway. For call K the output is
//
//   == call K
//    <each message of the call, as the core writes it to standard output>
//   error: <text>                                  (a rejected call), or
//   est RxC bw Rx1                                 (sizes created; "-" if not)
//   curve r: <estimates, %016llx each> bw <bandwidth>   (one line per curve)
//
// and the last line is "== end: N calls, inputs <digest>"; the digest covers
// every input of every call, so two runs can only agree over the same corpus.
//
// The corpus is built here, deterministically: the gateway fuzzer's seed
// inputs, calls modelled on the Octave tests, and random calls drawn from a
// fixed-seed std::mt19937_64 whose raw output is turned into uniform and
// normal numbers here (the standard distributions differ between library
// implementations).
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../../fuzz/fuzzbytes.h"
// Revisions before the folder move keep the MEX-shaped call in gateway/.
#if __has_include("mex/gmcore.h")
#include "mex/gmcore.h"
#else
#include "gateway/gmcore.h"
#endif

namespace {

// One argument as a host would pass it: rows x cols doubles, column by
// column (v holds rows * cols values, or none for another class).
struct Arg {
  std::vector<double> v;
  std::size_t rows = 0;
  std::size_t cols = 0;
  // Number of dimensions the host would report. With more than two, cols counts the columns of all
  // pages together, so rows * cols is still the number of elements.
  std::size_t ndims = 2;
  bool realdouble = true;
};

// Argument positions, and how many arguments the core reads.
enum ArgPos { kArgT = 0, kArgDat = 1, kArgTt = 2, kArgNue = 3, kArgBin = 4, kArgCount = 5 };

// nrhs is kept apart from args.size() because a call may claim a count that differs from the
// arguments it holds: six or seven inputs with five stored, or a negative count with none. nlhs
// may be out of range as well, since the core is meant to see such counts.
struct Call {
  std::string what;
  int nlhs = 2;
  int nrhs = 0;
  std::vector<Arg> args;  // the first min(nrhs, kArgCount) arguments
};

// What a call produced: its error, or the outputs it created.
struct Result {
  // A rejected call is printed by its error text alone, whatever outputs it had created before the
  // error.
  bool failed = false;
  std::string error;
  // Tells an output that was created with no elements from one that was never asked for. The first
  // prints as a size such as 0x17, the second as "-".
  bool made[2] = {false, false};
  std::size_t rows[2] = {0, 0};
  std::size_t cols[2] = {0, 0};
  // Column by column: the estimate for curve i at output point j is out[0][i + j * rows[0]]. These
  // vectors own the memory that the core writes into.
  std::vector<double> out[2];  // estimates, bandwidths
};

// ---------------------------------------------------------------------------
// The one place that depends on the core's interface: when gmsmooth_run
// changes its signature, adapt this function and nothing else. Today the
// core writes its messages to standard output itself, through libf2c's
// list-directed output, one record per message: a blank, the text, a
// newline. A message with a number has a blank and the decimal digits after
// the text: " zederi: Kernel order not allowed, set to  4" (the text's own
// trailing blank, then the one before the digits). When messages come
// through a callback instead, print each one here as exactly that line, in
// the order they arrive. Output elements are prefilled with a NaN payload
// (7ff80000000dead1) that shows any element the core leaves unwritten.
// ---------------------------------------------------------------------------
// The error's text: revisions before error identifiers return the text
// itself, later ones a struct with an identifier and the text.
std::string error_text(const char* e) { return e; }
template <class E>
std::string error_text(const E& e) {
  // Reached for an error that is not a plain const char*. For a const char* both overloads match
  // equally well and the non-template one wins, so the same call in run_call compiles against
  // either kind of core.
  return std::string(e.id) + ": " + e.text;
}

// With RC_KORDER=1 in the environment, and a core that takes name-value
// options, every call of 3 to 5 inputs also gets 'korder', nue + 2 (2 when
// nue is not 0, 1 or 2, which the core rejects first): its output must be
// that of the call without the option, bit for bit.
int with_korder(const Call& c, GmArray* in) {
#if __has_include("batch/korder.h") || __has_include("gateway/korder.h")
  const char* flag = std::getenv("RC_KORDER");
  if (!flag || std::strcmp(flag, "1") != 0 || c.nrhs < 3 || c.nrhs > 5) return c.nrhs;
  double nue = 0.0;
  if (c.nrhs >= 4 && c.args.size() >= 4 && c.args[3].realdouble && !c.args[3].v.empty()) nue = c.args[3].v[0];
  static double order = 0.0;
  order = (nue == 0.0 || nue == 1.0 || nue == 2.0) ? nue + 2.0 : 2.0;
  GmArray& name = in[c.nrhs];
  name = GmArray{};
  name.realdouble = false;
  name.ischar = true;
  name.rows = 1;
  name.cols = 6;
  std::strcpy(name.text, "korder");
  GmArray& value = in[c.nrhs + 1];
  value = GmArray{};
  value.rows = 1;
  value.cols = 1;
  value.data = &order;
  return c.nrhs + 2;
#else
  (void)in;
  return c.nrhs;
#endif
}

void run_call(const Call& c, Result& r) {
  // Room for every argument a call counts (those past the positional
  // ones are plain empty doubles) and for an option pair.
  GmArray in[kArgCount + 4];
  for (std::size_t i = 0; i < c.args.size() && i < static_cast<std::size_t>(kArgCount); ++i) {
    const Arg& a = c.args[i];
    in[i].rows = a.rows;
    in[i].cols = a.cols;
    in[i].ndims = a.ndims;
    in[i].realdouble = a.realdouble;
    in[i].data = (a.realdouble && !a.v.empty()) ? a.v.data() : nullptr;
  }
  const int nrhs = with_korder(c, in);
  const GmCreate create = [&r](int pos, std::size_t rows, std::size_t cols) -> double* {
    if (pos < 0 || pos > 1) return nullptr;
    r.made[pos] = true;
    r.rows[pos] = rows;
    r.cols[pos] = cols;
    r.out[pos].assign(rows * cols, fuzzbytes::unwritten());
    return r.out[pos].empty() ? nullptr : r.out[pos].data();
  };
  std::fflush(stdout);
#if __has_include("estimator/report.h")
  // Messages come through a callback: one line each, a blank, then the
  // condition (its place in the estimator's enum), its value and the curve.
  const GmSink sink = [](const GmMessage& m) {
    std::printf(" condition %d value %d curve %zu\n", static_cast<int>(m.report.what), m.report.value, m.curve);
  };
  const auto err = gmsmooth_run(c.nlhs, nrhs, c.args.empty() ? nullptr : in, create, sink);
#else
  const char* err = gmsmooth_run(c.nlhs, nrhs, c.args.empty() ? nullptr : in, create);
#endif
  std::fflush(stdout);
  r.failed = static_cast<bool>(err);
  if (r.failed) r.error = error_text(err);
}
// ---------------------------------------------------------------------------

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;

// Copies the bytes instead of comparing or formatting the number, so differences that == hides
// stay visible: 0.0 and -0.0 give different patterns, and NaNs are told apart by their payload.
std::uint64_t bits(const double& d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// FNV-1a over every input of every call.
struct Digest {
  std::uint64_t h = 1469598103934665603ULL;
  // Mixes in one byte at a time, by exclusive or and then a multiplication that wraps modulo 2^64.
  // The state carries over from call to call, so the order of the data matters as well as the
  // data.
  void add(const void* p, std::size_t len) {
    const unsigned char* s = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < len; ++i) {
      h ^= s[i];
      h *= 1099511628211ULL;
    }
  }
  // Hashes the eight bytes as they lie in memory, so the digest depends on the machine's byte
  // order and should be compared between runs on machines of the same kind.
  void add_u64(std::uint64_t v) { add(&v, sizeof v); }
  // The counts and sizes go in before the values, so the same numbers shaped as 1x4 and 4x1, or
  // split differently between arguments, give different digests. The label c.what is left out:
  // rewording it does not change the digest. A negative nrhs enters as its wrapped 64-bit value,
  // which is still distinct.
  void add(const Call& c) {
    add_u64(static_cast<std::uint64_t>(c.nlhs));
    add_u64(static_cast<std::uint64_t>(c.nrhs));
    add_u64(c.args.size());
    for (const Arg& a : c.args) {
      add_u64(a.rows);
      add_u64(a.cols);
      add_u64(a.ndims);
      add_u64(a.realdouble ? 1 : 0);
      add_u64(a.v.size());
      for (const double& x : a.v) add_u64(bits(x));
    }
  }
};

void print_result(const Result& r) {
  if (r.failed) {
    std::printf("error: %s\n", r.error.c_str());
    return;
  }
  if (r.made[0]) std::printf("est %zux%zu", r.rows[0], r.cols[0]); else std::printf("est -");
  if (r.made[1]) std::printf(" bw %zux%zu\n", r.rows[1], r.cols[1]); else std::printf(" bw -\n");
  // The curve lines need the estimates' row count, so a call that created no estimates ends after
  // its size line, even if it created bandwidths.
  if (!r.made[0]) return;
  const std::size_t m = r.rows[0];
  const std::size_t ntt = r.cols[0];
  // Curves are rows of the estimates, and the storage goes down the columns. With m = 2, curve 1
  // reads elements 0, 2, 4 and so on, and curve 2 reads elements 1, 3, 5.
  for (std::size_t i = 0; i < m; ++i) {
    std::printf("curve %zu:", i + 1);
    for (std::size_t j = 0; j < ntt; ++j)
      std::printf(" %016" PRIx64, bits(r.out[0][i + j * m]));
    // The index is checked against the real size because the bandwidths' shape is chosen by the
    // core. A shorter bandwidth output makes the "bw" part disappear from the line instead of
    // being read out of bounds.
    if (r.made[1] && i < r.out[1].size()) std::printf(" bw %016" PRIx64, bits(r.out[1][i]));
    std::printf("\n");
  }
}

// A short account of a call's inputs, for --call.
void describe(const Call& c) {
  std::printf("# %s\n# nlhs %d nrhs %d\n", c.what.c_str(), c.nlhs, c.nrhs);
  // One name per argument position, so c.args must hold no more than kArgCount entries. The
  // builders keep to that: a call with six or seven inputs raises nrhs and not args.
  static const char* const kNames[] = {"t", "dat", "tt", "nue", "bin"};
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    const Arg& a = c.args[i];
    std::printf("# %s: %zux%zu ndims %zu%s", kNames[i], a.rows, a.cols, a.ndims,
                a.realdouble ? "" : " (not real double)");
    if (a.realdouble) {
      std::printf(" =");
      // Seventeen significant digits are enough to get the identical double back when the text is
      // read again, apart from NaN payloads.
      for (const double& x : a.v) std::printf(" %.17g", x);
    }
    std::printf("\n");
  }
}

// ---------------------------------------------------------------------------
// Building blocks of calls.

Arg mat(std::size_t rows, std::size_t cols, std::vector<double> v) {
  // The values are taken column by column, as in the core's matrices: mat(2, 2, {1, 2, 3, 4}) has
  // the rows 1 3 and 2 4.
  Arg a;
  a.rows = rows;
  a.cols = cols;
  a.v = std::move(v);
  // Makes the length agree with the dimensions by dropping surplus values or adding zeros. Callers
  // use this: mat(2, 39, dat.v) on the 80 values of a 2x40 matrix keeps the first 78, which are
  // its first 39 columns.
  a.v.resize(rows * cols, 0.0);
  return a;
}
Arg row(const std::vector<double>& v) { return mat(1, v.size(), v); }
Arg col(const std::vector<double>& v) { return mat(v.size(), 1, v); }
Arg scalar(double x) { return mat(1, 1, {x}); }
// The dimensions matter even without elements: empty(0, 120) means no curves on 120 design points,
// which the core can tell from a plain 0x0.
Arg empty(std::size_t rows = 0, std::size_t cols = 0) { return mat(rows, cols, {}); }

// Another class (integer, single, logical, char, complex, sparse, cell,
// struct, function handle): only its dimensions reach the core.
Arg other_class(std::size_t rows, std::size_t cols, std::size_t ndims = 2) {
  // v stays empty, so there is no data that the core could read by mistake; run_call passes a null
  // pointer.
  Arg a;
  a.rows = rows;
  a.cols = cols;
  a.ndims = ndims;
  a.realdouble = false;
  return a;
}

// A real double array of more than two dimensions: cols counts all pages.
Arg three_d(const Arg& a) {
  // Adds a second page that repeats the first. A 1x120 row becomes 1x240 with ndims 3, so it
  // differs from a plain matrix of that size in ndims alone. mat fills the second half with zeros,
  // and the loop then overwrites them.
  Arg b = mat(a.rows, a.cols * 2, a.v);
  for (std::size_t k = 0; k < a.v.size(); ++k) b.v[a.v.size() + k] = a.v[k];
  b.ndims = 3;
  return b;
}

// Curves as rows of an m x n matrix.
Arg curves(const std::vector<std::vector<double>>& ys) {
  // The first curve sets the length, and the others must have at least as many values because they
  // are read up to n without a check. No curves at all gives a 0x0 matrix.
  const std::size_t m = ys.size();
  const std::size_t n = m ? ys[0].size() : 0;
  Arg a = mat(m, n, {});
  for (std::size_t r = 0; r < m; ++r)
    for (std::size_t i = 0; i < n; ++i) a.v[r + i * m] = ys[r][i];
  return a;
}

// By default nrhs is the number of arguments given. An explicit nrhs is for calls that claim more
// than the driver stores, such as six inputs with five arguments.
Call make(std::string what, int nlhs, std::vector<Arg> args, int nrhs = -1) {
  Call c;
  c.what = std::move(what);
  c.nlhs = nlhs;
  c.nrhs = nrhs < 0 ? static_cast<int>(args.size()) : nrhs;
  c.args = std::move(args);
  return c;
}

std::vector<double> linspace(double a, double b, int n) {
  std::vector<double> v(n);
  // A single point is b, not a, which also avoids dividing by n - 1 = 0.
  for (int i = 0; i < n; ++i) v[i] = (n == 1) ? b : a + (b - a) * i / (n - 1);
  // Sets the end exactly, since a + (b - a) * i / (n - 1) may be rounded to a neighbour of b.
  // Points meant to lie at the end of the design would otherwise fall just beside it.
  if (n > 1) v[n - 1] = b;
  return v;
}

// Indices are used unchecked and must lie within v. Applied with one index list to both t and y,
// it removes observations while keeping the pairs together.
std::vector<double> pick(const std::vector<double>& v, const std::vector<int>& idx) {
  std::vector<double> out;
  for (const int i : idx) out.push_back(v[i]);
  return out;
}

std::vector<double> concat(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Uniform and normal numbers from the generator's raw 64-bit output.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  std::uint64_t raw() { return g_(); }
  // The top 53 bits fit a double's significand exactly, so no rounding takes place and the result
  // is the same on each platform. The largest value is 1 - 2^-53, so 1 itself is never reached.
  double uniform() { return static_cast<double>(g_() >> 11) * 0x1.0p-53; }  // [0, 1)
  double uniform(double a, double b) { return a + (b - a) * uniform(); }
  // k must be positive. The remainder favours small results very slightly, which does not matter
  // for the small k used here, and it takes exactly one draw, so the sequence stays predictable.
  int below(int k) { return static_cast<int>(g_() % static_cast<std::uint64_t>(k)); }
  // Both ends are included: between(3, 10) is 3 + below(8), that is 3 to 10.
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(double p) { return uniform() < p; }
  // Box-Muller, one number per pair of draws.
  double normal() {
    // uniform() can return 0, whose logarithm is minus infinity. Taking 1 - uniform() moves the
    // excluded end, so the logarithm is finite.
    const double u1 = 1.0 - uniform();  // (0, 1]
    // The two draws are separate statements because the order of evaluation inside one expression
    // is not fixed, and swapping them would change the numbers. The second normal number that the
    // method could supply is not used, so a call consumes exactly two draws.
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::mt19937_64 g_;
};

std::vector<double> noisy(const std::vector<double>& t, std::uint64_t seed, double sd) {
  // A fresh generator per curve: the result depends on t, seed and sd alone, so calls can be added
  // or moved without changing the other curves.
  Rng rng(seed);
  std::vector<double> y(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double e = rng.normal();
    y[i] = std::sin(2 * kPi * t[i]) + 0.5 * t[i] + sd * e;
  }
  return y;
}

// ---------------------------------------------------------------------------
// The gateway fuzzer's seed inputs, decoded as fuzz/fuzz_gateway.cpp decodes
// its inputs (keep the two in step).

namespace fuzzdecode {

using fuzzbytes::Bytes;

// These are the bounds handed to Bytes::count when decode picks sizes. Changing one changes how
// the seeds turn into calls, and with that the digest.
constexpr int kMaxCurves = 2;
constexpr int kMaxDesign = 64;
constexpr int kMaxOutputPoints = 64;

void describe(Arg& a, const std::size_t& rows, const std::size_t& cols) {
  // Resets ndims and the class as well as the shape, so cases that want three dimensions or
  // another class must set those fields after this call. The elements get their values later, in
  // decode.
  a.rows = rows;
  a.cols = cols;
  a.ndims = 2;
  a.realdouble = true;
  a.v.resize(rows * cols);
}

void shape_vector(Bytes& b, Arg& a, const std::size_t& len, const std::uint8_t& sel) {
  // The low four bits choose the case, so eleven of the sixteen values (5 to 15) give a
  // well-formed vector. The bits 16 and 32 choose variants within a case. For example sel = 0x15
  // has low bits 5 and bit 16 set, and gives a row of len elements.
  switch (sel % 16) {
    case 0: describe(a, b.count(8), b.count(8)); break;
    case 1: describe(a, 0, (sel & 16) ? 0 : len); break;
    // One element too short or too long: sel = 0x22 gives len - 1 and sel = 0x02 gives len + 1.
    // The test for len > 0 prevents the unsigned subtraction from wrapping around to a huge size.
    case 2: describe(a, (sel & 32) && len > 0 ? len - 1 : len + 1, 1); break;
    case 3: describe(a, len, 1); a.ndims = 3; break;
    // v keeps its len elements although the class is wrong. decode therefore still reads values
    // for this argument, and the arguments after it start at the matching position in the input.
    case 4: describe(a, 1, len); a.realdouble = false; break;
    default:
      if (sel & 16) describe(a, 1, len); else describe(a, len, 1);
      break;
  }
}

// t: a vector, or now and then the m x len matrix of one design per curve.
void shape_design(Bytes& b, Arg& a, const std::size_t& m, const std::size_t& len) {
  const std::uint8_t sel = b.byte();
  // A matrix needs more than one curve, a well-formed case and both of the bits 32 and 64. With m
  // = 2, sel = 0x65 qualifies: its low bits are 5 and 0x65 & 96 is 96. Otherwise the same byte is
  // passed on to shape_vector, so no second selector is read.
  if (m > 1 && sel % 16 >= 5 && (sel & 96) == 96) {
    describe(a, m, len);
    return;
  }
  shape_vector(b, a, len, sel);
}

void shape_vector(Bytes& b, Arg& a, const std::size_t& len) { shape_vector(b, a, len, b.byte()); }

void shape_matrix(Bytes& b, Arg& a, const std::size_t& rows, const std::size_t& cols) {
  const std::uint8_t sel = b.byte();
  switch (sel % 16) {
    case 0: describe(a, b.count(kMaxCurves + 1), b.count(8)); break;
    // The transposed shape, but with its row count held down: cols is used as the number of rows
    // while it is at most kMaxCurves, and rows + 1 otherwise. For one curve of 40 points this
    // gives 2x1 instead of 40x1.
    case 1: describe(a, cols <= kMaxCurves ? cols : rows + 1, rows); break;
    case 2: describe(a, rows, cols); a.ndims = 3 + sel % 2; break;
    case 3: describe(a, rows, cols); a.realdouble = false; break;
    default: describe(a, rows, cols); break;
  }
}

Call decode(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  Bytes b(bytes.data(), bytes.size());
  // One head byte carries the counts. Bit 0x80 asks for a further byte that gives nrhs in -2..7,
  // and bit 0x40 for one that gives nlhs in -1..3. Without them nrhs is 3 to 5 and nlhs is 1 or 2.
  // For example head = 0x0a gives nrhs = 3 + 10 % 3 = 4 and nlhs = 1 + 1 = 2.
  const std::uint8_t head = b.byte();
  const int nrhs = (head & 0x80) ? static_cast<int>(b.byte() % 10) - 2 : 3 + head % 3;
  const int nlhs = (head & 0x40) ? static_cast<int>(b.byte() % 5) - 1 : 1 + (head >> 3) % 2;
  // The three sizes are shared by the arguments below, so that with well-formed selectors the
  // shapes fit each other. They are read before any argument, even when nrhs leaves no argument to
  // build.
  const std::size_t m = b.count(kMaxCurves);
  const std::size_t n = b.count(kMaxDesign);
  const std::size_t ntt = b.count(kMaxOutputPoints);

  // Limits the stored arguments to 0..kArgCount while c.nrhs keeps the unlimited count, so nrhs =
  // 7 gives five arguments and a claim of seven.
  const int given = nrhs < 0 ? 0 : (nrhs > kArgCount ? kArgCount : nrhs);
  std::vector<Arg> args(given);
  for (int pos = 0; pos < given; ++pos) {
    Arg& a = args[pos];
    switch (pos) {
      case kArgT: shape_design(b, a, m, n); break;
      case kArgDat: shape_matrix(b, a, m, n); break;
      case kArgTt: shape_vector(b, a, ntt); break;
      case kArgNue: shape_matrix(b, a, 1, 1); break;
      default:
        // With one curve, bin may take any small matrix shape. The extra byte is read for m == 1
        // alone, because && stops early; reading it in other cases would shift all that follows.
        if (m == 1 && (b.byte() & 1)) {
          const std::size_t r = b.count(3);
          shape_matrix(b, a, r, b.count(3));
        } else {
          shape_vector(b, a, m);
        }
        break;
    }
    // The length comes from the shape just chosen, not from m, n or ntt, because the selector may
    // have made the argument shorter, longer or empty.
    const std::size_t len = a.v.size();
    std::vector<double> v;
    const std::uint8_t kind = b.byte();
    if (pos == kArgT || pos == kArgTt) {
      // A kind divisible by 4 takes raw values, in no particular order. The others use spread for
      // remainders 2 and 3 when there are at least two elements, and ascending in the remaining
      // cases.
      v = (kind % 4 == 0) ? b.values(len) : (len >= 2 && kind % 4 != 1) ? b.spread(len) : b.ascending(len);
    } else if (pos == kArgNue) {
      // All elements get one value, so a matrix nue is constant. An even kind gives halves from -1
      // to 3: a byte with remainder 7 gives (7 - 2) * 0.5 = 2.5, which covers allowed orders,
      // fractions and orders out of range.
      v.assign(len, (kind & 1) ? b.any() : (static_cast<int>(b.byte() % 9) - 2) * 0.5);
    } else {
      v = b.values(len);
      // Infinite observations survive when the two low bits of kind are 0; otherwise they become
      // NaN, the mark of a missing observation. An infinity would otherwise make the core reject
      // the call before it smooths anything.
      if (pos == kArgDat && (kind & 3) != 0) {
        for (double& x : v)
          if (std::isinf(x)) x = kNaN;
      }
    }
    a.v = v;
  }
  Call c;
  c.what = "fuzz seed " + name;
  c.nlhs = nlhs;
  c.nrhs = nrhs;
  c.args = std::move(args);
  return c;
}

}  // namespace fuzzdecode

bool add_fuzz_seeds(const std::string& dir, std::vector<Call>& calls) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    std::fprintf(stderr, "driver: %s is not a directory\n", dir.c_str());
    return false;
  }
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  // A directory is listed in no defined order. Without sorting, the call numbers and the digest
  // could differ between two machines that hold the same seeds.
  std::sort(names.begin(), names.end());
  // An empty directory counts as a failure, so that a wrong path cannot pass as a smaller corpus
  // on which two builds agree.
  if (names.empty()) {
    std::fprintf(stderr, "driver: no seed inputs in %s\n", dir.c_str());
    return false;
  }
  for (const std::string& name : names) {
    std::ifstream in(fs::path(dir) / name, std::ios::binary);
    // The parentheses around the first iterator are needed: without them the line would declare a
    // function instead of reading the file.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    calls.push_back(fuzzdecode::decode(bytes, name));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Calls modelled on mex/tests/*.m and the tests of mex/inst/gmsmooth.m.

void add_test_gateway(std::vector<Call>& calls) {
  const auto t = linspace(0, 1, 120);
  const auto y = noisy(t, 3, 0.1);
  const auto tt = linspace(0.05, 0.95, 17);
  const std::string p = "test_gateway: ";

  // Argument errors, each naming its argument.
  auto t6 = t;
  t6[5] = kNaN;
  auto t6i = t;
  t6i[5] = kInf;
  std::vector<double> tflip(t.rbegin(), t.rend());
  auto yinf = y;
  yinf[3] = kInf;
  calls.push_back(make(p + "two inputs", 1, {row(t), row(y)}));
  // The driver stores the five arguments that the core reads and claims six through nrhs.
  calls.push_back(make(p + "six inputs", 1, {row(t), row(y), row(tt), scalar(0), scalar(0.1)}, 6));
  calls.push_back(make(p + "t one short", 1, {row(std::vector<double>(t.begin(), t.end() - 1)), row(y), row(tt)}));
  // mat fills by columns, so the rows of this matrix are not copies of t: the first column holds
  // t[0] and t[1]. The same goes for the other calls that pass concat(x, x) with two rows.
  calls.push_back(make(p + "t two rows", 1, {mat(2, 120, concat(t, t)), row(y), row(tt)}));
  calls.push_back(make(p + "tt two rows", 1, {row(t), row(y), mat(2, 17, concat(tt, tt))}));
  for (const double nue : {3.0, -1.0, kNaN, kInf, 1e10})
    calls.push_back(make(p + "bad nue", 1, {row(t), row(y), row(tt), scalar(nue)}));
  calls.push_back(make(p + "bin of 3 for 2 curves", 1, {row(t), curves({y, y}), row(tt), scalar(0), row({1, 2, 3})}));
  calls.push_back(make(p + "bin empty for 2 curves", 1, {row(t), curves({y, y}), row(tt), scalar(0), empty()}));
  calls.push_back(make(p + "bin for no curves", 1, {row(t), empty(0, 120), row(tt), scalar(0), scalar(1)}));
  calls.push_back(make(p + "two design points", 1, {row({0, 1}), row({1, 2}), scalar(0.5)}));
  calls.push_back(make(p + "one design point", 1, {scalar(0), scalar(1), scalar(0.5)}));
  calls.push_back(make(p + "t with NaN", 1, {row(t6), row(y), row(tt)}));
  calls.push_back(make(p + "t with Inf", 1, {row(t6i), row(y), row(tt)}));
  calls.push_back(make(p + "t decreasing", 1, {row(tflip), row(y), row(tt)}));
  calls.push_back(make(p + "t constant", 1, {row({1, 1, 1, 1, 1}), row({1, 2, 3, 4, 5}), scalar(1)}));
  calls.push_back(make(p + "dat with Inf", 1, {row(t), row(yinf), row(tt)}));
  calls.push_back(make(p + "t int32", 1, {other_class(1, 120), row(y), row(tt)}));
  calls.push_back(make(p + "dat single", 1, {row(t), other_class(1, 120), row(tt)}));
  calls.push_back(make(p + "tt complex", 1, {row(t), row(y), other_class(1, 17)}));
  calls.push_back(make(p + "nue logical", 1, {row(t), row(y), row(tt), other_class(1, 1)}));
  calls.push_back(make(p + "bin sparse", 1, {row(t), row(y), row(tt), scalar(0), other_class(1, 1)}));
  calls.push_back(make(p + "dat 3-D", 1, {row(t), three_d(row(y)), row(tt)}));
  calls.push_back(make(p + "one point, nue 0", 1, {row(t), row(y), scalar(0.5), scalar(0), scalar(0.1)}));
  calls.push_back(make(p + "one point, nue empty", 1, {row(t), row(y), scalar(0.5), empty(), scalar(0.1)}));
  calls.push_back(make(p + "no output", 0, {row(t), row(y), row(tt)}));
  calls.push_back(make(p + "three outputs", 3, {row(t), row(y), row(tt)}));

  // nue truncated toward zero.
  for (const double nue : {2.7, 2.0, -0.5, 0.0})
    calls.push_back(make(p + "nue truncated", 1, {row(t), row(y), row(tt), scalar(nue), scalar(0.2)}));

  // Rows and columns.
  calls.push_back(make(p + "t row, tt row", 2, {row(t), row(y), row(tt)}));
  calls.push_back(make(p + "t column, tt column", 2, {col(t), row(y), col(tt)}));

  // Designs per curve (a matrix t, NaN where a curve is missing) and t in
  // no order, with ties.
  {
    // Both matrices are 4x120 by columns, so curve r at column i is element r + 4 * i.
    std::vector<double> tm(4 * 120), ym(4 * 120);
    for (int i = 0; i < 120; ++i) {
      // Four designs on different scales: ascending in 0..1, shuffled in 1990..2010, one with ties
      // up to 1e-3, and descending. The factor 37 shares no divisor with 120, so (i * 37) % 120
      // visits each index exactly once.
      const double rows[4] = {t[i], 1990 + 20 * t[(i * 37) % 120], 1e-3 * std::floor(t[i] * 30) / 30, t[119 - i]};
      for (int r = 0; r < 4; ++r) {
        tm[r + 4 * i] = rows[r];
        ym[r + 4 * i] = y[(i * (r + 1) * 7) % 120];
      }
    }
    // The first curve lacks column 7 in both t and dat; the second, on the next line, lacks column
    // 9 in dat alone and keeps a finite t there.
    tm[0 + 4 * 7] = ym[0 + 4 * 7] = kNaN;
    ym[1 + 4 * 9] = kNaN;
    for (int nue = 0; nue <= 2; ++nue) {
      // The output points are shared by designs on different scales: 1995 lies within the second
      // design and far outside the others, and 2e-4 lies within the tied one. Each curve therefore
      // also meets points beyond its ends.
      calls.push_back(make(p + "matrix t", 2, {mat(4, 120, tm), mat(4, 120, ym), row({0.3, 0.9, 1995, 2e-4}), scalar(nue)}));
      calls.push_back(make(p + "matrix t, given", 2, {mat(4, 120, tm), mat(4, 120, ym), row({0.3, 0.9, 1995, 2e-4}),
                                                      scalar(nue), col({0.2, 3, 0, 0.1})}));
    }
    std::vector<double> tp(120), yp(120);
    for (int i = 0; i < 120; ++i) {
      // Rounding down to multiples of 1/40 leaves 41 levels for 120 points, about three points to
      // a level. t and y use the same permuted index, so the observations stay paired with their
      // design points.
      tp[i] = std::floor(t[(i * 37) % 120] * 40) / 40;
      yp[i] = y[(i * 37) % 120];
    }
    calls.push_back(make(p + "t shuffled with ties", 2, {row(tp), row(yp), row(tt)}));
    calls.push_back(make(p + "t shuffled, no finite point", 2, {row(tp), row(yp), row({kNaN})}));
  }

  // Several curves, chosen and given bandwidths, each row alone.
  const std::vector<std::vector<double>> four = {y, noisy(t, 4, 0.3), {}, noisy(t, 5, 0.05)};
  std::vector<std::vector<double>> dat4 = four;
  // The third entry of four is an empty placeholder. It must be filled before curves() reads the
  // list, since curves() takes as many values from each entry as the first one has.
  dat4[2] = y;
  for (double& v : dat4[2]) v *= 2;
  calls.push_back(make(p + "four curves, nue 1", 2, {row(t), curves(dat4), row(tt), scalar(1)}));
  // Each row again as a call of its own with the same t, tt and nue, so a curve's line in the
  // joint call can be held against the line it gets alone.
  for (int r = 0; r < 4; ++r)
    calls.push_back(make(p + "one of four curves, nue 1", 2, {row(t), row(dat4[r]), row(tt), scalar(1)}));
  calls.push_back(make(p + "four curves, mixed bandwidths", 2,
                       {row(t), curves(dat4), row(tt), scalar(1), col({0.15, 0, 0.2, -1})}));
  calls.push_back(make(p + "first curve, bw 0.15", 2, {row(t), row(dat4[0]), row(tt), scalar(1), scalar(0.15)}));

  // One output; no curves.
  calls.push_back(make(p + "one output", 1, {row(t), row(y), row(tt)}));
  calls.push_back(make(p + "no curves", 2, {row(t), empty(0, 120), row(tt)}));

  // Output points in any order, repeated, not finite.
  const std::vector<double> pts = {0.9, 0.1, 0.5, 0.5, -0.2, 0.33, 0.1, 1.1};
  // The distinct values of pts in ascending order: its eight points contain 0.1 and 0.5 twice,
  // which leaves six. The two calls per nue show whether order and repetition affect the
  // estimates. -0.2 and 1.1 lie outside the design.
  const std::vector<double> u = {-0.2, 0.1, 0.33, 0.5, 0.9, 1.1};
  for (int nue = 0; nue <= 2; ++nue) {
    calls.push_back(make(p + "distinct sorted points", 2, {row(t), row(y), row(u), scalar(nue)}));
    calls.push_back(make(p + "points in any order", 2, {row(t), row(y), row(pts), scalar(nue)}));
  }
  calls.push_back(make(p + "points with NaN and Inf", 2, {row(t), row(y), row(concat(concat({kNaN}, pts), {kInf, -kInf}))}));
  calls.push_back(make(p + "no finite point", 2, {row(t), row(y), row({kNaN, kInf})}));

  // Missing observations.
  std::vector<double> y2 = y;
  for (double& v : y2) v *= 2;
  std::vector<double> yg = y;
  std::vector<int> keep;
  for (int i = 0; i < 120; ++i) {
    if (i == 0 || i == 16 || i == 59) yg[i] = kNaN; else keep.push_back(i);
  }
  calls.push_back(make(p + "missing values", 2, {row(t), curves({yg, y2}), row(tt)}));
  calls.push_back(make(p + "missing values left out", 2, {row(pick(t, keep)), row(pick(y, keep)), row(tt)}));
  calls.push_back(make(p + "second curve alone", 2, {row(t), row(y2), row(tt)}));
  for (int i = 2; i < 120; ++i) yg[i] = kNaN;
  calls.push_back(make(p + "curve with two observations", 2, {row(t), curves({yg, y2}), row(tt)}));

  // The messages test.
  const auto t50 = linspace(0, 1, 50);
  std::vector<double> sq(50);
  for (int i = 0; i < 50; ++i) sq[i] = t50[i] * t50[i];
  calls.push_back(make(p + "messages: bw 0, left extrapolation", 1, {row(t50), row(sq), row({-0.5, 0.5}), scalar(0), scalar(0)}));
  calls.push_back(make(p + "messages: empty curve", 1, {row(t50), curves({sq, std::vector<double>(50, kNaN)}), scalar(0.5)}));
  calls.push_back(make(p + "messages: right extrapolation", 1, {row(t50), row(sq), row({0.5, 1.5}), scalar(0), scalar(0.1)}));
  calls.push_back(make(p + "messages: both ends", 1, {row(t50), row(sq), row({-1, 1.5}), scalar(0), scalar(0.1)}));

  // Bandwidth quality: a grid of given bandwidths and the chosen one.
  const auto tn = linspace(0, 1, 400);
  Rng rng(17);
  std::vector<double> yn(400);
  for (int i = 0; i < 400; ++i) {
    const double e = rng.normal();
    yn[i] = std::sin(2 * kPi * tn[i]) + 0.5 * tn[i] + 0.2 * e;
  }
  const auto p91 = linspace(0.05, 0.95, 91);
  for (int nue = 0; nue <= 1; ++nue) {
    for (int k = 0; k < 60; ++k) {
      // The grid is even in the logarithm: k = 0 gives 0.01, k = 59 gives 0.4, and each bandwidth
      // is about 1.065 times the one before.
      const double h = std::exp(std::log(0.01) + (std::log(0.4) - std::log(0.01)) * k / 59);
      calls.push_back(make(p + "bandwidth grid", 1, {row(tn), row(yn), row(p91), scalar(nue), scalar(h)}));
    }
    calls.push_back(make(p + "bandwidth chosen", 2, {row(tn), row(yn), row(p91), scalar(nue)}));
  }

  // The help text's example.
  const auto t200 = linspace(0, 1, 200);
  Rng rex(8);
  std::vector<double> yex(200);
  for (int i = 0; i < 200; ++i) {
    const double e = rex.normal();
    yex[i] = std::sin(2 * kPi * t200[i]) + 0.1 * e;
  }
  calls.push_back(make(p + "help example, curve", 2, {row(t200), row(yex), row(linspace(0, 1, 50))}));
  calls.push_back(make(p + "help example, derivative", 1, {row(t200), row(yex), row(linspace(0, 1, 50)), scalar(1)}));
}

void add_test_badinput(std::vector<Call>& calls) {
  const auto t = linspace(0, 1, 40);
  std::vector<double> y1(40), y2(40);
  // These curves get their roughness from fast cosine and sine terms instead of random numbers, so
  // they depend on no generator.
  for (int i = 0; i < 40; ++i) {
    y1[i] = std::sin(2 * kPi * t[i]) + 0.05 * std::cos(17 * t[i] * t[i]);
    y2[i] = t[i] * t[i] + 0.03 * std::sin(29 * t[i]);
  }
  const Arg dat = curves({y1, y2});
  const std::vector<double> tt = {0.2, 0.5, 0.8};
  const Arg bin = col({0.15, 0.2});
  const std::string p = "test_badinput: ";

  calls.push_back(make(p + "reference, given", 2, {row(t), dat, row(tt), scalar(0), bin}));
  calls.push_back(make(p + "reference, chosen", 2, {row(t), dat, row(tt)}));

  // Argument and output counts.
  const std::vector<Arg> good = {row(t), dat, row(tt), scalar(0), bin};
  // Covers the 32 pairs of 0 to 7 inputs and 0 to 3 outputs. args stops at five entries while nrhs
  // keeps the claimed count; with nin = 0 the core gets a null argument array.
  for (int nin = 0; nin <= 7; ++nin) {
    for (int nout = 0; nout <= 3; ++nout) {
      std::vector<Arg> args(good.begin(), good.begin() + std::min(nin, 5));
      calls.push_back(make(p + "counts " + std::to_string(nin) + " in " + std::to_string(nout) + " out",
                           nout, args, nin));
    }
  }

  // Other classes and more dimensions, position by position.
  const std::vector<Arg> good1 = {row(t), dat, row(tt), scalar(1), bin};
  for (int pos = 0; pos < 5; ++pos) {
    const Arg& x = good1[pos];
    // Five spoiled versions of the argument at pos: another class in the same shape, as 0x0 and as
    // 1x1, a real double array with three dimensions, and another class with three dimensions. x
    // refers to good1, which stays intact because the changes go into the copy args.
    const Arg bad[] = {other_class(x.rows, x.cols), other_class(0, 0), other_class(1, 1),
                       three_d(x), other_class(x.rows, x.cols * 2, 3)};
    for (const Arg& b : bad) {
      std::vector<Arg> args = good1;
      args[pos] = b;
      calls.push_back(make(p + "class or dimensions at " + std::to_string(pos + 1), 1, args));
    }
  }

  // Empty arrays.
  calls.push_back(make(p + "t empty", 1, {empty(), dat, row(tt)}));
  calls.push_back(make(p + "t 1x0", 1, {empty(1, 0), dat, row(tt)}));
  calls.push_back(make(p + "dat empty", 1, {row(t), empty(), row(tt)}));
  calls.push_back(make(p + "dat 2x0", 1, {row(t), empty(2, 0), row(tt)}));
  calls.push_back(make(p + "tt empty", 1, {row(t), dat, empty()}));
  calls.push_back(make(p + "tt 1x0", 1, {row(t), dat, empty(1, 0)}));
  calls.push_back(make(p + "bin empty", 1, {row(t), dat, row(tt), scalar(0), empty()}));
  calls.push_back(make(p + "no curves with bin", 1, {row(t), empty(0, 40), row(tt), scalar(0), scalar(0.1)}));
  calls.push_back(make(p + "nue empty", 1, {row(t), dat, row(tt), empty()}));
  calls.push_back(make(p + "nue empty, bin", 1, {row(t), dat, row(tt), empty(), bin}));
  calls.push_back(make(p + "one curve, bin empty", 2, {row(t), row(y2), row(tt), scalar(0), empty()}));
  calls.push_back(make(p + "no curves", 2, {row(t), empty(0, 40), row(tt)}));

  // NaN and Inf in t, tt and nue.
  auto tnan = t;
  tnan[6] = kNaN;
  auto tinf = t;
  // The infinity goes to the last place here, and minus infinity to the first place below, so t is
  // still ascending. The calls thus test for finite values and not for order.
  tinf[39] = kInf;
  auto tminf = t;
  tminf[0] = -kInf;
  calls.push_back(make(p + "t with NaN", 1, {row(tnan), dat, row(tt)}));
  calls.push_back(make(p + "t with Inf", 1, {row(tinf), dat, row(tt)}));
  calls.push_back(make(p + "t with -Inf", 1, {row(tminf), dat, row(tt)}));
  for (const double nue : {kNaN, kInf, -kInf})
    calls.push_back(make(p + "nue not finite", 1, {row(t), dat, row(tt), scalar(nue)}));
  calls.push_back(make(p + "tt with NaN and Inf", 2, {row(t), dat, row({0.2, kNaN, 0.5, kInf, 0.8, -kInf})}));
  calls.push_back(make(p + "tt with NaN, given", 1, {row(t), dat, row({kNaN, 0.2, 0.5, 0.8}), scalar(0), bin}));
  calls.push_back(make(p + "tt all not finite", 1, {row(t), dat, row({kNaN, kInf})}));

  // NaN and Inf in dat.
  Arg dinf = dat;
  // dat is 2x40, so element 8 is the first curve at column 4.
  dinf.v[0 + 4 * 2] = kInf;
  Arg dminf = dinf;
  // Negating all elements turns the +Inf copied from dinf into -Inf and flips the finite values
  // too; the place of the infinite element stays the same.
  for (double& v : dminf.v) v = -v;
  calls.push_back(make(p + "dat with Inf", 1, {row(t), dinf, row(tt)}));
  calls.push_back(make(p + "dat with -Inf", 1, {row(t), dminf, row(tt)}));
  Arg dgone = dat;
  std::vector<int> keep;
  for (int i = 0; i < 40; ++i) {
    // The first curve loses both ends and two neighbouring points inside, 4 of 40, and keep
    // collects the other 36. The calls that use keep describe the same curve with those points
    // removed rather than marked.
    if (i == 0 || i == 8 || i == 9 || i == 39) dgone.v[0 + i * 2] = kNaN; else keep.push_back(i);
  }
  calls.push_back(make(p + "missing, given", 2, {row(t), dgone, row(tt), scalar(0), bin}));
  calls.push_back(make(p + "missing left out, given", 1, {row(pick(t, keep)), row(pick(y1, keep)), row(tt), scalar(0), scalar(0.15)}));
  calls.push_back(make(p + "missing, chosen", 2, {row(t), dgone, row(tt)}));
  calls.push_back(make(p + "missing left out, chosen", 2, {row(pick(t, keep)), row(pick(y1, keep)), row(tt)}));
  Arg dfew = dat;
  for (int i = 2; i < 40; ++i) dfew.v[1 + i * 2] = kNaN;
  calls.push_back(make(p + "second curve too few", 2, {row(t), dfew, row(tt)}));
  calls.push_back(make(p + "all missing", 2, {row(t), mat(2, 40, std::vector<double>(80, kNaN)), row(tt)}));

  // NaN and Inf in bin.
  for (const double b : {kNaN, kInf, 1e300, -kInf})
    calls.push_back(make(p + "bin not finite", 2, {row(t), dat, row(tt), scalar(0), col({b, 0.2})}));

  // Wrong shapes and lengths.
  std::vector<double> tlong = concat(t, {2});
  calls.push_back(make(p + "t one short", 1, {row(std::vector<double>(t.begin(), t.end() - 1)), dat, row(tt)}));
  calls.push_back(make(p + "t one long", 1, {row(tlong), dat, row(tt)}));
  calls.push_back(make(p + "t as a matrix", 1, {mat(2, 40, concat(t, t)), dat, row(tt)}));
  // Here the curves are columns. Since values are laid out by columns, joining y1 and y2 gives
  // exactly the transpose of dat.
  Arg datT = mat(40, 2, concat(y1, y2));
  calls.push_back(make(p + "dat transposed", 1, {row(t), datT, row(tt)}));
  calls.push_back(make(p + "dat one column short", 1, {row(t), mat(2, 39, dat.v), row(tt)}));
  // The first four values of dat.v are both curves at the first two design points, so the shapes
  // agree with t and the number of design points is what is being tested.
  calls.push_back(make(p + "two design points", 1, {row({t[0], t[1]}), mat(2, 2, dat.v), row(tt)}));
  calls.push_back(make(p + "one design point", 1, {scalar(t[0]), mat(2, 1, dat.v), row(tt)}));
  calls.push_back(make(p + "tt as a matrix", 1, {row(t), dat, mat(2, 3, concat(tt, tt))}));
  calls.push_back(make(p + "bin a scalar for two curves", 1, {row(t), dat, row(tt), scalar(0), scalar(0.15)}));
  calls.push_back(make(p + "bin one long", 1, {row(t), dat, row(tt), scalar(0), col({0.15, 0.2, 1})}));
  calls.push_back(make(p + "bin a matrix", 1, {row(t), dat, row(tt), scalar(0), mat(2, 2, {0.15, 0.2, 0.15, 0.2})}));
  Arg dat4 = curves({y1, y2, y1, y2});
  calls.push_back(make(p + "bin short of four curves", 1, {row(t), dat4, row(tt), scalar(0), bin}));
  calls.push_back(make(p + "columns for t, tt, rows for bin", 1, {col(t), dat, col(tt), scalar(0), row({0.15, 0.2})}));
  calls.push_back(make(p + "one curve, bin a matrix", 1, {row(t), row(y1), row(tt), scalar(0), mat(2, 2, {0.15, 8, 7, 9})}));
  // The second element, 5, would be an order out of range, so the result shows which elements of
  // nue the core looks at.
  calls.push_back(make(p + "nue from its first element", 1, {row(t), dat, row(tt), row({0, 5}), bin}));
}

void add_test_longsession(std::vector<Call>& calls) {
  const auto t = linspace(0, 1, 60);
  std::vector<double> y1(60), y2(60);
  for (int i = 0; i < 60; ++i) {
    y1[i] = std::sin(2 * kPi * t[i]) + 0.1 * std::cos(40 * t[i]);
    y2[i] = std::exp(t[i]) + 0.05 * std::sin(90 * t[i]);
  }
  const Arg y = curves({y1, y2});
  const auto tt = linspace(0.1, 0.9, 9);
  Arg gappy = y;
  // Both curves lose columns 4 to 6, a gap of three neighbouring points at the same place.
  for (int i = 4; i < 7; ++i) gappy.v[0 + i * 2] = gappy.v[1 + i * 2] = kNaN;
  Arg few = y;
  // The second curve keeps its first two observations; the first curve stays complete, so the call
  // mixes a curve that can be smoothed with one that has too few points.
  for (int i = 2; i < 60; ++i) few.v[1 + i * 2] = kNaN;
  const std::string p = "test_longsession: ";
  calls.push_back(make(p + "chosen", 2, {row(t), row(y1), row(tt)}));
  calls.push_back(make(p + "given, nue 1, two curves", 2, {row(t), y, row(tt), scalar(1), col({0.1, 0.2})}));
  calls.push_back(make(p + "nue 2, one output", 1, {col(t), row(y2), col(tt), scalar(2), scalar(0.25)}));
  calls.push_back(make(p + "missing, chosen", 2, {row(t), gappy, row(tt)}));
  calls.push_back(make(p + "points not finite", 1, {row(t), y, row(concat(tt, {kNaN, -kInf})), scalar(0), row({0.1, 0.15})}));
  calls.push_back(make(p + "nue 7", 1, {row(t), y, row(tt), scalar(7)}));
  calls.push_back(make(p + "int32 t", 1, {other_class(1, 60), y, row(tt)}));
  calls.push_back(make(p + "no output", 0, {row(t), y, row(tt)}));
  calls.push_back(make(p + "bw -1", 2, {row(t), row(y1), row(tt), scalar(0), scalar(-1)}));
  calls.push_back(make(p + "too few", 2, {row(t), few, row(tt)}));
}

void add_test_help(std::vector<Call>& calls) {
  const auto t = linspace(0, 1, 101);
  std::vector<double> y(101);
  // A straight line, whose true answers are known: 2.9, 3.5 and 4.1 at the points tt, with slope 3
  // and second derivative 0.
  for (int i = 0; i < 101; ++i) y[i] = 2 + 3 * t[i];
  const std::vector<double> tt = {0.3, 0.5, 0.7};
  const std::string p = "gmsmooth.m: ";
  calls.push_back(make(p + "line", 1, {row(t), row(y), row(tt), scalar(0), scalar(0.2)}));
  calls.push_back(make(p + "line, slope", 1, {row(t), row(y), row(tt), scalar(1), scalar(0.2)}));
  calls.push_back(make(p + "line, curvature", 1, {row(t), row(y), row(tt), scalar(2), scalar(0.3)}));
  calls.push_back(make(p + "constants", 2, {row(t), curves({std::vector<double>(101, 5), std::vector<double>(101, -1)}),
                                            row(tt), scalar(0), col({0.1, 0.2})}));
  Rng rng(1);
  std::vector<double> yn(101);
  for (int i = 0; i < 101; ++i) {
    const double e = rng.normal();
    yn[i] = std::sin(2 * kPi * t[i]) + 0.1 * e;
  }
  calls.push_back(make(p + "chosen", 2, {row(t), row(yn), row(tt)}));
  auto yy = y;
  yy[9] = kNaN;
  std::vector<int> keep;
  for (int i = 0; i < 101; ++i)
    if (i != 9) keep.push_back(i);
  calls.push_back(make(p + "missing, points in any order", 1, {row(t), row(yy), row({0.9, 0.1, 0.5, 0.1}), scalar(0), scalar(0.2)}));
  calls.push_back(make(p + "missing left out", 1, {row(pick(t, keep)), row(pick(yy, keep)), row({0.1, 0.5, 0.9}), scalar(0), scalar(0.2)}));
  calls.push_back(make(p + "NaN point", 1, {row(t), row(y), row({kNaN, 0.5}), scalar(0), scalar(0.2)}));
  calls.push_back(make(p + "two inputs", 1, {row(t), row(y)}));
  calls.push_back(make(p + "three outputs", 3, {row(t), row(y), row(tt)}));
  calls.push_back(make(p + "t short", 1, {row(std::vector<double>(t.begin(), t.begin() + 50)), row(y), row(tt)}));
  calls.push_back(make(p + "nue 3", 1, {row(t), row(y), row(tt), scalar(3)}));
  calls.push_back(make(p + "bin of 3", 1, {row(t), curves({y, y}), row(tt), scalar(0), row({1, 2, 3})}));
  calls.push_back(make(p + "two points", 1, {row({0, 1}), row({1, 2}), scalar(0.5)}));

  // The growth-curve demo (both the help demo and gmsmooth_demo_growth.m).
  const auto tg = linspace(0, 20, 300);
  Rng rg(42);
  std::vector<double> yg(300);
  for (int i = 0; i < 300; ++i) {
    const double e = rg.normal();
    // A logistic rise of 150 centred at 12 on top of a line with slope 3, with noise of standard
    // deviation 2.
    yg[i] = 150 / (1 + std::exp(-(tg[i] - 12))) + 3 * tg[i] + 2 * e;
  }
  // Two grid sizes: 201 points on 0..20 are 0.1 apart, while 200 points have the uneven step 20 /
  // 199.
  for (const int ntt : {200, 201}) {
    calls.push_back(make(p + "growth demo, curve", 2, {row(tg), row(yg), row(linspace(0, 20, ntt))}));
    calls.push_back(make(p + "growth demo, derivative", 2, {row(tg), row(yg), row(linspace(0, 20, ntt)), scalar(1)}));
  }
}

// ---------------------------------------------------------------------------
// Random calls.

// A design of n points, non-decreasing; the kind decides how they lie.
std::vector<double> random_design(Rng& rng, int n, int kind, std::string& what) {
  // Position and span of the range, mostly ordinary, sometimes far from 1.
  double lo = 0.0;
  double span = 1.0;
  // Four of the eight outcomes keep the range 0..1. In case 1 the range is tiny against its
  // position: neighbouring doubles near 1e6 are about 1.2e-10 apart, so differences of t lose
  // digits.
  switch (rng.below(8)) {
    case 0: lo = rng.uniform(-100, 100); span = rng.uniform(1, 1000); break;
    case 1: lo = 1e6; span = 1e-3; break;
    case 2: lo = 0; span = 1e-9; break;
    case 3: lo = -1e10; span = 1e12; break;
    default: break;
  }
  std::vector<double> t(n);
  switch (kind) {
    case 0:
      what += " equispaced";
      // Needs n of at least 2 to avoid a division by zero; the callers pass 3 or more.
      for (int i = 0; i < n; ++i) t[i] = lo + span * i / (n - 1);
      break;
    case 1:
      what += " uniform";
      for (int i = 0; i < n; ++i) t[i] = lo + span * rng.uniform();
      break;
    case 2: {
      what += " clustered";
      const int nc = rng.between(1, 5);
      std::vector<double> centre(nc);
      std::vector<double> width(nc);
      for (int k = 0; k < nc; ++k) {
        centre[k] = rng.uniform();
        // Widths run from 1e-4 to 1e-1 of the span, drawn evenly in the exponent. Since the normal
        // numbers are unbounded, points may fall outside lo..lo + span, so callers take the ends
        // from the sorted t.
        width[k] = std::pow(10.0, rng.uniform(-4, -1));
      }
      for (int i = 0; i < n; ++i) {
        const int k = rng.below(nc);
        const double e = rng.normal();
        t[i] = lo + span * (centre[k] + width[k] * e);
      }
      break;
    }
    default: {
      what += " ties";
      // Points on a coarse grid, each repeated a few times.
      const int levels = std::max(2, n / rng.between(2, 5));
      // At least two levels keep levels - 1 from being 0. For n = 10 and a divisor of 5 there are
      // two levels, lo and lo + span. In a small design all points may land on one level, so t can
      // be constant; random_curve and random_call allow for that.
      for (int i = 0; i < n; ++i) t[i] = lo + span * rng.below(levels) / (levels - 1);
      break;
    }
  }
  // Puts the unordered kinds in order. Later code relies on it by taking t.front() and t.back() as
  // the ends of the design.
  std::sort(t.begin(), t.end());
  return t;
}

double curve_value(int shape, double u) {
  switch (shape) {
    case 0: return std::sin(2 * kPi * u) + 0.5 * u;
    // The growth curve of the demo with u = t / 20, so it rises from about 0 to about 210 while
    // most other shapes stay within a few units.
    case 1: return 150 / (1 + std::exp(-(20 * u - 12))) + 60 * u;
    case 2: return u < 0.5 ? 0.0 : 1.0;
    case 3: return 2 + 3 * u;
    case 4: return 0.0;
    case 5: return std::exp(3 * u) - 4 * u * u;
    default: return std::cos(9 * u) * std::exp(-u);
  }
}

// One curve on the design t: a shape, noise, a magnitude, missing values.
std::vector<double> random_curve(Rng& rng, const std::vector<double>& t, std::string& what) {
  const int n = static_cast<int>(t.size());
  const double lo = t.front();
  // A constant design has no width. Using 1 instead keeps the division below defined, and all
  // points then get u = 0.
  const double span = (t.back() > t.front()) ? t.back() - t.front() : 1.0;
  const int shape = rng.below(7);
  double sd = 0.0;
  switch (rng.below(6)) {
    case 0: sd = 0.0; break;
    case 1: sd = 0.01; break;
    case 2: sd = 0.3; break;
    case 3: sd = 2.0; break;
    default: sd = 0.1; break;
  }
  // The growth shape is far larger than the others, so its noise is enlarged to remain noticeable.
  if (shape == 1) sd *= 10;
  double mag = 1.0;
  // One curve in four gets an extreme magnitude. The table lies around the limits of squaring in
  // double precision: the square of 1e154 still fits, the square of 1e160 overflows, the square of
  // 1e-300 becomes 0, and 1e-310 is itself subnormal.
  const int mk = rng.below(40);
  static const double kMagnitudes[] = {1e-300, 1e-160, 1e-20, 1e20, 1e150, 1e154, 1e160, 1e200, 1e300, 1e-310};
  if (mk < 10) mag = kMagnitudes[mk];
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) {
    // Drawn even when sd is 0, so a curve uses the same number of draws here at any noise level.
    const double e = rng.normal();
    y[i] = mag * (curve_value(shape, (t[i] - lo) / span) + sd * e);
  }
  char buf[80];
  std::snprintf(buf, sizeof buf, " [shape %d sd %g mag %g", shape, sd, mag);
  what += buf;
  // Missing observations: a few, many, or all but two.
  const int mode = rng.below(10);
  if (mode == 0 || mode == 1) {
    const double frac = mode == 0 ? 0.05 : 0.5;
    for (double& v : y)
      if (rng.chance(frac)) v = kNaN;
    what += mode == 0 ? " few missing" : " many missing";
  } else if (mode == 2 && rng.chance(0.3)) {
    for (int i = 2; i < n; ++i) y[i] = kNaN;
    what += " two left";
  } else if (mode == 2) {
    // Integer division, so short curves may lose nothing: n = 3 drops no point, n = 10 drops two.
    // Mode 2 leads here in seven cases of ten and to the curve with two observations in the
    // others; modes 3 to 9 leave the curve complete.
    for (int i = 0; i < n / 4; ++i) y[i] = kNaN;
    what += " left quarter missing";
  }
  what += "]";
  return y;
}

// Output points: inside, beyond the ends, unsorted, repeated, not finite.
std::vector<double> random_points(Rng& rng, double lo, double hi, int n, std::string& what) {
  const double span = hi - lo;
  std::vector<double> tt;
  const int kind = rng.below(10);
  int ntt = 0;
  switch (rng.below(5)) {
    case 0: ntt = 1; break;
    case 1: ntt = rng.between(2, 5); break;
    case 2: ntt = rng.between(6, 50); break;
    case 3: ntt = rng.between(51, 300); break;
    default: ntt = std::min(std::max(n / 4, 2), 600); break;
  }
  switch (kind) {
    case 0:
    case 1:
      what += " inside sorted";
      // A single point goes to the middle of the range, which avoids dividing by ntt - 1 = 0.
      for (int j = 0; j < ntt; ++j) tt.push_back(ntt == 1 ? lo + 0.5 * span : lo + span * j / (ntt - 1));
      break;
    case 2:
      what += " inside random";
      for (int j = 0; j < ntt; ++j) tt.push_back(lo + span * rng.uniform());
      break;
    case 3:
      what += " beyond both ends";
      for (int j = 0; j < ntt; ++j) tt.push_back(lo + span * rng.uniform(-0.5, 1.5));
      std::sort(tt.begin(), tt.end());
      break;
    case 4:
      what += " beyond the left end";
      for (int j = 0; j < ntt; ++j) tt.push_back(lo + span * rng.uniform(-0.3, 0.9));
      break;
    case 5:
      what += " beyond the right end";
      for (int j = 0; j < ntt; ++j) tt.push_back(lo + span * rng.uniform(0.1, 1.3));
      break;
    case 6: {
      what += " repeated";
      const int distinct = std::max(1, ntt / 3);
      std::vector<double> base;
      for (int k = 0; k < distinct; ++k) base.push_back(lo + span * rng.uniform());
      // Draws from about a third as many distinct values as there are points, so repeats are
      // frequent and come in no order.
      for (int j = 0; j < ntt; ++j) tt.push_back(base[rng.below(distinct)]);
      break;
    }
    case 7: {
      what += " not finite mixed in";
      for (int j = 0; j < ntt; ++j) {
        // One draw decides the kind of point: NaN, +Inf and -Inf have a chance of one in six each,
        // and half of the points stay finite.
        const int s = rng.below(6);
        tt.push_back(s == 0 ? kNaN : s == 1 ? kInf : s == 2 ? -kInf : lo + span * rng.uniform());
      }
      break;
    }
    case 8:
      what += " at the design points' ends";
      // Five fixed points, whatever ntt is. The last two lie outside by a billionth of the span;
      // with lo = 1e6 and a span of 1e-3 that is 1e-12, less than the spacing of doubles there,
      // and the points round to the ends themselves.
      tt = {lo, hi, lo + 0.5 * span, lo - 1e-9 * span, hi + 1e-9 * span};
      break;
    default:
      what += " far outside";
      tt = {lo - 10 * span, lo + 0.5 * span, hi + 10 * span};
      break;
  }
  return tt;
}

Call random_call(Rng& rng, int k) {
  Call c;
  // k serves the label alone. The contents depend on the state of rng, so an added or removed draw
  // anywhere in the random builders changes all the random calls after it, and the digest too.
  c.what = "random " + std::to_string(k) + ":";
  // Design size: mostly small or moderate, some large.
  int n = 0;
  // Out of twenty outcomes, six give 3 to 10 points, eight 11 to 200, four 201 to 800 and two 801
  // to 2000. The minimum of 3 also keeps the divisions by n - 1 defined.
  const int sz = rng.below(20);
  if (sz < 6) n = rng.between(3, 10);
  else if (sz < 14) n = rng.between(11, 200);
  else if (sz < 18) n = rng.between(201, 800);
  else n = rng.between(801, 2000);
  c.what += " n " + std::to_string(n);
  const int dkind = rng.below(4);
  std::vector<double> t = random_design(rng, n, dkind, c.what);
  const int m = rng.between(1, 3);
  std::vector<std::vector<double>> ys;
  for (int r = 0; r < m; ++r) ys.push_back(random_curve(rng, t, c.what));
  const double lo = t.front();
  // For a constant design the range is widened to 1, so that output points and bandwidths scaled
  // by it do not all collapse to one value.
  const double hi = t.back() > t.front() ? t.back() : t.front() + 1.0;
  std::vector<double> tt = random_points(rng, lo, hi, n, c.what);

  // nue, with its default, fractions, and an empty nue.
  Arg nue;
  int nuev = rng.below(3);
  const int nk = rng.below(10);
  // The added half checks that a fractional order is accepted; the core truncates nue toward zero,
  // so nuev + 0.5 asks for the order nuev.
  if (nk == 0) nue = empty(); else if (nk == 1) nue = scalar(nuev + 0.5); else nue = scalar(nuev);
  // Corrects the label, since an empty nue stands for order 0; nue itself is already set.
  if (nk == 0) nuev = 0;
  c.what += " nue " + std::to_string(nuev);

  // Bandwidths per curve: none, small (direct method), large (updating
  // method), beyond the admissible range, zero or negative (plug-in), NaN.
  const int bmode = rng.below(4);
  bool withbin = bmode != 0;
  std::vector<double> bw(m);
  const double range = hi - lo;
  const double spacing = range / (n - 1);
  // The bandwidths are drawn even when bin will not be passed, which keeps bmode from shifting the
  // later draws. With n = 101 and a range of 1, the spacing is 0.01 and the first branch gives
  // 0.005 to 0.04.
  for (int r = 0; r < m; ++r) {
    const int b = rng.below(16);
    if (b < 4) bw[r] = spacing * rng.uniform(0.5, 4);
    else if (b < 6) bw[r] = spacing * rng.uniform(4, 30);
    else if (b < 10) bw[r] = range * rng.uniform(0.15, 0.45);
    else if (b < 11) bw[r] = range * rng.uniform(0.5, 5);
    else if (b < 12) bw[r] = spacing * rng.uniform(0.01, 0.3);
    else if (b < 13) bw[r] = 0.0;
    else if (b < 14) bw[r] = -range * rng.uniform();
    else if (b < 15) bw[r] = rng.chance(0.5) ? kNaN : kInf;
    else bw[r] = range * rng.uniform(0.02, 0.15);
  }
  c.what += withbin ? " bin" : " no bin";

  // Shapes: t and tt as rows or columns, bin as a row or a column.
  const bool tcol = rng.chance(0.3);
  const bool ttcol = rng.chance(0.3);
  c.args.push_back(tcol ? col(t) : row(t));
  c.args.push_back(curves(ys));
  c.args.push_back(ttcol ? col(tt) : row(tt));
  c.nlhs = rng.chance(0.8) ? 2 : 1;
  if (withbin) {
    // Arguments are positional: bin is the fifth, so nue must be appended first even when it is
    // empty.
    c.args.push_back(nue);
    c.args.push_back(rng.chance(0.5) ? col(bw) : row(bw));
  } else if (rng.chance(0.6)) {
    // Without bin, nue is passed in six cases of ten. In the others the call has three arguments,
    // although its label still names the order that was drawn.
    c.args.push_back(nue);
  }
  c.nrhs = static_cast<int>(c.args.size());

  // Now and then a bad argument.
  if (rng.chance(0.03)) {
    const int which = rng.below(6);
    c.what += " bad argument " + std::to_string(which);
    switch (which) {
      // Puts the last design point below the first, which breaks the order for a design of any
      // size.
      case 0: c.args[0].v.back() = c.args[0].v.front() - 1; break;       // t not ascending
      case 1: c.args[1].v[rng.below(static_cast<int>(c.args[1].v.size()))] = -kInf; break;
      case 2: c.args[2] = mat(2, 2, {lo, hi, lo, hi}); break;             // tt a matrix
      case 3: c.args[0] = other_class(c.args[0].rows, c.args[0].cols); break;
      case 4:
        // Makes sure that position 3 exists before it is overwritten: a call without nue has three
        // arguments. nrhs was set earlier and has to follow the new count.
        if (c.args.size() < 4) c.args.push_back(scalar(0));
        c.args[3] = scalar(-1.5);
        c.nrhs = static_cast<int>(c.args.size());
        break;
      default: c.args[1] = three_d(c.args[1]); break;
    }
  }
  return c;
}

// Calls aimed at the smoother's method choice: many output points with a
// bandwidth of many design spacings (updating method), and narrow windows
// (direct method), on large designs.
void add_method_calls(Rng& rng, std::vector<Call>& calls) {
  // Even k gives wide windows and odd k narrow ones. For n = 501 on a range of 1 the spacing is
  // 0.002, so a narrow bandwidth is 0.002 to 0.016 and a wide one 0.2 to 0.45.
  for (int k = 0; k < 40; ++k) {
    const int n = rng.between(500, 2000);
    std::string what = "method " + std::to_string(k) + ": n " + std::to_string(n);
    // below(3) leaves out the design kind with ties, so these designs are equispaced, uniform or
    // clustered.
    std::vector<double> t = random_design(rng, n, rng.below(3), what);
    const int m = rng.between(1, 3);
    std::vector<std::vector<double>> ys;
    for (int r = 0; r < m; ++r) ys.push_back(random_curve(rng, t, what));
    const double lo = t.front();
    const double hi = t.back();
    const int ntt = rng.between(200, 800);
    std::vector<double> tt;
    // Up to 5 percent of the range beyond either end, unsorted, so the method choice is also met
    // with extrapolation.
    for (int j = 0; j < ntt; ++j) tt.push_back(lo + (hi - lo) * (rng.uniform(-0.05, 1.05)));
    const int nue = rng.below(3);
    std::vector<double> bw(m);
    const bool wide = k % 2 == 0;
    for (int r = 0; r < m; ++r)
      bw[r] = wide ? (hi - lo) * rng.uniform(0.2, 0.45) : (hi - lo) / (n - 1) * rng.uniform(1, 8);
    what += wide ? " wide" : " narrow";
    calls.push_back(make(what, 2, {row(t), curves(ys), row(tt), scalar(nue), col(bw)}));
  }
}

std::vector<Call> build_corpus(const std::string& seeddir, bool& ok) {
  // The order of these steps fixes the call numbers that --call accepts. New calls put before the
  // end renumber the later ones, and both builds under comparison need the same driver.
  std::vector<Call> calls;
  ok = add_fuzz_seeds(seeddir, calls);
  add_test_gateway(calls);
  add_test_badinput(calls);
  add_test_longsession(calls);
  add_test_help(calls);
  // One generator serves the method calls and then the random calls, so a change to the first
  // group also changes the second.
  Rng rng(0x676d736d6f6f7468ULL);
  add_method_calls(rng, calls);
  for (int k = 0; k < 3000; ++k) calls.push_back(random_call(rng, k));
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--call") == 0)) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [--call K]\n", argv[0]);
    return 2;
  }
  bool ok = false;
  const std::vector<Call> calls = build_corpus(argv[1], ok);
  // The other calls have been built by now, but a partial corpus is not run: without the seeds the
  // result would not be comparable.
  if (!ok) return 2;
  std::size_t first = 1;
  std::size_t last = calls.size();
  if (argc == 4) {
    // Text that is not a number gives 0, which the range check below rejects, since calls are
    // counted from 1.
    first = last = std::strtoull(argv[3], nullptr, 10);
    if (first < 1 || first > calls.size()) {
      std::fprintf(stderr, "driver: call %s is not in 1..%zu\n", argv[3], calls.size());
      return 2;
    }
    describe(calls[first - 1]);
  }
  Digest digest;
  // Covers the whole corpus even with --call, so a single call's output carries the same digest as
  // a full run.
  for (const Call& c : calls) digest.add(c);
  for (std::size_t k = first; k <= last; ++k) {
    std::printf("== call %zu\n", k);
    // A new Result for each call, so sizes, flags or an error from the previous call cannot show
    // up in this one.
    Result r;
    run_call(calls[k - 1], r);
    print_result(r);
  }
  // The count is of the calls that were run, so with --call it is 1 while the digest still stands
  // for all of them.
  std::printf("== end: %zu calls, inputs %016" PRIx64 "\n", last - first + 1, digest.h);
  std::fflush(stdout);
  // Rejected calls are ordinary results and do not affect the exit status; 2 is kept for bad
  // usage, an unusable corpus directory and a call number out of range.
  return 0;
}
