// zabcsv export on an arbitrary file given as a spectral result file (first
// byte even) or a zab2 output file (odd): it writes a table or refuses with
// the record facility's report, never crashes, and a table it writes is
// well-formed CSV with the columns of its header.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/harness.h"
#include "zabcsv/csv.h"
#include "zabcsv/export.h"
#include "zabcsv/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fz::clear_scratch();
    const bool zab = data[0] & 1;
    const std::string name = zab ? "IN.ZAB" : "IN.DFT";
    fz::put_files({{name, std::string(reinterpret_cast<const char*>(data) + 1, size - 1)}});
    zabcsv::ExportOptions o;
    o.inputs = {name};
    o.out = "OUT.csv";
    int status = 0;
    try {
        status = zabcsv::run_export(o);
    } catch (const zabcsv::InputError&) {
        status = 2;
    }
    if (status != 0 && status != 2) fz::fail("an export status other than 0 or 2");
    if (chdir(fz::scratch().c_str()) != 0) fz::fail("chdir");
    const std::string out = fz::read_file("OUT.csv");
    if (status == 2 && !out.empty()) fz::fail("a refused file left a table");
    if (status == 0 && !out.empty()) {
        const zabcsv::CsvTable t = zabcsv::parse_csv(out, ',');
        for (const zabcsv::CsvRow& r : t.rows)
            if (r.fields.size() != t.rows[0].fields.size()) fz::fail("a row of another width", out);
    }
    return 0;
}
