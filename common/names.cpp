// Number text, run date stamp and output file names.
#include "common/names.h"

#include <chrono>
#include <ctime>
#include <string>

#include "common/dft_layout.h"

namespace zab {

// Writes the lowest NCHAR decimal digits of the magnitude of IVAL into the first NCHAR places of
// STR, with leading zeros. The sign and any higher digits are dropped: 123 with NCHAR 2 gives
// "23", 7 gives "07". NCHAR is also an output, lowered to 20 when larger; at zero or below nothing
// is written. Places of STR past NCHAR keep what they held.
void UICHAR(const std::int32_t& IVAL, std::int32_t& NCHAR, rec::Text<20>& STR) {
    if (NCHAR > 20) NCHAR = 20;
    // The magnitude in 64 bits, so that the most negative integer gives the
    // digits of 2147483648.
    std::int64_t N = IVAL;
    if (N < 0) N = -N;
    char IDIGIT[20];  // least significant first
    // Running through all 20 places, past the last digit of N, is what supplies the leading zeros.
    for (int k = 0; k < 20; ++k) {
        IDIGIT[k] = static_cast<char>(N % 10);
        N /= 10;
    }
    for (std::int32_t I = 1; I <= NCHAR; ++I) STR.c[I - 1] = static_cast<char>('0' + IDIGIT[NCHAR - I]);
}

namespace {

struct TestClock {
    bool on = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};
// Shared by the whole process and read without a lock, so it has to be set before other threads
// ask for the time.
TestClock test_clock;

// The local calendar time of the system clock, with the hundredths of its second.
std::tm local_now(int& hundredths) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto since = now - std::chrono::system_clock::from_time_t(secs);
    long long cs = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() / 10;
    // to_time_t may round to the nearest second instead of down, which would make the remainder
    // negative; the clamp keeps the result in 0 to 99.
    if (cs < 0) cs = 0;
    if (cs > 99) cs = 99;
    hundredths = static_cast<int>(cs);
    std::tm tm{};
    localtime_r(&secs, &tm);
    return tm;
}

}  // namespace

void set_test_clock(int year, int month, int day, int hour, int minute) {
    test_clock = TestClock{true, year, month, day, hour, minute};
}

void clear_test_clock() { test_clock = TestClock{}; }

void GETDAT(std::int16_t& year, std::int16_t& month, std::int16_t& day) {
    if (test_clock.on) {
        year = static_cast<std::int16_t>(test_clock.year);
        month = static_cast<std::int16_t>(test_clock.month);
        day = static_cast<std::int16_t>(test_clock.day);
        return;
    }
    int cs = 0;
    const std::tm tm = local_now(cs);
    year = static_cast<std::int16_t>(tm.tm_year + 1900);
    month = static_cast<std::int16_t>(tm.tm_mon + 1);
    day = static_cast<std::int16_t>(tm.tm_mday);
}

void GETTIM(std::int16_t& hour, std::int16_t& minute, std::int16_t& second, std::int16_t& hundredths) {
    if (test_clock.on) {
        hour = static_cast<std::int16_t>(test_clock.hour);
        minute = static_cast<std::int16_t>(test_clock.minute);
        second = 0;
        hundredths = 0;
        return;
    }
    int cs = 0;
    const std::tm tm = local_now(cs);
    hour = static_cast<std::int16_t>(tm.tm_hour);
    minute = static_cast<std::int16_t>(tm.tm_min);
    // A leap second shows as 59, as the system services report it.
    second = static_cast<std::int16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    hundredths = static_cast<std::int16_t>(cs);
}

// Stamps ten digits, two each for year, month, day, hour and minute. A year from 2000 on gives
// three digits here, of which UICHAR keeps the last two: 2024 becomes 124, then "24".
void GETDATE(rec::Text<10>& DATSTR) {
    std::int16_t IYR = 0, IMON = 0, IDAY = 0;
    std::int16_t IHR = 0, IMIN = 0, ISEC = 0, I100 = 0;
    GETDAT(IYR, IMON, IDAY);
    GETTIM(IHR, IMIN, ISEC, I100);
    const std::int32_t parts[5] = {static_cast<std::int32_t>(IYR) - 1900, IMON, IDAY, IHR, IMIN};
    for (int k = 0; k < 5; ++k) {
        std::int32_t NCHAR = 2;
        rec::Text<20> STR;
        UICHAR(parts[k], NCHAR, STR);
        DATSTR.c[2 * k] = STR.c[0];
        DATSTR.c[2 * k + 1] = STR.c[1];
    }
}

// Builds a letter, digits and a four-character extension, at most 12 characters. With MODE 2 the
// digits have fixed widths, two for NUM1 and five for NUM2: ITYPE 2, NUM1 4, NUM2 123 and IEXT 3
// give "R0400123.DFT". In any other mode NUM1 is ignored and NUM2 takes only the digits it needs:
// ITYPE 1, NUM2 123 and IEXT 6 give "T123.ZAB".
void MKFNAM(const std::int32_t& ITYPE, const std::int32_t& MODE, const std::int32_t& NUM1, const std::int32_t& NUM2,
            const std::int32_t& IEXT, rec::Text<12>& FNAME) {
    static constexpr char LETTERS[] = "RSEPCH";  // codes 2 to 7
    static constexpr char EXTS[] = ".OUT.PRN.DFT.FST.COR.ZAB.CLX.VFN.CHI.TND.RES";

    FNAME = rec::Text<12>();
    if (ITYPE == 1)
        FNAME.c[0] = 'T';
    else if (ITYPE >= 2 && ITYPE <= 6)
        FNAME.c[0] = LETTERS[ITYPE - 2];
    else
        FNAME.c[0] = 'H';

    int ISTART = 0;  // 1-based position of the extension
    rec::Text<20> STR;
    if (MODE == 2) {
        std::int32_t NCHAR = 2;
        UICHAR(NUM1, NCHAR, STR);
        FNAME.c[1] = STR.c[0];
        FNAME.c[2] = STR.c[1];
        NCHAR = 5;
        UICHAR(NUM2, NCHAR, STR);
        for (int k = 0; k < 5; ++k) FNAME.c[3 + k] = STR.c[k];
        ISTART = 9;
    } else {
        std::int32_t NCHAR = 0;
        std::int32_t IVAL = NUM2;
        // Stops at seven digits, since letter, digits and extension then fill all 12 places; a
        // longer number keeps its lowest seven. Zero or a negative NUM2 counts no digits, so the
        // extension follows the letter directly.
        for (int k = 0; k < 7 && IVAL > 0; ++k) {
            IVAL /= 10;
            ++NCHAR;
        }
        UICHAR(NUM2, NCHAR, STR);
        for (int k = 0; k < NCHAR; ++k) FNAME.c[1 + k] = STR.c[k];
        ISTART = NCHAR + 2;
    }

    // An IEXT outside 1 to 11 leaves the name without an extension.
    if (IEXT >= 1 && IEXT <= 11)
        for (int k = 0; k < 4; ++k) FNAME.c[ISTART - 1 + k] = EXTS[4 * IEXT - 4 + k];
}

// Blanks are accepted anywhere as long as some other character is present. A dot is refused
// because the caller appends the extension itself.
bool valid_stem(std::string_view stem) {
    bool any = false;
    for (char ch : stem) {
        if (rec::control_byte(ch) || ch == '\\' || ch == '/' || ch == '.' || ch == ':') return false;
        if (ch != ' ') any = true;
    }
    return any;
}

namespace {
const rec::Format FMT_ANS("(A3)");
const rec::Format FMT_NEWNAM("(A8)");
}  // namespace

// Returns only when open_new has accepted a name; any answer other than Y or y ends the run
// through stop_text. FILOUT, ANS and NEWNAM belong to the caller and keep the last name and
// replies.
void create_output(int LUNOUT, rec::Text<15>& FILOUT, rec::Text<3>& ANS, rec::Text<8>& NEWNAM,
                   std::string_view PROGRAM, std::string_view EXTENSION, std::string_view END_TEXT) {
    const std::string tag = " ***** ERROR *****  (" + std::string(PROGRAM) + "):  OUTPUT FILE (";
    bool valid = true;  // the generated name always is; a typed one is checked
    for (;;) {
        rec::write(rec::kConsoleOut, layout::OUTPUT_NAME, FILOUT);
        // A rejected name never reaches open_new; the user is asked again.
        if (!valid) {
            rec::list(tag, FILOUT, ") IS NOT A VALID NAME.");
        } else {
            std::string name;
            // A short stem is padded to eight columns before the extension, so "AB" shows as "AB
            // .DFT" but is opened as "AB.DFT".
            for (char ch : FILOUT.view())
                if (ch != ' ') name += ch;
            if (rec::open_new(LUNOUT, name)) return;
            rec::list(tag, FILOUT, ") EXISTS.");
        }
        rec::list(" ***** ENTER NEW FILE NAME ?? (Y or N)");
        // Everything written so far reaches its file and the screen before
        // the program waits for the answer.
        rec::flush_all();
        rec::read(rec::kConsoleIn, FMT_ANS, ANS);
        rec::list(" ANS = ", ANS, "FILENAME=", FILOUT);
        // The answer fills three columns, so the comparison includes the two trailing blanks;
        // "yes" does not match and stops the run.
        if (ANS.view() != "y  " && ANS.view() != "Y  ") rec::stop_text(END_TEXT, 1);

        rec::list(" NEW OUTPUT FILE NAME WITH NO EXTENDER IS:");
        rec::read(rec::kConsoleIn, FMT_NEWNAM, NEWNAM);
        valid = valid_stem(NEWNAM.view());
        FILOUT.assign(std::string(NEWNAM.view()) + std::string(EXTENSION));
    }
}

}  // namespace zab
