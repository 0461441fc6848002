// Strided views of the caller's arrays: the library reads and writes them in
// place, whatever their layout (row-major, column-major, padded or with a
// stride between elements). Standard headers only.
#pragma once

#include <cstddef>

namespace gmsmooth {

// A read-only rows x cols matrix: element (r, i) at data[r * row_stride +
// i * col_stride]. data is read only where rows * cols > 0.
struct MatrixView {
  const double* data = nullptr;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t col_stride = 0;
  static MatrixView row_major(const double* d, std::size_t rows, std::size_t cols) {
    return {d, rows, cols, static_cast<std::ptrdiff_t>(cols), 1};
  }
  static MatrixView column_major(const double* d, std::size_t rows, std::size_t cols) {
    return {d, rows, cols, 1, static_cast<std::ptrdiff_t>(rows)};
  }
};

// A read-only vector of size elements: element i at data[i * stride].
struct VectorView {
  const double* data = nullptr;
  std::size_t size = 0;
  std::ptrdiff_t stride = 1;
};

// A writable matrix whose shape the call knows (the batch's curves x the
// plan's points): element (r, j) at data[r * row_stride + j * col_stride].
struct OutMatrix {
  double* data = nullptr;
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t col_stride = 0;
  // A matrix of `cols` columns stored row after row, or of `rows` rows
  // stored column after column.
  static OutMatrix row_major(double* d, std::size_t cols) { return {d, static_cast<std::ptrdiff_t>(cols), 1}; }
  static OutMatrix column_major(double* d, std::size_t rows) { return {d, 1, static_cast<std::ptrdiff_t>(rows)}; }
};

// A writable vector of one value per curve: element r at data[r * stride].
struct OutVector {
  double* data = nullptr;
  std::ptrdiff_t stride = 1;
};

}  // namespace gmsmooth
