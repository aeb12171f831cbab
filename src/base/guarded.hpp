// A value that can only be reached while its own mutex is held.
#pragma once

#include <mutex>
#include <utility>

namespace tolvek {

template <class T>
class Guarded {
 public:
  // Access for as long as this object lives; the lock is released with it.
  class Locked {
   public:
    Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(value) {}
    T& operator*() { return value_; }
    T* operator->() { return &value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Locked lock() { return Locked(mutex_, value_); }

  // Moves the value out and leaves a fresh one: one short hold.
  T take() {
    std::lock_guard hold(mutex_);
    return std::exchange(value_, T{});
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace tolvek
