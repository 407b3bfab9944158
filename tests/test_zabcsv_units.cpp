// The pure parts of zabcsv: the delimited-text reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zabcsv/csv.h"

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

}  // namespace
