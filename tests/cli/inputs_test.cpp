// The files a run reads, and where --thumbnail-dir writes.
#include "Inputs.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "TempDir.h"

namespace kalvoren::cli {
namespace {

using Files = std::vector<std::string>;

TEST(ExpandInputs, WalksFoldersInByteOrderDepthFirst) {
  test::TempDir d;
  const std::string top = d.Path("top");
  namespace fs = std::filesystem;
  fs::create_directories(top + "/b/sub");
#if !defined(_WIN32)  // names differing in case alone are one name there
  fs::create_directories(top + "/B");
#endif
  fs::create_directories(d.Path("outside"));
#if defined(_WIN32)
  const char* upper_b = "b/z.jpeg";
#else
  // In byte order 'B' (0x42) comes before 'Z' (0x5A), and both come before 'a' (0x61), so this
  // folder tells a byte comparison from one that ignores case.
  const char* upper_b = "B/z.jpeg";
#endif
  // Extensions count in upper, lower or mixed case; c.txt, b/noext and .jpg, which has nothing
  // before its dot, are absent from the expected list.
  for (const char* f : {"a.JPG", "b/sub/x.jfif", "b/y.jpe", upper_b, "c.txt", "b/noext",
                        "\xc3\xa9.jpg", "Z.Jpg", ".jpg"})
    d.WriteText(std::string("top/") + f, "x");
  d.WriteText("outside/o.jpg", "x");
#if defined(_WIN32)
  // Links and FIFOs are POSIX ones: the walk of plain files and folders.
  const Files links;
#else
  fs::create_symlink(d.Path("outside"), top + "/linked-folder");
  fs::create_symlink(d.Path("outside/o.jpg"), top + "/linked.jpg");
  fs::create_symlink("missing.jpg", top + "/dangling.jpg");
  // Opening a FIFO for reading blocks until a writer comes, so the walk must pass over it despite
  // its name.
  ASSERT_EQ(::mkfifo((top + "/fifo.jpg").c_str(), 0600), 0);
  // A link to a file is listed under its own path. The linked folder is not entered, and the
  // dangling link is dropped without an error.
  const Files links{top + "/linked.jpg"};
#endif

  std::vector<WalkError> errors;
  // The slash after top is not doubled in the results. Arguments that are not folders keep their
  // place unchecked: nothing here creates plain.jpg.
  const Files files = ExpandInputs({top + "/", "plain.jpg", "-"}, true, errors);
  EXPECT_TRUE(errors.empty());
#if defined(_WIN32)
  Files expected{top + "/Z.Jpg", top + "/a.JPG", top + "/b/sub/x.jfif", top + "/b/y.jpe",
                 top + "/b/z.jpeg"};
#else
  Files expected{top + "/B/z.jpeg", top + "/Z.Jpg", top + "/a.JPG", top + "/b/sub/x.jfif",
                 top + "/b/y.jpe"};
#endif
  expected.insert(expected.end(), links.begin(), links.end());
  // The name starts with byte 0xC3, which sorts after ASCII only when bytes compare as unsigned.
  expected.insert(expected.end(), {top + "/\xc3\xa9.jpg", "plain.jpg", "-"});
  EXPECT_EQ(files, expected);
  // Without -r a folder stays an argument, for the load to refuse.
  EXPECT_EQ(ExpandInputs({top}, false, errors), Files{top});
}

TEST(ExpandInputs, UnreadableFolderIsAnErrorAndTheWalkGoesOn) {
#if defined(_WIN32)
  GTEST_SKIP() << "made unreadable with POSIX modes, walked as another user in a child process";
#else
  test::TempDir d;
  ::chmod(d.Path("").c_str(), 0755);
  std::filesystem::create_directories(d.Path("t/closed"));
  d.WriteText("t/closed/in.jpg", "x");
  d.WriteText("t/open.jpg", "x");
  ::chmod(d.Path("t/closed").c_str(), 0);
  // Root reads any folder: the walk runs as nobody in a child.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child answers through its exit code, since a gtest failure recorded there would not reach
  // the parent. _exit runs no destructors, so d is left to the parent.
  if (pid == 0) {
    // The group changes first, because a process that has given up root may no longer change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    std::vector<WalkError> errors;
    const Files files = ExpandInputs({d.Path("t")}, true, errors);
    const bool ok = files == Files{d.Path("t/open.jpg")} && errors.size() == 1 &&
                    errors[0].path == d.Path("t/closed") && errors[0].reason == "Permission denied";
    ::_exit(ok ? 0 : 1);
  }
  // The parent waits before restoring the mode, or the child could find the folder readable.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod(d.Path("t/closed").c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

TEST(ThumbnailPath, MirrorsTheInputsFolder) {
  // Roots, "." and doubled slashes drop out, and ".." becomes "__", so these results stay below T.
  const std::pair<const char*, const char*> rows[] = {
    {"a.jpg", "T/_a.jpg"},
    {"x/y/a.jpg", "T/x/y/_a.jpg"},
    {"./x//a.jpg", "T/x/_a.jpg"},
    {"/abs/a.jpg", "T/abs/_a.jpg"},
    {"../up/a.jpg", "T/__/up/_a.jpg"},
    {"-", "T/_stdin.jpg"},
#if defined(_WIN32)
    {"x\\y\\a.jpg", "T/x/y/_a.jpg"},
    {"C:\\x\\a.jpg", "T/C/x/_a.jpg"},
    {"C:a.jpg", "T/C/_a.jpg"},
    {"\\\\server\\share\\a.jpg", "T/server/share/_a.jpg"},
#endif
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(ThumbnailPath("T", in), out) << in;
  EXPECT_EQ(ThumbnailPath("T/", "a.jpg"), "T/_a.jpg");
}

TEST(FileId, NamesOfOneFile) {
  test::TempDir d;
  const std::string a = d.WriteText("a", "x");
  std::filesystem::create_hard_link(a, d.Path("hard"));
  EXPECT_TRUE(IdOf(a) == IdOf(d.Path("hard")));
#if !defined(_WIN32)
  std::filesystem::create_symlink("a", d.Path("soft"));
  EXPECT_TRUE(IdOf(a) == IdOf(d.Path("soft")));
#endif
  // Neither name exists yet, so there is no file to compare: the paths themselves must match once
  // "./" is resolved.
  EXPECT_TRUE(IdOf(d.Path("new")) == IdOf(d.Path("./new")));
  EXPECT_FALSE(IdOf(d.Path("new")) == IdOf(d.Path("other")));
  EXPECT_FALSE(IdOf(a) == IdOf(d.Path("new")));
}

}  // namespace
}  // namespace kalvoren::cli
