// The work of one station, as a function of its inputs: its header record,
// its data file and the name of its output file go in; its records (console
// and output file), the stop it met if any and whether it was accepted come
// out. The run's control values are only read.
//
// Reading stations ahead. With several threads and at least as many stations,
// the stations are the items of the run's pipeline. On any thread a station's
// inputs are gathered (its header record from the header file held in
// memory, its data file held whole with its identity, the output name the
// program generates) and the function runs on them, its records composed in
// memory (work_ahead). In the station's turn the driver reads the header,
// opens the data file, asks for an output name and creates the file exactly
// as on one thread; then it compares the inputs it now holds with those the
// value was made from (the header's text, the data file's device, inode,
// size, modification and change times and its name in reports, the output
// name). When they are the same, the value's records are delivered, and its
// stop raised; otherwise the function runs again in place on the units, its
// bands and rows shared among the threads. The run therefore writes the same
// bytes at every thread count. Nothing but inputs is compared: a data file
// edited in place and given back its size and modification time (touch -r,
// cp -p) still has another change time. A file that cannot be held (too
// large, no descriptor or memory left) or a value that cannot be made leaves
// the station to run in its turn; after the first shortage the work ahead
// gives way to the units for the rest of the run (rec::AheadRoom).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/ahead.h"
#include "common/records/io.h"
#include "zab4/station.h"

namespace zab {
class Threads;
}

namespace zab4 {

// What one station's work reads.
struct StationIn {
    int k = 0;                  // the station, from 0 (its data file is run.FILDAT[k])
    std::string_view header;    // the text of its header record
    rec::Source data;           // its data file, at the first record
    rec::Text<15> output;       // the name of its output file
};

// The station's header record from its text; false when it cannot be read.
bool read_header(std::string_view text, Header& h);

// The output file name the program gives a station.
rec::Text<15> output_name(const Run& run, std::int32_t IDNUM);

// The station's work: its series read (RDDAT), the statistics and the
// refusals, the time origin, the report header, every band, and for an
// accepted station the reconstruction table. Console records go to `out`
// for the console, file records for `unit`; nothing else is written. Returns
// whether the station was accepted (a refused station has no file record).
// Raises the stop it meets, after the records before it. With `threads`,
// the bands and rows of the station are shared among them (the same bytes).
bool analyse(const Run& run, const StationIn& in, Station& st, rec::Sink& out, int unit,
             zab::Threads* threads = nullptr);

// A station worked out ahead: its value, with the header record's text it
// was made from, whether it was accepted, and the room of its values.
struct Ahead {
    zab::Ahead value;
    std::string header;
    rec::Text<15> output;
    bool accepted = false;
    Station station;
};

// Station k worked out into `a` (whose room is used again), on any thread,
// from its header record's text (nullptr: not known). Never raises: a station
// that cannot be worked out ahead is left not made.
void work_ahead(const Run& run, int k, const std::string* header, Ahead& a);

// In the station's turn: whether `a` was made from the inputs the driver now
// holds (the header record just read on `header_unit`, the data file on
// `data_unit`, the output name).
bool same_inputs(const Ahead& a, int header_unit, int data_unit, const rec::Text<15>& output);

// Delivers the value's records (the file records to `unit`), raises its stop
// if it met one, and returns whether the station was accepted.
bool deliver(const Ahead& a, int unit);

}  // namespace zab4
