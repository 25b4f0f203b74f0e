#include "Exif.h"

#include <algorithm>

#include "Decoded.h"
#include "decode/Ifd.h"

namespace kalvoren::map {
namespace {

struct TagName {
  std::uint16_t tag;
  const char* name;
};

// TIFF 6.0 and Exif 2.3 names, sorted by tag.
constexpr TagName kTagNames[] = {
    {254, "NewSubfileType"},
    {256, "ImageWidth"},
    {257, "ImageLength"},
    {258, "BitsPerSample"},
    {259, "Compression"},
    {262, "PhotometricInterpretation"},
    {270, "ImageDescription"},
    {271, "Make"},
    {272, "Model"},
    {273, "StripOffsets"},
    {274, "Orientation"},
    {277, "SamplesPerPixel"},
    {278, "RowsPerStrip"},
    {279, "StripByteCounts"},
    {282, "XResolution"},
    {283, "YResolution"},
    {284, "PlanarConfiguration"},
    {296, "ResolutionUnit"},
    {301, "TransferFunction"},
    {305, "Software"},
    {306, "DateTime"},
    {315, "Artist"},
    {318, "WhitePoint"},
    {319, "PrimaryChromaticities"},
    {513, "JPEGInterchangeFormat"},
    {514, "JPEGInterchangeFormatLength"},
    {529, "YCbCrCoefficients"},
    {530, "YCbCrSubSampling"},
    {531, "YCbCrPositioning"},
    {532, "ReferenceBlackWhite"},
    {33432, "Copyright"},
    {33434, "ExposureTime"},
    {33437, "FNumber"},
    {34665, "ExifIFDPointer"},
    {34850, "ExposureProgram"},
    {34852, "SpectralSensitivity"},
    {34853, "GPSInfoIFDPointer"},
    {34855, "PhotographicSensitivity"},
    {34856, "OECF"},
    {34864, "SensitivityType"},
    {36864, "ExifVersion"},
    {36867, "DateTimeOriginal"},
    {36868, "DateTimeDigitized"},
    {37121, "ComponentsConfiguration"},
    {37122, "CompressedBitsPerPixel"},
    {37377, "ShutterSpeedValue"},
    {37378, "ApertureValue"},
    {37379, "BrightnessValue"},
    {37380, "ExposureBiasValue"},
    {37381, "MaxApertureValue"},
    {37382, "SubjectDistance"},
    {37383, "MeteringMode"},
    {37384, "LightSource"},
    {37385, "Flash"},
    {37386, "FocalLength"},
    {37396, "SubjectArea"},
    {37500, "MakerNote"},
    {37510, "UserComment"},
    {37520, "SubSecTime"},
    {37521, "SubSecTimeOriginal"},
    {37522, "SubSecTimeDigitized"},
    {40091, "XPTitle"},
    {40092, "XPComment"},
    {40093, "XPAuthor"},
    {40094, "XPKeywords"},
    {40095, "XPSubject"},
    {40960, "FlashpixVersion"},
    {40961, "ColorSpace"},
    {40962, "PixelXDimension"},
    {40963, "PixelYDimension"},
    {40964, "RelatedSoundFile"},
    {40965, "InteroperabilityIFDPointer"},
    {41483, "FlashEnergy"},
    {41484, "SpatialFrequencyResponse"},
    {41486, "FocalPlaneXResolution"},
    {41487, "FocalPlaneYResolution"},
    {41488, "FocalPlaneResolutionUnit"},
    {41492, "SubjectLocation"},
    {41493, "ExposureIndex"},
    {41495, "SensingMethod"},
    {41728, "FileSource"},
    {41729, "SceneType"},
    {41730, "CFAPattern"},
    {41985, "CustomRendered"},
    {41986, "ExposureMode"},
    {41987, "WhiteBalance"},
    {41988, "DigitalZoomRatio"},
    {41989, "FocalLengthIn35mmFilm"},
    {41990, "SceneCaptureType"},
    {41991, "GainControl"},
    {41992, "Contrast"},
    {41993, "Saturation"},
    {41994, "Sharpness"},
    {41995, "DeviceSettingDescription"},
    {41996, "SubjectDistanceRange"},
    {42016, "ImageUniqueID"},
    {42032, "CameraOwnerName"},
    {42033, "BodySerialNumber"},
    {42034, "LensSpecification"},
    {42035, "LensMake"},
    {42036, "LensModel"},
    {42037, "LensSerialNumber"},
};

ExifValue Decode(int type, ByteView bytes, std::uint64_t count, int order,
                 std::uint64_t file_offset) {
  ByteCursor c(bytes, order);
  switch (type) {
    case 1:    // BYTE
    case 3:    // SHORT
    case 4:    // LONG
    case 6:    // SBYTE
    case 8:    // SSHORT
    case 9: {  // SLONG
      std::vector<std::int64_t> v;
      v.reserve(static_cast<std::size_t>(count));
      for (std::uint64_t i = 0; i < count; ++i) {
        if (type == 1) v.push_back(c.U8());
        if (type == 3) v.push_back(c.U16());
        if (type == 4) v.push_back(c.U32());
        if (type == 6) v.push_back(static_cast<std::int8_t>(c.U8()));
        if (type == 8) v.push_back(static_cast<std::int16_t>(c.U16()));
        if (type == 9) v.push_back(static_cast<std::int32_t>(c.U32()));
      }
      return v;
    }
    case 5:     // RATIONAL
    case 10: {  // SRATIONAL
      std::vector<Rational> v;
      v.reserve(static_cast<std::size_t>(count));
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t n = c.U32();
        const std::uint32_t d = c.U32();
        if (type == 5)
          v.push_back({n, d});
        else
          v.push_back({static_cast<std::int32_t>(n), static_cast<std::int32_t>(d)});
      }
      return v;
    }
    case 2: {  // ASCII, up to its NUL
      const ByteView text = bytes.UpToNul();
      return DecodeText(file_offset, text.data, text.size);
    }
    default: {
      std::string hex;
      AppendHex(hex, bytes.data, bytes.size);
      return hex;
    }
  }
}

std::string IfdName(int index, bool exif_ifd) {
  if (exif_ifd) return "Exif IFD";
  return "IFD" + std::to_string(index);
}

}  // namespace

std::string_view ExifTagName(int tag) {
  const auto it = std::lower_bound(std::begin(kTagNames), std::end(kTagNames), tag,
                                   [](const TagName& t, int v) { return t.tag < v; });
  if (it == std::end(kTagNames) || it->tag != tag) return {};
  return it->name;
}

void RecordExifHeader(Recorder& r, ByteView tiff, int order) {
  auto* e = r.Content<Exif>();
  if (e == nullptr) return;
  e->byte_order = order == kBigEndian ? ByteOrder::kBig : ByteOrder::kLittle;
  e->tiff_offset = r.OffsetOf(tiff.data);
  r.Shown().Clear();
}

void RecordIfd(Recorder& r, ByteView tiff, std::uint32_t offset, int index, bool exif_ifd,
               int entry_count) {
  auto* e = r.Content<Exif>();
  if (e == nullptr || !r.Room()) return;
  Ifd& ifd = e->ifds.emplace_back();
  ifd.name = IfdName(index, exif_ifd);
  ifd.offset = r.OffsetOf(tiff.data) + offset;
  ifd.entry_count = entry_count;
  // Room for the entries that can lie inside the segment, made once.
  const std::uint64_t fit = tiff.Has(offset, 2) ? (tiff.size - offset - 2) / 12 : 0;
  ifd.entries.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(fit, entry_count > 0 ? static_cast<std::uint64_t>(entry_count) : 0)));
}

ExifEntry* RecordExifEntry(Recorder& r, ByteView tiff, ByteView entry, int order) {
  auto* e = r.Content<Exif>();
  if (e == nullptr || e->ifds.empty() || !r.Room()) return nullptr;
  ByteCursor c(entry, order);
  ExifEntry& x = e->ifds.back().entries.emplace_back();
  x.offset = r.OffsetOf(entry.data);
  x.tag = static_cast<int>(c.U16());
  x.name = ExifTagName(x.tag);
  x.type = static_cast<int>(c.U16());
  x.count = c.U32();
  const ByteView field = c.Bytes(4);
  const std::uint64_t unit = decode::FieldTypeSize(static_cast<std::uint16_t>(x.type));
  // Unknown types are given as the 4 bytes of the value field.
  const std::uint64_t size = unit == 0 ? 4 : unit * x.count;
  x.value_length = size;
  ByteView value;
  if (size <= 4) {
    value = field.Sub(0, size);
    x.value_offset = r.OffsetOf(field.data);
  } else {
    const std::uint32_t at = ByteCursor(field, order).U32();
    value = tiff.Sub(at, size);
    x.value_offset = r.OffsetOf(tiff.data) + at;
    // A value that does not lie inside the segment stays undecoded.
    if (value.size != size) return &x;
    // Bytes another entry shows are not shown again.
    const ShownValues::Verdict v = r.Shown().Consider(x.value_offset, size, x.offset);
    if (!v.show) {
      x.value_shown_at = v.shown_at;
      x.value_cut = !v.shown_at;
      return &x;
    }
  }
  x.value = Decode(x.type, value, unit == 0 ? 1 : x.count, order, r.OffsetOf(value.data));
  DecodeEntryText(x, value, order);
  return &x;
}

void SetInterpretation(ExifEntry& e, std::string_view cp932_lines) {
  e.interpretation = ReportLinesText(cp932_lines, "Exif >>> ");
}

}  // namespace kalvoren::map
