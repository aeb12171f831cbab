// The pages the stand-in core serves, so a shell with real windows shows
// something: a main page, and one page per panel under /overlay/<id>.
#pragma once

#include <optional>
#include <string>

namespace stand_in {

// The main page: a solid background, so what a transparent panel shows
// through it is known.
std::string main_page();

// The page of the panel `id` (letters, digits, '-' and '_'), or nothing for
// another id. The left half is a box with the id, the right half is clear;
// the page's title says "panel <id> placing=<true|false>" and follows the
// shell's placing script.
std::optional<std::string> panel_page(const std::string& id);

}  // namespace stand_in
