// The file map: what the analysis found in one file, and where it lies.
//
// The map is a view of the file's document (Document.h): the document's one
// decode says what lies where (every image, every segment and scan of each,
// trailing bytes), and the map reads each structure from its place, with no
// display level anywhere in it. Every offset counts bytes from the start of
// the file. Texts taken from the file are given decoded (see Text); their
// bytes stay reachable through their offset and length. The images, the
// trailers and the unaccounted bytes of the file together hold each of its
// bytes once.
//
// The JSON of ToJson (and `kalvoren-report --json`, and the Python module's
// dicts and objects) uses these types' field names, with the differences
// of this table, the only ones:
//
//   C++                                  JSON
//   Segment::content (a variant)         one key named by its kind: "frame",
//                                        "quantization_tables", "huffman_tables",
//                                        "scan", "jfif", "jfxx", "comment",
//                                        "exif", "ciff", "app12";
//                                        RestartInterval::interval as
//                                        "restart_interval"
//   HuffmanTable::table_class            "class"
//   Scan::data_offset, data_length,      "data": {"offset", "length",
//        restart_markers, ended                   "restart_markers", "ended"}
//   CiffRecord::in_record                "storage": "record" (true) or "heap"
//   ExifEntry::value                     "value": a number or rational alone when
//                                        the count is 1, else an array; a Text as
//                                        its string (the whole Text under "text");
//                                        undecoded bytes as {"hex": ...}; absent
//                                        (monostate) as null
//   Rational {numerator, denominator}    [numerator, denominator]
//   enumerations (ByteOrder, TextEncoding, ThumbnailKind)
//                                        the strings of ToString: "little-endian",
//                                        "utf-8", "exif"...
//   std::optional left empty; empty      the key is left out (a Thumbnail left
//        name, interpretation, utc...    empty: "thumbnail": null)
//
// The JSON names are a published contract (schema/kalvoren-map.schema.json):
// they are added to, never renamed; C++ names follow the ABI rules of
// README.md.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kalvoren/Export.h"

namespace kalvoren {

// How a text from the file was decoded into Text::value.
enum class TextEncoding {
  kUtf8,         // the bytes are valid UTF-8, taken as they are
  kCp932,        // not UTF-8 but valid CP932, converted
  kReplacement,  // neither: as UTF-8 or CP932, whichever replaces fewer bytes with U+FFFD
  kUtf16,        // UCS-2 / UTF-16 (UserComment "UNICODE", the XP tags)
  kJis,          // JIS X 0208 (UserComment "JIS")
};

struct Text {
  std::uint64_t offset = 0;  // of the first byte in the file
  std::uint64_t length = 0;  // bytes in the file (up to a NUL, where the format ends text there)
  std::string value;         // UTF-8
  TextEncoding encoding = TextEncoding::kUtf8;
};

// --- JPEG segments ------------------------------------------------------------

struct FrameComponent {
  int id = 0;
  int horizontal_sampling = 0;
  int vertical_sampling = 0;
  int quantization_table = 0;
};

// SOFn. Fields the segment is too short to hold are absent.
struct Frame {
  std::optional<int> precision;
  std::optional<int> height;
  std::optional<int> width;
  std::optional<int> component_count;      // as the header says
  std::vector<FrameComponent> components;  // those that lie inside the segment
};

// How near quantization tables lie to the standard example tables scaled at
// a libjpeg quality setting Q (1 to 100). "exact": element for element that
// scaling (quality to quality_high where several Q give the same tables);
// "nearest-scaling": Q is the nearest scaling, `distance` the mean relative
// difference from it (0.05: 5 % off on average), `equal_elements` how many
// of each table's 64 elements equal it.
struct QualityEstimate {
  std::string method;  // "exact" or "nearest-scaling"
  int quality = 0;
  int quality_high = 0;
  double distance = 0;
  int equal_elements = 0;
};

// An image's tables (the last of each id): all of them, and the luminance
// and chrominance tables apart, as the frame's components use them.
struct ImageQuality {
  QualityEstimate overall;
  std::optional<QualityEstimate> luminance;
  std::optional<QualityEstimate> chrominance;
};

struct QuantizationTable {
  std::uint64_t offset = 0;  // of the Pq/Tq byte
  int id = 0;
  int precision = 0;             // 0: 8-bit elements, 1: 16-bit
  std::array<int, 64> values{};  // natural (row by row) order
  // Compared with the standard table of its role (by the frame's
  // components where the image has a frame, else id 0 luminance).
  std::optional<QualityEstimate> quality;
};

// DQT: the tables that lie wholly inside the segment.
struct QuantizationTables {
  std::vector<QuantizationTable> tables;
};

struct HuffmanTable {
  std::uint64_t offset = 0;  // of the Tc/Th byte
  int table_class = 0;       // 0: DC, 1: AC
  int id = 0;
  std::array<int, 16> counts{};  // codes of each length 1 to 16
  std::vector<int> symbols;
};

// DHT: the tables that lie wholly inside the segment.
struct HuffmanTables {
  std::vector<HuffmanTable> tables;
};

// DRI
struct RestartInterval {
  int interval = 0;  // MCUs between restart markers, 0: none
};

struct ScanComponent {
  int id = 0;
  int dc_table = 0;
  int ac_table = 0;
};

// SOS header and the entropy-coded data after it, up to the next marker
// that is not a restart marker (a table, the next scan, EOI) or the end of
// the file. Each scan of a progressive image has its own.
struct Scan {
  std::vector<ScanComponent> components;
  std::optional<int> spectral_start;      // Ss
  std::optional<int> spectral_end;        // Se
  std::optional<int> approximation_high;  // Ah
  std::optional<int> approximation_low;   // Al
  std::uint64_t data_offset = 0;
  std::uint64_t data_length = 0;
  std::uint64_t restart_markers = 0;  // RSTn markers met in the data
  bool ended = false;                 // a marker ends the data (not the file end)
};

// APP0 "JFIF"
struct Jfif {
  std::optional<int> version_major;
  std::optional<int> version_minor;
  std::optional<int> units;  // 0: aspect ratio only, 1: per inch, 2: per cm
  std::optional<int> x_density;
  std::optional<int> y_density;
};

// JFXX extension codes: how the thumbnail is coded.
constexpr int kJfxxJpeg = 0x10;     // a JPEG stream: the thumbnail to extract
constexpr int kJfxxPalette = 0x11;  // width, height, a 768-byte palette, a byte a pixel
constexpr int kJfxxRgb = 0x13;      // width, height, 3 bytes a pixel

// APP0 "JFXX". Only a JPEG-coded one is the file's thumbnail (Thumbnail);
// the others are described here alone.
struct Jfxx {
  int extension_code = 0;
  std::uint64_t thumbnail_offset = 0;  // the bytes after the extension code, to the segment's end
  std::uint64_t thumbnail_length = 0;
  std::string coding;  // "jpeg", "palette", "rgb"; empty for other codes
  // Palette and RGB: the size in pixels, where the segment holds it, and
  // where the palette (768 bytes) and the pixels lie as that size needs
  // them; `pixels_cut` when the segment ends before they do.
  std::optional<int> width;
  std::optional<int> height;
  std::optional<std::uint64_t> palette_offset;
  std::uint64_t pixels_offset = 0;
  std::uint64_t pixels_length = 0;
  bool pixels_cut = false;
};

// COM
struct Comment {
  Text text;
};

// --- Exif ---------------------------------------------------------------------

enum class ByteOrder { kLittle, kBig };  // "II" and "MM"

struct Rational {
  std::int64_t numerator = 0;
  std::int64_t denominator = 0;
};

// An IFD entry's value, decoded by its field type: integer types as
// integers, RATIONAL/SRATIONAL as pairs, ASCII as text, UNDEFINED and
// unknown types as the bytes in hex. Absent (monostate) when the value does
// not lie inside the segment or the count is too large to decode.
using ExifValue = std::variant<std::monostate, std::vector<std::int64_t>, std::vector<Rational>,
                               Text, std::string /* bytes, lower-case hex */>;

// A text the value holds in an encoding of its own: UserComment (after its
// character code) and the Windows XP tags (UCS-2).
struct EncodedText {
  std::string code;   // UserComment: "ASCII", "JIS", "Unicode", "undefined", "unknown", "missing";
                      // XP tags: "UCS-2"
  std::string value;  // UTF-8
  TextEncoding encoding = TextEncoding::kUtf8;
};

struct ExifEntry {
  std::uint64_t offset = 0;  // of the 12-byte entry
  int tag = 0;
  std::string name;  // Exif/TIFF name in English where known, else empty
  int type = 0;      // TIFF field type
  std::uint32_t count = 0;
  std::uint64_t value_offset = 0;  // where the value lies: in the entry or at TIFF base + offset
  // A value outside the entry whose bytes an earlier entry's value already
  // holds is not decoded again (value stays monostate, no decoded_text):
  // `value_shown_at` is the offset of that entry, and `value_length` says
  // how many bytes from value_offset this one holds. So is one whose bytes
  // were mostly shown, in pieces, by several: `value_cut` without
  // `value_shown_at`. Entries that share one long value would otherwise
  // make a map that grows with their number times its length.
  std::uint64_t value_length = 0;  // bytes of the value (count times the type's size)
  std::optional<std::uint64_t> value_shown_at;
  bool value_cut = false;
  ExifValue value;
  std::string interpretation;  // the report's reading of the tag (UTF-8), empty when none
  std::optional<EncodedText> decoded_text;  // UserComment and XP tags
};

struct Ifd {
  std::string name;  // "IFD0", "IFD1", "Exif IFD", "IFD2"..., "GPS IFD", "Interop IFD"
  std::uint64_t offset = 0;
  int entry_count = 0;             // as the IFD says
  std::vector<ExifEntry> entries;  // those that lie inside the segment
};

struct GpsField {
  int tag = 0;
  std::string name;   // Exif name, empty for tags it does not define
  std::string value;  // as a person reads it; empty where it could not be read
};

struct GpsProblem {
  int tag = 0;
  std::string reason;  // English: "zero denominator", ...
};

// The GPS IFD's values. Damaged values are absent, each with a problem; a
// problem also notes a value read although its type is not the standard's
// (SRATIONAL for RATIONAL, where no value is negative).
struct Gps {
  std::optional<double> latitude;   // decimal degrees, south negative
  std::optional<double> longitude;  // decimal degrees, west negative
  std::optional<double> altitude;   // metres, below sea level negative
  std::string utc;  // "YYYY-MM-DDTHH:MM:SSZ", or the time or date alone; empty when none
  std::vector<GpsField> fields;
  std::vector<GpsProblem> problems;
};

// The maker note's place and owner (the note is not decoded).
struct MakerNote {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string make;       // IFD0's Make
  std::string maker;      // "Canon", "Nikon", ..., empty when not known
  std::string signature;  // the note's own header (shown), empty when none
};

struct Exif {
  ByteOrder byte_order = ByteOrder::kLittle;
  std::uint64_t tiff_offset = 0;  // of the byte-order mark
  std::vector<Ifd> ifds;          // IFD0, IFD1, Exif IFD..., then the GPS and Interop IFDs
  std::optional<Gps> gps;
  std::optional<MakerNote> maker_note;
};

// --- CIFF (Canon heaps in APP0) -------------------------------------------------

struct CiffHeap;

struct CiffRecord {
  std::uint64_t entry_offset = 0;  // of the 10-byte table entry
  int type = 0;
  std::string name;          // where known
  bool in_record = false;    // the value is in the entry itself (storage bits 0x4000)
  std::uint64_t offset = 0;  // of the value in the file (heap-stored records), as declared
  std::uint64_t length = 0;
  // The value lies inside its heap (and so the file); one that does not is
  // recorded as declared and not decoded.
  bool inside_heap = true;
  // A text or number value whose bytes an earlier record's value already
  // holds is not decoded again, as for ExifEntry: `value_shown_at` is that
  // record's entry_offset; `value_cut` where several showed them in pieces.
  std::optional<std::uint64_t> value_shown_at;
  bool value_cut = false;
  std::optional<Text> text;  // ASCII records: up to the first NUL
  // Camera.ModelName (0x080A) holds two texts, each ending in a NUL: the
  // make, then the model ("Canon", "Canon PowerShot A5").
  std::optional<Text> make;
  std::optional<Text> model;
  std::vector<std::int64_t> numbers;  // number records, as stored
  std::string interpretation;         // the report's reading, empty when none
  std::vector<CiffHeap> heaps;        // a nested heap (at most one)
};

struct CiffHeap {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  int depth = 0;
  std::vector<CiffRecord> records;
};

struct Ciff {
  ByteOrder byte_order = ByteOrder::kLittle;
  std::uint64_t header_offset = 0;
  std::optional<Text> type;      // "HEAP"
  std::optional<Text> sub_type;  // "JPGM"
  std::vector<CiffHeap> heaps;
};

// --- APP12 picture information -------------------------------------------------

struct App12Record {
  std::uint64_t offset = 0;
  std::string key;
  Text value;
};

struct App12Section {
  std::uint64_t offset = 0;
  std::string name;  // "picture info", "camera info", "diag info"
  std::vector<App12Record> records;
};

struct App12 {
  std::string maker;  // "OLYMPUS" or "SEIKO"
  std::vector<App12Section> sections;
};

// --- Segments, images, the file ------------------------------------------------

// What the map reads of a segment, by its kind.
using SegmentContent = std::variant<std::monostate, Frame, QuantizationTables, HuffmanTables,
                                    RestartInterval, Scan, Jfif, Jfxx, Comment, Exif, Ciff, App12>;

// --- Application segments told by their signature --------------------------

// What an ICC profile's header and description say.
struct IccHeader {
  std::optional<std::uint32_t> profile_size;  // as the header says
  std::string version;                        // "4.2.0"
  std::string device_class;                   // "mntr"...
  std::string colour_space;                   // "RGB "...
  std::optional<std::string> description;
  bool cut = false;  // the header, tag table or description runs past the bytes
};

// One APP2 ICC_PROFILE chunk; the header fields where this chunk holds the
// profile's start, read from this chunk alone.
struct IccProfileInfo : IccHeader {
  int chunk_number = 0;  // 1-based
  int chunk_count = 0;
};

// An image's ICC profile, its chunks put together: the header fields only
// where every chunk 1 to chunk_count came once, all stating that count (the
// description may lie in any of them).
struct IccProfileWhole : IccHeader {
  int chunk_count = 0;      // as the first chunk states
  int chunks = 0;           // ICC_PROFILE segments met
  std::uint64_t bytes = 0;  // of profile data in them all
  bool complete = false;
  std::string problem;  // where not complete: "chunk 2 missing", "chunk 3 twice"...
};

// APP1 extended XMP: one part of an XMP extension too long for a segment.
struct ExtendedXmpPart {
  std::string guid;  // 32 hex digits, the MD5 of the whole extension, as stored
  std::uint32_t full_length = 0;
  std::uint32_t offset = 0;       // of this part in the whole extension
  std::uint64_t data_offset = 0;  // in the file
  std::uint64_t data_length = 0;
};

// An image's extended XMP parts of one GUID: whether they hold all of it.
struct ExtendedXmp {
  std::string guid;
  std::uint32_t full_length = 0;  // as its first part says
  int parts = 0;
  std::uint64_t covered = 0;  // bytes of 0 to full_length that the parts hold
  // Every byte held, all parts stating one full length, none running past it.
  bool complete = false;
  std::string problem;        // "bytes 65000 to 69999 missing"...; empty when none
  bool named_by_xmp = false;  // the image's XMP packet names the GUID (xmpNote:HasExtendedXMP)
};

struct PhotoshopResource {
  int id = 0;
  std::string id_name;  // for the common ids
  std::string type;     // "8BIM"...
  std::string name;
  std::uint64_t data_offset = 0;  // in the file
  std::uint32_t size = 0;         // as declared
  bool cut = false;               // its data runs past the segment
};

struct AdobeInfo {
  int version = 0;
  int flags0 = 0;
  int flags1 = 0;
  int transform = 0;  // 0 none, 1 YCbCr, 2 YCCK
  std::string transform_name;
};

// What an APPn segment is by its signature.
struct AppSegment {
  std::string
      kind;  // "Exif", "XMP", "ICC_PROFILE", "Photoshop", "Adobe", ...; empty when not known
  std::string description;  // a few English words
  std::optional<Text> xmp;  // the XMP packet
  std::optional<IccProfileInfo> icc;
  std::optional<ExtendedXmpPart> extended_xmp;
  std::optional<std::vector<PhotoshopResource>> photoshop;
  std::optional<AdobeInfo> adobe;
  std::string head_hex;  // unknown kinds: the first bytes, "4d 50 46 00"
};

struct Segment {
  std::uint64_t offset = 0;  // of the 0xFF
  int marker = 0;            // the code after it
  std::string name;          // "SOF0", "DHT", "APP1"...; "RST0"... ; empty for codes without one
  std::optional<std::uint32_t> length;  // the length field, where the marker has one
  SegmentContent content;
  std::optional<AppSegment> app;  // APP0 to APP15
};

// Bytes no structure accounts for: inside an image (between its segments),
// or before the first image.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Bytes after the images that are no image, by their signature where one
// is cheap to tell: "bytes" (not recognised), "zero padding", "0xFF
// padding", "ISO media" (boxes, as phones append a motion clip).
struct Trailer {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string kind;
};

struct Image {
  std::uint64_t offset = 0;  // of the SOI's 0xFF
  std::uint64_t length = 0;  // to its EOI, the next image or the end of its bytes
  bool mpf = false;          // an APP2 MPF index of the first image points at it
  std::vector<Segment> segments;     // in file order, the SOI first
  std::vector<ByteRange> unaccounted;  // bytes between its segments
  std::optional<ImageQuality> quality;         // where it has quantization tables
  std::optional<IccProfileWhole> icc_profile;  // where it has ICC_PROFILE chunks
  std::vector<ExtendedXmp> extended_xmp;       // by GUID, in the order of their first parts
};

enum class ThumbnailKind { kJfxx, kExif };

// The last thumbnail the images locate (an Exif IFD1 JPEG, a JFXX JPEG).
struct Thumbnail {
  ThumbnailKind kind = ThumbnailKind::kExif;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool inside_file = false;  // the whole range lies inside the file
};

// An ERROR line of the report.
struct ReportError {
  std::uint64_t offset = 0;  // where the walk stood when it met the fault
  std::string key;           // stable, English: "unsupported_format"...
  std::string message;       // the report's Japanese text (UTF-8), without "ERROR >>> "
};

struct FileMap {
  std::string path;  // as given
  std::uint64_t size = 0;
  // The file's first image however damaged, the images an MPF index points
  // at, and other complete images (SOI, a frame, a scan, EOI) after it.
  std::vector<Image> images;
  std::vector<Trailer> trailers;
  std::vector<ByteRange> unaccounted;  // outside the images (before the first)
  std::optional<Thumbnail> thumbnail;
  std::vector<ReportError> errors;
  // True when a hostile file made more nodes than a whole map keeps
  // (kMaxMapNodes); the report, and the JSON written as it is made
  // (WriteMapJson), are complete all the same.
  bool truncated = false;
};

// The most images, segments, tables, entries, records and errors one map
// keeps; a file made of millions of markers would otherwise make a map many
// times its own size.
constexpr std::uint64_t kMaxMapNodes = 1u << 20;

// Names used in the JSON for the enumerations.
KALVOREN_API const char* ToString(TextEncoding e);
KALVOREN_API const char* ToString(ByteOrder o);
KALVOREN_API const char* ToString(ThumbnailKind k);

}  // namespace kalvoren
