// The map as JSON. Key names are a contract (schema/kalvoren-map.schema.json):
// add, never rename.
#include <nlohmann/json.hpp>

#include "kalvoren/Kalvoren.h"

namespace kalvoren {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kHex[] = "0123456789abcdef";

std::string Hex(std::string_view bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

// Whether the bytes are UTF-8 that a JSON string can carry unchanged.
bool IsUtf8(std::string_view s) {
  try {
    (void)Json(s).dump();
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

template <class T>
void PutOptional(Json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

Json ToJson(const Text& t) {
  return Json{{"offset", t.offset},
              {"length", t.length},
              {"value", t.value},
              {"encoding", ToString(t.encoding)}};
}

Json ToJson(const Frame& f) {
  Json j = Json::object();
  PutOptional(j, "precision", f.precision);
  PutOptional(j, "height", f.height);
  PutOptional(j, "width", f.width);
  PutOptional(j, "component_count", f.component_count);
  Json cs = Json::array();
  for (const auto& c : f.components)
    cs.push_back({{"id", c.id},
                  {"horizontal_sampling", c.horizontal_sampling},
                  {"vertical_sampling", c.vertical_sampling},
                  {"quantization_table", c.quantization_table}});
  j["components"] = std::move(cs);
  return j;
}

Json ToJson(const QualityEstimate& q) {
  Json j{{"method", q.method}, {"quality", q.quality}};
  if (q.quality_high != q.quality) j["quality_high"] = q.quality_high;
  j["distance"] = q.distance;
  j["equal_elements"] = q.equal_elements;
  return j;
}

Json ToJson(const ImageQuality& q) {
  Json j{{"overall", ToJson(q.overall)}};
  if (q.luminance) j["luminance"] = ToJson(*q.luminance);
  if (q.chrominance) j["chrominance"] = ToJson(*q.chrominance);
  return j;
}

Json ToJson(const QuantizationTables& q) {
  Json tables = Json::array();
  for (const auto& t : q.tables) {
    Json j{{"offset", t.offset}, {"id", t.id}, {"precision", t.precision}, {"values", t.values}};
    if (t.quality) j["quality"] = ToJson(*t.quality);
    tables.push_back(std::move(j));
  }
  return tables;
}

Json ToJson(const AppSegment& a) {
  Json j = Json::object();
  if (!a.kind.empty()) j["kind"] = a.kind;
  if (!a.description.empty()) j["description"] = a.description;
  if (a.xmp) j["xmp"] = ToJson(*a.xmp);
  if (a.icc) {
    const IccProfileInfo& i = *a.icc;
    Json icc{{"chunk_number", i.chunk_number}, {"chunk_count", i.chunk_count}};
    if (i.profile_size) {
      icc["profile_size"] = *i.profile_size;
      icc["version"] = i.version;
      icc["device_class"] = i.device_class;
      icc["colour_space"] = i.colour_space;
    }
    if (i.description) icc["description"] = *i.description;
    icc["cut"] = i.cut;
    j["icc"] = std::move(icc);
  }
  if (a.photoshop) {
    Json list = Json::array();
    for (const auto& r : *a.photoshop) {
      Json x{{"id", r.id}};
      if (!r.id_name.empty()) x["id_name"] = r.id_name;
      x["type"] = r.type;
      if (!r.name.empty()) x["name"] = r.name;
      x["data_offset"] = r.data_offset;
      x["size"] = r.size;
      x["cut"] = r.cut;
      list.push_back(std::move(x));
    }
    j["photoshop"] = std::move(list);
  }
  if (a.adobe)
    j["adobe"] = {{"version", a.adobe->version},
                  {"flags0", a.adobe->flags0},
                  {"flags1", a.adobe->flags1},
                  {"transform", a.adobe->transform},
                  {"transform_name", a.adobe->transform_name}};
  if (!a.head_hex.empty()) j["head_hex"] = a.head_hex;
  return j;
}

Json ToJson(const HuffmanTables& h) {
  Json tables = Json::array();
  for (const auto& t : h.tables)
    tables.push_back({{"offset", t.offset},
                      {"class", t.table_class},
                      {"id", t.id},
                      {"counts", t.counts},
                      {"symbols", t.symbols}});
  return tables;
}

Json ToJson(const Scan& s) {
  Json j = Json::object();
  Json cs = Json::array();
  for (const auto& c : s.components)
    cs.push_back({{"id", c.id}, {"dc_table", c.dc_table}, {"ac_table", c.ac_table}});
  j["components"] = std::move(cs);
  PutOptional(j, "spectral_start", s.spectral_start);
  PutOptional(j, "spectral_end", s.spectral_end);
  PutOptional(j, "approximation_high", s.approximation_high);
  PutOptional(j, "approximation_low", s.approximation_low);
  j["data"] = {{"offset", s.data_offset},
               {"length", s.data_length},
               {"restart_markers", s.restart_markers},
               {"ended", s.ended}};
  return j;
}

Json ToJson(const Jfif& f) {
  Json j = Json::object();
  PutOptional(j, "version_major", f.version_major);
  PutOptional(j, "version_minor", f.version_minor);
  PutOptional(j, "units", f.units);
  PutOptional(j, "x_density", f.x_density);
  PutOptional(j, "y_density", f.y_density);
  return j;
}

Json ToJson(const Jfxx& f) {
  return Json{{"extension_code", f.extension_code},
              {"thumbnail_offset", f.thumbnail_offset},
              {"thumbnail_length", f.thumbnail_length}};
}

Json RationalJson(const Rational& r) {
  return Json::array({r.numerator, r.denominator});
}

// A count-1 number or rational stands alone; longer values are arrays.
Json ValueJson(const ExifValue& v) {
  struct Visitor {
    Json operator()(std::monostate) const { return nullptr; }
    Json operator()(const std::vector<std::int64_t>& n) const {
      if (n.size() == 1) return n[0];
      return n;
    }
    Json operator()(const std::vector<Rational>& r) const {
      if (r.size() == 1) return RationalJson(r[0]);
      Json a = Json::array();
      for (const auto& x : r) a.push_back(RationalJson(x));
      return a;
    }
    Json operator()(const Text& t) const { return t.value; }
    Json operator()(const std::string& hex) const { return Json{{"hex", hex}}; }
  };
  return std::visit(Visitor{}, v);
}

Json ToJson(const Exif& e) {
  Json ifds = Json::array();
  for (const auto& ifd : e.ifds) {
    Json entries = Json::array();
    for (const auto& x : ifd.entries) {
      Json j{{"offset", x.offset}, {"tag", x.tag}};
      if (!x.name.empty()) j["name"] = x.name;
      j["type"] = x.type;
      j["count"] = x.count;
      j["value_offset"] = x.value_offset;
      j["value"] = ValueJson(x.value);
      if (const auto* t = std::get_if<Text>(&x.value)) j["text"] = ToJson(*t);
      if (!x.interpretation.empty()) j["interpretation"] = x.interpretation;
      if (x.decoded_text)
        j["decoded_text"] = {{"code", x.decoded_text->code},
                             {"value", x.decoded_text->value},
                             {"encoding", ToString(x.decoded_text->encoding)}};
      entries.push_back(std::move(j));
    }
    ifds.push_back({{"name", ifd.name},
                    {"offset", ifd.offset},
                    {"entry_count", ifd.entry_count},
                    {"entries", std::move(entries)}});
  }
  Json j{{"byte_order", ToString(e.byte_order)},
         {"tiff_offset", e.tiff_offset},
         {"ifds", std::move(ifds)}};
  if (e.gps) {
    const Gps& g = *e.gps;
    Json gps = Json::object();
    PutOptional(gps, "latitude", g.latitude);
    PutOptional(gps, "longitude", g.longitude);
    PutOptional(gps, "altitude", g.altitude);
    if (!g.utc.empty()) gps["utc"] = g.utc;
    Json fields = Json::array();
    for (const auto& f : g.fields) {
      Json x{{"tag", f.tag}};
      if (!f.name.empty()) x["name"] = f.name;
      x["value"] = f.value;
      fields.push_back(std::move(x));
    }
    gps["fields"] = std::move(fields);
    Json problems = Json::array();
    for (const auto& p : g.problems) problems.push_back({{"tag", p.tag}, {"reason", p.reason}});
    gps["problems"] = std::move(problems);
    j["gps"] = std::move(gps);
  }
  if (e.maker_note) {
    const MakerNote& m = *e.maker_note;
    Json note{{"offset", m.offset}, {"length", m.length}, {"make", m.make}};
    if (!m.maker.empty()) note["maker"] = m.maker;
    if (!m.signature.empty()) note["signature"] = m.signature;
    j["maker_note"] = std::move(note);
  }
  return j;
}

Json ToJson(const CiffHeap& h);

Json ToJson(const CiffRecord& r) {
  Json j{{"entry_offset", r.entry_offset}, {"type", r.type}};
  if (!r.name.empty()) j["name"] = r.name;
  j["storage"] = r.in_record ? "record" : "heap";
  j["offset"] = r.offset;
  j["length"] = r.length;
  if (r.text) j["text"] = ToJson(*r.text);
  if (!r.numbers.empty()) j["numbers"] = r.numbers;
  if (!r.interpretation.empty()) j["interpretation"] = r.interpretation;
  if (!r.heaps.empty()) {
    Json heaps = Json::array();
    for (const auto& h : r.heaps) heaps.push_back(ToJson(h));
    j["heaps"] = std::move(heaps);
  }
  return j;
}

Json ToJson(const CiffHeap& h) {
  Json records = Json::array();
  for (const auto& r : h.records) records.push_back(ToJson(r));
  return Json{{"offset", h.offset},
              {"length", h.length},
              {"depth", h.depth},
              {"records", std::move(records)}};
}

Json ToJson(const Ciff& c) {
  Json j{{"byte_order", ToString(c.byte_order)}, {"header_offset", c.header_offset}};
  if (c.type) j["type"] = ToJson(*c.type);
  if (c.sub_type) j["sub_type"] = ToJson(*c.sub_type);
  Json heaps = Json::array();
  for (const auto& h : c.heaps) heaps.push_back(ToJson(h));
  j["heaps"] = std::move(heaps);
  return j;
}

Json ToJson(const App12& a) {
  Json sections = Json::array();
  for (const auto& s : a.sections) {
    Json records = Json::array();
    for (const auto& r : s.records)
      records.push_back({{"offset", r.offset}, {"key", r.key}, {"value", ToJson(r.value)}});
    sections.push_back({{"offset", s.offset}, {"name", s.name}, {"records", std::move(records)}});
  }
  return Json{{"maker", a.maker}, {"sections", std::move(sections)}};
}

// Each kind of content under a key of its own.
void PutContent(Json& j, const SegmentContent& c) {
  struct Visitor {
    Json& j;
    void operator()(std::monostate) const {}
    void operator()(const Frame& f) const { j["frame"] = ToJson(f); }
    void operator()(const QuantizationTables& q) const { j["quantization_tables"] = ToJson(q); }
    void operator()(const HuffmanTables& h) const { j["huffman_tables"] = ToJson(h); }
    void operator()(const RestartInterval& r) const { j["restart_interval"] = r.interval; }
    void operator()(const Scan& s) const { j["scan"] = ToJson(s); }
    void operator()(const Jfif& f) const { j["jfif"] = ToJson(f); }
    void operator()(const Jfxx& f) const { j["jfxx"] = ToJson(f); }
    void operator()(const Comment& c) const { j["comment"] = ToJson(c.text); }
    void operator()(const Exif& e) const { j["exif"] = ToJson(e); }
    void operator()(const Ciff& c) const { j["ciff"] = ToJson(c); }
    void operator()(const App12& a) const { j["app12"] = ToJson(a); }
  };
  std::visit(Visitor{j}, c);
}

}  // namespace

std::string ToJson(const FileMap& map) {
  Json j = Json::object();
  if (IsUtf8(map.path)) {
    j["path"] = map.path;
  } else {
    // Shown with U+FFFD where it is not UTF-8; its bytes beside it.
    j["path"] = Json::parse(Json(map.path).dump(-1, ' ', false, Json::error_handler_t::replace));
    j["path_hex"] = Hex(map.path);
  }
  j["size"] = map.size;
  Json images = Json::array();
  for (const auto& image : map.images) {
    Json segments = Json::array();
    for (const auto& s : image.segments) {
      Json seg{{"offset", s.offset}, {"marker", s.marker}};
      if (!s.name.empty()) seg["name"] = s.name;
      if (s.length) seg["length"] = *s.length;
      PutContent(seg, s.content);
      if (s.app) seg["app"] = ToJson(*s.app);
      segments.push_back(std::move(seg));
    }
    Json img{{"offset", image.offset}, {"segments", std::move(segments)}};
    if (image.quality) img["quality"] = ToJson(*image.quality);
    images.push_back(std::move(img));
  }
  j["images"] = std::move(images);
  if (map.thumbnail) {
    const Thumbnail& t = *map.thumbnail;
    j["thumbnail"] = {{"kind", ToString(t.kind)},
                      {"offset", t.offset},
                      {"length", t.length},
                      {"inside_file", t.inside_file}};
  } else {
    j["thumbnail"] = nullptr;
  }
  Json errors = Json::array();
  for (const auto& e : map.errors)
    errors.push_back({{"offset", e.offset}, {"key", e.key}, {"message", e.message}});
  j["errors"] = std::move(errors);
  j["truncated"] = map.truncated;
  // Every string put in is UTF-8; replace guards the one rule the types
  // cannot enforce.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kalvoren
