// The checks of the fuzz targets that look at outputs rather than make them.
// They are built without the fuzzer's coverage (Checks.cpp), so that neither
// their cost nor their branches (a JSON parser's) steer the search.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "kalvoren/Document.h"

namespace kalvoren::fuzz {

// Where `s` is not strict UTF-8 (no overlong forms, no surrogates, nothing
// past U+10FFFF) or holds a control character other than LF: C0, DEL, C1.
// Gives the index, or npos.
std::size_t ShownFault(std::string_view s);

// What is wrong with `json`: it does not parse, strictly, or is not its own
// compact dump as the writers make it. Empty when nothing is.
std::string JsonFault(const std::string& json);

// The heap `work` takes at its peak, beyond what was held before it (what
// it leaves held counts), and the time it takes.
struct Cost {
  std::size_t peak_bytes = 0;
  std::chrono::nanoseconds time{};
};
Cost Measure(const std::function<void()>& work);

// Whether two decodes made the same tape: nodes, images and table values.
bool SameTape(const Document& a, const Document& b);

}  // namespace kalvoren::fuzz
