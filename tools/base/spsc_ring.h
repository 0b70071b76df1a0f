// Fixed-size ring between exactly one producer thread and one consumer thread, without locks
// and without allocation after construction: the bridge between a sound device's thread and
// the thread that handles files.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <vector>

namespace sndtools {

template <typename T>
class SpscRing {
 public:
  // capacity: most values held at once, rounded up to a power of two, >= 1.
  explicit SpscRing(size_t capacity) : slots_(std::bit_ceil(std::max<size_t>(capacity, 1))) {}

  size_t capacity() const { return slots_.size(); }

  // Values waiting; exact for the consumer, a lower bound of the room for the producer.
  size_t size() const {
    return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
  }
  size_t room() const { return capacity() - size(); }

  // Producer: appends all n values if there is room for them; returns whether it did.
  bool push_all(const T* values, size_t n) {
    size_t head = head_.load(std::memory_order_relaxed);
    size_t tail = tail_.load(std::memory_order_acquire);
    if (capacity() - (head - tail) < n) return false;
    for (size_t k = 0; k < n; ++k) slots_[(head + k) & (capacity() - 1)] = values[k];
    head_.store(head + n, std::memory_order_release);
    return true;
  }

  // Consumer: removes up to n values into out; returns how many.
  size_t pop(T* out, size_t n) {
    size_t tail = tail_.load(std::memory_order_relaxed);
    size_t head = head_.load(std::memory_order_acquire);
    n = std::min(n, head - tail);
    for (size_t k = 0; k < n; ++k) out[k] = slots_[(tail + k) & (capacity() - 1)];
    tail_.store(tail + n, std::memory_order_release);
    return n;
  }

 private:
  std::vector<T> slots_;
  std::atomic<size_t> head_{0};  // values ever pushed
  std::atomic<size_t> tail_{0};  // values ever popped
};

}  // namespace sndtools
