// The input intake: trims the input buffer to its kept history, then waits
// for, reads and takes input files until `need` samples are buffered.
#include "exchange/intake.h"

#include <algorithm>

#include "platform/file_system.h"
#include "protocol/tool_protocol.h"
#include "tarvo/checked.h"
#include "tarvo/error_trap.h"
#include "tarvo/number_text.h"

namespace tarvo {

namespace {

constexpr const char* kWhere = "Eingabe";

// The buffer length as the program's 16-bit count (it never passes 32767).
int16_t bufferBytes(const PassState& state) {
  return to16(static_cast<int32_t>(state.input.size()), kWhere);
}

// Removes all but the last `keep` whole samples (and any partial sample after
// them), lowering k and pos by the samples removed.
void trim(PassState& state, int16_t keep) {
  const int16_t length = bufferBytes(state);
  if (length < mul16(keep, kBytesPerSample, kWhere)) return;
  const int16_t drop = sub16(static_cast<int16_t>(length / kBytesPerSample), keep, kWhere);
  state.k = sub16(state.k, drop, kWhere);
  state.pos = sub16(state.pos, drop, kWhere);
  const int16_t dropBytes = mul16(drop, kBytesPerSample, kWhere);
  state.input.erase(state.input.begin(),
                    state.input.begin() + std::min<int16_t>(dropBytes, length));
}

}  // namespace

void takeInput(PassState& state, const IntakeContext& context) {
  trim(state, context.geometry->keep);
  const int16_t needBytes = mul16(context.geometry->need, kBytesPerSample, kWhere);

  while (bufferBytes(state) < needBytes) {
    // Channel 1: the probe's handle, which also reads the file. When a key
    // ends the wait right after a successful probe, this local closes the file
    // as the intake returns, so nothing stays open between passes: the stop
    // sequence's delete of the input file then succeeds and the leftover file
    // goes with the other exchange files.
    platform::InputTake file;
    state.fileFound = 0;
    for (bool first = true; state.fileFound == 0; first = false) {
      if (!first) context.wait->wait();  // block until something may have changed
      context.publish(state);
      // The probe, under the error trap: a missing file clears fileFound,
      // any other failure is passed over with fileFound still 1.
      state.fileFound = 1;
      passOver(state, file.tryOpen(context.inputFile));
      state.key = context.console->readKey();
      if (!state.key.empty()) return;
    }
    // The file the probe opened is read as it is: it is only read, so it is
    // opened for reading only, and once. A probe that failed otherwise than
    // for a missing file is repeated untrapped, and stops with its error.
    if (!file.isOpen()) file.open(context.inputFile);
    const int64_t size = file.size();
    if (size > protocol::kMaxFileBytes) raise(kOverflow, kWhere);  // a signed 16-bit count
    if (state.input.size() + static_cast<size_t>(size) > size_t{INT16_MAX})
      raise(kIllegalCall, kWhere);
    file.readInto(state.input);

    context.console->toColumn1();
    context.console->print(numberItem(bufferBytes(state)));
    file.close();
    // Deleted only while the name still holds the file read. Gone or replaced
    // meanwhile, the capture tool has taken its publish back and will publish
    // these bytes again: they are not taken, and the wait goes on.
    file.finish(state.input);
  }
}

}  // namespace tarvo
