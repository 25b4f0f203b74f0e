// A temporary folder for one test, removed with everything in it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ByteBuilder.h"

namespace kalvoren::test {

// Gives a test its own uniquely named directory and the means to fill it with files. The writing
// methods build their target through Path, replace what was there and return the full path for the
// test to open. Copying is deleted because two owners would both remove the same tree.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kalvoren-app-XXXXXX").string();
    // mkdtemp overwrites the trailing XXXXXX in place, so pattern holds the real name only after
    // success; on failure path_ stays empty.
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string p = Path(name);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::string WriteText(const std::string& name, const std::string& bytes) const {
    const std::string p = Path(name);
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  // A file of `size` bytes that takes no room (a hole).
  std::string Sparse(const std::string& name, std::uint64_t size) const {
    const std::string p = Path(name);
    // resize_file needs an existing file; this temporary stream closes at the semicolon, so its
    // one byte is flushed before the length is set.
    std::ofstream(p, std::ios::binary).put('\0');
    std::filesystem::resize_file(p, size);
    return p;
  }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // A missing file reads as an empty string, just like an empty one.
  if (ec) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
  return bytes;
}
inline bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

inline std::string AsString(const Bytes& b) {
  // Passing the length keeps embedded zero bytes.
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace kalvoren::test
