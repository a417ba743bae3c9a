// Filling large sample buffers fast: computed values appended in one pass without zero-filling
// first, and transparent huge pages asked for before the first write.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

// A random-access iterator over f(i), so a vector is built from computed values in one pass
// without being zero-filled first.
template <class F>
class Generated {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = double;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = double;

    Generated(const F* f, std::size_t i) : f_(f), i_(i) {}
    double operator*() const { return (*f_)(i_); }
    Generated& operator++() {
        ++i_;
        return *this;
    }
    Generated operator++(int) {
        Generated old = *this;
        ++i_;
        return old;
    }
    Generated& operator--() {
        --i_;
        return *this;
    }
    Generated& operator+=(difference_type d) {
        i_ += static_cast<std::size_t>(d);
        return *this;
    }
    Generated operator+(difference_type d) const {
        Generated g = *this;
        return g += d;
    }
    Generated& operator-=(difference_type d) {
        i_ -= static_cast<std::size_t>(d);
        return *this;
    }
    difference_type operator-(const Generated& o) const {
        return static_cast<difference_type>(i_) - static_cast<difference_type>(o.i_);
    }
    double operator[](difference_type d) const { return (*f_)(i_ + static_cast<std::size_t>(d)); }
    bool operator==(const Generated& o) const { return i_ == o.i_; }
    auto operator<=>(const Generated& o) const { return i_ <=> o.i_; }

  private:
    const F* f_;
    std::size_t i_;
};

// Large buffers ask for transparent huge pages before their first write: first-touch page
// faults are most of the cost of filling fresh memory.
inline void advise_huge_pages(void* p, std::size_t bytes) {
#ifdef __linux__
    constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Appends f(from) … f(to - 1) to v in one pass.
template <class F>
void append_generated(std::vector<double>& v, const F& f, std::size_t from, std::size_t to) {
    v.insert(v.end(), Generated<F>(&f, from), Generated<F>(&f, to));
}

// A new vector of f(0) … f(n - 1), with huge pages asked for first.
template <class F>
std::vector<double> generate(std::size_t n, const F& f) {
    std::vector<double> v;
    v.reserve(n);
    advise_huge_pages(v.data(), n * sizeof(double));
    v.assign(Generated<F>(&f, 0), Generated<F>(&f, n));
    return v;
}
