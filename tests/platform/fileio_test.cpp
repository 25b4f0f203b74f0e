// Whole-file loading and the safe write of platform/FileIo.
#include "FileIo.h"

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "Analyze.h"
#include "ExifBuilder.h"
#include "JpegBuilder.h"
#include "TempDir.h"

namespace kalvoren::test {
namespace {

using platform::LoadError;
using platform::LoadWholeFile;
using platform::WriteStatus;
using platform::WriteWholeFile;

#if !defined(_WIN32)
// With `follow` false it reads a symbolic link itself, not its target. A failed call is recorded
// as a test failure and gives back the zeroed struct, so a later mode check compares against 0 and
// not against garbage.
struct stat StatOf(const std::string& path, bool follow = true) {
  struct stat st {};
  EXPECT_EQ(follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st), 0) << path;
  return st;
}
#endif

// Fills fds[0] with the read end and fds[1] with the write end, and returns 0 on success. Windows
// needs the binary flag, or newline and Ctrl-Z bytes would be translated on the way through.
int MakePipe(int fds[2]) {
#if defined(_WIN32)
  return ::_pipe(fds, 1 << 16, _O_BINARY);
#else
  return ::pipe(fds);
#endif
}

// Names in a folder: a write leaves no temporary file behind.
std::vector<std::string> Names(const std::string& folder) {
  // Sorted because directory_iterator gives no fixed order and callers compare whole lists. It
  // doesn't descend, so a subfolder's contents need a call of their own.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// --- Writing ----------------------------------------------------------------

struct WriteCase {
  // Also becomes the suffix of the test's name, so it has to be unique within its suite and free
  // of spaces and punctuation.
  const char* name;
  // Makes what is there before the write; returns the path written.
  std::function<std::string(const TempDir&)> before;
  platform::WriteOptions options;
  WriteStatus status;
  // Checks what is there after it (the new content is "new").
  std::function<void(const TempDir&)> after;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

class WriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTest, Outcome) {
  const WriteCase& c = GetParam();
  TempDir dir;
  const std::string path = c.before(dir);
  // Taken after the case's preparation and before the write, so that a refused write can be shown
  // to have changed nothing in the listing.
  const auto names = Names(dir.Path(""));
  EXPECT_EQ(WriteWholeFile(path, "new", 3, c.options), c.status);
  c.after(dir);
  // A successful write may add a name, so the unchanged listing is asked for only when the write
  // was refused or the path still doesn't exist. What success should leave is up to each case's
  // `after`.
  if (!std::filesystem::exists(path) || c.status != WriteStatus::kOk) {
    EXPECT_EQ(Names(dir.Path("")), names);
  }
  for (const auto& n : Names(dir.Path(""))) EXPECT_EQ(n.find(".XXXX"), std::string::npos) << n;
}

// 250 + 4 = 254 bytes, one short of the 255 that common file systems allow for a name. A temporary
// name made by adding even two characters to it would be too long.
const std::string kLongName = std::string(250, 'n') + ".jpg";

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteTest,
    ::testing::Values(
        WriteCase{"HardLinksAllSeeTheNewContent",
                  [](const TempDir& d) {
                    // Renaming a new file over a.txt would leave b.txt on the old inode with the
                    // old text, so the content has to go into the existing file. The old text is
                    // longer on purpose: without truncation, "new" over "old content" would read
                    // "new content".
                    d.WriteText("a.txt", "old content");
                    std::filesystem::create_hard_link(d.Path("a.txt"), d.Path("b.txt"));
                    return d.Path("a.txt");
                  },
                  {},
                  WriteStatus::kOk,
                  [](const TempDir& d) {
                    EXPECT_EQ(ReadFile(d.Path("a.txt")), "new");
                    EXPECT_EQ(ReadFile(d.Path("b.txt")), "new");
                  }},
        WriteCase{"LongNameStillFitsItsTemporaryName",
                  [](const TempDir& d) { return d.WriteText(kLongName, "old"); },
                  {},
                  WriteStatus::kOk,
                  [](const TempDir& d) {
                    EXPECT_EQ(ReadFile(d.Path(kLongName)), "new");
                    // The exact listing shows that no temporary file, under whatever shortened
                    // name, stays beside the target.
                    EXPECT_EQ(Names(d.Path("")), std::vector<std::string>{kLongName});
                  }},
        WriteCase{"ExistingFileKeptWithoutReplace",
                  [](const TempDir& d) { return d.WriteText("a.txt", "old"); },
                  {.replace_existing = false},
                  WriteStatus::kExists,
                  [](const TempDir& d) { EXPECT_EQ(ReadFile(d.Path("a.txt")), "old"); }},
        WriteCase{"NewFileMadeWithoutReplace",
                  [](const TempDir& d) { return d.Path("a.txt"); },
                  {.replace_existing = false},
                  WriteStatus::kOk,
                  [](const TempDir& d) { EXPECT_EQ(ReadFile(d.Path("a.txt")), "new"); }},
        WriteCase{
            "DirectoryRefused",
            [](const TempDir& d) {
              // The runner's listing check covers this case as well: a refused write has to leave
              // `dir` as the folder's one entry.
              std::filesystem::create_directory(d.Path("dir"));
              return d.Path("dir");
            },
            {},
            WriteStatus::kCannotCreate,
            [](const TempDir& d) { EXPECT_TRUE(std::filesystem::is_directory(d.Path("dir"))); }},
        WriteCase{"MissingFolder",
                  [](const TempDir& d) { return d.Path("none/a.txt"); },
                  {},
                  WriteStatus::kCannotCreate,
                  [](const TempDir&) {}}),
    [](const auto& row) { return std::string(row.param.name); });

#if defined(_WIN32)
TEST(Write, ModesAndSymbolicLinks) {
  GTEST_SKIP() << "POSIX permission bits, umask and symbolic links";
}
#else
INSTANTIATE_TEST_SUITE_P(
    Posix, WriteTest,
    ::testing::Values(WriteCase{"NewFileGetsTheUsualMode",
                                [](const TempDir& d) { return d.Path("a.txt"); },
                                {},
                                WriteStatus::kOk,
                                [](const TempDir& d) {
                                  EXPECT_EQ(ReadFile(d.Path("a.txt")), "new");
                                  // umask can only be read by setting it, so it is set to 0 and
                                  // put back at once.
                                  const mode_t mask = ::umask(0);
                                  ::umask(mask);
                                  // 07777 drops the file type bits and keeps the permission and
                                  // special bits. With a umask of 022 the expected mode is 0666 &
                                  // ~022 = 0644, not the 0600 that mkstemp gives a temporary file.
                                  EXPECT_EQ(StatOf(d.Path("a.txt")).st_mode & 07777, 0666 & ~mask);
                                  EXPECT_EQ(Names(d.Path("")), std::vector<std::string>{"a.txt"});
                                }},
                      WriteCase{"ReplacedFileKeepsItsMode",
                                [](const TempDir& d) {
                                  // Mode 0600 differs from what a new file gets under the usual
                                  // umask, so a replacement that didn't carry the old mode over
                                  // would show.
                                  const auto p = d.WriteText("a.txt", "old content");
                                  ::chmod(p.c_str(), 0600);
                                  return p;
                                },
                                {},
                                WriteStatus::kOk,
                                [](const TempDir& d) {
                                  EXPECT_EQ(ReadFile(d.Path("a.txt")), "new");
                                  EXPECT_EQ(StatOf(d.Path("a.txt")).st_mode & 07777, 0600u);
                                }},
                      WriteCase{"SymlinkWrittenThroughToItsTarget",
                                [](const TempDir& d) {
                                  std::filesystem::create_directory(d.Path("sub"));
                                  d.WriteText("sub/target.txt", "old");
                                  // A relative target is resolved from the link's own folder, not
                                  // from the working directory, so the write has to reach
                                  // sub/target.txt inside the temporary folder.
                                  std::filesystem::create_symlink("sub/target.txt", d.Path("link"));
                                  return d.Path("link");
                                },
                                {},
                                WriteStatus::kOk,
                                [](const TempDir& d) {
                                  // Needs lstat: following the link would report the regular file
                                  // behind it and hide whether the link had been replaced.
                                  EXPECT_TRUE(S_ISLNK(StatOf(d.Path("link"), false).st_mode));
                                  EXPECT_EQ(ReadFile(d.Path("sub/target.txt")), "new");
                                  // The runner lists only the top folder; a temporary file left
                                  // next to the target would be seen only here.
                                  EXPECT_EQ(Names(d.Path("sub")),
                                            std::vector<std::string>{"target.txt"});
                                }},
                      WriteCase{"DanglingSymlinkMakesItsTarget",
                                [](const TempDir& d) {
                                  // Nothing named made.txt exists yet. The link must survive, and
                                  // the new file must appear under the name it points to.
                                  std::filesystem::create_symlink("made.txt", d.Path("link"));
                                  return d.Path("link");
                                },
                                {},
                                WriteStatus::kOk,
                                [](const TempDir& d) {
                                  EXPECT_TRUE(S_ISLNK(StatOf(d.Path("link"), false).st_mode));
                                  EXPECT_EQ(ReadFile(d.Path("made.txt")), "new");
                                }}),
    [](const auto& row) { return std::string(row.param.name); });
#endif

// A device or FIFO is written directly, never replaced by a regular file.
#if defined(_WIN32)
TEST(Write, DeviceWrittenDirectly) {
  EXPECT_EQ(WriteWholeFile("NUL", "new", 3), WriteStatus::kOk);
  EXPECT_FALSE(std::filesystem::is_regular_file("NUL"));
}

TEST(Write, FifoAndPermissions) {
  GTEST_SKIP() << "FIFOs, POSIX modes, file size limits and child processes by fork";
}
#else
TEST(Write, DeviceAndFifoWrittenDirectly) {
  // The status alone wouldn't show a device swapped for a regular file, so the type is checked
  // after the write.
  EXPECT_EQ(WriteWholeFile("/dev/null", "new", 3), WriteStatus::kOk);
  EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));

  TempDir dir;
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  // Opening a FIFO for writing normally blocks until a reader has it open, so the reader has to
  // run in a thread of its own.
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char buf[16];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A failed read gives -1, which becomes an empty string here and fails the comparison below.
    got.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    ::close(fd);
  });
  EXPECT_EQ(WriteWholeFile(fifo, "new", 3), WriteStatus::kOk);
  // Joining first makes the thread's write to `got` visible and finished before it is compared.
  reader.join();
  EXPECT_EQ(got, "new");
  EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
}

// Runs `body` in a child process, one that cannot pass file permissions when
// `unprivileged` (root gives its rights up there); its result is the test's.
void InChild(bool unprivileged, const std::function<bool()>& body) {
  // An expectation that fails in the child would not reach the parent's results, so `body` returns
  // a bool that travels as the exit code: 0 for true, 1 for false, 3 when root's rights could not
  // be given up.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: once the user ID is no longer root's, the process may not change its
    // group. `_exit` ends the child without running the parent's exit handlers or flushing its
    // copied output buffers a second time.
    if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(3);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code to read, so that is ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// In a folder that takes no new file, a writable file there is written in
// place; a new file cannot be made.
TEST(Write, FolderWithoutRoomForTemporaryFileWritesInPlace) {
  // Temporary folders are often made for their owner alone; 0755 lets the child, under another
  // user ID, reach the files inside.
  TempDir dir;
  ::chmod(dir.Path("").c_str(), 0755);
  std::filesystem::create_directory(dir.Path("ro"));
  const std::string file = dir.WriteText("ro/a.txt", "old content");
  ::chmod(file.c_str(), 0666);
  ::chmod(dir.Path("ro").c_str(), 0555);
  // Run without privileges because root ignores permission bits and could create files in the 0555
  // folder. The file itself is 0666, so the other user may write it.
  InChild(true, [&] {
    return WriteWholeFile(file, "new", 3) == WriteStatus::kOk &&
           WriteWholeFile(dir.Path("ro/b.txt"), "new", 3) == WriteStatus::kCannotCreate;
  });
  EXPECT_EQ(ReadFile(file), "new");
  // b.txt must not have been made. The folder's write permission is given back afterwards, since
  // an ordinary user can't delete entries from a 0555 folder.
  EXPECT_EQ(Names(dir.Path("ro")), std::vector<std::string>{"a.txt"});
  ::chmod(dir.Path("ro").c_str(), 0755);
}

// A write that fails part way (here: past the file size limit) leaves the
// old file as it was and no temporary file.
TEST(Write, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string file = dir.WriteText("a.txt", "old content");
  // 65536 bytes against a limit of 4096: the write can start but not finish.
  const std::string big(64 * 1024, 'x');
  InChild(false, [&] {
    // By default SIGXFSZ kills the process; ignored, it lets the write return with EFBIG. Signal
    // setting and limit are changed in the child, so the other tests keep theirs.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // errno is read straight after the call, so WriteWholeFile has to keep the failing write's
    // error through its own clean-up.
    return WriteWholeFile(file, big.data(), big.size()) == WriteStatus::kWriteFailed &&
           errno == EFBIG;
  });
  EXPECT_EQ(ReadFile(file), "old content");
  EXPECT_EQ(Names(dir.Path("")), std::vector<std::string>{"a.txt"});
}
#endif

// --- Reading ------------------------------------------------------------------

// A pipe is read to its end over several blocks, into one buffer.
TEST(LoadStream, PipeOverSeveralBlocks) {
  int fds[2];
  ASSERT_EQ(MakePipe(fds), 0);
  // 3145745 bytes: the odd 17 make the data end part way through a block.
  std::string sent(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7);
  // A pipe holds only a limited amount, so writing it all before reading would block for good.
  // Closing the write end at the finish is what lets the loader see the end of the data.
  std::thread writer([&] {
    const char* p = sent.data();
    std::size_t left = sent.size();
    while (left > 0) {
      // write may take fewer bytes than offered, so the loop advances by what it returned. Pieces
      // of at most 5000 bytes also make the loader cope with short reads.
      const auto w = ::write(fds[1], p, static_cast<unsigned>(std::min<std::size_t>(left, 5000)));
      if (w <= 0) break;
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    ::close(fds[1]);
  });
  platform::LoadedFile f = platform::LoadStream(fds[0]);
  writer.join();
  ::close(fds[0]);
  ASSERT_TRUE(f.ok()) << platform::Describe(f);
  ASSERT_EQ(f.size, sent.size());
  EXPECT_EQ(std::memcmp(f.data.get(), sent.data(), sent.size()), 0);
}

TEST(LoadStream, EmptyPipeAndRegularFileFromItsOffset) {
  int fds[2];
  ASSERT_EQ(MakePipe(fds), 0);
  ::close(fds[1]);
  // With the write end already closed the first read meets the end, and zero bytes count as an
  // error of their own, not as an empty success.
  EXPECT_EQ(platform::LoadStream(fds[0]).error, LoadError::kEmpty);
  ::close(fds[0]);

  TempDir dir;
#if defined(_WIN32)
  const int fd = ::_open(dir.WriteText("a", "0123456789").c_str(), _O_RDONLY | _O_BINARY);
#else
  const int fd = ::open(dir.WriteText("a", "0123456789").c_str(), O_RDONLY);
#endif
  // Loading starts at the descriptor's current position: from offset 4 of ten bytes, six remain,
  // and the size must be 6 as well.
  ASSERT_EQ(::lseek(fd, 4, SEEK_SET), 4);
  platform::LoadedFile f = platform::LoadStream(fd);
  ::close(fd);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.data.get()), f.size), "456789");
}

// Takes the file by value because its buffer is handed on to the context. The fixed levels and
// name leave the content as the only thing in which two reports can differ.
std::string ReportOf(platform::LoadedFile file) {
  CAnalysisContext ctx;
  ctx.Run({2, 2, 2}, "t.jpg", std::move(file.data), file.size);
  return ctx.Report();
}

// A file of 2 GiB and more is walked to the same report as a small one: its
// scan runs over a hole of 2 GiB of zeros (a sparse file, where the file
// system makes one).
TEST(LoadWholeFile, FileOfTwoGibIsWalkedLikeASmallOne) {
  exif::Tiff t;
  t.chain = {exif::Ifd{{exif::Ascii(271, "Canon")}}};
  // The head stops just after the scan header and the tail starts with scan data, so whatever is
  // put between them lies inside the scan.
  const Bytes head =
      jpeg::Soi() + exif::ExifApp1(exif::Build(t).bytes) + jpeg::Sof0(64, 48) + jpeg::Sos();
  const Bytes tail = jpeg::ScanData() + jpeg::Eoi();
  TempDir dir;
  const std::string path = dir.Write("big.jpg", head);
  // 2147483648, one more than a signed 32-bit integer holds, so an offset kept in one would
  // overflow within the hole.
  constexpr std::uint64_t kHole = std::uint64_t{1} << 31;
  {
    std::error_code ec;
    std::filesystem::resize_file(path, head.size() + kHole, ec);
    // Opened for both reading and writing, since output alone would truncate the file that has
    // just been extended.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(0, std::ios::end);
    f.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    f.close();
    // Checked after close, so a failure on the final flush counts too, for instance on a full
    // disk.
    if (ec || !f) GTEST_SKIP() << "no file of 2 GiB can be made here";
  }
  platform::LoadedFile big = LoadWholeFile(path);
  // Only a lack of memory skips the test; other load errors go on to fail the assertion below.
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
  // Makes sure the small file's report holds real content, so that two equally empty reports can't
  // pass as equal.
  EXPECT_NE(expected.find(ToCp932("画像入力機器のメーカー名 = Canon")), std::string::npos);
  EXPECT_TRUE(SameReport(ReportOf(std::move(big)), expected));
}

// A large file is mapped, a small one read; each gives the file's bytes.
TEST(MapWholeFile, LargeFileMappedSmallFileRead) {
  TempDir dir;
  Bytes big, small;
  // i * 7 alone repeats every 256 bytes, which would make all 4096-byte pages alike. Adding i /
  // 4096 shifts each page by one: byte 0 is 0 and byte 4096 is 1, so a page mapped in the wrong
  // place is noticed.
  for (std::size_t i = 0; i < platform::kMapFrom + 4097; ++i)
    big.u8(static_cast<int>(i * 7 + i / 4096) & 0xFF);
  for (std::size_t i = 0; i < 1000; ++i) small.u8(big[i]);
  for (const Bytes* bytes : {&big, &small}) {
    // Both rounds write the same path; `f` goes out of scope at the end of each round, so the
    // mapping is gone before the file is written over.
    const platform::LoadedFile f = platform::MapWholeFile(dir.Write("f.jpg", *bytes));
    ASSERT_TRUE(f.ok()) << platform::Describe(f);
    ASSERT_EQ(f.size, bytes->size());
    const bool mapped = bytes == &big;
    // Exactly one of the two owners is set, and it tells which way the file was loaded.
    EXPECT_EQ(f.mapped != nullptr, mapped);
    EXPECT_EQ(f.data != nullptr, !mapped);
    const unsigned char* p = mapped ? f.mapped.get() : f.data.get();
    EXPECT_EQ(std::memcmp(bytes->data(), p, bytes->size()), 0);
    EXPECT_FALSE(f.CutWhileMapped());
  }
  EXPECT_EQ(platform::MapWholeFile(dir.Path("missing.jpg")).error, LoadError::kCannotOpen);
}

// A file cut while mapped would fault past its new end: the bytes there read
// as zeros, the load is marked cut, and the process lives on. A later
// mapping (in the freed slot) starts uncut.
#if defined(_WIN32)
TEST(MapWholeFile, FileCutWhileMappedIsRefused) {
  // Windows refuses to cut a file that has a view mapped.
  TempDir dir;
  const std::string path = dir.Write("cut.jpg", Bytes().fill(2 * platform::kMapFrom, 0x5A));
  const platform::LoadedFile f = platform::MapWholeFile(path);
  ASSERT_TRUE(f.ok() && f.mapped);
  std::error_code ec;
  std::filesystem::resize_file(path, 5000, ec);
  EXPECT_TRUE(ec);
  // The refused cut leaves the view whole, down to its last byte.
  EXPECT_EQ(f.mapped.get()[f.size - 1], 0x5A);
  EXPECT_FALSE(f.CutWhileMapped());
}
#else
TEST(MapWholeFile, FileCutWhileMappedIsMarkedNotFatal) {
  TempDir dir;
  const Bytes bytes = Bytes().fill(2 * platform::kMapFrom, 0x5A);
  const std::string path = dir.Write("cut.jpg", bytes);
  {
    const platform::LoadedFile f = platform::MapWholeFile(path);
    ASSERT_TRUE(f.ok() && f.mapped);
    // 5000 is not a multiple of the page size. With 4096-byte pages, bytes 5000 to 8191 share a
    // page with real data and read as zeros without a fault; touching 8192 and beyond faults.
    ASSERT_EQ(::truncate(path.c_str(), 5000), 0);
    std::size_t nonzero = 0;
    // Each byte was 0x5A, so the count of nonzero bytes is the count that survived: exactly the
    // 5000 before the cut.
    for (std::size_t i = 0; i < f.size; ++i) nonzero += f.mapped.get()[i] != 0;
    EXPECT_EQ(nonzero, 5000u);
    // Asked only after the loop has touched the pages past the new end.
    EXPECT_TRUE(f.CutWhileMapped());
  }
  // The block above has ended, so the cut mapping is released before this one is made.
  const platform::LoadedFile again = platform::MapWholeFile(dir.Write("whole.jpg", bytes));
  ASSERT_TRUE(again.ok() && again.mapped);
  EXPECT_EQ(again.mapped.get()[bytes.size() - 1], 0x5A);
  EXPECT_FALSE(again.CutWhileMapped());
}
#endif

}  // namespace
}  // namespace kalvoren::test
