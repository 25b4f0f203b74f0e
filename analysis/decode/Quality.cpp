#include "decode/Quality.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <span>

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

// The scaling, usable at compile time so that every table the search
// compares with is built into the program.
constexpr QuantValues Scale(const QuantValues& base, int q, bool sixteen_bit) {
  q = q < 1 ? 1 : q > 100 ? 100 : q;
  const long scale = q < 50 ? 5000 / q : 200 - 2 * q;
  const long top = sixteen_bit ? 32767 : 255;
  QuantValues out{};
  for (std::size_t i = 0; i < 64; ++i) {
    long v = (base[i] * scale + 50) / 100;
    if (v < 1) v = 1;
    if (v > top) v = top;
    out[i] = static_cast<std::uint16_t>(v);
  }
  return out;
}

using Scalings = std::array<QuantValues, 100>;  // Q 1 to 100

constexpr Scalings MakeScalings(const QuantValues& base, bool sixteen_bit) {
  Scalings t{};
  for (int q = 1; q <= 100; ++q) t[static_cast<std::size_t>(q - 1)] = Scale(base, q, sixteen_bit);
  return t;
}

constexpr Scalings kScalings[2][2] = {
    {MakeScalings(kLuminance, false), MakeScalings(kLuminance, true)},
    {MakeScalings(kChrominance, false), MakeScalings(kChrominance, true)}};

constexpr unsigned LargestScaled(bool sixteen_bit) {
  unsigned top = 0;
  for (const auto& role : kScalings)
    for (const QuantValues& t : role[sixteen_bit ? 1 : 0])
      for (const std::uint16_t v : t) top = v > top ? v : top;
  return top;
}
constexpr unsigned kLargestScaled[2] = {LargestScaled(false), LargestScaled(true)};

const Scalings& ScalingsOf(const QuantTable& t) {
  return kScalings[t.role == TableRole::kLuminance ? 0 : 1][t.precision != 0 ? 1 : 0];
}

// log(x) for every value the scalings of a precision hold, made once: the
// search weighs each element against many scalings, and the logarithm was
// most of its cost. 8-bit scalings stop at 255, 16-bit ones at 6 050 (121 x 5000 / 100);
// the larger table is made only when a 16-bit table is met, and no larger
// than the scalings need, as each entry costs a logarithm.
std::vector<double> MakeLogs(unsigned size) {
  std::vector<double> t(size);
  for (unsigned a = 1; a < size; ++a) t[a] = std::log(static_cast<double>(a));
  return t;
}

const std::vector<double>& Logs(bool sixteen_bit) {
  if (!sixteen_bit) {
    static const std::vector<double> eight = MakeLogs(kLargestScaled[0] + 1);
    return eight;
  }
  static const std::vector<double> sixteen = MakeLogs(kLargestScaled[1] + 1);
  return sixteen;
}

using LogTable = std::array<double, 64>;

// A zero element is invalid; it is weighed as a 1.
unsigned Weighed(std::uint16_t v) {
  return v == 0 ? 1u : v;
}

// How one table compares with the scaling at each Q. Made once per table and
// shared by every set the table belongs to. The log-squares cost is worked
// out a block of Q at a time, only for blocks a search cannot rule out; the
// rest is asked only at the Q chosen.
constexpr std::size_t kBlock = 10;  // Q per block
constexpr std::size_t kBlocks = 100 / kBlock;

class TableFit {
 public:
  explicit TableFit(const QuantTable& t) : table_(&t), scalings_(&ScalingsOf(t)) {
    const std::vector<double>& logs = Logs(t.precision != 0);
    logs_ = logs.data();
    for (std::size_t i = 0; i < 64; ++i) {
      const unsigned v = Weighed(t.values[i]);
      log_value_[i] = v < logs.size() ? logs[v] : std::log(static_cast<double>(v));
    }
    for (std::size_t k = 0; k < 100; ++k) {
      // Most tables differ from most scalings in the first element already.
      const QuantValues& s = (*scalings_)[k];
      exact_[k] =
          t.values[0] == s[0] && std::memcmp(t.values.data(), s.data(), sizeof(QuantValues)) == 0;
      any_exact_ = any_exact_ || exact_[k];
    }
  }

  bool Exact(std::size_t k) const { return exact_[k]; }
  bool AnyExact() const { return any_exact_; }

  // No Q of the block costs less. Every scaled element falls as Q rises, so
  // at each Q of the block it lies between its values at the block's ends;
  // an element inside that range may cost nothing.
  double Bound(std::size_t block) {
    if (!bounded_[block]) {
      const QuantValues& high = (*scalings_)[block * kBlock];
      const QuantValues& low = (*scalings_)[block * kBlock + kBlock - 1];
      double sums[4] = {};
      for (std::size_t i = 0; i < 64; i += 4) {
        for (std::size_t j = 0; j < 4; ++j) {
          const double d = std::max(std::max(log_value_[i + j] - logs_[high[i + j]],
                                             logs_[low[i + j]] - log_value_[i + j]),
                                    0.0);
          sums[j] += d * d;
        }
      }
      bound_[block] = (sums[0] + sums[1]) + (sums[2] + sums[3]);
      bounded_[block] = true;
    }
    return bound_[block];
  }

  double Cost(std::size_t k) {
    const std::size_t block = k / kBlock;
    if (!done_[block]) {
      for (std::size_t j = block * kBlock; j < block * kBlock + kBlock; ++j) cost_[j] = Weigh(j);
      done_[block] = true;
    }
    return cost_[k];
  }

  // The sum of |t - s| / s over the elements at Q index k.
  double Relative(std::size_t k) const {
    const QuantValues& s = (*scalings_)[k];
    double relative = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      const double v = Weighed(table_->values[i]);
      relative += std::abs(v - s[i]) / s[i];
    }
    return relative;
  }
  int Equal(std::size_t k) const {
    const QuantValues& s = (*scalings_)[k];
    int equal = 0;
    for (std::size_t i = 0; i < 64; ++i) equal += table_->values[i] == s[i] ? 1 : 0;
    return equal;
  }

 private:
  double Weigh(std::size_t k) const {
    // Four sums side by side, which the compiler can keep in vector registers.
    const QuantValues& s = (*scalings_)[k];
    double sums[4] = {};
    for (std::size_t i = 0; i < 64; i += 4) {
      for (std::size_t j = 0; j < 4; ++j) {
        const double d = log_value_[i + j] - logs_[s[i + j]];
        sums[j] += d * d;
      }
    }
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
  }

  const QuantTable* table_;
  const Scalings* scalings_;
  const double* logs_;  // log of every value a scaling of this precision holds
  LogTable log_value_{};
  std::array<double, 100> cost_{};
  std::array<bool, kBlocks> done_{};
  std::array<double, kBlocks> bound_{};
  std::array<bool, kBlocks> bounded_{};
  std::array<bool, 100> exact_{};
  bool any_exact_ = false;
};

// One set of tables against every Q: whether every table equals its scaling,
// and where their summed cost is least (the lowest such Q). Blocks are
// weighed in the order of their bounds, and the search ends at the first
// whose bound exceeds the best cost found: no Q after it can be nearer.
QualityEstimate Estimate(std::span<TableFit* const> fits) {
  QualityEstimate best;
  int exact_low = 0, exact_high = 0;
  const bool exact_possible =
      std::all_of(fits.begin(), fits.end(), [](const TableFit* f) { return f->AnyExact(); });
  for (std::size_t k = 0; exact_possible && k < 100; ++k) {
    const int q = static_cast<int>(k) + 1;
    bool all_equal = true;
    for (const TableFit* f : fits) all_equal = all_equal && f->Exact(k);
    // Equal tables at neighbouring Q come in one run (the scaling is
    // monotonic); the first run is kept.
    if (all_equal && (exact_low == 0 || exact_high == q - 1)) {
      if (exact_low == 0) exact_low = q;
      exact_high = q;
    }
  }
  if (exact_low != 0) {
    best.method = QualityMethod::kExact;
    best.quality = exact_low;
    best.quality_high = exact_high;
    best.distance = 0;
    best.equal_elements = static_cast<int>(64 * fits.size());
    return best;
  }

  std::array<double, kBlocks> bounds{};
  std::array<std::size_t, kBlocks> order{};
  for (std::size_t b = 0; b < kBlocks; ++b) {
    for (TableFit* f : fits) bounds[b] += f->Bound(b);
    order[b] = b;
  }
  std::sort(order.begin(), order.end(),
            [&bounds](std::size_t x, std::size_t y) { return bounds[x] < bounds[y]; });
  double best_cost = std::numeric_limits<double>::infinity();
  std::size_t best_k = 0;
  for (const std::size_t b : order) {
    // The bound and the cost sum the same terms in other orders: a margin
    // far above their rounding keeps a block whose bound only seems higher.
    if (bounds[b] * (1 - 1e-9) > best_cost) break;
    for (std::size_t k = b * kBlock; k < b * kBlock + kBlock; ++k) {
      double cost = 0;
      for (TableFit* f : fits) cost += f->Cost(k);
      if (cost < best_cost || (cost == best_cost && k < best_k)) {
        best_cost = cost;
        best_k = k;
      }
    }
  }
  best.quality = best.quality_high = static_cast<int>(best_k) + 1;
  double relative = 0;
  for (const TableFit* f : fits) {
    relative += f->Relative(best_k);
    best.equal_elements += f->Equal(best_k);
  }
  best.distance = relative / static_cast<double>(64 * fits.size());
  return best;
}

QualityEstimate EstimateOne(TableFit& fit) {
  TableFit* const one[] = {&fit};
  return Estimate(one);
}

// The image's sets from fits already made, one per table of `tables`. A set
// of one table is that table's own estimate, taken from `alone` where given.
std::optional<ImageQuality> EstimateImage(const std::vector<QuantTable>& tables,
                                          std::vector<TableFit>& fits,
                                          const std::vector<QualityEstimate>* alone = nullptr) {
  if (tables.empty()) return std::nullopt;
  std::size_t by_id[16];
  std::fill(std::begin(by_id), std::end(by_id), tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i)
    by_id[static_cast<std::size_t>(tables[i].id & 15)] = i;
  // At most one table per id, so no set holds more than 16.
  struct Set {
    std::array<TableFit*, 16> fits{};
    std::size_t size = 0;
    std::span<TableFit* const> View() const { return {fits.data(), size}; }
  };
  Set all, luminance, chrominance;
  for (std::size_t i : by_id) {
    if (i == tables.size()) continue;
    all.fits[all.size++] = &fits[i];
    Set& role = tables[i].role == TableRole::kLuminance ? luminance : chrominance;
    role.fits[role.size++] = &fits[i];
  }
  const auto estimate = [&fits, alone](const Set& s) {
    const std::span<TableFit* const> set = s.View();
    if (alone != nullptr && set.size() == 1)
      return (*alone)[static_cast<std::size_t>(set.front() - fits.data())];
    return Estimate(set);
  };
  ImageQuality q;
  q.overall = estimate(all);
  if (luminance.size != 0) q.luminance = estimate(luminance);
  if (chrominance.size != 0) q.chrominance = estimate(chrominance);
  return q;
}

std::vector<TableFit> FitAll(const std::vector<QuantTable>& tables) {
  std::vector<TableFit> fits;
  fits.reserve(tables.size());
  for (const QuantTable& t : tables) fits.emplace_back(t);
  return fits;
}

TablesQuality ComputeTables(const std::vector<QuantTable>& tables) {
  std::vector<TableFit> fits = FitAll(tables);
  TablesQuality out;
  out.tables.reserve(tables.size());
  for (TableFit& f : fits) out.tables.push_back(EstimateOne(f));
  out.image = EstimateImage(tables, fits, &out.tables);
  return out;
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
  return Scale(StandardTable(role), q, sixteen_bit);
}

std::string_view Name(QualityMethod m) {
  return m == QualityMethod::kExact ? "exact" : "nearest-scaling";
}

QualityEstimate EstimateTable(const QuantTable& table) {
  TableFit fit(table);
  return EstimateOne(fit);
}

std::optional<ImageQuality> EstimateImage(const std::vector<QuantTable>& tables) {
  std::vector<TableFit> fits = FitAll(tables);
  return EstimateImage(tables, fits);
}

TablesQuality EstimateTables(const std::vector<QuantTable>& tables) {
  // Photographs from one camera mostly share their tables, so the last few
  // inputs are kept with their results, one list per thread. An input is
  // found only by its whole content: every field the estimate reads.
  constexpr std::size_t kLargestKept = 16;  // tables in one input
  struct Kept {
    std::vector<QuantTable> tables;
    TablesQuality result;
    std::uint64_t used = 0;  // when last asked for; 0: never filled
  };
  thread_local std::array<Kept, 8> kept;
  thread_local std::uint64_t now = 0;

  const auto same = [&tables](const Kept& k) {
    return std::equal(tables.begin(), tables.end(), k.tables.begin(), k.tables.end(),
                      [](const QuantTable& a, const QuantTable& b) {
                        return a.id == b.id && a.precision == b.precision && a.role == b.role &&
                               a.values == b.values;
                      });
  };
  Kept* oldest = &kept[0];
  for (Kept& k : kept) {
    if (k.used != 0 && same(k)) {
      k.used = ++now;
      return k.result;
    }
    if (k.used < oldest->used) oldest = &k;
  }
  TablesQuality out = ComputeTables(tables);
  if (tables.size() <= kLargestKept) {
    oldest->tables = tables;
    oldest->result = out;
    oldest->used = ++now;
  }
  return out;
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
