// One playback run's push-to-talk: the key at start, the idle tail, the release, with the log.
#include "ptt/ptt_session.h"

#include "base/tool_error.h"

namespace sndtools {
namespace {

std::unique_ptr<PushToTalk> keyed(std::unique_ptr<PushToTalk> ptt, const PttSession::Log& log) {
  if (ptt) {
    ptt->key();
    log("push-to-talk: keyed, " + ptt->description());
  }
  return ptt;
}

}  // namespace

PttSession::PttSession(const PttSetting& setting, Log log, Clock::time_point now,
                       Clock::duration tail)
    : PttSession(PushToTalk::open(setting), std::move(log), now, tail) {}

PttSession::PttSession(std::unique_ptr<PushToTalk> ptt, Log log, Clock::time_point now,
                       Clock::duration tail)
    : ptt_(keyed(std::move(ptt), log)), log_(std::move(log)), tail_(ptt_.get(), now, tail) {}

void PttSession::update(bool has_samples, Clock::time_point now) {
  if (!ptt_) return;
  bool was_keyed = ptt_->keyed();
  try {
    tail_.update(has_samples, now);
  } catch (const ToolError& error) {
    log_(error.what());
    return;
  }
  if (ptt_->keyed() != was_keyed) {
    log_(ptt_->keyed() ? "push-to-talk: keyed, samples came"
                       : "push-to-talk: unkeyed, nothing to play");
  }
}

void PttSession::release() noexcept {
  if (!ptt_) return;
  bool was_keyed = ptt_->keyed();
  std::string problem = ptt_->release();
  ptt_.reset();
  try {
    if (!problem.empty()) {
      log_(problem);
    } else if (was_keyed) {
      log_("push-to-talk: unkeyed, playback ends");
    }
  } catch (...) {
    // A log that cannot be written is no reason to stop the shutdown.
  }
}

}  // namespace sndtools
