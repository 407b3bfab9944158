// The layout of the files that pass between the programs, defined once: every
// template of the spectral result file (.DFT) as ZAB4 writes it and as the
// readers take it back, in ZAB4's layout and in the older one whose record 5
// is the fiducial-point line, and every template of ZAB2's output file (.ZAB).
// Writers and readers name these templates; a reader that needs the columns
// of a field takes them from the parsed template (fields()), never from
// numbers typed a second time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/records/format.h"

namespace zab::layout {

// ---- Console lines both programs write ----
extern const rec::Format OUTPUT_NAME;  // the output file's name
extern const rec::Format READING;      // the input file about to be read
extern const rec::Format RUN_DATE;     // also record 2 of a .DFT and record 1 of a .ZAB

// ---- Station header: a line of ZAB4's station header file, and record 1 of
// a .DFT written with the same template ----
extern const rec::Format STATION_HEADER;

// ---- The .DFT as ZAB4 writes it ----
extern const rec::Format DFT_TITLE;     // records 3-4: station line and period line
extern const rec::Format DFT_COUNTS;    // record 5
extern const rec::Format DFT_FIDUCIAL;  // record 6: fiducial point and band count
extern const rec::Format DFT_SOURCE;    // record 7: time units and data file
extern const rec::Format DFT_MEAN;      // records 8-12: mean, SD and the column titles
extern const rec::Format DFT_BAND;      // one record per band
extern const rec::Format DFT_TABLE;     // the three title records of the reconstruction table
extern const rec::Format TABLE_ROW;     // a reconstruction row (file and console, .DFT and .ZAB)

// ---- Reading a .DFT ----
// Both layouts are told apart by record 5: the older layout's begins with
// OLD_MARK. Each read starts at the record after the previous read's last.
constexpr std::string_view OLD_MARK = "\"FIDUCIAL POINT";
extern const rec::Format READ_STATION;      // records 1-3, ZAB4's layout
extern const rec::Format READ_OLD_STATION;  // records 1-3, the older layout
extern const rec::Format READ_PERIOD;       // record 4, both layouts
extern const rec::Format READ_FIDUCIAL;     // records 5-6, ZAB4's layout
extern const rec::Format READ_OLD_FIDUCIAL; // record 5, the older layout
extern const rec::Format READ_OLD_SKIP;     // records 6-12 of the older layout
extern const rec::Format READ_MEAN;         // records 7-8, ZAB4's layout
extern const rec::Format READ_OLD_MEAN;     // record 13, the older layout
extern const rec::Format READ_TITLES;       // the four records between the mean line and the first band
extern const rec::Format READ_BAND;         // a band row: frequency, R-square, amplitude, phase

// ---- ZAB2's output file (.ZAB) ----
// Record 1 is RUN_DATE; then the station block, the table header and one
// TABLE_ROW per grid point.
extern const rec::Format ZAB_STATION;   // records 2-3: "ZAB FOR and the station line
extern const rec::Format ZAB_FIDUCIAL;  // record 4
extern const rec::Format ZAB_LABEL;     // record 5
extern const rec::Format ZAB_MEAN;      // records 6-7: mean and SD, the interval
extern const rec::Format ZAB_LABELS;    // record 8
extern const rec::Format ZAB_TABLE;     // records 9-13: the table header

// Where a data descriptor of a template reads or writes: in the template's
// `record`-th record (from 0), columns col .. col+w-1 (from 1).
struct Field {
    int record = 0;
    int col = 1;
    int w = 0;
    rec::Desc::Code code = rec::Desc::X;
    int d = 0;
};

// The data fields of one pass through `f`, in order (repeats and groups
// expanded; reversion is not followed).
std::vector<Field> fields(const rec::Format& f);

// The number of records that one pass through `f` spans.
int records(const rec::Format& f);

}  // namespace zab::layout
