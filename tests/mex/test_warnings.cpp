// The warnings of a call: one per kind, with its identifier, in the order in
// which the kinds first occur, each listing the curves it concerns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "mex/warnings.h"
#include "testutil.h"

namespace {

using Issued = std::vector<std::pair<std::string, std::string>>;  // id, text

// Replays the messages into a fresh GmWarnings and reads back what the user would see, one pair
// per kind. The argument curves is the number of curves in the call, not the number of messages:
// with 1 the text carries no curve list, with more it names the curves even when only one is
// concerned. Messages that raise no warning give an empty result.
Issued issue(const std::vector<GmMessage>& messages, std::size_t curves) {
  GmWarnings w;
  for (const GmMessage& m : messages) w.add(m);
  Issued out;
  // The warnings are read only after the last message is in, because a later message can still
  // change the text of an earlier kind: its curve list, its plural or its side.
  for (int k = 0; k < w.count(); ++k) {
    const GmWarning g = w.warning(k, curves);
    // The pair is built from std::string, so the result owns its text after w is gone and the
    // tests compare characters, not pointers.
    out.emplace_back(g.id, g.text);
  }
  return out;
}

// Every condition a curve can report, in a call of one curve: the
// identifier and the text in the user's words.
TEST(Warnings, EachConditionOfASingleCurve) {
  // The number after a condition means something different for each: the distinct points needed
  // for MissingData, the order set for KernelOrder, the bound for BandwidthClamped (1 lower, 2
  // upper) and the side for UnreliableEnd (1 left, 3 both). Rows without a number are conditions
  // whose text does not depend on one.
  const std::vector<std::pair<Report, std::pair<const char*, const char*>>> cases = {
      {{Condition::ExtrapolationLeft},
       {"gmsmooth:extrapolation",
        "output points lie beyond the data on the left; the bandwidth is not optimised for them"}},
      {{Condition::ExtrapolationRight},
       {"gmsmooth:extrapolation",
        "output points lie beyond the data on the right; the bandwidth is not optimised for them"}},
      {{Condition::ExtrapolationBoth},
       {"gmsmooth:extrapolation",
        "output points lie beyond the data on both sides; the bandwidth is not optimised for them"}},
      {{Condition::PluginBandwidth},
       {"gmsmooth:pluginBandwidth",
        "the given bandwidth is not positive; the plug-in rule chose the bandwidth instead"}},
      {{Condition::FunctionalLeft},
       {"gmsmooth:functionalInterval", "the interval the bandwidth is chosen on reaches beyond the data on the left"}},
      {{Condition::FunctionalBoth},
       {"gmsmooth:functionalInterval", "the interval the bandwidth is chosen on reaches beyond the data on both sides"}},
      {{Condition::MissingData, 3},
       {"gmsmooth:missingData",
        "fewer than 3 distinct design points among the usable observations; the estimates and the bandwidth are "
        "NaN"}},
      {{Condition::MissingData, 5},
       {"gmsmooth:missingData",
        "fewer than 5 distinct design points among the usable observations; the estimates and the bandwidth are "
        "NaN"}},
      {{Condition::NoBandwidth},
       {"gmsmooth:noBandwidth",
        "no bandwidth could be chosen, the values being beyond the range of double precision; the estimates are NaN"}},
      {{Condition::KernelOrder, 4}, {"gmsmooth:kernelOrder", "the kernel order is not allowed; it is set to 4"}},
      {{Condition::ZeroVariance},
       {"gmsmooth:zeroVariance",
        "the residual variance is 0 (noise-free data); the bandwidth is at its lower bound, and derivatives are "
        "then poor"}},
      {{Condition::SparseInterval},
       {"gmsmooth:sparseInterval",
        "the interval the bandwidth is chosen on holds fewer than 10 % of the design points; the bandwidth is "
        "chosen from few points"}},
      {{Condition::BandwidthClamped, 1},
       {"gmsmooth:bandwidthClamped",
        "the given bandwidth lies outside its bounds; it is set to its lower bound, a multiple of the mean "
        "spacing of the design, and bw reports the bandwidth used"}},
      {{Condition::BandwidthClamped, 2},
       {"gmsmooth:bandwidthClamped",
        "the given bandwidth lies outside its bounds; it is set to its upper bound, half the range of the data, "
        "and bw reports the bandwidth used"}},
      {{Condition::BandwidthAtBound},
       {"gmsmooth:bandwidthAtBound",
        "the bandwidth chosen ends at its lower bound: the data are too few or too rough for this derivative, "
        "or almost free of noise"}},
      {{Condition::WindowInOneCell},
       {"gmsmooth:windowInOneCell",
        "output points lie in a gap of the design wider than the window; the derivative there is estimated as 0, "
        "with standard error 0"}},
      {{Condition::UnreliableEnd, 1},
       {"gmsmooth:unreliableEnd",
        "derivative estimates near an end of the data are unreliable, on the left: the window there holds fewer "
        "than korder + 2 design points or more than half of them (info.unreliable); a peak or trough there may "
        "come from the boundary kernel, not from the data"}},
      {{Condition::UnreliableEnd, 3},
       {"gmsmooth:unreliableEnd",
        "derivative estimates near an end of the data are unreliable, on both sides: the window there holds "
        "fewer than korder + 2 design points or more than half of them (info.unreliable); a peak or trough "
        "there may come from the boundary kernel, not from the data"}},
  };
  for (const auto& [rep, want] : cases) {
    // One message, the report of curve 0, in a call of one curve: the expected texts therefore
    // have no "(curve 1)" in them.
    const Issued got = issue({{rep, 0}}, 1);
    ASSERT_EQ(got.size(), 1u);
    // The table holds const char*, so the expected pair is converted to strings first. The outer
    // parentheses keep the comma between the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ(got[0], (std::pair<std::string, std::string>(want.first, want.second)));
    // Nothing of the estimator's own wording reaches the user.
    EXPECT_EQ(got[0].second.find("zederi"), std::string::npos);
  }
  // The failures that stop an estimate are errors of the call, not warnings.
  EXPECT_TRUE(issue({{{Condition::Interrupted}, 0}, {{Condition::TooFewData}, 0}, {{Condition::TooFewDistinct, 4}, 0}},
                    1)
                  .empty());
}

// The curve list: up to three curves by number, the rest counted; a curve
// that reports a kind twice counts once.
TEST(Warnings, OneWarningPerKindListsItsCurves) {
  // Curves are numbered from 0 in a message and from 1 in the text, so {1} reads "curve 2". In {1,
  // 1, 4} the repeated curve is listed once; in {0, 1, 2, 6} three are named and 4 - 3 = 1 is
  // counted.
  const std::vector<std::pair<std::vector<std::size_t>, const char*>> cases = {
      {{1}, " (curve 2)"},
      {{1, 1, 4}, " (curves 2 and 5)"},
      {{0, 1, 2}, " (curves 1, 2 and 3)"},
      {{0, 1, 2, 6}, " (curves 1, 2, 3 and 1 more)"},
  };
  for (const auto& [curves, list] : cases) {
    std::vector<GmMessage> ms;
    for (const std::size_t r : curves) ms.push_back({{Condition::MissingData, 3}, r});
    // The call has 10 curves, more than the highest index in the table (6), so the list appears
    // even in the row with a single curve.
    const Issued got = issue(ms, 10);
    ASSERT_EQ(got.size(), 1u);
    // The wording turns singular for one curve. The size counts messages, not distinct curves,
    // which serves the rows above; a row such as {1, 1} would need a count without repeats.
    const std::string tail = curves.size() == 1 ? "the estimates and the bandwidth are NaN"
                                                : "their estimates and bandwidths are NaN";
    EXPECT_EQ(got[0].second,
              std::string("fewer than 3 distinct design points among the usable observations") + list + "; " + tail);
  }
  // Curves that need different numbers of distinct points (a bandwidth
  // given for some, chosen for others) each have fewer than the largest.
  EXPECT_EQ(issue({{{Condition::MissingData, 3}, 0}, {{Condition::MissingData, 4}, 2}, {{Condition::MissingData, 3}, 5}},
                  6)[0]
                .second,
            "fewer than 4 distinct design points among the usable observations (curves 1, 3 and 6); their estimates "
            "and bandwidths are NaN");
  std::vector<GmMessage> many;
  for (std::size_t r = 0; r < 10000; ++r) many.push_back({{Condition::ExtrapolationLeft}, r});
  // Comparing the whole result also checks that 10000 messages make a single warning. Three curves
  // are named and 10000 - 3 = 9997 counted, so the text stays short however many curves report.
  EXPECT_EQ(issue(many, 10000),
            (Issued{{"gmsmooth:extrapolation",
                     "output points lie beyond the data on the left (curves 1, 2, 3 and 9997 more); the bandwidth "
                     "is not optimised for them"}}));
}

// Left, right and both are one kind; the text says which side, or that the
// sides differ between curves.
TEST(Warnings, SidesOfOneKindAcrossCurves) {
  // Both curves report the same side, so the text can name it; indices 0 and 3 become curves 1 and
  // 4.
  EXPECT_EQ(issue({{{Condition::FunctionalRight}, 0}, {{Condition::FunctionalRight}, 3}}, 5)[0].second,
            "the interval the bandwidth is chosen on reaches beyond the data on the right (curves 1 and 4)");
  // Left for one curve and both sides for another still make one warning, but no single side is
  // true of both curves, so the text says that it depends on the curve.
  const Issued mixed = issue({{{Condition::ExtrapolationLeft}, 0}, {{Condition::ExtrapolationBoth}, 2}}, 3);
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0].second,
            "output points lie beyond the data on one side or both, depending on the curve (curves 1 and 3); the "
            "bandwidth is not optimised for them");
  // The bounds of a clamped bandwidth likewise.
  EXPECT_EQ(issue({{{Condition::BandwidthClamped, 2}, 0}, {{Condition::BandwidthClamped, 2}, 1}}, 2)[0].second,
            "the given bandwidth lies outside its bounds (curves 1 and 2); it is set to its upper bound, half the "
            "range of the data, and bw reports the bandwidths used");
  // Here one curve is clamped to the lower bound (1) and the other to the upper (2), so the text
  // names neither bound alone.
  EXPECT_EQ(issue({{{Condition::BandwidthClamped, 1}, 0}, {{Condition::BandwidthClamped, 2}, 3}}, 5)[0].second,
            "the given bandwidth lies outside its bounds (curves 1 and 4); it is set to the lower or the upper "
            "bound, depending on the curve, and bw reports the bandwidths used");
}

// Kinds in the order of their first occurrence, whatever comes after.
TEST(Warnings, KindsInTheOrderTheyFirstOccur) {
  // Five messages of three kinds. The repeats from curve 2 join the warnings already begun and do
  // not move them, so the plug-in stays first although it also occurs after the missing data.
  const Issued got = issue({{{Condition::PluginBandwidth}, 0},
                            {{Condition::ExtrapolationRight}, 0},
                            {{Condition::MissingData}, 1},
                            {{Condition::PluginBandwidth}, 2},
                            {{Condition::ExtrapolationRight}, 2}},
                           3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].first, "gmsmooth:pluginBandwidth");
  EXPECT_EQ(got[1].first, "gmsmooth:extrapolation");
  EXPECT_EQ(got[2].first, "gmsmooth:missingData");
  // Messages one and four are merged: indices 0 and 2 read "curves 1 and 3", and two curves turn
  // "bandwidth" into "bandwidths" at the end.
  EXPECT_EQ(got[0].second,
            "the given bandwidth is not positive (curves 1 and 3); the plug-in rule chose the bandwidths instead");
}

// Fed by gmsmooth_run's sink: a call of three curves, the second without
// enough data, with output points right of the data.
TEST(Warnings, FedByTheCallsSink) {
  const int n = 40;
  const auto t = testutil::uniform(n, 0.0, 1.0 / (n - 1));
  // Column by column, one row per curve: the value of curve r at point i is at 3 * i + r.
  std::vector<double> dat(3 * n);
  for (int i = 0; i < n; ++i) {
    dat[3 * i] = std::sin(4.0 * t[i]) + 0.1 * std::sin(91.0 * i);
    // Two usable observations give at most two distinct points, one short of the three that the
    // expected text asks for.
    dat[3 * i + 1] = i < 2 ? 1.0 : NAN;
    dat[3 * i + 2] = std::cos(3.0 * t[i]) + 0.1 * std::sin(57.0 * i);
  }
  // Only 1.2 lies beyond the data; 0.5 is inside, so the warning speaks of the right side alone.
  const std::vector<double> tt = {0.5, 1.2};
  GmArray in[kMaxInputs];
  in[kInT] = {t.data(), 1, static_cast<std::size_t>(n)};
  in[kInDat] = {dat.data(), 3, static_cast<std::size_t>(n)};
  in[kInTt] = {tt.data(), 1, 2};
  std::vector<double> est, bw;
  // Two outputs are asked for, so a position other than kOutEst is taken as the bandwidths. The
  // vectors live outside the callback because the call writes through the pointer after it
  // returns.
  const GmCreate create = [&](int pos, std::size_t rows, std::size_t cols) {
    std::vector<double>& v = pos == kOutEst ? est : bw;
    v.assign(rows * cols, 0.0);
    return v.data();
  };
  GmWarnings w;
  // The sink feeds w while the call runs, so w is declared before it. The error converts to true
  // on failure; missing data in one curve must not be one.
  ASSERT_FALSE(gmsmooth_run(2, 3, in, create, [&w](const GmMessage& m) { w.add(m); }));
  ASSERT_EQ(w.count(), 3);
  // Curve 2 is not listed, although the output points are shared by all three curves: it has no
  // estimates to extrapolate and reports only its missing data.
  EXPECT_EQ(std::string(w.warning(0, 3).text),
            "output points lie beyond the data on the right (curves 1 and 3); the bandwidth is not optimised for "
            "them");
  EXPECT_STREQ(w.warning(1, 3).id, "gmsmooth:missingData");
  EXPECT_EQ(std::string(w.warning(1, 3).text),
            "fewer than 3 distinct design points among the usable observations (curve 2); the estimates and the "
            "bandwidth are NaN");
  // The third curve's wiggle of 57 radians a point is too rough for the
  // plug-in: it ends at its lower bound there.
  EXPECT_STREQ(w.warning(2, 3).id, "gmsmooth:bandwidthAtBound");
  // In this text the curve list stands before a colon, not a semicolon as in the two warnings
  // above.
  EXPECT_EQ(std::string(w.warning(2, 3).text),
            "the bandwidth chosen ends at its lower bound (curve 3): the data are too few or too rough for this "
            "derivative, or almost free of noise");
}

}  // namespace
