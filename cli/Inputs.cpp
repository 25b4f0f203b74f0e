#include "Inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>

#include "FileSystem.h"

namespace kalvoren::cli {
namespace {

using platform::FileKind;
using platform::FileStatus;

bool IsJpegName(const std::string& name) {
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif";
}

std::string Join(const std::string& folder, const std::string& name) {
  return platform::JoinPath(folder, name);
}

class Walker {
 public:
  Walker(std::vector<std::string>& files, std::vector<WalkError>& errors)
      : files_(files), errors_(errors) {}

  void Folder(const std::string& path, const FileStatus& st) {
    // Folders on the way down: a bind mount or a loop of the file system
    // cannot send the walk round for ever.
    if (!on_path_.insert({st.volume, st.index}).second) return;
    platform::FolderListing listing = platform::ListFolder(path);
    if (!listing.opened) {
      errors_.push_back({path, std::strerror(listing.error)});
      on_path_.erase({st.volume, st.index});
      return;
    }
    std::vector<std::string>& names = listing.names;
    if (listing.error != 0) errors_.push_back({path, std::strerror(listing.error)});
    std::sort(names.begin(), names.end());  // byte order: char_traits compares as unsigned
    for (const std::string& name : names) {
      const std::string child = Join(path, name);
      const FileStatus lst = platform::LinkStatus(child);
      if (!lst.exists()) {
        errors_.push_back({child, std::strerror(lst.error)});
        continue;
      }
      if (lst.kind == FileKind::kDirectory) {
        Folder(child, lst);
        continue;
      }
      if (!IsJpegName(name)) continue;
      // A symlink is taken when it leads to a regular file; a FIFO or
      // device found on the way is never opened.
      if (lst.kind == FileKind::kRegular ||
          (lst.kind == FileKind::kLink && platform::Status(child).kind == FileKind::kRegular))
        files_.push_back(child);
    }
    on_path_.erase({st.volume, st.index});
  }

 private:
  std::vector<std::string>& files_;
  std::vector<WalkError>& errors_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> on_path_;
};

FileId IdOfStatus(const FileStatus& st) {
  FileId id;
  id.exists = true;
  id.regular = st.kind == FileKind::kRegular;
  id.dev = st.volume;
  id.ino = st.index;
  id.size = st.size;
  return id;
}

}  // namespace

std::vector<std::string> ExpandInputs(const std::vector<std::string>& args, bool recursive,
                                      std::vector<WalkError>& errors) {
  std::vector<std::string> files;
  Walker walker(files, errors);
  for (const std::string& a : args) {
    if (recursive && a != "-") {
      const FileStatus st = platform::Status(a);
      if (st.kind == FileKind::kDirectory) {
        walker.Folder(a, st);
        continue;
      }
    }
    files.push_back(a);  // a file, or an error the load reports
  }
  return files;
}

FileId IdOfDescriptor(int fd) {
  const FileStatus st = platform::DescriptorStatus(fd);
  return st.exists() ? IdOfStatus(st) : FileId{};
}

FileId IdOf(const std::string& path) {
  if (path == "-") return IdOfDescriptor(0);
  FileStatus st = platform::Status(path);
  if (st.exists()) return IdOfStatus(st);
  FileId id;
  // Not there yet: its folder and its name, so that two names of one file
  // still to be made are told the same.
  id.name = platform::NameOf(path);
  st = platform::Status(platform::FolderOf(path));
  if (st.exists()) {
    id.dev = st.volume;
    id.ino = st.index;
  } else {
    id.name = path;  // a folder still to be made too: the path as written
  }
  return id;
}

std::string ThumbnailPath(const std::string& dir, const std::string& input) {
  if (input == "-") return Join(dir, "_stdin.jpg");
  const std::size_t start = PathNameStart(input);
  std::string out = dir;
  std::size_t at = 0;
#if defined(_WIN32)
  // A drive is a folder of its own: "C:\\a\\x.jpg" goes to DIR\\C\\a.
  if (start >= 2 && input[1] == ':') {
    out = Join(out, input.substr(0, 1));
    at = 2;
  }
#endif
  while (at < start) {
    std::size_t next = at;
    while (next < start && !platform::IsPathSeparator(input[next])) ++next;
    const std::string part = input.substr(at, next - at);
    if (!part.empty() && part != ".") out = Join(out, part == ".." ? "__" : part);
    at = next + 1;
  }
  return Join(out, "_" + input.substr(start));
}

bool MakeFolders(const std::string& path) {
  if (PathNameStart(path) == 0) return true;
  const std::string folder = platform::FolderOf(path);
  // The root, or a drive: there already, or not to be made.
  if (folder.size() >= path.size() - platform::NameOf(path).size()) return true;
  const FileStatus st = platform::Status(folder);
  if (st.exists()) {
    if (st.kind == FileKind::kDirectory) return true;
    errno = ENOTDIR;
    return false;
  }
  if (!MakeFolders(folder)) return false;
  return platform::MakeFolder(folder) || errno == EEXIST;
}

}  // namespace kalvoren::cli
