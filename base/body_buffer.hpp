// A body that arrives in pieces (an HTTP answer, a file or a listing read from a server),
// gathered in memory under a cap without ever being held twice: when the sender announced its
// length the body goes into one block of exactly that length; otherwise into blocks that grow
// with it (up to 64 MiB each), joined into one vector at the end, each block freed as soon as it
// is copied. (A vector grown by doubling holds the old and the new copy at its last growth.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class BodyBuffer {
  public:
    enum class Status : std::uint8_t { Ok, TooLarge, OutOfMemory };

    // Blocks grown without an announced length: the first of this size, each next one as large
    // as the body so far, none larger than the last.
    static constexpr std::size_t kFirstBlock = std::size_t{16} << 10;
    static constexpr std::size_t kLargestBlock = std::size_t{64} << 20;

    // A body of at most `cap` bytes.
    explicit BodyBuffer(std::size_t cap) : cap_(cap) {}

    // The length the sender gave for the whole body, told before its first byte: over the cap
    // the body is refused at once (TooLarge); otherwise the first block is that long. Ignored
    // once bytes have come, and for 0.
    Status announce(std::uint64_t length);
    // Appends the bytes: TooLarge when the body would pass the cap, OutOfMemory when a block
    // could not be had (nothing of these bytes is kept then). A failure stays: every later call
    // gives it again.
    Status append(std::span<const std::uint8_t> bytes);

    Status status() const { return status_; }
    std::size_t size() const { return size_; }
    std::size_t cap() const { return cap_; }

    // The whole body in one vector, the buffer left empty: the announced block itself when it
    // holds the body exactly, else the blocks joined. None when memory for the joined vector was
    // not there.
    std::optional<std::vector<std::uint8_t>> take();

  private:
    bool new_block(std::size_t at_least);

    std::size_t cap_;
    std::size_t size_ = 0;
    Status status_ = Status::Ok;
    std::vector<std::vector<std::uint8_t>> blocks_;
};
