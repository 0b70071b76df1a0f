// Taking a published exchange file: open it, read it whole, then delete the name only while it
// still holds the very file that was read. Both readers of the exchange take this way: tarvo its
// input files, the playback tool its output files; each adds its own policy between the steps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/exchange_files.h"

namespace protocol {

// Why the delete is conditional: a writer without the no-replace rename publishes by a hard
// link and an unlink of its stage, and when that unlink fails it takes the link back, keeps
// the bytes and publishes them again later (a larger file, perhaps of the same inode). A
// reader that read the file in that moment must not take it as well: whoever removes the name
// has the file. So the name is deleted only if it still holds the file opened (its device and
// inode) with the size read; gone, or holding another file or another size, the bytes are not
// taken and the name stays for the next take. (The look and the unlink are two calls: a writer
// that takes its link back and links again within that moment is not caught.)
//
// The steps, in order: open (the probe), read, close, finish. Every step returns 0 or the
// system's error number; none prints or throws.
class FileTake {
 public:
  // Opens the regular file under path itself (never through a link, never blocking on a FIFO):
  // ENOENT when nothing is there, kNotRegularFile for anything else. A take still open is
  // closed first.
  int open(const std::string& path);
  bool is_open() const { return fd_.valid(); }
  // The file's size in bytes when it was opened.
  uint64_t size() const { return size_; }

  // Reads the whole file from its start (size() bytes) and appends them to bytes. A file
  // shorter than that is EIO, and bytes then stays as it was.
  int read(std::vector<uint8_t>& bytes);

  // Closes the file; the name stays. 0 or the error close reported.
  int close() { return fd_.close(); }

  // Ends the take: closes the file if still open, then deletes the name if it still holds the
  // file read (0: taken). ENOENT when the name is gone or holds another file now: nothing is
  // deleted, and the bytes read come off the end of bytes again (they must still be its last
  // ones). Any other error leaves the name, and bytes as they are.
  int finish(std::vector<uint8_t>& bytes);

 private:
  Descriptor fd_;
  std::string path_;
  FileIdentity identity_;
  uint64_t size_ = 0;
  size_t read_ = 0;  // bytes the read appended
};

// The take in one call, for a reader with no policy between the steps: takes the regular file
// at path, appending its bytes to bytes. ENOENT when there is no file or it is not taken (as
// above; bytes then as they were), kNotRegularFile when something else is there, EFBIG for a
// file of more than max_bytes; the name stays on every failure. between, when given, runs
// after the read and before the delete (the tests put the writer's moves there).
int take_file(const std::string& path, size_t max_bytes, std::vector<uint8_t>& bytes,
              const std::function<void()>& between = {});
// The same through a take the caller keeps: a reader that takes one name again and again
// reuses the take's copy of the path instead of making one a file.
int take_file(FileTake& take, const std::string& path, size_t max_bytes,
              std::vector<uint8_t>& bytes, const std::function<void()>& between = {});

}  // namespace protocol
