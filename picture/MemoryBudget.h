#pragma once
// One memory budget for the whole process, for the buffers a decoder cannot keep to a few rows:
// libjpeg's whole-picture coefficient buffer of a progressive JPEG (2 bytes a sample) and
// libwebp's whole-picture pixels of a lossless WebP (4 bytes a pixel). Every thread draws on the
// same budget, so reading several pictures at once (quellmoor-convert -j N) never holds more
// than the budget in such buffers. Qt-free.
//
//   Reservation held = ProcessBudget().Reserve(bytes, options.stop);
//   if (!held) ... refuse: more than the whole budget (or stopped while waiting)
//   ... allocate and decode; the bytes return to the budget when `held` ends
//
// A request that fits the budget on its own waits until the others have released enough, so the
// verdict on a picture depends on the picture alone, never on what else is read at the time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quellmoor::picture {

class MemoryBudget;

// Bytes held from a MemoryBudget until destroyed (or moved from). Empty when refused.
class Reservation {
 public:
  Reservation() = default;
  Reservation(Reservation&& other) noexcept
      : budget_(other.budget_), bytes_(other.bytes_), held_(other.held_) {
    other.budget_ = nullptr;
    other.held_ = false;
  }
  Reservation& operator=(Reservation&& other) noexcept;
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  ~Reservation() { Release(); }

  explicit operator bool() const { return held_; }
  std::uint64_t Bytes() const { return held_ ? bytes_ : 0; }
  void Release();

 private:
  friend class MemoryBudget;
  Reservation(MemoryBudget* budget, std::uint64_t bytes)
      : budget_(budget), bytes_(bytes), held_(true) {}

  MemoryBudget* budget_ = nullptr;
  std::uint64_t bytes_ = 0;
  bool held_ = false;
};

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t capacity) : capacity_(capacity) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  std::uint64_t Capacity() const { return capacity_; }
  std::uint64_t InUse() const;

  // Whether `bytes` can ever be held: no more than the capacity.
  bool Fits(std::uint64_t bytes) const { return bytes <= capacity_; }

  // Holds `bytes` of the budget: at once when they fit beside what is held, else after waiting
  // for releases. Empty, without waiting, when they can never fit (Fits is false); empty too when
  // *stop turns true while waiting (checked every few milliseconds). A request of 0 bytes is held
  // at once.
  Reservation Reserve(std::uint64_t bytes, const std::atomic<bool>* stop = nullptr);

 private:
  friend class Reservation;
  void Give(std::uint64_t bytes);

  const std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::uint64_t used_ = 0;
};

// The process's budget: 512 MiB.
inline constexpr std::uint64_t kProcessBudgetBytes = std::uint64_t{512} << 20;
MemoryBudget& ProcessBudget();

}  // namespace quellmoor::picture
