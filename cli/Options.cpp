/*
 * Turns the command line into an Options value or a one-line error, and builds the help text from
 * the same table. ParseOptions derives getopt_long's long and short option tables from
 * kOptionRows, loops over the arguments with a switch on the row's id, then gathers the file names
 * and checks which options go together. A new option thus needs a row here and a case in that
 * switch, or it ends as "unhandled option". The parse works through getopt's global variables, so
 * two threads must not run it at once.
 */
#include "Options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "FileSystem.h"

namespace kalvoren::cli {
namespace {

// Options without a short form are told apart by ids above any character.
enum Id : int {
  // Usage and ParseOptions take an id below 256 as a short option's letter, so the long-only ids
  // must start here or higher.
  kJpeg = 256,
  kExif,
  kMaker,
  kDetail,
  kCp932,
  kJson,
  kStructure,
  kDocument,
  kThumbnail,
  kThumbnailDir,
  kVerbose,
};

// arg has two uses: its text appears in the help, and its being non-null makes getopt_long demand
// a value.
struct OptionRow {
  const char* name;
  int id;           // the short option's character, or an Id
  const char* arg;  // the value's name in the help, nullptr: takes none
  const char* help;
};

// The one list of options: the parser and the help are made from it.
constexpr OptionRow kOptionRows[] = {
    {"recursive", 'r', nullptr, "walk folders for .jpg, .jpeg, .jpe, .jfif files"},
    {"jpeg", kJpeg, "N", "JPEG level: 0 hidden, 1 summary (default), 2 detail"},
    {"exif", kExif, "N", "Exif and CIFF level (default 1)"},
    {"maker", kMaker, "N", "maker level (default 1)"},
    {"detail", kDetail, nullptr, "all three levels at 2"},
    {"cp932", kCp932, nullptr, "write the report bytes as they are: CP932, CR LF"},
    {"json", kJson, nullptr, "write each file's map as one JSON line (JSON Lines)"},
    {"structure", kStructure, nullptr, "list each file's structure for people (English, UTF-8)"},
    {"document", kDocument, nullptr,
     "write each file's whole decoded structure, every node, as one JSON line "
     "(with --structure: listed for people)"},
    {"output", 'o', "FILE", "write the reports to FILE (- standard output)"},
    {"thumbnail", kThumbnail, "FILE", "also write the thumbnail to FILE (one input)"},
    {"thumbnail-dir", kThumbnailDir, "DIR", "write each thumbnail into DIR as _NAME"},
    {"force", 'f', nullptr, "let thumbnails replace existing files"},
    {"jobs", 'j', "N",
     "N files at a time (default: a job per 32 MiB of input, at most the CPUs or 4)"},
    {"verbose", kVerbose, nullptr, "name the files without a thumbnail"},
    {"help", 'h', nullptr, "show this help and exit"},
    {"version", 'V', nullptr, "show the version and exit"},
};

const OptionRow* FindRow(int id) {
  for (const OptionRow& s : kOptionRows)
    if (s.id == id) return &s;
  return nullptr;
}

std::string Shown(const OptionRow& s) {
  return std::string("--") + s.name;
}

// s[1] is read only after s[0] proved to be a digit, so an empty string is refused without reading
// past its end. out keeps its value on failure.
bool ParseLevel(const char* s, int& out) {
  if (s[0] < '0' || s[0] > '2' || s[1] != '\0') return false;
  out = s[0] - '0';
  return true;
}

// from_chars takes no leading space or sign, and reports an empty or overflowing number through
// ec. The p != end test refuses trailing text such as "4x".
bool ParseJobs(const char* s, unsigned& out) {
  const char* end = s + std::strlen(s);
  unsigned v = 0;
  const auto [p, ec] = std::from_chars(s, end, v);
  if (ec != std::errc() || p != end || v == 0 || v > kMaxJobs) return false;
  out = v;
  return true;
}

ParseResult Error(std::string message) {
  return {std::nullopt, std::move(message)};
}

// The long options an abbreviation matches, for the message of an ambiguous one.
int Matches(const std::string& given) {
  // given must start with "--". For "--th=x" the '=' is at 4, which leaves "th", and that matches
  // thumbnail and thumbnail-dir. With no '=' the count stays huge and substr stops at the end.
  const std::string name = given.substr(2, given.find('=') - 2);
  int n = 0;
  for (const OptionRow& s : kOptionRows)
    if (std::strncmp(s.name, name.c_str(), name.size()) == 0) ++n;
  return n;
}

}  // namespace

std::string Usage() {
  std::string u =
      "Usage: kalvoren-report [OPTION]... FILE...\n"
      "Write the analysis report of each JPEG FILE (- for standard input).\n\n";
  for (const OptionRow& s : kOptionRows) {
    std::string left = s.id < 256 ? std::string("-") + static_cast<char>(s.id) + ", " : "    ";
    left += Shown(s);
    if (s.arg) left += std::string(" ") + s.arg;
    // Pads the left column to 26 characters, but keeps at least two spaces before the help when an
    // option is longer than that.
    left.resize(std::max<std::size_t>(left.size() + 2, 26), ' ');
    u += "  " + left + s.help + "\n";
  }
  u += "\nExit status: 0 when every file was read and held JPEG data; 1 when a file could\n"
       "not be read or written or held no JPEG data; 2 on a usage error.\n";
  return u;
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
  std::vector<option> longs;
  std::string shorts = ":";  // a missing value is told apart from an unknown option
  for (const OptionRow& s : kOptionRows) {
    // With a null flag pointer getopt_long returns the id itself, so the long and short forms
    // reach the same case.
    longs.push_back({s.name, s.arg ? required_argument : no_argument, nullptr, s.id});
    if (s.id < 256) {
      shorts += static_cast<char>(s.id);
      if (s.arg) shorts += ':';
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  // getopt_long wants writable, null-terminated argv pointers and skips the first as the program
  // name. storage must be full before they are taken, since growing it could move the strings, and
  // optarg points into it during the loop.
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back("kalvoren-report");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  Options o;
  opterr = 0;
  optind = 0;  // glibc: start afresh, even after an earlier parse
  for (;;) {
    // An argument that is used up lies at optind - 1: a first argument "--bogus" moves optind from
    // 0 to 2, giving index 1. Inside a cluster such as "-rfx" optind stays put, so the larger
    // value, before, still points at the cluster.
    const int before = optind;
    const int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    // The argument being parsed, for messages about it.
    const std::string given =
        argv[static_cast<std::size_t>(std::max(before, std::min(optind - 1, argc - 1)))];
    // On an error c is just '?' or ':', and optopt holds the option's id if it is known. An
    // unknown long option has no row, while a successful parse has one, which lets the cases below
    // dereference row.
    const OptionRow* row = FindRow(c == '?' || c == ':' ? optopt : c);
    // Messages give an abbreviated long option in full, "--outp" as "--output", and a short one as
    // its letter.
    const std::string name =
        row ? (given.rfind("--", 0) == 0 ? Shown(*row)
                                         : std::string("-") + static_cast<char>(optopt))
            : given;
    switch (c) {
      case ':':
        // MinGW's getopt_long says ':' also for a value given to a flag.
        if (row && !row->arg) return Error("option '" + name + "' doesn't allow an argument");
        return Error("option '" + name + "' requires an argument");
      case '?':
        // A known option lands here when a flag is given a value, as in "--json=1".
        if (row) return Error("option '" + name + "' doesn't allow an argument");
        if (given.rfind("--", 0) == 0 && Matches(given) > 1)
          return Error("option '" + given.substr(0, given.find('=')) + "' is ambiguous");
        if (given.rfind("--", 0) == 0)
          return Error("unrecognized option '" + given.substr(0, given.find('=')) + "'");
        return Error(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
      case kJpeg:
      case kExif:
      case kMaker: {
        // Writes straight into o, which is dropped if a later argument fails.
        int& level = c == kJpeg ? o.levels.jpeg : c == kExif ? o.levels.exif : o.levels.maker;
        if (!ParseLevel(optarg, level))
          return Error("invalid level '" + std::string(optarg) + "' for " + Shown(*row) +
                       " (0, 1 or 2)");
        break;
      }
      case kDetail:
        // The last option wins: "--detail --jpeg 0" leaves the levels at 0, 2, 2, while the
        // reverse order leaves all three at 2.
        o.levels = {2, 2, 2};
        break;
      case kCp932:
        o.cp932 = true;
        break;
      case kJson:
        o.json = true;
        break;
      case kStructure:
        o.structure = true;
        break;
      case kDocument:
        o.document = true;
        break;
      case 'r':
        o.recursive = true;
        break;
      case 'o':
      case kThumbnail:
      case kThumbnailDir: {
        // An empty string in Options means the option was not given, so accepting one would
        // silently ignore the request.
        if (*optarg == '\0') return Error("empty file name for " + Shown(*row));
        std::string& out = c == 'o' ? o.output : c == kThumbnail ? o.thumbnail : o.thumbnail_dir;
        out = optarg;
        break;
      }
      case 'f':
        o.force = true;
        break;
      case 'j':
        if (!ParseJobs(optarg, o.jobs))
          return Error("invalid job count '" + std::string(optarg) + "' (1 to " +
                       std::to_string(kMaxJobs) + ")");
        break;
      case kVerbose:
        o.verbose = true;
        break;
      case 'h':
        o.help = true;
        break;
      case 'V':
        o.version = true;
        break;
      default:
        return Error("unhandled option '" + given + "'");
    }
  }
  // getopt_long has moved the non-options to the end, so they start at optind, with "-" among
  // them.
  for (int i = optind; i < argc; ++i) o.files.emplace_back(argv[static_cast<std::size_t>(i)]);

  // Comes before the checks below so that "--help" works without a file. A bad option anywhere has
  // already returned its error.
  if (o.help || o.version) return {o, {}};
  if (o.files.empty()) return Error("no input file");
  if (o.cp932 && o.json) return Error("--cp932 and --json cannot be used together");
  // --document lifts the ban on --structure with --json, so all three together pass.
  if (o.structure && (o.cp932 || (o.json && !o.document)))
    return Error(std::string("--structure and ") + (o.json ? "--json" : "--cp932") +
                 " cannot be used together");
  if (o.document && o.cp932) return Error("--document and --cp932 cannot be used together");
  if (!o.thumbnail.empty() && !o.thumbnail_dir.empty())
    return Error("--thumbnail and --thumbnail-dir cannot be used together");
  return {o, {}};
}

unsigned DefaultJobs() {
  return std::min(platform::UsableCpus(), kMaxDefaultJobs);
}

// 100 MiB is worth 3 jobs and 10 MiB comes to 0, which is raised to 1. The clamp needs DefaultJobs
// to be at least 1, and comes before the narrowing so that a huge total cannot wrap.
unsigned DefaultJobsFor(std::uint64_t bytes) {
  const std::uint64_t worth = bytes / kBytesPerDefaultJob;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(worth, 1, DefaultJobs()));
}

}  // namespace kalvoren::cli
