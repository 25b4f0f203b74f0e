// What the map's JSON writer writes, for the check against its schema.
#pragma once

#include <string>

namespace kalvoren {

// A JSON object: for each kind of object the schema names, the members the
// writer may write in it, in the order written.
std::string MapJsonFields();

}  // namespace kalvoren
