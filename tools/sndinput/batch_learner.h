// How many samples tarvo takes per batch, learnt from what it does with the capture files: it
// takes files until its buffer holds what it needs, then runs the batch and writes output at
// once. A take followed by output ends a batch; a take followed by the next take does not.
//
// Each batch bounds the samples it needed, T (the same for every batch of a pass but the first,
// which fills an empty buffer): T is at most the samples taken in the batch, more than the
// samples taken before its last file, and more than the samples at any take without output.
// Once kConfirm batches in a row agree on the bounds, the lowest T they allow is the
// prediction, and the stage is held until it holds what the batch still needs by it. As the
// prediction never exceeds the real T, the held file goes out in the period in which the last of
// a file every period would have, or earlier; earlier, tarvo takes it without output, and the
// learner falls back at once to a file every period, the last of which completes the batch in
// the same period as today. (A T that shrank would not be seen; tarvo's batches change only
// from one pass to the next, and every pass starts sndinput anew.)
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace sndtools {

class BatchLearner {
 public:
  using Clock = std::chrono::steady_clock;

  // Batches that must agree before the stage is held.
  static constexpr size_t kConfirm = 3;
  // Batches whose bounds the prediction is drawn from, the oldest of them holding what the
  // batches before taught while they agreed: a batch of other bounds than the window's puts
  // the window's oldest aside (tarvo's pace changed), and only the newest one holds.
  static constexpr size_t kWindow = 64;
  // A period that comes sooner than this after the last one judged is part of a burst (the
  // sound server hands over two periods at once now and then): tarvo has had no time yet to
  // take the last file or to write after it, so that period judges nothing.
  static constexpr Clock::duration kBurst = std::chrono::milliseconds(5);

  // A capture file of `samples` samples (> 0) was published; holding() says whether it was
  // held to a batch's predicted end.
  void published(size_t samples);
  // The oldest published file not yet taken was taken.
  void taken();
  // tarvo wrote output (a file of its own written in the exchange directory).
  void output();
  // Events were lost: where the batches end is not known until one more has ended.
  void lost();
  // Once per device period, at now, after the events that came since the last one and before
  // this period's publish. A held file taken without output, and a file published in an
  // earlier period and not taken yet, fall back to a file every period for the rest of the
  // batch, unless the period came within kBurst of the last one judged. The bounds learnt
  // stay: tarvo takes and writes in one thread, so the order of its events says which take
  // ended a batch however late they come. Only lost events make it forget them.
  void period(Clock::time_point now);

  // Whether the stage is held to the batch's predicted end.
  bool holding() const { return holding_; }
  // While holding: whether a stage of `staged` samples brings the batch to its predicted end.
  // While tarvo runs a batch that a held file brought to its end, the stage is the next one's.
  bool due(size_t staged) const { return pending() + staged >= predicted_; }
  // The predicted samples of a batch (0 before the first prediction).
  size_t predicted() const { return predicted_; }
  // Times the learner fell back while holding (a held file that brought no output in its
  // period, a file not taken in its period), and times what was learnt was forgotten (lost
  // events), since the start.
  size_t fallbacks() const { return fallbacks_; }
  size_t forgotten() const { return forgotten_; }

 private:
  struct File {
    size_t samples;
    bool held;  // published at a predicted batch end
  };
  struct Bounds {
    size_t lo;  // T >= lo
    size_t hi;  // T <= hi
  };
  // Samples taken in the batch so far and published but not yet taken; those published after
  // a held file that tarvo took and has not yet answered with output are the next batch's.
  size_t pending() const;
  // Back to a file every period until the batch ends; the bounds learnt stay.
  void suspend();
  // Back to a file every period, and the bounds learnt forgotten.
  void forget();
  void end_batch();

  std::deque<File> untaken_;
  std::deque<Bounds> window_;
  size_t batch_taken_ = 0;        // samples taken since the last batch ended
  size_t batch_lo_ = 1;           // T is at least this, from takes of this batch without output
  size_t last_samples_ = 0;       // the last file taken
  bool awaiting_output_ = false;  // the last file taken is not yet followed by output
  bool last_held_ = false;        // the last file taken was held to a predicted end
  bool first_ = true;  // the next batch ending is the pass's first or follows lost events
  bool holding_ = false;
  std::optional<Clock::time_point> judged_;  // the last period that judged
  size_t predicted_ = 0;
  size_t fallbacks_ = 0;
  size_t forgotten_ = 0;
};

}  // namespace sndtools
