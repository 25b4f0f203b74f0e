#include "FileSystem.h"

namespace kalvoren::platform {

std::string FolderOf(std::string_view path) {
  const std::size_t start = PathNameStart(path);
  if (start == 0) return ".";
  const std::size_t separator = start - 1;
  // A root keeps its separator: "/" of "/a", "C:\" of "C:\a", "C:" of "C:a".
  if (separator == 0) return std::string(path.substr(0, 1));
#if defined(_WIN32)
  if (path[1] == ':' && separator <= 2) return std::string(path.substr(0, separator + 1));
#endif
  return std::string(path.substr(0, separator));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (IsPathSeparator(folder.back())) return std::string(folder) + std::string(name);
#if defined(_WIN32)
  // "C:" names the drive's current folder: a name joins it as it is.
  if (folder.size() == 2 && folder[1] == ':') return std::string(folder) + std::string(name);
  // '/' serves on Windows too; '\\' goes on a path written with it alone.
  const bool back =
      folder.find('\\') != std::string_view::npos && folder.find('/') == std::string_view::npos;
  return std::string(folder) + (back ? '\\' : '/') + std::string(name);
#else
  return std::string(folder) + '/' + std::string(name);
#endif
}

}  // namespace kalvoren::platform
