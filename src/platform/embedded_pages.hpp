// The pages the program carries inside itself, by name ("index.html"). A
// window whose address is such a name shows the page from here; the desktop
// back-end serves them under an address scheme of its own.
#pragma once

#include <map>
#include <string>

namespace tolvek {

using EmbeddedPages = std::map<std::string, std::string, std::less<>>;

}  // namespace tolvek
