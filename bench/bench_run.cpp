// Whole runs of zab4 (and zab2 on zab4's output) on generated workloads,
// with the console written to a file and every output file to disk:
//   W1  350 stations x 1200 frequencies x 120 yearly values (about 5% missing)
//   W2    1 station  x 1200 frequencies x 12000 values
//   W3   20 stations x   50 frequencies x 60 values
// The thread count comes from ZAB_THREADS as the programs read it; the
// benchmark argument sets it (0 leaves the default). With ZAB_BASELINE set to
// a directory holding the zab4 and zab2 of another build, the W1 runs are
// also timed side by side with those: five runs of each, interleaved, and
// the fastest of each kept (counters this_ms, baseline_ms and their ratio).
// The companion benchmarks time zabcsv export and zabcsv run on W1 in the
// same way beside zab4's own W1 run.
//   bench_run --generate DIR STATIONS FREQS VALUES
// only writes the input files of such a workload into DIR (for the CI's
// threaded runs under the thread sanitizer).
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

using ts::Workload;

// The console files of the last run, emptied before the next: emptying
// tens of megabytes that are still in the page cache takes some 20 ms,
// which would otherwise be timed as part of the next run of either program
// (its console is opened with truncation).
void clean_console(const fs::path& dir) {
    for (const char* name : {"console.out", "console.err"})
        if (fs::exists(dir / name)) fs::resize_file(dir / name, 0);
}

void clean_outputs(const fs::path& dir) {
    clean_console(dir);
    for (const auto& e : fs::directory_iterator(dir)) {
        auto ext = e.path().extension().string();
        if (ext == ".DFT" || ext == ".ZAB") fs::remove(e.path());
    }
}

// The console goes to files; the benchmark argument sets the thread count.
ts::RunOptions run_options(benchmark::State& state) {
    ts::RunOptions o;
    o.out_file = "console.out";
    o.err_file = "console.err";
    o.seconds = 0;
    if (state.range(0) > 0) o.env = {{"ZAB_THREADS", std::to_string(state.range(0))}};
    else o.unset_env = {"ZAB_THREADS"};
    return o;
}

fs::path workload_dir(const char* name, const Workload& w) {
    fs::path dir = fs::temp_directory_path() / (std::string("zabbench_") + name);
    if (!fs::exists(dir / "VOLP" / "ZAB4.NL")) ts::write_workload(dir, w);
    return dir;
}

void zab4_run(benchmark::State& state, const char* name, Workload w) {
    fs::path dir = workload_dir(name, w);
    const ts::RunOptions options = run_options(state);
    for (auto _ : state) {
        state.PauseTiming();
        clean_outputs(dir);
        state.ResumeTiming();
        int status = ts::run(ZAB4_BIN, dir, "", options).status;
        if (status != 0) state.SkipWithError("zab4 failed");
    }
    state.counters["pairs"] = static_cast<double>(w.stations) * w.freqs * w.values;
}

void zab2_run(benchmark::State& state, const char* name, Workload w) {
    fs::path dir = workload_dir(name, w);
    const ts::RunOptions options = run_options(state);
    clean_outputs(dir);
    if (ts::run(ZAB4_BIN, dir, "", options).status != 0) {
        state.SkipWithError("zab4 failed");
        return;
    }
    const std::string answers = ts::zab2_answers(w);
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".ZAB") fs::remove(e.path());
        clean_console(dir);
        state.ResumeTiming();
        if (ts::run(ZAB2_BIN, dir, answers, options).status != 0) state.SkipWithError("zab2 failed");
    }
}

// Seconds of one run of `bin` in dir, its outputs removed first.
double timed_run(benchmark::State& state, const std::string& bin, const fs::path& dir, const std::string& answers,
                 const char* ext, const ts::RunOptions& options) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ext) fs::remove(e.path());
    clean_console(dir);
    const auto t0 = std::chrono::steady_clock::now();
    if (ts::run(bin, dir, answers, options).status != 0) state.SkipWithError((bin + " failed").c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// prog "zab4" or "zab2" of this build and of ZAB_BASELINE, interleaved.
void side_by_side(benchmark::State& state, const char* prog, const char* name, Workload w) {
    const char* base = std::getenv("ZAB_BASELINE");
    fs::path dir = workload_dir(name, w);
    const ts::RunOptions options = run_options(state);
    const bool zab2 = std::string(prog) == "zab2";
    const std::string mine = zab2 ? ZAB2_BIN : ZAB4_BIN, theirs = (fs::path(base) / prog).string();
    const std::string answers = zab2 ? ts::zab2_answers(w) : std::string();
    const char* ext = zab2 ? ".ZAB" : ".DFT";
    if (zab2) {
        clean_outputs(dir);
        if (ts::run(ZAB4_BIN, dir, "", options).status != 0) state.SkipWithError("zab4 failed");
    }
    // One run of each first, not counted: the first run after the outputs
    // were made (zab2's after zab4's) is the fastest of all, whichever
    // program it is.
    timed_run(state, theirs, dir, answers, ext, options);
    timed_run(state, mine, dir, answers, ext, options);
    double best_mine = 1e30, best_theirs = 1e30;
    for (auto _ : state) {
        for (int r = 0; r < 5; ++r) {
            best_theirs = std::min(best_theirs, timed_run(state, theirs, dir, answers, ext, options));
            best_mine = std::min(best_mine, timed_run(state, mine, dir, answers, ext, options));
        }
    }
    state.counters["this_ms"] = best_mine * 1e3;
    state.counters["baseline_ms"] = best_theirs * 1e3;
    state.counters["ratio"] = best_mine / best_theirs;
}

// The workload's data as one long CSV file (station,date,value; a missing
// month an empty value), made from its data files: what `zabcsv run` is
// given for the same analysis.
fs::path workload_csv(const fs::path& dir, const Workload& w) {
    const fs::path csv = dir / "workload.csv";
    if (fs::exists(csv)) return csv;
    std::string text = "station,date,value\n";
    for (int s = 0; s < w.stations; ++s) {
        std::ifstream in(dir / (std::string("S") + std::to_string(s + 1) + ".DAT"), std::ios::binary);
        const std::string id = std::to_string(1000001 + s);
        for (std::string line; std::getline(in, line);) {
            const std::string year = line.substr(0, 8);
            for (int m = 0; m < 12; ++m) {
                const std::string v = line.substr(8 + 9 * m, 9);
                char date[16];
                std::snprintf(date, sizeof date, "%d-%02d", std::atoi(year.c_str()), m + 1);
                const double x = std::atof(v.c_str());
                text += id + "," + date + "," + (x == 99.9 ? std::string() : v.substr(v.find_first_not_of(' '))) + "\n";
            }
        }
    }
    std::ofstream(csv, std::ios::binary) << text;
    return csv;
}

// Seconds of one run of `bin` with `args` in dir, `clean` called first.
double timed_args(benchmark::State& state, const std::string& bin, const std::vector<std::string>& args,
                  const fs::path& dir, const std::function<void()>& clean, const ts::RunOptions& options) {
    clean();
    clean_console(dir);
    const auto t0 = std::chrono::steady_clock::now();
    const ts::RunResult r = ts::run(bin, args, dir, "", options);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.status != 0) state.SkipWithError((bin + " failed").c_str());
    return t;
}

// The companion tool beside the analysis it serves, on W1 on all cores:
// "export", zabcsv export of the band table of the 350 result files into one
// CSV; "run", zabcsv run on W1 as a CSV file, the pictures and tables
// included. Each is timed with zab4's own W1 run, interleaved, five runs of
// each and the fastest kept (counters zabcsv_ms, zab4_ms and their ratio).
void companion(benchmark::State& state, const char* what) {
    const Workload w{350, 1200, 120};
    const fs::path dir = workload_dir("w1", w);
    ts::RunOptions options = run_options(state);
    auto clean_dft = [&] {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".DFT") fs::remove(e.path());
    };
    // zab4's results, for the export.
    clean_dft();
    if (ts::run(ZAB4_BIN, dir, "", options).status != 0) state.SkipWithError("zab4 failed");
    std::vector<std::string> args;
    std::function<void()> clean;
    const fs::path out = dir / "companion";
    if (std::string(what) == "export") {
        args = {"export", "-o", out.string()};
        for (int s = 0; s < w.stations; ++s) args.push_back(std::string("T").append(std::to_string(1000001 + s)).append(".DFT"));
        clean = [&] { fs::remove_all(out); };
    } else {
        std::string freqs;
        for (const std::string& f : ts::workload_frequencies(w)) {
            if (!freqs.empty()) freqs += ',';
            freqs += f.substr(f.find_first_not_of(' '));
        }
        args = {"run", "-o", out.string(), "--month", "7", "--freq", freqs, workload_csv(dir, w).string()};
        clean = [&] { fs::remove_all(out); };
    }
    // The companion's messages (warnings of filled fields) go to its files.
    ts::RunOptions quiet = options;
    quiet.out_file = "companion.out";
    quiet.err_file = "companion.err";
    timed_args(state, ZABCSV_BIN, args, dir, clean, quiet);
    timed_args(state, ZAB4_BIN, {}, dir, clean_dft, options);
    double best_csv = 1e30, best_zab4 = 1e30;
    for (auto _ : state) {
        for (int r = 0; r < 5; ++r) {
            best_zab4 = std::min(best_zab4, timed_args(state, ZAB4_BIN, {}, dir, clean_dft, options));
            best_csv = std::min(best_csv, timed_args(state, ZABCSV_BIN, args, dir, clean, quiet));
        }
    }
    clean();
    state.counters["zabcsv_ms"] = best_csv * 1e3;
    state.counters["zab4_ms"] = best_zab4 * 1e3;
    state.counters["ratio"] = best_csv / best_zab4;
}

}  // namespace

BENCHMARK_CAPTURE(companion, export_W1, "export")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(companion, run_W1, "run")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(zab4_run, W1, "w1", Workload{350, 1200, 120})
    ->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(zab4_run, W2, "w2", Workload{1, 1200, 12000})
    ->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(zab4_run, W3, "w3", Workload{20, 50, 60})
    ->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// zab2 on one thread and on all: the threads should make it at least four
// times faster.
BENCHMARK_CAPTURE(zab2_run, W1, "w1", Workload{350, 1200, 120})
    ->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--generate") {
        ts::write_workload(argv[2], Workload{std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])});
        return 0;
    }
    if (std::getenv("ZAB_BASELINE") != nullptr) {
        for (const char* prog : {"zab4", "zab2"})
            benchmark::RegisterBenchmark((std::string("side_by_side/") + prog + "/W1").c_str(), side_by_side, prog,
                                         "w1", Workload{350, 1200, 120})
                ->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
