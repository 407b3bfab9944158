// The observed values behind a spectral result file: the analysed month of
// every year of the data file that the file's header names, read the way
// zab4 read them, for the companion tools (the band statistics of the
// export, the dots of the picture).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/dft_read.h"
#include "common/control_layout.h"
#include "common/fstat.h"
#include "common/records/io.h"

namespace zab {

struct Observed {
    bool shown = false;      // the values below were read and agree with the header's counts
    std::string why;         // when not shown and a data file is named: the reason
    std::string source;      // the data file name as the header gives it, trimmed
    std::int32_t month = 0;  // the month read (1-12)
    // The present values as zab4 analysed them (factor, missing codes and
    // power transform applied), at their years, in the file's order.
    std::vector<fstat::Point> points;
    // zab4's EXPON, when its control file was read and belongs to this run.
    std::optional<float> EXPON;

    // A value of `points` (or a sum of the bands) on the scale of the ZAB
    // column: brought back with 1/EXPON, the reciprocal rounded to float
    // once, when the power transform was on.
    double on_zab_scale(double y) const;
};

// Reads the observed values for S, whose result file lies in the host
// directory `dir` (empty: the working directory). That directory stands for
// the drive root of the zab4 run that wrote the file, and zab4's control
// file VOLP/ZAB4.NL and the data file are looked up under it as zab4 looks
// them up. The control file gives the variable (its missing rule), the month
// span, the scale factor and the power exponent; it must name the data file
// and announce the file's band count, else it is not taken as the control
// file of that run.
//
// The series is read by the programs' data reader (common/data_read.h) with
// the control file's variable, factor, exponent and month span over the
// header's window, as zab4 read it; a value is present when the analysis
// counts it (at most XMISS). The counts of present and missing years must be
// the header's, else the data file has changed since and no value is given.
// Never stops the run: a file that cannot be read gives `why` with the
// record facility's report.
Observed read_observed(const Dft& S, const std::string& dir);

// read_observed in two steps, for many result files: the names looked up
// and the files held in one place (the thread that sets the drive root,
// one file after another), the data file's records read later on any
// thread, several at once.
struct ObservedRead {
    Observed observed;                 // complete unless `data` is held
    std::optional<rec::FileBytes> data;  // the data file, held to be read
    // How it is read: the control file's settings, the header's window and counts.
    std::int32_t IVAR = 0, MFIRST = 0, MLAST = 0, NFIRST = 0, NLAST = 0;
    float FACTOR = 0.0f, EXPON = 0.0f;
    long expect_present = 0, expect_years = 0;
};

// The first step. The control file of a directory is read once while it
// stays as it is (the same device, inode, size and times): the stations of
// one run share it.
class ObservedReader {
public:
    ObservedRead locate(const Dft& S, const std::string& dir);

private:
    // The control file's values, or the reason they cannot be read.
    using Control = std::variant<std::shared_ptr<const control::Values>, std::string>;
    struct Kept {
        rec::FileStamp stamp;
        Control read;
    };
    // The control file `name` (a DOS name under the drive root), found at `path`.
    Control control(const std::string& name, const std::string& path);
    std::map<std::string, Kept> controls_;
};

// The second step, on any thread: the values that read_observed gives.
Observed read_located(ObservedRead&& r);

}  // namespace zab
