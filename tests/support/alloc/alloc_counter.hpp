// Counts heap allocations made by the current thread while a scope is open.
// Any test in engine_tests can use it to prove a path does not allocate.
#pragma once

#include <cstdint>

namespace vxtest {

class AllocationCounter {
 public:
  AllocationCounter() noexcept;
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // Allocations seen since the scope opened.
  std::uint64_t count() const noexcept;

 private:
  std::uint64_t start_;
  bool outer_;
};

}  // namespace vxtest
