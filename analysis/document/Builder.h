// The decode's writer of the node tape, and the readers of the families of
// segments it hands each segment to. Every reader gets the bytes of its
// structure as a view cut out of the file's view, with the file offset of
// that view's first byte, so no reader can read past its segment whatever
// the offsets inside it say.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Bytes.h"
#include "kalvoren/Document.h"

namespace kalvoren {

// A located view: the bytes and the file offset of the first of them.
struct Located {
  ByteView bytes;
  std::uint64_t at = 0;  // file offset of bytes.data[0]

  Located Sub(std::uint64_t off, std::uint64_t n) const { return {bytes.Sub(off, n), at + off}; }
  Located From(std::uint64_t off) const { return {bytes.From(off), at + off}; }
  std::uint32_t Offset(std::uint64_t off) const { return static_cast<std::uint32_t>(at + off); }
};

class DocumentBuilder {
 public:
  explicit DocumentBuilder(Document& doc) : doc_(doc) {}

  static std::shared_ptr<const unsigned char[]> Owner(const Document& doc) { return doc.owner_; }

  void Begin(std::shared_ptr<const unsigned char[]> owner, const unsigned char* data,
             std::size_t size, std::uint64_t file_size) {
    doc_.owner_ = std::move(owner);
    doc_.data_ = data;
    doc_.size_ = size;
    doc_.file_size_ = file_size;
    // A camera file's document is some tens to a hundred and more nodes:
    // room for them at once spares the tape's first few doublings.
    doc_.nodes_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(128, size / 16 + 8)));
  }

  // A node with children to come: they are the nodes added until Close.
  std::uint32_t Open(NodeKind kind, std::uint64_t offset, std::uint64_t length,
                     std::uint16_t code = 0) {
    const std::uint32_t i = Leaf(kind, offset, length, code);
    open_ = i;
    return i;
  }
  void Close(std::uint32_t i) {
    Node& n = doc_.nodes_[i];
    n.next = Count();
    open_ = n.parent;
  }
  std::uint32_t Leaf(NodeKind kind, std::uint64_t offset, std::uint64_t length,
                     std::uint16_t code = 0, std::uint32_t a = 0, std::uint32_t b = 0,
                     std::uint32_t c = 0, std::uint8_t flags = 0) {
    const std::uint32_t i = Count();
    Node n;
    n.offset = static_cast<std::uint32_t>(offset);
    n.length = static_cast<std::uint32_t>(length);
    n.next = i + 1;
    n.parent = open_;
    n.kind = kind;
    n.flags = flags;
    n.code = code;
    n.a = a;
    n.b = b;
    n.c = c;
    doc_.nodes_.push_back(n);
    return i;
  }
  Node& At(std::uint32_t i) { return doc_.nodes_[i]; }
  std::uint32_t Count() const { return static_cast<std::uint32_t>(doc_.nodes_.size()); }
  std::uint32_t OpenNode() const { return open_; }

  std::vector<ImageFacts>& Images() { return doc_.images_; }
  std::vector<QuantTableFacts>& Quant() { return doc_.quant_; }

  // Drops what was added since the mark (a candidate that proved no image).
  struct Mark {
    std::uint32_t nodes, images, quant, open;
  };
  Mark Here() const {
    return {Count(), static_cast<std::uint32_t>(doc_.images_.size()),
            static_cast<std::uint32_t>(doc_.quant_.size()), open_};
  }
  void Rewind(const Mark& m) {
    doc_.nodes_.resize(m.nodes);
    doc_.images_.resize(m.images);
    doc_.quant_.resize(m.quant);
    open_ = m.open;
  }

 private:
  Document& doc_;
  std::uint32_t open_ = kNoNode;
};

namespace document {

// Where an image's thumbnail and MPF images were found by the segment readers.
struct ImageNotes {
  ThumbnailSource thumbnail = ThumbnailSource::kNone;
  std::uint64_t thumbnail_offset = 0;
  std::uint64_t thumbnail_length = 0;
  std::vector<std::uint32_t> mpf_entries;  // kMpfEntry nodes
};

// APP1 Exif: `tiff` from the byte-order mark to the segment end.
void DecodeTiff(DocumentBuilder& b, Located tiff, bool mpf, ImageNotes& notes);
// APP0 CIFF: `file` from the byte-order mark to the segment end.
void DecodeCiff(DocumentBuilder& b, Located file);
// APP12: `text` the payload (after the length field).
void DecodeApp12(DocumentBuilder& b, Located text);

}  // namespace document
}  // namespace kalvoren
