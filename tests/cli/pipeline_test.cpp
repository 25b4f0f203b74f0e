// Files produced on several threads, handed on in order within the budget.
#include "Pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace kalvoren::cli {
namespace {

struct Outcome {
  std::vector<std::size_t> emitted;
  std::uint64_t peak = 0;
  unsigned threads = 0;
};

// Files of the given sizes; each one's result holds `kept` bytes until it is
// written. The peak counts the bytes of files started and not yet written.
Outcome RunFiles(const std::vector<std::uint64_t>& sizes, unsigned jobs, std::uint64_t budget,
                 std::uint64_t kept) {
  Outcome run;
  std::atomic<std::uint64_t> now{0};
  std::atomic<std::uint64_t> peak{0};
  run.threads = RunInOrder<std::size_t>(
      sizes.size(), {jobs, budget}, [&](std::size_t i) { return sizes[i]; },
      [&](std::size_t i) {
        const std::uint64_t v = now += sizes[i];
        for (std::uint64_t p = peak; v > p && !peak.compare_exchange_weak(p, v);) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 3)));
        now += kept;
        now -= sizes[i];
        return i;
      },
      [&](std::size_t) { return kept; },
      [&](std::size_t i) {
        run.emitted.push_back(i);
        now -= kept;
      });
  run.peak = peak;
  return run;
}

std::vector<std::size_t> Order(std::size_t n) {
  std::vector<std::size_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

TEST(Pipeline, KeepsOrderAndBudget) {
  const std::vector<std::uint64_t> sizes(40, 30);
  const Outcome r = RunFiles(sizes, 8, 100, 1);
  EXPECT_EQ(r.emitted, Order(40));
  EXPECT_EQ(r.threads, 8u);
  EXPECT_LE(r.peak, 100u);
}

// A file larger than the budget runs alone, and nothing waits for ever.
TEST(Pipeline, FileOverTheBudgetRunsAlone) {
  const std::vector<std::uint64_t> sizes = {10, 500, 10, 10, 500, 500, 10};
  const Outcome r = RunFiles(sizes, 4, 100, 0);
  EXPECT_EQ(r.emitted, Order(sizes.size()));
  EXPECT_LE(r.peak, 500u);
}

TEST(Pipeline, OneJobRunsOnTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  std::size_t elsewhere = 0;
  const unsigned threads = RunInOrder<int>(
      5, {1, 100}, [](std::size_t) { return std::uint64_t{1}; },
      [&](std::size_t i) {
        if (std::this_thread::get_id() != caller) ++elsewhere;
        return static_cast<int>(i);
      },
      [](int) { return std::uint64_t{0}; }, [](int) {});
  EXPECT_EQ(threads, 1u);
  EXPECT_EQ(elsewhere, 0u);
}

}  // namespace
}  // namespace kalvoren::cli
