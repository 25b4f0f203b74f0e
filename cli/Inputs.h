// The files a run reads and the files it writes, worked out before anything
// is read or written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kalvoren::cli {

struct WalkError {
  std::string path;
  std::string reason;
};

// The input files: each argument, and with `recursive` the JPEG files under
// each folder argument (.jpg, .jpeg, .jpe, .jfif in any case), in byte order
// of their names, folders depth-first where their names fall. Symlinks to
// files are taken, symlinked folders are not followed, and only regular
// files are taken from a walk. A folder that cannot be read is an error and
// the walk goes on; a folder met again (a loop through a mount) is passed by.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& args, bool recursive,
                                      std::vector<WalkError>& errors);

// What names a file for the same-file checks: its device and inode (volume
// serial number and file index on Windows) when it exists, else its
// folder's and its name (a file still to be made).
struct FileId {
  bool exists = false;
  bool regular = false;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint64_t size = 0;  // of a regular file
  std::string name;        // for a file still to be made
  bool operator==(const FileId& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && name == o.name;
  }
};
FileId IdOf(const std::string& path);  // "-" is standard input
FileId IdOfDescriptor(int fd);

// Where --thumbnail-dir writes the thumbnail of `input`: DIR, the input's
// folder as given (a leading "/" and "." left out, ".." written "__"), then
// "_" and the file's name; standard input's is "_stdin.jpg".
std::string ThumbnailPath(const std::string& dir, const std::string& input);

// Makes the folders of `path` that are missing. False with errno set.
bool MakeFolders(const std::string& path);

}  // namespace kalvoren::cli
