// What every run of the analysis starts from besides the bytes: the three
// display levels, and the file's title as the report and the desktop name it.
#pragma once

#include <cstddef>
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

// Where a path's last part starts: after its last separator, '/' (and on
// Windows '\\', or the colon of a drive such as "C:photo.jpg"); 0 if none.
constexpr std::size_t PathNameStart(std::string_view path) {
#if defined(_WIN32)
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) {
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? 2 : 0;
  }
#else
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return 0;
#endif
  return slash + 1;
}

// The file's title: the last part of its path ("photo.jpg" of "a/b/photo.jpg").
constexpr std::string_view FileTitle(std::string_view path) {
  return path.substr(PathNameStart(path));
}

}  // namespace kalvoren
