// Reading a program's control file: one value a line, in the field that
// starts in column 8, each echoed on the console with the program's label as
// soon as its line is read; and the list of file names that a count line
// announces.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/records/io.h"

namespace zab {

// Reads the next line of unit LUN as an integer, a real or an 8-character
// text, and echoes LABEL and the value as one console record.
void read_echo(int LUN, std::string_view LABEL, std::int32_t& v);
void read_echo(int LUN, std::string_view LABEL, float& v);
void read_echo(int LUN, std::string_view LABEL, rec::Text<8>& v);

// The list of COUNT file names. Every announced line is read and echoed,
// also beyond the list's capacity MAXSTA (such a count is refused after the
// checks, and the lines must be consumed so that the lines after the list
// are read as the values they hold); only the first MAXSTA names are kept in
// NAMES. A name holding a control byte ends the run with report 301. When
// the file ends inside the list, the rest of the list is neither read nor
// echoed and keeps its contents.
void read_name_list(int LUN, std::int32_t COUNT, rec::Text<12>* NAMES);

}  // namespace zab
