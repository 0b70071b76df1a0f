// Reading the push-to-talk setting: the keyword, then the fields taken from the right; the lead.
#include "ptt/ptt_setting.h"

#include <charconv>
#include <optional>

#include "base/ascii_case.h"
#include "base/tool_error.h"

namespace sndtools {
namespace {

// Splits "rest:last" at its last colon; nullopt when there is none.
std::optional<std::pair<std::string_view, std::string_view>> split_last(std::string_view text) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, colon), text.substr(colon + 1)};
}

bool is_port(std::string_view text) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc{} && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

std::optional<PttSetting> read_rigctld(std::string_view rest) {
  auto fields = split_last(rest);
  if (!fields || fields->first.empty() || !is_port(fields->second)) return std::nullopt;
  PttSetting setting;
  setting.kind = PttSetting::Kind::Rigctld;
  setting.address = std::string(rest);
  return setting;
}

std::optional<PttSetting> read_serial(std::string_view rest) {
  PttSetting setting;
  setting.kind = PttSetting::Kind::Serial;
  auto fields = split_last(rest);
  if (fields && equals_ignoring_case(fields->second, "invert")) {
    setting.inverted = true;
    fields = split_last(fields->first);
  }
  if (!fields || fields->first.empty()) return std::nullopt;
  if (equals_ignoring_case(fields->second, "rts")) {
    setting.line = PttSetting::Line::Rts;
  } else if (equals_ignoring_case(fields->second, "dtr")) {
    setting.line = PttSetting::Line::Dtr;
  } else {
    return std::nullopt;
  }
  setting.device = std::string(fields->first);
  return setting;
}

}  // namespace

PttSetting parse_ptt_setting(std::string_view text) {
  if (text.empty()) return {};
  std::optional<PttSetting> setting;
  size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    std::string_view keyword = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    if (equals_ignoring_case(keyword, "rigctld")) setting = read_rigctld(rest);
    if (equals_ignoring_case(keyword, "serial")) setting = read_serial(rest);
  }
  if (!setting) {
    throw usage_error(std::string(kPttVariable) +
                      " must be rigctld:HOST:PORT, serial:DEVICE:rts or serial:DEVICE:dtr "
                      "(optionally followed by :invert), not \"" +
                      std::string(text) + "\"");
  }
  return *setting;
}

std::chrono::milliseconds parse_ptt_lead(std::string_view text) {
  if (text.empty()) return kDefaultPttLead;
  int ms = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (ec != std::errc{} || end != text.data() + text.size() || ms < 0 || ms > kMaxPttLead.count()) {
    throw usage_error(std::string(kPttLeadVariable) +
                      " must be a whole number of milliseconds from 0 to " +
                      std::to_string(kMaxPttLead.count()) + ", not \"" + std::string(text) + "\"");
  }
  return std::chrono::milliseconds(ms);
}

std::string describe(const PttSetting& setting) {
  switch (setting.kind) {
    case PttSetting::Kind::None:
      return "no push-to-talk";
    case PttSetting::Kind::Rigctld:
      return "rigctld at " + setting.address;
    case PttSetting::Kind::Serial:
      return std::string(setting.inverted ? "inverted " : "") +
             (setting.line == PttSetting::Line::Rts ? "RTS" : "DTR") + " of " + setting.device;
  }
  return {};
}

}  // namespace sndtools
