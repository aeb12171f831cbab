// Writes to an output whose reader has gone.
#pragma once

namespace tolvek {

// From now on a write to an output nobody reads any more (a pipe whose
// reader has closed it) fails instead of ending the program, so a helper
// program whose starter has stopped listening still cleans up on its way out.
void keep_running_when_output_closes();

}  // namespace tolvek
