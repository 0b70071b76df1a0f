// The events by name of one directory: what another program wrote and removed there, in order,
// and a directory that goes away told as events lost.
#include "protocol/name_events.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace protocol {
namespace {

namespace fs = std::filesystem;

TEST(NameEvents, TellsWritesAndRemovalsInOrderAndTheDirectoryGoing) {
  std::string pattern = (fs::temp_directory_path() / "tarvo-names-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  NameEvents events;
  ASSERT_EQ(events.watch(dir.string()), 0);
  std::vector<NameEvents::Event> seen;
  EXPECT_TRUE(events.read(seen));
  EXPECT_TRUE(seen.empty());

  // A capture file taken, then the reader's output stage written and published.
  std::ofstream(dir / "in.dat") << "abcd";
  fs::remove(dir / "in.dat");
  std::ofstream(dir / "out.tmp") << "efgh";
  fs::rename(dir / "out.tmp", dir / "out.dat");
  ASSERT_TRUE(events.read(seen));
  using K = NameEvents::Kind;
  const std::vector<std::pair<K, std::string>> expected = {{K::kWritten, "in.dat"},
                                                           {K::kGone, "in.dat"},
                                                           {K::kWritten, "out.tmp"},
                                                           {K::kGone, "out.tmp"}};
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t k = 0; k < seen.size(); ++k) {
    EXPECT_EQ(seen[k].kind, expected[k].first) << k;
    EXPECT_EQ(seen[k].name, expected[k].second) << k;
  }

  fs::remove_all(dir);
  seen.clear();
  EXPECT_FALSE(events.read(seen));
  EXPECT_FALSE(events.read(seen));
}

TEST(NameEvents, EventsBeyondOneReadsWorthAreAllReadAtOnce) {
  std::string pattern = (fs::temp_directory_path() / "tarvo-names-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  NameEvents events;
  ASSERT_EQ(events.watch(dir.string()), 0);
  // Some 10 KiB of events: more than one read's buffer holds.
  constexpr int kFiles = 150;
  for (int k = 0; k < kFiles; ++k) {
    std::ofstream(dir / ("a-name-of-forty-characters-or-so-" + std::to_string(k))) << "x";
  }
  std::vector<NameEvents::Event> seen;
  ASSERT_TRUE(events.read(seen));
  ASSERT_EQ(seen.size(), size_t{kFiles});
  EXPECT_EQ(seen.back().name, "a-name-of-forty-characters-or-so-" + std::to_string(kFiles - 1));
  seen.clear();
  EXPECT_TRUE(events.read(seen));
  EXPECT_TRUE(seen.empty());
  fs::remove_all(dir);
}

TEST(NameEvents, AMissingDirectoryIsAnError) {
  NameEvents events;
  EXPECT_NE(events.watch("/nonexistent-tarvo-directory"), 0);
  std::vector<NameEvents::Event> seen;
  EXPECT_FALSE(events.read(seen));
}

}  // namespace
}  // namespace protocol
