// Settings the sound tools take from the environment: base rate, endpoint, run directory, log.
#include "daemon/environment.h"

#include <charconv>
#include <cstdlib>

#include "base/ascii_case.h"
#include "base/tool_error.h"
#include "protocol/tool_settings.h"
#include "signal_path/speech_processor.h"

namespace sndtools {
namespace {

using protocol::Variable;
using protocol::variable_name;

std::optional<std::string> non_empty(const EnvLookup& env, std::string_view name) {
  std::optional<std::string> value = env(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

int base_rate(const EnvLookup& env) {
  constexpr std::string_view kVariable = variable_name(Variable::Rate);
  std::optional<std::string> text = non_empty(env, kVariable);
  if (!text) return kDefaultBaseRate;
  int rate = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), rate);
  if (ec != std::errc{} || end != text->data() + text->size() || rate < 11025 || rate > 192000) {
    throw usage_error(std::string(kVariable) +
                      " must be a whole number of Hz from 11025 to 192000, not \"" + *text + "\"");
  }
  return rate;
}

Endpoint parse_endpoint(std::string_view text, std::string_view variable) {
  constexpr std::string_view kDevice = "device:";
  constexpr std::string_view kFile = "file:";
  constexpr std::string_view kPulse = "pulse:";  // the sound server's, a device name as it stands
  if (text == "default") return {Endpoint::Kind::Default, "default"};
  if (text.starts_with(kPulse)) return {Endpoint::Kind::Device, std::string(text)};
  if (text.starts_with(kDevice) && text.size() > kDevice.size()) {
    return {Endpoint::Kind::Device, std::string(text.substr(kDevice.size()))};
  }
  if (text.starts_with(kFile) && text.size() > kFile.size()) {
    return {Endpoint::Kind::File, std::string(text.substr(kFile.size()))};
  }
  throw usage_error(std::string(variable) +
                    " must be default, device:NAME, pulse:NAME or file:PATH, not \"" +
                    std::string(text) + "\"");
}

protocol::Side tool_side(const ToolOptions& options, const EnvLookup& env) {
  std::optional<std::string> text = non_empty(env, protocol::kSideVariable);
  if (!text) return protocol::side_by_numbers(options.dec, options.fc);
  for (protocol::Side side : {protocol::Side::Voice, protocol::Side::Radio}) {
    if (equals_ignoring_case(*text, protocol::side_name(side))) return side;
  }
  throw usage_error(std::string(protocol::kSideVariable) + " must be voice or radio, not \"" +
                    *text + "\"");
}

Endpoint choose_endpoint(Tool tool, protocol::Side side, const EnvLookup& env) {
  std::string_view variable =
      variable_name(tool == Tool::Input ? Variable::InputSource : Variable::OutputSink);
  if (std::optional<std::string> text = non_empty(env, variable)) {
    return parse_endpoint(*text, variable);
  }
  std::string_view device_variable =
      variable_name(side == protocol::Side::Voice ? Variable::VoiceDevice : Variable::RadioDevice);
  if (std::optional<std::string> device = non_empty(env, device_variable)) {
    return {Endpoint::Kind::Device, *device};
  }
  return {Endpoint::Kind::Default, "default"};
}

std::string run_directory(const EnvLookup& env, unsigned uid) {
  if (std::optional<std::string> dir = non_empty(env, variable_name(Variable::RunDirectory))) {
    return *dir;
  }
  if (std::optional<std::string> dir = non_empty(env, variable_name(Variable::RuntimeDirectory))) {
    return *dir + "/tarvo";
  }
  return "/tmp/tarvo-" + std::to_string(uid);
}

bool frequency_correction_wanted(const EnvLookup& env) {
  const std::string_view variable = variable_name(Variable::FrequencyCorrection);
  std::optional<std::string> text = non_empty(env, variable);
  if (!text || equals_ignoring_case(*text, "on")) return true;
  if (equals_ignoring_case(*text, "off")) return false;
  throw usage_error(std::string(variable) + " must be on or off, not \"" + *text + "\"");
}

bool logging_wanted(const EnvLookup& env) {
  return non_empty(env, variable_name(Variable::Log)).has_value();
}

std::optional<double> processor_amount(const EnvLookup& env) {
  constexpr std::string_view kVariable = variable_name(Variable::Processor);
  std::optional<std::string> text = non_empty(env, kVariable);
  if (!text || equals_ignoring_case(*text, "off")) return std::nullopt;
  if (equals_ignoring_case(*text, "on")) return SpeechProcessor::kDefaultAmountDb;
  double amount = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), amount);
  if (ec != std::errc{} || end != text->data() + text->size() ||
      !(amount >= SpeechProcessor::kMinAmountDb && amount <= SpeechProcessor::kMaxAmountDb)) {
    throw usage_error(std::string(kVariable) + " must be off, on or a number of dB from " +
                      std::to_string(static_cast<int>(SpeechProcessor::kMinAmountDb)) + " to " +
                      std::to_string(static_cast<int>(SpeechProcessor::kMaxAmountDb)) + ", not \"" +
                      *text + "\"");
  }
  return amount;
}

void check_against_rate(const ToolOptions& options, int rate) {
  if (options.fc >= rate / 2.0) {
    throw usage_error("/fc= must lie below half the base rate of " + std::to_string(rate) + " Hz");
  }
}

}  // namespace sndtools
