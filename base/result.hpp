// Result<T>: a value or one user-facing error text, shaped like std::expected.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// The failing side of a Result: one text, already in the user's language.
struct Failure {
    std::string text;
};

// Builds the failing side: `return fail(tr("…", "…"));`
inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    // In place, so a T that is itself optional (std::nullopt) is held as a value.
    Result(const T& v) : value_(std::in_place, v) {}
    Result(T&& v) : value_(std::in_place, std::move(v)) {}
    template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                !std::is_same_v<std::decay_t<U>, Failure> &&
                                                !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& v) : value_(std::in_place, std::forward<U>(v)) {}
    Result(Failure f) : error_(std::move(f.text)) {}

    bool has_value() const { return value_.has_value(); }
    explicit operator bool() const { return value_.has_value(); }

    T& value() & { assert(value_); return *value_; }
    const T& value() const& { assert(value_); return *value_; }
    T&& value() && { assert(value_); return std::move(*value_); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The error text; empty when there is a value.
    const std::string& error() const { return error_; }

    template <class U>
    T value_or(U&& other) const& { return value_ ? *value_ : static_cast<T>(std::forward<U>(other)); }

private:
    std::optional<T> value_;
    std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure f) : failed_(true), error_(std::move(f.text)) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return !failed_; }
    const std::string& error() const { return error_; }

private:
    bool failed_ = false;
    std::string error_;
};

// The success of a Result<void>.
inline Result<void> ok() { return {}; }

// Propagates a failure: `TRY(x, read_header(r));` binds x to the value or returns the failure.
#define OSTRALE_CAT2(a, b) a##b
#define OSTRALE_CAT(a, b) OSTRALE_CAT2(a, b)
#define TRY(var, expr)                                          \
    auto OSTRALE_CAT(try_, __LINE__) = (expr);                  \
    if (!OSTRALE_CAT(try_, __LINE__)) return fail(OSTRALE_CAT(try_, __LINE__).error()); \
    auto var = std::move(OSTRALE_CAT(try_, __LINE__)).value()
