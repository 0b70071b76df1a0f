// The writing side of the exchange: bytes are appended to a staging file of the writer's own,
// which is published under the file's name, never replacing it, whenever that name is free.
// Both writers of the exchange stage this way: tarvo its output files, the capture tool its
// input files; each adds its own policy (when to publish, what a failure means) on top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/exchange_files.h"

namespace protocol {

// A stage's life: begun (created new, whatever regular file or link was left under its name
// removed first), appended to through its descriptor (never through the name), and published
// by publish_stage, which moves only the file this writer created and still holds open. After
// a publish the next append begins a new stage. While the published file waits untaken, the
// stage stays open and keeps collecting bytes, so nothing is dropped and nothing is written
// into a file the reader may be reading.
class StagedWriter {
 public:
  // file: the published name; stage: its staging name (staging_name(file)), another name in
  // the same directory. calls: the publish's system calls (the tests put in their own to reach
  // the hard-link fallback and its undo).
  StagedWriter(std::string file, std::string stage,
               const PublishCalls& calls = system_publish_calls());

  const std::string& file() const { return file_; }
  const std::string& stage() const { return stage_; }

  // Whether a stage is open: begun and neither published nor lost since.
  bool staging() const { return fd_.valid(); }
  // Bytes appended to the open stage (0 when none is open).
  size_t staged_bytes() const { return staged_; }

  // Creates a new stage unless one is open: 0 or create_stage's error (kNotRegularFile for
  // something other than a regular file or link under the staging name).
  int begin();

  // Appends bytes at the end of the stage, beginning one first when none is open: 0 or the
  // error of begin() or of the write (ENOSPC for a full disk). staged_bytes() counts only
  // bytes of writes that succeeded.
  int append(std::span<const uint8_t> bytes);

  // Publishes the open stage under the file's name:
  //   0       published; the stage is closed and the next append begins a new one.
  //   EEXIST  the file is still there: the stage stays open and keeps collecting.
  //   ENOENT  nothing is staged, or the staging name no longer holds this writer's file (another
  //           program removed or replaced it): the stage is closed and its bytes are lost.
  //   other   the publish failed (the hard-link fallback took its link back): the stage stays.
  // close_error, when given, receives the error of closing the stage when the publish closed
  // it (0 otherwise).
  int publish(int* close_error = nullptr);

  // Cuts the open stage down to its last `count` bytes (all of it when it holds no more): the
  // kept bytes are written to a new stage under `temporary`, a name beside the stage, which
  // then takes the staging name in one rename, so the name holds the old stage or the whole
  // new one and never a part of either. The new stage is the open one from then on. ENOENT,
  // and the stage closed, when none is open or the staging name no longer holds it; any other
  // error leaves the old stage open and unchanged (the temporary is removed).
  int keep_last(size_t count, const std::string& temporary);

 private:
  int close_stage();

  std::string file_;
  std::string stage_;
  PublishCalls calls_;
  Descriptor fd_;
  FileIdentity identity_;
  size_t staged_ = 0;
};

}  // namespace protocol
