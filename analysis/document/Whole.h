// A document decoded with parts left out (DocumentParts) serves the report,
// which needs none of them; a view that shows them decodes the same bytes
// again whole rather than print figures that were never made.
#pragma once

#include "kalvoren/Document.h"

namespace kalvoren {

bool PartsLeftOut(const Document& doc) noexcept;
// The same bytes decoded again with every part; they stay the caller's or
// shared as before.
Document DecodeWhole(const Document& doc);

}  // namespace kalvoren
