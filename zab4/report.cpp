#include "zab4/report.h"

#include "common/records/io.h"
#include "zab4/fit.h"
#include "zab4/state.h"

namespace zab4 {

namespace {

constexpr int CON = rec::kConsoleOut;

const rec::Format FMT_ORIGIN("('TREF=',F10.5,'FAC=',F10.5)");
const rec::Format FMT_FILOUT("(' OUTPUT FILENAME IS:',2X,A12)");
// The station header record, written with the template it is read with.
const rec::Format FMT_STATION("(I8,2(5X,I4),2(1X,F8.1),F7.0,A18)");
const rec::Format FMT_RUNDATE("('RUN DATE: ',1X,A10)");
const rec::Format FMT_PHASE("('IPHASE=',I5,'ITIME=',I5,'MOFST=',I5,'MOLST=',I5,'NFIRST=',I5)");
const rec::Format FMT_TITLE(
    R"T(('" DFT FOR ',I7,A18,2(1X,F8.1),F7.0,'"'/10X,'"',A5,A9,A8,I5,'-',I4,'  (',I3,' NON-MISSING ',A4,I3,' MISSING ',A4,')"'))T");
const rec::Format FMT_COUNTS("(4(I4,1X))");
const rec::Format FMT_FIDUCIAL(R"T(('"FIDUCIAL POINT="',F11.1,'" NO. OF FREQ. EVALUATED"',I5))T");
const rec::Format FMT_SOURCE(R"T(('"TIME UNITS ARE=',A8,'DATA SOURCE FILE IS  ',A12,'"'))T");
const rec::Format FMT_MEAN(
    R"T(('"MEAN = "',G14.8,5X,'"SD = "',G14.8,3X,A8//10X,'BAND    FREQUENCY',7X,'PERIOD     R-SQUARE    AMPLITUDE',7X,'PHASE',7X,'F-RATIO'/18X,'[1/',A4,']',8X,'[',A4,']',17X,'[',A8,']',/10X,'----    ---------',7X,'------',5X,'--------',4X,'---------',7X,'-----',7X,'-------'))T");
const rec::Format FMT_PERIOD("(2(F13.5,1X))");
const rec::Format FMT_TRACE(
    "('IFREQ=',I5,'FAC=',F9.5,'C(1)=',F9.5,'C(2)=',F9.5,'C(3)=',F9.5,'CAPA=',F10.5,'CAPB=',F10.5,'DEN=',F10.5,"
    "'AMP(IFREQ)=',F10.5,'PHA(IFREQ)=',F10.5)");
const rec::Format FMT_ROW("(I8,6X,2F13.7,4(F13.5))");
const rec::Format FMT_RECON_TITLE(
    "(3X,A6,8X,'ZAB',8X,'INTEGRAL',5X,'DERIVATIVE'/16X,'[',A8,']'/2X,'------',8X,'--------',3X,'----------',3X,"
    "'----------')");

}  // namespace

void write_origin_records() {
    rec::write(CON, FMT_ORIGIN, TREF, FAC);
    rec::write(CON, FMT_FILOUT, FILOUT);
    rec::write(LUNOUT, FMT_STATION, IDNUM, NYFST, NYLST, ALAT, ALON, ELEV, IDNAME);
    rec::write(CON, FMT_RUNDATE, RUNDATE);
    rec::write(LUNOUT, FMT_RUNDATE, RUNDATE);
    rec::write(CON, FMT_PHASE, IPHASE, ITIME, MOFST, MOLST, NFIRST);
}

void write_report_header() {
    const std::int32_t NMISS = NDATA - NGOOD;
    rec::write(LUNOUT, FMT_TITLE, IDNUM, IDNAME, ALAT, ALON, ELEV, MONLAB, VARNAM, VTIME, NFIRST, NLAST, NGOOD, VTIME,
               NMISS, VTIME);
    rec::write(LUNOUT, FMT_COUNTS, NFIRST, NLAST, NGOOD, IREF);
    rec::write(LUNOUT, FMT_FIDUCIAL, TREF, NFREQ);
    rec::write(LUNOUT, FMT_SOURCE, VTIME, FILDAT[LOC - 1]);
    rec::write(LUNOUT, FMT_MEAN, AVG[0], SD[0], VUNITS, VTIME, VTIME, VUNITS);
}

void write_band_period(float PER, float FREQV) { rec::write(CON, FMT_PERIOD, PER, FREQV); }

void write_unresolved_warning(std::int32_t IFREQ) {
    rec::list(" ***** WARNING ***** (ZAB4): FREQUENCY NOT RESOLVED; BAND SET TO ZERO", IFREQ);
}

void write_band_result(int unit, std::int32_t IFREQ, float FREQV, float PER, float FACV, const BandFit& b) {
    rec::write(CON, FMT_TRACE, IFREQ, FACV, b.C[0], b.C[1], b.C[2], b.CAPA, b.CAPB, b.DEN, b.AMP, b.PHA);
    rec::write(unit, FMT_ROW, IFREQ, FREQV, PER, b.RSQ, b.AMP, b.PHA, b.FRATIO);
}

void write_output_filename() { rec::write(CON, FMT_FILOUT, FILOUT); }

void write_recon_header() { rec::write(LUNOUT, FMT_RECON_TITLE, VTIME, VUNITS); }

}  // namespace zab4
