// The files built into the program (this folder's pages), generated from
// the files themselves when the program is built.
#pragma once

#include "platform/embedded_pages.hpp"

namespace tolvek {

// "index.html": the start page, shown until the core answers.
EmbeddedPages embedded_pages();

}  // namespace tolvek
