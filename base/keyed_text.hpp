// A text made from a few values and kept between frames: made again only when one of its values
// changes, so that a frame showing the same values builds no text.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace keyed_text_detail {

template <class T>
concept TupleLike = requires { std::tuple_size<T>::value; };

// Whether two keys are the same: floating-point numbers bit for bit (a NaN matches itself, -0
// differs from 0, as their texts may), pairs, tuples and arrays element by element, anything
// else by ==.
template <class A, class B>
bool same(const A& a, const B& b) {
    if constexpr (std::is_floating_point_v<A>) {
        static_assert(sizeof(A) == 4 || sizeof(A) == 8, "a float or a double");
        using Bits = std::conditional_t<sizeof(A) == 4, std::uint32_t, std::uint64_t>;
        return std::bit_cast<Bits>(a) == std::bit_cast<Bits>(static_cast<A>(b));
    } else if constexpr (TupleLike<A> && TupleLike<B>) {
        static_assert(std::tuple_size_v<A> == std::tuple_size_v<B>, "keys of one length");
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (same(std::get<I>(a), std::get<I>(b)) && ...);
        }(std::make_index_sequence<std::tuple_size_v<A>>{});
    } else {
        return a == b;
    }
}

}  // namespace keyed_text_detail

// The key is all that decides the text: a text in the user's language has the language in its
// key.
template <class Key>
class KeyedText {
  public:
    // The text of `key`: the kept one when `key` is the same as the last one given, else make()'s.
    // `key` may be of another type that compares with Key and is stored into it (a tuple of
    // references or a std::string_view standing for a std::string, say): it is then copied only
    // when it changed, so that a steady frame allocates nothing even for a key that holds a text.
    // A `make` that takes a std::string& writes the kept text in place instead of returning one:
    // its storage is reused, so a text whose key changes every frame (a readout following the
    // cursor) allocates nothing either once it has been that long.
    template <class K = Key, class Make>
    const std::string& get(const K& key, Make&& make) {
        if (!key_ || !keyed_text_detail::same(*key_, key)) {
            if constexpr (std::is_invocable_v<Make, std::string&>)
                std::forward<Make>(make)(text_);
            else
                text_ = std::forward<Make>(make)();
            key_ = key;
        }
        return text_;
    }

    // The text the last get() gave (empty before the first).
    const std::string& text() const { return text_; }

  private:
    std::optional<Key> key_;
    std::string text_;
};
