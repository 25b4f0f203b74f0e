// What the document's JSON writes of each node kind, for the test that holds
// it against the schema.
#pragma once

#include <string>

namespace kalvoren {

// {"kind name": ["field", ...], ...}: the fields each kind may write beside
// kind, offset, length, flags and children.
std::string DocumentJsonFields();

}  // namespace kalvoren
