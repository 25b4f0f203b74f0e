// The document: everything one decode found in a file, with no display level
// in it. Every view (the report at its levels, the map, JSON, the listing,
// the thumbnail) reads the same document, so a level change renders again
// without decoding again.
//
//   std::vector<unsigned char> bytes = ...;                 // the whole file
//   kalvoren::Document doc = kalvoren::Decode(bytes.data(), bytes.size());
//   for (std::uint32_t i : doc.Children(kalvoren::kRoot)) ...  // the top-level nodes
//
// The document is a tape: one fixed 32-byte Node a structure, in file order
// and depth first (a node's children follow it, and `next` points past its
// subtree), with side tables for what does not fit in a node (the images'
// facts, quantization elements, quality figures). Nothing in it is text made
// for a view; values are integers, enums, and byte ranges of the file, which
// the document keeps reachable (Bytes, BytesOf). A node therefore costs 32
// bytes whatever it holds, and decoding allocates a few growing arrays, not
// one block a node.
//
// Error contract: Decode never throws on any input (only std::bad_alloc can
// leave it); every accessor is noexcept. A structure that does not fit where
// it lies is kept as far as it lies inside and flagged kCut or kOutside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kalvoren/Export.h"

namespace kalvoren {

// A view of contiguous elements (the public headers stay C++17).
template <class T>
struct Span {
  const T* data = nullptr;
  std::size_t size = 0;
  const T* begin() const noexcept { return data; }
  const T* end() const noexcept { return data + size; }
  bool empty() const noexcept { return size == 0; }
  const T& operator[](std::size_t i) const noexcept { return data[i]; }
};
using ByteSpan = Span<unsigned char>;

// The largest file the analysis takes (its offsets are 32-bit).
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFEu;

constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;
// The first node of every document: the whole file; its children are the
// top-level nodes, which together hold every byte of the file exactly once.
constexpr std::uint32_t kRoot = 0;

// What a node is. Offsets are from the start of the file; field a, b, c and
// code mean what the row says.
enum class NodeKind : std::uint8_t {
  kFile,  // the root; code: 1 when the decode left the quality estimate out
  // Top level.
  kImage,        // SOI up to its end; a: index into Images()
  kTrailer,      // bytes after the images; code: TrailerKind
  kUnaccounted,  // bytes the walk could not account for (also inside an image)
  // Inside an image; its children tile it.
  kMarker,       // a marker without a segment (SOI, EOI, RSTn, TEM); code: marker
  kFill,         // fill bytes (0xFF) before a marker
  kSegment,      // marker, length field and payload; code: marker; a: the length field;
                 // b, c: by marker (see SegmentFields below)
  kEntropyData,  // a scan's entropy-coded data; a: restart markers met; b: its SOS node
  // Inside segments.
  kFrameComponent,  // SOFn, DHP; code: Ci; a: Hi << 4 | Vi; b: Tqi
  kScanComponent,   // SOS; code: Csj; a: Tdj << 4 | Taj
  kQuantTable,      // DQT; code: Tq; a: Pq; b: index into QuantTables()
  kHuffmanTable,    // DHT; code: Tc << 4 | Th; a: number of symbols
  kConditioning,    // DAC; code: Tc << 4 | Tb; a: Cs
  kTiff,            // a TIFF structure (Exif, MPF): from its byte-order mark to the segment end
  kIfd,             // code: IfdKind; a: entry count as stated; b: next-IFD offset (TIFF-relative);
         // c: the entry that points to it (kNoNode for IFD0), or the ordinal of a chain IFD
  kIfdEntry,      // code: tag; a: count; b: offset of the value in the file; c: field type
  kMpfEntry,      // an MP entry; a: attribute; b: size; c: offset of the image in the file
  kCiff,          // APP0 CIFF heap file; a: header length; b: type (4 bytes, big-endian);
                  // c: sub type
  kCiffHeap,      // code: depth; a: record count as stated
  kCiffRecord,    // code: type; a: value length; b: offset of the value in the file
  kApp12Section,  // code: 1 "[picture info]", 2 "[camera info]", 3 "[diag info]"
  kApp12Record,   // one text record (up to a byte below 0x20); a: bytes of its key with '='
};

// Flags of a node (Node::flags).
struct NodeFlags {
  static constexpr std::uint8_t kCut = 1;        // it runs past the bytes that hold it; length
                                                 // is what lies inside
  static constexpr std::uint8_t kBadLength = 2;  // a segment length field under 2
  static constexpr std::uint8_t kOutside = 4;    // what it points at lies outside the bytes it
                                                 // may point into (b then keeps the offset stated)
  static constexpr std::uint8_t kBigEndian = 8;  // TIFF, CIFF and their nodes: "MM"
  static constexpr std::uint8_t kInline = 16;    // an IFD entry's or CIFF record's value lies in
                                                 // the entry itself
  static constexpr std::uint8_t kRepeated = 32;  // it points at an IFD met before: not walked again
  static constexpr std::uint8_t kOutOfOrder = 64;  // entropy data: RSTn not in the order 0 to 7
  static constexpr std::uint8_t kMpfImage = 128;   // an image an MPF index points at
};

// kSegment b and c by marker:
//   SOFn, DHP: b = Y << 16 | X, c = P | Nf << 8
//   SOS: b = Ns | Ss << 8 | Se << 16 | Ah << 24 | Al << 28 (fields that lie inside), c = 0
//   DRI: b = Ri; DNL: b = NL; EXP: b = Eh << 4 | Ev
//   APPn, COM: b = AppKind (COM: kNone), c = bytes of the signature
enum class AppKind : std::uint8_t {
  kNone,
  kJfif,
  kJfxx,
  kCiff,
  kExif,
  kXmp,
  kExtendedXmp,
  kIccProfile,
  kMpf,
  kPhotoshop,
  kAdobe,
  kDucky,
  kPictureInfo,  // APP12 "OLYMPUS " / "SEIKO "
};

enum class IfdKind : std::uint8_t {
  kChain,  // IFD0, IFD1, IFD2... by its ordinal (c)
  kExif,
  kGps,
  kInterop,
  kMpfIndex,
  kMpfAttributes,
};

enum class TrailerKind : std::uint16_t {
  kBytes,        // not recognised: trailing bytes
  kZeroPadding,  // 0x00 to the end of the file
  kFfPadding,    // 0xFF to the end of the file
  kIsoMedia,     // ISO base media boxes ("ftyp"...), as phones append a motion clip
};

struct Node {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::uint32_t next = 0;  // the node after this one's subtree
  std::uint32_t parent = kNoNode;
  NodeKind kind = NodeKind::kFile;
  std::uint8_t flags = 0;
  std::uint16_t code = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;

  bool Has(std::uint8_t f) const noexcept { return (flags & f) != 0; }
  void Set(std::uint8_t f) noexcept { flags = static_cast<std::uint8_t>(flags | f); }
  std::uint64_t End() const noexcept { return std::uint64_t{offset} + length; }
};

enum class QualityMethod : std::uint8_t { kExact, kNearestScaling };

// How near quantization tables lie to the standard tables scaled at a
// libjpeg quality Q (see the map's QualityEstimate for the method).
struct QualityFigures {
  QualityMethod method = QualityMethod::kNearestScaling;
  int quality = 0;
  int quality_high = 0;
  double distance = 0;
  int equal_elements = 0;
};

struct ImageQualityFigures {
  QualityFigures overall;
  std::optional<QualityFigures> luminance;
  std::optional<QualityFigures> chrominance;
};

enum class ThumbnailSource : std::uint8_t { kNone, kJfxx, kExif };

// What an image's nodes add up to.
struct ImageFacts {
  std::uint32_t node = kNoNode;   // its kImage node
  std::uint32_t frame = kNoNode;  // its first SOFn segment
  int frame_marker = 0;           // 0xC0 to 0xCF, 0 without a frame
  int precision = 0;
  int width = 0;
  int height = 0;  // DNL's where the frame says 0
  int components = 0;
  std::uint32_t scans = 0;
  bool eoi = false;  // it ends with EOI
  std::optional<ImageQualityFigures> quality;
  // The last thumbnail located in the image (IFD1's JPEG, a JFXX JPEG).
  ThumbnailSource thumbnail = ThumbnailSource::kNone;
  std::uint32_t thumbnail_offset = 0;
  std::uint32_t thumbnail_length = 0;
};

struct QuantTableFacts {
  std::uint16_t values[64];  // natural (row by row) order
  QualityFigures quality;
};

// The children of a node, as indices.
class ChildRange {
 public:
  class iterator {
   public:
    iterator(const Node* nodes, std::uint32_t i) noexcept : nodes_(nodes), i_(i) {}
    std::uint32_t operator*() const noexcept { return i_; }
    iterator& operator++() noexcept {
      i_ = nodes_[i_].next;
      return *this;
    }
    bool operator!=(const iterator& o) const noexcept { return i_ != o.i_; }
    bool operator==(const iterator& o) const noexcept { return i_ == o.i_; }

   private:
    const Node* nodes_;
    std::uint32_t i_;
  };
  ChildRange(const Node* nodes, std::uint32_t first, std::uint32_t end) noexcept
      : nodes_(nodes), first_(first), end_(end) {}
  iterator begin() const noexcept { return {nodes_, first_}; }
  iterator end() const noexcept { return {nodes_, end_}; }

 private:
  const Node* nodes_;
  std::uint32_t first_;
  std::uint32_t end_;
};

class Document {
 public:
  Document() = default;

  Span<Node> Nodes() const noexcept { return {nodes_.data(), nodes_.size()}; }
  const Node& At(std::uint32_t i) const noexcept { return nodes_[i]; }
  ChildRange Children(std::uint32_t i) const noexcept {
    return {nodes_.data(), i + 1, nodes_[i].next};
  }
  // The bytes decoded (the whole file up to kMaxFileSize).
  ByteSpan Bytes() const noexcept { return {data_, size_}; }
  // A node's bytes (always inside the file).
  ByteSpan BytesOf(const Node& n) const noexcept { return {data_ + n.offset, n.length}; }
  // The file's size, which may exceed what was decoded.
  std::uint64_t FileSize() const noexcept { return file_size_; }

  Span<ImageFacts> Images() const noexcept { return {images_.data(), images_.size()}; }
  Span<QuantTableFacts> QuantTables() const noexcept { return {quant_.data(), quant_.size()}; }

  // The byte order of a TIFF or CIFF node or a node inside one: 1 for "II",
  // -1 for "MM" (as Node::kBigEndian says).
  static int ByteOrderOf(const Node& n) noexcept { return n.Has(NodeFlags::kBigEndian) ? -1 : 1; }

 private:
  friend class DocumentBuilder;
  std::vector<Node> nodes_;
  std::vector<ImageFacts> images_;
  std::vector<QuantTableFacts> quant_;
  std::shared_ptr<const unsigned char[]> owner_;  // empty when the bytes are borrowed
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t file_size_ = 0;
};

// Decodes `size` bytes at `data`, the whole file. Borrowed: the document
// points into the caller's bytes, which must outlive it and stay unchanged.
[[nodiscard]] KALVOREN_API Document Decode(const unsigned char* data, std::size_t size);
// Copied: the document keeps a copy of its own.
[[nodiscard]] KALVOREN_API Document DecodeCopy(const unsigned char* data, std::size_t size);
// Shared: the document keeps the bytes alive (a buffer, a file mapping).
[[nodiscard]] KALVOREN_API Document Decode(std::shared_ptr<const unsigned char[]> data,
                                           std::size_t size);

// What a decode may leave out, for a caller that never reads it. The
// defaults make the whole document, as the calls above do.
struct DocumentParts {
  // The quality estimate of each image's quantization tables
  // (ImageFacts::quality, QuantTableFacts::quality): most of a small
  // file's decode. Left out, an image has no quality and a table's figures
  // stay as constructed; the views that show quality (the JSON, the
  // listing, the map) then decode the bytes again whole, so none prints a
  // figure that was never estimated. The report shows none.
  bool quality = true;
};
// Decode with a choice of parts: borrowed or shared bytes, as above.
[[nodiscard]] KALVOREN_API Document Decode(const unsigned char* data, std::size_t size,
                                           const DocumentParts& parts);
[[nodiscard]] KALVOREN_API Document Decode(std::shared_ptr<const unsigned char[]> data,
                                           std::size_t size, const DocumentParts& parts);

// --- Typed values of IFD entries --------------------------------------------
// An entry's value is read from the file where the decode located it, in its
// TIFF structure's byte order, only inside that structure.

// The bytes of an entry's value (count × the size of its type), or an empty
// span for an unknown type, a count of 0, or a value outside its TIFF data.
[[nodiscard]] KALVOREN_API ByteSpan EntryBytes(const Document& doc, const Node& entry) noexcept;
// Element i of an integer value (BYTE, SHORT, LONG, SBYTE, SSHORT, SLONG),
// signed types sign-extended; nothing for other types or past the value.
[[nodiscard]] KALVOREN_API std::optional<std::int64_t> EntryInteger(const Document& doc,
                                                                    const Node& entry,
                                                                    std::uint32_t i) noexcept;
struct Fraction {
  std::int64_t numerator = 0;
  std::int64_t denominator = 0;
};
// Element i of a RATIONAL or SRATIONAL value.
[[nodiscard]] KALVOREN_API std::optional<Fraction> EntryRational(const Document& doc,
                                                                 const Node& entry,
                                                                 std::uint32_t i) noexcept;

// The document as one JSON object (no line end), in the shape that
// schema/kalvoren-document.schema.json describes, handed to `out` in pieces
// as it is made (never held whole). `path` names the file. Values are given
// by offset and length, never as copies of the file's bytes, so the JSON
// grows with the number of nodes alone.
KALVOREN_API void WriteJson(const Document& doc, std::string_view path,
                            const std::function<void(std::string_view)>& out);
[[nodiscard]] KALVOREN_API std::string ToJson(const Document& doc, std::string_view path);

// A node's fields as the document's JSON names and writes them, beside
// kind, offset, length, flags and children (an image's quality and
// thumbnail, a quantization table's values and an entry's values are read
// from Images(), QuantTables() and the Entry functions above).
enum class FieldForm : std::uint8_t { kNumber, kName, kBool };
struct NodeField {
  const char* name = nullptr;  // as in the JSON: "width", "marker"
  FieldForm form = FieldForm::kNumber;
  std::int64_t value = 0;      // kBool: 0 or 1; kName: the code the name stands for
  const char* text = nullptr;  // kName: the name written ("exif", "big-endian"); else null
};
// Writes the fields of `n`, a node of `doc`, in the JSON's order into `out`,
// at most `capacity` of them, and returns how many the node has (which may
// be more than `capacity`: call again with more room).
[[nodiscard]] KALVOREN_API std::size_t NodeFields(const Document& doc, const Node& n,
                                                  NodeField* out, std::size_t capacity) noexcept;

// The document listed for people, UTF-8 with LF: a first line naming the
// file (its path as ShowText shows it), then a line a node, indented by
// depth, with the fields the JSON gives (markers and tags in hex), handed to
// `out` in pieces as it is made. For eyes: the form may change.
KALVOREN_API void ListDocument(const Document& doc, std::string_view path,
                               const std::function<void(std::string_view)>& out);

// The bytes of the last thumbnail the images locate (an Exif IFD1 JPEG or a
// JFXX JPEG), or an empty span where there is none or it leaves the file.
[[nodiscard]] KALVOREN_API ByteSpan ThumbnailBytes(const Document& doc) noexcept;

// Names for people and for JSON.
KALVOREN_API const char* ToString(NodeKind k) noexcept;
KALVOREN_API const char* ToString(AppKind k) noexcept;
KALVOREN_API const char* ToString(IfdKind k) noexcept;
KALVOREN_API const char* ToString(TrailerKind k) noexcept;

}  // namespace kalvoren
