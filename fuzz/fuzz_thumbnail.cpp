// The thumbnail location after analysis: what the thumbnail command would
// write comes from inside the loaded data, at every level setting. Nothing is
// written to disk; the bytes are copied as the command would copy them.
#include <string>

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kalvoren::fuzz::Levels;
  // The Exif level decides which IFD is taken for the thumbnail's (the Exif
  // IFD is reached only through the interpreter), the others do not.
  const Levels settings[] = {{1, 0, 1}, {1, 1, 1}, {1, 2, 1}, {0, 0, 0}};
  CAnalysisContext ctx;
  for (const Levels& l : settings) {
    kalvoren::fuzz::Run(ctx, data, size, l);
    kalvoren::fuzz::CheckThumbnail(ctx, l);
    const kalvoren::ByteView thumb = ctx.ThumbnailBytes();
    const std::string copy(reinterpret_cast<const char*>(thumb.data), thumb.size);
    if (copy.size() != thumb.size) kalvoren::fuzz::Fail("thumbnail copy cut short", l);
    // Releasing the data clears the location with it.
    ctx.ReleaseFileData();
    if (ctx.m_pThumbData != nullptr || ctx.m_nThumbLength != 0 || ctx.ThumbnailBytes().size != 0)
      kalvoren::fuzz::Fail("thumbnail location kept after release", l);
  }
  return 0;
}
