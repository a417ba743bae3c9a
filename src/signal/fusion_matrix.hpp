// Fixed-size matrices of 64-bit floats stored column by column (element (r, c) at r + R·c), for
// the fusion filters: products, transpose, identity and sums, all by value and without
// allocation. Every product sums its terms in ascending inner index from +0, so a result does not
// depend on how the loops are arranged.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

template <std::size_t R, std::size_t C>
struct Mat {
    static constexpr std::size_t rows = R;
    static constexpr std::size_t cols = C;
    std::array<double, R * C> a{};  // column by column

    double& operator()(std::size_t r, std::size_t c) { return a[r + R * c]; }
    double operator()(std::size_t r, std::size_t c) const { return a[r + R * c]; }
    // Column c as a contiguous run of R values.
    double* col(std::size_t c) { return a.data() + R * c; }
    const double* col(std::size_t c) const { return a.data() + R * c; }

    static Mat identity() {
        static_assert(R == C);
        Mat m;
        for (std::size_t i = 0; i < R; ++i) m(i, i) = 1.0;
        return m;
    }

    friend bool operator==(const Mat&, const Mat&) = default;
};

template <std::size_t N>
using Vec = Mat<N, 1>;

// left × right. Each element is the sum over k = 0, 1, … of left(r, k)·right(k, c), accumulated
// in that order; the loops run column-wise (a scaled column of `left` added into the result), which
// gives the same sums as the textbook triple loop.
template <std::size_t R, std::size_t K, std::size_t C>
Mat<R, C> mul(const Mat<R, K>& left, const Mat<K, C>& right) {
    Mat<R, C> out;
    for (std::size_t c = 0; c < C; ++c) {
        double* o = out.col(c);
        for (std::size_t k = 0; k < K; ++k) {
            const double b = right(k, c);
            const double* l = left.col(k);
            for (std::size_t r = 0; r < R; ++r) o[r] += l[r] * b;
        }
    }
    return out;
}

// left × right, leaving out the terms whose `right` entry is exactly 0: the sums of mul while
// every entry of `left` is finite, at the cost of the non-zero entries of `right`.
template <std::size_t R, std::size_t K, std::size_t C>
Mat<R, C> mul_skip_zeros(const Mat<R, K>& left, const Mat<K, C>& right) {
    Mat<R, C> out;
    for (std::size_t c = 0; c < C; ++c) {
        double* o = out.col(c);
        for (std::size_t k = 0; k < K; ++k) {
            const double b = right(k, c);
            if (b == 0.0) continue;
            const double* l = left.col(k);
            for (std::size_t r = 0; r < R; ++r) o[r] += l[r] * b;
        }
    }
    return out;
}

template <std::size_t R, std::size_t C>
Mat<C, R> transpose(const Mat<R, C>& m) {
    Mat<C, R> out;
    for (std::size_t c = 0; c < C; ++c)
        for (std::size_t r = 0; r < R; ++r) out(c, r) = m(r, c);
    return out;
}

template <std::size_t R, std::size_t C>
Mat<R, C> operator+(const Mat<R, C>& x, const Mat<R, C>& y) {
    Mat<R, C> out;
    for (std::size_t i = 0; i < R * C; ++i) out.a[i] = x.a[i] + y.a[i];
    return out;
}

template <std::size_t R, std::size_t C>
Mat<R, C> operator-(const Mat<R, C>& x, const Mat<R, C>& y) {
    Mat<R, C> out;
    for (std::size_t i = 0; i < R * C; ++i) out.a[i] = x.a[i] - y.a[i];
    return out;
}

// The inverse of m by Gauss-Jordan elimination with partial pivoting (the row with the largest
// magnitude in the column, the first on ties). Returns false, leaving `out` unspecified, when a
// pivot is exactly 0.
template <std::size_t N>
bool invert(const Mat<N, N>& m, Mat<N, N>& out) {
    Mat<N, N> a = m;
    out = Mat<N, N>::identity();
    for (std::size_t c = 0; c < N; ++c) {
        std::size_t piv = c;
        double best = a(c, c) < 0 ? -a(c, c) : a(c, c);
        for (std::size_t r = c + 1; r < N; ++r) {
            const double v = a(r, c) < 0 ? -a(r, c) : a(r, c);
            if (v > best) best = v, piv = r;
        }
        if (a(piv, c) == 0.0) return false;
        if (piv != c) {
            for (std::size_t j = 0; j < N; ++j) {
                std::swap(a(c, j), a(piv, j));
                std::swap(out(c, j), out(piv, j));
            }
        }
        const double inv = 1.0 / a(c, c);
        for (std::size_t j = 0; j < N; ++j) {
            a(c, j) *= inv;
            out(c, j) *= inv;
        }
        for (std::size_t r = 0; r < N; ++r) {
            const double f = a(r, c);
            if (r == c || f == 0.0) continue;
            for (std::size_t j = 0; j < N; ++j) {
                a(r, j) -= f * a(c, j);
                out(r, j) -= f * out(c, j);
            }
        }
    }
    return true;
}

// Determinant and inverse (adjugate over determinant) of a 2×2 or 3×3 matrix; false, leaving
// `out` unspecified, when the determinant is exactly 0.
inline bool invert_small(const Mat<2, 2>& s, Mat<2, 2>& out) {
    const double det = s(0, 0) * s(1, 1) - s(0, 1) * s(1, 0);
    if (det == 0.0) return false;
    out(0, 0) = s(1, 1) / det;
    out(0, 1) = -s(0, 1) / det;
    out(1, 0) = -s(1, 0) / det;
    out(1, 1) = s(0, 0) / det;
    return true;
}

inline bool invert_small(const Mat<3, 3>& s, Mat<3, 3>& out) {
    const double c00 = s(1, 1) * s(2, 2) - s(1, 2) * s(2, 1);
    const double c01 = -(s(1, 0) * s(2, 2) - s(1, 2) * s(2, 0));
    const double c02 = s(1, 0) * s(2, 1) - s(1, 1) * s(2, 0);
    const double det = s(0, 0) * c00 + s(0, 1) * c01 + s(0, 2) * c02;
    if (det == 0.0) return false;
    out(0, 0) = c00 / det;
    out(1, 0) = c01 / det;
    out(2, 0) = c02 / det;
    out(0, 1) = -(s(0, 1) * s(2, 2) - s(0, 2) * s(2, 1)) / det;
    out(1, 1) = (s(0, 0) * s(2, 2) - s(0, 2) * s(2, 0)) / det;
    out(2, 1) = -(s(0, 0) * s(2, 1) - s(0, 1) * s(2, 0)) / det;
    out(0, 2) = (s(0, 1) * s(1, 2) - s(0, 2) * s(1, 1)) / det;
    out(1, 2) = -(s(0, 0) * s(1, 2) - s(0, 2) * s(1, 0)) / det;
    out(2, 2) = (s(0, 0) * s(1, 1) - s(0, 1) * s(1, 0)) / det;
    return true;
}
