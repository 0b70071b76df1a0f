// Part of tarvo's core vocabulary, shared by its control, dsp and exchange code.
// The one error type of tarvo: an error number, the German message the console
// shows for it, and a short note of where it happened.
#pragma once

#include <stdexcept>
#include <string>

namespace tarvo {

// Error numbers the program can meet.
enum ErrorNumber : int {
  kIllegalCall = 5,        // negative buffer index, short file name, too long line or string
  kOverflow = 6,           // a 16- or 32-bit result out of range; input file of 32768 bytes
  kOutOfMemory = 7,        // no memory to start a tool or to allocate the window table
  kSubscriptRange = 9,     // window table below 1 or above 16384 entries
  kDivisionByZero = 11,    // factor 0
  kOutOfStringSpace = 14,  // string storage exhausted
  kFileNotFound = 53,      // probe, rename, deletes (trapped)
  kFileAlreadyOpen = 55,   // delete or probe of a file still open (trapped)
  kFileExists = 58,        // rename while the output file exists (trapped)
  kDiskFull = 61,          // writing the output staging file
  kPermissionDenied = 70,  // opening a file the system may not use
  kPathFileAccess = 75,    // deleting or opening a protected file
  kPathNotFound = 76,      // missing working directory
};

// The console text for an error number; numbers without a text of their own
// read "Fehler <n>".
std::string errorMessage(int number);

class Error : public std::runtime_error {
 public:
  Error(int number, std::string where)
      : std::runtime_error(errorMessage(number)), number_(number), where_(std::move(where)) {}
  int number() const { return number_; }
  const std::string& where() const { return where_; }

 private:
  int number_;
  std::string where_;
};

// Throws Error(number, where). Kept out of line so hot loops stay small.
[[noreturn]] void raise(int number, const char* where);

// The interrupt key ends the program at its next step; this is what carries it
// out of whatever was running. It is not an Error: it has its own report.
struct Interrupted {
  int signal;
};

}  // namespace tarvo
