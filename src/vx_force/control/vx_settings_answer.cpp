/*
 * Turns the core's JSON answer into a VxSettings value and stores it into the shared state. Small
 * readers return a member only when it has the asked JSON kind. Each section reader (car, demo,
 * textures, assists with cues, car effects) builds on them, so any setting falls back to a
 * default, a clamp or an absent value instead of failing. read_vx_settings finishes before
 * store_vx_settings runs, and the store writes run last.
 */
#include "vx_force/control/vx_settings_answer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tolvek::vx {

namespace {

using nlohmann::json;

// Null when the value is not an object or lacks the key; every reader goes through here, which is
// why a non-object answer reads as one without keys.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A number of any JSON form, as a 64-bit real; empty when absent, of
// another kind or not finite.
std::optional<double> number(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double real = value->get<double>();
  if (!std::isfinite(real)) return std::nullopt;
  return real;
}

std::optional<bool> boolean(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

const std::string* text(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return nullptr;
  return &value->get_ref<const std::string&>();
}

double clamped(const json& object, const char* key, double low, double high) {
  // An absent, non-numeric or non-finite key reads as 0.0 before the clamp; e.g. 2.7 in [0, 2]
  // gives 2.0 and "abc" gives 0.0.
  return std::clamp(number(object, key).value_or(0.0), low, high);
}

// A fraction as thousandths, rounded half away from zero.
std::uint32_t thousandths(double fraction) {
  // Callers clamp first, so the result stays within 0..2000 and the cast cannot overflow; e.g.
  // 0.1236 gives 123.6, rounded to 124.
  return static_cast<std::uint32_t>(std::round(fraction * 1000.0));
}

std::uint8_t mode_code(const std::string* word) {
  if (word == nullptr) return 0;
  if (*word == "hz360") return 1;
  if (*word == "fast") return 2;
  return 0;  // "mirror" and anything unknown
}

vxf::FeelPreset preset_of(const std::string* word) {
  // Matching is exact and case-sensitive, so "Soft" also falls to kOff.
  if (word == nullptr) return vxf::FeelPreset::kOff;
  if (*word == "soft") return vxf::FeelPreset::kSoft;
  if (*word == "normal") return vxf::FeelPreset::kNormal;
  if (*word == "strong") return vxf::FeelPreset::kStrong;
  return vxf::FeelPreset::kOff;
}

std::optional<CarChoice> read_car(const json& answer) {
  const std::string* name = text(answer, "car");
  // A missing, empty or over-80-byte name drops the whole choice, peak_nm and gain_nm included;
  // with a good name each of those stays optional on its own.
  if (name == nullptr || name->empty() || name->size() > kCarNameMaxBytes) return std::nullopt;
  return CarChoice{number(answer, "peak_nm"), *name, number(answer, "gain_nm")};
}

// A JSON integer from 0 to 2^64-1; a fraction does not count.
std::optional<std::uint64_t> request_id(const json* value) {
  if (value == nullptr) return std::nullopt;
  // Unsigned is tested first because an unsigned JSON integer also passes is_number_integer; a
  // negative integer or any float, even 5.0, yields nothing.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<DemoRequest> read_demo(const json& answer) {
  const json* demo = member(answer, "demo");
  // An empty object, or one without a usable id, counts as no request.
  if (demo == nullptr || !demo->is_object() || demo->empty()) return std::nullopt;
  const auto id = request_id(member(*demo, "id"));
  if (!id) return std::nullopt;
  DemoRequest request;
  request.id = *id;
  // An over-long effect keeps its default rather than being cut short.
  if (const std::string* effect = text(*demo, "effect"); effect && effect->size() <= kDemoEffectMaxBytes) {
    request.effect = *effect;
  }
  if (const json* levels = member(*demo, "levels"); levels && levels->is_array()) {
    // Only the first kDemoRequestLevels entries are looked at; non-numbers are skipped and later
    // numbers close the gap, so [0.5, "x", 0.7] fills two slots with 0.5 and 0.7.
    const std::size_t looked_at = std::min<std::size_t>(levels->size(), kDemoRequestLevels);
    for (std::size_t i = 0; i < looked_at; ++i) {
      const json& level = (*levels)[i];
      if (level.is_number()) request.level_slots[request.level_count++] = level.get<double>();
    }
  }
  request.unit = number(*demo, "unit");
  request.stop = boolean(*demo, "stop").value_or(false);
  return request;
}

vxf::TextureSettings read_textures(const json& answer) {
  const json* textures = member(answer, "textures");
  // Without "textures" the defaults apply; a present member that is not an object, or lacks a key,
  // sets that strength to 0 and the preset to kOff instead.
  if (textures == nullptr) return vxf::default_texture_settings();
  vxf::TextureSettings settings;
  settings.kerb = clamped(*textures, "kerb", 0.0, 2.0);
  settings.grip = clamped(*textures, "grip", 0.0, 2.0);
  settings.rear = clamped(*textures, "rear", 0.0, 2.0);
  settings.reserve = clamped(*textures, "reserve", 0.0, 2.0);
  settings.abs = clamped(*textures, "abs", 0.0, 2.0);
  settings.engine = clamped(*textures, "engine", 0.0, 2.0);
  settings.preset = preset_of(text(*textures, "level"));
  return settings;
}

vxf::CueTrack read_cues(const json& answer) {
  const json* cues = member(answer, "cues");
  if (cues == nullptr || !cues->is_object()) return vxf::CueTrack{};
  std::uint32_t enables = 0;
  if (boolean(*cues, "brake").value_or(false)) enables |= vxf::kBrakeCueBit;
  if (boolean(*cues, "gas").value_or(false)) enables |= vxf::kGasCueBit;
  if (boolean(*cues, "reward").value_or(false)) enables |= vxf::kRewardCueBit;
  std::vector<vxf::Corner> corners;
  if (const json* list = member(*cues, "corners"); list && list->is_array()) {
    // At most vxf::kMaxCorners entries are considered; unusable ones are skipped without ending
    // the list.
    const std::size_t looked_at = std::min(list->size(), vxf::kMaxCorners);
    for (std::size_t i = 0; i < looked_at; ++i) {
      if (auto corner = parse_corner((*list)[i])) corners.push_back(*corner);
    }
  }
  return vxf::load_cues(number(*cues, "length_m").value_or(0.0), number(*cues, "strength").value_or(0.0),
                        enables, corners);
}

CuesAndAssists read_cues_assists(const json& answer) {
  const json* assists = member(answer, "assists");
  CuesAndAssists out;
  // Without an "assists" member the cues are not read at all and every field keeps its default.
  if (assists == nullptr) return out;
  // Only impact defaults to true when absent; the other assists fall to 0.
  out.impact = boolean(*assists, "impact").value_or(true);
  out.power = clamped(*assists, "power", 0.0, 1.0);
  out.damping = clamped(*assists, "damping", 0.0, 1.0);
  out.slip = clamped(*assists, "slip", 0.0, 2.0);
  out.cue_track = read_cues(answer);
  return out;
}

vxf::CarEffectSettings read_car_effects(const json& answer) {
  const json* effects = member(answer, "car_effects");
  vxf::CarEffectSettings settings;
  if (effects == nullptr) return settings;
  settings.lockup = clamped(*effects, "lockup", 0.0, 2.0);
  settings.spin = clamped(*effects, "spin", 0.0, 2.0);
  settings.shift = clamped(*effects, "shift", 0.0, 2.0);
  settings.limiter = clamped(*effects, "limiter", 0.0, 2.0);
  settings.bumps = clamped(*effects, "bumps", 0.0, 2.0);
  // The redline is read from the top level of the answer, and a value outside 1000..30000 rpm
  // inclusive keeps the default; e.g. 800 is ignored.
  if (const auto rpm = number(answer, "redline_rpm");
      rpm && *rpm >= kRedlineMinRpm && *rpm <= kRedlineMaxRpm) {
    settings.redline_rpm = *rpm;
  }
  return settings;
}

}  // namespace

std::optional<vxf::Corner> parse_corner(const json& entry) {
  if (!entry.is_object() || entry.empty()) return std::nullopt;
  const json* id = member(entry, "id");
  // A float id such as 3.5 is refused here; unsigned values also pass this test and are told apart
  // next.
  if (id == nullptr || !id->is_number_integer()) return std::nullopt;
  using Limits = std::numeric_limits<std::int32_t>;
  // Unsigned ids above 2147483647 and signed ids below -2147483648 are refused; e.g. 3000000000
  // yields nothing.
  if (id->is_number_unsigned() ? id->get<std::uint64_t>() > static_cast<std::uint64_t>(Limits::max())
                               : id->get<std::int64_t>() < Limits::min()) {
    return std::nullopt;
  }
  const auto from_m = number(entry, "from_m");
  const auto to_m = number(entry, "to_m");
  // Both bounds are required; the four marks below stay optional each.
  if (!from_m || !to_m) return std::nullopt;
  vxf::Corner corner;
  corner.id =
      static_cast<std::int32_t>(id->is_number_unsigned() ? static_cast<std::int64_t>(id->get<std::uint64_t>())
                                                         : id->get<std::int64_t>());
  corner.from_m = *from_m;
  corner.to_m = *to_m;
  corner.brake_m = number(entry, "brake_m");
  corner.gas_m = number(entry, "gas_m");
  corner.min_m = number(entry, "min_m");
  corner.min_mps = number(entry, "min_mps");
  return corner;
}

VxSettings read_vx_settings(const json& answer) {
  VxSettings settings;
  // With no keys every switch reads as off and cap and mode as 0.
  settings.run = boolean(answer, "run").value_or(false);
  settings.drive = boolean(answer, "drive").value_or(false);
  settings.cap_milli = thousandths(clamped(answer, "cap", 0.0, 1.0));
  settings.mode = mode_code(text(answer, "mode"));
  settings.auto_gain = boolean(answer, "auto").value_or(false);
  // Detail is clamped to 0.25..2 only when present; absent it stays kDefaultDetailMilli (1000);
  // e.g. 0.1 gives 250 and 5 gives 2000.
  if (const auto detail = number(answer, "detail"))
    settings.detail_milli = thousandths(std::clamp(*detail, 0.25, 2.0));
  settings.corner_bumps_milli = thousandths(clamped(answer, "corner_bumps", 0.0, 1.0));
  settings.car = read_car(answer);
  settings.demo = read_demo(answer);
  settings.textures = read_textures(answer);
  settings.cues_assists = read_cues_assists(answer);
  settings.car_effects = read_car_effects(answer);
  return settings;
}

void store_vx_settings(VxShared& shared, VxSettings settings) {
  // Each member is replaced separately, so a reader can see a mix of this answer and the previous
  // one until run is written.
  shared.auto_gain.exchange(settings.auto_gain);
  *shared.car.lock() = std::move(settings.car);
  *shared.demo.lock() = std::move(settings.demo);
  *shared.textures.lock() = settings.textures;
  *shared.cues_assists.lock() = settings.cues_assists;
  *shared.car_effects.lock() = settings.car_effects;
  shared.detail_milli.exchange(settings.detail_milli);
  shared.corner_bumps_milli.exchange(settings.corner_bumps_milli);
  shared.mode.exchange(settings.mode);
  shared.drive.exchange(settings.drive);
  shared.cap_milli.exchange(settings.cap_milli);
  // Last: a loop started on this answer sees every other setting already.
  shared.run.exchange(settings.run);
}

}  // namespace tolvek::vx
