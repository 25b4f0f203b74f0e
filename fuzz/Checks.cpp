// Built without the fuzzer's coverage: see Checks.h.
#include "Checks.h"

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

namespace kalvoren::fuzz {
namespace {

// A compact dump as the map's writer makes it: nlohmann's, with DEL, the C1
// controls and U+2028/U+2029 escaped as well, which nlohmann leaves raw.
std::string CompactDump(const nlohmann::ordered_json& j) {
  const std::string d = j.dump();
  std::string out;
  out.reserve(d.size());
  char hex[8];
  for (std::size_t i = 0; i < d.size(); ++i) {
    const auto c = static_cast<unsigned char>(d[i]);
    // Past the end this gives 0, which none of the ranges below accept, so a sequence cut short is
    // copied as it is.
    const auto at = [&](std::size_t k) -> unsigned {
      return i + k < d.size() ? static_cast<unsigned char>(d[i + k]) : 0u;
    };
    unsigned code = 0;
    std::size_t n = 0;
    if (c == 0x7F) {
      code = c;
      n = 1;
    } else if (c == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F) {
      code = at(1);
      n = 2;
    } else if (c == 0xE2 && at(1) == 0x80 && (at(2) == 0xA8 || at(2) == 0xA9)) {
      // The last byte's low bits complete the code: A8 - 80 = 28, so E2 80 A8 gives 2028.
      code = 0x2000u | (at(2) - 0x80u);
      n = 3;
    }
    if (n == 0) {
      out.push_back(d[i]);
      continue;
    }
    std::snprintf(hex, sizeof hex, "\\u%04x", code);
    out += hex;
    // The loop's own ++i steps over the remaining byte of the sequence.
    i += n - 1;
  }
  return out;
}

// The heap held, counted by the sanitizer's hooks, and its peak since the
// last Measure began. Signed: blocks allocated before the hooks were in
// place are taken off when freed. Relaxed: other threads (the fuzzer's)
// allocate little and seldom.
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> peak{0};

void OnMalloc(const volatile void*, std::size_t size) {
  const std::int64_t n = static_cast<std::int64_t>(size);
  const std::int64_t now = held.fetch_add(n, std::memory_order_relaxed) + n;
  std::int64_t was = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads `was`, so the loop ends once the peak is stored or another thread
  // has set one at least as high.
  while (now > was && !peak.compare_exchange_weak(was, now, std::memory_order_relaxed)) {
  }
}

void OnFree(const volatile void* p) {
  const void* block = const_cast<const void*>(p);
  // Only blocks the sanitizer's allocator owns have a size to ask for; the hook is given the
  // pointer alone.
  if (block == nullptr || __sanitizer_get_ownership(block) == 0) return;
  held.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(block)),
                 std::memory_order_relaxed);
}

}  // namespace

// Decodes one sequence at a time: the lead byte gives the length and the top bits, and each
// continuation byte adds six more. The index returned is that of the sequence's first byte, even
// when a later byte is at fault.
std::size_t ShownFault(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n') || c == 0x7F) return i;
      ++i;
      continue;
    }
    std::size_t n = 0;
    std::uint32_t code = 0;
    // Leads C0 and C1 could only begin overlong forms, and those above F4 only codes past
    // U+10FFFF, so they fall through to the fault.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      code = c & 0x07u;
    } else {
      return i;
    }
    if (s.size() - i < n) return i;
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return i;
      code = code << 6 | (d & 0x3Fu);
    }
    // Judged on the decoded code: E0 80 80 gives 0, under 0x800 and so overlong, while C2 85 gives
    // 0x85, a C1 control.
    if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF) || (code >= 0x80 && code <= 0x9F))
      return i;
    i += n;
  }
  return std::string_view::npos;
}

std::string JsonFault(const std::string& json) {
  nlohmann::ordered_json parsed;
  try {
    parsed = nlohmann::ordered_json::parse(json);
  } catch (const nlohmann::json::exception& e) {
    return std::string("does not parse: ") + e.what();
  }
  // The ordered type keeps keys as they were read, so the dump can be compared byte for byte;
  // extra white space, for one, makes it differ.
  if (CompactDump(parsed) != json) return "is not its own compact dump";
  return {};
}

// `held` and `peak` are shared by the whole process, so calls must not overlap or nest: each one
// resets the peak.
Cost Measure(const std::function<void()>& work) {
  // Static, so the hooks go in once, at the first call; installed again, they would count each
  // block twice.
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  if (!hooked) std::fprintf(stderr, "no allocator hooks: the heap is not measured\n");
  const std::int64_t before = held.load(std::memory_order_relaxed);
  // Starting from what is held now keeps an earlier, higher peak out of this result: with 100
  // bytes before and a top of 350, the cost is 250.
  peak.store(before, std::memory_order_relaxed);
  const auto start = std::chrono::steady_clock::now();
  work();
  Cost cost;
  cost.time = std::chrono::steady_clock::now() - start;
  const std::int64_t top = peak.load(std::memory_order_relaxed);
  cost.peak_bytes = top > before ? static_cast<std::size_t>(top - before) : 0;
  return cost;
}

bool SameTape(const Document& a, const Document& b) {
  if (a.Nodes().size != b.Nodes().size || a.Images().size != b.Images().size ||
      a.QuantTables().size != b.QuantTables().size)
    return false;
  // The counts are known to be equal here, so one size serves both; an empty tape is skipped
  // because memcmp must not be given a null pointer, even for no bytes.
  if (a.Nodes().size != 0 &&
      std::memcmp(a.Nodes().data, b.Nodes().data, a.Nodes().size * sizeof(Node)) != 0)
    return false;
  for (std::size_t i = 0; i < a.QuantTables().size; ++i)
    if (std::memcmp(a.QuantTables()[i].values, b.QuantTables()[i].values,
                    sizeof a.QuantTables()[i].values) != 0)
      return false;
  return true;
}

}  // namespace kalvoren::fuzz
