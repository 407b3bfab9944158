#include "zabplot/plot.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/records/paths.h"
#include "common/safe_file.h"
#include "common/records/io.h"
#include "common/version.h"
#include "common/observed.h"
#include "zabplot/spectral.h"
#include "zabplot/svg.h"

namespace zabplot {

namespace {

namespace fs = std::filesystem;

// The two units that read the spectral result file in step.
constexpr int LUNTXT = 11;
constexpr int LUNNUM = 12;

const rec::Format FMT_CONSOLE("(1X,A)");
const rec::Format FMT_EMPTY("()");

const char* const HELP[] = {
    "Usage: zabplot [--alpha A] [--no-reference] [--force] FILE.DFT|FILE.ZAB ...",
    "       zabplot --help | --version",
    "",
    "Draws each spectral result file written by zab4 as an SVG picture beside",
    "it: the same name with the extension .svg (T8100090.DFT gives T8100090.svg),",
    "and each reconstruction file written by zab2 as <stem>.zab.svg.",
    "An existing picture is not replaced, unless --force is given.",
    "",
    "The picture of a .DFT shows, under a title with the station, its position,",
    "the variable and month, the years and the count of present and missing values:",
    "  (a) the R-square of every band against its period, on a logarithmic axis;",
    "      the significant bands are marked in red and labelled with their period:",
    "      q < A after Benjamini-Hochberg across the station's bands, and no note",
    "      (aliased, longer than the record, unresolved); the dashed line is the",
    "      single-test point of F(2, n-3) at A, for reference only;",
    "  (b) the observed values of the analysed month as dots, the mean plus the",
    "      significant bands as the model, the file's table of all bands (each",
    "      fitted on its own, then summed) as a thin line, the mean dashed and",
    "      the years outside those analysed shaded. The observed values are read",
    "      when the data file that the header names is found where zab4 found it:",
    "      the directory of the .DFT file stands for zab4's working directory",
    "      (drive c:), and zab4's control file VOLP/ZAB4.NL there tells how the",
    "      values were read.",
    "A legend box names every mark and line; each band's stem carries a tooltip.",
    "Values that did not fit their field in the file (asterisks) are left out",
    "and counted in a note under the panels.",
    "",
    "  --alpha A       the level of the q-values (default 0.05)",
    "  --no-reference  leave out the dashed single-test line",
    "  --force         replace the pictures of those names (each whole, in one",
    "                  step: one that cannot be drawn leaves the old one as it",
    "                  was); no other file is touched",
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

// The file that the current main line draws, how it is drawn, whether its
// picture replaces one of that name, and the status of a stop by a signal
// (run_program takes a plain routine).
std::string current_in;
DrawOptions current_options;
bool current_force = false;
int stop_status = 0;

// The end of a run by a signal, as the programs end theirs.
[[noreturn]] void interrupted(int status) { throw rec::Stop{status, "Execution terminated : INTERRUPTED"}; }

void help_line() {
    for (const char* l : HELP) say(l);
}

// The status once the console's lines are out: a console that could not take
// them (a full disk) makes it at least 2, with a message on the error output.
int console_checked(int status) {
    rec::flush_all();
    if (!rec::console_lost()) return status;
    return std::max(status, rec::run_program([] {
        throw rec::Stop{2, "zabplot: standard output cannot be written; its messages are lost"};
    }));
}

void version_line() { say(std::string("zabplot ") + zab::version()); }

void usage_line() { throw rec::Stop{2, "zabplot: no file named; zabplot --help tells how to use it"}; }

bool has_extension(const std::string& name, const char* ext) {
    std::string e = fs::path(name).extension().string();
    for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return e == ext;
}

// Writes the picture whole under its name.
void write_picture(const std::string& out, const std::string& doc) {
    const std::string svg = picture_file_text(doc);
    zab::Written w;
    {
        // The signals that end a run are only noted while the picture is
        // written, so that it is either complete or not there at all.
        const zab::StopSignals noted;
        w = current_force ? zab::replace_file(out, svg) : zab::write_new_file(out, svg);
    }
    if (w.status > 2) interrupted(w.status);
    if (w.status != 0) throw rec::Stop{w.status, "zabplot: " + out + " " + w.why};
}

void plot_line() {
    rec::Routine routine("ZABPLOT");
    if (const int sig = zab::stop_signal()) interrupted(128 + sig);
    // The file is named by a host path and opened as given; its directory
    // stands for the drive root of the run that wrote it, under which the
    // names the file holds (its data file) are looked up.
    const zab::DriveRoot root(fs::path(current_in).parent_path().string());
    const std::string out = svg_name(current_in);
    // An existing picture is refused before anything is read.
    if (const zab::Written w = zab::refuse_existing(out); w.status != 0 && !current_force)
        throw rec::Stop{w.status, "zabplot: " + out + " " + w.why};
    rec::open_old_host(LUNTXT, current_in);
    rec::open_old_host(LUNNUM, current_in);
    if (has_extension(current_in, ".ZAB")) {
        rec::Routine zab_routine("RDPLOT");
        zab::Zab Z;
        zab::read_zab(LUNNUM, LUNTXT, Z);
        rec::close(LUNTXT);
        rec::close(LUNNUM);
        write_picture(out, draw_zab_svg(Z));
        say("zabplot: " + out + " drawn from " + current_in + " (" + std::to_string(Z.rows.size()) + " grid points)");
        return;
    }
    Spectral S;
    if (const zab::BandCount c = RDPLOT(LUNTXT, LUNNUM, S); c != zab::BandCount::ok)
        throw rec::Stop{2, "zabplot: " + current_in + ", record " + std::to_string(zab::band_count_record(S)) + ": " +
                               zab::band_count_problem(c, S.NFREQ)};
    rec::close(LUNTXT);
    rec::close(LUNNUM);
    // zab4 writes its result files in the directory that stands for its
    // drive root, so the data file and the control file are looked up there.
    const zab::Observed O = zab::read_observed(S, fs::path(current_in).parent_path().string());
    write_picture(out, draw_svg(S, O, current_options));
    say("zabplot: " + out + " drawn from " + current_in + " (" + std::to_string(S.bands.size()) + " bands, " +
        std::to_string(S.rows.size()) + " grid points" +
        (O.shown ? ", " + std::to_string(O.points.size()) + " observed values from " + O.source : std::string()) +
        ")");
    if (!O.why.empty()) say("zabplot: observed values not shown: " + O.why);
}

}  // namespace

std::string picture_file_text(const std::string& DOC) {
    std::string svg;
    svg.reserve(DOC.size() + DOC.size() / 16);
    for (char ch : DOC) {
        if (ch == '\n') svg += '\r';
        svg += ch;
    }
    return svg;
}

std::string svg_name(const std::string& NAME) {
    fs::path p(NAME);
    p.replace_extension(has_extension(NAME, ".ZAB") ? ".zab.svg" : ".svg");
    return p.string();
}

int zabplot_main(int ARGC, const char* const* ARGV) {
    // Every signal that ends a run leaves the pictures drawn so far whole and
    // no part of the next one: outside the record facility's own handling of
    // a run, such a signal is noted and the command ends before the next file.
    const zab::StopSignals noted;
    current_options = {};
    current_force = false;
    std::vector<std::string> files;
    bool options = true;
    bool help = false, version = false;
    // The whole command line is checked before any file is read.
    for (int k = 1; k < ARGC; ++k) {
        std::string a = ARGV[k];
        if (options && (a == "--help" || a == "-h")) {
            help = true;
            continue;
        }
        if (options && a == "--version") {
            version = true;
            continue;
        }
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (options && a == "--force") {
            current_force = true;
            continue;
        }
        if (options && a == "--no-reference") {
            current_options.reference = false;
            continue;
        }
        if (options && a == "--alpha") {
            // A level strictly between 0 and 1, given in full.
            const std::string v = k + 1 < ARGC ? ARGV[++k] : "";
            char* end = nullptr;
            const double alpha = v.empty() ? NAN : std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !(alpha > 0.0 && alpha < 1.0)) {
                current_in = v;
                return rec::run_program([] {
                    throw rec::Stop{2, "zabplot: command line: --alpha: '" + current_in +
                                           "' is not a level between 0 and 1 (exclusive)"};
                });
            }
            current_options.alpha = alpha;
            continue;
        }
        if (options && a.size() > 1 && a[0] == '-') {
            current_in = a;
            return rec::run_program([] {
                throw rec::Stop{2, "zabplot: unknown option " + current_in + "; zabplot --help tells how to use it"};
            });
        }
        if (a.empty())
            return rec::run_program(
                [] { throw rec::Stop{2, "zabplot: an empty file name; zabplot --help tells how to use it"}; });
        if (!has_extension(a, ".DFT") && !has_extension(a, ".ZAB")) {
            current_in = a;
            return rec::run_program([] {
                throw rec::Stop{2, "zabplot: " + current_in + ": zabplot draws .DFT and .ZAB files"};
            });
        }
        files.push_back(a);
    }
    if (!help && !version && files.empty()) return rec::run_program(usage_line);
    // Its messages go to standard output: a closed one is refused before
    // anything is drawn (a file opened next would take its number).
    if (::fcntl(1, F_GETFD) < 0)
        return rec::run_program([] { throw rec::Stop{2, "zabplot: standard output is closed; nothing is drawn"}; });
    if (help) return console_checked(finish(rec::run_program(help_line)));
    if (version) return console_checked(finish(rec::run_program(version_line)));
    // A signal is noted here between the files, and by the record facility
    // during a file's run; one that came after the run's last record stopped
    // nothing there, and ends the command now.
    int status = 0, signal = 0;
    for (const std::string& f : files) {
        current_in = f;
        const int one = rec::run_program(plot_line);
        status = std::max(status, one);
        signal = one >= 128 ? 0 : zab::stop_signal() ? zab::stop_signal() : rec::stop_signal_of_run();
        if (one >= 128 || signal) break;
    }
    status = finish(status);
    if (signal) {
        stop_status = 128 + signal;
        status = rec::run_program([] { interrupted(stop_status); });
    }
    return console_checked(status);
}

}  // namespace zabplot
