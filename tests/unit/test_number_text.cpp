// Reading numbers from text and writing them as console items and
// command-line words, including the odd forms.
#include "tarvo/number_text.h"

#include <gtest/gtest.h>

#include "exchange_test_support.h"

#include "tarvo/error.h"

namespace tarvo {
namespace {

struct ReadCase {
  const char* text;
  double value;
};

// Blanks are passed over even between digits, so "3 4" gives 34, and reading ends at the first
// character that cannot continue the number: "1.2.3" gives 1.2 and "&18" stops at the 8, which is
// no octal digit. An exponent letter without digits is dropped, so "2e" is 2. Hex that fits 16
// bits is read as signed, making &HFFFF -1, while &H10000 stays 65536.
TEST(NumberText, ReadsTheDocumentedForms) {
  const ReadCase cases[] = {
      {"", 0},
      {"abc", 0},
      {"   42", 42},
      {"-7", -7},
      {"+3", 3},
      {"1 750", 1750},
      {"3 4", 34},
      {"3 /period=20", 3},
      {"5/period=16", 5},
      {"1234.5", 1234.5},
      {".5", 0.5},
      {"5.", 5},
      {"- 2 . 5", -2.5},
      {"1E3", 1000},
      {"1e+3", 1000},
      {"25E-1", 2.5},
      {"1D2", 100},
      {"1d-2", 0.01},
      {"1 e 2", 100},
      {"2e", 2},
      {"2e+", 2},
      {"1.2.3", 1.2},
      {"--5", 0},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&HFFFF", -1},
      {"&H10000", 65536},
      {"&O17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&", 0},
      {"&Hx", 0},
      {"12abc", 12},
      {"0.1", 0.1},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(readNumber(c.text), c.value) << c.text;
}

TEST(NumberText, ReadingComputesInDoublePrecision) {
  // Compared exactly, as the tolerance of EXPECT_DOUBLE_EQ could hide a last-bit difference. A
  // value that had passed through float would fail: 0.1f widened to double is about 0.1000000015,
  // and 123456789012 needs more than float's 24 significant bits.
  EXPECT_EQ(readNumber("0.1"), 0.1);
  EXPECT_EQ(readNumber("123456789012"), 123456789012.0);
}

TEST(NumberText, ReadingAnOverflowingNumberIsTheOverflowError) {
  // The first two exceed the largest double, about 1.8E308; the last has nine hex digits and needs
  // 33 bits.
  for (const char* text : {"1e400", "-1E999", "&H123456789"})
    EXPECT_EQ(testing::errorOf([&] { readNumber(text); }), kOverflow) << text;
}

struct EntryCase {
  const char* line;
  EntryStatus status;
  double value;
};

// Unlike readNumber, which takes the 12 from "12abc", an entry line with anything left over is
// invalid. A line of blanks counts as a valid 0, and overflow comes back as a status.
TEST(NumberText, EntryLineHoldsExactlyOneNumberOrBlanks) {
  const EntryCase cases[] = {
      {"", EntryStatus::kValid, 0},         {"   ", EntryStatus::kValid, 0},
      {"4", EntryStatus::kValid, 4},        {"  2.5  ", EntryStatus::kValid, 2.5},
      {"1 000", EntryStatus::kValid, 1000}, {"&H10", EntryStatus::kValid, 16},
      {"-1e2", EntryStatus::kValid, -100},  {"abc", EntryStatus::kInvalid, 0},
      {"4x", EntryStatus::kInvalid, 0},     {"4,5", EntryStatus::kInvalid, 0},
      {"-", EntryStatus::kInvalid, 0},      {".", EntryStatus::kInvalid, 0},
      {"&", EntryStatus::kInvalid, 0},      {"1e999", EntryStatus::kOverflow, 0},
  };
  for (const auto& c : cases) {
    const EntryValue v = readEntryLine(c.line);
    EXPECT_EQ(v.status, c.status) << '"' << c.line << '"';
    // The value is checked for valid lines alone; the 0 in the other rows is only a filler.
    if (c.status == EntryStatus::kValid) {
      EXPECT_DOUBLE_EQ(v.value, c.value) << c.line;
    }
  }
}

TEST(NumberText, ConsoleItemHasSignPositionAndTrailingBlank) {
  EXPECT_EQ(numberItem(2048), " 2048 ");
  EXPECT_EQ(numberItem(0), " 0 ");
  EXPECT_EQ(numberItem(-5), "-5 ");
  EXPECT_EQ(numberItem(-32768), "-32768 ");
}

// At most seven significant digits are kept, so 1234567 stays plain while 12345678 becomes
// 1.234568E+07. The zero before the point is dropped, and no blanks surround the word as they do
// in numberItem.
TEST(NumberText, CommandLineWordsOfFloats) {
  const std::pair<float, const char*> cases[] = {
      {1750.0f, "1750"},
      {1750.5f, "1750.5"},
      {0.5f, ".5"},
      {-0.25f, "-.25"},
      {1e7f, "1E+07"},
      {1234567.0f, "1234567"},
      {12345678.0f, "1.234568E+07"},
      {0.1f, ".1"},
      {1234.567f, "1234.567"},
      {0.001f, ".001"},
      {1.5e-10f, "1.5E-10"},
      {0.0f, "0"},
      {100.0f, "100"},
      {3.0e38f, "3E+38"},
      {1.0f / 3.0f, ".3333333"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(numberText(value), text) << value;
}

TEST(NumberText, CommandLineWordsOfIntegers) {
  EXPECT_EQ(numberText(int16_t{12}), "12");
  EXPECT_EQ(numberText(int16_t{-4}), "-4");
}

}  // namespace
}  // namespace tarvo
