// The exchange's directory watch: which changes of which names it reports, both ends' way.
#include "protocol/directory_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace protocol {
namespace {

namespace fs = std::filesystem;

// Polls with a zero timeout, so it answers at once and consumes nothing. It tells whether an event
// is waiting at all, which is stricter than drain() returning false: drain() may have read events
// and found none relevant.
bool readable(const DirectoryWatch& watch) {
  pollfd source{watch.fd(), POLLIN, 0};
  return ::poll(&source, 1, 0) == 1;
}

TEST(DirectoryWatch, ReportsTheWatchedNamesChangesAndTheDirectoryGoing) {
  // mkdtemp overwrites the X's in place, so pattern holds the real directory name only after the
  // call.
  std::string pattern = (fs::temp_directory_path() / "tarvo-watch-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const std::string in = (dir / "in.dat").string(), out = (dir / "out.dat").string();

  DirectoryWatch watch;
  ASSERT_GE(watch.fd(), 0);
  EXPECT_EQ(watch.add(in, DirectoryWatch::kAppear), 0);
  EXPECT_EQ(watch.add(out, DirectoryWatch::kVanish), 0);  // the same directory again
  EXPECT_EQ(watch.add((dir / "gone" / "x.dat").string(), DirectoryWatch::kAppear), ENOENT);
  EXPECT_FALSE(readable(watch));
  EXPECT_FALSE(watch.drain());

  // The steps run in order on one directory and build on each other: the two removals need the
  // files that earlier steps made. Lambdas without captures convert to the plain function pointer.
  struct Step {
    const char* what;
    void (*change)(const fs::path& dir);
    bool relevant;
  };
  const Step steps[] = {
      {"the capture file arrives by rename",
       [](const fs::path& d) {
         // The temporary stream closes at the end of this statement, so the byte is written before
         // the rename.
         std::ofstream(d / "in.tmp") << "x";
         fs::rename(d / "in.tmp", d / "in.dat");
       },
       true},
      {"another name appears", [](const fs::path& d) { std::ofstream(d / "other.dat") << "x"; },
       false},
      {"the playback file is created", [](const fs::path& d) { std::ofstream(d / "out.dat"); },
       false},  // out.dat is watched for vanishing only; the close of a write is an appearance
      {"the playback file is taken", [](const fs::path& d) { fs::remove(d / "out.dat"); }, true},
      {"the capture file is taken", [](const fs::path& d) { fs::remove(d / "in.dat"); }, false},
  };
  // One drain per step must empty the queue, or an event left over would be counted for the next
  // step.
  for (const Step& step : steps) {
    step.change(dir);
    EXPECT_EQ(watch.drain(), step.relevant) << step.what;
    EXPECT_FALSE(readable(watch)) << step.what << ": drained";
  }
  // Both watched files are already gone and only other.dat is left, so the true below comes from
  // the directory itself going.
  fs::remove_all(dir);
  EXPECT_TRUE(watch.drain()) << "the directory went away";
}

TEST(DirectoryWatch, AWholeFileArrivingIsNotTheWriterCreatingItsStage) {
  std::string pattern = (fs::temp_directory_path() / "tarvo-watch-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  DirectoryWatch watch;
  ASSERT_EQ(watch.add((dir / "in.dat").string(), DirectoryWatch::kArrive), 0);

  // Created under the staging name and still being written: nothing for the reader, and no
  // event waits either.
  std::FILE* stage = std::fopen((dir / "in.tmp").c_str(), "wb");
  ASSERT_NE(stage, nullptr);
  std::fputs("x", stage);
  // Pushes the byte out of stdio's buffer, so the file really is modified while still open.
  std::fflush(stage);
  EXPECT_FALSE(readable(watch));
  std::fclose(stage);
  // This drain also clears the queue before the rename, so the next true can only come from
  // in.dat.
  EXPECT_FALSE(watch.drain()) << "another name closed";
  fs::rename(dir / "in.tmp", dir / "in.dat");
  EXPECT_TRUE(watch.drain()) << "renamed into place";
  fs::remove(dir / "in.dat");
  EXPECT_FALSE(readable(watch)) << "its delete";
  std::ofstream(dir / "in.dat") << "x";  // written in place: seen once closed
  EXPECT_TRUE(watch.drain()) << "written in place";
  fs::remove_all(dir);
}

TEST(DirectoryWatch, ANameLetBeWakesNothingUntilResumed) {
  std::string pattern = (fs::temp_directory_path() / "tarvo-watch-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const std::string in = (dir / "in.dat").string(), out = (dir / "out.dat").string();
  DirectoryWatch watch;
  ASSERT_EQ(watch.add(in, DirectoryWatch::kArrive), 0);
  ASSERT_EQ(watch.add(out, DirectoryWatch::kVanish), 0);
  // A name never added is refused even though its directory is watched.
  EXPECT_EQ(watch.set_active((dir / "other.dat").string(), false), ENOENT);

  ASSERT_EQ(watch.set_active(out, false), 0);
  std::ofstream(dir / "out.dat") << "x";
  std::ofstream(dir / "in.dat") << "x";
  EXPECT_TRUE(watch.drain()) << "the other name of the directory is still watched";
  fs::remove(dir / "out.dat");
  // With out.dat paused, no active name here needs deletes, so neither removal may even queue an
  // event.
  fs::remove(dir / "in.dat");  // a delete of the name watched for arriving
  EXPECT_FALSE(readable(watch)) << "deletes wake the reader no more";

  ASSERT_EQ(watch.set_active(out, true), 0);
  std::ofstream(dir / "out.dat") << "x";
  // Reappearing is no vanishing, hence false; it also leaves the removal as the only cause of the
  // next true.
  EXPECT_FALSE(watch.drain());
  fs::remove(dir / "out.dat");
  EXPECT_TRUE(watch.drain()) << "resumed";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace protocol
