/*
 * Gathers a body piece by piece in a list of blocks, so growing never copies earlier bytes, and
 * take() joins them at the end. The total stays within cap_, and the first failure sticks in
 * status_, after which append stores nothing more.
 */
#include "body_buffer.hpp"

#include <algorithm>
#include <new>

// Acts only before any byte or block exists; a zero length reserves nothing.
BodyBuffer::Status BodyBuffer::announce(std::uint64_t length) {
    if (status_ != Status::Ok || size_ != 0 || !blocks_.empty() || length == 0) return status_;
    if (length > cap_) {
        status_ = Status::TooLarge;
        return status_;
    }
    if (!new_block(static_cast<std::size_t>(length))) status_ = Status::OutOfMemory;
    return status_;
}

bool BodyBuffer::new_block(std::size_t capacity) {
    try {
        blocks_.emplace_back().reserve(capacity);
    } catch (const std::bad_alloc&) {
        // If reserve failed, the new block is still there with no capacity and is dropped. If
        // emplace_back itself failed, the last block is an older one and stays.
        if (!blocks_.empty() && blocks_.back().capacity() == 0) blocks_.pop_back();
        return false;
    }
    return true;
}

BodyBuffer::Status BodyBuffer::append(std::span<const std::uint8_t> bytes) {
    if (status_ != Status::Ok) return status_;
    // Subtracting avoids the overflow that size_ + bytes.size() could have.
    if (bytes.size() > cap_ - size_) {
        status_ = Status::TooLarge;
        return status_;
    }
    while (!bytes.empty()) {
        std::vector<std::uint8_t>* block = blocks_.empty() ? nullptr : &blocks_.back();
        if (block == nullptr || block->size() == block->capacity()) {
            // Between the two limits a new block is as large as everything held so far, which
            // doubles the room.
            const std::size_t grown = std::clamp(size_, kFirstBlock, kLargestBlock);
            const std::size_t capacity = std::min(std::max(grown, bytes.size()), cap_ - size_);
            if (!new_block(capacity)) {
                status_ = Status::OutOfMemory;
                return status_;
            }
            block = &blocks_.back();
        }
        const std::size_t n = std::min(bytes.size(), block->capacity() - block->size());
        block->insert(block->end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        size_ += n;
        bytes = bytes.subspan(n);
    }
    return status_;
}

std::optional<std::vector<std::uint8_t>> BodyBuffer::take() {
    std::vector<std::vector<std::uint8_t>> blocks = std::move(blocks_);
    blocks_.clear();
    const std::size_t size = size_;
    size_ = 0;
    if (blocks.empty()) return std::vector<std::uint8_t>{};
    // A single full block, as after an exact announcement, is moved out without a copy.
    if (blocks.size() == 1 && blocks[0].size() == blocks[0].capacity()) return std::move(blocks[0]);
    std::vector<std::uint8_t> out;
    try {
        out.reserve(size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    for (std::vector<std::uint8_t>& block : blocks) {
        out.insert(out.end(), block.begin(), block.end());
        // Swapping with an empty vector frees each block once copied, so memory use falls as the
        // loop runs.
        std::vector<std::uint8_t>().swap(block);
    }
    return out;
}
