// One input file of one program, fed whole through the program's real main
// line in this process, the program's other files fixed and well formed.
// Which file is fuzzed is chosen when the harness is built (FUZZ_INPUT):
//   1 ZAB4's control file       2 ZAB4's station header file
//   3 ZAB4's monthly data file  4 ZAB2's control file
//   5 ZAB2's spectral result file
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "tests/support.h"
#include "zab2/driver.h"
#include "zab4/driver.h"

#ifndef FUZZ_INPUT
#error "FUZZ_INPUT selects the fuzzed file"
#endif

namespace {

// The prompt, if it comes, is answered yes with a new name, then no.
[[maybe_unused]] constexpr std::string_view kAnswers = "Y\nNEWNAME\nn\n";

[[maybe_unused]] fz::Files zab4_station_files() {
    return {{"STATIONS.HDR", fz::example("STATIONS.HDR")},
            {"ELNINO.DAT", fz::example("ELNINO.DAT")},
            {"NOTTEM.DAT", fz::example("NOTTEM.DAT")},
            {"LDEATHS.DAT", fz::example("LDEATHS.DAT")}};
}

// A ZAB4 control file for the three example stations, with a few frequencies
// and a short grid; the variable code, month span and exponent are given.
[[maybe_unused]] std::string zab4_control(int ivar, int mfirst, int mlast, const char* expon) {
    ts::Zab4Control c;
    c.IVAR = ts::i5(ivar), c.VUNITS = "DEGREES", c.VTIME = "YEARS";
    c.MFIRST = ts::i5(mfirst), c.MLAST = ts::i5(mlast), c.MONTH = ts::i5(mfirst);
    c.NFIRST = " 1900", c.NLAST = " 2100", c.IFIRST = " 1920", c.ILAST = " 2010", c.ISTEP = "   15";
    c.FILDAT = {"ELNINO.DAT", "NOTTEM.DAT", "LDEATHS.DAT"};
    c.FREQ = {"0.0500", "0.1429", "0.3000"};
    c.NYEARS = "  100", c.EXPON = expon, c.TREF = "1900.0", c.FILHDR = "c:\\STATIONS.HDR";
    c.numbered = true;
    return c.text();
}

// A rough bound on the work a ZAB4 control file asks for: grid rows times
// the lines of the file (which bound stations and bands). Only a speed limit
// of the harness: a wide grid with a step of 1 and hundreds of bands is a
// legitimate run that takes seconds.
[[maybe_unused]] bool too_much_work(std::string_view data) {
    const std::vector<std::string> lines = ts::lines(data);
    auto value = [&](std::size_t line, long& v) {
        if (line >= lines.size()) return false;
        const std::string& l = lines[line];
        std::string digits;
        for (std::size_t k = 7; k < 12 && k < l.size(); ++k)
            if (l[k] != ' ') digits += l[k];
        char* end = nullptr;
        v = digits.empty() ? 0 : std::strtol(digits.c_str(), &end, 10);
        return digits.empty() || *end == '\0';
    };
    long first = 0, last = 0, step = 0;
#if FUZZ_INPUT == 1
    if (!value(12, first) || !value(13, last) || !value(14, step)) return false;
#else
    if (!value(6, first) || !value(7, last) || !value(8, step)) return false;
#endif
    if (step == 0) return false;
    long rows = std::labs(last - first) / std::labs(step) + 1;
    return rows * static_cast<long>(lines.size()) > 400000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string data(reinterpret_cast<const char*>(bytes), size);
    if (fz::leaves_scratch(data)) return 0;
#if FUZZ_INPUT == 1
    if (too_much_work(data)) return 0;
    fz::Files files = zab4_station_files();
    files["VOLP/ZAB4.NL"] = data;
    fz::run(zab4::zab4_main, files, kAnswers);
#elif FUZZ_INPUT == 2
    fz::Files files = zab4_station_files();
    files["VOLP/ZAB4.NL"] = zab4_control(1, 12, 12, "0.0");
    files["STATIONS.HDR"] = data;
    fz::run(zab4::zab4_main, files, kAnswers);
#elif FUZZ_INPUT == 3
    // The first byte chooses the variable code (and so the layout), the
    // month span and the exponent; the rest is the data file.
    if (size < 1) return 0;
    const unsigned char pick = bytes[0];
    static const char* expons[] = {"0.0", "0.5", "-0.5", "1.0"};
    static const int spans[][2] = {{1, 1}, {12, 12}, {6, 8}, {3, 0}};
    const int ivar = 1 + pick % 7;
    fz::Files files = zab4_station_files();
    files["VOLP/ZAB4.NL"] =
        zab4_control(ivar, spans[(pick / 7) % 4][0], spans[(pick / 7) % 4][1], expons[(pick / 28) % 4]);
    // The fuzzed file replaces the first station's data, whose header line
    // asks for the years up to 1979; the other two stations stay.
    files["ELNINO.DAT"] = data.substr(1);
    std::string& hdr = files["STATIONS.HDR"];
    hdr.replace(hdr.find("1950     2010"), 13, "1800     1979");
    fz::run(zab4::zab4_main, files, kAnswers);
#elif FUZZ_INPUT == 4
    if (too_much_work(data)) return 0;
    fz::Files files = {{"T8100090.DFT", fz::seed("corpus/zab2_dft/T8100090.DFT")},
                       {"T3354001.DFT", fz::seed("corpus/zab2_dft/T3354001.DFT")},
                       {"VOLP/ZAB.NL", data}};
    fz::run(zab2::zab2_main, files, kAnswers);
#elif FUZZ_INPUT == 5
    ts::Zab2Control c;
    c.EXPON = "   0.5", c.IFIRST = " 1950", c.ISTEP = "   20", c.FILDAT = {"T.DFT", "T.DFT"};
    fz::Files files = {{"VOLP/ZAB.NL", c.text()}, {"T.DFT", data}};
    fz::run(zab2::zab2_main, files, "Y\nS2\nn\n");
#endif
    return 0;
}
