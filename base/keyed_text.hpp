// A text made from a few values and kept between frames: made again only when one of its values
// changes, so that a frame showing the same values builds no text.
#pragma once

#include <optional>
#include <string>
#include <utility>

template <class Key>
class KeyedText {
  public:
    // The text of `key`: the kept one when `key` equals the last one given, else make()'s.
    template <class Make>
    const std::string& get(const Key& key, Make&& make) {
        if (!key_ || !(*key_ == key)) {
            text_ = std::forward<Make>(make)();
            key_ = key;
        }
        return text_;
    }

  private:
    std::optional<Key> key_;
    std::string text_;
};
