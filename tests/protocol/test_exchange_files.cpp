// The exchange library's file operations, as both ends use them: staging names, appending to a
// stage, publishing without replacing (through the rename and through the hard-link fallback
// with its undo), taking a file, and samples split across files.
#include "protocol/exchange_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "protocol/sample_codec.h"

namespace protocol {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarvo-protocol-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::optional<Bytes> read(const std::string& name) const {
    if (!fs::exists(path(name))) return std::nullopt;
    std::ifstream in(path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
};

TEST(StagingName, TheLastThreeCharactersBecomeTmp) {
  struct Case {
    const char* file;
    std::optional<std::string> stage;
  };
  const Case cases[] = {
      {"audio/in.dat", "audio/in.tmp"},
      {"Audio/OUT.DAT", "Audio/OUT.tmp"},
      {"abc", "tmp"},
      {"x.tmp", "x.tmp"},  // its own staging name
      {"ab", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(staging_name(c.file), c.stage) << c.file;
}

TEST(Paths, DirectoryAndBaseName) {
  EXPECT_EQ(directory_of("in.dat"), ".");
  EXPECT_EQ(directory_of("/in.dat"), "/");
  EXPECT_EQ(directory_of("audio/sub/in.dat"), "audio/sub");
  EXPECT_EQ(base_name_of("audio/sub/in.dat"), "in.dat");
  EXPECT_EQ(base_name_of("in.dat"), "in.dat");
}

TEST_F(Exchange, AStageIsAppendedToOrCreatedAfresh) {
  Descriptor fd;
  ASSERT_EQ(open_for_appending(path("out.tmp"), fd), 0);
  EXPECT_EQ(write_all(fd.get(), Bytes{1, 2}), 0);
  EXPECT_EQ(fd.close(), 0);
  ASSERT_EQ(open_for_appending(path("out.tmp"), fd), 0);
  EXPECT_EQ(write_all(fd.get(), Bytes{3}), 0);
  fd.reset();
  EXPECT_EQ(read("out.tmp"), (Bytes{1, 2, 3}));

  ASSERT_EQ(create_for_appending(path("out.tmp"), fd), 0);
  EXPECT_EQ(write_all(fd.get(), Bytes{9}), 0);
  fd.reset();
  EXPECT_EQ(read("out.tmp"), Bytes{9});

  EXPECT_EQ(open_for_appending(path("gone/out.tmp"), fd), ENOENT);
  if (fs::exists("/dev/full")) {
    ASSERT_EQ(open_for_appending("/dev/full", fd), 0);
    EXPECT_EQ(write_all(fd.get(), Bytes{1, 2, 3, 4}), ENOSPC);
  }
}

// Stand-ins for the system calls of a publish: a file system without the no-replace rename,
// and one whose unlink of the stage fails after the link has been made.
int renameat2_no_replace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int no_rename(const char*, const char*) {
  errno = EINVAL;
  return -1;
}
int unlink_fails_for_stage(const char* file) {
  if (std::string(file).ends_with(".tmp")) {
    errno = EACCES;
    return -1;
  }
  return ::unlink(file);
}

// Both ends publish the same way whichever way the file system offers: a rename that refuses
// to replace, or a hard link and an unlink; a failed unlink takes the link back.
TEST_F(Exchange, PublishNeverReplacesAndNeverLeavesTwoNames) {
  struct Way {
    const char* name;
    PublishCalls calls;
  };
  const Way ways[] = {
      {"rename", {renameat2_no_replace, ::link, ::unlink}},
      {"hard link", {no_rename, ::link, ::unlink}},
  };
  struct Case {
    const char* what;
    std::optional<Bytes> stage, published;  // before; nullopt: no such file
    int result;
    std::optional<Bytes> stageAfter, publishedAfter;
  };
  const Case cases[] = {
      {"published", Bytes{1, 2}, std::nullopt, 0, std::nullopt, Bytes{1, 2}},
      {"target exists", Bytes{1, 2}, Bytes{7}, EEXIST, Bytes{1, 2}, Bytes{7}},
      {"no stage", std::nullopt, std::nullopt, ENOENT, std::nullopt, std::nullopt},
      {"no stage, target exists", std::nullopt, Bytes{7}, ENOENT, std::nullopt, Bytes{7}},
      {"empty stage", Bytes{}, std::nullopt, 0, std::nullopt, Bytes{}},
  };
  for (const Way& way : ways) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ": " + c.what);
      fs::remove(path("out.tmp"));
      fs::remove(path("out.dat"));
      if (c.stage) write("out.tmp", *c.stage);
      if (c.published) write("out.dat", *c.published);
      // The existing target wins over the missing stage only where the system checks so;
      // either refusal leaves both names as they were.
      const int result = publish(path("out.tmp"), path("out.dat"), way.calls);
      if (c.result == ENOENT) {
        EXPECT_TRUE(result == ENOENT || (c.published && result == EEXIST)) << result;
      } else {
        EXPECT_EQ(result, c.result);
      }
      EXPECT_EQ(read("out.tmp"), c.stageAfter);
      EXPECT_EQ(read("out.dat"), c.publishedAfter);
    }
  }

  // The fallback's unlink fails: the new name is taken back, so no append to the stage can
  // reach the published file, and the error is the unlink's.
  fs::remove(path("out.dat"));
  write("out.tmp", Bytes{1, 2});
  EXPECT_EQ(publish(path("out.tmp"), path("out.dat"), {no_rename, ::link, unlink_fails_for_stage}),
            EACCES);
  EXPECT_EQ(read("out.tmp"), (Bytes{1, 2}));
  EXPECT_EQ(read("out.dat"), std::nullopt);
  EXPECT_EQ(fs::hard_link_count(path("out.tmp")), 1u);

  // The plain publish takes the system's way.
  EXPECT_EQ(publish(path("out.tmp"), path("out.dat")), 0);
  EXPECT_EQ(read("out.dat"), (Bytes{1, 2}));
}

TEST_F(Exchange, TakingReadsTheWholeFileAndDeletesIt) {
  Bytes bytes{5};
  EXPECT_EQ(take_file(path("in.dat"), bytes), ENOENT);
  EXPECT_EQ(take_file(path("gone/in.dat"), bytes), ENOENT);
  EXPECT_EQ(bytes, Bytes{5});

  write("in.dat", Bytes{1, 2, 3});
  EXPECT_EQ(take_file(path("in.dat"), bytes), 0);
  EXPECT_EQ(bytes, (Bytes{5, 1, 2, 3}));  // appended
  EXPECT_FALSE(fs::exists(path("in.dat")));

  write("in.dat", Bytes{});
  EXPECT_EQ(take_file(path("in.dat"), bytes), 0);
  EXPECT_EQ(bytes.size(), 4u);
  EXPECT_FALSE(fs::exists(path("in.dat")));

  // Reading by parts: the size, then the bytes from the start; a short file is EIO and leaves
  // the buffer as it was.
  write("in.dat", Bytes{4, 5, 6});
  Descriptor fd;
  int64_t size = 0;
  ASSERT_EQ(open_for_reading(path("in.dat"), fd), 0);
  ASSERT_EQ(file_size(fd.get(), size), 0);
  EXPECT_EQ(size, 3);
  Bytes part;
  EXPECT_EQ(read_from_start(fd.get(), 4, part), EIO);
  EXPECT_TRUE(part.empty());
  EXPECT_EQ(read_from_start(fd.get(), 3, part), 0);
  EXPECT_EQ(part, (Bytes{4, 5, 6}));
  EXPECT_EQ(remove_file(path("in.dat")), 0);
  EXPECT_EQ(remove_file(path("in.dat")), ENOENT);
}

// A stream cut into files anywhere, also inside a sample, joins to the same samples.
TEST(SampleJoiner, ASampleSplitAcrossFilesIsJoined) {
  const std::vector<Sample> stream{{1, -1}, {-32768, 32767}, {256, -2}};
  Bytes bytes(stream.size() * kSampleBytes);
  encode_samples(stream, bytes.data());
  EXPECT_EQ((Bytes{bytes.begin(), bytes.begin() + 4}), (Bytes{1, 0, 0xff, 0xff}));
  for (size_t first = 0; first <= bytes.size(); ++first) {
    for (size_t second = first; second <= bytes.size(); ++second) {
      SampleJoiner joiner;
      std::vector<Sample> joined;
      const std::span<const uint8_t> all(bytes);
      joiner.add(all.subspan(0, first), joined);
      joiner.add(all.subspan(first, second - first), joined);
      EXPECT_EQ(joiner.held_bytes(), second % kSampleBytes);
      joiner.add(all.subspan(second), joined);
      EXPECT_EQ(joined, stream) << first << " " << second;
      EXPECT_EQ(joiner.held_bytes(), 0u);
    }
  }
}

}  // namespace
}  // namespace protocol
