/*
 * Finds evdev event nodes under input_dir_ that can play a constant force, and opens one
 * read-write as a controller. The controller and every effect it creates share one Device, so the
 * descriptor stays open until the last of them goes. Effects are uploaded and updated with
 * EVIOCSFF, played and stopped by writing EV_FF events, and removed with EVIOCRMFF. The Device's
 * id list lets stop_all reach each loaded effect and keeps unload from removing one twice;
 * acquired only gates stop_all.
 */
#include "platform/linux/evdev_wheels.hpp"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/linux/unique_fd.hpp"

namespace tolvek {

namespace {

constexpr std::size_t kBitsPerLong = sizeof(unsigned long) * CHAR_BIT;
// Along the X axis, as the constant force of a wheel is given.
constexpr std::uint16_t kAlongX = 0x4000;

Failure system_failure(int error) { return Failure{std::generic_category().message(error)}; }

// Sized in whole longs, rounding up: with 64-bit longs, 65 bits take two words, and bit 70 lies in
// word 1 at shift 6.
template <std::size_t Bits>
using BitSet = std::array<unsigned long, (Bits + kBitsPerLong - 1) / kBitsPerLong>;

template <std::size_t Bits>
bool has_bit(const BitSet<Bits>& bits, unsigned bit) {
  // A bit beyond the set's size reads as absent rather than indexing past the array.
  return bit < Bits && ((bits[bit / kBitsPerLong] >> (bit % kBitsPerLong)) & 1UL) != 0;
}

// Writes one force-feedback event: play, stop or a device setting.
bool send(int fd, std::uint16_t code, std::int32_t value) {
  input_event event{};
  event.type = EV_FF;
  event.code = code;
  event.value = value;
  return ::write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}

struct Device {
  UniqueFd fd;
  std::mutex mutex;  // guards the effect ids and `acquired`
  // Ids the kernel gave to effects that are still loaded; unload erases an id here before removing
  // the effect from the device.
  std::vector<std::int16_t> effects;
  bool acquired = false;
};

class EvdevEffect final : public FfbEffect {
 public:
  EvdevEffect(std::shared_ptr<Device> device, ff_effect effect)
      : device_(std::move(device)), effect_(effect) {}
  ~EvdevEffect() override { (void)unload(); }

  Result<Unit> write(std::int32_t magnitude) override {
    // Maps -10000..10000 onto the kernel's signed 16-bit level: 5000 gives 5000 * 32767 / 10000 =
    // 16383, and 20000 is first clamped to 10000, giving 32767.
    effect_.u.constant.level =
        static_cast<std::int16_t>(std::clamp(magnitude, -10000, 10000) * 0x7FFF / 10000);
    // Uploading with the effect's existing id updates it in place; writing value 1 then plays it
    // once.
    if (::ioctl(device_->fd.get(), EVIOCSFF, &effect_) < 0) return system_failure(errno);
    if (!send(device_->fd.get(), static_cast<std::uint16_t>(effect_.id), 1)) return system_failure(errno);
    return Unit{};
  }
  Result<Unit> stop() override {
    if (!send(device_->fd.get(), static_cast<std::uint16_t>(effect_.id), 0)) return system_failure(errno);
    return Unit{};
  }
  Result<Unit> unload() override {
    std::lock_guard hold(device_->mutex);
    auto& ids = device_->effects;
    const auto found = std::find(ids.begin(), ids.end(), effect_.id);
    // Already unloaded: nothing to do, which makes repeated unload calls, the destructor's
    // included, harmless.
    if (found == ids.end()) return Unit{};
    // The id is dropped from the list before the kernel call, so a removal that fails is not tried
    // again by a later unload.
    ids.erase(found);
    if (::ioctl(device_->fd.get(), EVIOCRMFF, static_cast<long>(effect_.id)) < 0)
      return system_failure(errno);
    return Unit{};
  }

 private:
  std::shared_ptr<Device> device_;
  ff_effect effect_;
};

class EvdevController final : public FfbController {
 public:
  explicit EvdevController(std::shared_ptr<Device> device) : device_(std::move(device)) {}

  // The kernel reports the axes as absolute values already.
  Result<Unit> set_data_format() override { return Unit{}; }
  // Exclusive use would need a grab, which would hide the wheel's buttons
  // and axes from the simulator itself: the device is shared instead.
  Result<Unit> set_cooperative_level(std::uintptr_t) override { return Unit{}; }
  Result<Unit> disable_autocenter() override {
    if (!send(device_->fd.get(), FF_AUTOCENTER, 0)) return system_failure(errno);
    return Unit{};
  }
  Result<Unit> acquire() override {
    std::lock_guard hold(device_->mutex);
    device_->acquired = true;
    return Unit{};
  }
  Result<std::unique_ptr<FfbEffect>> create_constant_force(std::chrono::milliseconds duration) override {
    ff_effect effect{};
    effect.type = FF_CONSTANT;
    // An id of -1 asks the kernel for a fresh id, which EVIOCSFF writes back into effect.
    effect.id = -1;
    effect.direction = kAlongX;
    // Lengths beyond the 16-bit field are capped: 70000 ms becomes 65535 ms, and a negative
    // duration becomes 0.
    effect.replay.length = static_cast<std::uint16_t>(std::clamp<std::int64_t>(duration.count(), 0, 0xFFFF));
    effect.u.constant.level = 0;
    if (::ioctl(device_->fd.get(), EVIOCSFF, &effect) < 0) return system_failure(errno);
    {
      std::lock_guard hold(device_->mutex);
      device_->effects.push_back(effect.id);
    }
    return std::unique_ptr<FfbEffect>(std::make_unique<EvdevEffect>(device_, effect));
  }
  Result<Unit> unacquire() override {
    std::lock_guard hold(device_->mutex);
    device_->acquired = false;
    return Unit{};
  }
  Result<Unit> stop_all() override {
    std::lock_guard hold(device_->mutex);
    // Without acquire, stop_all fails; the loop stops at the first write that fails.
    if (!device_->acquired) return Failure{"the device is not acquired"};
    for (const std::int16_t id : device_->effects) {
      if (!send(device_->fd.get(), static_cast<std::uint16_t>(id), 0)) return system_failure(errno);
    }
    return Unit{};
  }

 private:
  std::shared_ptr<Device> device_;
};

// The controller behind one event node, when it plays a constant force.
std::optional<FfbControllerInfo> describe(const std::filesystem::path& node) {
  UniqueFd fd(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  BitSet<FF_CNT> ff{};
  if (::ioctl(fd.get(), EVIOCGBIT(EV_FF, sizeof ff), ff.data()) < 0 || !has_bit<FF_CNT>(ff, FF_CONSTANT)) {
    return std::nullopt;
  }
  std::array<char, 256> name{};
  // Asking for one byte less than the buffer keeps the name zero-terminated; when the query fails,
  // the name is empty.
  if (::ioctl(fd.get(), EVIOCGNAME(name.size() - 1), name.data()) < 0) name[0] = '\0';
  BitSet<KEY_CNT> keys{};
  BitSet<ABS_CNT> axes{};
  (void)::ioctl(fd.get(), EVIOCGBIT(EV_KEY, sizeof keys), keys.data());
  (void)::ioctl(fd.get(), EVIOCGBIT(EV_ABS, sizeof axes), axes.data());
  // Gamepads announce their face buttons; a wheel steers on X or a wheel axis.
  const bool driving = !has_bit<KEY_CNT>(keys, BTN_GAMEPAD) &&
                       (has_bit<ABS_CNT>(axes, ABS_WHEEL) || has_bit<ABS_CNT>(axes, ABS_X));
  return FfbControllerInfo{name.data(), node.string(),
                           driving ? ControllerKind::kDriving : ControllerKind::kOther};
}

class EvdevInput final : public FfbInput {
 public:
  explicit EvdevInput(std::filesystem::path input_dir) : input_dir_(std::move(input_dir)) {}

  Result<std::vector<FfbControllerInfo>> attached() override {
    std::error_code error;
    std::vector<std::pair<int, std::filesystem::path>> nodes;
    for (const auto& entry : std::filesystem::directory_iterator(input_dir_, error)) {
      const std::string file = entry.path().filename().string();
      if (!file.starts_with("event")) continue;
      try {
        // The number after "event" orders the nodes, so "event10" gives 10; names such as "event"
        // or "events" throw from std::stoi and are skipped.
        nodes.emplace_back(std::stoi(file.substr(5)), entry.path());
      } catch (const std::exception&) {
      }
    }
    // A directory that cannot be read leaves the loop empty and fails here.
    if (error) return Failure{error.message()};
    // Sorting by number puts event2 before event10, which name order would not.
    std::sort(nodes.begin(), nodes.end());
    std::vector<FfbControllerInfo> controllers;
    for (const auto& node : nodes) {
      if (auto info = describe(node.second)) controllers.push_back(std::move(*info));
    }
    return controllers;
  }

  Result<std::shared_ptr<FfbController>> open(const FfbControllerInfo& controller) override {
    auto device = std::make_shared<Device>();
    // Opened read-write, since effects are uploaded and played through this descriptor.
    device->fd = UniqueFd(::open(controller.instance.c_str(), O_RDWR | O_CLOEXEC));
    if (!device->fd.valid()) return system_failure(errno);
    return std::shared_ptr<FfbController>(std::make_shared<EvdevController>(std::move(device)));
  }

 private:
  std::filesystem::path input_dir_;
};

}  // namespace

Result<std::unique_ptr<FfbInput>> EvdevWheels::connect() {
  return std::unique_ptr<FfbInput>(std::make_unique<EvdevInput>(input_dir_));
}

}  // namespace tolvek
