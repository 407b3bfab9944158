// The band statistics of zabcsv export on a small station with gaps,
// computed here a second way: each band's least-squares fit by its normal
// equations, the intervals by hand with the tabled t quantile, the
// false-alarm probability from its formula with lgamma; and the notes and
// the one significance rule on bands built to trigger them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/bands_fixture.h"
#include "tests/csv_table.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

ts::RunResult zabcsv(const fs::path& cwd, const std::string& args) {
    return ts::run("/bin/sh", cwd, std::string("exec '") + ZABCSV_BIN + "' " + args + "\n");
}

using ctab::Table;
using ctab::table_of;

// y = M + a cos(2 pi f (t - T)) + b sin(2 pi f (t - T)) by the normal
// equations, the inverse of X'X by its adjugate.
struct Fit {
    double M, a, b, s2, cov[3][3];
};
Fit normal_equations(const std::vector<bfx::Point>& p, double f, double T) {
    double XtX[3][3] = {}, Xty[3] = {};
    for (const auto& q : p) {
        const double x[3] = {1.0, std::cos(2 * std::numbers::pi * f * (q.t - T)),
                             std::sin(2 * std::numbers::pi * f * (q.t - T))};
        for (int i = 0; i < 3; ++i) {
            Xty[i] += x[i] * q.y;
            for (int j = 0; j < 3; ++j) XtX[i][j] += x[i] * x[j];
        }
    }
    const auto& A = XtX;
    double inv[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // cofactor (j, i)
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inv[i][j] = A[r0][c0] * A[r1][c1] - A[r0][c1] * A[r1][c0];
        }
    const double det = A[0][0] * inv[0][0] + A[0][1] * inv[1][0] + A[0][2] * inv[2][0];
    Fit fit{};
    double beta[3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            inv[i][j] /= det;
            beta[i] += inv[i][j] * Xty[j];
        }
    fit.M = beta[0], fit.a = beta[1], fit.b = beta[2];
    double rss = 0.0;
    for (const auto& q : p) {
        const double e = q.y - (fit.M + fit.a * std::cos(2 * std::numbers::pi * f * (q.t - T)) +
                                fit.b * std::sin(2 * std::numbers::pi * f * (q.t - T)));
        rss += e * e;
    }
    fit.s2 = rss / static_cast<double>(p.size() - 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) fit.cov[i][j] = fit.s2 * inv[i][j];
    return fit;
}

// Baluev's false-alarm probability, written out from its formula.
double baluev(double z, double N, double fmax, double var_t) {
    const double W = fmax * std::sqrt(4 * std::numbers::pi * var_t);
    const double g = std::sqrt(2 / (N - 1)) * std::exp(std::lgamma((N - 1) / 2) - std::lgamma((N - 2) / 2));
    const double tau = g * W * std::pow(1 - z, (N - 4) / 2) * std::sqrt((N - 1) * z / 2);
    const double p = std::pow(1 - z, (N - 3) / 2);
    return 1 - (1 - p) * std::exp(-tau);
}

// A value printed with six significant digits.
void expect_printed(double got, double want) { EXPECT_NEAR(got, want, 5e-6 * std::max(1.0, std::fabs(want))); }

void expect_rel(double got, double want, double rel, const char* what) {
    EXPECT_NEAR(got, want, rel * std::max(1e-12, std::fabs(want))) << what;
}

TEST(ZabcsvBands, EachBandsOwnModelComputedASecondWay) {
    ts::TempDir dir;
    const std::string import_err = bfx::analyse(dir);
    // The import warns, per station and naming the bands, of the aliased
    // band and of the one longer than the record.
    EXPECT_NE(import_err.find("station 4242: band(s) 4 above 0.5 cycles per year"), std::string::npos) << import_err;
    EXPECT_NE(import_err.find("station 4242: band(s) 5 have a period longer than its 30 years (1961-1990)"),
              std::string::npos)
        << import_err;

    const ts::RunResult r = zabcsv(dir.path() / "run", "export -o - T4242.DFT");
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = table_of(r.out);
    ASSERT_EQ(t.rows.size(), bfx::kFreq.size());
    const std::vector<std::string> tail(t.columns.end() - 11, t.columns.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"significant", "mesor", "amplitude_se", "amplitude_lo", "amplitude_hi",
                                              "phase_se", "phase_lo", "phase_hi", "fap", "note", "id"}));

    const std::vector<bfx::Point> p = bfx::present();
    const double N = static_cast<double>(p.size());
    ASSERT_EQ(t.at(0, "n_present"), std::to_string(p.size()));
    double mean_t = 0, var_t = 0;
    for (const auto& q : p) mean_t += q.t / N;
    for (const auto& q : p) var_t += (q.t - mean_t) * (q.t - mean_t) / N;
    const double t975 = 2.0686576;  // Student's t, 0.975, 23 degrees of freedom (26 present values)
    ASSERT_EQ(N - 3, 23);
    const double T = t.num(0, "fiducial");
    EXPECT_EQ(T, 1961.0);

    // Notes: band 3 (0.5 cycles per year) cannot be resolved on yearly
    // times and zab4 sets it to zero; band 4 (0.6) is an alias; band 5
    // (period 50 years over 30) is a trend.
    const char* notes[] = {"", "", "unresolved", "aliased", "longer_than_record"};
    for (std::size_t k = 0; k < bfx::kFreq.size(); ++k) {
        SCOPED_TRACE("band " + std::to_string(k + 1));
        EXPECT_EQ(t.at(k, "note"), notes[k]);
        EXPECT_EQ(t.at(k, "id"), "4242");
        const bool rule = t.num(k, "q_value") < 0.05 && t.at(k, "note").empty();
        EXPECT_EQ(t.at(k, "significant"), rule ? "TRUE" : "FALSE");
        if (k == 2) {
            // Nothing to fit: the regressors are dependent on whole years.
            for (const char* c : {"mesor", "amplitude_se", "amplitude_lo", "phase_se", "fap"})
                EXPECT_EQ(t.at(k, c), "") << c;
            continue;
        }
        const double f = bfx::kFreq[k];
        const Fit fit = normal_equations(p, f, T);
        const double A = std::hypot(fit.a, fit.b);
        // The band's own fit gives the file's amplitude and phase to their
        // printed digits.
        EXPECT_NEAR(A, t.num(k, "amplitude"), 6e-6);
        EXPECT_NEAR(std::atan2(-fit.b, fit.a) / (2 * std::numbers::pi), t.num(k, "phase"), 6e-6);
        expect_rel(t.num(k, "mesor"), fit.M, 1e-7, "mesor");
        const double va = fit.cov[1][1], vb = fit.cov[2][2], cab = fit.cov[1][2];
        const double se_A = std::sqrt(fit.a * fit.a * va + fit.b * fit.b * vb + 2 * fit.a * fit.b * cab) / A;
        const double se_P =
            std::sqrt(fit.b * fit.b * va + fit.a * fit.a * vb - 2 * fit.a * fit.b * cab) / (2 * std::numbers::pi * A * A);
        expect_rel(t.num(k, "amplitude_se"), se_A, 1e-5, "amplitude_se");
        expect_rel(t.num(k, "phase_se"), se_P, 1e-5, "phase_se");
        // The intervals: the file's value -/+ t * se, the phase not wrapped.
        expect_printed(t.num(k, "amplitude_lo"), t.num(k, "amplitude") - t975 * se_A);
        expect_printed(t.num(k, "amplitude_hi"), t.num(k, "amplitude") + t975 * se_A);
        expect_printed(t.num(k, "phase_lo"), t.num(k, "phase") - t975 * se_P);
        expect_printed(t.num(k, "phase_hi"), t.num(k, "phase") + t975 * se_P);
        // The search ran up to the largest band frequency, 0.6.
        expect_rel(t.num(k, "fap"), baluev(t.num(k, "rsq"), N, 0.6, var_t), 1e-5, "fap");
    }
    // The cycle is found; the trend band is as strong (q below 0.05) but
    // noted, so never significant.
    EXPECT_EQ(t.at(0, "significant"), "TRUE");
    EXPECT_LT(t.num(4, "q_value"), 0.05);
    EXPECT_EQ(t.at(4, "significant"), "FALSE");

    // The export says which bands carry which note.
    for (const char* s : {"T4242.DFT: band 4 aliased", "T4242.DFT: band 5 longer_than_record",
                          "T4242.DFT: band 3 unresolved"})
        EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;

    // --alpha moves the level, never past a note.
    const Table loose = table_of(zabcsv(dir.path() / "run", "export --alpha 0.99 -o - T4242.DFT").out);
    ASSERT_EQ(loose.rows.size(), bfx::kFreq.size());
    for (std::size_t k = 0; k < bfx::kFreq.size(); ++k)
        EXPECT_EQ(loose.at(k, "significant"),
                  loose.num(k, "q_value") < 0.99 && loose.at(k, "note").empty() ? "TRUE" : "FALSE");
    EXPECT_EQ(loose.at(1, "significant"), "TRUE");
    for (const char* bad : {"0", "1", "-0.1", "x", "0.05x"}) {
        const ts::RunResult b = zabcsv(dir.path() / "run", std::string("export --alpha '") + bad + "' T4242.DFT");
        EXPECT_EQ(b.status, 2) << bad;
        EXPECT_NE(b.err.find("--alpha"), std::string::npos) << b.err;
    }

    // JSON: the notes as a list, booleans as true and false.
    const ts::RunResult j = zabcsv(dir.path() / "run", "export --json -o - T4242.DFT");
    ASSERT_EQ(j.status, 0) << j.err;
    for (const char* s : {"\"notes\":[\"aliased\"]", "\"notes\":[]", "\"significant\":true,", "\"significant\":false,",
                          "\"id\":\"4242\"", ",\"fap\",\"notes\",\"id\"]"})
        EXPECT_NE(j.out.find(s), std::string::npos) << s;
}

// With phase option 1 the phases are counted from 1900.0: the band's own
// fit from that fiducial point gives them, and the intervals stay around
// them.
TEST(ZabcsvBands, PhasesCountedFrom1900AreTheFitsToo) {
    ts::TempDir dir;
    bfx::analyse(dir, "--iphase 1");
    const ts::RunResult r = zabcsv(dir.path() / "run", "export -o - T4242.DFT");
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = table_of(r.out);
    ASSERT_EQ(t.num(0, "fiducial"), 1900.0);
    for (std::size_t k : {0u, 1u, 3u, 4u}) {
        SCOPED_TRACE("band " + std::to_string(k + 1));
        const Fit fit = normal_equations(bfx::present(), bfx::kFreq[k], 1900.0);
        EXPECT_NEAR(std::hypot(fit.a, fit.b), t.num(k, "amplitude"), 6e-6);
        EXPECT_NEAR(std::atan2(-fit.b, fit.a) / (2 * std::numbers::pi), t.num(k, "phase"), 6e-6);
        EXPECT_NEAR((t.num(k, "phase_lo") + t.num(k, "phase_hi")) / 2, t.num(k, "phase"), 6e-6);
    }
}

// Without the data file, or without the control file that read it, the
// model's cells are empty and a warning says why; the rest of the table
// stays as it was.
TEST(ZabcsvBands, WithoutTheDataTheModelCellsAreEmpty) {
    for (const char* gone : {"4242.DAT", "VOLP/ZAB4.NL"}) {
        SCOPED_TRACE(gone);
        ts::TempDir dir;
        bfx::analyse(dir);
        const Table with = table_of(zabcsv(dir.path() / "run", "export -o - T4242.DFT").out);
        fs::remove(dir.path() / "run" / gone);
        const ts::RunResult r = zabcsv(dir.path() / "run", "export -o - T4242.DFT");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("T4242.DFT: mesor, amplitude_se, amplitude_lo, amplitude_hi, phase_se, phase_lo, "
                             "phase_hi and fap are left empty: "),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(gone), std::string::npos) << r.err;
        const Table t = table_of(r.out);
        ASSERT_EQ(t.rows.size(), with.rows.size());
        for (std::size_t k = 0; k < t.rows.size(); ++k)
            for (std::size_t c = 0; c < t.columns.size(); ++c) {
                const std::string& name = t.columns[c];
                const bool model = name == "mesor" || name.rfind("amplitude_", 0) == 0 ||
                                   name.rfind("phase_", 0) == 0 || name == "fap";
                EXPECT_EQ(t.rows[k][c], model ? "" : with.rows[k][c]) << name;
            }
    }
}

// The rows of the reconstruction are marked where they extrapolate: the
// import's default grid runs over the station's years, a wider one past them.
TEST(ZabcsvBands, RowsOutsideTheYearsAnalysedAreMarked) {
    ts::TempDir dir;
    bfx::analyse(dir, "--grid 1950:2000:5");
    const Table t = table_of(zabcsv(dir.path() / "run", "export --table rows -o - T4242.DFT").out);
    ASSERT_EQ(t.rows.size(), 11u);
    for (std::size_t k = 0; k < t.rows.size(); ++k) {
        const double time = t.num(k, "time");
        EXPECT_EQ(t.at(k, "extrapolated"), time < 1961 || time > 1990 ? "TRUE" : "FALSE") << time;
        EXPECT_EQ(t.at(k, "id"), "4242");
    }
    EXPECT_EQ(t.columns.back(), "id");
}

// The id column: the identifier that the import recorded for a station in
// stations.csv beside the results, guarded like any text cell, else the
// station number; a table there that cannot be read refuses the input.
TEST(ZabcsvBands, IdentifiersComeFromTheImportsStationTable) {
    ts::TempDir dir;
    std::string csv = "station,date,value\n";
    for (const char* st : {"MLO", "=1+1"})
        for (int y = 1961; y <= 1990; ++y) csv += std::string(st) + "," + std::to_string(y) + "-01," + bfx::january(y) + "\n";
    dir.write("l.csv", csv);
    ASSERT_EQ(zabcsv(dir.path(), "import -o run --periods 10,5 l.csv").status, 0);
    ASSERT_EQ(ts::run(ZAB4_BIN, dir.path() / "run").status, 0);
    const fs::path run = dir.path() / "run";
    for (const auto& [file, id] : {std::pair{"T1.DFT", "MLO"}, std::pair{"T2.DFT", "'=1+1"}}) {
        SCOPED_TRACE(file);
        for (const char* table : {"bands", "rows"}) {
            const Table t = table_of(zabcsv(run, std::string("export --table ") + table + " -o - " + file).out);
            ASSERT_FALSE(t.rows.empty());
            EXPECT_EQ(t.columns.back(), "id");
            for (std::size_t k = 0; k < t.rows.size(); ++k) EXPECT_EQ(t.at(k, "id"), id);
        }
    }
    EXPECT_NE(zabcsv(run, "export --json -o - T2.DFT").out.find("\"id\":\"=1+1\""), std::string::npos);

    // Without the table the number stands; a damaged table is refused.
    fs::rename(run / "stations.csv", run / "ids.bak");
    EXPECT_EQ(table_of(zabcsv(run, "export -o - T1.DFT").out).at(0, "id"), "1");
    dir.write("run/stations.csv", "id,station\nx,MLO\n");
    const ts::RunResult bad = zabcsv(run, "export -o - T1.DFT");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("T1.DFT: its station identifiers cannot be read: stations.csv, line 2, column 1 (id): 'x' "
                           "is not a station number"),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.out, "");
}

}  // namespace
