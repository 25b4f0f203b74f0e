/*
 * Recognises a JPEG application segment by its marker and opening bytes, then reads as much of its
 * header as a listing shows. IdentifySegment matches the payload against kSignatures, and the kind
 * it finds decides which optional field of SegmentId is filled. ICC profiles go through
 * ParseProfile, which reads from a Joined, so a single payload and a profile spread over several
 * chunks take the same path. ParseIccChunks and CoverExtendedXmp work across segments: the first
 * puts ICC chunks in order, the second checks how far the extended XMP parts, as IdentifySegment
 * describes them, cover the whole. IdentifyMakerNote stands apart and only names the maker and the
 * note's signature.
 */
#include "decode/Segments.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace kalvoren::decode {
namespace {

using namespace std::string_view_literals;

// `bytes` is written with the sv suffix so that the NULs inside count: "JFIF\0"sv is 5 bytes long,
// and that size becomes signature_length. `kind` and `description` view string literals, so the
// copies handed out in SegmentId stay valid.
struct Signature {
  int marker;
  std::string_view bytes;
  std::string_view kind;
  std::string_view description;
};

// Known signatures, longest first where one begins another.
constexpr Signature kSignatures[] = {
    {0xE0, "JFIF\0"sv, "JFIF", "JFIF header"},
    {0xE0, "JFXX\0"sv, "JFXX", "JFIF extension"},
    {0xE1, "Exif\0\0"sv, "Exif", "Exif (TIFF) metadata"},
    {0xE1, "http://ns.adobe.com/xap/1.0/\0"sv, "XMP", "XMP packet"},
    {0xE1, "http://ns.adobe.com/xmp/extension/\0"sv, "ExtendedXMP", "extended XMP part"},
    {0xE2, "ICC_PROFILE\0"sv, "ICC_PROFILE", "ICC colour profile"},
    {0xE2, "MPF\0"sv, "MPF", "Multi-Picture Format index"},
    {0xE2, "FPXR\0"sv, "FPXR", "FlashPix extension"},
    {0xEC, "Ducky"sv, "Ducky", "Photoshop Save for Web settings"},
    {0xEC, "OLYMPUS "sv, "PictureInfo", "Olympus picture information"},
    {0xEC, "SEIKO "sv, "PictureInfo", "Seiko picture information"},
    {0xED, "Photoshop 3.0\0"sv, "Photoshop", "Photoshop resources (IPTC)"},
    {0xEE, "Adobe"sv, "Adobe", "Adobe colour transform"},
};

// Takes the length from the view, so NUL bytes are copied too.
std::string Chars(ByteView b) {
  return {reinterpret_cast<const char*>(b.data), b.size};
}

std::string Hex(ByteView b) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < b.size; ++i) {
    if (i) s.push_back(' ');
    s.push_back(kDigits[b.data[i] >> 4]);
    s.push_back(kDigits[b.data[i] & 15]);
  }
  return s;
}

// Resource ids as Photoshop's file format names them.
struct ResourceName {
  std::uint16_t id;
  std::string_view name;
};
constexpr ResourceName kResources[] = {
    {0x03E9, "Macintosh print info"},
    {0x03ED, "Resolution info"},
    {0x03F3, "Print flags"},
    {0x0404, "IPTC-NAA"},
    {0x0406, "JPEG quality"},
    {0x0409, "Thumbnail (Photoshop 4)"},
    {0x040A, "Copyright flag"},
    {0x040B, "URL"},
    {0x040C, "Thumbnail"},
    {0x040F, "ICC profile"},
    {0x0414, "Document ID seed"},
    {0x041A, "Slices"},
    {0x0421, "Version info"},
    {0x0422, "Exif data 1"},
    {0x0423, "Exif data 3"},
    {0x0424, "XMP metadata"},
    {0x0425, "IPTC digest"},
    {0x0426, "Print scale"},
};

std::string_view ResourceIdName(std::uint16_t id) {
  for (const ResourceName& r : kResources)
    if (r.id == id) return r.name;
  // Path resources have a range of ids rather than one each, so the table can't list them. An id
  // found in neither gives an empty name.
  if (id >= 2000 && id <= 2997) return "Path";
  return {};
}

// Walks the resource blocks from `at`, the first byte after the signature. With an empty name a
// block's header is 4 (type) + 2 (id) + 2 (name length and pad) + 4 (size) = 12 bytes; 5 bytes of
// data and their pad byte then put the next block 18 bytes further on.
Photoshop ParsePhotoshop(ByteView p, std::uint64_t at) {
  Photoshop out;
  // Each resource takes at least 12 bytes, so the loop ends with the payload.
  while (at < p.size) {
    ByteCursor c(p, kBigEndian, at);
    PhotoshopResource r;
    r.type = Chars(c.Bytes(4));
    const bool known = r.type == "8BIM" || r.type == "PHUT" || r.type == "AgHg" ||
                       r.type == "DCSR" || r.type == "MeSa";
    r.id = static_cast<std::uint16_t>(c.U16());
    const std::uint32_t name_length = c.U8();
    r.name = DecodeFileText(c.Bytes(name_length)).utf8;
    if (name_length % 2 == 0) c.U8();  // the name with its length byte fills an even count
    r.size = c.U32();
    // One test after the header reads covers them all. An unknown type or a header that is cut
    // short is not listed: without a header that can be believed there is no offset for the next
    // block, so the walk ends.
    if (!known || !c.ok()) {
      out.cut = true;
      break;
    }
    r.id_name = ResourceIdName(r.id);
    r.data_offset = c.offset();
    // A resource whose data runs past the end is still listed, with its declared size, but it must
    // be the last, as the next block would start outside the payload.
    r.cut = !p.Has(r.data_offset, r.size);
    out.resources.push_back(r);
    if (r.cut) {
      out.cut = true;
      break;
    }
    // Data of odd size is followed by a pad byte. The sum is made in 64 bits, so a size near 4 GiB
    // does not wrap round to an earlier offset and repeat the walk.
    at = r.data_offset + r.size + r.size % 2;
  }
  return out;
}

// The text of an ICC 'desc' tag's data: textDescriptionType (v2) or
// multiLocalizedUnicodeType (v4).
std::optional<std::string> Description(ByteView tag) {
  if (tag.Matches(0, "desc")) {
    const auto count = tag.U32(8, kBigEndian);
    const ByteView ascii = count ? tag.Sub(12, *count) : ByteView{};
    // A declared count of 0 is an empty description; a missing count, or a count above 0 that
    // yields no bytes, is no description.
    if (ascii.size == 0 && (!count || *count != 0)) return std::nullopt;
    return DecodeFileText(ascii.UpToNul()).utf8;
  }
  if (tag.Matches(0, "mluc")) {
    // Records start at byte 16. Each holds language (2 bytes), country (2), text length (4) and
    // text offset (4), hence the minimum of 12; a larger record_size only widens the step between
    // them.
    const auto records = tag.U32(8, kBigEndian), record_size = tag.U32(12, kBigEndian);
    if (!records || !record_size || *record_size < 12) return std::nullopt;
    std::optional<std::uint64_t> chosen;
    for (std::uint64_t i = 0; i < *records; ++i) {
      // In 64 bits the product of two 32-bit numbers does not overflow, so a huge record count or
      // size fails the range check below and ends the loop.
      const std::uint64_t at = 16 + i * *record_size;
      if (!tag.Has(at, 12)) break;
      // The first record is the fallback; the first English one replaces it and ends the search.
      if (!chosen || tag.Matches(at, "en")) chosen = at;
      if (tag.Matches(at, "en")) break;
    }
    if (!chosen) return std::nullopt;
    // Both reads succeed because Has(at, 12) held for the chosen record. The length is in bytes,
    // and the offset counts from the start of the tag, not of the record.
    const auto length = tag.U32(*chosen + 4, kBigEndian), offset = tag.U32(*chosen + 8, kBigEndian);
    const ByteView text = tag.Sub(*offset, *length);
    if (text.size == 0 && *length != 0) return std::nullopt;
    return DecodeUtf16(text, kBigEndian).utf8;
  }
  return std::nullopt;
}

std::string FourCharacters(ByteView p, std::uint64_t at) {
  return DecodeFileText(p.Sub(at, 4)).utf8;
}

// Bytes that lie in several views one after another (a profile's chunks),
// read as one. A range inside one view is viewed in place; one that spans
// views is copied into `scratch`.
class Joined {
 public:
  // Notes where each view begins in the joined run: sizes 100, 50 and 30 give starts 0, 100 and
  // 150 and a total of 180. The starts never decrease, which the binary search in Sub needs.
  explicit Joined(std::vector<ByteView> parts) : parts_(std::move(parts)) {
    starts_.reserve(parts_.size());
    for (ByteView p : parts_) {
      starts_.push_back(size_);
      size_ += p.size;
    }
  }

  // [off, off + n), or an empty view when it does not lie inside.
  ByteView Sub(std::uint64_t off, std::uint64_t n, std::string& scratch) const {
    if (parts_.empty() || !InRange(off, n, size_)) return {};
    // The last view starting at or before `off`. With starts 0, 100 and 150, offset 120 finds 150
    // as the first start beyond it and steps back to view 1. Where empty views share a start, the
    // last of them is taken, which is the one that holds the byte.
    auto i = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), off) -
                                      starts_.begin() - 1);
    if (parts_[i].Has(off - starts_[i], n)) return parts_[i].Sub(off - starts_[i], n);
    scratch.clear();
    scratch.reserve(static_cast<std::size_t>(n));
    // Only the first view is entered part way. For offset 120 and 40 bytes in the example of the
    // constructor, view 1 gives 30 bytes from its byte 20 and view 2 the other 10. The range check
    // above guarantees that the views hold enough bytes for the loop to end.
    for (std::uint64_t at = off - starts_[i]; scratch.size() < n; ++i, at = 0) {
      const ByteView from = parts_[i].From(at);
      scratch.append(Chars(from.Sub(0, std::min<std::uint64_t>(from.size, n - scratch.size()))));
    }
    // The view points into `scratch`, so the caller must keep that string unchanged for as long as
    // it reads the result.
    return AsBytes(scratch);
  }

 private:
  // Views only: the bytes belong to the caller and must outlive this object.
  std::vector<ByteView> parts_;
  std::vector<std::uint64_t> starts_;
  std::uint64_t size_ = 0;
};

std::optional<IccProfile> ParseProfile(const Joined& p) {
  // A view from Sub may point into the string passed to it, so header, table entry and tag have
  // one each. Sharing one would overwrite a view still in use.
  std::string header_copy, entry_copy, tag_copy;
  // 128 bytes of header and the 4-byte tag count after it. Sub gives either the whole range or
  // nothing, so past this check the fixed offsets can be read without further tests.
  const ByteView header = p.Sub(0, 132, header_copy);
  if (header.size == 0 || !header.Matches(36, "acsp")) return std::nullopt;
  IccProfile icc;
  icc.declared_size = *header.U32(0, kBigEndian);
  // Byte 8 is the major version; byte 9 holds two more numbers, one in each half. Bytes 04 20 give
  // "4.2.0".
  const unsigned char major = *header.U8(8), minor = *header.U8(9);
  icc.version =
      std::to_string(major) + "." + std::to_string(minor >> 4) + "." + std::to_string(minor & 15);
  icc.device_class = FourCharacters(header, 12);
  icc.colour_space = FourCharacters(header, 16);
  icc.tag_count = *header.U32(128, kBigEndian);
  // tag_count is only a claim. The first 12-byte entry that lies outside the bytes stops the loop
  // and marks the profile as cut, whatever count was declared.
  for (std::uint64_t i = 0; i < icc.tag_count; ++i) {
    ByteCursor c(p.Sub(132 + 12 * i, 12, entry_copy), kBigEndian);
    const ByteView signature = c.Bytes(4);
    // The offset comes before the size in the entry, and the two initialisers run in this order.
    const std::uint32_t offset = c.U32(), size = c.U32();
    if (!c.ok()) {
      icc.cut = true;
      break;
    }
    if (Chars(signature) != "desc") continue;
    const ByteView tag = p.Sub(offset, size, tag_copy);
    if (tag.size == 0 && size != 0) {
      icc.cut = true;
    } else {
      icc.description = Description(tag);
      // Without a description, only a tag of type 'mluc' marks the profile as cut; another type
      // just leaves the description absent. The entry has been read by now, so its scratch string
      // can be used again.
      icc.cut = !icc.description && p.Sub(offset, 4, entry_copy).Matches(0, "mluc");
    }
    break;
  }
  return icc;
}

// An ICC_PROFILE payload's chunk number and count, and its profile bytes.
struct ChunkHeader {
  int number = 0;
  int count = 0;
  ByteView data;
};

constexpr std::string_view kIccSignature = "ICC_PROFILE\0"sv;

// The signature takes 12 bytes, the number is byte 12, the count byte 13, and the profile bytes
// start at 14. Number and count are passed on unchecked, 0 included; ParseIccChunks judges them.
std::optional<ChunkHeader> ReadChunkHeader(ByteView payload) {
  if (!payload.Matches(0, kIccSignature)) return std::nullopt;
  const auto number = payload.U8(kIccSignature.size());
  const auto count = payload.U8(kIccSignature.size() + 1);
  if (!number || !count) return std::nullopt;
  return ChunkHeader{*number, *count, payload.From(kIccSignature.size() + 2)};
}

// "2", "2, 3", ... with at most eight numbers shown.
std::string NumberList(const std::vector<int>& numbers) {
  std::string s;
  for (std::size_t i = 0; i < numbers.size() && i < 8; ++i)
    s += (i ? ", " : "") + std::to_string(numbers[i]);
  if (numbers.size() > 8) s += ", ...";
  return s;
}

// Makers by the words their Make texts hold (compared without case).
struct Maker {
  std::string_view word;
  std::string_view name;
};
// The words are in lower case because they are looked for in a lowered Make text, and the first
// one found decides.
constexpr Maker kMakers[] = {
    {"canon", "Canon"},         {"nikon", "Nikon"},       {"olympus", "Olympus"},
    {"om digital", "Olympus"},  {"fujifilm", "Fujifilm"}, {"sony", "Sony"},
    {"panasonic", "Panasonic"}, {"pentax", "Pentax"},     {"ricoh", "Ricoh"},
    {"apple", "Apple"},         {"samsung", "Samsung"},   {"casio", "Casio"},
    {"minolta", "Minolta"},     {"leica", "Leica"},       {"sigma", "Sigma"},
    {"kodak", "Kodak"},         {"sanyo", "Sanyo"},       {"hewlett", "HP"},
    {"google", "Google"},       {"huawei", "Huawei"},     {"xiaomi", "Xiaomi"},
};

// Headers that maker notes of some makers start with.
constexpr std::string_view kNoteSignatures[] = {
    "Nikon\0"sv,     "OLYMPUS\0"sv,   "OLYMP\0"sv,     "OM SYSTEM\0"sv, "FUJIFILM"sv,
    "Apple iOS\0"sv, "Panasonic\0"sv, "SONY DSC \0"sv, "SONY CAM \0"sv, "AOC\0"sv,
    "PENTAX \0"sv,   "QVC\0"sv,       "SIGMA\0"sv,     "LEICA\0"sv,     "SANYO\0"sv,
    "RICOH\0"sv,     "Ricoh\0"sv,     "KDK"sv,         "MLT0"sv,        "Kodak"sv,
};

std::string Lower(std::string s) {
  // The cast to unsigned char is needed: std::tolower is undefined for negative values, which
  // bytes above 0x7F are where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string_view AdobeTransformName(int transform) {
  switch (transform) {
    case 0:
      return "none (RGB or CMYK)";
    case 1:
      return "YCbCr";
    case 2:
      return "YCCK";
  }
  return "unknown";
}

// With a single view nothing is copied. Given only a profile's first chunk, a 'desc' tag that lies
// in a later one shows up as `cut`.
std::optional<IccProfile> ParseIccProfile(ByteView p) {
  return ParseProfile(Joined({p}));
}

std::optional<IccAssembly> ParseIccChunks(const std::vector<ByteView>& payloads) {
  std::optional<IccAssembly> out;
  std::vector<ByteView> chunks;  // by number, 1-based at index 0
  std::vector<bool> seen;
  for (ByteView p : payloads) {
    const auto chunk = ReadChunkHeader(p);
    if (!chunk) continue;
    // The first ICC chunk fixes the count that later ones must repeat. It comes from one byte, so
    // there are at most 255 slots.
    if (!out) {
      out.emplace();
      out->count = chunk->count;
      chunks.assign(static_cast<std::size_t>(chunk->count), ByteView{});
      seen.assign(chunks.size(), false);
    }
    // The totals take in each ICC chunk, also after a problem is found; only the sorting into
    // slots stops then, so `problem` keeps the first fault.
    ++out->chunks;
    out->bytes += chunk->data.size;
    if (!out->problem.empty()) continue;
    // The order of the tests matters: n - 1 is a valid index only once the count agrees and n is
    // known to lie in 1 to count.
    const int n = chunk->number;
    if (chunk->count == 0) {
      out->problem = "chunk count 0";
    } else if (chunk->count != out->count) {
      out->problem = "chunk counts disagree: " + std::to_string(out->count) + " and " +
                     std::to_string(chunk->count);
    } else if (n < 1 || n > out->count) {
      out->problem = "chunk number " + std::to_string(n) + " of " + std::to_string(out->count);
    } else if (seen[static_cast<std::size_t>(n - 1)]) {
      out->problem = "chunk " + std::to_string(n) + " twice";
    } else {
      seen[static_cast<std::size_t>(n - 1)] = true;
      chunks[static_cast<std::size_t>(n - 1)] = chunk->data;
    }
  }
  if (!out) return std::nullopt;
  // Looked for only when nothing else is wrong. A count of 3 with chunks 1 and 3 met gives "chunk
  // 2 missing".
  if (out->problem.empty()) {
    std::vector<int> missing;
    for (std::size_t i = 0; i < seen.size(); ++i)
      if (!seen[i]) missing.push_back(static_cast<int>(i) + 1);
    if (!missing.empty())
      out->problem =
          (missing.size() == 1 ? "chunk " : "chunks ") + NumberList(missing) + " missing";
  }
  // With no problem noted, each slot was filled once, and the slots are in number order even if
  // the file has chunk 2 before chunk 1.
  if (out->problem.empty()) out->profile = ParseProfile(Joined(std::move(chunks)));
  return out;
}

std::vector<ExtendedXmpCoverage> CoverExtendedXmp(const std::vector<ExtendedXmp>& parts) {
  std::vector<ExtendedXmpCoverage> out;
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> ranges;  // per GUID
  std::vector<bool> disagree;
  // `out`, `ranges` and `disagree` run in parallel, and this maps a GUID to its place in them. The
  // keys view the strings in `parts`, which stay put, and not the copies in `out`, which can move
  // as it grows.
  std::map<std::string_view, std::size_t> index;
  for (const ExtendedXmp& x : parts) {
    const auto [it, added] = index.try_emplace(x.guid, out.size());
    if (added) {
      ExtendedXmpCoverage& c = out.emplace_back();
      c.guid = x.guid;
      c.full_length = x.full_length;
      ranges.emplace_back();
      disagree.push_back(false);
    }
    ExtendedXmpCoverage& c = out[it->second];
    ++c.parts;
    if (x.full_length != c.full_length) disagree[it->second] = true;
    ranges[it->second].emplace_back(x.offset, std::uint64_t{x.offset} + x.length);
  }
  for (std::size_t g = 0; g < out.size(); ++g) {
    ExtendedXmpCoverage& c = out[g];
    auto& r = ranges[g];
    // By start, so one pass can tell gaps from overlaps. For a full length of 100 and parts 0-40,
    // 30-60 and 80-120 (ends excluded), `held` goes 40, 60, 100 and `covered` 40, 60, 80; the
    // problem reads "bytes 60 to 79 missing".
    std::sort(r.begin(), r.end());
    const std::uint64_t full = c.full_length;
    std::uint64_t held = 0;  // every byte before it is held
    std::optional<std::pair<std::uint64_t, std::uint64_t>> gap;
    bool past = false, overlap = false;
    for (const auto& [from, to] : r) {
      // A part without bytes would otherwise count as an overlap inside a held stretch, or end a
      // gap too early.
      if (to == from) continue;
      past = past || to > full;
      if (from < held) overlap = true;
      if (from > held && held < full && !gap) gap.emplace(held, std::min(from, full));
      const std::uint64_t end = std::min(to, full);
      // Counts only bytes not held before and below the full length, so `covered` can't exceed it.
      if (end > std::max(from, held)) c.covered += end - std::max(from, held);
      held = std::max(held, end);
    }
    // The stretch after the last part. A full length of 0 leaves no gap.
    if (held < full && !gap) gap.emplace(held, full);
    // An overlap is reported as a problem but does not make the extension incomplete.
    c.complete = c.covered == full && !disagree[g] && !past;
    if (disagree[g])
      c.problem = "full lengths disagree";
    else if (gap)
      c.problem = "bytes " + std::to_string(gap->first) + " to " + std::to_string(gap->second - 1) +
                  " missing";
    else if (past)
      c.problem = "a part runs past the full length";
    else if (overlap)
      c.problem = "parts overlap";
  }
  return out;
}

SegmentId IdentifySegment(int marker, ByteView payload) {
  SegmentId id;
  for (const Signature& s : kSignatures) {
    if (s.marker != marker || !payload.Matches(0, s.bytes)) continue;
    id.kind = s.kind;
    id.description = s.description;
    id.signature_length = s.bytes.size();
    break;
  }
  // A CIFF heap file: byte order, header length, then "HEAP".
  if (id.kind.empty() && marker == 0xE0 && payload.Matches(6, "HEAP") &&
      (payload.Matches(0, "II") || payload.Matches(0, "MM"))) {
    // signature_length stays 0 here: the marks checked are spread through the heap's header, so
    // none of the payload is set aside as a signature.
    id.kind = "CIFF";
    id.description = "Canon CIFF heap";
  }
  const std::uint64_t at = id.signature_length;
  if (id.kind == "XMP") {
    id.xmp = DecodeFileText(payload.From(at));
  } else if (id.kind == "ExtendedXMP") {
    ByteCursor c(payload, kBigEndian, at);
    ExtendedXmp x;
    x.guid = Chars(c.Bytes(32));
    x.full_length = c.U32();
    x.offset = c.U32();
    x.data_offset = c.offset();
    // The minimum keeps the unsigned subtraction from wrapping should the offset lie past the end.
    // The header ends at byte 75 (35 of signature, 32 of GUID, two 4-byte numbers), so a payload
    // of 1075 bytes holds a part of 1000.
    x.length = payload.size - std::min<std::uint64_t>(x.data_offset, payload.size);
    if (c.ok()) id.extended_xmp = x;
  } else if (id.kind == "ICC_PROFILE") {
    if (const auto chunk = ReadChunkHeader(payload)) {
      IccChunk& icc = id.icc.emplace();
      icc.number = chunk->number;
      icc.count = chunk->count;
      icc.data_offset = kIccSignature.size() + 2;
      // Only chunk 1 holds the profile's header; the others continue its bytes in the middle.
      if (icc.number == 1) icc.profile = ParseIccProfile(chunk->data);
    }
  } else if (id.kind == "Photoshop") {
    id.photoshop = ParsePhotoshop(payload, at);
  } else if (id.kind == "Adobe") {
    ByteCursor c(payload, kBigEndian, at);
    Adobe a;
    a.version = static_cast<std::uint16_t>(c.U16());
    a.flags0 = static_cast<std::uint16_t>(c.U16());
    a.flags1 = static_cast<std::uint16_t>(c.U16());
    a.transform = static_cast<int>(c.U8());
    // The fields take 7 bytes after the 5 of "Adobe". In a shorter payload the kind is still set
    // but `adobe` stays absent.
    if (c.ok()) id.adobe = a;
  }
  if (id.kind.empty()) id.head_hex = Hex(payload.Sub(0, std::min(payload.size, kHeadBytes)));
  return id;
}

MakerNote IdentifyMakerNote(std::uint64_t offset, ByteView note, ByteView make) {
  MakerNote m;
  m.offset = offset;
  m.length = note.size;
  m.make = DecodeFileText(make.UpToNul()).utf8;
  while (!m.make.empty() && m.make.back() == ' ') m.make.pop_back();
  const std::string lower = Lower(m.make);
  for (const Maker& k : kMakers) {
    // The word may stand anywhere: "NIKON CORPORATION" is lowered and found to hold "nikon".
    if (lower.find(k.word) != std::string::npos) {
      m.maker = k.name;
      break;
    }
  }
  // Tested apart from the Make text, so a note can have a signature without a known maker, or the
  // reverse.
  for (std::string_view s : kNoteSignatures) {
    if (note.Matches(0, s)) {
      m.signature = s;
      break;
    }
  }
  return m;
}

}  // namespace kalvoren::decode
