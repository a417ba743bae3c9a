// A channel of a fixed capacity between two threads: the sender may wait for room or try; the
// receiver tries, or waits a bounded time. Either end going away wakes the other.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace bounded_detail {

template <class T>
struct State {
    explicit State(std::size_t c) : capacity(c) {}
    std::mutex mutex;
    std::condition_variable room;
    std::condition_variable items;
    std::deque<T> queue;
    std::size_t capacity;
    bool sender_alive = true;
    bool receiver_alive = true;
};

}  // namespace bounded_detail

enum class TrySend : unsigned char { Sent, Full, Closed };

template <class T>
class BoundedReceiver;

template <class T>
class BoundedSender {
  public:
    BoundedSender() = default;
    BoundedSender(BoundedSender&&) noexcept = default;
    BoundedSender& operator=(BoundedSender&& o) noexcept {
        close();
        state_ = std::move(o.state_);
        return *this;
    }
    ~BoundedSender() { close(); }

    // Waits while the channel is full; false (the value dropped) once the receiver is gone.
    bool send(T value) {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        state_->room.wait(lock, [&] {
            return !state_->receiver_alive || state_->queue.size() < state_->capacity;
        });
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->items.notify_one();
        return true;
    }
    // Queues the value when there is room; on Full and Closed the value stays with the caller.
    TrySend try_send(T& value) {
        if (!state_) return TrySend::Closed;
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return TrySend::Closed;
        if (state_->queue.size() >= state_->capacity) return TrySend::Full;
        state_->queue.push_back(std::move(value));
        state_->items.notify_one();
        return TrySend::Sent;
    }
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->items.notify_all();
        state_.reset();
    }

  private:
    template <class U>
    friend std::pair<BoundedSender<U>, BoundedReceiver<U>> make_bounded_channel(std::size_t);
    explicit BoundedSender(std::shared_ptr<bounded_detail::State<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<bounded_detail::State<T>> state_;
};

template <class T>
class BoundedReceiver {
  public:
    BoundedReceiver() = default;
    BoundedReceiver(BoundedReceiver&&) noexcept = default;
    BoundedReceiver& operator=(BoundedReceiver&& o) noexcept {
        close();
        state_ = std::move(o.state_);
        return *this;
    }
    ~BoundedReceiver() { close(); }

    // The oldest value, or none when nothing is queued. Never waits for a value.
    std::optional<T> try_recv() {
        if (!state_) return std::nullopt;
        std::optional<T> v;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->queue.empty()) return std::nullopt;
            v.emplace(std::move(state_->queue.front()));
            state_->queue.pop_front();
        }
        state_->room.notify_one();
        return v;
    }
    // The oldest value, waiting at most `timeout` for one; none on time-out or once the sender is
    // gone and nothing is queued (tell them apart with disconnected()). For worker threads only.
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::nullopt;
        std::optional<T> v;
        {
            std::unique_lock lock(state_->mutex);
            state_->items.wait_for(lock, timeout, [&] {
                return !state_->queue.empty() || !state_->sender_alive;
            });
            if (state_->queue.empty()) return std::nullopt;
            v.emplace(std::move(state_->queue.front()));
            state_->queue.pop_front();
        }
        state_->room.notify_one();
        return v;
    }
    // True once the sender is gone and every value has been taken.
    bool disconnected() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->sender_alive && state_->queue.empty();
    }
    // Drops the queued values and wakes a waiting sender, whose sends then fail.
    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_->room.notify_all();
        state_.reset();
    }

  private:
    template <class U>
    friend std::pair<BoundedSender<U>, BoundedReceiver<U>> make_bounded_channel(std::size_t);
    explicit BoundedReceiver(std::shared_ptr<bounded_detail::State<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<bounded_detail::State<T>> state_;
};

template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> make_bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<bounded_detail::State<T>>(capacity);
    return {BoundedSender<T>(state), BoundedReceiver<T>(state)};
}
