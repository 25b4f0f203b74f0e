// What every run of the analysis starts from besides the bytes: the three
// display levels, and the file's title as the report and the desktop name it.
#pragma once

#include <string_view>

#include "kalvoren/Export.h"

namespace kalvoren {

// How much of each family the report shows: 0 hidden, 1 summary, 2 detail.
// The levels choose report lines; the file map is the same at any levels.
struct Levels {
  int jpeg = 1;
  int exif = 1;
  int maker = 1;
};

// The file's title: the last part of its path ("photo.jpg" of "a/b/photo.jpg").
constexpr std::string_view FileTitle(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace kalvoren
