// ZAB4's control file.
#pragma once

namespace zab4 {

// Opens VOLP/ZAB4.NL, reads and echoes every line, makes the checks (stopping
// the run on the first that fails) and sets LUNIN and LUNOUT.
void read_control();

}  // namespace zab4
