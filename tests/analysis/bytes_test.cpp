// The checked reads under every reader: a range that does not lie wholly
// inside the view reads nothing, whatever its offset, and a cursor keeps its
// first failure.
#include "Bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kalvoren {
namespace {

// Checks bounds, byte order and failure state of the view and the cursor on five distinct bytes,
// so that a wrong offset or order shows in the value read. The view is asked directly, with each
// refused range next to one that just fits, while the cursor is driven through a sequence of reads
// because its state carries over from one to the next. The hex writer is compared with a plain
// digit-by-digit version.
constexpr unsigned char kBytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
constexpr ByteView kView{kBytes, sizeof kBytes};
constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

TEST(ByteView, ReadsInBothOrdersAndNothingPastTheEnd) {
  EXPECT_EQ(kView.U16(0, kLittleEndian), 0x3412u);
  EXPECT_EQ(kView.U16(0, kBigEndian), 0x1234u);
  EXPECT_EQ(kView.U32(1, kLittleEndian), 0x9A785634u);
  EXPECT_EQ(kView.U32(1, kBigEndian), 0x3456789Au);
  EXPECT_EQ(kView.U16(3, 0), 0u) << "no byte order reads 0";
  EXPECT_EQ(kView.U8(4), 0x9A);

  EXPECT_FALSE(kView.U8(5));
  EXPECT_FALSE(kView.U16(4, kBigEndian));
  EXPECT_FALSE(kView.U32(2, kBigEndian));
  // Offsets whose sum with the length wraps.
  for (std::uint64_t off : {kHuge, kHuge - 1, kHuge - 3}) {
    EXPECT_FALSE(kView.U32(off, kBigEndian)) << off;
    EXPECT_EQ(kView.Sub(off, 4).size, 0u) << off;
    EXPECT_FALSE(kView.Matches(off, "ab")) << off;
  }
}

TEST(ByteView, SubFromAndUpToNul) {
  EXPECT_EQ(kView.Sub(1, 4).data, kBytes + 1);
  // A refused range has a null pointer, which tells it from the empty but valid range at the end.
  EXPECT_EQ(kView.Sub(1, 5).data, nullptr);
  EXPECT_EQ(kView.From(5).data, kBytes + 5) << "the empty rest at the end";
  EXPECT_EQ(kView.From(5).size, 0u);
  EXPECT_EQ(kView.From(6).data, nullptr);
  const unsigned char bytes[] = {'a', 'b', 0, 'c'};
  const ByteView text{bytes, 4};
  EXPECT_EQ(text.UpToNul().size, 2u);
  // Without a NUL the whole view is taken.
  EXPECT_EQ(text.Sub(0, 2).UpToNul().size, 2u);
  EXPECT_EQ(ByteView{}.UpToNul().size, 0u);
  EXPECT_TRUE(text.Matches(0, "ab"));
  EXPECT_FALSE(text.Matches(3, "cd")) << "cut by the end";
}

// Every byte value, at every place in and around a 16-byte block, after
// text already in the string.
TEST(AppendHex, EveryByteAtEveryPlace) {
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 256u, 300u}) {
    std::vector<unsigned char> bytes(n);
    // 37 is odd, so i * 37 takes all 256 values modulo 256 once i has run through 256 steps;
    // adding n shifts them between sizes.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>((i * 37 + n) & 0xFF);
    std::string want = "x:";
    for (const unsigned char b : bytes) {
      want += "0123456789abcdef"[b >> 4];
      want += "0123456789abcdef"[b & 0x0F];
    }
    std::string got = "x:";
    AppendHex(got, bytes.data(), n);
    EXPECT_EQ(got, want) << n;
  }
}

TEST(ByteCursor, FirstFailureSticks) {
  ByteCursor c(kView, kBigEndian, 1);
  // Starting at 1, this takes bytes 1 and 2 and leaves the cursor at 3.
  EXPECT_EQ(c.U16(), 0x3456u);
  EXPECT_EQ(c.U32(), 0u) << "two bytes left";
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(c.offset(), 3u) << "the offset stays at the failed read";
  EXPECT_EQ(c.U8(), 0u) << "a read that would fit still fails";
  EXPECT_EQ(c.Bytes(1).size, 0u);
  EXPECT_EQ(c.offset(), 3u);

  ByteCursor whole(kView, kLittleEndian);
  EXPECT_EQ(whole.U8(), 0x12u);
  EXPECT_EQ(whole.U32(), 0x9A785634u);
  EXPECT_TRUE(whole.ok());
  EXPECT_EQ(whole.Bytes(0).data, kBytes + 5);

  EXPECT_FALSE(ByteCursor(kView, kBigEndian, 6).ok()) << "a start beyond the view";
  ByteCursor wrap(kView, kBigEndian, 4);
  // 4 + kHuge wraps to 3, which would look like a valid end.
  EXPECT_EQ(wrap.Bytes(kHuge).size, 0u);
  EXPECT_FALSE(wrap.ok());
}

}  // namespace
}  // namespace kalvoren
