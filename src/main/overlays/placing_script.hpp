// The script that tells a panel page whether placing mode is on.
#pragma once

#include <string>

namespace tolvek {

std::string placing_script(bool placing);

}  // namespace tolvek
