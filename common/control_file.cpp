/*
 * Each helper reads one line through a fixed template and then lists the parsed value, so the
 * console shows what the program took, not the line's raw text.
 */
#include "common/control_file.h"

#include "common/input_layout.h"

namespace zab {

void read_echo(int LUN, std::string_view LABEL, std::int32_t& v) {
    rec::read(LUN, FMT_CTL_INT, v);
    rec::list(LABEL, v);
}

void read_echo(int LUN, std::string_view LABEL, float& v) {
    rec::read(LUN, FMT_CTL_REAL, v);
    rec::list(LABEL, v);
}

void read_echo(int LUN, std::string_view LABEL, rec::Text<8>& v) {
    rec::read(LUN, FMT_CTL_TEXT8, v);
    rec::list(LABEL, v);
}

void read_name_list(int LUN, std::int32_t COUNT, rec::Text<12>* NAMES) {
    for (std::int32_t I = 1; I <= COUNT; ++I) {
        // Reading into a local first lets lines past MAXSTA be consumed without writing outside
        // NAMES.
        rec::Text<12> name;
        if (rec::read_end(LUN, FMT_CTL_NAME, name) == rec::Outcome::end) return;
        rec::refuse_control_bytes(LUN, FMT_CTL_NAME, name.view());
        if (I <= MAXSTA) NAMES[I - 1] = name;
        rec::list("I=", I, "FILDAT(I)=", name);
    }
}

}  // namespace zab
