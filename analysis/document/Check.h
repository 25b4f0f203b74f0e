// The shape every document has, whatever the file: checked by the tests and
// the fuzz targets on every input.
#pragma once

#include <string>

#include "kalvoren/Document.h"

namespace kalvoren::document {

// The first fault found, or empty: the root holds the decoded bytes; its
// children tile them (every byte in exactly one top-level node); an image's
// children tile the image; every node lies inside its parent and the file;
// the tape's links are consistent (each subtree ends inside its parent's).
std::string CheckShape(const Document& doc);

}  // namespace kalvoren::document
