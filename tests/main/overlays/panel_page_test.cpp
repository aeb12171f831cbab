/*
 * Pins the exact text of placing_script, which sets the page flag and calls tlPlacing only when
 * the page defines it. Also pins the rule of panel_page_url: a path is appended to the core's base
 * address only if the result stays on that host and port.
 */
#include <gtest/gtest.h>

#include "main/overlays/panel_address.hpp"
#include "main/overlays/placing_script.hpp"

namespace tolvek {
namespace {

constexpr const char* kBase = "http://127.0.0.1:47811";

TEST(PlacingScript, NamesTheModeTwice) {
  EXPECT_EQ(placing_script(true),
            "window.__TL_PLACING__ = true; if (window.tlPlacing) window.tlPlacing(true);");
  EXPECT_EQ(placing_script(false),
            "window.__TL_PLACING__ = false; if (window.tlPlacing) window.tlPlacing(false);");
}

TEST(PanelAddress, PathsOnTheCoresOriginAreJoinedAsGiven) {
  // Each path is empty or starts with '/', '?' or '#', so appending it keeps the host and port;
  // even "//x/y" stays a path.
  for (const char* path : {"/overlay/fuel", "", "/", "?panel=a", "#top", "//x/y", "/a b/%40"}) {
    const auto url = panel_page_url(kBase, path);
    ASSERT_TRUE(url.has_value()) << path;
    EXPECT_EQ(*url, std::string(kBase) + path);
  }
}

TEST(PanelAddress, PathsThatWouldMoveTheHostAreRefused) {
  // Appended to kBase, these would run into the host or port, or carry whitespace or backslashes,
  // so none of them gets a URL.
  for (const char* path : {"@host.example/x", ".host.example/x", ":8080/x", "0/x", "\\\\host.example/x",
                           " /x", "\t@host.example", "/x\n", "overlay"}) {
    EXPECT_FALSE(panel_page_url(kBase, path).has_value()) << path;
  }
}

}  // namespace
}  // namespace tolvek
