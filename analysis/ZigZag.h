// The order in which JPEG stores the 64 elements of an 8 x 8 block.
#pragma once

#include <array>

namespace kalvoren {

// For block position 8r + c, the index of its element in zig-zag order.
constexpr std::array<int, 64> kNaturalToZigzag = {
    0,  1,  5,  6,  14, 15, 27, 28,  //
    2,  4,  7,  13, 16, 26, 29, 42,  //
    3,  8,  12, 17, 25, 30, 41, 43,  //
    9,  11, 18, 24, 31, 40, 44, 53,  //
    10, 19, 23, 32, 39, 45, 52, 54,  //
    20, 22, 33, 38, 46, 51, 55, 60,  //
    21, 34, 37, 47, 50, 56, 59, 61,  //
    35, 36, 48, 49, 57, 58, 62, 63,  //
};

}  // namespace kalvoren
