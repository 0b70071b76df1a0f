// The exchange lock's holders, read from /proc/locks, and program names from /proc/PID/comm.
#include "protocol/exchange_lock.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <sstream>

namespace protocol {
namespace {

// Calls found(pid, device) for each flock in /proc/locks, whose lines read
// "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF" (device numbers in hex), until it returns
// true; returns the pid it returned true for, or 0.
int find_flock(const std::function<bool(int pid, const std::string& file)>& found) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, access, pid_text, file;
    if (!(words >> number >> kind)) continue;
    if (kind == "->") continue;  // a waiter, listed under the holder
    if (!(words >> mode >> access >> pid_text >> file) || kind != "FLOCK") continue;
    int pid = 0;
    try {
      pid = std::stoi(pid_text);
    } catch (const std::exception&) {
      continue;
    }
    if (pid > 0 && found(pid, file)) return pid;
  }
  return 0;
}

}  // namespace

int flock_holder(dev_t device, ino_t inode) {
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device), minor(device),
                static_cast<unsigned long long>(inode));
  return find_flock([&wanted](int, const std::string& file) { return file == wanted; });
}

int exchange_lock_holder(const std::string& directory) {
  struct stat info {};
  const std::string path = directory + "/" + std::string(kExchangeLockName);
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return flock_holder(info.st_dev, info.st_ino);
}

bool holds_flocks(int pid) {
  return find_flock([pid](int holder, const std::string&) { return holder == pid; }) != 0;
}

std::string program_name(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return printable(name);
}

std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  return out;
}

}  // namespace protocol
