// The capture side of the exchange: bytes kept back by append_later reach the disk only with the
// publish, whole and in order with those appended at once, and count against the file's bound.
#include "sndinput/exchange_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir_test_support.h"

namespace sndtools {
namespace {

namespace fs = std::filesystem;

class ExchangeWriterTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return dir_.file(name); }
  std::vector<uint8_t> contents(const char* name) const {
    // The stream buffer iterators read raw bytes without skipping any that look like white space.
    // A file that cannot be opened gives an empty vector, so the comparison fails instead of
    // throwing.
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Each test gets its own directory. The writers are locals of the test bodies, so they are
  // destroyed before it is removed.
  TempDir dir_{"exchange-writer"};
};

TEST_F(ExchangeWriterTest, BytesKeptBackGoIntoTheStageWithThePublish) {
  ExchangeWriter writer(path("in.dat"), 4, 16);
  const std::vector<uint8_t> first{1, 2, 3, 4}, second{5, 6, 7, 8};
  writer.append_later(first);
  writer.append_later(second);
  EXPECT_FALSE(fs::exists(path("in.tmp"))) << "written before the publish";
  EXPECT_EQ(writer.staged_bytes(), 8u);
  // With 8 bytes kept back and a bound of 16, another 8 fill the file exactly and fit, while 12
  // would make 20.
  EXPECT_TRUE(writer.has_room(8));
  EXPECT_FALSE(writer.has_room(12));

  ASSERT_TRUE(writer.publish());
  EXPECT_EQ(contents("in.dat"), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(writer.staged_bytes(), 0u);
  EXPECT_FALSE(fs::exists(path("in.tmp")));
}

TEST_F(ExchangeWriterTest, WhileThePublishedFileWaitsTheStageFillsOnDiskInOrder) {
  ExchangeWriter writer(path("in.dat"), 4, 16);
  writer.append_later(std::vector<uint8_t>{1, 2, 3, 4});
  ASSERT_TRUE(writer.publish());
  writer.append_later(std::vector<uint8_t>{5, 6, 7, 8});
  // A refused publish still moves the bytes kept back into the stage on disk, and they remain
  // staged for the next attempt.
  EXPECT_FALSE(writer.publish()) << "replaced the file not yet taken";
  EXPECT_EQ(contents("in.tmp"), (std::vector<uint8_t>{5, 6, 7, 8}));
  writer.append(std::vector<uint8_t>{9, 10, 11, 12});
  writer.append_later(std::vector<uint8_t>{13, 14, 15, 16});
  // Four bytes moved by the refused publish, four appended at once and four kept back again.
  EXPECT_EQ(writer.staged_bytes(), 12u);

  fs::remove(path("in.dat"));  // taken
  ASSERT_TRUE(writer.publish());
  EXPECT_EQ(contents("in.dat"), (std::vector<uint8_t>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  // The refused attempt is not counted.
  EXPECT_EQ(writer.files_published(), 2u);
}

}  // namespace
}  // namespace sndtools
