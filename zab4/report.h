// The records of a station's analysis: the console trace lines and the
// spectral result file (header, one table row per frequency), and the header
// of the reconstruction table. Each routine writes the records of one step
// of a station into `out`, its file records for `unit`, from the values it
// is given; none computes anything beyond the period it is given.
#pragma once

#include <cstdint>

#include "common/records/io.h"

namespace zab4 {

struct BandFit;
struct Run;
struct Station;

// Time origin line, output file name, station header record, run date (console
// and file) and phase option line: written right after TREF is fixed.
void write_origin_records(rec::Sink& out, int unit, const Run& run, const Station& s, const rec::Text<15>& FILOUT);

// Station line, period line, counts, phase origin, time units and source
// (the data file of station k, from 0), mean and standard deviation, and the
// column titles (file records 3 to 12).
void write_report_header(rec::Sink& out, int unit, const Run& run, const Station& s, int k);

// Console line of a frequency before its fit: the period PER and FREQV.
void write_band_period(rec::Sink& out, float PER, float FREQV);

// Console warning of a band whose cosine and sine cannot be told apart or are
// constant over the present values; its results are set to zero.
void write_unresolved_warning(rec::Sink& out, std::int32_t IFREQ);

// Console line of the intermediate values of band IFREQ (1-based), with the
// fit's own phase PHA, and its table row on `unit`, with the phase PHAREF
// counted from TREF, from the band's own fit `b`, its frequency FREQV,
// period PER and the station's FAC.
void write_band_result(rec::Sink& out, int unit, std::int32_t IFREQ, float FREQV, float PER, float FACV,
                       const BandFit& b);

// Console line naming the station's output file (before and after the
// reconstruction table).
void write_output_filename(rec::Sink& out, const rec::Text<15>& FILOUT);

// The three title records of the reconstruction table on `unit`.
void write_recon_header(rec::Sink& out, int unit, const Run& run);

}  // namespace zab4
