// Decoding of fuzzer bytes into sizes, flags and doubles that reach the hard
// cases of the numerical core: NaN, infinities, denormals, values near the
// overflow limit, ties, tiny and huge ranges.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace fuzzbytes {

// Marks an output element that nothing has written. A quiet NaN with a
// payload that arithmetic never creates on its own; decoded inputs never
// carry it, so finding it in an output means the element was left unwritten.
inline double unwritten() {
  const std::uint64_t bits = 0x7ff80000000dead1ULL;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline bool is_unwritten(const double& d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits == 0x7ff80000000dead1ULL;
}

// Reads the input front to back; past its end every read gives zeros, so
// any input decodes to something.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : p_(data), left_(size) {}

  std::uint8_t byte() {
    if (left_ == 0) return 0;
    --left_;
    return *p_++;
  }

  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v = (v << 8) | byte();
    return v;
  }

  // A count in 0..hi, small counts much more likely than large ones.
  int count(const int& hi) {
    const std::uint8_t sel = byte();
    int v;
    if (sel < 128) {
      v = sel % 8;
    } else if (sel < 224) {
      v = byte() % 64;
    } else {
      v = static_cast<int>(((std::uint32_t{byte()} << 8) | byte()) % (static_cast<std::uint32_t>(hi) + 1));
    }
    return std::min(v, hi);
  }

  // Any double, with the special values much more likely than raw bits give.
  double any() {
    const std::uint8_t sel = byte();
    switch (sel % 24) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return std::numeric_limits<double>::infinity();
      case 2: return -std::numeric_limits<double>::infinity();
      case 3: return std::numeric_limits<double>::denorm_min();
      case 4: return -std::numeric_limits<double>::denorm_min() * (1 + byte());
      case 5: return 1e308;
      case 6: return -1e308;
      case 7: return DBL_MAX;
      case 8: return 0.0;
      case 9: return -0.0;
      case 10: return DBL_MIN;
      case 11: return DBL_EPSILON * (byte() - 128);
      case 12:
      case 13: {
        double d;
        const std::uint64_t bits = u64();
        std::memcpy(&d, &bits, sizeof d);
        return std::isnan(d) ? std::numeric_limits<double>::quiet_NaN() : d;
      }
      default: return (static_cast<int>(byte()) - 128) / 16.0;
    }
  }

  // A scale for the spacing of a sequence: from denormal to near overflow.
  double scale() {
    static const double kScales[] = {1.0,     0.125,   1e-3,   1e-12,  1e-300, 4.9e-324,
                                     1e3,     1e12,    1e150,  1e300,  1e306,  2.2e-16,
                                     1.0,     0.01,    100.0,  1.0};
    return kScales[byte() % 16];
  }

  // n values base + scale * k with small k, in ascending order: ties come
  // from repeated k, tiny and huge ranges from the scale, overflow from huge
  // scales. raw = true mixes in any doubles (NaN replaced by 0), also sorted.
  std::vector<double> ascending(const std::size_t& n) {
    std::vector<double> v(n);
    const std::uint8_t mode = byte();
    const double base = (mode & 1) ? any() : (static_cast<int>(byte()) - 128) / 4.0;
    const double step = scale();
    const bool raw = (mode & 6) == 6;
    const bool uniform = (mode & 6) == 2;
    for (std::size_t i = 0; i < n; ++i) {
      double x;
      if (raw && (byte() & 1)) {
        x = any();
      } else if (uniform) {
        x = base + step * static_cast<double>(i);
      } else {
        x = base + step * static_cast<double>(byte() % 32);
      }
      v[i] = std::isnan(x) ? 0.0 : x;
    }
    std::sort(v.begin(), v.end());
    return v;
  }

  // As ascending, but with first < last: the ends are moved apart by one
  // step of the representable numbers when they meet. Needs n >= 2.
  std::vector<double> spread(const std::size_t& n) {
    std::vector<double> v = ascending(n);
    const double inf = std::numeric_limits<double>::infinity();
    if (!(v[0] < v[n - 1])) v[n - 1] = std::nextafter(v[n - 1], inf);
    if (!(v[0] < v[n - 1])) v[0] = std::nextafter(v[0], -inf);
    return v;
  }

  // n doubles: any values, a smooth curve, or a curve with special values
  // sprinkled in.
  std::vector<double> values(const std::size_t& n) {
    std::vector<double> v(n);
    const std::uint8_t mode = byte() % 4;
    const double amp = scale();
    for (std::size_t i = 0; i < n; ++i) {
      switch (mode) {
        case 0: v[i] = any(); break;
        case 1: v[i] = amp * std::sin(0.37 * static_cast<double>(i)) + (byte() - 128) / 512.0; break;
        case 2: v[i] = (byte() < 16) ? any() : amp * (static_cast<int>(byte()) - 128); break;
        default: v[i] = amp; break;
      }
    }
    return v;
  }

 private:
  const std::uint8_t* p_;
  std::size_t left_;
};

// Reports a broken property and aborts, so that libFuzzer keeps the input.
inline void require(const bool& cond, const char* what) {
  if (cond) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace fuzzbytes
