#include "zabplot/plot.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "common/records/paths.h"
#include "common/records/io.h"
#include "zabplot/observed.h"
#include "zabplot/spectral.h"
#include "zabplot/svg.h"

namespace zabplot {

namespace {

namespace fs = std::filesystem;

// The two units that read the spectral result file in step, and the picture.
constexpr int LUNTXT = 11;
constexpr int LUNNUM = 12;
constexpr int LUNSVG = 13;
// zab4's control file and the data file, for the observed values.
constexpr int LUNCTL = 14;
constexpr int LUNDAT = 15;

const rec::Format FMT_LINE("(A)");
const rec::Format FMT_CONSOLE("(1X,A)");
const rec::Format FMT_EMPTY("()");

const char* const HELP[] = {
    "Usage: zabplot FILE.DFT [FILE.DFT ...]",
    "",
    "Draws each spectral result file written by zab4 as an SVG picture beside",
    "it: the same name with the extension .svg (T8100090.DFT gives T8100090.svg).",
    "An existing picture is never replaced: remove it first to draw it anew.",
    "",
    "The picture shows, under a title with the station, its position, the",
    "variable and month, the years and the count of present and missing values:",
    "  (a) the R-square of every band against its period, on a logarithmic axis;",
    "      bands whose F-ratio exceeds the 95% point of F(2, n-3), n the number",
    "      of present values, are marked in red and labelled with their period;",
    "  (b) the reconstructed series (the ZAB column of the reconstruction table)",
    "      over its time grid, with the mean as a dashed reference line, and the",
    "      observed values of the analysed month as dots, when the data file that",
    "      the header names is found where zab4 found it: the directory of the",
    "      .DFT file stands for zab4's working directory (drive c:), and zab4's",
    "      control file VOLP/ZAB4.NL there tells how the values were read.",
    "Values that did not fit their field in the file (asterisks) are left out",
    "and counted in a note under the panels.",
    "",
    "A file that cannot be read gets the same report as zab2 gives; the other",
    "files are still drawn. Exit status: 0 all pictures written, 1 a picture",
    "not written because it exists, 2 a file that could not be read.",
};

// Console records begin with their line end; `said` tells whether the last
// line still needs one.
bool said = false;
void say(std::string_view text) {
    rec::write(rec::kConsoleOut, FMT_CONSOLE, text);
    said = true;
}
void end_line() { rec::write(rec::kConsoleOut, FMT_EMPTY); }

// The command's status, each file's status folded in: the worst one wins.
int finish(int status) {
    if (said) rec::run_program(end_line);
    said = false;
    return status;
}

// The file that the current main line draws (run_program takes a plain
// routine).
std::string current_in;

void help_line() {
    for (const char* l : HELP) say(l);
}

void usage_line() { throw rec::Stop{2, "zabplot: no file named; zabplot --help tells how to use it"}; }

void plot_line() {
    rec::Routine routine("ZABPLOT");
    // The file is named by a host path: its directory stands for the drive
    // root, so the file and its picture beside it are found there.
    const fs::path given(current_in);
    const zab::DriveRoot root(given.parent_path().string());
    const std::string in = given.filename().string();
    const std::string out = fs::path(svg_name(current_in)).filename().string();
    rec::open_old(LUNTXT, in);
    rec::open_old(LUNNUM, in);
    // The input opened, so its directory is there: a picture that cannot be
    // created is one that exists already (in some letter case).
    if (!rec::open_new(LUNSVG, out))
        throw rec::Stop{1, "zabplot: " + svg_name(current_in) + " exists; it is not replaced"};
    Spectral S;
    RDPLOT(LUNTXT, LUNNUM, S);
    rec::close(LUNTXT);
    rec::close(LUNNUM);
    // zab4 writes its result files in the directory that stands for its
    // drive root, so the data file and the control file are looked up there.
    const Observed O = read_observed(S, LUNCTL, LUNDAT);
    const std::string svg = draw_svg(S, O);
    std::size_t start = 0;
    while (start < svg.size()) {
        std::size_t nl = svg.find('\n', start);
        if (nl == std::string::npos) nl = svg.size();
        rec::write(LUNSVG, FMT_LINE, std::string_view(svg).substr(start, nl - start));
        start = nl + 1;
    }
    rec::close(LUNSVG);
    say("zabplot: " + svg_name(current_in) + " drawn from " + current_in + " (" + std::to_string(S.bands.size()) +
        " bands, " + std::to_string(S.rows.size()) + " grid points" +
        (O.shown ? ", " + std::to_string(O.points.size()) + " observed values from " + O.source : std::string()) +
        ")");
    if (!O.why.empty()) say("zabplot: observed values not shown: " + O.why);
}

}  // namespace

std::string svg_name(const std::string& NAME) {
    fs::path p(NAME);
    p.replace_extension(".svg");
    return p.string();
}

int zabplot_main(int ARGC, const char* const* ARGV) {
    std::vector<std::string> files;
    bool options = true;
    for (int k = 1; k < ARGC; ++k) {
        std::string a = ARGV[k];
        if (options && (a == "--help" || a == "-h")) return finish(rec::run_program(help_line));
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (options && a.size() > 1 && a[0] == '-') {
            current_in = a;
            return rec::run_program([] {
                throw rec::Stop{2, "zabplot: unknown option " + current_in + "; zabplot --help tells how to use it"};
            });
        }
        files.push_back(a);
    }
    if (files.empty()) return rec::run_program(usage_line);
    int status = 0;
    for (const std::string& f : files) {
        current_in = f;
        status = std::max(status, rec::run_program(plot_line));
    }
    return finish(status);
}

}  // namespace zabplot
