// The kernel table and the routines that read it.
//
// Every kernel is the polynomial of degree korder fixed by its moment
// conditions and its ends. The interior kernel of (nue, korder) has the
// parity of nue, the moments int u^j K(u) du over [-1, 1] of 0 for j <
// korder but (-1)^nue nue! for j = nue, and K(1) = K(-1) = 0: as many
// conditions as it has coefficients. The left boundary kernel for the ratio
// q has all korder + 1 powers, the same moments over [-1, q] and K(-1) = 0
// (the far end), again as many conditions as coefficients; at q = 1 it is
// the interior kernel, which meets them too. Its primitive's entries come
// out as sign / (1 + q)^(2 korder) times a polynomial in q, sign -1 for odd
// nue. scripts/kernel_table.py solves these conditions in exact rationals
// and prints every vector, interior and boundary, in the form the table
// holds them; it reproduces each entry below.
//
// Boundary kernels are rational in the boundary ratio q: for each pair a
// common factor +-1 / (1 + q)^p times a polynomial entry per power. Each
// entry is evaluated in the factored form in which it is tabulated: a
// constant, the factor (1 - q)^2 where present, and a polynomial in q (or
// its square) by Horner's scheme. Keeping (1 - q)^2 as a factor keeps those
// entries accurate near q = 1, where they vanish.
#include "smoother/kernel.h"

#include <initializer_list>

namespace {

// c[0] + c[1] q + c[2] q^2 + ... by Horner's scheme; c is not empty.
double poly(double q, std::initializer_list<double> c) {
  const double* p = c.end() - 1;
  double r = *p;
  while (p != c.begin()) r = r * q + *--p;
  return r;
}

double sq(double x) { return x * x; }

// Left-boundary entries of each pair before the common factor; d2 = (1 - q)^2.
using BoundaryEntries = void (*)(double q, double d2, Primitive& c);


struct Entry {
  Kernel kernel;
  Primitive interior;
  BoundaryEntries boundary;
  int power;    // the common factor of the boundary entries is
  double sign;  // sign / (1 + q)^power
  Primitive moment_weights;  // Legendre coefficients of the interior primitive
  PluginFactors plugin;
};

// The moment weights are the Legendre coefficients of the interior
// primitives, each the exact fraction rounded once.
const Entry kTable[11] = {
    {{0, 2},
     {0.75, 0, -0.25, 0, 0, 0, 0},
     [](double q, double d2, Primitive& c) {
       c[0] = 6.0 * poly(q, {1, -2, 3});
       c[1] = 9.0 * d2;
       c[2] = 4.0 * poly(q, {1, -2});
     },
     4, 1.0,
     {3.0 / 5.0, 0, -1.0 / 10.0, 0, 0, 0, 0},
     {true, 0.6, 0.2}},
    {{0, 4},
     {1.40625, 0, -1.5625, 0, 0.65625, 0, 0},
     [](double q, double d2, Primitive& c) {
       c[0] = 20.0 * poly(q, {1, -12, 78, -164, 165, -60, 10});
       c[1] = 100.0 * d2 * sq(poly(q, {1, -5, 1}));
       c[2] = 200.0 * poly(q, {1, -12, 33, -36, 14, -2});
       c[3] = 175.0 * d2 * poly(q, {1, -10, 3});
       c[4] = 56.0 * poly(q, {1, -12, 18, -4});
     },
     8, 1.0,
     {3.0 / 4.0, 0, -1.0 / 3.0, 0, 1.0 / 12.0, 0, 0},
     {true, 1.25, 0.04762}},
    {{0, 6},
     {2.05078125, 0, -4.78515625, 0, 5.16796875, 0, -1.93359375},
     [](double q, double d2, Primitive& c) {
       c[0] = 42.0 * poly(q, {1, -30, 465, -3000, 10050, -17772, 17430, -9240, 2625, -350, 21});
       c[1] = 441.0 * d2 * sq(poly(q, {1, -14, 36, -14, 1}));
       c[2] = 1960.0 * poly(q, {1, -30, 255, -984, 1902, -1956, 1065, -300, 39, -2});
       c[3] = 4410.0 * d2 * poly(q, {1, -28, 156, -308, 188, -42, 3});
       c[4] = 5292.0 * poly(q, {1, -30, 185, -440, 485, -250, 57, -4});
       c[5] = 3234.0 * d2 * poly(q, {1, -28, 108, -56, 5});
       c[6] = 792.0 * poly(q, {1, -30, 150, -200, 75, -6});
     },
     12, 1.0,
     {3.0 / 4.0, 0, -7.0 / 16.0, 0, 27.0 / 104.0, 0, -15.0 / 208.0},
     {}},
    {{1, 3},
     {0, -1.875, 0, 0.9375, 0, 0, 0},
     [](double q, double d2, Primitive& c) {
       c[0] = 60.0 * d2 * poly(q, {1, -4});
       c[1] = 120.0 * poly(q, {2, -6, 6, -1});
       c[2] = 300.0 * d2;
       c[3] = poly(q, {120, -180});
     },
     6, -1.0,
     {0, -5.0 / 7.0, 0, 3.0 / 14.0, 0, 0, 0},
     {true, 2.143, 0.4286}},
    {{1, 5},
     {0, -8.203125, 0, 11.484375, 0, -4.921875, 0},
     [](double q, double d2, Primitive& c) {
       c[0] = 420.0 * d2 * poly(q, {1, -18, 98, -176, 75, -10});
       c[1] = 2100.0 * poly(q, {2, -25, 120, -245, 238, -105, 20, -1});
       c[2] = 14700.0 * d2 * sq(poly(q, {1, -4, 1}));
       c[3] = 5880.0 * poly(q, {4, -35, 90, -95, 40, -6});
       c[4] = 17640.0 * d2 * poly(q, {1, -6, 2});
       c[5] = 2520.0 * poly(q, {2, -15, 20, -5});
     },
     10, -1.0,
     {0, -5.0 / 4.0, 0, 12.0 / 11.0, 0, -15.0 / 44.0, 0},
     {true, 11.93, 0.1515}},
    {{2, 4},
     {-6.5625, 0, 13.125, 0, -6.5625, 0, 0},
     [](double q, double d2, Primitive& c) {
       c[0] = 840.0 * poly(q, {1, -12, 28, -24, 5});
       c[1] = 2100.0 * d2 * poly(q, {3, -10, 1});
       c[2] = 1680.0 * poly(q, {9, -28, 27, -6});
       c[3] = 14700.0 * d2;
       c[4] = poly(q, {5040, -6720});
     },
     8, 1.0,
     {-3.0 / 2.0, 0, 7.0 / 3.0, 0, -5.0 / 6.0, 0, 0},
     {true, 35.0, 1.33}},
    {{2, 6},
     {-24.609375, 0, 103.359375, 0, -132.890625, 0, 54.140625},
     [](double q, double d2, Primitive& c) {
       c[0] = 5040.0 * poly(q, {2, -60, 489, -1786, 3195, -2952, 1365, -294, 21});
       c[1] = 52920.0 * d2 * poly(q, {3, -42, 188, -308, 156, -28, 1});
       c[2] = 141120.0 * poly(q, {6, -68, 291, -570, 555, -264, 57, -4});
       c[3] = 529200.0 * d2 * sq(poly(q, {2, -7, 2}));
       c[4] = 90720.0 * poly(q, {30, -228, 559, -582, 255, -40});
       c[5] = 582120.0 * d2 * poly(q, {3, -14, 5});
       c[6] = 221760.0 * poly(q, {2, -12, 15, -4});
     },
     12, 1.0,
     {-3.0 / 2.0, 0, 21.0 / 4.0, 0, -75.0 / 13.0, 0, 105.0 / 52.0},
     {true, 381.6, 0.6293}},
    {{3, 5},
     {0, 88.59375, 0, -147.65625, 0, 68.90625, 0},
     [](double q, double d2, Primitive& c) {
       c[0] = 15120.0 * d2 * poly(q, {1, -18, 38, -6});
       c[1] = 45360.0 * poly(q, {4, -35, 80, -70, 20, -1});
       c[2] = 352800.0 * d2 * poly(q, {2, -6, 1});
       c[3] = 151200.0 * poly(q, {8, -25, 24, -6});
       c[4] = 952560.0 * d2;
       c[5] = 70560.0 * poly(q, {4, -5});
     },
     10, -1.0,
     {0, 15.0 / 2.0, 0, -135.0 / 11.0, 0, 105.0 / 22.0, 0},
     {}},
    {{4, 6},
     {324.84375, 0, -1624.21875, 0, 2273.90625, 0, -974.53125},
     [](double q, double d2, Primitive& c) {
       c[0] = 332640.0 * poly(q, {1, -30, 171, -340, 285, -90, 7});
       c[1] = 1164240.0 * d2 * poly(q, {5, -56, 108, -28, 1});
       c[2] = 6652800.0 * poly(q, {5, -38, 85, -76, 25, -2});
       c[3] = 17463600.0 * d2 * poly(q, {5, -14, 3});
       c[4] = 4656960.0 * poly(q, {25, -78, 75, -20});
       c[5] = 76839840.0 * d2;
       c[6] = 3991680.0 * poly(q, {5, -6});
     },
     12, 1.0,
     {0, 0, -105.0 / 2.0, 0, 1155.0 / 13.0, 0, -945.0 / 26.0},
     {}},
    {{5, 7},
     {0, -10557.421875, 0, 36950.9765625, 0, -44341.171875, 0, 17419.74609375},
     [](double q, double d2, Primitive& c) {
       c[0] = 8648640.0 * d2 * poly(q, {1, -40, 262, -416, 131, -8});
       c[1] = 34594560.0 * poly(q, {6, -112, 546, -1050, 910, -336, 42, -1});
       c[2] = 181621440.0 * d2 * poly(q, {9, -80, 146, -48, 3});
       c[3] = 605404800.0 * poly(q, {10, -70, 154, -140, 50, -5});
       c[4] = 3995671680.0 * d2 * poly(q, {3, -8, 2});
       c[5] = 726485760.0 * poly(q, {18, -56, 54, -15});
       c[6] = 7420533120.0 * d2;
       c[7] = 285405120.0 * poly(q, {6, -7});
     },
     14, -1.0,
     {0, 0, 0, 945.0 / 2.0, 0, -819.0, 0, 693.0 / 2.0},
     {}},
    {{6, 8},
     {-39590.33203125, 0, 369509.765625, 0, -997676.3671875, 0, 1045184.765625, 0,
      -377427.83203125},
     [](double q, double d2, Primitive& c) {
       c[0] = 259459200.0 * poly(q, {1, -56, 624, -2464, 4340, -3696, 1456, -224, 9});
       c[1] = 1167566400.0 * d2 * poly(q, {7, -162, 845, -1284, 507, -54, 1});
       c[2] = 12108096000.0 * poly(q, {7, -104, 462, -868, 770, -312, 49, -2});
       c[3] = 59935075200.0 * d2 * poly(q, {7, -54, 95, -36, 3});
       c[4] = 32691859200.0 * poly(q, {35, -232, 504, -464, 175, -20});
       c[5] = 259718659200.0 * d2 * poly(q, {7, -18, 5});
       c[6] = 34248614400.0 * poly(q, {49, -152, 147, -42});
       c[7] = 834809976000.0 * d2;
       c[8] = 24735110400.0 * poly(q, {7, -8});
     },
     16, 1.0,
     {0, 0, 0, 0, -10395.0 / 2.0, 0, 155925.0 / 17.0, 0, -135135.0 / 34.0},
     {}},
};

const Entry* find(const Kernel& k) {
  for (const Entry& e : kTable) {
    if (e.kernel == k) return &e;
  }
  return nullptr;
}

}  // namespace

const std::array<Kernel, 11>& supported_kernels() {
  static constexpr std::array<Kernel, 11> kAll = {
      Kernel{0, 2}, Kernel{0, 4}, Kernel{0, 6}, Kernel{1, 3}, Kernel{1, 5}, Kernel{2, 4},
      Kernel{2, 6}, Kernel{3, 5}, Kernel{4, 6}, Kernel{5, 7}, Kernel{6, 8}};
  return kAll;
}

bool supported(const Kernel& k) { return find(k) != nullptr; }

Primitive interior_primitive(const Kernel& k) {
  const Entry* e = find(k);
  return e ? e->interior : Primitive{};
}

Primitive boundary_primitive(const Kernel& k, double q, Side side) {
  const Entry* e = find(k);
  if (!e) return Primitive{};
  // At q = 1 both boundary kernels are the interior kernel. The general
  // evaluation reaches the interior values there too, but its vanishing
  // entries may come out as -0 and mirroring would negate the zeros;
  // returning the interior vector makes the two identical bit for bit.
  if (q == 1.0) return e->interior;

  Primitive c{};
  e->boundary(q, (1.0 - q) * (1.0 - q), c);
  double onepq = 1.0;
  for (int i = 0; i < e->power; ++i) onepq *= 1.0 + q;
  const double factor = e->sign / onepq;
  for (int j = 0; j <= k.korder; ++j) c[j] *= factor;

  // Right boundary: the primitive of (-1)^nue K(-u), supported on [-q, 1],
  // negates the powers of the parity of nue.
  if (side == Side::Right) {
    const int k0 = (k.nue % 2 == 1) ? 1 : 2;
    for (int j = k0; j <= k.korder; j += 2) c[j - 1] = -c[j - 1];
  }
  return c;
}

const double* interior_moment_weights(const Kernel& k) {
  const Entry* e = find(k);
  return e ? e->moment_weights.data() : nullptr;
}

bool interior_from_moments(const Kernel& k, const double* mom, double& estx) {
  const Entry* e = find(k);
  if (!e) return false;
  // The weighted sum over the moments the primitive uses, in rising order.
  double sum = 0.0;
  for (int j = 0; j <= k.korder; ++j) {
    if (e->moment_weights[j] != 0.0) sum = sum + e->moment_weights[j] * mom[j];
  }
  estx = sum;
  return true;
}

PluginFactors plugin_factors(const Kernel& k) {
  const Entry* e = find(k);
  return e ? e->plugin : PluginFactors{};
}
