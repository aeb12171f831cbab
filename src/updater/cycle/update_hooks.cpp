/*
 * The process's single set of update flags, made on first call.
 */
#include "updater/cycle/update_hooks.hpp"

namespace tolvek {

UpdateFlags& update_flags() {
  static UpdateFlags flags;
  return flags;
}

}  // namespace tolvek
