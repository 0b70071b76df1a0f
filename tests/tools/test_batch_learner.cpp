// The rule by which sndinput learns tarvo's batches and holds its stage to them, against a model
// of tarvo's intake: it takes capture files until it has the samples its batch needs (twice its
// history on a pass's first batch, its history on each later one), then writes output. Held or
// not, every batch must complete in the same device period as with a file every period.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "sndinput/batch_learner.h"

namespace sndtools {
namespace {

// Device period p of a pass, 20 ms apart.
BatchLearner::Clock::time_point at(int p) {
  return BatchLearner::Clock::time_point{} + p * std::chrono::milliseconds(20);
}

// One pass of the exchange, period by period.
struct Pass {
  double samples_per_period;  // the capture stream's rate × 20 ms
  size_t keep;                // tarvo's history: its later batches' need, half the first one's
  size_t later_keep = 0;      // from batch change_at on, when not 0
  size_t change_at = 0;
  bool writes = true;    // tarvo writes output after each batch
  int output_delay = 0;  // periods after the take until its output is seen
  int take_delay = 0;    // periods after the publish until tarvo takes the file
  int periods = 400;
};

struct Outcome {
  std::vector<int> completed;  // the period in which each batch completed
  size_t files = 0;
  size_t files_late = 0;  // published in the pass's second half
  size_t batches_late = 0;
  bool held = false;  // the learner held the stage at some time
  size_t fallbacks = 0;
};

Outcome run(const Pass& pass, bool learn) {
  BatchLearner learner;
  enum class What { kTaken, kOutput };
  struct Event {
    int at;  // the period at whose start sndinput reads it
    What what;
  };
  std::deque<Event> events;
  struct File {
    size_t samples;
    int published;
  };
  std::deque<File> waiting;  // the published file tarvo has not taken (one at most)
  Outcome outcome;
  const size_t publish_samples = static_cast<size_t>(pass.samples_per_period);
  double produced = 0;
  size_t staged = 0;
  size_t have = 0;  // new samples tarvo holds toward its batch
  size_t batch = 0;
  int busy_until = 0;
  for (int p = 0; p < pass.periods; ++p) {
    while (!events.empty() && events.front().at <= p) {
      if (events.front().what == What::kTaken) {
        learner.taken();
      } else {
        learner.output();
      }
      events.pop_front();
    }
    learner.period(at(p));
    // The device brings this period's samples.
    const double before = produced;
    produced += pass.samples_per_period;
    staged += static_cast<size_t>(produced) - static_cast<size_t>(before);
    const bool due = learn && learner.holding() ? learner.due(staged) : staged >= publish_samples;
    if (due && waiting.empty()) {
      learner.published(staged);
      outcome.held = outcome.held || learner.holding();
      waiting.push_back({staged, p});
      ++outcome.files;
      if (p >= pass.periods / 2) ++outcome.files_late;
      staged = 0;
    }
    // tarvo takes the file within the period (or later), and runs a batch it completes.
    if (!waiting.empty() && p >= waiting.front().published + pass.take_delay && p >= busy_until) {
      have += waiting.front().samples;
      waiting.pop_front();
      events.push_back({p + 1, What::kTaken});
      const size_t keep =
          pass.later_keep != 0 && batch >= pass.change_at ? pass.later_keep : pass.keep;
      const size_t need = batch == 0 ? 2 * keep : keep;
      if (have >= need) {
        outcome.completed.push_back(p);
        if (p >= pass.periods / 2) ++outcome.batches_late;
        ++batch;
        have = 0;
        busy_until = p + pass.output_delay;
        if (pass.writes) events.push_back({p + 1 + pass.output_delay, What::kOutput});
      }
    }
  }
  outcome.fallbacks = learner.fallbacks();
  return outcome;
}

TEST(BatchLearner, HoldsOnlyWhereNoBatchCompletesLater) {
  constexpr double kReceive = 918.75 * 0.02;    // /dec=12
  constexpr double kTransmit = 2756.25 * 0.02;  // /dec=4
  struct Case {
    std::string what;
    Pass pass;
    bool holds;         // whether the learner comes to hold, and files fall to one per batch
    bool late = false;  // tarvo is late: held files fall back, a file every period after
  };
  const Case cases[] = {
      {"receive, first pass", {kReceive, 64}, true},
      {"receive, later pass", {kReceive, 192}, true},
      {"transmit, first pass", {kTransmit, 256}, true},
      {"transmit, later pass", {kTransmit, 320}, true},
      {"receive, the history grows", {kReceive, 64, 192, 20}, true},
      {"transmit, the history grows", {kTransmit, 256, 320, 20}, true},
      {"tarvo takes every file and writes nothing", {kReceive, 64, 0, 0, false}, false},
      {"the output comes a period late", {kReceive, 64, 0, 0, true, 1}, true, true},
      {"the files are taken a period late", {kReceive, 192, 0, 0, true, 0, 1}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome today = run(c.pass, false);
    const Outcome held = run(c.pass, true);
    ASSERT_GT(today.completed.size(), 10u);
    EXPECT_EQ(held.held, c.holds);
    if (c.late) {
      // Files that wait for a slow tarvo pile up today; held ones wait no longer.
      ASSERT_GE(held.completed.size(), today.completed.size());
      for (size_t k = 0; k < today.completed.size(); ++k) {
        EXPECT_LE(held.completed[k], today.completed[k]) << "batch " << k;
      }
      EXPECT_GT(held.fallbacks, 0u);
      EXPECT_LT(held.files, today.files);
      continue;
    }
    EXPECT_EQ(held.completed, today.completed);
    if (c.holds) {
      // Once learnt, one file a batch, give or take the odd early one.
      EXPECT_LE(held.files_late, held.batches_late + held.batches_late / 10 + 1);
      EXPECT_LT(held.files, today.files / 2);
    } else {
      EXPECT_EQ(held.files, today.files);
    }
  }
}

// One batch of `files` files of `samples` each, taken at once, the last followed by output;
// the learner looks at each period after its take. p counts the periods.
void batch(BatchLearner& learner, int& p, int files, size_t samples) {
  for (int file = 0; file < files; ++file) {
    learner.published(samples);
    learner.taken();
    if (file == files - 1) learner.output();
    learner.period(at(p++));
  }
}

TEST(BatchLearner, FallsBackWhenAHeldFileBringsNoOutput) {
  BatchLearner learner;
  int p = 0;
  // The pass's first batch, then three of 4 files of 18 samples each: 64 samples a batch.
  batch(learner, p, 8, 18);
  for (int k = 0; k < 3; ++k) batch(learner, p, 4, 18);
  ASSERT_TRUE(learner.holding());
  // Bounds: more than 3 × 18 (the take before the last brought no output), at most 72.
  EXPECT_EQ(learner.predicted(), 55u);
  EXPECT_FALSE(learner.due(54));
  EXPECT_TRUE(learner.due(55));
  learner.published(55);
  learner.taken();
  learner.period(at(p++));  // no output after the held file: tarvo needs more than predicted
  EXPECT_FALSE(learner.holding());
  EXPECT_EQ(learner.fallbacks(), 1u);
  // The next file completes the batch; what the early file taught raises the prediction.
  learner.published(18);
  learner.taken();
  learner.output();
  learner.period(at(p++));
  EXPECT_TRUE(learner.holding());
  EXPECT_EQ(learner.predicted(), 56u);
}

TEST(BatchLearner, KeepsItsLowerBoundWhileEachBatchIsOneHeldFile) {
  BatchLearner learner;
  int p = 0;
  batch(learner, p, 8, 18);
  for (int k = 0; k < 3; ++k) batch(learner, p, 4, 18);
  ASSERT_EQ(learner.predicted(), 55u);
  // Held, each batch is one file of 72: it says T <= 72 and nothing of how low T may be. The
  // lower bound of the first batches must outlive the window they leave.
  for (size_t k = 0; k < 3 * BatchLearner::kWindow; ++k) batch(learner, p, 1, 72);
  EXPECT_TRUE(learner.holding());
  EXPECT_EQ(learner.predicted(), 55u);
  EXPECT_EQ(learner.fallbacks(), 0u);
}

TEST(BatchLearner, APeriodOfABurstJudgesNothing) {
  // The server hands over two periods at once: the second comes a tenth of a millisecond
  // after the first, whose publish tarvo has not had the time to take, or to write after.
  const auto burst = std::chrono::microseconds(100);
  struct Case {
    std::string what;
    bool taken;  // tarvo took the held file before the burst's second period
  };
  for (const Case& c : {Case{"not taken yet", false}, Case{"taken, no output yet", true}}) {
    SCOPED_TRACE(c.what);
    BatchLearner learner;
    int p = 0;
    batch(learner, p, 8, 18);
    for (int k = 0; k < 3; ++k) batch(learner, p, 4, 18);
    ASSERT_TRUE(learner.holding());
    const BatchLearner::Clock::time_point published = at(p++);
    learner.period(published);
    learner.published(55);
    if (c.taken) learner.taken();
    learner.period(published + burst);
    EXPECT_TRUE(learner.holding());
    // Taken, the held file's batch is tarvo's now: the burst's period starts the next one.
    EXPECT_EQ(learner.due(18), !c.taken);
    EXPECT_TRUE(learner.due(55));
    // A whole period later the same is late: the learner falls back.
    learner.period(at(p++));
    EXPECT_FALSE(learner.holding());
    EXPECT_EQ(learner.fallbacks(), 1u);
  }
}

TEST(BatchLearner, LostEventsStartTheLearningAgain) {
  BatchLearner learner;
  int p = 0;
  for (int k = 0; k < 4; ++k) batch(learner, p, 4, 18);
  ASSERT_TRUE(learner.holding());
  learner.lost();
  EXPECT_FALSE(learner.holding());
  EXPECT_EQ(learner.forgotten(), 1u);
  // The batch that ends next may have begun before the loss: it teaches nothing.
  for (int k = 0; k < 3; ++k) batch(learner, p, 4, 18);
  EXPECT_FALSE(learner.holding());
  batch(learner, p, 4, 18);
  EXPECT_TRUE(learner.holding());
}

TEST(BatchLearner, LateOutputFallsBackForTheRestOfItsBatch) {
  BatchLearner learner;
  int p = 0;
  for (int k = 0; k < 4; ++k) batch(learner, p, 4, 18);
  ASSERT_TRUE(learner.holding());
  learner.published(72);
  learner.taken();
  learner.period(at(p++));  // the output is not there yet
  EXPECT_FALSE(learner.holding());
  learner.output();  // the order of the events still says which take ended the batch
  EXPECT_TRUE(learner.holding());
  EXPECT_EQ(learner.fallbacks(), 1u);
  EXPECT_EQ(learner.forgotten(), 0u);
}

}  // namespace
}  // namespace sndtools
