/*
 * Builds a script that sets the page's placing flag and calls tlPlacing when the page defines it.
 */
#include "main/overlays/placing_script.hpp"

namespace tolvek {

std::string placing_script(bool placing) {
  const std::string word = placing ? "true" : "false";
  return "window.__TL_PLACING__ = " + word + "; if (window.tlPlacing) window.tlPlacing(" + word + ");";
}

}  // namespace tolvek
