// Whole-file loading and the safe write of platform/FileIo.
#include "FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include "Analyze.h"
#include "ExifBuilder.h"
#include "JpegBuilder.h"
#include "TempDir.h"

namespace kalvoren::test {
namespace {

using platform::LoadError;
using platform::LoadWholeFile;

std::string ReportOf(platform::LoadedFile file) {
  CAnalysisContext ctx;
  ctx.SetFileData(std::move(file.data), file.size);
  ctx.m_nJpegLevel = ctx.m_nExifLevel = ctx.m_nMakerLevel = 2;
  ctx.m_strPathName = ctx.m_strFileTitle = "t.jpg";
  ctx.AnalyzeFile();
  return ctx.Report();
}

// A file of 2 GiB and more is walked to the same report as a small one: its
// scan runs over a hole of 2 GiB of zeros (a sparse file, where the file
// system makes one).
TEST(LoadWholeFile, FileOfTwoGibIsWalkedLikeASmallOne) {
  exif::Tiff t;
  t.chain = {exif::Ifd{{exif::Ascii(271, "Canon")}}};
  const Bytes head =
      jpeg::Soi() + exif::ExifApp1(exif::Build(t).bytes) + jpeg::Sof0(64, 48) + jpeg::Sos();
  const Bytes tail = jpeg::ScanData() + jpeg::Eoi();
  TempDir dir;
  const std::string path = dir.Write("big.jpg", head);
  constexpr off_t kHole = off_t{1} << 31;
  {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const bool made = ::lseek(fd, kHole, SEEK_END) >= 0 &&
                      ::write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
    ::close(fd);
    if (!made) GTEST_SKIP() << "no file of 2 GiB can be made here";
  }
  platform::LoadedFile big = LoadWholeFile(path);
  if (big.error == LoadError::kReadFailed && big.os_error == ENOMEM)
    GTEST_SKIP() << "no memory for 2 GiB";
  ASSERT_TRUE(big.ok()) << platform::Describe(big);
  ASSERT_EQ(big.size, head.size() + kHole + tail.size());

  const Bytes small = head + tail;
  platform::LoadedFile small_file;
  small_file.size = static_cast<std::uint32_t>(small.size());
  small_file.data = std::make_unique<unsigned char[]>(small.size());
  std::memcpy(small_file.data.get(), small.data(), small.size());
  const std::string expected = ReportOf(std::move(small_file));
  EXPECT_NE(expected.find(ToCp932("画像入力機器のメーカー名 = Canon")), std::string::npos);
  EXPECT_TRUE(SameReport(ReportOf(std::move(big)), expected));
}

}  // namespace
}  // namespace kalvoren::test
