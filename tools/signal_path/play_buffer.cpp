// The playback queue's buffer: the producer's side (taking, the capacity's drops, the flush
// into the ring) and the consumer's (the drops asked for, the arrival time, the cut).
#include "signal_path/play_buffer.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace sndtools {
namespace {

// Samples go from add() into pending_, through flush() into the ring, and leave on the consumer's
// side. The producer does not pop the ring itself: it raises drop_asked_ and at once counts those
// samples as gone, and take_arrival() discards them later. Each side keeps its own drop counts,
// which drops() sums.
static_assert(std::atomic<PlayBuffer::Clock::rep>::is_always_lock_free);

// No samples have come since the consumer last looked.
constexpr PlayBuffer::Clock::rep kNone = std::numeric_limits<PlayBuffer::Clock::rep>::max();

}  // namespace

PlayBuffer::PlayBuffer(size_t capacity) : capacity_(capacity), ring_(capacity), came_(kNone) {}

size_t PlayBuffer::in_ring() const {
  size_t size = ring_.size();
  size_t asked = drop_asked_.load();
  // The consumer pops before it lowers drop_asked_, so the request can briefly exceed what is
  // left; a plain subtraction would wrap.
  return size > asked ? size - asked : 0;
}

size_t PlayBuffer::queued() const {
  return in_ring() + (pending_.size() - next_pending_);
}

void PlayBuffer::add(const Sample* samples, size_t n, Clock::time_point now) {
  // Clears what flush() has already moved, so that pending_.size() below counts unsent samples
  // alone.
  if (next_pending_ > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(next_pending_));
    next_pending_ = 0;
  }
  size_t queued_now = queued();
  if (queued_now + n > capacity_) {
    // With capacity 100, 60 in the ring, 30 pending and 120 new, the excess is 110: 60 from the
    // ring, 30 pending, then the first 20 new ones, leaving 100.
    size_t excess = queued_now + n - capacity_;
    size_t from_ring = std::min(excess, in_ring());
    drop_asked_.fetch_add(from_ring);
    excess -= from_ring;
    size_t from_pending = std::min(excess, pending_.size());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(from_pending));
    excess -= from_pending;
    samples += excess;
    n -= excess;
    producer_drops_.dropped += from_pending + excess;
    ++producer_drops_.cuts;
  }
  pending_.insert(pending_.end(), samples, samples + n);
  Clock::rep none = kNone;
  came_.compare_exchange_strong(none, now.time_since_epoch().count());
}

bool PlayBuffer::flush() {
  size_t n = std::min(ring_.room(), pending_.size() - next_pending_);
  if (n > 0) {
    ring_.push_all(pending_.data() + next_pending_, n);
    next_pending_ += n;
  }
  if (next_pending_ < pending_.size()) return false;
  pending_.clear();
  next_pending_ = 0;
  return true;
}

PlayBuffer::Drops PlayBuffer::drops() const {
  return {consumer_dropped_.load() + producer_drops_.dropped,
          consumer_cuts_.load() + producer_drops_.cuts};
}

std::optional<PlayBuffer::Clock::time_point> PlayBuffer::take_arrival() {
  const size_t asked = drop_asked_.load();
  if (asked > 0) discard(asked);
  // Subtracting, rather than storing 0, keeps a request that add() makes during the discard.
  drop_asked_.fetch_sub(asked);
  const Clock::rep came = came_.exchange(kNone);
  if (came == kNone) return std::nullopt;
  return Clock::time_point{Clock::duration(came)};
}

size_t PlayBuffer::discard(size_t n) {
  Sample scratch[256];
  size_t done = 0;
  while (done < n) {
    size_t k = ring_.pop(scratch, std::min(n - done, std::size(scratch)));
    // An empty ring ends the loop early, and only samples really popped are counted.
    if (k == 0) break;
    done += k;
  }
  consumer_dropped_.fetch_add(done);
  return done;
}

size_t PlayBuffer::cut(size_t n) {
  consumer_cuts_.fetch_add(1);
  return discard(n);
}

}  // namespace sndtools
