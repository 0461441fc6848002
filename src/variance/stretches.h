// Sums over long index ranges: formed in order on one thread, in stretches
// handed to the host's runner one at a time, so that a stop ends a long sum
// between stretches; or in blocks fixed by the range, side by side.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include "variance/variance.h"

// Indices per stretch (a few milliseconds of work each).
constexpr int kStretch = 1 << 20;

// Runs body(a, b) for the stretches [a, b) of [first, last) one after the
// other, each through run when there is one. False when run was stopped.
template <class Body>
bool in_order(int first, int last, const TaskRunner& run, Body body) {
  for (int a = first; a < last; a += kStretch) {
    const int b = std::min(last, a + kStretch);
    if (!run) {
      body(a, b);
    } else if (!run(1, [&](int) { body(a, b); })) {
      return false;
    }
  }
  return true;
}

// Indices per block of block_sums: some 0.1 ms of work for the cheapest
// terms, so that a pass of 10^7 indices has about 150 blocks to share.
constexpr int kSumBlock = 1 << 16;

// Sums of K values over the indices [first, last) in blocks fixed by the
// range alone: body(a, b, acc) adds the terms of a..b-1 to acc[0..K-1] in
// increasing index; the first block of kSumBlock indices (from first)
// starts from acc as given, every other from 0, the blocks run through run
// (side by side where it offers threads; one after the other without
// one), and their sums are added to one another in increasing block order
// on the calling thread. The result depends on the range alone, never on
// the runner or its threads; a range of one block is the plain sum in
// order. body may run on any thread, for blocks in any order. False when
// run was stopped (acc is then not written).
template <int K, class Body>
bool block_sums(int first, int last, const TaskRunner& run, std::array<double, K>& acc, Body body) {
  if (last <= first) return true;
  const int blocks = static_cast<int>((static_cast<long long>(last) - first + kSumBlock - 1) / kSumBlock);
  std::vector<std::array<double, K>> part(static_cast<std::size_t>(blocks));
  const auto one = [&](int j) {
    std::array<double, K>& p = part[static_cast<std::size_t>(j)];
    if (j == 0) {
      p = acc;
    } else {
      p.fill(0.0);
    }
    const int a = first + j * kSumBlock;
    body(a, static_cast<int>(std::min<long long>(last, static_cast<long long>(a) + kSumBlock)), p.data());
  };
  if (run) {
    if (!run(blocks, one)) return false;
  } else {
    for (int j = 0; j < blocks; ++j) one(j);
  }
  acc = part[0];
  for (int j = 1; j < blocks; ++j) {
    for (int v = 0; v < K; ++v) acc[v] = acc[v] + part[static_cast<std::size_t>(j)][v];
  }
  return true;
}

// True when pred(a, b) holds for every block [a, b) of [first, last) of
// kSumBlock indices, the blocks through run as in block_sums; false also
// when run was stopped (stopped is then set).
template <class Pred>
bool all_blocks(int first, int last, const TaskRunner& run, bool& stopped, Pred pred) {
  stopped = false;
  if (last <= first) return true;
  const int blocks = static_cast<int>((static_cast<long long>(last) - first + kSumBlock - 1) / kSumBlock);
  std::vector<char> ok(static_cast<std::size_t>(blocks), 1);
  const auto one = [&](int j) {
    const int a = first + j * kSumBlock;
    const int b = static_cast<int>(std::min<long long>(last, static_cast<long long>(a) + kSumBlock));
    ok[static_cast<std::size_t>(j)] = pred(a, b) ? 1 : 0;
  };
  if (run) {
    if (!run(blocks, one)) {
      stopped = true;
      return false;
    }
  } else {
    for (int j = 0; j < blocks; ++j) one(j);
  }
  return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}
