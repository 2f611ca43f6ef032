/*
 * Counts held bytes against a fixed capacity under one mutex: Reserve adds them or blocks, and the
 * Reservation gives them back through Give, which wakes the waiters.
 */
#include "picture/MemoryBudget.h"

#include <chrono>

namespace quellmoor::picture {

Reservation& Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    // Without this, the bytes held so far would stay counted in their budget.
    Release();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    held_ = other.held_;
    other.budget_ = nullptr;
    other.held_ = false;
  }
  return *this;
}

void Reservation::Release() {
  if (held_ && budget_ != nullptr) budget_->Give(bytes_);
  held_ = false;
  budget_ = nullptr;
}

std::uint64_t MemoryBudget::InUse() const {
  const std::lock_guard lock(mutex_);
  return used_;
}

Reservation MemoryBudget::Reserve(std::uint64_t bytes, const std::atomic<bool>* stop) {
  if (!Fits(bytes)) return {};
  std::unique_lock lock(mutex_);
  // A stop flag is set by a signal handler, which cannot notify: poll it while waiting.
  while (capacity_ - used_ < bytes) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return {};
    // Unlocks while waiting, so Give can run. With 400 of 512 MiB used, a request for 200 loops
    // until used_ is at most 312.
    released_.wait_for(lock, std::chrono::milliseconds(20));
  }
  used_ += bytes;
  return Reservation(this, bytes);
}

void MemoryBudget::Give(std::uint64_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    used_ -= bytes;
  }
  // Wakes all, since requests differ in size: a single woken waiter might still not fit where
  // another would.
  released_.notify_all();
}

MemoryBudget& ProcessBudget() {
  static MemoryBudget budget(kProcessBudgetBytes);
  return budget;
}

}  // namespace quellmoor::picture
