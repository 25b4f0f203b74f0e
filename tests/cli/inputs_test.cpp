// The files a run reads, and where --thumbnail-dir writes.
#include "Inputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  fs::create_directories(top + "/B");
  fs::create_directories(d.Path("outside"));
  for (const char* f : {"a.JPG", "b/sub/x.jfif", "b/y.jpe", "B/z.jpeg", "c.txt", "b/noext",
                        "\xc3\xa9.jpg", "Z.Jpg", ".jpg"})
    d.WriteText(std::string("top/") + f, "x");
  d.WriteText("outside/o.jpg", "x");
  fs::create_symlink(d.Path("outside"), top + "/linked-folder");
  fs::create_symlink(d.Path("outside/o.jpg"), top + "/linked.jpg");
  fs::create_symlink("missing.jpg", top + "/dangling.jpg");
  ASSERT_EQ(::mkfifo((top + "/fifo.jpg").c_str(), 0600), 0);

  std::vector<WalkError> errors;
  const Files files = ExpandInputs({top + "/", "plain.jpg", "-"}, true, errors);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(files, (Files{top + "/B/z.jpeg", top + "/Z.Jpg", top + "/a.JPG", top + "/b/sub/x.jfif",
                          top + "/b/y.jpe", top + "/linked.jpg", top + "/\xc3\xa9.jpg", "plain.jpg",
                          "-"}));
  // Without -r a folder stays an argument, for the load to refuse.
  EXPECT_EQ(ExpandInputs({top}, false, errors), Files{top});
}

TEST(ExpandInputs, UnreadableFolderIsAnErrorAndTheWalkGoesOn) {
  test::TempDir d;
  ::chmod(d.Path("").c_str(), 0755);
  std::filesystem::create_directories(d.Path("t/closed"));
  d.WriteText("t/closed/in.jpg", "x");
  d.WriteText("t/open.jpg", "x");
  ::chmod(d.Path("t/closed").c_str(), 0);
  // Root reads any folder: the walk runs as nobody in a child.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    std::vector<WalkError> errors;
    const Files files = ExpandInputs({d.Path("t")}, true, errors);
    const bool ok = files == Files{d.Path("t/open.jpg")} && errors.size() == 1 &&
                    errors[0].path == d.Path("t/closed") && errors[0].reason == "Permission denied";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod(d.Path("t/closed").c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ThumbnailPath, MirrorsTheInputsFolder) {
  const std::pair<const char*, const char*> rows[] = {
      {"a.jpg", "T/_a.jpg"},
      {"x/y/a.jpg", "T/x/y/_a.jpg"},
      {"./x//a.jpg", "T/x/_a.jpg"},
      {"/abs/a.jpg", "T/abs/_a.jpg"},
      {"../up/a.jpg", "T/__/up/_a.jpg"},
      {"-", "T/_stdin.jpg"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(ThumbnailPath("T", in), out) << in;
  EXPECT_EQ(ThumbnailPath("T/", "a.jpg"), "T/_a.jpg");
}

TEST(FileId, NamesOfOneFile) {
  test::TempDir d;
  const std::string a = d.WriteText("a", "x");
  std::filesystem::create_hard_link(a, d.Path("hard"));
  std::filesystem::create_symlink("a", d.Path("soft"));
  EXPECT_TRUE(IdOf(a) == IdOf(d.Path("hard")));
  EXPECT_TRUE(IdOf(a) == IdOf(d.Path("soft")));
  EXPECT_TRUE(IdOf(d.Path("new")) == IdOf(d.Path("./new")));
  EXPECT_FALSE(IdOf(d.Path("new")) == IdOf(d.Path("other")));
  EXPECT_FALSE(IdOf(a) == IdOf(d.Path("new")));
}

}  // namespace
}  // namespace kalvoren::cli
