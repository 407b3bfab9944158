// Number text, run date stamp and output file names.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/records/io.h"

namespace zab {

// The NCHAR lowest decimal digits of |IVAL|, zero-filled, into the first NCHAR
// characters of STR; NCHAR above 20 is lowered to 20 in the caller's variable;
// nothing is written for NCHAR <= 0 and the other characters are kept.
void UICHAR(const std::int32_t& IVAL, std::int32_t& NCHAR, rec::Text<20>& STR);

// The local date and time from the system clock.
void GETDAT(std::int16_t& year, std::int16_t& month, std::int16_t& day);
void GETTIM(std::int16_t& hour, std::int16_t& minute, std::int16_t& second, std::int16_t& hundredths);
// The run date stamp YYMMDDHHMM.
void GETDATE(rec::Text<10>& DATSTR);
// For tests: a fixed clock that GETDAT and GETTIM report instead of the system's
// (year, month, day, hour, minute); clear_test_clock restores the system clock.
void set_test_clock(int year, int month, int day, int hour, int minute);
void clear_test_clock();

// Output file name: letter of ITYPE, digits, extension of IEXT.
void MKFNAM(const std::int32_t& ITYPE, const std::int32_t& MODE, const std::int32_t& NUM1, const std::int32_t& NUM2,
            const std::int32_t& IEXT, rec::Text<12>& FNAME);

// Whether a stem typed for a new output name can name a file on the drive: it
// holds a character other than a blank, and no '\', '/', '.', ':', NUL or
// other control byte (below 32, or 127). Blanks are dropped from the name
// when the file is created.
bool valid_stem(std::string_view stem);

// Creates the output file FILOUT, exclusively, as unit LUNOUT; the file is
// named by FILOUT's characters without blanks. While the file exists or a
// typed stem cannot name a file, the user is asked on the console for a new
// name: ANS receives the answer and NEWNAM the typed stem, which followed by
// EXTENSION (".DFT") becomes FILOUT. An answer other than a lone y or Y ends
// the run with END_TEXT and exit status 1. PROGRAM names the program in the
// messages.
void create_output(int LUNOUT, rec::Text<15>& FILOUT, rec::Text<3>& ANS, rec::Text<8>& NEWNAM,
                   std::string_view PROGRAM, std::string_view EXTENSION, std::string_view END_TEXT);

}  // namespace zab
