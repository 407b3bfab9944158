#include "common/control_layout.h"

#include <type_traits>

#include "common/recon.h"

namespace zab::control {

namespace {

// The reading templates, in the order of Kind.
const char* const kTemplates[] = {"(7X,I5)", "(7X,F6.4)", "(7X,A8)", "(7X,A12)", "(7X,A30)"};

template <class T>
constexpr bool is_text = false;
template <std::size_t N>
constexpr bool is_text<rec::Text<N>> = true;

// Reads the lines of a table from LUN into the Values they belong to.
class Reader {
public:
    Reader(int LUN, Values& v, bool echo, std::string_view program)
        : LUN_(LUN), v_(v), echo_(echo), program_(program) {}

    template <class T>
    void operator()(const Line& line, T& value) {
        rec::read(LUN_, read_format(line.kind), value);
        if constexpr (is_text<T>) {
            if (line.kind == Kind::path) rec::refuse_control_bytes(LUN_, read_format(line.kind), value.view());
        }
        if (!echo_) return;
        rec::list(line.echo, value);
        if constexpr (std::is_same_v<T, float>) {
            if (line.rule == Rule::exponent) warn_negative_expon(value, program_);
        }
    }

    // Every announced line is read and echoed, also beyond the list's room
    // N: the lines must be consumed so that the lines after the list are
    // read as the values they hold (such a count is the program's to
    // refuse). The file ending inside the list ends the list.
    template <class T, std::size_t N>
    void operator()(const Line& line, std::int32_t COUNT, T (&list)[N]) {
        if constexpr (std::is_same_v<T, float>) {
            if (line.rule == Rule::scaled)
                v_.SNS = static_cast<float>(static_cast<double>(v_.NS) / static_cast<double>(v_.NQ));
        }
        for (std::int32_t I = 1; I <= COUNT; ++I) {
            T entry{};
            if (rec::read_end(LUN_, read_format(line.kind), entry) == rec::Outcome::end) return;
            if constexpr (is_text<T>) {
                rec::refuse_control_bytes(LUN_, read_format(line.kind), entry.view());
            } else if (line.rule == Rule::scaled) {
                entry = static_cast<float>(static_cast<double>(entry) * static_cast<double>(v_.SNS));
            }
            if (I <= static_cast<std::int32_t>(N)) list[I - 1] = entry;
            if (echo_) rec::list("I=", I, line.echo, entry);
        }
    }

private:
    int LUN_;
    Values& v_;
    bool echo_;
    std::string_view program_;
};

// Writes the lines of a table as records of `unit` into a sink.
class Writer {
public:
    Writer(rec::Sink& out, int unit, const Decimals& decimals) : out_(out), unit_(unit), decimals_(decimals) {}

    template <class T>
    void operator()(const Line& line, const T& value) {
        put(line, std::string(line.label), value);
    }

    template <class T, std::size_t N>
    void operator()(const Line& line, std::int32_t COUNT, const T (&list)[N]) {
        for (std::size_t k = 0; k < N && static_cast<std::int64_t>(k) < COUNT; ++k)
            put(line, list_label(line, k + 1), list[k]);
    }

private:
    template <class T>
    void put(const Line& line, std::string label, const T& value) {
        label.resize(7, ' ');
        int decimals = 4;
        if constexpr (std::is_same_v<T, float>) {
            if (decimals_) decimals = decimals_(value);
        }
        rec::write(out_, unit_, write_format(line.kind, decimals), std::string_view(label), value);
    }

    rec::Sink& out_;
    int unit_;
    const Decimals& decimals_;
};

}  // namespace

const rec::Format& read_format(Kind kind) {
    static const rec::Format formats[] = {rec::Format(kTemplates[0]), rec::Format(kTemplates[1]),
                                          rec::Format(kTemplates[2]), rec::Format(kTemplates[3]),
                                          rec::Format(kTemplates[4])};
    return formats[static_cast<int>(kind)];
}

rec::Format write_format(Kind kind, int decimals) {
    std::string t = kTemplates[static_cast<int>(kind)];
    t.replace(t.find("7X"), 2, "A7");
    if (kind == Kind::real) t[t.find(".4") + 1] = static_cast<char>('0' + decimals);
    return rec::Format(t);
}

void read(int LUN, File f, Values& v, bool echo) {
    lines(f, v, Reader(LUN, v, echo, f == File::zab4 ? "ZAB4" : "ZAB2"));
}

void write(rec::Sink& out, int unit, File f, const Values& v, const Decimals& decimals) {
    lines(f, v, Writer(out, unit, decimals));
}

}  // namespace zab::control
