// The core's layout document and the two requests that carry it.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json_reader.hpp"
#include "base/result.hpp"
#include "core_link/core_request.hpp"

namespace tolvek {

// The value of a counter read from the core before any layout was read: it
// forces the next layout to be applied and compares equal to no real count.
inline constexpr std::uint64_t kNoBaseline = std::numeric_limits<std::uint64_t>::max();

// One panel window the core wants.
struct Panel {
  std::string id;
  std::string path;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool visible = false;

  friend bool operator==(const Panel&, const Panel&) = default;
};

struct Overlays {
  bool hidden = false;
  // Raised by the core each time it hides or shows the overlays.
  std::uint64_t toggles = 0;

  friend bool operator==(const Overlays&, const Overlays&) = default;
};

struct Asks {
  // Raised by the core when it wants the shell to look for an update.
  std::uint64_t asks = 0;

  friend bool operator==(const Asks&, const Asks&) = default;
};

struct Layout {
  std::uint64_t revision = 0;
  std::vector<Panel> panels;
  Overlays overlays;
  Asks update;

  friend bool operator==(const Layout&, const Layout&) = default;
};

template <>
struct JsonRecord<Panel> {
  static constexpr std::string_view name = "Panel";
  static constexpr auto fields = std::tuple{
      json_field("id", &Panel::id),
      json_field("path", &Panel::path),
      json_field("x", &Panel::x),
      json_field("y", &Panel::y),
      json_field("width", &Panel::width),
      json_field("height", &Panel::height),
      json_field("visible", &Panel::visible),
  };
};

template <>
struct JsonRecord<Overlays> {
  static constexpr std::string_view name = "Overlays";
  static constexpr auto fields =
      std::tuple{json_field("hidden", &Overlays::hidden), json_field("toggles", &Overlays::toggles)};
};

template <>
struct JsonRecord<Asks> {
  static constexpr std::string_view name = "Asks";
  static constexpr auto fields = std::tuple{json_field("asks", &Asks::asks)};
};

template <>
struct JsonRecord<Layout> {
  static constexpr std::string_view name = "Layout";
  static constexpr auto fields = std::tuple{
      json_field("revision", &Layout::revision),
      json_field("panels", &Layout::panels),
      json_optional_field("overlays", &Layout::overlays),
      json_optional_field("update", &Layout::update),
  };
};

// Reads an answer's body as a `Layout`.
Result<Layout> layout_from_response(const CoreAnswer& answer);

// GET /api/layout. Neither logs nor retries: success is the sign the core is up.
Result<Layout> fetch_layout(std::string_view base_url);

// POST /api/layout with `body`; gives the revision of the answer's layout.
// An answer that is not a `Layout` is a failure even if the core took the change.
Result<std::uint64_t> post_layout(const nlohmann::json& body, std::string_view base_url);

}  // namespace tolvek
