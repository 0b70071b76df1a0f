// The exchange library's file operations, as both ends use them: staging names, a stage of the
// writer's own, publishing without replacing (through the rename and through the hard-link
// fallback with its undo), taking a file, what else may stand under an exchange name, and
// samples split across files.
#include "protocol/exchange_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "protocol/file_take.h"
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

// A stage is created new over a leftover, and published only while the name still holds the
// file its writer created (and holds open).
TEST_F(Exchange, AStageIsTheWritersOwnFile) {
  Descriptor fd;
  FileIdentity created;
  write("out.tmp", Bytes{7, 7});  // a leftover
  ASSERT_EQ(create_stage(path("out.tmp"), fd, created), 0);
  EXPECT_EQ(write_all(fd.get(), Bytes{1, 2}), 0);
  EXPECT_EQ(write_all(fd.get(), Bytes{3}), 0);
  EXPECT_EQ(read("out.tmp"), (Bytes{1, 2, 3}));
  EXPECT_EQ(publish_stage(path("out.tmp"), created, path("out.dat")), 0);
  EXPECT_EQ(read("out.dat"), (Bytes{1, 2, 3}));
  EXPECT_EQ(publish_stage(path("out.tmp"), created, path("out.dat")), ENOENT);

  // Another file put under the stage's name is not the stage: it is not published.
  ASSERT_EQ(create_stage(path("out.tmp"), fd, created), 0);
  write("other", Bytes{9});
  fs::rename(path("other"), path("out.tmp"));
  fs::remove(path("out.dat"));
  EXPECT_EQ(publish_stage(path("out.tmp"), created, path("out.dat")), ENOENT);
  EXPECT_EQ(read("out.dat"), std::nullopt);
  EXPECT_EQ(read("out.tmp"), Bytes{9});

  EXPECT_EQ(create_stage(path("gone/out.tmp"), fd, created), ENOENT);
  EXPECT_EQ(publish_stage(path("gone/out.tmp"), created, path("out.dat")), ENOENT);
}

TEST_F(Exchange, AFullDiskIsENOSPC) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Descriptor fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  EXPECT_EQ(write_all(fd.get(), Bytes{1, 2, 3, 4}), ENOSPC);
}

// What may stand under an exchange name, made in the test's directory. A device node can only
// be made by root.
enum class Kind { Regular, LinkToFile, LinkToZero, Directory, Fifo, Socket, Device };

const char* kind_name(Kind kind) {
  static const char* const names[] = {"regular file", "link to a file", "link to /dev/zero",
                                      "directory",    "FIFO",           "socket",
                                      "device"};
  return names[static_cast<int>(kind)];
}

class Hostile : public Exchange {
 protected:
  // Puts a thing of that kind at name; false when this process cannot make one.
  bool plant(Kind kind, const std::string& name) {
    const std::string at = path(name);
    switch (kind) {
      case Kind::Regular:
        write(name, Bytes{1, 2});
        return true;
      case Kind::LinkToFile:
        write("victim", Bytes{6, 6, 6});
        fs::create_symlink(path("victim"), at);
        return true;
      case Kind::LinkToZero:
        fs::create_symlink("/dev/zero", at);
        return true;
      case Kind::Directory:
        fs::create_directory(at);
        return true;
      case Kind::Fifo:
        return ::mkfifo(at.c_str(), 0600) == 0;
      case Kind::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (at.size() >= sizeof address.sun_path) return false;
        at.copy(address.sun_path, at.size());
        socket_ = Descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        return ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      }
      case Kind::Device:  // the null device's numbers
        return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    }
    return false;
  }
  bool present(const std::string& name) const {
    return fs::symlink_status(path(name)).type() != fs::file_type::not_found;
  }
  bool victim_untouched() const {
    return !fs::exists(path("victim")) || read("victim") == Bytes({6, 6, 6});
  }

  Descriptor socket_;
};

// Every exchange operation meets every kind of thing under its name: only a regular file is
// read, taken or deleted; a link is deleted as a link and never followed; anything else stays
// where it is and is reported, at once (a FIFO never blocks).
TEST_F(Hostile, OnlyRegularFilesAreReadTakenOrDeleted) {
  const Kind kinds[] = {Kind::Regular, Kind::LinkToFile, Kind::LinkToZero, Kind::Directory,
                        Kind::Fifo,    Kind::Socket,     Kind::Device};
  for (const Kind kind : kinds) {
    SCOPED_TRACE(kind_name(kind));
    const bool regular = kind == Kind::Regular;
    const bool link = kind == Kind::LinkToFile || kind == Kind::LinkToZero;
    auto fresh = [&](const std::string& name) {
      fs::remove_all(dir_);
      fs::create_directory(dir_);
      return plant(kind, name);
    };
    if (!fresh("in.dat")) {
      std::printf("  (%s: cannot be made here)\n", kind_name(kind));
      continue;
    }

    Descriptor fd;
    int64_t size = -1;
    EXPECT_EQ(open_regular_for_reading(path("in.dat"), Links::Refused, fd, &size),
              regular ? 0 : kNotRegularFile);
    EXPECT_EQ(size, regular ? 2 : -1);
    fd.reset();

    Bytes taken;
    EXPECT_EQ(take_file(path("in.dat"), 32767, taken), regular ? 0 : kNotRegularFile);
    EXPECT_EQ(taken.size(), regular ? 2u : 0u);
    EXPECT_EQ(present("in.dat"), !regular);
    EXPECT_TRUE(victim_untouched());

    fresh("in.dat");
    EXPECT_EQ(remove_file(path("in.dat")), regular || link ? 0 : kNotRegularFile);
    EXPECT_EQ(present("in.dat"), !regular && !link);
    EXPECT_TRUE(victim_untouched());

    // A stage is created over a leftover regular file or link, never through the link.
    fresh("in.tmp");
    FileIdentity created;
    EXPECT_EQ(create_stage(path("in.tmp"), fd, created), regular || link ? 0 : kNotRegularFile);
    if (fd.valid()) {
      EXPECT_EQ(write_all(fd.get(), Bytes{4}), 0);
    }
    fd.reset();
    if (regular || link) {
      EXPECT_EQ(read("in.tmp"), Bytes{4});
    }
    EXPECT_TRUE(victim_untouched());
  }
}

// A link planted at the stage's name during a pass is not written through or published.
TEST_F(Hostile, ALinkPlantedOverAStageIsNeitherWrittenThroughNorPublished) {
  Descriptor fd;
  FileIdentity created;
  ASSERT_EQ(create_stage(path("in.tmp"), fd, created), 0);
  fs::remove(path("in.tmp"));
  ASSERT_TRUE(plant(Kind::LinkToFile, "in.tmp"));
  EXPECT_EQ(write_all(fd.get(), Bytes{1}), 0);
  EXPECT_EQ(publish_stage(path("in.tmp"), created, path("in.dat")), ENOENT);
  EXPECT_FALSE(present("in.dat"));
  EXPECT_TRUE(victim_untouched());
}

// Files to be taken hold at most what the protocol allows; a larger one stays untaken.
TEST_F(Exchange, ALargerFileThanAllowedIsNotTaken) {
  write("out.dat", Bytes(32768, 1));
  Bytes bytes;
  EXPECT_EQ(take_file(path("out.dat"), 32767, bytes), EFBIG);
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(fs::exists(path("out.dat")));
  write("out.dat", Bytes(32767, 1));
  EXPECT_EQ(take_file(path("out.dat"), 32767, bytes), 0);
  EXPECT_EQ(bytes.size(), 32767u);
  EXPECT_EQ(error_text(kNotRegularFile), "not a regular file");
}

// Outside files (a sound file the user named) may be reached through a link, but a FIFO or a
// device there is refused without blocking.
TEST_F(Hostile, OutsideFilesFollowLinksButRefuseFifos) {
  write("voice.wav", Bytes{1});
  fs::create_symlink(path("voice.wav"), path("link.wav"));
  Descriptor fd;
  EXPECT_EQ(open_regular_for_reading(path("link.wav"), Links::Followed, fd), 0);
  EXPECT_EQ(open_regular_for_reading(path("link.wav"), Links::Refused, fd), kNotRegularFile);
  ASSERT_TRUE(plant(Kind::Fifo, "fifo.wav"));
  EXPECT_EQ(open_regular_for_reading(path("fifo.wav"), Links::Followed, fd), kNotRegularFile);
  EXPECT_EQ(create_regular_for_writing(path("fifo.wav"), fd), kNotRegularFile);
  EXPECT_EQ(create_regular_for_writing(path("link.wav"), fd), 0);  // emptied through the link
  EXPECT_EQ(read("voice.wav"), Bytes{});
  EXPECT_EQ(create_regular_for_writing(path("gone/x.wav"), fd), ENOENT);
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

  // The reader takes the file in the moment it stands under both names: it has been delivered,
  // so the publish has happened, and the stage's name is left for the next stage to replace.
  static std::string taken_target;
  taken_target = path("out.dat");
  auto taken_then_unlink_fails = [](const char* file) {
    if (std::string(file).ends_with(".tmp")) {
      ::unlink(taken_target.c_str());
      errno = EACCES;
      return -1;
    }
    return ::unlink(file);
  };
  EXPECT_EQ(publish(path("out.tmp"), path("out.dat"), {no_rename, ::link, taken_then_unlink_fails}),
            0);
  EXPECT_EQ(read("out.dat"), std::nullopt);
  EXPECT_EQ(read("out.tmp"), (Bytes{1, 2}));

  // The plain publish takes the system's way.
  EXPECT_EQ(publish(path("out.tmp"), path("out.dat")), 0);
  EXPECT_EQ(read("out.dat"), (Bytes{1, 2}));
}

TEST_F(Exchange, TakingReadsTheWholeFileAndDeletesIt) {
  Bytes bytes{5};
  EXPECT_EQ(take_file(path("in.dat"), 32767, bytes), ENOENT);
  EXPECT_EQ(take_file(path("gone/in.dat"), 32767, bytes), ENOENT);
  EXPECT_EQ(bytes, Bytes{5});

  write("in.dat", Bytes{1, 2, 3});
  EXPECT_EQ(take_file(path("in.dat"), 32767, bytes), 0);
  EXPECT_EQ(bytes, (Bytes{5, 1, 2, 3}));  // appended
  EXPECT_FALSE(fs::exists(path("in.dat")));

  write("in.dat", Bytes{});
  EXPECT_EQ(take_file(path("in.dat"), 32767, bytes), 0);
  EXPECT_EQ(bytes.size(), 4u);
  EXPECT_FALSE(fs::exists(path("in.dat")));

  // Removed by the writer between the read and the delete (a hard-link publish taken back):
  // not taken, as the writer publishes it again.
  write("in.dat", Bytes{7, 8});
  auto writer_first = [&] { fs::remove(path("in.dat")); };
  EXPECT_EQ(take_file(path("in.dat"), 32767, bytes, writer_first), ENOENT);
  EXPECT_EQ(bytes, (Bytes{5, 1, 2, 3}));

  // Reading by parts: the size, then the bytes from the start; a short file is EIO and leaves
  // the buffer as it was.
  write("in.dat", Bytes{4, 5, 6});
  Descriptor fd;
  int64_t size = 0;
  ASSERT_EQ(open_regular_for_reading(path("in.dat"), Links::Refused, fd, &size), 0);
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
