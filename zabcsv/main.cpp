// zabcsv: CSV in (import) and out (export) for zab4 and zab2.
#include <malloc.h>

#include <cstring>
#include <iostream>
#include <optional>
#include <new>
#include <string>
#include <vector>

#include "common/records/io.h"
#include "common/version.h"
#include "zabcsv/export.h"
#include "zabcsv/import.h"
#include "zabcsv/model.h"
#include "zabcsv/run.h"
#include "zabcsv/shape.h"

namespace {

// Goes to standard output with status 0 when --help is the sole argument, and to standard error
// with status 2 when the command is absent or unknown.
const char* const kUsage =
    "usage: zabcsv run [options] DATA.csv...\n"
    "       zabcsv import [options] DATA.csv...\n"
    "       zabcsv export [options] FILE.DFT|FILE.ZAB...\n"
    "       zabcsv run|import|export --help; zabcsv --version\n";

// Defaults quoted here are plain text: the 1 of --ivar, the 1 of --month and the 0 of --iphase are
// set by the initialisers of ImportOptions. A change there has to be made here too.
const char* const kImportHelp =
    "usage: zabcsv import [-o DIR] [--force] [--ivar N] [--stations META.csv] [--na TEXT] [--detrend linear]\n"
    "                     [--month M] [--freq F1,F2,...|--periods P1,P2,...] [--grid FIRST:LAST:STEP]\n"
    "                     [--iphase K] [--tref T] [--expon E] [--units TEXT] [--alpha A]\n"
    "                     [--aggregate mean|sum [--min-days N]] DATA.csv...\n"
    "Writes DIR/<station>.DAT, DIR/STATIONS.HDR, DIR/VOLP/ZAB4.NL, DIR/VOLP/ZAB.NL and DIR/stations.csv\n"
    "(station numbers and identifiers) with CR LF line ends, then reads every file back as zab4 and zab2\n"
    "read it. No file is replaced, unless --force is given.\n"
    "  DATA.csv     wide: year and twelve month columns (jan..dec, January.., 1..12 or value.1..value.12)\n"
    "               and optionally station; without it one station per file, whose identifier comes\n"
    "               from the --stations row naming the file, else from the file name (a number);\n"
    "               long: station,date,value (date YYYY-MM) or station,year,month,value.\n"
    "               Rows in any order; comma, semicolon or tab; quoted fields; a header row is recognised.\n"
    "               A station identifier other than a number 1-9999999 (MLO, 01001) gets a free number.\n"
    "  -o DIR       target directory (default: the working directory)\n"
    "  --force      replace the files of those names (never another file, nor a data file or the\n"
    "               --stations table): all are written and read back first, then take their names\n"
    "  --ivar N     variable 1-7: TEMP PREC SNOW EVNT PRES CORN HONY (default 1)\n"
    "  --stations F station metadata: station,name,lat,lon,elev (or latitude, longitude, elevation,\n"
    "               height) and optionally file\n"
    "  --na TEXT    a further missing-value code (empty, NA and NaN always are)\n"
    "  --detrend linear  remove each calendar month's straight-line trend, keeping its mean\n"
    "  --month M    month analysed (default 1); --iphase K phase origin (default 0); --tref T\n"
    "  --freq/--periods  the frequencies to fit (cycles per year) or their periods (years)\n"
    "  --grid F:L:S reconstruction grid (default the years of the data, step 1)\n"
    "  --expon E    power transform exponent (default 0); --units TEXT units label (8 characters)\n"
    "  --alpha A    a level of significance, checked for the commands that summarise the results\n"
    "  --aggregate mean|sum  make months of daily dates (YYYY-MM-DD, or date-times, the time ignored)\n"
    "  --min-days N a month with fewer present days is missing (default 20 for mean, all for sum)\n"
    "Exit status: 0 done, 1 a file existed (nothing written), 2 bad input (nothing written),\n"
    "129, 130, 143 stopped by SIGHUP, SIGINT, SIGTERM (nothing written).\n";

// The import options are not repeated here because run_main hands whatever it does not know to
// import_option. A new option added there works for both commands, and its description belongs in
// kImportHelp.
const char* const kRunHelp =
    "usage: zabcsv run [-o DIR] [--force] [IMPORT OPTIONS] [--zab2-grid FIRST:LAST:STEP] [--alpha A]\n"
    "                  DATA.csv...\n"
    "The whole job in one command: imports the CSV files into DIR (as zabcsv import does, with the same\n"
    "options), runs zab4 there (its console trace in DIR/zab4.log), with --zab2-grid runs zab2 on that\n"
    "grid for every analysed station (DIR/zab2.log; each reconstruction named like its result file,\n"
    "T8100090.ZAB), exports DIR/bands.csv, DIR/rows.csv (and DIR/zab-rows.csv) and DIR/results.json,\n"
    "draws one picture per station, and ends with a summary of every station's significant bands.\n"
    "  -o DIR       the run's directory (default zab-run); it must not exist or be empty\n"
    "  --force      replace DIR when an earlier zabcsv run made it (and no other directory)\n"
    "  --zab2-grid F:L:S  the time grid of zab2's reconstruction\n"
    "  --alpha A    the level of the q-values called significant (default 0.05)\n"
    "The zab4 and zab2 run are those of this installation or build, never others on the PATH.\n"
    "DIR is built beside it and moved into place when complete: a failure or a stop signal leaves it\n"
    "as it was.\n"
    "Exit status: 0 every station analysed, 3 some refused by zab4 (the others complete), 1 DIR exists\n"
    "and is not empty, 2 bad input or a step that failed, 130/143/129 stopped by a signal.\n";

// Export parses its own options, so a change to import_option does not affect what is listed here.
const char* const kExportHelp =
    "usage: zabcsv export [--json] [--table bands|rows] [--alpha A] [-o OUT] [--force] FILE...\n"
    "Writes the tables of spectral result files (.DFT) and zab2 output files (.ZAB) as CSV (RFC 4180).\n"
    "  --table bands  the band table of a .DFT (default), with p-value, Benjamini-Hochberg q-value,\n"
    "                 significance (q below A and no note), and from the data file beside it the\n"
    "                 band's own fit: mesor, standard errors and 95% intervals of amplitude and\n"
    "                 phase, and the false-alarm probability (fap) of a search; then note and id\n"
    "  --table rows   the reconstruction table (the only table of a .ZAB), with extrapolated and id\n"
    "  --alpha A      the level of the q-values (default 0.05)\n"
    "  --json         JSON instead of CSV: one document per input file (with -o and several\n"
    "                 inputs, one array of them)\n"
    "  -o OUT         output file, or - for standard output; default <stem>.bands.csv or\n"
    "                 <stem>.rows.csv (.json) beside each input, never replacing a file\n"
    "  --force        replace the output files of those names (each whole, in one step; a file\n"
    "                 that cannot be written whole leaves the old one as it was); no other file\n"
    "Fields that did not fit (asterisks, question marks) become empty cells, with a warning.\n"
    "Exit status: 0 done, 1 an output file existed, 2 bad input or an output that cannot be written,\n"
    "128 + the signal when a signal ended it (no file is left half written).\n";

// Writes a help text; a standard output that cannot take it is status 2.
int help(const char* text) {
    // The flush forces the text out before the stream is tested. Without it a full disk or closed
    // output could go unnoticed and the status would still be 0.
    std::cout << text << std::flush;
    if (std::cout) return 0;
    std::cerr << "zabcsv: standard output cannot be written; the help is lost\n";
    return 2;
}

[[noreturn]] void usage_error(const std::string& what) {
    throw zabcsv::InputError(zabcsv::Where{"command line"}, what);
}

// Keeps empty fields: "a,,b" gives three fields, "a," gives two with the last empty, and an empty
// text gives one empty field. Callers can therefore count separators by the size of the result, as
// the grid options do when they ask for 3.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) out.push_back(cur), cur.clear();
        else cur += c;
    }
    out.push_back(cur);
    return out;
}

// The blanks around a number are trimmed for parsing, while the message quotes the text as it was
// given. `opt` serves only to name the option in that message.
double number(const std::string& opt, const std::string& s) {
    double v = 0;
    if (!zabcsv::parse_number(zabcsv::trim(s), v)) usage_error(opt + ": '" + s + "' is not a number");
    return v;
}

// A level of significance: a number strictly between 0 and 1.
double alpha(const std::string& opt, const std::string& s) {
    const double v = number(opt, s);
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // along with 0 and 1.
    if (!(v > 0.0 && v < 1.0)) usage_error(opt + ": '" + s + "' is not a level between 0 and 1 (exclusive)");
    return v;
}

int integer(const std::string& opt, const std::string& s) {
    long long v = 0;
    // Parsed as long long first so that the range can be tested before narrowing to int. The lower
    // bound is -2147483647, so -2147483648 is refused and any accepted value can be negated
    // without overflow.
    if (!zabcsv::parse_integer(zabcsv::trim(s), v) || v < -2147483647LL || v > 2147483647LL)
        usage_error(opt + ": '" + s + "' is not a whole number");
    return static_cast<int>(v);
}

// The value of the option a[i], which it moves past.
const std::string& option_value(const std::vector<std::string>& a, std::size_t& i) {
    // Tested before `i` moves, so a[i] in the message is still the option itself. The next
    // argument is taken whatever it looks like, which lets "--tref -5" through as a value.
    if (i + 1 >= a.size()) usage_error(a[i] + " needs a value");
    return a[++i];
}

// Takes the import option at a[i] (and its value) into `o`; false when a[i]
// is not one. `have_freq` tells whether the frequencies were given already.
bool import_option(const std::vector<std::string>& a, std::size_t& i, zabcsv::ImportOptions& o, bool& have_freq) {
    // Bound to the element before val() advances `i`, so `k` goes on naming the option in later
    // comparisons and messages.
    const std::string& k = a[i];
    auto val = [&]() -> const std::string& { return option_value(a, i); };
    if (k == "--ivar") o.ivar = integer(k, val());
    else if (k == "--stations") o.stations = val();
    else if (k == "--na") o.na.push_back(val());
    else if (k == "--detrend") {
        if (val() != "linear") usage_error("--detrend takes the value linear");
        o.detrend = true;
    } else if (k == "--month") o.month = integer(k, val());
    else if (k == "--freq" || k == "--periods") {
        // Both options append to the same o.freq, so a second one, even of the other kind, would
        // mix two lists; it is refused instead.
        if (have_freq) usage_error("give --freq or --periods once");
        have_freq = true;
        for (const std::string& s : split(val(), ',')) {
            const double v = number(k, s);
            // Checked before the division below, so a period of 0 never becomes an infinite
            // frequency; the negated form catches NaN as well.
            if (k == "--periods" && !(v > 0)) usage_error("--periods: a period must be above 0");
            // Frequencies are stored in cycles per year whichever option was used: "--periods
            // 4,0.5" stores 0.25 and 2.
            o.freq.push_back(k == "--freq" ? v : 1.0 / v);
        }
    } else if (k == "--grid") {
        const auto g = split(val(), ':');
        if (g.size() != 3) usage_error("--grid takes FIRST:LAST:STEP");
        // "1950:2000:5" sets first 1950, last 2000 and step 5. All three are set together, so the
        // optional fields are either all present or all empty after parsing.
        o.grid_first = integer(k, g[0]), o.grid_last = integer(k, g[1]), o.grid_step = integer(k, g[2]);
    } else if (k == "--iphase") o.iphase = integer(k, val());
    else if (k == "--tref") o.tref = number(k, val());
    else if (k == "--expon") o.expon = number(k, val());
    else if (k == "--units") o.units = val();
    else if (k == "--aggregate") {
        const std::string& v = val();
        if (v == "mean") o.aggregate = zabcsv::Aggregate::mean;
        else if (v == "sum") o.aggregate = zabcsv::Aggregate::sum;
        else usage_error("--aggregate takes mean or sum");
    } else if (k == "--min-days") {
        o.min_days = integer(k, val());
        // 0 is refused here because in ImportOptions it stands for "use the default of the
        // aggregate"; 31 is the longest month.
        if (o.min_days < 1 || o.min_days > 31) usage_error("--min-days must be 1 to 31");
    } else if (k == "--alpha") o.alpha = alpha(k, val());
    else return false;
    // Reached with `i` on the last argument consumed, so the caller's loop increment goes to the
    // next option. When false is returned instead, val() was not called and `i` has not moved.
    return true;
}

// --help and --version of a command: the status when k is one of them (its
// answer written), else nothing.
std::optional<int> shell_option(const std::string& k, const char* help_text) {
    if (k == "--help" || k == "-h") return help(help_text);
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // stays valid throughout the call to help.
    if (k == "--version") return help((std::string("zabcsv ") + zab::version() + "\n").c_str());
    return std::nullopt;
}

// The command line of a subcommand: --help and --version answer (their
// status is returned), `own` takes the options of the subcommand (true when
// a[i] is one; it moves past its value), any other option is refused and the
// rest are the inputs.
template <class Own>
std::optional<int> read_command_line(const std::vector<std::string>& a, const char* help_text,
                                     std::vector<std::string>& inputs, Own&& own) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string& k = a[i];
        // Arguments are judged strictly from left to right: an unknown option before --help is
        // refused first, and a --help that follows an option needing a value is taken as that
        // value.
        if (const auto done = shell_option(k, help_text)) return done;
        if (own(i)) continue;
        // A lone "-" and an empty argument are not options and go on to the inputs. There is no
        // "--" terminator, so a file whose name starts with a dash has to be given with a path,
        // such as ./-a.csv.
        if (k.size() > 1 && k[0] == '-') usage_error("unknown option " + k);
        inputs.push_back(k);
    }
    return std::nullopt;
}

int import_main(const std::vector<std::string>& a) {
    zabcsv::ImportOptions o;
    // Declared outside the lambda because it must survive from one argument to the next;
    // import_option uses it to notice a second frequency list.
    bool have_freq = false;
    const auto done = read_command_line(a, kImportHelp, o.inputs, [&](std::size_t& i) {
        // Only --force and -o are handled here, since they mean something else for run; the rest
        // is shared through import_option.
        if (a[i] == "--force") o.force = true;
        else if (a[i] == "-o") o.dir = option_value(a, i);
        else return import_option(a, i, o, have_freq);
        return true;
    });
    // When help or the version was answered, its status is returned and no import is started, even
    // if inputs came before it.
    return done ? *done : zabcsv::run_import(o);
}

int run_main(const std::vector<std::string>& a) {
    zabcsv::RunOptions o;
    bool have_freq = false;
    const auto done = read_command_line(a, kRunHelp, o.import.inputs, [&](std::size_t& i) {
        const std::string& k = a[i];
        // Sets the directory of the run, not o.import.dir. The same holds for --force below:
        // import_option knows neither, so these branches are the one place where run takes them.
        if (k == "-o") o.dir = option_value(a, i);
        else if (k == "--force") o.force = true;
        else if (k == "--zab2-grid") {
            const auto g = split(option_value(a, i), ':');
            if (g.size() != 3) usage_error("--zab2-grid takes FIRST:LAST:STEP");
            // Braces evaluate the three conversions from left to right, so with several bad parts
            // the first one is reported.
            o.zab2_grid = zabcsv::Grid{integer(k, g[0]), integer(k, g[1]), integer(k, g[2])};
        } else return import_option(a, i, o.import, have_freq);
        return true;
    });
    return done ? *done : zabcsv::run_run(o);
}

int export_main(const std::vector<std::string>& a) {
    zabcsv::ExportOptions o;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string& k = a[i];
        // Does the same as option_value, but names the option through `k`, which stays bound to it
        // while `i` moves on to the value.
        auto val = [&]() -> const std::string& {
            if (i + 1 >= a.size()) usage_error(k + " needs a value");
            return a[++i];
        };
        if (const auto done = shell_option(k, kExportHelp)) return *done;
        else if (k == "--json") o.json = true;
        else if (k == "--force") o.force = true;
        else if (k == "--table") {
            const std::string& t = val();
            if (t == "bands") o.table = zabcsv::Table::bands;
            else if (t == "rows") o.table = zabcsv::Table::rows;
            else usage_error("--table takes bands or rows");
        } else if (k == "--alpha") o.alpha = alpha(k, val());
        else if (k == "-o") {
            // Other options let the last one win, but a repeated -o is refused. An unset o.out
            // means the default names beside each input, hence also the refusal of an empty name.
            if (o.out) usage_error("-o given twice");
            o.out = val();
            if (o.out->empty()) usage_error("-o: an empty file name");
        } else if (k.size() > 1 && k[0] == '-') usage_error("unknown option " + k);
        else if (k.empty()) usage_error("an empty file name");
        else o.inputs.push_back(k);
    }
    // Checked after the loop so that options and files may come in any order.
    if (o.inputs.empty()) usage_error("no file named");
    return zabcsv::run_export(o);
}

}  // namespace

int main(int argc, char** argv) {
    // The tables of a large export are composed on several threads at once,
    // each in blocks of a few hundred kilobytes: memory freed is kept for the
    // next block rather than given back to the system and asked for again,
    // which costs more than the composing when all threads do it at once.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    // 1 << 30 is 1 GiB, which still fits the int that mallopt takes. Setting these thresholds also
    // stops glibc from adjusting the mmap threshold by itself.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || (args[0] != "import" && args[0] != "export" && args[0] != "run")) {
        // --help and --version are answered without a command only when they stand alone; with
        // anything beside them the usage goes to standard error.
        if (args.size() == 1)
            if (const auto done = shell_option(args[0], kUsage)) return *done;
        std::cerr << kUsage;
        return 2;
    }
    // Copied before the erase below shifts the elements, since the handlers still need it to name
    // the command. After the erase, index 0 is the first argument of the command.
    const std::string cmd = args[0];
    args.erase(args.begin());
    try {
        // The last branch needs no test, because the check above let only the three names through.
        return cmd == "import" ? import_main(args) : cmd == "run" ? run_main(args) : export_main(args);
    } catch (const zabcsv::InputError& e) {
        // For "import --ivar x" this prints "zabcsv import: command line: --ivar: 'x' is not a
        // whole number". InputError has to be caught before std::exception, its base, or the place
        // would be lost from the message.
        std::cerr << "zabcsv " << cmd << ": " << e.message() << "\n";
        return 2;
    } catch (const rec::Stop& s) {
        std::cerr << "zabcsv " << cmd << ":" << s.line << "\n";
        // A stop that carries status 0 is turned into 2, so a run cut short is not reported as a
        // success.
        return s.status == 0 ? 2 : s.status;
    } catch (const std::bad_alloc&) {
        std::cerr << "zabcsv " << cmd << ": out of memory; nothing more is done\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "zabcsv " << cmd << ": " << e.what() << "\n";
        return 2;
    }
}
