// The queue's control alone: its target, grown by a dry run and brought down by a calm minute,
// within its periods; and the control loop, which estimates a skew it is fed through a simple
// queue, within its limits of size and slope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "signal_path/fill_controller.h"
#include "signal_path/queue_target.h"

namespace sndtools {
namespace {

using Clock = QueueTarget::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

Clock::time_point at(Clock::duration d) {
  return Clock::time_point{} + d;
}

TEST(QueueTarget, ADryRunAddsAPeriodAndACalmMinuteTakesOneAway) {
  const double rate = 1000;  // a sample a millisecond
  QueueTarget target(rate, milliseconds(20));
  const size_t slack = QueueTarget::samples_in(QueueTarget::kSlack, rate);
  EXPECT_EQ(target.samples(), 40u);
  EXPECT_EQ(target.limit(), 40u + slack);
  EXPECT_EQ(target.wait(), milliseconds(40));
  for (int dry = 1; dry <= 3; ++dry) target.ran_dry(at(seconds(10 * dry)));
  EXPECT_EQ(target.periods(), QueueTarget::kMostPeriods);
  EXPECT_EQ(target.samples(), 80u);
  EXPECT_EQ(target.limit(), 80u + slack);
  // Not within a minute of the last dry run; then a period a minute.
  target.calm(at(seconds(89)));
  EXPECT_EQ(target.periods(), 4);
  target.calm(at(seconds(90)));
  EXPECT_EQ(target.periods(), 3);
  target.calm(at(seconds(149)));
  EXPECT_EQ(target.periods(), 3);
  target.calm(at(seconds(150)));
  target.calm(at(seconds(400)));
  EXPECT_EQ(target.periods(), QueueTarget::kLeastPeriods);
  EXPECT_EQ(target.samples(), 40u);
}

// A queue whose low point drifts by the skew less the speed, a window a second.
struct Plant {
  explicit Plant(double skew) : skew(skew) {}

  double skew;
  double error = 0;  // s above the target
  FillController controller;

  void run(double seconds, double dt = 1.0) {
    for (double t = 0; t < seconds; t += dt) {
      error += (skew - controller.speed()) * dt;
      double before = controller.speed();
      controller.update(error, dt);
      ASSERT_LE(std::abs(controller.speed() - before), FillController::kMaxSlope * dt + 1e-12);
      ASSERT_LE(std::abs(controller.speed()), FillController::kMaxSpeed);
    }
  }
};

TEST(FillController, EstimatesTheSkewAndHoldsTheLowPointWithinItsLimits) {
  struct Case {
    const char* what;
    double skew;
    double dt;
  };
  const Case cases[] = {
      {"200 ppm fast", 200e-6, 1},
      {"200 ppm slow", -200e-6, 1},
      {"windows 5 s apart", 100e-6, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plant plant(c.skew);
    plant.run(1200, c.dt);
    EXPECT_NEAR(plant.controller.skew(), c.skew, 5e-6);
    EXPECT_NEAR(plant.controller.speed(), c.skew, 5e-6);
    EXPECT_LT(std::abs(plant.error), 0.005);
    // A restart forgets the error, not the skew.
    plant.controller.restart();
    EXPECT_NEAR(plant.controller.skew(), c.skew, 5e-6);
  }
}

TEST(FillController, AMismatchBeyondItsReachStopsAtTheMostSpeed) {
  Plant plant(0.01);
  plant.run(600);
  EXPECT_DOUBLE_EQ(plant.controller.speed(), FillController::kMaxSpeed);
  EXPECT_DOUBLE_EQ(plant.controller.skew(), FillController::kMaxSpeed);
}

}  // namespace
}  // namespace sndtools
