// ZAB2's control file.
#pragma once

namespace zab2 {

// Opens VOLP/ZAB.NL, reads and echoes every line, sets LUNIN and LUNOUT and
// makes the checks, stopping the run on the first that fails.
void read_control();

}  // namespace zab2
