// The file operations of the exchange, shared by tarvo and both tools: staging names, a staging
// file appended to, publishing by a rename that never replaces, and taking a file (read whole,
// then deleted). Each returns 0 or the system's error number (errno); none prints or throws, so
// each program adds its own policy: tarvo its error numbers, a tool its messages and log.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// Owns one file descriptor and closes it.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset();
  // Closes now and returns 0 or the error close reported; the descriptor is gone either way.
  int close();

 private:
  int fd_ = -1;
};

// The staging name of a published file: its name with "tmp" in place of its last three
// characters (out.dat gives out.tmp); nullopt for a name of fewer than 3 characters.
std::optional<std::string> staging_name(std::string_view file);

// The directory part of a path (what comes before its last slash; "/" for a file in the root,
// "." for a bare name) and its last component.
std::string directory_of(std::string_view path);
std::string base_name_of(std::string_view path);

// Opens path for writing at its end, creating it when it is missing: a stage appended to by
// several flushes. Sets out.
int open_for_appending(const std::string& path, Descriptor& out);

// Creates path empty for writing at its end, discarding what stood there: a fresh stage for
// each published file. Sets out.
int create_for_appending(const std::string& path, Descriptor& out);

// Writes all bytes at the current position (the end, for the two opens above). A write that
// makes no progress is a full disk (ENOSPC).
int write_all(int fd, std::span<const uint8_t> bytes);

// Gives `from` the name `to` unless `to` exists (EEXIST then, and both names stay as they
// were); ENOENT when there is no `from`. The file appears under `to` whole and at once. Where
// the file system has no rename that refuses to replace, a hard link does the same, and `from`
// is then unlinked; if that unlink fails the link is taken back, so that the two names never
// share one file (the next append to the stage would reach the published file).
int publish(const std::string& from, const std::string& to);

// The system calls publish makes, each returning 0 or -1 with errno set; tests put in their own
// to reach the hard-link fallback and its undo.
struct PublishCalls {
  int (*rename_no_replace)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*unlink)(const char* path);
};
int publish(const std::string& from, const std::string& to, const PublishCalls& calls);

// Opens a file to take it, for reading only. ENOENT when there is none. Sets out.
int open_for_reading(const std::string& path, Descriptor& out);

// The size in bytes of an open file.
int file_size(int fd, int64_t& size);

// Reads count bytes from the start of fd and appends them to bytes; a file shorter than count
// is EIO, and bytes then stays as it was.
int read_from_start(int fd, size_t count, std::vector<uint8_t>& bytes);

// Deletes path (ENOENT when it is not there).
int remove_file(const std::string& path);

// Takes the file at path: reads it whole, appends its bytes to bytes, closes and deletes it
// (a file deleted meanwhile by someone else counts as taken). ENOENT when there is no file.
int take_file(const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace protocol
