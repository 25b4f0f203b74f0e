#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "ByteBuilder.h"
#include "CiffBuilder.h"
#include "ExifBuilder.h"
#include "JpegBuilder.h"
#include "kalvoren/Document.h"
#include "kalvoren/Kalvoren.h"

namespace kalvoren {
namespace {

using test::Bytes;
namespace jpeg = test::jpeg;
namespace exif = test::exif;

std::string Json(const Bytes& b) {
  const Document doc = Decode(b.data(), b.size());
  std::string pieces;
  WriteJson(doc, "t.jpg", [&pieces](std::string_view p) { pieces.append(p); });
  EXPECT_EQ(pieces, ToJson(doc, "t.jpg"));
  return pieces;
}

// Entries that all point at one long value: the JSON grows with the number
// of entries, never with the value's length times their number.
TEST(DocumentJson, SharedValuesAreNotCopiedPerEntry) {
  for (int type : {exif::kAscii, exif::kUndefined, exif::kShort}) {
    SCOPED_TRACE(type);
    std::vector<exif::Entry> entries;
    for (int i = 0; i < 600; ++i)
      entries.push_back(exif::Field(static_cast<std::uint16_t>(0x100 + i),
                                    static_cast<std::uint16_t>(type), 16000, 8));
    exif::Tiff t;
    t.chain = {exif::Ifd(entries)};
    exif::Layout layout = exif::Build(t);
    layout.bytes.fill(32000, 0x01);
    const Bytes file =
        jpeg::Soi() + jpeg::Segment(0xE1, exif::ExifPayload(layout.bytes)) + jpeg::Eoi();
    const std::string json = Json(file);
    EXPECT_LT(json.size(), 2 * file.size());
    EXPECT_EQ(nlohmann::json::parse(
                  json)["nodes"][0]["children"][1]["children"][0]["children"][0]["children"]
                  .size(),
              600u);
  }
}

// No byte of the file reaches the JSON as text: DEL, C1 controls and line
// separators in a comment stay in the file, shown by offset and length.
TEST(DocumentJson, TextsOfTheFileStayOutOfTheJson) {
  const std::string text =
      "a\x7f"
      "b\xc2\x9b"
      "c\xe2\x80\xa8"
      "d\x01";
  const std::string json = Json(jpeg::Image(jpeg::Com(text)));
  for (char c : json) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b >= 0x20 && b < 0x7F) << static_cast<int>(b);
  }
}

TEST(DocumentJson, CiffRecordsOutsideTheirHeapAreFlagged) {
  test::ciff::Heap heap;
  heap.Raw(0x0805, 40, 0xFFFFFFF0u).Raw(0x0810, 0xFFFFFFFFu, 0);
  const nlohmann::json j =
      nlohmann::json::parse(Json(jpeg::Soi() + test::ciff::HeapSegment(heap) + jpeg::Eoi()));
  const auto& records = j["nodes"][0]["children"][1]["children"][0]["children"][0]["children"];
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) EXPECT_EQ(r["flags"], nlohmann::json::array({"outside"}));
}

// NodeFields gives each node the fields its JSON object has, with the same
// values, and says how many where the room given is too small.
TEST(DocumentJson, NodeFieldsAreTheJsonFields) {
  exif::Tiff t;
  t.chain = {exif::Ifd({exif::Field(0x0112, exif::kShort, 1, 1)})};
  const Bytes file = jpeg::Soi() + jpeg::Segment(0xE1, exif::ExifPayload(exif::Build(t).bytes)) +
                     jpeg::Sof0(16, 8) + jpeg::Sos() + jpeg::ScanData() + jpeg::Eoi();
  const Document doc = Decode(file.data(), file.size());
  const nlohmann::json j = nlohmann::json::parse(ToJson(doc, "t.jpg"));
  std::vector<const nlohmann::json*> objects;  // in tape order
  const auto walk = [&](const nlohmann::json& list, const auto& self) -> void {
    for (const auto& o : list) {
      objects.push_back(&o);
      if (o.contains("children")) self(o["children"], self);
    }
  };
  walk(j["nodes"], walk);
  ASSERT_EQ(objects.size() + 1, doc.Nodes().size);
  for (std::uint32_t i = 1; i < doc.Nodes().size; ++i) {
    const nlohmann::json& o = *objects[i - 1];
    SCOPED_TRACE(o.dump());
    NodeField fields[32];
    const std::size_t n = NodeFields(doc, doc.At(i), fields, 32);
    for (std::size_t k = 0; k < n; ++k) {
      const NodeField& f = fields[k];
      ASSERT_TRUE(o.contains(f.name)) << f.name;
      if (f.form == FieldForm::kName)
        EXPECT_EQ(o[f.name], f.text);
      else if (f.form == FieldForm::kBool)
        EXPECT_EQ(o[f.name], f.value != 0);
      else
        EXPECT_EQ(o[f.name], f.value);
    }
    if (n > 1) {
      NodeField one[1];
      EXPECT_EQ(NodeFields(doc, doc.At(i), one, 1), n);
      EXPECT_STREQ(one[0].name, fields[0].name);
      EXPECT_EQ(NodeFields(doc, doc.At(i), nullptr, 0), n);
    }
  }
}

// A document decoded for the report alone, without its quality estimate:
// every view that shows quality gives what the whole document gives, never
// the unestimated figures.
TEST(DocumentJson, ViewsOfALeanDocumentShowTheQualityAsTheWholeOne) {
  std::array<int, 64> table{};
  for (int k = 0; k < 64; ++k) table[static_cast<std::size_t>(k)] = 2 + k / 4;
  const Bytes b = jpeg::Soi() + jpeg::Dqt8(0, table) + jpeg::Sof0(16, 8) + jpeg::Dht() +
                  jpeg::Sos() + jpeg::ScanData() + jpeg::Eoi();
  DocumentParts parts;
  parts.quality = false;
  const Document whole = Decode(b.data(), b.size());
  const Document lean = Decode(b.data(), b.size(), parts);
  using View = void (*)(const Document&, std::string_view,
                        const std::function<void(std::string_view)>&);
  const View views[] = {WriteJson, ListDocument, WriteMapJson, WriteStructure};
  for (View view : views) {
    std::string a, c;
    view(whole, "t.jpg", [&a](std::string_view p) { a.append(p); });
    view(lean, "t.jpg", [&c](std::string_view p) { c.append(p); });
    EXPECT_EQ(c, a);
  }
  EXPECT_NE(ToJson(whole, "t.jpg").find("\"quality\""), std::string::npos);
  EXPECT_EQ(ToJson(BuildMap(lean, "t.jpg")), ToJson(BuildMap(whole, "t.jpg")));
}

}  // namespace
}  // namespace kalvoren
