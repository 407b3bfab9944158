#include "common/dft_layout.h"

namespace zab::layout {

const rec::Format OUTPUT_NAME("(' OUTPUT FILENAME IS:',2X,A12)");
const rec::Format READING("('READING INPUT DATA FILE:  ',A12)");
const rec::Format RUN_DATE("('RUN DATE: ',1X,A10)");

const rec::Format STATION_HEADER("(I8,2(5X,I4),2(1X,F8.1),F7.0,A18)");

const rec::Format DFT_TITLE(
    R"T(('" DFT FOR ',I7,A18,2(1X,F8.1),F7.0,'"'/10X,'"',A5,A9,A8,I5,'-',I4,'  (',I3,' NON-MISSING ',A4,I3,' MISSING ',A4,')"'))T");
const rec::Format DFT_COUNTS("(4(I4,1X))");
const rec::Format DFT_FIDUCIAL(R"T(('"FIDUCIAL POINT="',F11.1,'" NO. OF FREQ. EVALUATED"',I5))T");
const rec::Format DFT_SOURCE(R"T(('"TIME UNITS ARE=',A8,'DATA SOURCE FILE IS  ',A12,'"'))T");
const rec::Format DFT_MEAN(
    R"T(('"MEAN = "',G14.8,5X,'"SD = "',G14.8,3X,A8//10X,'BAND    FREQUENCY',7X,'PERIOD     R-SQUARE    AMPLITUDE',7X,'PHASE',7X,'F-RATIO'/18X,'[1/',A4,']',8X,'[',A4,']',17X,'[',A8,']',/10X,'----    ---------',7X,'------',5X,'--------',4X,'---------',7X,'-----',7X,'-------'))T");
const rec::Format DFT_BAND("(I8,6X,2F13.7,4(F13.5))");
const rec::Format DFT_TABLE(
    "(3X,A6,8X,'ZAB',8X,'INTEGRAL',5X,'DERIVATIVE'/16X,'[',A8,']'/2X,'------',8X,'--------',3X,'----------',3X,"
    "'----------')");
const rec::Format TABLE_ROW("(4(F11.5,2X))");

const rec::Format READ_STATION("(//10X,I7,A18,1X,F8.1,1X,F8.1,F7.0)");
const rec::Format READ_OLD_STATION("(//11X,I7,1X,A18,9X,F8.1,8X,F8.1,8X,F7.0)");
const rec::Format READ_PERIOD("(33X,I5,1X,I4)");
// The band count from columns 55-59 in both layouts: ZAB4 writes it
// right-justified in 54-58, so a count of up to four digits reads whole.
const rec::Format READ_FIDUCIAL("(/17X,F11.1,26X,I5)");
const rec::Format READ_OLD_FIDUCIAL("(17X,F11.1,26X,I5)");
const rec::Format READ_OLD_SKIP("(//////)");
const rec::Format READ_MEAN("(/9X,G14.8,12X,G14.8)");
const rec::Format READ_OLD_MEAN("(9X,G14.8,12X,G14.8)");
const rec::Format READ_TITLES("(///)");
const rec::Format READ_BAND("(14X,F13.7,13X,3(F13.5))");

const rec::Format ZAB_STATION(R"T(('"ZAB FOR'/9X,I7,A18,2(1X,F8.1),F7.0,'"'))T");
const rec::Format ZAB_FIDUCIAL(R"T(('"FIDUCIAL POINT = "',F11.1,'" NO. OF FREQ. EVALUATED ="',I5))T");
const rec::Format ZAB_LABEL("(15X,A8)");
const rec::Format ZAB_MEAN(R"T(('"MEAN = "',G14.8,5X,'"SD = "',G14.8,3X,A8/'"FOR THE INTERVAL',I5,'-',I5,'"'))T");
const rec::Format ZAB_LABELS("(3X,A6,3X,A8)");
const rec::Format ZAB_TABLE(
    R"T(('"INPUT FREQ. DATA FILE:',A12,'"'//2X,'"',A6,'"',7X,'"ZAB"',6X,'"INTEGRAL"',3X,'"DERIVATIVE"'/15X,'"[',A8,']"'/2X,'------',8X,'--------',3X,'----------',3X,'----------'))T");

namespace {

// Walks one pass of `f`, calling field(record, col, desc) for each data
// descriptor it performs; returns the number of records the pass spans.
template <class F>
int walk(const rec::Format& f, F&& field) {
    rec::Control control(f);
    int record = 0, col = 1;
    const bool data = f.has_data();
    for (;;) {
        // With data descriptors the walk stops where a second pass would
        // begin; without, it performs the positioning and texts only.
        const rec::Control::Step step = control.next(data);
        if (step.kind != rec::Control::Step::perform) break;
        const rec::Desc& d = *step.desc;
        switch (d.code) {
            case rec::Desc::Slash: ++record; col = 1; break;
            case rec::Desc::X: col += d.w; break;
            case rec::Desc::Lit: col += static_cast<int>(d.text.size()); break;
            default: field(record, col, d); col += d.w; break;
        }
    }
    return record + 1;
}

}  // namespace

std::vector<Field> fields(const rec::Format& f) {
    std::vector<Field> out;
    walk(f, [&](int record, int col, const rec::Desc& d) { out.push_back(Field{record, col, d.w, d.code, d.d}); });
    return out;
}

int records(const rec::Format& f) {
    return walk(f, [](int, int, const rec::Desc&) {});
}

}  // namespace zab::layout
