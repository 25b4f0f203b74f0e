// The parts of FileIo that both system halves share.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "FileIo.h"

namespace kalvoren::platform {

inline constexpr std::uint64_t kRefusedSize = 0xFFFFFFFFu;

inline LoadedFile Fail(LoadError e, int os_error = 0, std::uint32_t size_low32 = 0) {
  LoadedFile f;
  f.error = e;
  f.os_error = os_error;
  f.size_low32 = size_low32;
  return f;
}

// A regular file of `size` bytes by the load rules: refused when empty or
// too large, else mapped where `map` is asked and map_file(size, f) makes
// the mapping, else read whole by read(buffer, size) (false with errno set).
template <class MapFile, class Read>
LoadedFile LoadRegular(std::uint64_t size, bool map, MapFile map_file, Read read) {
  const auto low = static_cast<std::uint32_t>(size);
  if (size == 0) return Fail(LoadError::kEmpty, 0, low);
  if (size >= kRefusedSize) return Fail(LoadError::kTooLarge, 0, low);
  LoadedFile f;
  f.size_low32 = low;
  if (map && size >= kMapFrom && map_file(static_cast<std::size_t>(size), f)) {
    f.size = low;
    return f;
  }
  f.data.reset(new (std::nothrow) unsigned char[size]);
  if (!f.data) return Fail(LoadError::kReadFailed, ENOMEM, low);
  if (!read(f.data.get(), static_cast<std::size_t>(size)))
    return Fail(LoadError::kReadFailed, errno, low);
  f.size = low;
  return f;
}

// A stream of no size known ahead read to its end: read(p, n) gives the
// bytes read, 0 at the end, or -1 with errno set. Blocks double up to
// kStreamBlock; each is freed as soon as it is copied into the one buffer
// of the whole size.
template <class Read>
LoadedFile GatherStream(Read read) {
  std::vector<std::unique_ptr<unsigned char[]>> blocks;
  std::vector<std::size_t> used;
  std::uint64_t total = 0;
  std::size_t block = 64 * 1024;
  for (bool end = false; !end;) {
    std::unique_ptr<unsigned char[]> b(new (std::nothrow) unsigned char[block]);
    if (!b) return Fail(LoadError::kReadFailed, ENOMEM);
    std::size_t n = 0;
    while (n < block) {
      const std::ptrdiff_t r = read(b.get() + n, block - n);
      if (r < 0) return Fail(LoadError::kReadFailed, errno);
      if (r == 0) {
        end = true;
        break;
      }
      n += static_cast<std::size_t>(r);
    }
    total += n;
    if (total >= kRefusedSize) return Fail(LoadError::kTooLarge);
    blocks.push_back(std::move(b));
    used.push_back(n);
    block = std::min(block * 2, kStreamBlock);
  }
  const auto low = static_cast<std::uint32_t>(total);
  if (total == 0) return Fail(LoadError::kEmpty);
  LoadedFile f;
  f.data.reset(new (std::nothrow) unsigned char[total]);
  if (!f.data) return Fail(LoadError::kReadFailed, ENOMEM, low);
  std::size_t at = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (used[i] > 0) std::memcpy(f.data.get() + at, blocks[i].get(), used[i]);
    at += used[i];
    blocks[i].reset();
  }
  f.size_low32 = f.size = low;
  return f;
}

}  // namespace kalvoren::platform
