// The file operations of the exchange, shared by tarvo and both tools: staging names, a staging
// file appended to, publishing by a rename that never replaces, reading and deleting; the staged
// writer and the take are built on them. Each returns 0 or the system's error number (errno);
// none prints or throws, so each program adds its own policy: tarvo its error numbers, a tool
// its messages and log.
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

// Returned for a name that holds something other than a regular file: a directory, a FIFO, a
// device, a socket, or a symbolic link where the name itself must be the file. It lies outside
// the system's error numbers; error_text() says it in words.
inline constexpr int kNotRegularFile = 4096;

// The words for an error number of this library: the system's text, or "not a regular file".
std::string error_text(int error);

// One file, whatever names it has: its device and inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Whether an opened name must itself be the file (the exchange's names), or may lead to it
// through symbolic links (a sound file the user named).
enum class Links { Refused, Followed };

// Opens an existing regular file for reading, without blocking: the name is looked at before it
// is opened, so a FIFO or a device there is never opened (opening one may wait for a writer or
// act on hardware), and the open descriptor is checked again, so a name changed in between is
// caught. ENOENT when nothing is there, kNotRegularFile for anything but a regular file. Sets
// out and, when given, size and identity.
int open_regular_for_reading(const std::string& path, Links links, Descriptor& out,
                             int64_t* size = nullptr, FileIdentity* identity = nullptr);

// Looks at what stands under path itself (a link is not followed): 0 for a regular file, with
// its identity and size set; ENOENT when nothing is there, kNotRegularFile for anything else.
int look_at_regular(const std::string& path, FileIdentity& identity, int64_t& size);

// Creates or empties a regular file for writing, following links (a file the user named), and
// never blocking on a FIFO or a device under the name: kNotRegularFile for those. Sets out.
int create_regular_for_writing(const std::string& path, Descriptor& out);

// Creates a new staging file at path, for writing at its end: a regular file or a link left
// there is removed first, and the file is made with O_EXCL and O_NOFOLLOW, so nothing planted
// under the name is ever written through. kNotRegularFile when something else stands there.
// Sets out and the new file's identity, which publish_stage checks. The writer keeps out open
// until the publish: writes never go through the name, and no other file can take the
// identity of one still open.
int create_stage(const std::string& path, Descriptor& out, FileIdentity& identity);

// Writes all bytes at the current position (the end, for the two opens above). A write that
// makes no progress is a full disk (ENOSPC).
int write_all(int fd, std::span<const uint8_t> bytes);

// Gives `from` the name `to` unless `to` exists (EEXIST then, and both names stay as they
// were); ENOENT when there is no `from`. The file appears under `to` whole and at once. Where
// the file system has no rename that refuses to replace, a hard link does the same, and `from`
// is then unlinked; if that unlink fails the link is taken back, so that the two names never
// share one file (the next append to the stage would reach the published file). A reader may
// take the file in the moment before the link is taken back: it has then been published (0),
// and the stage's name is a leftover.
int publish(const std::string& from, const std::string& to);

// The system calls publish makes, each returning 0 or -1 with errno set; tests put in their own
// to reach the hard-link fallback and its undo.
struct PublishCalls {
  int (*rename_no_replace)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*unlink)(const char* path);
};
int publish(const std::string& from, const std::string& to, const PublishCalls& calls);
// The system's own: renameat2 with RENAME_NOREPLACE, link and unlink.
const PublishCalls& system_publish_calls();

// Publishes the stage this program created and still holds open (identity from create_stage):
// ENOENT, and nothing renamed, when `from` is not that file.
int publish_stage(const std::string& from, const FileIdentity& identity, const std::string& to);
int publish_stage(const std::string& from, const FileIdentity& identity, const std::string& to,
                  const PublishCalls& calls);

// Reads count bytes from the start of fd and appends them to bytes; a file shorter than count
// is EIO, and bytes then stays as it was.
int read_from_start(int fd, size_t count, std::vector<uint8_t>& bytes);

// Deletes path when it is a regular file or a symbolic link (the link, never what it points
// to). ENOENT when nothing is there; kNotRegularFile, and the name stays, for anything else.
int remove_file(const std::string& path);

}  // namespace protocol
