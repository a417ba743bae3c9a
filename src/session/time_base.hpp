// `TimeBase`: a list of sample times held once in memory and shared by every channel (and copy
// of a session) that uses it. Copies share the buffer; a change made through a copy first gives
// that copy a buffer of its own, so no holder ever sees another's change.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/buffers.hpp"

class TimeBase {
  public:
    using value_type = double;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using const_reference = const double&;
    using reference = const double&;
    using const_pointer = const double*;
    using pointer = const double*;
    using const_iterator = const double*;
    using iterator = const double*;

    // Writing one sample of a base: copies the buffer first when it is shared.
    class Element {
      public:
        operator double() const { return (*base_->buf_)[i_]; }
        Element& operator=(double v) {
            base_->edit()[i_] = v;
            return *this;
        }
        Element& operator=(const Element& o) { return *this = static_cast<double>(o); }
        Element(const Element&) = default;

      private:
        friend class TimeBase;
        Element(TimeBase* base, std::size_t i) : base_(base), i_(i) {}
        TimeBase* base_;
        std::size_t i_;
    };

    TimeBase() = default;
    // A writer builds its vector and hands it over.
    TimeBase(std::vector<double> times)  // NOLINT(google-explicit-constructor)
        : buf_(times.empty() ? nullptr : std::make_shared<std::vector<double>>(std::move(times))) {}
    TimeBase(std::initializer_list<double> times) : TimeBase(std::vector<double>(times)) {}
    template <class It>
    TimeBase(It first, It last) : TimeBase(std::vector<double>(first, last)) {}
    TimeBase& operator=(std::vector<double> times) { return *this = TimeBase(std::move(times)); }
    TimeBase& operator=(std::initializer_list<double> times) {
        return *this = TimeBase(std::vector<double>(times));
    }

    std::size_t size() const { return buf_ ? buf_->size() : 0; }
    bool empty() const { return size() == 0; }
    const double* data() const { return buf_ ? buf_->data() : nullptr; }
    const double* begin() const { return data(); }
    const double* end() const { return data() + size(); }
    const double* cbegin() const { return begin(); }
    const double* cend() const { return end(); }
    const double& operator[](std::size_t i) const { return (*buf_)[i]; }
    Element operator[](std::size_t i) { return Element(this, i); }
    const double& front() const { return buf_->front(); }
    const double& back() const { return buf_->back(); }

    // Spans are made by std::span's own range constructor.
    std::span<const double> span() const { return {data(), size()}; }
    // The times as a vector, without copying them (an empty one for an empty base).
    const std::vector<double>& vector() const { return read(); }
    operator const std::vector<double>&() const { return read(); }  // NOLINT

    // True when both hold the very same buffer (two empty bases count as sharing).
    bool shares(const TimeBase& other) const { return buf_ == other.buf_; }
    // The buffer's identity, null for an empty base: equal for bases that share.
    const void* buffer_id() const { return buf_.get(); }

    // Changes, for code that builds a base in steps; each gives this holder its own buffer
    // first when the current one is shared.
    void push_back(double t) { edit().push_back(t); }
    void resize(std::size_t n) {
        if (n == size()) return;
        if (n == 0) return clear();
        if (buf_ && buf_.use_count() == 1) return buf_->resize(n);
        std::vector<double> v(n);
        std::copy_n(begin(), std::min(n, size()), v.begin());
        *this = TimeBase(std::move(v));
    }
    void clear() { buf_.reset(); }
    void assign(std::size_t n, double t) { *this = TimeBase(std::vector<double>(n, t)); }
    template <class It>
    void assign(It first, It last) {
        *this = TimeBase(std::vector<double>(first, last));
    }
    void reserve(std::size_t n) { edit().reserve(n); }

    friend bool operator==(const TimeBase& a, const TimeBase& b) {
        return a.buf_ == b.buf_ || std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const TimeBase& a, const std::vector<double>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    const std::vector<double>& read() const {
        static const std::vector<double> none;
        return buf_ ? *buf_ : none;
    }
    std::vector<double>& edit() {
        if (!buf_) {
            buf_ = std::make_shared<std::vector<double>>();
        } else if (buf_.use_count() != 1) {
            buf_ = std::make_shared<std::vector<double>>(*buf_);
        }
        return *buf_;
    }

    // Held non-const so that a sole holder can change it; handed out read-only only.
    std::shared_ptr<std::vector<double>> buf_;
};

// How far apart two times of `time` may lie and still count as one instant: a thousandth of its
// mean sample step (0 with fewer than two samples). Logged times are not exact in binary, so a
// window whose edge falls on a sample decides that sample with it, on both sides alike.
inline double time_tie_tolerance(std::span<const double> time) {
    if (time.size() < 2) return 0.0;
    const double step = (time.back() - time.front()) / static_cast<double>(time.size() - 1);
    return step > 0.0 ? 1e-3 * step : 0.0;
}

// Maps bases through one transformation, once per distinct buffer, so that bases shared before
// it stay shared after it. Each input is held while the map lives, so its address stays its own.
class SharedTimeMap {
  public:
    template <class F>
    const TimeBase& operator()(const TimeBase& in, F&& make) {
        auto [it, fresh] = done_.try_emplace(in.buffer_id());
        if (fresh) it->second = {in, TimeBase(make(in))};
        return it->second.second;
    }

  private:
    std::unordered_map<const void*, std::pair<TimeBase, TimeBase>> done_;
};

// The uniform base i * step for i < n, built once per (n, step) and shared by every channel of
// that length and rate.
class UniformTimes {
  public:
    const TimeBase& get(std::size_t n, double step);

  private:
    struct Key {
        std::size_t n;
        double step;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::size_t>()(k.n) * 31 + std::hash<double>()(k.step);
        }
    };
    std::unordered_map<Key, TimeBase, Hash> bases_;
};

inline const TimeBase& UniformTimes::get(std::size_t n, double step) {
    auto [it, fresh] = bases_.try_emplace(Key{n, step});
    if (fresh) {
        it->second = generate(n, [step](std::size_t i) { return static_cast<double>(i) * step; });
    }
    return it->second;
}
