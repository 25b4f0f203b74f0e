// The file map made from a document: the document's nodes say what lies
// where, and the map's readers of analysis/map read each structure from the
// view of its node, so that the map holds every image, segment and scan of
// the file whatever the report's walk reads of it.
#pragma once

#include <string_view>
#include <vector>

#include "Recorder.h"
#include "kalvoren/Document.h"
#include "kalvoren/FileMap.h"

class CAnalysisContext;

namespace kalvoren::map {

// Takes a map piece by piece as it is made, in file order.
class MapPieces {
 public:
  // Its offset, length and MPF mark set; no segment yet.
  virtual void BeginImage(const Image& image) = 0;
  virtual void TakeSegment(const Segment& segment) = 0;
  // What follows the segments: quality, ICC profile, extended XMP,
  // unaccounted bytes (the segments are not kept).
  virtual void EndImage(const Image& image) = 0;

 protected:
  ~MapPieces() = default;
};

// The ERROR lines of the report's walk over the document's bytes (at hidden
// levels: the errors are the same at every level), run on `ctx`.
std::vector<ErrorAt> WalkErrors(CAnalysisContext& ctx, const Document& doc);

// The map of `doc`, made with `ctx`'s readers. Without `pieces` the map is
// whole, `errors` last, up to kMaxMapNodes nodes in all; with them its
// images go to `pieces` as they are made and the map returned holds the
// rest (the trailers, unaccounted bytes and thumbnail, no errors), with no
// limit.
FileMap BuildFromDocument(CAnalysisContext& ctx, const Document& doc, std::string_view path,
                          MapPieces* pieces, const std::vector<ErrorAt>& errors);

// Errors as the map gives them.
ReportError ToReportError(const ErrorAt& e);

}  // namespace kalvoren::map
