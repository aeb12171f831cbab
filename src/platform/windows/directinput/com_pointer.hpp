// Owns one reference to a COM object and releases it when dropped.
#pragma once

#include <unknwn.h>

#include <utility>

namespace tolvek {

template <class Interface>
class ComPointer {
 public:
  ComPointer() = default;
  // Takes over a reference the caller already holds.
  explicit ComPointer(Interface* adopted) noexcept : object_(adopted) {}
  ComPointer(ComPointer&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPointer& operator=(ComPointer&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  ~ComPointer() { reset(); }

  Interface* get() const noexcept { return object_; }
  Interface* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Releases the reference held and takes over `adopted`.
  void reset(Interface* adopted = nullptr) noexcept {
    Interface* old = std::exchange(object_, adopted);
    if (old) old->Release();
  }

  // For calls that hand out a new reference: drops the one held first.
  Interface** put() noexcept {
    reset();
    return &object_;
  }
  // The same, for calls typed `void**`.
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

 private:
  Interface* object_ = nullptr;
};

}  // namespace tolvek
