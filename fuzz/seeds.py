#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

Each seed spells out, byte by byte, an input in the decoding of
fuzz/fuzzbytes.h and the targets, so that fuzzing starts from calls that
reach deep into the estimator (good shapes, ascending design points, smooth
data with a few missing values) as well as from the classic bad calls.
Run it again after changing the decoding.
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def count(v):
    """Bytes that the count decoder reads as v (v < 64 or two bytes)."""
    if v < 8:
        return [v]
    if v < 64:
        return [128, v]
    return [224, v >> 8, v & 255]


def uniform(base_byte=128, scale_byte=0):
    """An ascending vector base + step * i (mode 2)."""
    return [2, base_byte, scale_byte]


def stepped(n, seed, base_byte=128, scale_byte=0, ties=False):
    """An ascending vector base + step * k with k from the bytes (mode 0)."""
    ks = [(i * 7 + seed) % 32 for i in range(n)]
    if ties:
        ks = [k // 4 * 4 for k in ks]
    return [0, base_byte, scale_byte] + ks


def smooth(n, amp_byte=0, seed=0):
    """Values amp * sin(0.37 i) + noise (mode 1)."""
    return [1, amp_byte] + [(i * 73 + seed * 31) % 256 for i in range(n)]


def gappy(n, seed=0):
    """Values amp * (byte - 128) with a special value now and then (mode 2);
    the special values are mostly NaN (selector 0)."""
    out = [2, 0]
    for i in range(n):
        if (i * 5 + seed) % 11 == 0:
            out += [0, 0]          # a special value: NaN
        else:
            out += [200, 128 + int(40 * math.sin(0.3 * i + seed)) % 100]
    return out


def gateway_seeds():
    seeds = {}
    # One curve, three inputs, both outputs.
    n, ntt = 50, 20
    seeds["one_curve"] = ([9] + count(1) + count(n) + count(ntt)
                          + [21, 2] + uniform()
                          + [4, 1] + smooth(n, 0)
                          + [21, 2] + uniform(128, 1))
    # Two curves with missing values and the first derivative.
    m, n, ntt = 2, 40, 12
    seeds["missing_nue1"] = ([10] + count(m) + count(n) + count(ntt)
                             + [5, 2] + uniform()
                             + [4, 1] + gappy(m * n, 3)
                             + [21, 2] + uniform(128, 0)
                             + [4, 0, 4])
    # Two curves, given bandwidths, second derivative, tied design points.
    m, n, ntt = 2, 30, 9
    seeds["bandwidth_nue2_ties"] = ([11] + count(m) + count(n) + count(ntt)
                                    + [21, 3] + stepped(n, 1, ties=True)
                                    + [4, 1] + smooth(m * n, 12, 2)
                                    + [5, 2] + uniform(130, 0)
                                    + [4, 0, 6]
                                    + [5, 0, 3, 0])
    # The same with one bandwidth (a 1x1 bin) for both curves.
    seeds["scalar_bin"] = ([11] + count(m) + count(n) + count(ntt)
                           + [21, 3] + stepped(n, 1, ties=True)
                           + [4, 1] + smooth(m * n, 12, 2)
                           + [5, 2] + uniform(130, 0)
                           + [4, 0, 6]
                           + [0, 1, 1, 0, 3, 0])
    # No output named (nlhs = 0): the estimates are made all the same.
    seeds["no_output"] = [0x40, 1] + seeds["missing_nue1"][1:]
    # Three outputs: the standard errors as well.
    seeds["three_outputs"] = [0x40, 4] + seeds["missing_nue1"][1:]
    # Four outputs: the records of info as well (a curve without enough data).
    seeds["four_outputs"] = [0x40, 5] + seeds["missing_nue1"][1:]
    # A huge range of design points and a tiny one.
    n, ntt = 25, 7
    seeds["huge_range"] = ([9] + count(1) + count(n) + count(ntt)
                           + [21, 2] + uniform(128, 9)
                           + [4, 1] + smooth(n, 9)
                           + [21, 2] + uniform(128, 9))
    seeds["tiny_range"] = ([9] + count(1) + count(n) + count(ntt)
                           + [21, 2] + uniform(132, 3)
                           + [4, 1] + smooth(n, 0)
                           + [21, 2] + uniform(132, 3))
    # Design points one step of the representable numbers apart at the end.
    seeds["one_ulp"] = ([9] + count(1) + count(n) + count(ntt)
                        + [21, 2] + uniform(132, 4)
                        + [4, 1] + smooth(n, 0)
                        + [21, 2] + uniform(132, 4))
    # Design points in no order: a vector t, and a matrix t of one design
    # per curve (selector 101), both of smooth values out of order.
    m, n, ntt = 2, 30, 10
    seeds["unsorted_t"] = ([9] + count(1) + count(n) + count(ntt)
                           + [21, 0] + smooth(n, 0, 4)
                           + [4, 1] + smooth(n, 0)
                           + [21, 2] + uniform(128, 1))
    seeds["matrix_t"] = ([9] + count(m) + count(n) + count(ntt)
                         + [101, 0] + smooth(m * n, 0, 5)
                         + [4, 1] + gappy(m * n, 2)
                         + [21, 2] + uniform(128, 1))
    # Bad calls: too many inputs (and a negative output count), t of another
    # class, 3-D dat.
    seeds["bad_counts"] = [0x80 | 0x40, 9, 0] + count(1) + count(5) + count(3)
    seeds["bad_class"] = [9] + count(1) + count(10) + count(4) + [4, 2] + uniform()
    seeds["bad_dims"] = [9] + count(2) + count(10) + count(4) + [21, 2] + uniform() + [2, 1]
    return seeds


def kernsmooth_seeds():
    seeds = {}
    for pair in range(9):
        n, ntt = 20 + 9 * pair, 15
        seeds["pair%d" % pair] = ([pair] + count(n - 2) + [0] + count(ntt)
                                  + uniform()
                                  + smooth(n, 0, pair)
                                  + [1]
                                  + [0, 1, 3]
                                  + [2] + [(37 * i) % 256 for i in range(ntt)])
    # A sequence of its own and ties in t, for the slope.
    n, ntt = 60, 10
    seeds["ties"] = ([3] + count(n - 2) + [0] + count(ntt)
                     + stepped(n, 5, ties=True)
                     + smooth(n, 0)
                     + [0] + uniform(128, 1)
                     + [0, 1, 2]
                     + [1] + [(53 * i) % 256 for i in range(ntt)])
    return seeds


def resvar_seeds():
    return {
        "uniform": count(30 - 3) + uniform() + smooth(30, 0) + [8],
        "ties": count(40 - 3) + stepped(40, 2, ties=True) + smooth(40, 0, 1) + [5],
        "three": count(0) + stepped(3, 0) + [2, 0, 0, 128, 200, 129, 200, 127] + [3],
    }


def main():
    for target, seeds in (("fuzz_gateway", gateway_seeds()),
                          ("fuzz_kernsmooth", kernsmooth_seeds()),
                          ("fuzz_resvar", resvar_seeds())):
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(bytes(b & 255 for b in data))


if __name__ == "__main__":
    main()
