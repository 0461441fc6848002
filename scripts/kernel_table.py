#!/usr/bin/env python3
"""Works out the kernel table of src/smoother/kernel.cpp and the Legendre tables
of src/smoother/momshift.cpp and src/smoother/momestimate.cpp in exact rationals,
and prints them in the form the code holds them.

    /usr/bin/python3 scripts/kernel_table.py [nue korder ...]

Without arguments it prints every pair of the table. Needs sympy (Debian's
python3-sympy).

The kernels. For (nue, korder) the interior kernel K is the polynomial of
degree korder with the parity of nue whose moments int_{-1}^{1} u^j K(u) du
are 0 for j < korder, j != nue, and (-1)^nue nue! for j = nue (u = (x - s) / h
falls as the position s rises), and which vanishes at u = -1 and u = 1. The
left boundary kernel for the boundary ratio q has all powers up to korder,
the same moments over [-1, q], and vanishes at u = -1. Both have as many
conditions as coefficients. The table holds the primitives Phi(u) = int_0^u K
without constant term; a boundary entry is sign / (1 + q)^(2 korder) times a
constant, the factor (1 - q)^2 where the power's parity is that of nue, and a
polynomial in q (or its square).

The plug-in constants of a pair are kervar = int K^2 and kermom =
|int u^korder K| over [-1, 1], which the rule uses rounded to four digits.
"""
import sys

import sympy as sp

u, q, d, r = sp.symbols('u q d r')
D, R = sp.symbols('D R')

PAIRS = [(0, 2), (0, 4), (0, 6), (1, 3), (1, 5), (2, 4), (2, 6), (3, 5), (4, 6), (5, 7), (6, 8)]


def conditions(kern, nue, korder, lo, hi, powers):
    eqs = []
    for j in powers:
        want = (-1) ** nue * sp.factorial(nue) if j == nue else 0
        eqs.append(sp.integrate(kern * u ** j, (u, lo, hi)) - want)
    return eqs


def interior(nue, korder):
    par = nue % 2
    cs = sp.symbols('c0:%d' % (korder + 1))
    free = [cs[j] for j in range(par, korder + 1, 2)]
    kern = sum(cs[j] * u ** j for j in range(par, korder + 1, 2))
    eqs = conditions(kern, nue, korder, -1, 1, range(par, korder, 2)) + [kern.subs(u, 1)]
    kern = sp.expand(kern.subs(sp.solve(eqs, free)))
    return kern, sp.Poly(sp.integrate(kern, (u, 0, u)), u)


def boundary(nue, korder):
    cs = sp.symbols('c0:%d' % (korder + 1))
    kern = sum(cs[j] * u ** j for j in range(korder + 1))
    eqs = conditions(kern, nue, korder, -1, q, range(korder)) + [kern.subs(u, -1)]
    kern = kern.subs(sp.solve(eqs, cs))
    return sp.Poly(sp.expand(sp.integrate(sp.expand(kern), (u, 0, u))), u)


def legendre_coef(expr, m):
    return sp.Rational(2 * m + 1, 2) * sp.integrate(sp.expand(expr * sp.legendre(m, u)), (u, -1, 1))


def boundary_entry(value, power, sign):
    """'constant [* d2] * [sq(]poly(q, {...})[)]' for one entry."""
    num = sp.Poly(sp.cancel(value * (1 + q) ** power * sign), q)
    content, prim = num.primitive()
    if prim.LC() < 0 and prim.eval(0) < 0:
        content, prim = -content, -prim
    quo, rem = sp.div(prim, sp.Poly((1 - q) ** 2, q))
    d2 = rem.is_zero
    if d2:
        prim = quo
    if prim.eval(0) < 0:
        content, prim = -content, -prim
    factors = sp.factor_list(prim.as_expr())
    square = factors[0] == 1 and all(e % 2 == 0 for _, e in factors[1])
    body = sp.Poly(sp.sqrt(sp.factor(prim.as_expr())), q) if square else prim
    coeffs = body.all_coeffs()[::-1]
    if coeffs[0] < 0:
        coeffs = [-c for c in coeffs]
    text = '%s.0' % content + (' * d2' if d2 else '')
    if coeffs != [1]:
        poly = 'poly(q, {%s})' % ', '.join(str(c) for c in coeffs)
        text += ' * ' + ('sq(%s)' % poly if square else poly)
    return text


def print_pair(nue, korder):
    kern, prim = interior(nue, korder)
    print('(%d, %d)' % (nue, korder))
    print('  interior primitive:', [prim.coeff_monomial(u ** j) for j in range(1, korder + 2)])
    weights = [legendre_coef(prim.as_expr(), m) for m in range(1, korder + 2)]
    print('  moment weights:', weights)
    kervar = sp.integrate(kern ** 2, (u, -1, 1))
    kermom = abs(sp.integrate(kern * u ** korder, (u, -1, 1)))
    print('  kervar %s = %.6g, kermom %s = %.6g' % (kervar, kervar, kermom, kermom))
    power, sign = 2 * korder, (-1 if nue % 2 else 1)
    print('  boundary: common factor %d / (1 + q)^%d' % (sign, power))
    bprim = boundary(nue, korder)
    for j in range(1, korder + 2):
        print('    c[%d] = %s;' % (j - 1, boundary_entry(bprim.coeff_monomial(u ** j), power, sign)))


def print_legendre_tables(kmax):
    print('coefficient of P_j in u^m:')
    for m in range(2, kmax + 1):
        print('  m = %d:' % m, ', '.join('(%d) %s' % (j, legendre_coef(u ** m, j))
                                        for j in range(m, 0, -2)))
    print('coefficient of P_m(u) in P_k(u + d), as d^((k - m) mod 2) times a polynomial in D = d^2:')
    for k in range(2, kmax + 1):
        for m in range(1, k):
            c = sp.expand(legendre_coef(sp.legendre(k, u + d), m))
            par = (k - m) % 2
            poly = sp.Poly(sp.expand(c / d ** par).subs(d, sp.sqrt(D)), D)
            print('  A(%d, %d) = d^%d * %s' % (k, m, par, poly.as_expr()))
    print('coefficient of P_m(u) in P_k(r u), as r^m times a polynomial in R = r^2:')
    for k in range(3, kmax + 1):
        for m in range(k - 2, 0, -2):
            c = legendre_coef(sp.legendre(k, r * u), m)
            poly = sp.Poly(sp.expand(c / r ** m).subs(r, sp.sqrt(R)), R)
            print('  B(%d, %d) = r^%d * %s' % (k, m, m, poly.as_expr()))


def main(argv):
    pairs = PAIRS
    if len(argv) > 1:
        vals = [int(a) for a in argv[1:]]
        pairs = list(zip(vals[0::2], vals[1::2]))
    for nue, korder in pairs:
        print_pair(nue, korder)
    print_legendre_tables(max(k for _, k in pairs) + 1)


if __name__ == '__main__':
    main(sys.argv)
