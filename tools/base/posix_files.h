// The tools' POSIX plumbing beside the exchange's file operations: the descriptor owner, system
// error messages, whole writes and directories.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "protocol/exchange_files.h"

namespace sndtools {

using FileDescriptor = protocol::Descriptor;
using protocol::base_name_of;
using protocol::directory_of;

// "what: path: system message" for the current errno.
std::string system_message(const std::string& what, const std::string& path);

// The same for a given system error number.
std::string system_message(const std::string& what, const std::string& path, int error);

// Writes all bytes to fd. Throws ToolError (a full disk among them).
void write_all(int fd, std::span<const uint8_t> bytes, const std::string& path);

bool is_directory(const std::string& path);

// Creates path and its missing parents; the last one with the given mode. Throws ToolError.
void make_directories(const std::string& path, unsigned mode);

}  // namespace sndtools
