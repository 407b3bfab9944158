// The pure parts of zabcsv: the delimited-text reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "zabcsv/csv.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Drops the line numbers, so a parsed table can be compared with a plain nested list in one check;
// the tests compare the lines separately.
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
        {"records of changing widths and lengths", "a,b,c\n1\n,,,,\na field longer than a short string,2\n\"q\"\n",
         ',', {{"a", "b", "c"}, {"1"}, {"", "", "", "", ""}, {"a field longer than a short string", "2"}, {"q"}},
         {1, 2, 3, 4, 5}},
        {"the longest field and the most fields", "h;h\n" + std::string(4096, 'x') + "\n" + std::string(1023, ';') + "\n",
         ';', {{"h", "h"}, {std::string(4096, 'x')}, Rows::value_type(1024, "")}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No delimiter is passed, so it has to be found from the text. The semicolon case also
        // holds a comma, in 1,5, which must stay inside its field.
        const zabcsv::CsvTable t = zabcsv::parse_csv(c.text);
        EXPECT_EQ(t.delimiter, c.delimiter);
        EXPECT_EQ(fields(t), c.want);
        std::vector<int> lines;
        for (const auto& r : t.rows) lines.push_back(r.line);
        EXPECT_EQ(lines, c.lines);
        // Read into one row again and again, as the import reads.
        zabcsv::CsvReader reader(c.text, c.delimiter);
        // One row object serves all records, so nothing of a longer record may remain in a shorter
        // one: the widths 3, 1, 5, 2, 1 in one case would show leftover fields.
        zabcsv::CsvRow row;
        Rows again;
        while (reader.next(row)) again.push_back(row.fields);
        EXPECT_EQ(again, c.want);
    }
}

TEST(ZabcsvCsv, FaultsNameLineAndColumn) {
    struct Case {
        std::string text;
        // The column is the number of the field, not of the character: in 1,"2 the open quote is
        // the third character but is reported as column 2. An unclosed quote is reported on the
        // line where its field begins, not where the text ends.
        int line, column;
        const char* what;
    };
    const std::vector<Case> cases = {
        {"a,b\n1,\"2\n3\n", 2, 2, "not closed"},
        {"a,b\n1,\"2\"x\n", 2, 2, "after the closing quote"},
        {"a,b\n" + std::string(5000, 'x') + "\n", 2, 1, "a field of more than 4096 characters"},
        {"a,b\n1," + std::string(4097, 'x') + "\n", 2, 2, "a field of more than 4096 characters"},
        {"a,b\n1,\"" + std::string(4097, 'x') + "\"\n", 2, 2, "a field of more than 4096 characters"},
        {"a\n" + std::string(1024, ',') + "\n", 2, 1025, "a record of more than 1024 fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            zabcsv::parse_csv(c.text);
            // Reached only when parse_csv returns normally; without it a fault that goes unnoticed
            // would pass the case.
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
        // Rotates the three line ends. For k = 17 the record closes with a lone CR, and the blank
        // lines added next begin with CR LF, so that CR must not be joined to what follows.
        text += k % 3 == 0 ? "\r\n" : k % 3 == 1 ? "\n" : "\r";
        if (k % 17 == 0) text += "\r\n \r\n";
    }
    const zabcsv::CsvTable want = zabcsv::parse_csv(text);
    ASSERT_EQ(want.delimiter, ';');
    // The text shifted against the boundaries of the reader's blocks.
    for (std::size_t shift : {0u, 1u, 5u, 16u}) {
        SCOPED_TRACE(shift);
        std::string padded = text;
        // The extra record goes in after the header, which keeps the byte order mark and the
        // header first. It moves all later bytes by shift + 6, that is 6, 7, 11 or 22.
        padded.insert(padded.find('\n') + 1, std::string(shift, 'w') + ";x;y\r\n");
        const zabcsv::CsvTable whole = zabcsv::parse_csv(padded);
        const std::string path = testing::TempDir() + "/zabcsv_reader.csv";
        {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(padded.data(), 1, padded.size(), f);
            // Closing flushes the buffered bytes, which must be in the file before it is opened
            // again for reading.
            std::fclose(f);
        }
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        zabcsv::CsvReader reader(fd);
        // Asked before the first next(), so the delimiter must already be known by then.
        EXPECT_EQ(reader.delimiter(), ';');
        std::vector<zabcsv::CsvRow> got;
        zabcsv::CsvRow r;
        while (reader.next(r)) got.push_back(r);
        ::close(fd);
        std::remove(path.c_str());
        // Stops here on a mismatch, because the loop below indexes both lists by the size of got.
        ASSERT_EQ(got.size(), whole.rows.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].fields, whole.rows[k].fields) << "record " << k;
            EXPECT_EQ(got[k].line, whole.rows[k].line) << "record " << k;
        }
    }
}

}  // namespace
