// The command runner: no shell, words split at blanks, the program found on
// PATH, standard input from /dev/null, its own process group; the detach
// prefix starts the tool in a session of its own without waiting for it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "exchange_test_support.h"
#include "platform/process_runner.h"

namespace tarvo::platform {
namespace {

namespace fs = std::filesystem;

TEST(SplitWords, BlanksSeparateAndEmptyWordsGo) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(splitWords("sndinput /dec=12  /chunk=512"),
            (Words{"sndinput", "/dec=12", "/chunk=512"}));
  EXPECT_EQ(splitWords("  a  "), Words{"a"});
  EXPECT_EQ(splitWords(""), Words{});
  EXPECT_EQ(splitWords("   "), Words{});
  EXPECT_EQ(splitWords("a;b $HOME 'q' \"r\"|s"), (Words{"a;b", "$HOME", "'q'", "\"r\"|s"}));
}

class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writes where its standard input comes from, its process group and
    // session, and each argument in brackets.
    script("probe",
           "out=$1; shift\n"
           "{ readlink /proc/$$/fd/0; cut -d' ' -f5,6 /proc/$$/stat\n"
           "  for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } > \"$out.part\"\n"
           "mv \"$out.part\" \"$out\"\n");
    // Writes its process id, then sleeps on.
    script("sleeper", "echo $$ > \"$1.part\"; mv \"$1.part\" \"$1\"; exec sleep 30\n");
  }
  void TearDown() override {
    if (sleeperPid_ > 0) kill(sleeperPid_, SIGKILL);
  }
  void script(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The file's lines once it is there (a detached tool writes it later).
  std::vector<std::string> linesOf(const std::string& name) {
    for (int i = 0; i < 500 && !fs::exists(dir_ / name); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(dir_ / name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  tarvo::testing::TempDir temp_;
  const fs::path& dir_ = temp_.path();
  pid_t sleeperPid_ = 0;
  ProcessRunner runner_;
};

TEST_F(Runner, RunsWithoutAShellAndWaits) {
  runner_.run(path("probe") + " " + path("out") + "  a;b $HOME 'q' *");
  ASSERT_TRUE(fs::exists(dir_ / "out")) << "run returned before the tool ended";
  const std::vector<std::string> lines = linesOf("out");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "/dev/null");
  std::istringstream ids(lines[1]);
  pid_t group = 0, session = 0;
  ids >> group >> session;
  EXPECT_NE(group, getpgrp()) << "the tool shares tarvo's process group";
  EXPECT_EQ(session, getsid(0));
  EXPECT_EQ(lines[2], "[a;b][$HOME]['q'][*]");
}

TEST_F(Runner, DetachedStartRunsInItsOwnSessionWithoutWaiting) {
  runner_.run(std::string("cmd /c start ") + path("sleeper") + " " + path("pid"));
  const std::vector<std::string> pid = linesOf("pid");
  ASSERT_EQ(pid.size(), 1u);
  sleeperPid_ = std::stoi(pid[0]);
  EXPECT_EQ(kill(sleeperPid_, 0), 0) << "the tool is no longer running";
  EXPECT_NE(getsid(sleeperPid_), getsid(0));

  runner_.run(std::string("cmd /c start ") + path("probe") + " " + path("out") + " x");
  const std::vector<std::string> lines = linesOf("out");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "/dev/null");
  EXPECT_EQ(lines[2], "[x]");
}

TEST_F(Runner, ProgramsAreFoundOnPathAndAMissingOneJustEnds) {
  runner_.run("touch " + path("touched"));
  EXPECT_TRUE(fs::exists(dir_ / "touched"));
  runner_.run("tarvo-no-such-tool /quit");
  runner_.run("cmd /c start tarvo-no-such-tool /quit");
  runner_.run("");
  runner_.run("cmd /c start ");
}

}  // namespace
}  // namespace tarvo::platform
