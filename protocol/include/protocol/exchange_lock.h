// The exchange directory's lock file, which tarvo holds for as long as it exchanges files there,
// and the questions the tools ask about it: who holds it, and whether a process holds any.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace protocol {

// The lock file's name in each exchange directory. It starts with a dot and ends in neither
// "dat" nor "tmp", so no exchange file or staging name of the defaults can be it.
inline constexpr std::string_view kExchangeLockName = ".tarvo.lock";

// The process holding an flock on the file with these numbers, from the system's list of locks;
// 0 when none does or the system does not say.
int flock_holder(dev_t device, ino_t inode);

// The process holding an flock on the exchange lock file of directory; 0 when none does, the
// file is missing or the system does not say.
int exchange_lock_holder(const std::string& directory);

// Whether process pid holds an flock on any file.
bool holds_flocks(int pid);

// The program name of process pid, made printable (see printable); "" when it cannot be read.
std::string program_name(int pid);

// text with every byte that is not printable ASCII, and the backslash, written as \xHH, so that
// a name chosen by someone else cannot put escape sequences on a terminal.
std::string printable(std::string_view text);

}  // namespace protocol
