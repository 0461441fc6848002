// Fuzz target for the host-free gateway entry: any argument counts, shapes,
// classes and values, with outputs created in exactly sized vectors.
//
// Checked on every input, besides what the sanitizers catch:
//  - an error has one of the module's identifiers and a non-empty text;
//  - on success the estimates (also with no output named) and, with two
//    outputs, the bandwidths were created once each, with the right
//    dimensions, and every element of them was written; the messages name
//    the curves in order, each with a text;
//  - the last curve, run on its own with its missing observations and its
//    non-finite output points left out (its row of t when t is a matrix,
//    in the order given), gives the same bits: its row depends on nothing
//    else, and not on the order of its design points; a curve with fewer than three usable
//    observations is NaN throughout. A scalar bin is the bandwidth of every
//    curve.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzzbytes.h"
#include "mex/gmcore.h"

namespace {

using fuzzbytes::Bytes;
using fuzzbytes::require;

// Sizes that keep one input well within the timeout. A curve costs the
// plug-in's fixed grid work, times the design size when the data are so
// large that the smoother's moments overflow and are summed afresh at every
// point (some 0.3 s for 64 points with the sanitizers).
constexpr int kMaxCurves = 2;
constexpr int kMaxDesign = 64;
constexpr int kMaxOutputPoints = 64;

// One host argument with its own storage of exactly rows * cols doubles.
struct Arg {
  std::vector<double> store;
  GmArray desc;
};

void describe(Arg& a, const std::size_t& rows, const std::size_t& cols) {
  a.desc.rows = rows;
  a.desc.cols = cols;
  a.desc.ndims = 2;
  a.desc.realdouble = true;
  a.store.resize(rows * cols);
}

// The right shape for a vector of length len (row or column), or one of the
// wrong ones: another size, empty, three dimensions, another class, as the
// selector byte sel says.
void shape_vector(Bytes& b, Arg& a, const std::size_t& len, const std::uint8_t& sel) {
  switch (sel % 16) {
    case 0: describe(a, b.count(8), b.count(8)); break;
    case 1: describe(a, 0, (sel & 16) ? 0 : len); break;
    case 2: describe(a, (sel & 32) && len > 0 ? len - 1 : len + 1, 1); break;
    case 3: describe(a, len, 1); a.desc.ndims = 3; break;
    case 4: describe(a, 1, len); a.desc.realdouble = false; break;
    default:
      if (sel & 16) describe(a, 1, len); else describe(a, len, 1);
      break;
  }
}

// t: a vector, or now and then the m x len matrix of one design per curve.
void shape_design(Bytes& b, Arg& a, const std::size_t& m, const std::size_t& len) {
  const std::uint8_t sel = b.byte();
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
    case 1: describe(a, cols <= kMaxCurves ? cols : rows + 1, rows); break;
    case 2: describe(a, rows, cols); a.desc.ndims = 3 + sel % 2; break;
    case 3: describe(a, rows, cols); a.desc.realdouble = false; break;
    default: describe(a, rows, cols); break;
  }
}

// Points a data pointer at the storage as the host would: none for another
// class or for an empty array.
void finish(Arg& a) {
  a.desc.data = (a.desc.realdouble && !a.store.empty()) ? a.store.data() : nullptr;
}

// Output matrices in exactly sized vectors, prefilled with the unwritten mark.
struct Outputs {
  std::vector<double> buf[kMaxCreated];
  std::size_t rows[kMaxCreated] = {};
  std::size_t cols[kMaxCreated] = {};
  bool made[kMaxCreated] = {};
  std::vector<GmMessage> messages;
  std::vector<GmCurveInfo> info;
};

GmError run(const int& nlhs, const int& nrhs, const std::vector<Arg>& args, Outputs& out) {
  std::vector<GmArray> in;
  for (const Arg& a : args) in.push_back(a.desc);
  // The host passes every argument it counts: those past the positional
  // ones are plain empty doubles here.
  if (nrhs > 0 && in.size() < static_cast<std::size_t>(std::min<int>(nrhs, kMaxArgs))) {
    in.resize(static_cast<std::size_t>(std::min<int>(nrhs, kMaxArgs)));
  }
  // The host always has room for one output, also for nlhs = 0.
  const int room = nlhs < 1 ? 1 : nlhs;
  const GmCreate create = [&out, room](int pos, std::size_t rows, std::size_t cols) {
    // The bandwidth's share of the spread comes with info.
    require(pos == kOutBwse ? room == 4 : (pos >= 0 && pos < kMaxOutputs && pos < room),
            "output position beyond nlhs");
    require(!out.made[pos], "output created twice");
    out.made[pos] = true;
    out.rows[pos] = rows;
    out.cols[pos] = cols;
    out.buf[pos].assign(rows * cols, fuzzbytes::unwritten());
    return out.buf[pos].empty() ? nullptr : out.buf[pos].data();
  };
  const GmSink sink = [&out](const GmMessage& m) { out.messages.push_back(m); };
  return gmsmooth_run(nlhs, nrhs, in.empty() ? nullptr : in.data(), create, sink, {}, nullptr, &out.info);
}

// A text argument (an option's name or value).
Arg text_arg(const char* text) {
  Arg a;
  a.desc.realdouble = false;
  a.desc.ischar = true;
  a.desc.rows = 1;
  a.desc.cols = std::strlen(text);
  std::strncpy(a.desc.text, text, sizeof a.desc.text - 1);
  a.desc.cut = std::strlen(text) >= sizeof a.desc.text;
  return a;
}

// A name-value option, good or bad as the bytes say: a name (mostly
// 'korder', in any case) and a value ('auto', another text, an order, any
// number, or an array).
void add_option(Bytes& b, std::vector<Arg>& args) {
  static const char* const names[] = {"korder", "KOrder", "kord", "", "korderkorderkorderkorderkorderkorder"};
  static const char* const texts[] = {"auto", "AUTO", "automatic", ""};
  const std::uint8_t sel = b.byte();
  args.push_back(text_arg(names[(sel & 7) < 5 ? 0 : (sel >> 3) % 5]));
  const std::uint8_t kind = b.byte();
  if (kind % 3 == 0) {
    args.push_back(text_arg(texts[(kind >> 2) % 4]));
    return;
  }
  Arg v;
  describe(v, 1, kind % 3 == 1 ? 1 : b.count(3));
  for (double& x : v.store) x = (kind & 8) ? b.any() : static_cast<double>(b.byte() % 7);
  finish(v);
  args.push_back(v);
}

bool same_bits(const double& a, const double& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool known_id(const char* id) {
  static const char* const kIds[] = {"gmsmooth:nargin", "gmsmooth:nargout",   "gmsmooth:badT",
                                     "gmsmooth:badDat", "gmsmooth:badTt",     "gmsmooth:badNue",
                                     "gmsmooth:badBin", "gmsmooth:badOption", "gmsmooth:badKorder",
                                     "gmsmooth:outOfMemory"};
  for (const char* k : kIds)
    if (std::strcmp(id, k) == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes b(data, size);
  const std::uint8_t head = b.byte();
  const int nrhs = (head & 0x80) ? static_cast<int>(b.byte() % 10) - 2 : 3 + head % 3;
  const int nlhs = (head & 0x40) ? static_cast<int>(b.byte() % 6) - 1 : 1 + (head >> 3) % 2;
  const std::size_t m = b.count(kMaxCurves);
  const std::size_t n = b.count(kMaxDesign);
  const std::size_t ntt = b.count(kMaxOutputPoints);

  // Only the arguments that the host would pass exist: reading past them is
  // an overrun that the sanitizer reports.
  const int given = nrhs < 0 ? 0 : (nrhs > kMaxInputs ? kMaxInputs : nrhs);
  std::vector<Arg> args(given);
  for (int pos = 0; pos < given; ++pos) {
    Arg& a = args[pos];
    switch (pos) {
      case kInT: shape_design(b, a, m, n); break;
      case kInDat: shape_matrix(b, a, m, n); break;
      case kInTt: shape_vector(b, a, ntt); break;
      case kInNue: shape_matrix(b, a, 1, 1); break;
      default:
        if (m == 1 && (b.byte() & 1)) {
          const std::size_t r = b.count(3);
          shape_matrix(b, a, r, b.count(3));  // a single curve takes any shape
        } else {
          shape_vector(b, a, m);
        }
        break;
    }
    const std::size_t len = a.store.size();
    std::vector<double> v;
    const std::uint8_t kind = b.byte();
    if (pos == kInT || pos == kInTt) {
      // Mostly ascending, sometimes any values.
      v = (kind % 4 == 0) ? b.values(len) : (len >= 2 && kind % 4 != 1) ? b.spread(len) : b.ascending(len);
    } else if (pos == kInNue) {
      v.assign(len, (kind & 1) ? b.any() : (static_cast<int>(b.byte() % 9) - 2) * 0.5);
    } else {
      v = b.values(len);
      // Infinite observations are rejected; mostly turn them into missing
      // values so that the curves get computed.
      if (pos == kInDat && (kind & 3) != 0) {
        for (double& x : v)
          if (std::isinf(x)) x = std::numeric_limits<double>::quiet_NaN();
      }
    }
    a.store = v;
    finish(a);
  }

  // Now and then a name-value option after the positional inputs; each
  // curve alone (below) gets it too.
  int nargs = nrhs;
  if (nrhs >= 3 && nrhs == given && b.byte() % 4 == 1) {
    add_option(b, args);
    for (Arg& a : args) finish(a);  // each points at its own storage where it now lies
    nargs = nrhs + 2;
  }

  Outputs out;
  const GmError err = run(nlhs, nargs, args, out);
  if (err) {
    require(known_id(err.id), "an error without one of the module's identifiers");
    require(err.text[0] != '\0', "empty error text");
    return 0;
  }

  // The inputs passed every check: t, dat and tt are real 2-D arrays.
  const std::size_t rows = args[kInDat].desc.rows;
  const std::size_t cols = std::max(args[kInTt].desc.rows, args[kInTt].desc.cols);
  require(out.made[kOutEst], "estimates not created");
  require(out.made[kOutBw] == (nlhs >= 2), "bandwidths created without being asked for");
  require(out.made[kOutSe] == (nlhs >= 3), "standard errors created without being asked for");
  require(out.info.size() == (nlhs == 4 ? rows : 0), "info records without being asked for, or not one per curve");
  if (nlhs == 4 && rows * cols > 0) {
    require(out.made[kOutBwse] && out.rows[kOutBwse] == rows && out.cols[kOutBwse] == cols,
            "bwse not made, or of the wrong size");
    for (std::size_t i = 0; i < rows * cols; ++i) {
      const double b = out.buf[kOutBwse][i];
      require(!fuzzbytes::is_unwritten(b), "bwse left unwritten");
      require(std::isnan(out.buf[kOutEst][i]) ? std::isnan(b) : (std::isnan(b) || b >= 0.0),
              "bwse negative, or a number where est is NaN");
    }
  }
  for (std::size_t r = 0; r < out.info.size(); ++r) {
    // The record's bandwidth is bw's; a curve without one has the empty record.
    const GmCurveInfo& c = out.info[r];
    require(same_bits(c.bandwidth, out.buf[kOutBw][r]), "info bandwidth other than bw");
    if (std::isnan(c.korder)) require(std::isnan(c.nobs) && !c.chosen && c.bound == Bound::None, "a half empty record");
    require(std::isnan(c.nobs) || (c.nobs >= 3 && c.nobs <= static_cast<double>(args[kInDat].desc.cols)),
            "info nobs beyond the observations");
  }
  require(out.rows[kOutEst] == rows && out.cols[kOutEst] == cols, "estimates of the wrong size");
  for (const double& x : out.buf[kOutEst]) require(!fuzzbytes::is_unwritten(x), "estimate left unwritten");
  if (nlhs >= 2) {
    require(out.rows[kOutBw] == rows && out.cols[kOutBw] == 1, "bandwidths of the wrong size");
    for (const double& x : out.buf[kOutBw]) require(!fuzzbytes::is_unwritten(x), "bandwidth left unwritten");
  }
  if (nlhs >= 3) {
    // A standard error for every estimate: NaN exactly where it is, never
    // negative.
    require(out.rows[kOutSe] == rows && out.cols[kOutSe] == cols, "standard errors of the wrong size");
    for (std::size_t k = 0; k < out.buf[kOutSe].size(); ++k) {
      const double se = out.buf[kOutSe][k];
      require(!fuzzbytes::is_unwritten(se), "standard error left unwritten");
      require(!(se < 0.0), "a negative standard error");
      if (std::isnan(out.buf[kOutEst][k])) require(std::isnan(se), "a NaN estimate with a standard error");
    }
  }
  for (std::size_t k = 0; k < out.messages.size(); ++k) {
    const GmMessage& msg = out.messages[k];
    require(msg.curve < rows, "a message about a curve that does not exist");
    require(k == 0 || out.messages[k - 1].curve <= msg.curve, "messages out of curve order");
    require(std::string(condition_name(msg.report.what)) != "Unknown", "a message of no known condition");
  }

  // The last curve again, on its own, without its missing observations and
  // without the output points that are not finite.
  if (rows == 0) return 0;
  const std::size_t r = rows - 1;
  const std::size_t nd = args[kInDat].desc.cols;
  // Its row of t when t is a matrix (of dat's size), in the order given.
  const bool tmatrix = std::min(args[kInT].desc.rows, args[kInT].desc.cols) > 1;
  std::vector<double> tk, yk;
  for (std::size_t i = 0; i < nd; ++i) {
    const double y = args[kInDat].store[r + i * rows];
    if (std::isnan(y)) continue;
    tk.push_back(args[kInT].store[tmatrix ? r + i * rows : i]);
    yk.push_back(y);
  }
  const std::vector<double>& tt = args[kInTt].store;
  std::vector<double> ttk;
  for (const double& x : tt)
    if (std::isfinite(x)) ttk.push_back(x);
  if (ttk.empty()) ttk = tt;  // no finite point: all estimates are NaN anyway
  const bool shorter = tk.size() < nd || ttk.size() < tt.size();
  if (rows == 1 && !shorter) return 0;

  const auto range = std::minmax_element(tk.begin(), tk.end());
  if (tk.size() < 3 || !(*range.first < *range.second)) {
    // Too few usable observations: a row of NaN and a NaN bandwidth.
    for (std::size_t j = 0; j < cols; ++j)
      require(std::isnan(out.buf[kOutEst][r + j * rows]), "a curve without data has a number");
    if (nlhs >= 2) require(std::isnan(out.buf[kOutBw][r]), "a curve without data has a bandwidth");
    return 0;
  }
  std::vector<Arg> one = args;
  describe(one[kInT], 1, tk.size());
  one[kInT].store = tk;
  describe(one[kInDat], 1, yk.size());
  one[kInDat].store = yk;
  describe(one[kInTt], 1, ttk.size());
  one[kInTt].store = ttk;
  if (nrhs == 5) {
    const std::vector<double>& bin = args[kInBin].store;
    const double bw = (rows == 1 || bin.size() == 1) ? (bin.empty() ? 0.0 : bin[0]) : bin[r];
    describe(one[kInBin], 1, 1);
    one[kInBin].store[0] = bw;
  }
  for (Arg& a : one) finish(a);  // the copies point at their own storage
  Outputs alone;
  require(!run(nlhs, nargs, one, alone), "a single curve of a good call rejected");
  std::size_t k = 0;
  for (std::size_t j = 0; j < cols; ++j) {
    const double& got = out.buf[kOutEst][r + j * rows];
    if (ttk.size() < tt.size() && !std::isfinite(tt[j])) {
      require(std::isnan(got), "an output point that is not finite has a number");
      continue;
    }
    if (nlhs >= 3) {
      require(same_bits(alone.buf[kOutSe][k], out.buf[kOutSe][r + j * rows]),
              "a curve's standard errors depend on other curves, missing values or other points");
    }
    if (nlhs == 4) {
      require(same_bits(alone.buf[kOutBwse][k], out.buf[kOutBwse][r + j * rows]),
              "a curve's bwse depends on other curves, missing values or other points");
    }
    require(same_bits(alone.buf[kOutEst][k++], got),
            "a curve's estimates depend on other curves, missing values or other points");
  }
  if (nlhs >= 2)
    require(same_bits(alone.buf[kOutBw][0], out.buf[kOutBw][r]),
            "a curve's bandwidth depends on other curves, missing values or other points");
  if (nlhs == 4) {
    const GmCurveInfo& a = alone.info[0];
    const GmCurveInfo& c = out.info[r];
    require(same_bits(a.variance, c.variance) && a.chosen == c.chosen && a.bound == c.bound &&
                same_bits(a.nobs, c.nobs) && a.refined == c.refined && same_bits(a.bwlogsd, c.bwlogsd),
            "a curve's info depends on other curves, missing values or other points");
  }
  return 0;
}
