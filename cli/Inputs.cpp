#include "Inputs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace kalvoren::cli {
namespace {

bool IsJpegName(const std::string& name) {
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif";
}

std::string Join(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

class Walker {
 public:
  Walker(std::vector<std::string>& files, std::vector<WalkError>& errors)
      : files_(files), errors_(errors) {}

  void Folder(const std::string& path, const struct stat& st) {
    // Folders on the way down: a bind mount or a loop of the file system
    // cannot send the walk round for ever.
    if (!on_path_.insert({st.st_dev, st.st_ino}).second) return;
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) {
      errors_.push_back({path, std::strerror(errno)});
      on_path_.erase({st.st_dev, st.st_ino});
      return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    }
    if (errno != 0) errors_.push_back({path, std::strerror(errno)});
    ::closedir(d);
    std::sort(names.begin(), names.end());  // byte order: char_traits compares as unsigned
    for (const std::string& name : names) {
      const std::string child = Join(path, name);
      struct stat lst {};
      if (::lstat(child.c_str(), &lst) != 0) {
        errors_.push_back({child, std::strerror(errno)});
        continue;
      }
      if (S_ISDIR(lst.st_mode)) {
        Folder(child, lst);
        continue;
      }
      if (!IsJpegName(name)) continue;
      struct stat st_file {};
      // A symlink is taken when it leads to a regular file; a FIFO or
      // device found on the way is never opened.
      if (S_ISREG(lst.st_mode) || (S_ISLNK(lst.st_mode) && ::stat(child.c_str(), &st_file) == 0 &&
                                   S_ISREG(st_file.st_mode)))
        files_.push_back(child);
    }
    on_path_.erase({st.st_dev, st.st_ino});
  }

 private:
  std::vector<std::string>& files_;
  std::vector<WalkError>& errors_;
  std::set<std::pair<dev_t, ino_t>> on_path_;
};

FileId IdOfStat(const struct stat& st) {
  FileId id;
  id.exists = true;
  id.regular = S_ISREG(st.st_mode);
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = static_cast<std::uint64_t>(st.st_size);
  return id;
}

}  // namespace

std::vector<std::string> ExpandInputs(const std::vector<std::string>& args, bool recursive,
                                      std::vector<WalkError>& errors) {
  std::vector<std::string> files;
  Walker walker(files, errors);
  for (const std::string& a : args) {
    struct stat st {};
    if (recursive && a != "-" && ::stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      walker.Folder(a, st);
    } else {
      files.push_back(a);  // a file, or an error the load reports
    }
  }
  return files;
}

FileId IdOfDescriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return FileId{};
  return IdOfStat(st);
}

FileId IdOf(const std::string& path) {
  if (path == "-") return IdOfDescriptor(STDIN_FILENO);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return IdOfStat(st);
  FileId id;
  // Not there yet: its folder and its name, so that two names of one file
  // still to be made are told the same.
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  id.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (::stat(folder.c_str(), &st) == 0) {
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  } else {
    id.name = path;  // a folder still to be made too: the path as written
  }
  return id;
}

std::string ThumbnailPath(const std::string& dir, const std::string& input) {
  if (input == "-") return Join(dir, "_stdin.jpg");
  const auto slash = input.find_last_of('/');
  std::string out = dir;
  if (slash != std::string::npos) {
    const std::string folder = input.substr(0, slash);
    std::size_t at = 0;
    while (at <= folder.size()) {
      const auto next = std::min(folder.find('/', at), folder.size());
      const std::string part = folder.substr(at, next - at);
      if (!part.empty() && part != ".") out = Join(out, part == ".." ? "__" : part);
      at = next + 1;
    }
  }
  return Join(out, "_" + (slash == std::string::npos ? input : input.substr(slash + 1)));
}

bool MakeFolders(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return true;
  const std::string folder = path.substr(0, slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (!MakeFolders(folder)) return false;
  return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

}  // namespace kalvoren::cli
