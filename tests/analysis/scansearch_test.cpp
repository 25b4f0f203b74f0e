// The byte searches of the marker walk and of the decode against a plain
// byte loop, on random bytes rich in 0xFF and on patterns placed at the
// edges of the vector steps.
#include "ScanSearch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "document/MarkerCodes.h"

namespace kalvoren {
namespace {

using Search = std::function<std::size_t(const unsigned char*, std::size_t)>;
using Test2nd = std::function<bool(unsigned char)>;

std::size_t Naive(const unsigned char* p, std::size_t count, const Test2nd& second) {
  for (std::size_t i = 0; i < count; ++i)
    if (p[i] == 0xFF && second(p[i + 1])) return i;
  return count;
}

struct Variant {
  const char* name;
  Search search;
  Test2nd second;
};

std::vector<Variant> Variants() {
  const auto is = [](unsigned char v) { return [v](unsigned char b) { return b == v; }; };
  const auto not_ff = [](unsigned char b) { return b != 0xFF; };
  const auto soi_eoi = [](unsigned char b) { return b == 0xD8 || b == 0xD9; };
  return {
      {"FfPairD8", [](auto p, auto n) { return FindFfPair(p, n, 0xD8); }, is(0xD8)},
      {"FfPair00", [](auto p, auto n) { return FindFfPair(p, n, 0x00); }, is(0x00)},
      {"FfPairFf", [](auto p, auto n) { return FindFfPair(p, n, 0xFF); }, is(0xFF)},
      {"Marker", [](auto p, auto n) { return FindMarker(p, n); }, not_ff},
      {"ScanEnd", [](auto p, auto n) { return FindScanEnd(p, n); }, soi_eoi},
      {"PortableMarker",
       [](auto p, auto n) { return scan::FindPortable(p, n, scan::SecondNotFf{}); }, not_ff},
      {"PortableScanEnd",
       [](auto p, auto n) { return scan::FindPortable(p, n, scan::SecondIsSoiOrEoi{}); }, soi_eoi},
      {"RestartSoiOrEoi",
       [](auto p, auto n) { return scan::Find(p, n, scan::SecondIsRestartSoiOrEoi{}); },
       [](unsigned char b) { return b >= 0xD0 && b <= 0xD9; }},
      {"DecodeMarkerCode", [](auto p, auto n) { return document::FindMarkerCode(p, n); },
       [](unsigned char b) { return b == 0x01 || (b >= 0xC0 && b != 0xFF); }},
      {"ScanEndCountingRestarts",
       [](auto p, auto n) {
         std::uint64_t restarts = 0;
         return FindScanEndCountingRestarts(p, n, restarts);
       },
       soi_eoi},
  };
}

// Every search on `bytes`, with count = size - 1 (the last byte is the one
// past the range that the searches may read). The buffer has exactly that
// size, so a sanitizer build catches any read beyond it.
void ExpectAllAgree(const std::vector<unsigned char>& bytes, const std::string& what) {
  ASSERT_FALSE(bytes.empty());
  const std::size_t count = bytes.size() - 1;
  for (const auto& v : Variants()) {
    EXPECT_EQ(v.search(bytes.data(), count), Naive(bytes.data(), count, v.second))
        << v.name << " on " << what << " (count " << count << ")";
  }
}

// Random bytes drawn from a small alphabet, so that pairs of every kind
// occur, over all sizes up to a few vector steps.
TEST(ScanSearchTest, RandomBytesAgreeWithByteLoop) {
  std::mt19937 rng(12345);
  const unsigned char alphabet[] = {0xFF, 0xFF, 0xFF, 0x00, 0xD8, 0xD9, 0xD0, 0xFE, 0x12};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  for (std::size_t size = 1; size <= 300; ++size) {
    for (int round = 0; round < 20; ++round) {
      std::vector<unsigned char> bytes(size);
      for (auto& b : bytes) b = alphabet[pick(rng)];
      ExpectAllAgree(bytes, "random bytes");
    }
  }
}

// The restarts counted are the 0xFF 0xD0-0xD7 pairs before the scan's end.
TEST(ScanSearchTest, CountsTheRestartMarkersBeforeTheScanEnd) {
  std::mt19937 rng(4242);
  const unsigned char alphabet[] = {0xFF, 0xFF, 0xD0, 0xD7, 0xD8, 0xD9, 0x00, 0x12, 0x12, 0x12};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  for (std::size_t size = 1; size <= 300; ++size) {
    std::vector<unsigned char> bytes(size);
    for (auto& b : bytes) b = alphabet[pick(rng)];
    const std::size_t count = size - 1;
    std::uint64_t restarts = 0;
    const std::size_t end = FindScanEndCountingRestarts(bytes.data(), count, restarts);
    std::uint64_t expected = 0;
    for (std::size_t i = 0; i < end; ++i)
      if (bytes[i] == 0xFF && bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7) ++expected;
    EXPECT_EQ(restarts, expected) << "size " << size;
  }
}

// Long runs without a match, so that the whole vector loop runs before the
// hit or the end.
TEST(ScanSearchTest, SparseRandomBytesAgreeWithByteLoop) {
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t size : {1000u, 4096u, 65537u}) {
    for (int round = 0; round < 10; ++round) {
      std::vector<unsigned char> bytes(size);
      for (auto& b : bytes) b = static_cast<unsigned char>(byte(rng));
      ExpectAllAgree(bytes, "uniform random bytes");
    }
  }
}

// One pair placed at every position of a zero-filled buffer, for every
// second byte of interest: hits at the edges of the 16- and 64-byte steps,
// at the last position (whose next byte is the one past the range) and
// after runs of fill bytes.
TEST(ScanSearchTest, PlacedPairsAgreeWithByteLoop) {
  for (std::size_t size : {2u, 16u, 17u, 63u, 64u, 65u, 66u, 80u, 129u, 200u}) {
    const unsigned char seconds[] = {0x00, 0xD8, 0xD9, 0xFF, 0x01};
    for (unsigned char second : seconds) {
      for (std::size_t at = 0; at + 1 < size; ++at) {
        std::vector<unsigned char> bytes(size, 0x00);
        bytes[at] = 0xFF;
        bytes[at + 1] = second;
        ExpectAllAgree(bytes, "pair at " + std::to_string(at));
        // The same pair preceded by a run of fill bytes from the start.
        for (std::size_t i = 0; i < at; ++i) bytes[i] = 0xFF;
        ExpectAllAgree(bytes, "fill then pair at " + std::to_string(at));
      }
    }
  }
}

TEST(ScanSearchTest, AllFillBytes) {
  for (std::size_t size : {1u, 2u, 64u, 65u, 1000u}) {
    std::vector<unsigned char> bytes(size, 0xFF);
    ExpectAllAgree(bytes, "all 0xFF");
    bytes.back() = 0xD9;  // only the byte past the range completes a pair
    ExpectAllAgree(bytes, "all 0xFF then D9");
  }
}

TEST(ScanSearchTest, EmptyRangeFindsNothing) {
  const unsigned char one[] = {0xFF};
  EXPECT_EQ(FindScanEnd(one, 0), 0u);
  EXPECT_EQ(FindMarker(one, 0), 0u);
  EXPECT_EQ(FindFfPair(one, 0, 0xFF), 0u);
}

}  // namespace
}  // namespace kalvoren
