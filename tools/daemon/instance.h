// One running instance per tool and run directory: the background process keeps a locked pid
// file; the start command launches it and waits for its report, /quit stops it and waits, /wait
// waits for its file source to be through. A pid file is believed only while its lock is held
// and the process it names runs this same program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/posix_files.h"
#include "daemon/run_directory.h"

namespace sndtools {

// The real user id of this process, for the default run directory.
unsigned current_user_id();

// The process id of this process's parent.
int parent_process();

// Held by the background process for its whole life: <run_dir>/<tool>.pid, locked, holding the
// process id. Throws ToolError when another process holds it.
class InstanceLock {
 public:
  InstanceLock(const RunDirectory& run_dir, std::string_view tool);

 private:
  FileDescriptor fd_;
};

// Stations: an instance serves the tarvo exchanging files in its exchange directory, which it
// records in <run_dir>/<tool>.exchange (the directory's absolute path) when it starts. A
// directory whose exchange lock a running process holds is a live station's.

// Records directory (as the instance names it) as the running instance's exchange directory.
void record_exchange(const RunDirectory& run_dir, std::string_view tool,
                     const std::string& directory);

// Throws ToolError when the running instance serves a live station in another exchange
// directory than directory: a start would take that station's tool away. One in the same
// directory, or whose station has ended, is the start's to replace.
void refuse_other_station(const RunDirectory& run_dir, std::string_view tool,
                          const std::string& directory);

// Whether the running instance serves a live station that caller is not: caller holds an
// exchange lock (it is a tarvo), and the instance's exchange directory is locked by another
// process. A /quit from such a caller leaves the instance alone; from anywhere else (a shell)
// it stops it as before.
bool serves_other_station(const RunDirectory& run_dir, std::string_view tool, int caller);

// Stops the instance that holds the tool's pid file, if one does: SIGTERM, then SIGKILL once
// grace_ms have passed; returns when it has ended. Returns whether an instance was stopped.
// A pid file that is not the user's own regular file, is not locked, or names a process that
// has ended or runs another program is passed over: nothing is signalled.
bool stop_instance(const RunDirectory& run_dir, std::string_view tool, int grace_ms);

// A file source's end, told to whoever waits for it: once its last file has been taken, the
// instance leaves <run_dir>/<tool>.through holding its process id, written whole by a rename.
// An instance removes the mark of an earlier one when it starts; a mark that names another
// process than the running instance is an old one and counts for nothing.
void mark_through(const RunDirectory& run_dir, std::string_view tool);
void clear_through(const RunDirectory& run_dir, std::string_view tool);

enum class PassEnd {
  Through,     // the running instance left its mark
  Ended,       // the instance ended without leaving one
  NoInstance,  // no instance ran when the wait began
};

// Blocks until the instance that holds the tool's pid file has left its mark or has ended:
// on an inotify watch of the run directory and on a pidfd of the instance, never by polling.
// The pid file is believed as stop_instance believes it. Throws ToolError.
PassEnd wait_for_pass_end(const RunDirectory& run_dir, std::string_view tool);

// Whether process pid runs the same program as this process: the same executable file, or the
// file this process was started from replaced on disk (rebuilt, upgraded) while pid ran the old
// one. False when pid cannot be examined.
bool runs_this_program(int pid);

// The work of a background process: open() acquires the device or file and throws ToolError to
// report a failure; run(error_fd) does the work once the start command has returned, and gives
// the exit status. error_fd is the standard error the start command was given, kept for the
// one line that tells of a failure, or -1 when it was not kept.
struct BackgroundJob {
  std::function<void()> open;
  std::function<int(int error_fd)> run;
};

// Forks the background process, which detaches from the session, runs job.open() and reports
// the result through a pipe; on success it points its standard streams at /dev/null and goes on
// with job.run(). Returns in the calling process once the report has arrived; throws ToolError
// with the background process's message when open() failed.
// The start command's standard error is kept for run() when it is a terminal, a file or a
// device, and not when it is a pipe or a socket: whoever reads one of those to its end (a
// caller capturing the start command's output) would otherwise wait as long as the tool runs.
void start_in_background(const BackgroundJob& job);

}  // namespace sndtools
