// Push-to-talk through hamlib. hamlib is told to keep quiet: the tools own no console while
// they run, and its errors come back here as codes that become one-line messages.
#include "ptt/rig_keyer.h"

#include <hamlib/rig.h>

#include <cstdarg>
#include <cstdio>

#include "base/tool_error.h"
#include "ptt/serial_line_keyer.h"

namespace sndtools {
namespace {

int swallow_debug(enum rig_debug_level_e, rig_ptr_t, const char*, va_list) {
  return 0;
}

void quiet_hamlib() {
  rig_set_debug(RIG_DEBUG_NONE);
  rig_set_debug_callback(swallow_debug, nullptr);
}

// hamlib's text for a (negative) result code, without its trailing new line.
std::string hamlib_text(int result) {
  std::string text = rigerror2(result);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void configure(RIG* rig, const char* name, const std::string& value) {
  int result = rig_set_conf(rig, rig_token_lookup(rig, name), value.c_str());
  if (result != RIG_OK) {
    throw ToolError(std::string("push-to-talk: hamlib refuses ") + name + " " + value + ": " +
                    hamlib_text(result));
  }
}

// How long hamlib waits for each reply of the rigctld, and how often it asks again. rigctld
// answers the two requests of the connection from its own memory; keying goes on to the radio.
// Connecting to a rigctld that accepts but never answers takes two replies' time (1.5 s), and
// one key or unkey at most one (0.75 s), well within the guardian's silence limit. hamlib's
// defaults (10 s, 5 retries) let a mute rigctld hold every start for 20 s.
constexpr int kReplyTimeoutMs = 750;
constexpr int kRetries = 0;

// "no reply within 0.75 s", for the messages about a rigctld that does not answer.
std::string no_reply() {
  char text[48];
  std::snprintf(text, sizeof text, "no reply within %g s", kReplyTimeoutMs / 1000.0);
  return text;
}

// Why the rigctld could not be reached: hamlib's network code gives ECONF when the host does not
// resolve and EIO when the connection fails.
std::string network_reason(int result) {
  std::string text = hamlib_text(result);
  if (result == -RIG_ECONF) return "unknown host (" + text + ")";
  if (result == -RIG_EIO) return "no connection (" + text + ")";
  return text;
}

// Why keying through rigctld failed. A rigctld whose rig has no PTT type answers the keying
// command with EINVAL ("RPRT -1").
std::string keying_reason(int result) {
  std::string text = hamlib_text(result);
  if (result == -RIG_EINVAL) return text + " (was rigctld started with a PTT type, e.g. -P RIG?)";
  if (result == -RIG_ETIMEOUT) return "it does not answer (" + no_reply() + ")";
  return text;
}

// Why a serial PTT port failed: what opening it says, else hamlib's word.
std::string serial_reason(const PttSetting& setting, int result) {
  std::string problem = serial_device_problem(setting.device);
  return problem.empty() ? hamlib_text(result) : problem;
}

}  // namespace

RigKeyer::RigKeyer(const PttSetting& setting) : setting_(setting) {
  quiet_hamlib();
  bool network = setting.kind == PttSetting::Kind::Rigctld;
  rig_ = rig_init(network ? RIG_MODEL_NETRIGCTL : RIG_MODEL_DUMMY);
  if (rig_ == nullptr) throw ToolError("push-to-talk: hamlib cannot set up " + describe(setting));
  try {
    if (network) {
      configure(rig_, "rig_pathname", setting.address);
      configure(rig_, "timeout", std::to_string(kReplyTimeoutMs));
      configure(rig_, "retry", std::to_string(kRetries));
    } else {
      configure(rig_, "ptt_type", setting.line == PttSetting::Line::Rts ? "RTS" : "DTR");
      configure(rig_, "ptt_pathname", setting.device);
    }
    int result = rig_open(rig_);
    if (result == -RIG_ETIMEOUT && network) {
      throw ToolError("push-to-talk: " + describe(setting) + " does not answer (" + no_reply() +
                      ")");
    }
    if (result != RIG_OK && network) {
      throw ToolError("push-to-talk: cannot reach the rigctld at " + setting.address + ": " +
                      network_reason(result));
    }
    if (result != RIG_OK) {
      throw ToolError("push-to-talk: cannot use " + setting.device + ": " +
                      serial_reason(setting, result));
    }
    // Newer hamlib learns the rigctld's PTT type when it connects; 4.5 only finds out on keying.
    if (network && rig_->state.pttport.type.ptt == RIG_PTT_NONE) {
      rig_close(rig_);
      throw ToolError("push-to-talk: the rigctld at " + setting.address +
                      " offers no PTT (start it with the radio's PTT type, e.g. -P RIG)");
    }
  } catch (...) {
    rig_cleanup(rig_);
    throw;
  }
}

RigKeyer::~RigKeyer() {
  rig_close(rig_);
  rig_cleanup(rig_);
}

void RigKeyer::set(bool keyed) {
  int result = rig_set_ptt(rig_, RIG_VFO_CURR, keyed ? RIG_PTT_ON : RIG_PTT_OFF);
  if (result == RIG_OK) return;
  std::string reason = setting_.kind == PttSetting::Kind::Rigctld ? keying_reason(result)
                                                                  : serial_reason(setting_, result);
  throw ToolError(std::string("push-to-talk: cannot ") + (keyed ? "key" : "unkey") +
                  " the transmitter through " + describe(setting_) + ": " + reason);
}

void RigKeyer::unkey_in_guardian() noexcept {
  // The guardian's copy of hamlib's state holds the rigctld connection or the open PTT port.
  rig_set_ptt(rig_, RIG_VFO_CURR, RIG_PTT_OFF);
}

std::vector<int> RigKeyer::descriptors() const {
  std::vector<int> fds;
  for (int fd : {rig_->state.rigport.fd, rig_->state.pttport.fd}) {
    if (fd >= 0) fds.push_back(fd);
  }
  return fds;
}

}  // namespace sndtools
