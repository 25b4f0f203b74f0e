#include "decode/Quality.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace kalvoren::decode {
namespace {

constexpr QuantValues kLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99,   //
};

constexpr QuantValues kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
};

// log(v / s) for every pair of 8-bit elements, computed once: the search
// weighs every element at every Q, and the logarithm was most of its cost.
// The same expression as below, so the estimate does not change.
double LogRatio(unsigned v, unsigned s) {
  static const std::unique_ptr<double[]> table = [] {
    auto t = std::make_unique<double[]>(256 * 256);
    for (unsigned a = 1; a < 256; ++a)
      for (unsigned b = 1; b < 256; ++b)
        t[a * 256 + b] = std::log(static_cast<double>(a) / static_cast<double>(b));
    return t;
  }();
  if (v < 256 && s < 256) return table[v * 256 + s];
  return std::log(static_cast<double>(v) / static_cast<double>(s));
}

// Every scaling the search compares with, made once.
const QuantValues& Scaled(TableRole role, int q, bool sixteen_bit) {
  static const std::unique_ptr<QuantValues[]> tables = [] {
    auto t = std::make_unique<QuantValues[]>(2 * 2 * 100);
    for (int r = 0; r < 2; ++r)
      for (int b = 0; b < 2; ++b)
        for (int k = 1; k <= 100; ++k)
          t[static_cast<std::size_t>((r * 2 + b) * 100 + k - 1)] =
              ScaledTable(r == 0 ? TableRole::kLuminance : TableRole::kChrominance, k, b != 0);
    return t;
  }();
  const int r = role == TableRole::kLuminance ? 0 : 1;
  return tables[static_cast<std::size_t>((r * 2 + (sixteen_bit ? 1 : 0)) * 100 + q - 1)];
}

// What one set of tables is compared with: at each Q, whether every table
// equals its scaling, the log-squares cost and the relative distance.
QualityEstimate Estimate(const std::vector<const QuantTable*>& tables) {
  QualityEstimate best;
  int exact_low = 0, exact_high = 0;
  double best_cost = std::numeric_limits<double>::infinity();
  for (int q = 1; q <= 100; ++q) {
    bool all_equal = true;
    double cost = 0, relative = 0;
    int equal = 0;
    for (const QuantTable* t : tables) {
      const QuantValues& s = Scaled(t->role, q, t->precision != 0);
      int equal_here = 0;
      for (std::size_t i = 0; i < 64; ++i) {
        // A zero element is invalid; it is weighed as a 1.
        const unsigned vi = t->values[i] == 0 ? 1u : t->values[i];
        const double v = vi;
        const double d = LogRatio(vi, s[i]);
        cost += d * d;
        relative += std::abs(v - s[i]) / s[i];
        if (t->values[i] == s[i]) ++equal_here;
      }
      equal += equal_here;
      all_equal = all_equal && equal_here == 64;
    }
    // Equal tables at neighbouring Q come in one run (the scaling is
    // monotonic); the first run is kept.
    if (all_equal && (exact_low == 0 || exact_high == q - 1)) {
      if (exact_low == 0) exact_low = q;
      exact_high = q;
    }
    if (cost < best_cost) {
      best_cost = cost;
      best.quality = best.quality_high = q;
      best.distance = relative / static_cast<double>(64 * tables.size());
      best.equal_elements = equal;
    }
  }
  if (exact_low != 0) {
    best.method = QualityMethod::kExact;
    best.quality = exact_low;
    best.quality_high = exact_high;
    best.distance = 0;
    best.equal_elements = static_cast<int>(64 * tables.size());
  }
  return best;
}

}  // namespace

void AssignRoles(std::vector<QuantTable>& tables, const std::vector<int>& component_tables) {
  for (QuantTable& t : tables) {
    for (std::size_t c = 0; c < component_tables.size(); ++c) {
      if (component_tables[c] != t.id) continue;
      t.role = c == 0 ? TableRole::kLuminance : TableRole::kChrominance;
      break;
    }
  }
}

const QuantValues& StandardTable(TableRole role) {
  return role == TableRole::kLuminance ? kLuminance : kChrominance;
}

QuantValues ScaledTable(TableRole role, int q, bool sixteen_bit) {
  q = q < 1 ? 1 : q > 100 ? 100 : q;
  const long scale = q < 50 ? 5000 / q : 200 - 2 * q;
  const long top = sixteen_bit ? 32767 : 255;
  QuantValues out{};
  const QuantValues& base = StandardTable(role);
  for (std::size_t i = 0; i < 64; ++i) {
    long v = (base[i] * scale + 50) / 100;
    if (v < 1) v = 1;
    if (v > top) v = top;
    out[i] = static_cast<std::uint16_t>(v);
  }
  return out;
}

std::string_view Name(QualityMethod m) {
  return m == QualityMethod::kExact ? "exact" : "nearest-scaling";
}

QualityEstimate EstimateTable(const QuantTable& table) {
  return Estimate({&table});
}

std::optional<ImageQuality> EstimateImage(const std::vector<QuantTable>& tables) {
  if (tables.empty()) return std::nullopt;
  const QuantTable* by_id[16] = {};
  for (const QuantTable& t : tables) by_id[t.id & 15] = &t;
  std::vector<const QuantTable*> all, luminance, chrominance;
  for (const QuantTable* t : by_id) {
    if (t == nullptr) continue;
    all.push_back(t);
    (t->role == TableRole::kLuminance ? luminance : chrominance).push_back(t);
  }
  ImageQuality q;
  q.overall = Estimate(all);
  if (!luminance.empty()) q.luminance = Estimate(luminance);
  if (!chrominance.empty()) q.chrominance = Estimate(chrominance);
  return q;
}

std::vector<QuantTable> ParseDqtPayload(ByteView payload, bool* complete) {
  std::vector<QuantTable> tables;
  std::uint64_t at = 0;
  bool whole = true;
  while (at < payload.size) {
    const unsigned char head = payload.data[at];
    QuantTable t;
    t.precision = head >> 4;
    t.id = head & 0x0F;
    t.role = t.id == 0 ? TableRole::kLuminance : TableRole::kChrominance;
    const std::uint64_t unit = t.precision == 0 ? 1 : 2;
    if (t.precision > 1 || !payload.Has(at + 1, 64 * unit)) {
      whole = false;
      break;
    }
    for (std::size_t n = 0; n < 64; ++n) {
      const std::uint64_t k = at + 1 + unit * static_cast<std::uint64_t>(kNaturalToZigzag[n]);
      t.values[n] =
          static_cast<std::uint16_t>(unit == 1 ? payload.data[k] : *payload.U16(k, kBigEndian));
    }
    tables.push_back(t);
    at += 1 + 64 * unit;
  }
  if (complete != nullptr) *complete = whole;
  return tables;
}

}  // namespace kalvoren::decode
