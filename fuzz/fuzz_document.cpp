// The decode through the public interface, with the invariants every
// document keeps: its shape (every byte of the input in exactly one
// top-level node, every node inside its parent and the input), the same
// tape from a second decode of a copy, nodes and JSON in proportion to the
// input, JSON that parses and is its own compact dump, a thumbnail inside
// the input, a listing of printable text; and, of the report, that the
// streamed pieces put together are the whole report, and that the report
// rendered from the document is the walk's at two settings of the levels.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Checks.h"
#include "document/Check.h"
#include "kalvoren/Kalvoren.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

// Nodes that tile the input cover a byte or more each; those inside a
// segment stand on two bytes or more, or come from budgets of a quarter
// (IFDs) and a half (CIFF) of their segment's bytes.
constexpr std::size_t kNodesPerByte = 6;
// The widest node written (an image with its quality, a table's 64 values).
constexpr std::size_t kJsonPerNode = 1024;
// Inputs up to this size have their JSON parsed and their report made twice.
constexpr std::size_t kCheckedBytes = 8192;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A buffer of exactly the input's size, so that the sanitizer sees any
  // read past it.
  std::shared_ptr<unsigned char[]> bytes(new unsigned char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(bytes.get(), data, size);
  const kalvoren::Document doc = kalvoren::Decode(bytes.get(), size);
  const std::string shape = kalvoren::document::CheckShape(doc);
  if (!shape.empty()) Fail(shape);
  if (!kalvoren::fuzz::SameTape(doc, kalvoren::DecodeCopy(bytes.get(), size)))
    Fail("a second decode differs");
  if (doc.Nodes().size > kNodesPerByte * size + 16) Fail("nodes out of proportion to the input");

  const std::string json = kalvoren::ToJson(doc, "fuzz.jpg");
  if (json.size() > kJsonPerNode * doc.Nodes().size + 256) Fail("JSON out of proportion");
  // Parsing is most of the target's time: the shapes of JSON a large input
  // makes are those of smaller ones.
  if (size > kCheckedBytes) return 0;
  nlohmann::ordered_json parsed;
  try {
    parsed = nlohmann::ordered_json::parse(json);
  } catch (const nlohmann::json::exception& e) {
    Fail(std::string("JSON does not parse: ") + e.what());
  }
  if (parsed.dump() != json) Fail("JSON is not its own compact dump");

  // The listing for people: printable ASCII and line ends alone (the path
  // is the only text in it, and it is the fuzzer's).
  std::string listing;
  kalvoren::ListDocument(doc, "fuzz.jpg", [&listing](std::string_view p) { listing.append(p); });
  for (const char c : listing) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\n') || b >= 0x7F) Fail("a control or non-ASCII byte in the listing");
  }
  if (listing.size() > kJsonPerNode * doc.Nodes().size + 256) Fail("listing out of proportion");

  const kalvoren::ByteSpan thumb = kalvoren::ThumbnailBytes(doc);
  if (!thumb.empty() && (thumb.data < bytes.get() || thumb.data + thumb.size > bytes.get() + size))
    Fail("thumbnail outside the input");

  // The report at levels the input chooses, whole and in pieces.
  const kalvoren::Levels levels{size > 0 ? data[0] % 3 : 1, size > 1 ? data[1] % 3 : 1,
                                size > 2 ? data[2] % 3 : 1};
  const kalvoren::Analysis whole = kalvoren::Analyse(bytes, size, "fuzz.jpg", levels);
  std::string streamed;
  (void)kalvoren::AnalyseStreamed(
      bytes, size, "fuzz.jpg", levels, kalvoren::ReportForm::kCp932,
      [&streamed](std::string_view piece) { streamed.append(piece); }, 4096);
  if (streamed != whole.ReportCp932()) Fail("the streamed report differs from the whole one");

  // The report rendered from the document is the walk's: in pieces, in
  // either form, with the same thumbnail, and again at other levels from
  // the same document.
  std::string rendered;
  const kalvoren::ReportFacts facts = kalvoren::RenderReport(
      doc, "fuzz.jpg", levels, kalvoren::ReportForm::kCp932,
      [&rendered](std::string_view piece, std::uint64_t) { rendered.append(piece); }, 4096);
  if (rendered != whole.ReportCp932()) Fail("the rendered report differs from the walk's");
  if (facts.held_jpeg != whole.HeldJpeg()) Fail("the rendering finds JPEG data the walk does not");
  const std::string_view walked_thumb = whole.Thumbnail();
  if (facts.thumbnail.size != walked_thumb.size() ||
      (!walked_thumb.empty() &&
       facts.thumbnail.data != reinterpret_cast<const unsigned char*>(walked_thumb.data())))
    Fail("the rendering locates another thumbnail than the walk");
  if (kalvoren::RenderReport(doc, "fuzz.jpg", levels, kalvoren::ReportForm::kUtf8) !=
      whole.ReportUtf8())
    Fail("the rendered UTF-8 report differs from the walk's");
  const bool all_detail = levels.jpeg == 2 && levels.exif == 2 && levels.maker == 2;
  const kalvoren::Levels other = all_detail ? kalvoren::Levels{0, 0, 0} : kalvoren::Levels{2, 2, 2};
  if (kalvoren::RenderReport(doc, "fuzz.jpg", other) !=
      kalvoren::Analyse(bytes, size, "fuzz.jpg", other).ReportCp932())
    Fail("the report rendered again at other levels differs from the walk's");
  return 0;
}
