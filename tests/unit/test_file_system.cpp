// The POSIX file layer: the program's error numbers for system errors, byte
// access through the input take and the output stage, and the rename that
// never replaces.
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "exchange_test_support.h"
#include "tarvo/error.h"

namespace tarvo::platform {
namespace {

using testing::errorOf;
using testing::readWholeFile;
using testing::writeWholeFile;
namespace fs = std::filesystem;

TEST(FileSystem, SystemErrorsMapToTheProgramsNumbers) {
  testing::TempDir dir;
  const std::string inDir = dir.file("in.dat");
  const std::string inMissingDir = dir.file("gone/in.dat");
  struct Case {
    int systemError;
    const std::string& path;
    int number;
  };
  const Case cases[] = {
      {ENOENT, inDir, kFileNotFound},   {ENOENT, inMissingDir, kPathNotFound},
      {ENOTDIR, inDir, kPathNotFound},  {EACCES, inDir, kPermissionDenied},
      {EPERM, inDir, kPathFileAccess},  {EROFS, inDir, kPathFileAccess},
      {EISDIR, inDir, kPathFileAccess}, {ETXTBSY, inDir, kPathFileAccess},
      {ENOSPC, inDir, kDiskFull},       {EDQUOT, inDir, kDiskFull},
      {EEXIST, inDir, kFileExists},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorNumberFor(c.systemError, c.path), c.number) << c.systemError << " " << c.path;
  }
  EXPECT_EQ(directoryOf("in.dat"), ".");
  EXPECT_EQ(directoryOf("/in.dat"), "/");
  EXPECT_EQ(directoryOf("audio/in.dat"), "audio");
}

TEST(FileSystem, OpenFailures) {
  testing::TempDir dir;
  writeWholeFile(dir.file("plain"), {1});
  auto open = [](const std::string& path) { InputTake().open(path); };
  EXPECT_EQ(errorOf([&] { open(dir.file("in.dat")); }), kFileNotFound);
  EXPECT_EQ(errorOf([&] { open(dir.file("gone/in.dat")); }), kPathNotFound);
  EXPECT_EQ(errorOf([&] { open(dir.file("plain/in.dat")); }), kPathNotFound);
  // Anything but a regular file under the name itself is a file access error.
  fs::create_directory(dir.file("sub"));
  fs::create_symlink(dir.file("plain"), dir.file("link"));
  EXPECT_EQ(errorOf([&] { open(dir.file("sub")); }), kPathFileAccess);
  EXPECT_EQ(errorOf([&] { open(dir.file("link")); }), kPathFileAccess);
  const uint8_t byte = 1;
  auto createStage = [&](const std::string& stage) { StageFile("unused", stage).append(&byte, 1); };
  EXPECT_EQ(errorOf([&] { createStage(dir.file("gone/in.tmp")); }), kPathNotFound);
  EXPECT_EQ(errorOf([&] { createStage(dir.file("sub")); }), kPathFileAccess);
  EXPECT_FALSE(fs::exists(dir.file("in.dat")));
}

TEST(FileSystem, AppendsAndReadsFromTheStart) {
  testing::TempDir dir;
  const std::string path = dir.file("in.dat");
  {
    StageFile stage(path, dir.file("in.tmp"));
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {4, 5};
    stage.append(first, 3);
    stage.append(second, 2);
    EXPECT_EQ(stage.tryPublish(), 0);
    EXPECT_FALSE(stage.isOpen());
    EXPECT_EQ(stage.tryPublish(), kFileNotFound);  // a second publish does nothing
  }
  EXPECT_EQ(readWholeFile(path), (Bytes{1, 2, 3, 4, 5}));

  Bytes buffer{9};
  InputTake file;
  file.open(path);
  EXPECT_EQ(file.size(), 5);
  file.readInto(buffer);
  EXPECT_EQ(buffer, (Bytes{9, 1, 2, 3, 4, 5}));
  // A file shorter than it was when opened is an error, and the buffer stays as it was.
  fs::resize_file(path, 3);
  EXPECT_NE(errorOf([&] { file.readInto(buffer); }), 0);
  EXPECT_EQ(buffer.size(), 6u);

  InputTake moved = std::move(file);
  EXPECT_FALSE(file.isOpen());
  EXPECT_TRUE(moved.isOpen());
}

TEST(FileSystem, WritingToAFullDiskIsError61) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  protocol::Descriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  const uint8_t bytes[] = {1, 2, 3, 4};
  // The stage's append reports its write's failure this way.
  EXPECT_EQ(errorOf([&] { raiseSystemError(protocol::write_all(full.get(), bytes), "/dev/full"); }),
            kDiskFull);
}

TEST(FileSystem, RenameNeverReplaces) {
  testing::TempDir dir;
  const std::string stage = dir.file("out.tmp"), out = dir.file("out.dat");
  writeWholeFile(stage, {1, 2});
  writeWholeFile(out, {7});
  EXPECT_EQ(errorOf([&] { renameNoReplace(stage, out); }), kFileExists);
  EXPECT_EQ(readWholeFile(out), Bytes{7});
  EXPECT_EQ(readWholeFile(stage), (Bytes{1, 2}));

  fs::remove(out);
  renameNoReplace(stage, out);
  EXPECT_EQ(readWholeFile(out), (Bytes{1, 2}));
  EXPECT_FALSE(fs::exists(stage));

  EXPECT_EQ(errorOf([&] { renameNoReplace(stage, out); }), kFileNotFound);
  writeWholeFile(stage, {3});
  EXPECT_EQ(errorOf([&] { renameNoReplace(stage, dir.file("gone/out.dat")); }), kPathNotFound);
  EXPECT_EQ(errorOf([&] { renameNoReplace(dir.file("gone/out.tmp"), out); }), kPathNotFound);
}

TEST(FileSystem, Delete) {
  testing::TempDir dir;
  writeWholeFile(dir.file("in.dat"), {1});
  removeFile(dir.file("in.dat"));
  EXPECT_FALSE(fs::exists(dir.file("in.dat")));
  EXPECT_EQ(errorOf([&] { removeFile(dir.file("in.dat")); }), kFileNotFound);
  EXPECT_EQ(errorOf([&] { removeFile(dir.file("gone/in.dat")); }), kPathNotFound);
  fs::create_directory(dir.file("sub"));
  EXPECT_EQ(errorOf([&] { removeFile(dir.file("sub")); }), kPathFileAccess);
  // A link goes as a link; what it leads to stays.
  fs::create_symlink(dir.file("sub"), dir.file("link"));
  removeFile(dir.file("link"));
  EXPECT_FALSE(fs::is_symlink(dir.file("link")));
  EXPECT_TRUE(fs::is_directory(dir.file("sub")));
}

}  // namespace
}  // namespace tarvo::platform
