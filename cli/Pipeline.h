// Files produced on several threads and handed on in their order.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace kalvoren::cli {

// Bytes of files in flight under --jobs (being read and analysed, or
// analysed and waiting to be written) beyond which the next file waits; a
// file larger than this runs alone.
inline constexpr std::uint64_t kMemoryBudget = std::uint64_t{1} << 30;

struct PipelineLimits {
  unsigned jobs = 1;
  std::uint64_t budget = kMemoryBudget;
};

// Runs produce(i) for i in [0, n) on up to limits.jobs threads and hands each
// result to emit(result) on the calling thread, in the order of i. Files
// start in their order, while fewer than 4 x jobs results wait to be
// written, and while the bytes in flight stay within the budget: cost(i)
// (the file's size, asked under a lock: keep it cheap) from its start, then
// held(result) until it is written; a file alone in flight always starts. Threads that cannot
// be made are done without (with none at all, the calling thread does the
// work): the number made is returned.
template <class Result, class Cost, class Produce, class Held, class Emit>
unsigned RunInOrder(std::size_t n, PipelineLimits limits, Cost cost, Produce produce, Held held,
                    Emit emit) {
  const unsigned jobs = static_cast<unsigned>(std::min<std::size_t>(limits.jobs, n));
  if (jobs <= 1) {
    for (std::size_t i = 0; i < n; ++i) emit(produce(i));
    return jobs;
  }
  const std::size_t window = 4 * std::size_t{jobs};
  std::vector<std::optional<Result>> slots(n);
  std::vector<std::uint64_t> kept(n, 0);
  std::mutex m;
  std::condition_variable admit;   // threads waiting to start a file wait on it
  std::condition_variable filled;  // the calling thread waits on it
  std::size_t started = 0;         // files started, in order; guarded by m
  std::size_t written = 0;         // files handed to emit; guarded by m
  std::size_t waiting = 0;         // threads waiting on admit; guarded by m
  std::uint64_t in_flight = 0;     // guarded by m
  // Wakes the threads waiting to start, when there are any (m held).
  const auto wake = [&] {
    if (waiting > 0) admit.notify_all();
  };

  const auto work = [&] {
    std::unique_lock lock(m);
    while (started < n) {
      // The next file is taken, and started, under one lock: files start in
      // their order without handing a turn from thread to thread.
      const std::size_t i = started;
      const std::uint64_t c = cost(i);
      if (i >= written + window || (in_flight > 0 && in_flight + c > limits.budget)) {
        ++waiting;
        admit.wait(lock);
        --waiting;
        continue;
      }
      ++started;
      in_flight += c;
      lock.unlock();
      Result r = produce(i);
      const std::uint64_t h = held(r);
      lock.lock();
      in_flight = in_flight - c + h;
      kept[i] = h;
      slots[i] = std::move(r);
      if (h < c) wake();
      if (i == written) filled.notify_one();
    }
  };

  std::vector<std::thread> threads;
  for (unsigned t = 0; t < jobs; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads.empty()) {
    for (std::size_t i = 0; i < n; ++i) emit(produce(i));
    return 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    Result r;
    {
      std::unique_lock lock(m);
      filled.wait(lock, [&] { return slots[i].has_value(); });
      r = std::move(*slots[i]);
      slots[i].reset();
      written = i + 1;
      wake();
    }
    emit(std::move(r));
    std::lock_guard lock(m);
    in_flight -= kept[i];
    if (kept[i] > 0) wake();
  }
  for (auto& t : threads) t.join();
  return static_cast<unsigned>(threads.size());
}

// The output text of files made on several threads, written in the order
// of the files while they are made. The file whose turn it is writes
// straight through; a file ahead keeps up to `bound` bytes, then waits for
// its turn. Turns pass in order: Finish(i) writes what file i still keeps,
// EndTurn(i) gives the turn to file i + 1.
class OrderedWriter {
 public:
  OrderedWriter(std::size_t files, std::size_t bound, std::function<void(std::string_view)> write)
      : kept_(files), bound_(bound), write_(std::move(write)) {}

  // From the thread that makes file i.
  void Write(std::size_t i, std::string_view text) {
    std::string held;
    {
      std::unique_lock lock(m_);
      if (i != turn_) {
        if (kept_[i].size() + text.size() <= bound_) {
          kept_[i] += text;
          return;
        }
        turn_changed_.wait(lock, [&] { return turn_ == i; });
      }
      held.swap(kept_[i]);
    }
    // Only the file whose turn it is writes, so no lock is held for it.
    if (!held.empty()) write_(held);
    write_(text);
  }

  // After file i was made, in its turn.
  void Finish(std::size_t i) {
    std::string held;
    {
      std::lock_guard lock(m_);
      held.swap(kept_[i]);
    }
    if (!held.empty()) write_(held);
  }

  void EndTurn(std::size_t i) {
    {
      std::lock_guard lock(m_);
      turn_ = i + 1;
    }
    turn_changed_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable turn_changed_;
  std::size_t turn_ = 0;           // guarded by m_
  std::vector<std::string> kept_;  // guarded by m_
  const std::size_t bound_;
  const std::function<void(std::string_view)> write_;
};

// What a file ahead of the one being written keeps of its output before it
// waits; with 4 x jobs files ahead at most, a few MiB in all.
inline constexpr std::size_t kKeptAhead = 256 * 1024;

}  // namespace kalvoren::cli
