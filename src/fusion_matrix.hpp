// Fixed-size matrices of 64-bit floats stored column by column (element (r, c) at r + R·c), for
// the fusion filters: products, transpose, identity and sums, all by value and without
// allocation. Every product sums its terms in ascending inner index from +0, so a result does not
// depend on how the loops are arranged.
#pragma once

#include <array>
#include <cstddef>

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
