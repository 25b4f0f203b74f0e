// Command-line parsing of kalvoren-report.
#include "Options.h"

#include <gtest/gtest.h>

#include <functional>

namespace kalvoren::cli {
namespace {

// One row of the table. A non-empty error means the parse must fail; otherwise check looks at the
// parsed options.
struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  std::string error;  // a part of the message; empty when the parse succeeds
  // Does nothing by default, so rows that expect an error can leave it out.
  std::function<void(const Options&)> check = [](const Options&) {};
};
// gtest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

class OptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionsTest, Parse) {
  const OptionCase& c = GetParam();
  const ParseResult r = ParseOptions(c.args);
  if (!c.error.empty()) {
    ASSERT_FALSE(r.options.has_value());
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    // The message has to stay on a single line, with no line end of its own.
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
    return;
  }
  // This has to stop the test, as the next line dereferences the optional.
  ASSERT_TRUE(r.options.has_value()) << r.error;
  c.check(*r.options);
}

using Files = std::vector<std::string>;

// The last argument turns each row's name into the test's suffix, so names must be unique and made
// of letters, digits or underscores. Among the error rows, --thumb is ambiguous because it begins
// both --thumbnail and --thumbnail-dir without being either in full.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsTest,
    ::testing::Values(
        OptionCase{"Defaults",
                   {"a.jpg"},
                   "",
                   [](const Options& o) {
                     EXPECT_EQ(o.levels.jpeg, 1);
                     EXPECT_EQ(o.levels.exif, 1);
                     EXPECT_EQ(o.levels.maker, 1);
                     // Zero means that no count was given. It cannot come from the user, since -j0
                     // is refused in the JobsZero row.
                     EXPECT_EQ(o.jobs, 0u);
                     EXPECT_FALSE(o.recursive || o.force || o.cp932 || o.verbose);
                     EXPECT_EQ(o.files, Files{"a.jpg"});
                   }},
        OptionCase{"SeparateAndInlineValuesAnywhere",
                   {"--jpeg", "2", "--exif=0", "a.jpg", "--maker", "0", "b.jpg"},
                   "",
                   [](const Options& o) {
                     EXPECT_EQ(o.levels.jpeg, 2);
                     EXPECT_EQ(o.levels.exif, 0);
                     EXPECT_EQ(o.levels.maker, 0);
                     // Options may stand between files: 2 and the second 0 are taken as values of
                     // --jpeg and --maker, and only the two names remain, in their order.
                     EXPECT_EQ(o.files, (Files{"a.jpg", "b.jpg"}));
                   }},
        OptionCase{"ShortFormsJoinedAndClustered",
                   {"-rfj6", "-oout.txt", "x"},
                   "",
                   [](const Options& o) {
                     // In -rfj6 the letters r and f are flags, then j takes the rest of the word,
                     // 6, as its value. In the same way -oout.txt gives out.txt.
                     EXPECT_TRUE(o.recursive && o.force);
                     EXPECT_EQ(o.jobs, 6u);
                     EXPECT_EQ(o.output, "out.txt");
                   }},
        OptionCase{"UnambiguousAbbreviations",
                   {"--det", "--thumbnail-d=T", "--verb", "--jo", "3", "x"},
                   "",
                   [](const Options& o) {
                     // --det stands for --detail, which raises the JPEG level to 2. --verb is just
                     // long enough, as --ver would also fit --version.
                     EXPECT_EQ(o.levels.jpeg, 2);
                     EXPECT_EQ(o.thumbnail_dir, "T");
                     EXPECT_TRUE(o.verbose);
                     EXPECT_EQ(o.jobs, 3u);
                   }},
        OptionCase{"ExactNameWinsOverLongerOne",
                   {"--thumbnail", "t.jpg", "x"},
                   "",
                   [](const Options& o) { EXPECT_EQ(o.thumbnail, "t.jpg"); }},
        OptionCase{"DoubleDashEndsOptions",
                   {"a", "--detail", "--", "-r", "-"},
                   "",
                   [](const Options& o) {
                     // After "--" the word -r is a file name, while the --detail before it still
                     // counts. The "--" itself is not kept as a file, but a lone "-" is.
                     EXPECT_FALSE(o.recursive);
                     EXPECT_EQ(o.levels.jpeg, 2);
                     EXPECT_EQ(o.files, (Files{"a", "-r", "-"}));
                   }},
        OptionCase{"HelpAndVersionNeedNoFile",
                   {"-h", "-V"},
                   "",
                   [](const Options& o) { EXPECT_TRUE(o.help && o.version); }},
        OptionCase{"AmbiguousAbbreviation", {"--thumb", "t", "a"}, "option '--thumb' is ambiguous"},
        OptionCase{"LevelOutOfRange", {"--jpeg", "3", "a"}, "invalid level '3' for --jpeg"},
        OptionCase{"LevelNotANumber", {"--exif=x", "a"}, "invalid level 'x' for --exif"},
        OptionCase{"MissingValue", {"a", "--maker"}, "option '--maker' requires an argument"},
        OptionCase{"MissingShortValue", {"a", "-j"}, "option '-j' requires an argument"},
        OptionCase{"UnknownOption", {"--frobnicate=1", "a"}, "unrecognized option '--frobnicate'"},
        OptionCase{"UnknownShortOption", {"-x", "a"}, "invalid option -- 'x'"},
        OptionCase{"FlagWithValue", {"--detail=1", "a"}, "option '--detail' doesn't allow"},
        OptionCase{"NoFiles", {"--detail"}, "no input file"},
        OptionCase{"JobsZero", {"-j0", "a"}, "invalid job count '0'"},
        OptionCase{"JobsTooMany", {"--jobs=1025", "a"}, "invalid job count"},
        OptionCase{"EmptyOutputName", {"-o", "", "a"}, "empty file name for --output"},
        OptionCase{"DocumentAndCp932Together",
                   {"--document", "--cp932", "a"},
                   "--document and --cp932 cannot be used together"},
        OptionCase{"DocumentListed",
                   {"--document", "--structure", "a"},
                   "",
                   [](const Options& o) { EXPECT_TRUE(o.document && o.structure); }},
        OptionCase{"DocumentAbbreviated",
                   {"--doc", "a"},
                   "",
                   [](const Options& o) { EXPECT_TRUE(o.document); }},
        OptionCase{"ThumbnailAndFolderTogether",
                   {"--thumbnail", "t", "--thumbnail-dir", "d", "a"},
                   "cannot be used together"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Options, UsageListsEveryOption) {
  // Each entry is searched for as a piece of the text, spelled with its short form and value name,
  // so the descriptions and their layout can change freely.
  const std::string u = Usage();
  for (const char* name :
       {"-r, --recursive", "--jpeg N", "--exif N", "--maker N", "--detail", "--cp932",
        "-o, --output FILE", "--thumbnail FILE", "--thumbnail-dir DIR", "-f, --force",
        "-j, --jobs N", "--verbose", "-h, --help", "-V, --version"})
    EXPECT_NE(u.find(name), std::string::npos) << name;
}

TEST(Options, DefaultJobsWithinItsCap) {
  EXPECT_GE(DefaultJobs(), 1u);
  EXPECT_LE(DefaultJobs(), kMaxDefaultJobs);
  // A small batch runs in one job; a large one takes every default job.
  EXPECT_EQ(DefaultJobsFor(0), 1u);
  // With B for kBytesPerDefaultJob, a second job starts only when there are two full shares: 2B -
  // 1 bytes still give 1, and 2B give 2.
  EXPECT_EQ(DefaultJobsFor(2 * kBytesPerDefaultJob - 1), 1u);
  // The min covers a machine where DefaultJobs() is 1, which stays at one job whatever the size.
  EXPECT_EQ(DefaultJobsFor(2 * kBytesPerDefaultJob), std::min(2u, DefaultJobs()));
  // The shift needs a 64-bit operand, as 1 << 40 would overflow an int. A batch of 2^40 bytes is
  // meant to be large enough for the default count to be the limit.
  EXPECT_EQ(DefaultJobsFor(std::uint64_t{1} << 40), DefaultJobs());
}

}  // namespace
}  // namespace kalvoren::cli
