// The playback queue's buffer between the thread that takes files (the producer) and the device
// thread (the consumer): a lock-free ring with the producer's overflow in front of it, bounded by
// a capacity past which the oldest samples go, and the time the first samples since the device
// thread last looked came at.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/spsc_ring.h"
#include "protocol/sample_codec.h"

namespace sndtools {

using protocol::Sample;

class PlayBuffer {
 public:
  using Clock = std::chrono::steady_clock;

  // capacity: most samples held at once, producer's and ring's together, >= 1.
  explicit PlayBuffer(size_t capacity);

  size_t capacity() const { return capacity_; }

  struct Drops {
    size_t dropped = 0;  // samples dropped, the oldest each time
    size_t cuts = 0;     // times samples were dropped
  };

  // --- The producer. It alone calls these.

  // Queues n samples that came at now. When the buffer would hold more than its capacity, the
  // oldest go, as one cut: those in the ring (dropped by the consumer at its next
  // take_arrival(), and counted there), then those not yet in the ring, then the first of these.
  void add(const Sample* samples, size_t n, Clock::time_point now);
  // Moves what add() took into the ring as far as there is room; true when all of it is in.
  bool flush();
  // Samples queued and not yet played or dropped; exact but for what the consumer takes
  // meanwhile.
  size_t queued() const;
  // The drops so far, the producer's and the consumer's.
  Drops drops() const;

  // --- The consumer (the device thread): no allocation, no locks.

  // Drops what the producer asked to go, then tells when the first samples added since the
  // last call came, if any did.
  std::optional<Clock::time_point> take_arrival();
  // Samples in the ring, exact.
  size_t size() const { return ring_.size(); }
  // Takes the oldest sample; false when the ring is empty.
  bool pop(Sample& sample) { return ring_.pop(&sample, 1) == 1; }
  // Drops up to n of the oldest samples in the ring as one cut; returns how many went.
  size_t cut(size_t n);

 private:
  size_t in_ring() const;  // the producer's view: the ring less the drops asked for
  size_t discard(size_t n);

  const size_t capacity_;
  SpscRing<Sample> ring_;

  // The producer's: what does not fit in the ring yet, and its own drops.
  std::vector<Sample> pending_;
  size_t next_pending_ = 0;
  Drops producer_drops_;

  // From the producer to the consumer. Apart, as each is a hand-over of its own: the count of
  // oldest samples to drop is added to by the producer and taken off by the consumer, and the
  // arrival time is set by the producer only when the consumer has taken the last one.
  std::atomic<size_t> drop_asked_{0};
  std::atomic<Clock::rep> came_;

  // From the consumer to the producer, for drops(): two counts, each only ever grows; a reader
  // that sees one a little ahead of the other logs a count line a little early.
  std::atomic<size_t> consumer_dropped_{0};
  std::atomic<size_t> consumer_cuts_{0};
};

}  // namespace sndtools
