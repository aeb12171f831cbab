/*
 * Serves a byte image held in this process as read-only shared views. All state sits in one shared
 * State, so a view opened earlier sees later set_memory and on_copy calls. Only views can be
 * opened; the event and creation calls return null.
 */
#include "support/simulator/image_objects.hpp"

#include <cstring>

namespace vxtest {

namespace {

// Reads the image as it is at each copy; its size is fixed when opened,
// like a mapping's.
class ImageView final : public tolvek::SharedView {
 public:
  ImageView(std::shared_ptr<ImageObjects::State> state, std::uint64_t size)
      : state_(std::move(state)), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool copy(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // Fails when no image exists, when the range runs past the size fixed at open, or when the
    // image has shrunk below that size; a grown image is still read only up to it.
    if (!state_->memory || offset > size_ || size_ - offset < out.size() || state_->memory->size() < size_) {
      return false;
    }
    if (!out.empty()) std::memcpy(out.data(), state_->memory->data() + offset, out.size());
    // The hook runs after the bytes are taken, so a test can change the image between one copy and
    // the next.
    if (state_->hook) state_->hook(offset, out.size());
    return true;
  }

 private:
  std::shared_ptr<ImageObjects::State> state_;
  std::uint64_t size_;
};

}  // namespace

void ImageObjects::set_memory(std::optional<std::vector<std::uint8_t>> memory) {
  state_->memory = std::move(memory);
}

std::vector<std::uint8_t>& ImageObjects::memory() { return state_->memory.value(); }

void ImageObjects::on_copy(CopyHook hook) { state_->hook = std::move(hook); }

std::unique_ptr<tolvek::SharedView> ImageObjects::open_view(std::string_view) {
  // Counted even when no image exists and null is returned.
  ++state_->opens;
  if (!state_->memory) return nullptr;
  return std::make_unique<ImageView>(state_, state_->memory->size());
}

std::unique_ptr<tolvek::SharedEvent> ImageObjects::open_event(std::string_view) { return nullptr; }

std::unique_ptr<tolvek::SharedMemoryWriter> ImageObjects::create_memory(std::string_view, std::uint64_t) {
  return nullptr;
}

std::unique_ptr<tolvek::SharedEventSignal> ImageObjects::create_event(std::string_view) { return nullptr; }

}  // namespace vxtest
