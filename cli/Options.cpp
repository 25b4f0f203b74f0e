#include "Options.h"

#include <charconv>

namespace kalvoren::cli {

const char kUsage[] =
    "Usage: kalvoren-report [OPTION]... FILE...\n"
    "Write the analysis report of each JPEG FILE (- for standard input).\n"
    "\n"
    "  --jpeg N          JPEG information level: 0 hidden, 1 summary, 2 detail (default 1)\n"
    "  --exif N          Exif and CIFF information level (default 1)\n"
    "  --maker N         maker information level (default 1)\n"
    "  --detail          all three levels at 2\n"
    "  --cp932           write the report bytes unchanged: CP932 with CR LF\n"
    "  -o, --output FILE write the reports to FILE instead of standard output\n"
    "  --thumbnail FILE  also write the embedded JPEG thumbnail to FILE (one input only)\n"
    "  -j, --jobs N      analyse N files at a time (default 1); reports keep their order\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was reported, 1 when a file could not be read\n"
    "or no thumbnail was found, 2 on a usage error.\n";

namespace {

bool ParseLevel(const std::string& s, int& out) {
  if (s.size() != 1 || s[0] < '0' || s[0] > '2') return false;
  out = s[0] - '0';
  return true;
}

bool ParseJobs(const std::string& s, unsigned& out) {
  unsigned v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v == 0 || v > 1024) return false;
  out = v;
  return true;
}

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& args) {
  Options o;
  bool only_files = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (only_files || a == "-" || a.empty() || a[0] != '-') {
      o.files.push_back(a);
      continue;
    }
    if (a == "--") {
      only_files = true;
      continue;
    }
    std::string name = a;
    std::optional<std::string> inline_value;
    if (a.rfind("--", 0) == 0) {
      const auto eq = a.find('=');
      if (eq != std::string::npos) {
        name = a.substr(0, eq);
        inline_value = a.substr(eq + 1);
      }
    }
    const auto value = [&](std::string& out) -> bool {
      if (inline_value) {
        out = *inline_value;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    const auto missing = [&] {
      return ParseResult{std::nullopt, "option " + name + " needs a value"};
    };
    const auto takes_none = [&] {
      return ParseResult{std::nullopt, "option " + name + " takes no value"};
    };

    std::string v;
    if (name == "--jpeg" || name == "--exif" || name == "--maker") {
      if (!value(v)) return missing();
      int& level = name == "--jpeg"   ? o.jpeg_level
                   : name == "--exif" ? o.exif_level
                                      : o.maker_level;
      if (!ParseLevel(v, level))
        return {std::nullopt, "invalid level '" + v + "' for " + name + " (0, 1 or 2)"};
    } else if (name == "--detail") {
      if (inline_value) return takes_none();
      o.jpeg_level = o.exif_level = o.maker_level = 2;
    } else if (name == "--cp932") {
      if (inline_value) return takes_none();
      o.cp932 = true;
    } else if (name == "-o" || name == "--output") {
      if (!value(v)) return missing();
      if (v.empty()) return {std::nullopt, "empty file name for " + name};
      o.output = v;
    } else if (name == "--thumbnail") {
      if (!value(v)) return missing();
      if (v.empty()) return {std::nullopt, "empty file name for --thumbnail"};
      o.thumbnail = v;
    } else if (name == "-j" || name == "--jobs") {
      if (!value(v)) return missing();
      if (!ParseJobs(v, o.jobs)) return {std::nullopt, "invalid job count '" + v + "'"};
    } else if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--version") {
      o.version = true;
    } else {
      return {std::nullopt, "unknown option " + name};
    }
  }
  if (o.help || o.version) return {o, {}};
  if (o.files.empty()) return {std::nullopt, "no input file"};
  if (!o.thumbnail.empty() && o.files.size() != 1)
    return {std::nullopt, "--thumbnail takes exactly one input file"};
  return {o, {}};
}

}  // namespace kalvoren::cli
