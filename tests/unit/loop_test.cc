// The watch loop with nothing of the machine in it: the alert decision as the
// state table's cases (armed or warned, the level, charging); the level's
// arithmetic, each step rounded once, against doubles worked out in exact
// rational arithmetic, so that a wider intermediate (the x87's) shows; and the
// loop with its reader, alert, output and pause injected, so that a scripted
// run of readings and failures checks its reads, alerts, lines and one-second
// pauses in order, without waiting: one alert a low spell, re-armed above 15 %
// or by charging, a glitch retried at once and a lasting failure once a second.
#include "watch/loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>
#include <vector>

namespace battery_watch {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Decide, FollowsTheStateTable) {
  struct Case {
    bool warning;
    double level;
    bool charging;
    Decision want;
  };
  const Case cases[] = {
      {false, 15.0, false, Decision::Alert},  {false, 0.0, false, Decision::Alert},
      {false, -3.0, false, Decision::Alert},  {false, 15.01, false, Decision::Rearm},
      {false, 5.0, true, Decision::Rearm},    {false, kNan, false, Decision::Keep},
      {false, kInf, false, Decision::Rearm},  {true, 14.0, false, Decision::Keep},
      {true, 15.0, false, Decision::Keep},    {true, 16.0, false, Decision::Rearm},
      {true, 12.0, true, Decision::Rearm},    {true, kNan, false, Decision::Keep},
      {true, kNan, true, Decision::Rearm},    {true, kInf, false, Decision::Rearm},
      {false, -kInf, false, Decision::Alert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.warning << " " << c.level << " " << c.charging);
    EXPECT_EQ(decide(c.warning, c.level, c.charging), c.want);
  }
}

// The level is the same double everywhere: each step rounded once, as on a
// target that computes in double precision, also where the FPU holds wider
// intermediates (the x87). The expected values were worked out in exact
// rational arithmetic; the last ones are quotients that rounding twice, to 64
// bits and then to 53, puts one unit off.
TEST(ChargeLevel, IsEachStepRoundedOnce) {
  struct Case {
    double current;  // pWh
    double full;
    double want;
  };
  const Case cases[] = {
      {7.5e12, 50e12, 15.0},  // 7.5 of 50 Wh: exactly 15, which is low
      {330'000, 2'200'000, 15.0},
      {15, 100, 15.0},
      {7'880'127e6, 52'746'021e6, 0x1.de127bd2932f6p+3},
      {6'648'047e6, 37'969'813e6, 0x1.1823eb620ae25p+4},
      {7'627'991e6, 41'164'053e6, 0x1.287dc90a8f9e2p+4},
      {-7'627'991e6, 41'164'053e6, -0x1.287dc90a8f9e2p+4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.current << " / " << c.full);
    EXPECT_EQ(chargeLevel(c.current, c.full), c.want);
  }
  EXPECT_TRUE(std::isnan(chargeLevel(0, 0)));
  EXPECT_EQ(chargeLevel(1, 0), kInf);
}

// One scripted read: a battery at current/full, or a failure with its text.
struct Good {
  double current;
  double full = 100;
  BatteryState state = BatteryState::Discharging;
};
using Step = std::variant<Good, std::string>;

// Runs one cycle per step with every outside effect recorded, one letter or
// line each: "r" read, "A" alert, "p" one-second pause, "<text>" printed line.
class ScriptedLoop {
 public:
  explicit ScriptedLoop(std::vector<Step> steps)
      : steps_(std::move(steps)),
        loop_({
            .readBattery = [this](int index) -> Result<BatteryReading> {
              EXPECT_EQ(index, 0);
              events_.push_back("r");
              const Step& step = steps_.at(next_++);
              if (const auto* text = std::get_if<std::string>(&step)) {
                return std::unexpected(Failure{*text});
              }
              const Good& good = std::get<Good>(step);
              return BatteryReading{
                  .state = good.state, .current = good.current, .full = good.full};
            },
            .raiseLowBatteryAlert = [this] { events_.push_back("A"); },
            .printLine = [this](std::string_view line) { events_.emplace_back(line); },
            .pause =
                [this](std::chrono::nanoseconds pause) {
                  EXPECT_EQ(pause, std::chrono::seconds(1));
                  events_.push_back("p");
                },
        }) {}

  // Runs every step and returns the events, joined by spaces.
  std::string run() {
    while (next_ < steps_.size()) loop_.runCycle();
    std::string joined;
    for (const std::string& event : events_) joined += (joined.empty() ? "" : " ") + event;
    return joined;
  }

  bool warning() const { return loop_.warning(); }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
  std::vector<std::string> events_;
  WatchLoop loop_;
};

constexpr auto kCharging = BatteryState::Charging;

TEST(WatchLoop, RaisesOneAlertPerLowSpell) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string want;
    bool warningAfter;
  };
  const std::vector<Case> cases = {
      {"a level of exactly 15", {Good{15}}, "r A p", true},
      {"just above 15", {Good{1501, 10000}}, "r p", false},
      {"the fall and the charger",
       {Good{16}, Good{15}, Good{14}, Good{13}, Good{12, 100, kCharging}, Good{12}},
       "r p r A p r p r p r p r A p",
       true},
      {"re-armed above 15", {Good{15}, Good{16}, Good{15}}, "r A p r p r A p", true},
      {"charging while low", {Good{5, 100, kCharging}}, "r p", false},
      {"full charge of zero and nothing held", {Good{0, 0}, Good{0, 0}}, "r p r p", false},
      {"not a number keeps the warning", {Good{10}, Good{0, 0}, Good{10}}, "r A p r p r p", true},
      {"not a number re-armed by charging",
       {Good{10}, Good{0, 0, kCharging}, Good{10}},
       "r A p r p r A p",
       true},
      {"infinite level re-arms", {Good{10}, Good{5, 0}, Good{10}}, "r A p r p r A p", true},
      {"the full state counts as not charging", {Good{10, 100, BatteryState::Full}}, "r A p", true},
      // current ÷ full, then × 100: 15.000000000000002, not the 15.0 of (current × 100) ÷ full.
      {"divided before multiplied", {Good{150.084, 1000.56}}, "r p", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedLoop loop(c.steps);
    EXPECT_EQ(loop.run(), c.want);
    EXPECT_EQ(loop.warning(), c.warningAfter);
  }
}

TEST(WatchLoop, ReportsFailedReadsAndRetriesALastingFailureOnceASecond) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string want;
  };
  const std::vector<Case> cases = {
      // A glitch costs no time: the read after it follows at once.
      {"one failure", {std::string("E1"), Good{50}}, "r E1 r p"},
      {"failures that last",
       {std::string("E1"), std::string("E2"), std::string("E3"), Good{50}, std::string("E4")},
       "r E1 r E2 p r E3 p r p r E4"},
      {"a failure leaves the warning set", {Good{10}, std::string("E"), Good{10}}, "r A p r E r p"},
      {"a failure leaves the loop armed", {Good{50}, std::string("E"), Good{10}}, "r p r E r A p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ScriptedLoop(c.steps).run(), c.want);
  }
}

}  // namespace
}  // namespace battery_watch
