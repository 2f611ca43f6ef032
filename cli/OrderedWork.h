#pragma once
// Work on items 0 .. count-1 spread over a few threads, with the results taken back one by one in
// the items' order, as if they had been made one after another.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace quellmoor::cli {

// Each thread calls `makeWorker` once, for a function with buffers of its own, and then that
// function for one item after another: the threads take the items in ascending order, at most
// `ahead` items past the last one taken back (by default twice the threads and two more), so
// that finished results waiting for an earlier one never pile up; a caller that stops taking
// results for a while (to flush files) and wants the threads to go on meanwhile asks for more. With
// one thread (or none that can be started) the caller's thread does the work itself inside Next,
// one item at a time. A worker function must not throw.
template <typename Result>
class OrderedWork {
 public:
  using Worker = std::function<Result(std::size_t item)>;

  // `stop`, when not null, stops the threads from starting another item once it is non-zero.
  OrderedWork(std::size_t count, std::size_t threads, std::function<Worker()> makeWorker,
              const std::atomic<int>* stop = nullptr, std::size_t ahead = 0)
      : count_(count), ahead_(std::max(ahead, 2 * threads + 2)), stop_(stop), slots_(ahead_) {
    if (threads > 1) {
      try {
        for (std::size_t t = 0; t < threads; ++t)
          threads_.emplace_back([this, makeWorker] { Work(makeWorker()); });
      } catch (const std::system_error&) {  // no more threads to be had: work with those started
      }
    }
    if (threads_.empty()) inline_ = makeWorker();
  }

  ~OrderedWork() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // The result of the next item (0, then 1, ...), waiting for it; nullopt once `interrupted` is
  // non-zero (checked while waiting) or after the last item.
  std::optional<Result> Next(const std::atomic<int>* interrupted) {
    const auto stop = [interrupted] { return interrupted != nullptr && interrupted->load() != 0; };
    if (taken_ == count_ || stop()) return std::nullopt;
    if (inline_) return inline_(taken_++);
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[taken_ % ahead_];
    // A signal cannot wake this wait, so it looks at the flag now and then.
    while (!slot.ready) {
      if (stop()) return std::nullopt;
      done_.wait_for(lock, std::chrono::milliseconds(20));
    }
    std::optional<Result> result(std::move(slot.result));
    slot.ready = false;
    ++taken_;
    lock.unlock();
    wake_.notify_all();
    return result;
  }

 private:
  struct Slot {
    Result result{};
    bool ready = false;
  };

  void Work(Worker worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock,
                 [this] { return stopping_ || claimed_ == count_ || claimed_ < taken_ + ahead_; });
      if (stopping_ || claimed_ == count_ || (stop_ != nullptr && stop_->load() != 0)) return;
      const std::size_t item = claimed_++;
      lock.unlock();
      Result result = worker(item);
      lock.lock();
      Slot& slot = slots_[item % ahead_];
      slot.result = std::move(result);
      slot.ready = true;
      done_.notify_one();
    }
  }

  const std::size_t count_;
  const std::size_t ahead_;
  const std::atomic<int>* stop_;
  std::mutex mutex_;
  std::condition_variable wake_;  // for the threads: an item may be claimed, or stop
  std::condition_variable done_;  // for the taker: a result is ready
  std::vector<Slot> slots_;       // item i's result waits in slot i % ahead_
  std::size_t claimed_ = 0;       // items handed to a thread so far
  std::size_t taken_ = 0;         // results taken back so far
  bool stopping_ = false;
  Worker inline_;  // set when the caller's thread does the work
  std::vector<std::thread> threads_;
};

}  // namespace quellmoor::cli
