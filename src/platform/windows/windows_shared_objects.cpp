#include "platform/windows/windows_shared_objects.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/windows/unique_handle.hpp"
#include "platform/windows/windows_text.hpp"

namespace tolvek {

namespace {

// One mapped view, unmapped when destroyed.
class MappedView {
 public:
  MappedView() = default;
  explicit MappedView(void* start) : start_(start) {}
  MappedView(MappedView&& other) noexcept : start_(std::exchange(other.start_, nullptr)) {}
  MappedView& operator=(MappedView&&) = delete;
  ~MappedView() {
    if (start_ != nullptr) ::UnmapViewOfFile(start_);
  }
  std::uint8_t* data() const { return static_cast<std::uint8_t*>(start_); }
  bool valid() const { return start_ != nullptr; }

 private:
  void* start_ = nullptr;
};

// What the system reports for the view's region: whole pages, so at least
// what the creator asked for. 0 when it cannot tell.
std::uint64_t region_size(const MappedView& view) {
  MEMORY_BASIC_INFORMATION info{};
  if (::VirtualQuery(view.data(), &info, sizeof info) != sizeof info) return 0;
  return info.RegionSize;
}

class WindowsView final : public SharedView {
 public:
  WindowsView(UniqueHandle mapping, MappedView view)
      : mapping_(std::move(mapping)), view_(std::move(view)), size_(region_size(view_)) {}
  std::uint64_t size() const override { return size_; }
  bool copy(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > size_ || size_ - offset < out.size()) return false;
    if (!out.empty()) std::memcpy(out.data(), view_.data() + offset, out.size());
    return true;
  }

 private:
  UniqueHandle mapping_;
  MappedView view_;
  std::uint64_t size_;
};

DWORD wait_limit(std::chrono::milliseconds limit) {
  // INFINITE is one above the longest finite wait; a limit is never unbounded.
  constexpr auto kLongest = static_cast<std::chrono::milliseconds::rep>(INFINITE - 1);
  return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, kLongest));
}

class WindowsEvent final : public SharedEvent {
 public:
  explicit WindowsEvent(UniqueHandle event) : event_(std::move(event)) {}
  EventWait wait(std::chrono::milliseconds limit) override {
    switch (::WaitForSingleObject(event_.get(), wait_limit(limit))) {
      case WAIT_OBJECT_0:
        return EventWait::kSignalled;
      case WAIT_TIMEOUT:
        return EventWait::kTimedOut;
      default:
        return EventWait::kFailed;
    }
  }

 private:
  UniqueHandle event_;
};

class WindowsMemoryWriter final : public SharedMemoryWriter {
 public:
  WindowsMemoryWriter(UniqueHandle mapping, MappedView view, std::uint64_t size)
      : mapping_(std::move(mapping)), view_(std::move(view)), size_(size) {}
  std::span<std::uint8_t> bytes() override { return {view_.data(), static_cast<std::size_t>(size_)}; }

 private:
  UniqueHandle mapping_;
  MappedView view_;
  std::uint64_t size_;
};

// Signals the way the simulator does: every thread waiting at that moment
// wakes once, and the event is never left set.
class WindowsEventSignal final : public SharedEventSignal {
 public:
  explicit WindowsEventSignal(UniqueHandle event) : event_(std::move(event)) {}
  void signal() override { ::PulseEvent(event_.get()); }

 private:
  UniqueHandle event_;
};

// The system's form of an object name: absent for an empty name, one that
// is not UTF-8, or one holding a NUL, which would cut it short.
std::optional<std::wstring> object_name(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  return widen(name);
}

// A creating call that found the name taken hands back the other creator's
// object; that is refused, as the name belongs to someone else.
UniqueHandle created_alone(HANDLE handle) {
  UniqueHandle owned(handle);
  if (owned.valid() && ::GetLastError() == ERROR_ALREADY_EXISTS) owned.reset();
  return owned;
}

}  // namespace

std::unique_ptr<SharedView> WindowsSharedObjects::open_view(std::string_view name) {
  const auto wide = object_name(name);
  if (!wide) return nullptr;
  UniqueHandle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, wide->c_str()));
  if (!mapping.valid()) return nullptr;
  MappedView view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
  if (!view.valid()) return nullptr;
  return std::make_unique<WindowsView>(std::move(mapping), std::move(view));
}

std::unique_ptr<SharedEvent> WindowsSharedObjects::open_event(std::string_view name) {
  const auto wide = object_name(name);
  if (!wide) return nullptr;
  UniqueHandle event(::OpenEventW(SYNCHRONIZE, FALSE, wide->c_str()));
  if (!event.valid()) return nullptr;
  return std::make_unique<WindowsEvent>(std::move(event));
}

std::unique_ptr<SharedMemoryWriter> WindowsSharedObjects::create_memory(std::string_view name,
                                                                        std::uint64_t size) {
  const auto wide = object_name(name);
  if (!wide || size == 0) return nullptr;
  UniqueHandle mapping = created_alone(
      ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                           static_cast<DWORD>(size & 0xFFFFFFFFu), wide->c_str()));
  if (!mapping.valid()) return nullptr;
  MappedView view(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size)));
  if (!view.valid()) return nullptr;
  return std::make_unique<WindowsMemoryWriter>(std::move(mapping), std::move(view), size);
}

std::unique_ptr<SharedEventSignal> WindowsSharedObjects::create_event(std::string_view name) {
  const auto wide = object_name(name);
  if (!wide) return nullptr;
  // Manual reset, initially clear: a pulse then wakes every waiter, not just one.
  UniqueHandle event = created_alone(::CreateEventW(nullptr, TRUE, FALSE, wide->c_str()));
  if (!event.valid()) return nullptr;
  return std::make_unique<WindowsEventSignal>(std::move(event));
}

std::unique_ptr<SharedObjects> make_shared_objects() { return std::make_unique<WindowsSharedObjects>(); }

}  // namespace tolvek
