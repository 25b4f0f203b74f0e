// What an application segment (APP0 to APP15) is, told by its signature, and
// what its header says where the format is known. Nothing here decodes more
// than a listing needs: the XMP packet's text, an ICC profile's header and
// description, the resource blocks of Photoshop, the Adobe colour transform.
// Every structure is read within the payload given; a structure cut short is
// kept as far as it lies inside, and says so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"
#include "decode/Text.h"

namespace kalvoren::decode {

// An ICC profile's header and description. Offsets are from the profile's
// start.
struct IccProfile {
  std::uint32_t declared_size = 0;         // the header's profile size
  std::string version;                     // "4.2.0", "2.1.0"
  std::string device_class;                // 'mntr', 'scnr', ... as four characters
  std::string colour_space;                // 'RGB ', 'GRAY', 'CMYK' ...
  std::uint32_t tag_count = 0;             // as declared
  std::optional<std::string> description;  // the 'desc' tag's text, UTF-8
  bool cut = false;  // the header, tag table or 'desc' tag runs past the bytes given
};

// The 128-byte header and the 'desc' tag (textDescriptionType or
// multiLocalizedUnicodeType, the first record, English where there is one)
// of a profile, or of its first chunk when it comes in several. Nothing
// when fewer than 132 bytes are given or the 'acsp' signature is missing.
std::optional<IccProfile> ParseIccProfile(ByteView profile);

struct IccChunk {
  int number = 0;  // 1-based
  int count = 0;
  std::uint64_t data_offset = 0;      // of the profile bytes, in the payload
  std::optional<IccProfile> profile;  // where the chunk holds the profile's start
};

// A profile stored in several APP2 chunks, put together: `payloads` are the
// ICC_PROFILE segments' payloads in file order (others are passed over).
// The chunks are read in place; only a range of the profile that spans two
// chunks is copied, so no copy is larger than the chunks themselves.
struct IccAssembly {
  int count = 0;            // as the first chunk states
  int chunks = 0;           // ICC_PROFILE chunks met
  std::uint64_t bytes = 0;  // profile bytes they hold between them
  // Why the chunks are not put together: "chunk 2 missing", "chunk 3
  // twice", "chunk counts disagree: 3 and 4"...; empty when every number 1
  // to count came once, all stating that count.
  std::string problem;
  std::optional<IccProfile> profile;  // the whole profile, where put together and it is one
};

// Nothing when no payload is an ICC chunk.
std::optional<IccAssembly> ParseIccChunks(const std::vector<ByteView>& payloads);

struct PhotoshopResource {
  std::uint16_t id = 0;
  std::string_view id_name;       // for the common ids, "" for others
  std::string type;               // "8BIM" and the few others in use
  std::string name;               // the Pascal-string name (UTF-8 read as a file text)
  std::uint32_t size = 0;         // as declared
  std::uint64_t data_offset = 0;  // in the payload
  bool cut = false;               // its data runs past the payload's end
};

struct Photoshop {
  std::vector<PhotoshopResource> resources;
  bool cut = false;  // a resource header is cut by the end, or unknown bytes follow
};

struct Adobe {
  std::uint16_t version = 0;
  std::uint16_t flags0 = 0;
  std::uint16_t flags1 = 0;
  int transform = 0;  // 0 none (RGB or CMYK), 1 YCbCr, 2 YCCK
};
std::string_view AdobeTransformName(int transform);

struct ExtendedXmp {
  std::string guid;  // 32 characters: the MD5 of the whole extension
  std::uint32_t full_length = 0;
  std::uint32_t offset = 0;  // of this part in the whole
  std::uint64_t data_offset = 0;
  std::uint64_t length = 0;  // of this part: the payload's bytes after its header
};

// Whether the parts of one extension (one GUID) hold all of it.
struct ExtendedXmpCoverage {
  std::string guid;
  std::uint32_t full_length = 0;  // as its first part says
  int parts = 0;
  std::uint64_t covered = 0;  // bytes of 0 to full_length that parts hold
  // Every byte of 0 to full_length held, all parts stating that full length
  // and none running past it (parts may overlap).
  bool complete = false;
  // The first thing wrong, in that order: "full lengths disagree", "bytes
  // 65000 to 69999 missing", "a part runs past the full length", "parts
  // overlap"; empty when none.
  std::string problem;
};

// The extensions in the order their first parts come.
std::vector<ExtendedXmpCoverage> CoverExtendedXmp(const std::vector<ExtendedXmp>& parts);

struct SegmentId {
  // "JFIF", "JFXX", "CIFF", "Exif", "XMP", "ExtendedXMP", "ICC_PROFILE",
  // "MPF", "Photoshop", "Adobe", "Ducky", "PictureInfo", or "" when the
  // signature is not known.
  std::string_view kind;
  std::string_view description;        // a few English words for people
  std::uint64_t signature_length = 0;  // bytes of the payload the signature takes
  std::optional<Text> xmp;             // the packet text
  std::optional<ExtendedXmp> extended_xmp;
  std::optional<IccChunk> icc;
  std::optional<Photoshop> photoshop;
  std::optional<Adobe> adobe;
  std::string head_hex;  // unknown segments: the first bytes, e.g. "4d 50 46 00"
};

// Shown in head_hex: at most this many bytes.
constexpr std::size_t kHeadBytes = 16;

// `marker` is the APPn code (0xE0 to 0xEF); `payload` the bytes after the
// length field.
SegmentId IdentifySegment(int marker, ByteView payload);

// The camera maker an Exif maker note belongs to (it is not decoded): the
// maker named by IFD0's Make, and the signature the note itself starts with
// where it has one of the known ones.
struct MakerNote {
  std::uint64_t offset = 0;  // as given: where the note lies
  std::uint64_t length = 0;
  std::string make;            // IFD0's Make as a text, trailing blanks dropped
  std::string_view maker;      // "Canon", "Nikon", ... or "" when not known
  std::string_view signature;  // the note's own header, e.g. "Nikon\0", or ""
};

MakerNote IdentifyMakerNote(std::uint64_t offset, ByteView note, ByteView make);

}  // namespace kalvoren::decode
