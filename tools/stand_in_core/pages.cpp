/*
 * Builds the HTML the shell loads: a fixed main page with a solid background, and per panel id a
 * page with a left-half box showing the id and a clear right half. Ids must be 1 to 64 ASCII
 * letters, digits, '-' or '_'. Any other id gives nothing.
 */
#include "pages.hpp"

#include <algorithm>

namespace stand_in {

std::string main_page() {
  return R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Tolvek core</title>
<style>
html, body { margin: 0; height: 100%; background: #204060; color: #f4f4f5; font: 15px/1.5 system-ui, sans-serif; }
main { padding: 32px; }
</style>
</head>
<body>
<main>
<h1>Tolvek</h1>
<p>The stand-in core is running. Its panels float over this page.</p>
</main>
</body>
</html>
)";
}

std::optional<std::string> panel_page(const std::string& id) {
  // The id is spliced unescaped into the title, the box and a quoted script string, so only these
  // characters are accepted: "left_2" passes, while "a b", "" or a 65-character id return nullopt.
  const bool plain = !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (!plain) return std::nullopt;
  // The script exposes showPlacing as window.tlPlacing for later calls and applies __TL_PLACING__
  // once at load, where any value but true counts as false.
  return R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>panel )" +
         id + R"(</title>
<style>
html, body { margin: 0; height: 100%; background: transparent; }
.box { box-sizing: border-box; width: 50%; height: 100%; background: #facc15; color: #18181b;
       font: bold 18px system-ui, sans-serif; display: flex; align-items: center; justify-content: center; }
body.placing .box { outline: 3px dashed #18181b; outline-offset: -6px; }
</style>
</head>
<body>
<div class="box">)" +
         id + R"(</div>
<script>
function showPlacing(placing) {
  document.body.classList.toggle('placing', placing);
  document.title = 'panel )" +
         id + R"( placing=' + placing;
}
window.tlPlacing = showPlacing;
showPlacing(window.__TL_PLACING__ === true);
</script>
</body>
</html>
)";
}

}  // namespace stand_in
