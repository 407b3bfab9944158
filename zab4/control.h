// ZAB4's control file, and the monthly data reader.
#pragma once

#include <cstdint>

namespace zab4 {

// Opens VOLP/ZAB4.NL, reads and echoes every line, makes the checks (stopping
// the run on the first that fails) and sets LUNIN and LUNOUT.
void read_control();

// Reads the yearly series of the station's data file on LUNIN.
void RDDAT(std::int32_t NMAXV, std::int32_t IVARV, int LUNINV, float XMISSV, float FACTORV, float EXPONV,
           std::int32_t NYFSTV, std::int32_t NYLSTV, std::int32_t& NFIRSTV, std::int32_t& NLASTV, std::int32_t MFIRSTV,
           std::int32_t& MLASTV, float* DATAV, float* TIMEV, std::int32_t& NDATAV);

// The main line: run date, control file, station loop, end of the run.
void zab4_main();

}  // namespace zab4
