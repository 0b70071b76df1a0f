// The batch learner: bounds on tarvo's batch from the order of its takes and its output.
#include "sndinput/batch_learner.h"

#include <algorithm>

namespace sndtools {

void BatchLearner::published(size_t samples) {
  untaken_.push_back({samples, holding_});
}

void BatchLearner::taken() {
  // A name removed with no file of ours under it (the stop sequence's deletes) is no take.
  if (untaken_.empty()) return;
  if (awaiting_output_) {
    // The file before ended no batch: the batch needs more than was taken with it.
    batch_lo_ = std::max(batch_lo_, batch_taken_ + 1);
    if (last_held_) suspend();
  }
  const File file = untaken_.front();
  untaken_.pop_front();
  batch_taken_ += file.samples;
  last_samples_ = file.samples;
  last_held_ = file.held;
  awaiting_output_ = true;
}

void BatchLearner::output() {
  // Only the first write after a take ends a batch; tarvo writes several times in one.
  if (awaiting_output_) end_batch();
}

void BatchLearner::end_batch() {
  awaiting_output_ = false;
  last_held_ = false;
  if (first_) {
    first_ = false;
  } else {
    window_.push_back({std::max(batch_lo_, batch_taken_ - last_samples_ + 1), batch_taken_});
    if (window_.size() > kWindow) {
      // The oldest batch leaves the window, but what it taught is carried into the next one
      // while the two agree. Once held, each batch is one file, which bounds T from above only:
      // the lower bound comes from the batches of several files while learning, and dropping
      // it with them made the prediction fall to nothing every kWindow batches, a held file
      // too early, and a fallback with a file every period for the rest of that batch.
      const Bounds oldest = window_.front();
      window_.pop_front();
      Bounds& next = window_.front();
      const Bounds both{std::max(oldest.lo, next.lo), std::min(oldest.hi, next.hi)};
      if (both.lo <= both.hi) next = both;
    }
    // Batches that disagree with the newest are of another pace: the newest holds.
    for (;;) {
      size_t lo = 0;
      size_t hi = static_cast<size_t>(-1);
      for (const Bounds& bounds : window_) {
        lo = std::max(lo, bounds.lo);
        hi = std::min(hi, bounds.hi);
      }
      if (lo <= hi) {
        predicted_ = lo;
        break;
      }
      window_.pop_front();
    }
    holding_ = window_.size() >= kConfirm;
  }
  batch_taken_ = 0;
  batch_lo_ = 1;
}

void BatchLearner::lost() {
  forget();
  untaken_.clear();
  batch_taken_ = 0;
  batch_lo_ = 1;
  awaiting_output_ = false;
  first_ = true;
}

void BatchLearner::period(Clock::time_point now) {
  if (judged_ && now - *judged_ < kBurst) return;
  judged_ = now;
  // A file not taken within the period (tarvo is slow, or gone), or a held file that brought
  // no output (the prediction was early, or tarvo's output is late): the rest of the batch
  // comes a file every period. What the order of the events taught stays true either way.
  if (!untaken_.empty() || (awaiting_output_ && last_held_)) suspend();
}

size_t BatchLearner::pending() const {
  // Periods that come in a burst can find tarvo between its take of a held file and its
  // output: that batch is done as far as the stage goes, or the next file would go out at once
  // and start the next batch with a single period.
  size_t samples = awaiting_output_ && last_held_ ? 0 : batch_taken_;
  for (const File& file : untaken_) samples += file.samples;
  return samples;
}

void BatchLearner::suspend() {
  if (holding_) ++fallbacks_;
  holding_ = false;
}

void BatchLearner::forget() {
  suspend();
  if (!window_.empty()) ++forgotten_;
  window_.clear();
}

}  // namespace sndtools
