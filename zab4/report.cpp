/*
 * Turns the values of one station's analysis into records, some for the console and some for the
 * result file. Nothing is kept between calls, so the records come out in the order in which the
 * caller makes the calls: origin records, report header, then a period line and a result row for
 * each frequency.
 */
#include "zab4/report.h"

#include "common/dft_layout.h"
#include "common/records/io.h"
#include "zab4/fit.h"
#include "zab4/station.h"

namespace zab4 {

namespace {

constexpr int CON = rec::kConsoleOut;

const rec::Format FMT_ORIGIN("('TREF=',F10.5,'FAC=',F10.5)");
const rec::Format FMT_PHASE("('IPHASE=',I5,'ITIME=',I5,'MOFST=',I5,'MOLST=',I5,'NFIRST=',I5)");
const rec::Format FMT_PERIOD("(2(F13.5,1X))");
const rec::Format FMT_TRACE(
    "('IFREQ=',I5,'FAC=',F9.5,'C(1)=',F9.5,'C(2)=',F9.5,'C(3)=',F9.5,'CAPA=',F10.5,'CAPB=',F10.5,'DEN=',F10.5,"
    "'AMP(IFREQ)=',F10.5,'PHA(IFREQ)=',F10.5)");

// The records of the spectral result file.
const rec::Format& FMT_FILOUT = zab::layout::OUTPUT_NAME;
// These references bind to the shared layouts without copying them, so a change to a layout there
// also changes the records written here.
const rec::Format& FMT_STATION = zab::layout::STATION_HEADER;
const rec::Format& FMT_RUNDATE = zab::layout::RUN_DATE;
const rec::Format& FMT_TITLE = zab::layout::DFT_TITLE;
const rec::Format& FMT_COUNTS = zab::layout::DFT_COUNTS;
const rec::Format& FMT_FIDUCIAL = zab::layout::DFT_FIDUCIAL;
const rec::Format& FMT_SOURCE = zab::layout::DFT_SOURCE;
const rec::Format& FMT_MEAN = zab::layout::DFT_MEAN;
const rec::Format& FMT_ROW = zab::layout::DFT_BAND;
const rec::Format& FMT_RECON_TITLE = zab::layout::DFT_TABLE;

}  // namespace

// Two of the six records go to the file, the station line and then the run date. They are its
// records 1 and 2, so this call has to come before write_report_header.
void write_origin_records(rec::Sink& out, int unit, const Run& run, const Station& s, const rec::Text<15>& FILOUT) {
    const Header& h = s.H;
    rec::write(out, CON, FMT_ORIGIN, s.TREF, s.FAC);
    rec::write(out, CON, FMT_FILOUT, FILOUT);
    rec::write(out, unit, FMT_STATION, h.IDNUM, h.NYFST, h.NYLST, h.ALAT, h.ALON, h.ELEV, h.IDNAME);
    rec::write(out, CON, FMT_RUNDATE, run.RUNDATE);
    rec::write(out, unit, FMT_RUNDATE, run.RUNDATE);
    // The phase's first and last month are both the span's first month.
    rec::write(out, CON, FMT_PHASE, run.IPHASE, run.ITIME, run.MFIRST, run.MFIRST, s.NFIRST);
}

void write_report_header(rec::Sink& out, int unit, const Run& run, const Station& s, int k) {
    const Header& h = s.H;
    const rec::Text<8>& VTIME = run.VTIME;
    // With NDATA 1200 and NGOOD 1150, the title reports 50 missing values.
    const std::int32_t NMISS = s.NDATA - s.NGOOD;
    rec::write(out, unit, FMT_TITLE, h.IDNUM, h.IDNAME, h.ALAT, h.ALON, h.ELEV, s.MONLAB, s.VARNAM, VTIME, s.NFIRST,
               s.NLAST, s.NGOOD, VTIME, NMISS, VTIME);
    rec::write(out, unit, FMT_COUNTS, s.NFIRST, s.NLAST, s.NGOOD, s.IREF);
    rec::write(out, unit, FMT_FIDUCIAL, s.TREF, run.NFREQ);
    rec::write(out, unit, FMT_SOURCE, VTIME, run.FILDAT[k]);
    rec::write(out, unit, FMT_MEAN, s.AVG1, s.SD1, run.VUNITS, VTIME, VTIME, run.VUNITS);
}

void write_band_period(rec::Sink& out, float PER, float FREQV) { rec::write(out, CON, FMT_PERIOD, PER, FREQV); }

// Only reports the band. fit_correlate has already cleared resolved, and fit_results stores the
// zeros.
void write_unresolved_warning(rec::Sink& out, std::int32_t IFREQ) {
    rec::list(out, " ***** WARNING ***** (ZAB4): FREQUENCY NOT RESOLVED; BAND SET TO ZERO", IFREQ);
}

void write_band_result(rec::Sink& out, int unit, std::int32_t IFREQ, float FREQV, float PER, float FACV,
                       const BandFit& b) {
    // For an unresolved band AMP and PHA are 0 here, but CAPA and CAPB appear as computed and may
    // not be finite.
    rec::write(out, CON, FMT_TRACE, IFREQ, FACV, b.C[0], b.C[1], b.C[2], b.CAPA, b.CAPB, b.DEN, b.AMP, b.PHA);
    // PHAREF can differ from the console's PHA: with PHA 0.4, FREQ 0.1 and FAC 2 the sum 0.6 wraps
    // to about -0.4.
    rec::write(out, unit, FMT_ROW, IFREQ, FREQV, PER, b.RSQ, b.AMP, b.PHAREF, b.FRATIO);
}

void write_output_filename(rec::Sink& out, const rec::Text<15>& FILOUT) { rec::write(out, CON, FMT_FILOUT, FILOUT); }

void write_recon_header(rec::Sink& out, int unit, const Run& run) {
    rec::write(out, unit, FMT_RECON_TITLE, run.VTIME, run.VUNITS);
}

}  // namespace zab4
