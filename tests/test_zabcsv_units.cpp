// The pure parts of zabcsv: the delimited-text reader and the band statistics.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <cmath>
#include <string>
#include <vector>

#include "zabcsv/csv.h"
#include "zabcsv/stats.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows fields(const zabcsv::CsvTable& t) {
    Rows r;
    for (const auto& row : t.rows) r.push_back(row.fields);
    return r;
}

TEST(ZabcsvCsv, RecordsFieldsAndQuotes) {
    struct Case {
        const char* name;
        std::string text;
        char delimiter;
        Rows want;
        std::vector<int> lines;
    };
    const std::vector<Case> cases = {
        {"comma, LF", "a,b\n1,2\n", ',', {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"semicolon, CR LF, no final line end", "a;b\r\n1,5;2", ';', {{"a", "b"}, {"1,5", "2"}}, {1, 2}},
        {"tab, old Mac CR", "a\tb\r1\t2\r", '\t', {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"quoted separator, doubled quote, line end inside quotes",
         "x,\"a,b\",\"say \"\"hi\"\"\"\n\"two\nlines\",,z\n", ',',
         {{"x", "a,b", "say \"hi\""}, {"two\nlines", "", "z"}}, {1, 2}},
        {"blank lines skipped, line numbers kept", "\xEF\xBB\xBFh\n\n  \n1\n", ',', {{"h"}, {"1"}}, {1, 4}},
        {"empty last field", "1,2,\n", ',', {{"1", "2", ""}}, {1}},
        {"quotes after a multi-line field move the line count", "\"a\r\nb\",1\n2,3\n", ',',
         {{"a\r\nb", "1"}, {"2", "3"}}, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zabcsv::CsvTable t = zabcsv::parse_csv(c.text);
        EXPECT_EQ(t.delimiter, c.delimiter);
        EXPECT_EQ(fields(t), c.want);
        std::vector<int> lines;
        for (const auto& r : t.rows) lines.push_back(r.line);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(ZabcsvCsv, FaultsNameLineAndColumn) {
    struct Case {
        std::string text;
        int line, column;
        const char* what;
    };
    const std::vector<Case> cases = {
        {"a,b\n1,\"2\n3\n", 2, 2, "not closed"},
        {"a,b\n1,\"2\"x\n", 2, 2, "after the closing quote"},
        {"a,b\n" + std::string(5000, 'x') + "\n", 2, 1, "a field of more than 4096 characters"},
        {"a\n" + std::string(1024, ',') + "\n", 2, 1025, "a record of more than 1024 fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            zabcsv::parse_csv(c.text);
            ADD_FAILURE() << "no error";
        } catch (const zabcsv::CsvError& e) {
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.column, c.column);
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }
}

// Read from a file a block at a time, a text gives the records it gives
// from memory, also where a CR LF, a doubled quote or a quoted line end
// falls across the end of a block.
TEST(ZabcsvCsv, ReadFromAFileAsFromMemory) {
    std::string text = "\xEF\xBB\xBFstation;date;value\r\n";
    for (int k = 0; text.size() < 3 * 65536 + 100; ++k) {
        text += std::to_string(k) + ";\"a \"\"q\"\" \r\nb\";" + std::string(static_cast<std::size_t>(k % 13), 'v');
        text += k % 3 == 0 ? "\r\n" : k % 3 == 1 ? "\n" : "\r";
        if (k % 17 == 0) text += "\r\n \r\n";
    }
    const zabcsv::CsvTable want = zabcsv::parse_csv(text);
    ASSERT_EQ(want.delimiter, ';');
    // The text shifted against the boundaries of the reader's blocks.
    for (std::size_t shift : {0u, 1u, 5u, 16u}) {
        SCOPED_TRACE(shift);
        std::string padded = text;
        padded.insert(padded.find('\n') + 1, std::string(shift, 'w') + ";x;y\r\n");
        const zabcsv::CsvTable whole = zabcsv::parse_csv(padded);
        const std::string path = testing::TempDir() + "/zabcsv_reader.csv";
        {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(padded.data(), 1, padded.size(), f);
            std::fclose(f);
        }
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        zabcsv::CsvReader reader(fd);
        EXPECT_EQ(reader.delimiter(), ';');
        std::vector<zabcsv::CsvRow> got;
        zabcsv::CsvRow r;
        while (reader.next(r)) got.push_back(r);
        ::close(fd);
        std::remove(path.c_str());
        ASSERT_EQ(got.size(), whole.rows.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].fields, whole.rows[k].fields) << "record " << k;
            EXPECT_EQ(got[k].line, whole.rows[k].line) << "record " << k;
        }
    }
}

// The tail probability of F(2, m) by integrating its density
// (1 + 2x/m)^(-(m/2 + 1)) numerically, independently of the closed form.
double tail_by_integration(double f, double m) {
    // Substituting x = f + t/(1-t) maps [f, inf) onto [0, 1).
    const int n = 200000;
    double s = 0.0;
    for (int k = 0; k < n; ++k) {
        const double t = (k + 0.5) / n;
        const double x = f + t / (1.0 - t);
        s += std::pow(1.0 + 2.0 * x / m, -(m / 2.0 + 1.0)) / ((1.0 - t) * (1.0 - t));
    }
    return s / n;
}

TEST(ZabcsvStats, PValueOfTheFRatio) {
    // By hand: F = 3, m = 10: (1 + 0.6)^-5 = 1/10.48576.
    EXPECT_NEAR(*zabcsv::p_value_f2(3.0, 10.0), 0.095367431640625, 1e-15);
    for (const auto& [f, m] : {std::pair{3.0, 10.0}, {12.77001, 35.0}, {0.2, 58.0}, {40.0, 4.0}}) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(*zabcsv::p_value_f2(f, m), tail_by_integration(f, m), 1e-6);
    }
    // The F-ratio of an R-square: the spectral file's example, R-square
    // 0.42187 with 35 degrees of freedom, has F-ratio 12.77001.
    EXPECT_NEAR(*zabcsv::f_from_rsq(0.42187, 35.0), 12.77001, 5e-5);
    EXPECT_EQ(*zabcsv::p_value_f2(INFINITY, 10.0), 0.0);
    EXPECT_EQ(*zabcsv::p_value_f2(0.0, 10.0), 1.0);
    EXPECT_FALSE(zabcsv::p_value_f2(1.0, 0.0));
    EXPECT_FALSE(zabcsv::p_value_f2(-1.0, 5.0));
    EXPECT_FALSE(zabcsv::f_from_rsq(1.0, 5.0));
}

TEST(ZabcsvStats, BenjaminiHochbergWorkedByHand) {
    // Sorted p: 0.005 0.01 0.03 0.04 0.2 (n = 5); p*n/rank: 0.025 0.025 0.05
    // 0.05 0.2; running minimum from the top leaves them as they are. The
    // band without a p-value does not count.
    const std::vector<std::optional<double>> p = {0.01, 0.04, std::nullopt, 0.03, 0.005, 0.2};
    const auto q = zabcsv::bh_q_values(p);
    const std::vector<std::optional<double>> want = {0.025, 0.05, std::nullopt, 0.05, 0.025, 0.2};
    ASSERT_EQ(q.size(), want.size());
    for (std::size_t i = 0; i < q.size(); ++i) {
        ASSERT_EQ(q[i].has_value(), want[i].has_value()) << i;
        if (q[i]) {
            EXPECT_NEAR(*q[i], *want[i], 1e-12) << i;
        }
    }
    // A larger p can lower the q of a smaller one: p*n/rank 0.04*2/1 = 0.08
    // against 0.041*2/2 = 0.041, so both get 0.041; the smallest of large
    // p-values takes the largest.
    const auto q2 = zabcsv::bh_q_values({0.04, 0.041});
    EXPECT_NEAR(*q2[0], 0.041, 1e-12);
    EXPECT_NEAR(*q2[1], 0.041, 1e-12);
    EXPECT_NEAR(*zabcsv::bh_q_values({0.9, 0.95, 0.99})[0], 0.99, 1e-12);
}

}  // namespace
