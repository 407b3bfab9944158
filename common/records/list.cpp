// List output: console records of values without a template, in the fixed
// layout (a blank in column 1, I11 integers, reals in 16 columns, texts as
// they are, one blank between two items that are not texts).
#include <algorithm>
#include <cstring>

#include "common/records/edit.h"
#include "common/records/unit.h"

namespace rec {

using namespace impl;

namespace detail {

void list_items(const Item* items, int count) {
    char* const record_buf = record_buffer();
    int& record_len = record_length();
    record_len = 1;
    record_buf[0] = ' ';
    bool first = true;
    bool prev_chars = false;
    char tmp[32];
    auto place = [&](const char* p, int w, bool chars) {
        int sep = (first || chars || prev_chars) ? 0 : 1;
        if (record_len + sep + w > kMaxRecord) {
            end_record(kConsoleOut, nullptr);
            record_buf[0] = ' ';
            record_len = 1;
            sep = 0;
        }
        if (sep) record_buf[record_len++] = ' ';
        std::memcpy(record_buf + record_len, p, w);
        record_len += w;
        first = false;
        prev_chars = chars;
    };
    for (int k = 0; k < count; ++k) {
        const Item& it = items[k];
        switch (it.kind) {
            case Item::Int: edit::list_I(it.i, tmp); place(tmp, edit::kListIntWidth, false); break;
            case Item::Real: edit::list_real(it.f, tmp); place(tmp, edit::kListRealWidth, false); break;
            case Item::Log: tmp[0] = it.b ? 'T' : 'F'; place(tmp, 1, false); break;
            case Item::IntArray:
                for (int e = 0; e < it.n; ++e) { edit::list_I(it.ia[e], tmp); place(tmp, edit::kListIntWidth, false); }
                break;
            case Item::RealArray:
                for (int e = 0; e < it.n; ++e) { edit::list_real(it.fa[e], tmp); place(tmp, edit::kListRealWidth, false); }
                break;
            case Item::Chars: {
                // A text longer than a record is continued on the next records.
                int off = 0;
                do {
                    int room = kMaxRecord - record_len;
                    int take = std::min(it.n - off, room);
                    if (take == 0 && it.n > 0) {
                        end_record(kConsoleOut, nullptr);
                        record_buf[0] = ' ';
                        record_len = 1;
                        continue;
                    }
                    place(it.s + off, take, true);
                    off += take;
                } while (off < it.n);
                break;
            }
        }
    }
    end_record(kConsoleOut, nullptr);
}

}  // namespace detail

}  // namespace rec
