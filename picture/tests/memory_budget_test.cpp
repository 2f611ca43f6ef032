// The process-wide budget for whole-picture buffers.

#include "picture/MemoryBudget.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace quellmoor::picture {
namespace {

TEST(MemoryBudget, HoldsWhatFitsAndRefusesWhatNeverCan) {
  MemoryBudget budget(100);
  {
    Reservation a = budget.Reserve(60);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Bytes(), 60u);
    EXPECT_EQ(budget.InUse(), 60u);
    // More than the whole budget: refused at once, nothing held.
    const Reservation never = budget.Reserve(101);
    EXPECT_FALSE(never);
    EXPECT_EQ(budget.InUse(), 60u);
    EXPECT_TRUE(budget.Reserve(0));
    Reservation moved = std::move(a);
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from one holds nothing
    EXPECT_EQ(budget.InUse(), 60u);
    moved.Release();
    EXPECT_EQ(budget.InUse(), 0u);
    const Reservation all = budget.Reserve(100);
    EXPECT_TRUE(all);
  }
  EXPECT_EQ(budget.InUse(), 0u);
}

// Two readers needing 60 of 100 never hold 120: the second waits for the first, and then gets
// the same verdict it would get alone.
TEST(MemoryBudget, ThreadsShareItAndWaitRatherThanFail) {
  MemoryBudget budget(100);
  Reservation first = budget.Reserve(60);
  ASSERT_TRUE(first);
  std::atomic<bool> held{false};
  std::uint64_t inUseWhileHeld = 0;
  std::thread second([&] {
    const Reservation r = budget.Reserve(60);
    inUseWhileHeld = budget.InUse();
    held = static_cast<bool>(r);
  });
  first.Release();
  second.join();
  EXPECT_TRUE(held);
  EXPECT_EQ(inUseWhileHeld, 60u);
  EXPECT_EQ(budget.InUse(), 0u);
}

TEST(MemoryBudget, StopEndsAWait) {
  MemoryBudget budget(100);
  const Reservation all = budget.Reserve(100);
  std::atomic<bool> stop{false};
  bool held = true;
  std::thread waiter([&] { held = static_cast<bool>(budget.Reserve(1, &stop)); });
  stop = true;
  waiter.join();
  EXPECT_FALSE(held);
  EXPECT_EQ(budget.InUse(), 100u);
}

TEST(MemoryBudget, TheProcessHasOne) {
  EXPECT_EQ(&ProcessBudget(), &ProcessBudget());
  EXPECT_EQ(ProcessBudget().Capacity(), kProcessBudgetBytes);
}

}  // namespace
}  // namespace quellmoor::picture
