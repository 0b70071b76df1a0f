// One playback run's push-to-talk: the key at start, the idle tail, the lead, the release, with
// the log.
#include "ptt/ptt_session.h"

#include <algorithm>
#include <cstdio>

#include "base/tool_error.h"

namespace sndtools {

PttSession::PttSession(const PttSetting& setting, Log log, Clock::time_point now,
                       Clock::duration tail)
    : PttSession(PushToTalk::open(setting), std::move(log), now, tail, setting.lead, kStartHold) {}

PttSession::PttSession(std::unique_ptr<PushToTalk> ptt, Log log, Clock::time_point now,
                       Clock::duration tail, Clock::duration lead, Clock::duration start_hold)
    : ptt_(std::move(ptt)),
      log_(std::move(log)),
      fault_(log_),
      tail_(ptt_.get(), now, tail, start_hold),
      lead_(lead),
      last_beat_(now),
      keyed_at_(now) {
  if (!ptt_) return;
  set_fault(log_);
  ptt_->key();
  mark_keyed(now);
  log_("push-to-talk: keyed, " + ptt_->description());
}

void PttSession::set_fault(Log fault) {
  fault_ = std::move(fault);
  // A try that fails on the way out leaves the mark at once: the stop command may kill the tool
  // before the last try has ended.
  if (ptt_) {
    ptt_->set_retry_report([this](const std::string& line) {
      fault_(line);
      if (releasing_ && left_keyed_) {
        left_keyed_(line);
        marked_ = true;
      }
    });
  }
}

void PttSession::unkey_done(const std::string& problem) {
  unkey_failure_ = problem;
  if (!problem.empty()) fault_(problem);
}

void PttSession::device_away(Clock::time_point now) {
  if (!ptt_) return;
  tail_.update(false, now);  // not keyed after this, so the tail cannot throw
  if (!ptt_->keyed()) return;
  std::string problem = ptt_->release();
  unkey_done(problem);
  if (problem.empty()) log_("push-to-talk: unkeyed, the sound device is away");
}

void PttSession::update(bool has_samples, Clock::time_point now) {
  if (!ptt_) return;
  beat(has_samples, now);
  bool was_keyed = ptt_->keyed();
  try {
    tail_.update(has_samples, now);
  } catch (const ToolError& error) {
    if (was_keyed) {
      unkey_done(error.what());
    } else {
      log_(error.what());
    }
    return;
  }
  if (ptt_->keyed() != was_keyed) {
    if (ptt_->keyed()) mark_keyed(now);
    if (!ptt_->keyed()) unkey_done("");
    log_(ptt_->keyed() ? "push-to-talk: keyed, samples came"
                       : "push-to-talk: unkeyed, nothing to play");
  }
}

void PttSession::mark_keyed(Clock::time_point now) {
  last_beat_ = now;
  keyed_at_ = Clock::now();  // the relays' time is real time, whatever the caller's now says
}

PttSession::Clock::time_point PttSession::audio_from() const {
  if (!ptt_ || !ptt_->keyed()) return Clock::time_point::min();
  return keyed_at_ + lead_;
}

void PttSession::beat(bool has_samples, Clock::time_point now) {
  if (!ptt_->keyed() || now - last_beat_ < PushToTalk::kHeartbeatInterval) return;
  last_beat_ = now;
  if (ptt_->heartbeat()) return;
  char line[128];
  std::snprintf(line, sizeof line,
                "push-to-talk: unkeyed by the guardian, which had no heartbeat for %g s (was the "
                "tool stopped?)",
                std::chrono::duration<double>(PushToTalk::kSilenceLimit).count());
  log_(line);
  if (!tail_.wants_key(has_samples, now)) return;
  try {
    ptt_->key();
  } catch (const ToolError& error) {
    log_(error.what());
    return;
  }
  mark_keyed(now);
  log_("push-to-talk: keyed again, playback goes on");
}

int PttSession::wait_ms(Clock::time_point now) const {
  if (!ptt_) return -1;
  int tail = tail_.wait_ms(now);
  if (!ptt_->keyed()) return tail;
  Clock::duration left =
      std::max(Clock::duration::zero(), last_beat_ + PushToTalk::kHeartbeatInterval - now);
  int beat = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  return tail < 0 ? beat : std::min(tail, beat);
}

void PttSession::release() noexcept {
  if (!ptt_) return;
  bool was_keyed = ptt_->keyed();
  releasing_ = true;
  std::string problem = ptt_->release();
  ptt_.reset();
  try {
    if (was_keyed) unkey_done(problem);
    if (problem.empty() && was_keyed) log_("push-to-talk: unkeyed, playback ends");
    // A mark left by a failed try is cleared when a later try made it good.
    if (left_keyed_ && (!unkey_failure_.empty() || marked_)) left_keyed_(unkey_failure_);
  } catch (...) {
    // A log that cannot be written is no reason to stop the shutdown.
  }
}

}  // namespace sndtools
