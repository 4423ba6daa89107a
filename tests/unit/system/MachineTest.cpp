// Shows that the fixed-order loads give the same numbers on any byte order, and that the wide and the word-at-a-time
// line-end searches and the wide search for a word after a blank find exactly what the plain byte loops find, at
// every length and offset.
#include <algorithm>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "system/Machine.h"

namespace {

TEST(Machine, LoadsInAFixedByteOrder) {
  const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF};
  EXPECT_EQ(LoadBigEndian64(bytes), 0x0102030405060708ull);
  EXPECT_EQ(LoadLittleEndian64(bytes), 0x0807060504030201ull);
  EXPECT_EQ(LoadBigEndian64(bytes + 1), 0x02030405060708FFull);
  EXPECT_EQ(LoadLittleEndian64(bytes + 1), 0xFF08070605040302ull);
}

// Random texts in which the three wanted bytes are rare or common, with neighbours that differ from them in
// one bit (the false matches a word trick can make) and bytes from 128 up.
TEST(Machine, SearchesAgreeWithTheByteLoop) {
  std::mt19937 random(1611);
  const std::string alphabet("\r\n\x1A\x0C\x0B\x1B\x8D\x8A\x9A\x00 A~\xFF", 14);
  std::string text;
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = random() % 300;
    const unsigned rare = 1 + random() % 64;
    text.clear();
    for (std::size_t i = 0; i < length; ++i) {
      text += random() % rare == 0 ? alphabet[random() % 3] : alphabet[3 + random() % (alphabet.size() - 3)];
    }
    // From every offset, so that the wide loads start unaligned and the tails have every length.
    const std::size_t from = length == 0 ? 0 : random() % (length < 17 ? length : 17);
    const char* p = text.data() + from;
    const std::size_t n = length - from;
    const std::size_t expected = FindAnyOf3Bytes(p, n, '\r', '\n', '\x1A');
    ASSERT_EQ(FindAnyOf3Words(p, n, '\r', '\n', '\x1A'), expected) << "length " << n;
    ASSERT_EQ(FindAnyOf3Wide(p, n, '\r', '\n', '\x1A'), expected) << "length " << n;
  }
  // Words after blanks: padded names with now and then a word after them, and bytes one bit from a blank.
  const std::string words("  \t\r\nA!\x01(\xA0", 10);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = random() % 300;
    const unsigned rare = 1 + random() % 64;
    text.clear();
    for (std::size_t i = 0; i < length; ++i) {
      text += random() % rare == 0 ? words[5 + random() % 5] : words[random() % 5];
    }
    const std::size_t from = length == 0 ? 0 : random() % (length < 17 ? length : 17);
    const char* p = text.data() + from;
    const std::size_t n = length - from;
    ASSERT_EQ(FindWordAfterBlank(p, n), FindWordAfterBlankBytes(p, n)) << "length " << n;
  }
}

TEST(Machine, SearchesFindTheEndOrNothing) {
  for (const std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100}) {
    SCOPED_TRACE(length);
    std::string text(length, 'x');
    EXPECT_EQ(FindAnyOf3Words(text.data(), length, '\r', '\n', '\x1A'), length);
    EXPECT_EQ(FindAnyOf3Wide(text.data(), length, '\r', '\n', '\x1A'), length);
    if (length == 0) continue;
    text.back() = '\x1A';
    EXPECT_EQ(FindAnyOf3Words(text.data(), length, '\r', '\n', '\x1A'), length - 1);
    EXPECT_EQ(FindAnyOf3Wide(text.data(), length, '\r', '\n', '\x1A'), length - 1);
  }
}

}  // namespace
