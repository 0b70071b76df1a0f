// The push-to-talk front: a keyer for the setting, and a guardian around every keyed stretch.
#include "ptt/ptt.h"

#include <exception>
#include <thread>

#include "base/tool_error.h"

#include "ptt/guardian.h"
#include "ptt/rig_keyer.h"
#include "ptt/serial_line_keyer.h"

namespace sndtools {
namespace {

// Heartbeats come often enough that one late by an interval is no reason to unkey.
static_assert(3 * PushToTalk::kHeartbeatInterval <= PushToTalk::kSilenceLimit);

class GuardedPushToTalk : public PushToTalk {
 public:
  GuardedPushToTalk(std::unique_ptr<Keyer> keyer, std::string description)
      : keyer_(std::move(keyer)), description_(std::move(description)) {}
  ~GuardedPushToTalk() override { release(); }

  void key() override {
    if (keyed_) return;
    // The guardian comes first, so that no moment passes with the transmitter keyed and
    // nobody left to unkey it.
    Guardian guardian = Guardian::start(*keyer_, kSilenceLimit);
    std::vector<int> held = keyer_->descriptors();
    try {
      keyer_->set(true);
      // hamlib opens a serial PTT port only when it keys: a second guardian takes over that
      // holds it, started before the first is dismissed.
      if (keyer_->descriptors() != held) guardian = Guardian::start(*keyer_, kSilenceLimit);
    } catch (...) {
      try {
        keyer_->set(false);
      } catch (...) {
        // The error that counts is the one from keying.
      }
      throw;
    }
    guardian_ = std::move(guardian);
    keyed_ = true;
  }

  void unkey() override {
    if (!keyed_) return;
    keyed_ = false;
    // Dismissed when this returns or throws, after the line has been dropped; a fresh beat
    // keeps it from unkeying too while the keyer talks to the rig.
    Guardian guardian = std::move(guardian_);
    for (int attempt = 1;; ++attempt) {
      guardian.beat();
      try {
        keyer_->set(false);
        return;
      } catch (const ToolError& error) {
        if (attempt >= kUnkeyTries) throw;
        report_retry(std::string(error.what()) + "; trying again");
      }
      // A pause, not a spin: the rig had a reply timeout's time already.
      std::this_thread::sleep_for(kUnkeyRetryPause);
    }
  }

  bool heartbeat() override {
    if (!keyed_ || guardian_.beat()) return true;
    // The guardian has gone. It unkeyed before it went, unless it was killed from outside;
    // either way the line is dropped here as well, which also brings the keyer's own state
    // (hamlib's) back in line with the transmitter.
    keyed_ = false;
    try {
      keyer_->set(false);
    } catch (const ToolError&) {
      // The guardian's unkey is the one that counts; the caller learns of the loss all the same.
    }
    return false;
  }

  bool keyed() const override { return keyed_; }
  std::string description() const override { return description_; }

 private:
  std::unique_ptr<Keyer> keyer_;
  std::string description_;
  Guardian guardian_;
  bool keyed_ = false;
};

}  // namespace

std::unique_ptr<PushToTalk> PushToTalk::open(const PttSetting& setting) {
  std::unique_ptr<Keyer> keyer;
  switch (setting.kind) {
    case PttSetting::Kind::None:
      return nullptr;
    case PttSetting::Kind::Rigctld:
      keyer = std::make_unique<RigKeyer>(setting);
      break;
    case PttSetting::Kind::Serial:
      if (setting.inverted) {
        keyer = std::make_unique<SerialLineKeyer>(setting);
      } else {
        keyer = std::make_unique<RigKeyer>(setting);
      }
      break;
  }
  return std::make_unique<GuardedPushToTalk>(std::move(keyer), describe(setting));
}

std::unique_ptr<PushToTalk> PushToTalk::from_setting(std::string_view text) {
  return open(parse_ptt_setting(text));
}

std::string PushToTalk::release() noexcept {
  try {
    unkey();
    return {};
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "push-to-talk: unkeying failed";
  }
}

}  // namespace sndtools
