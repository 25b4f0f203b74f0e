// What both fuzz targets share: loading an input as the program loads a file,
// and failing loudly when an invariant of the analysis breaks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "AnalysisContext.h"

namespace kalvoren::fuzz {

using kalvoren::Levels;

[[noreturn]] inline void Fail(const char* what, Levels l) {
  std::fprintf(stderr, "invariant broken at levels %d/%d/%d: %s\n", l.jpeg, l.exif, l.maker, what);
  std::abort();
}

// The whole input in a buffer of exactly its size, as Open reads a file, so
// that the sanitizer sees any read past the loaded data; then one run.
inline void Run(CAnalysisContext& ctx, const std::uint8_t* data, std::size_t size, Levels l) {
  auto copy = std::make_unique<unsigned char[]>(size == 0 ? 1 : size);
  if (size > 0) std::memcpy(copy.get(), data, size);
  ctx.Run(l, "fuzz.jpg", std::move(copy), static_cast<std::uint32_t>(size));
}

// The recorded thumbnail location never leaves the loaded data, and what the
// thumbnail command would write lies wholly inside it.
inline void CheckThumbnail(const CAnalysisContext& ctx, Levels l) {
  const ByteView file = ctx.FileBytes();
  if (ctx.m_pThumbData != nullptr && !file.Contains(ctx.m_pThumbData, 0))
    Fail("thumbnail pointer outside the loaded data", l);
  const ByteView thumb = ctx.ThumbnailBytes();
  if (thumb.size == 0) return;
  if (!file.Contains(thumb.data, thumb.size)) Fail("thumbnail bytes outside the loaded data", l);
  if (thumb.data != ctx.m_pThumbData || thumb.size != ctx.m_nThumbLength)
    Fail("thumbnail view differs from the recorded location", l);
}

}  // namespace kalvoren::fuzz
