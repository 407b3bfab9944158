/*
 * Turns template text into a flat descriptor list in one left-to-right pass and sets up the
 * counters used to walk it. Format's constructor runs a short-lived Parser, which records nesting
 * as index links between Open and Close entries, then copies out what the pass gathered. Control
 * reads that list by reference, so its Format must outlive it. Bad notation throws TemplateError
 * from the constructor, so no partly parsed Format results.
 */
#include "common/records/format.h"

#include <algorithm>
#include <cctype>

namespace rec {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

Desc make(Desc::Code code) {
    Desc d;
    d.code = code;
    return d;
}

// Good for one parse: the list is moved out at the end and the position is not reset.
class Parser {
public:
    explicit Parser(std::string_view t) : t_(t) {}

    std::vector<Desc> parse(int& reversion) {
        skip_blanks();
        if (!take('(')) fail("a template must begin with '('");
        std::vector<int> open;  // indices of the Open entries not yet closed
        int last_outer_open = -1;
        for (;;) {
            skip_blanks();
            if (at_end()) fail("missing ')'");
            char c = t_[p_];
            // Commas are skipped wherever an entry may start, but one is needed between a width
            // and a following count: "I8 2X" reads as I82 and X, since number() passes over
            // blanks.
            if (c == ',') { ++p_; continue; }
            if (c == ')') {
                ++p_;
                if (open.empty()) break;  // the final ")"
                int o = open.back();
                open.pop_back();
                Desc d = make(Desc::Close);
                d.match = o;
                d.level = list_[o].level;
                // The Close is not appended yet, so the size is its index. In (I8,12(F9.1)) the
                // Open at 1 gets match 3 and the Close at 3 gets match 1; Control repeats the
                // group from match + 1.
                list_[o].match = static_cast<int>(list_.size());
                list_.push_back(d);
                if (open.empty()) last_outer_open = o;
                continue;
            }
            if (c == '/') {
                ++p_;
                list_.push_back(make(Desc::Slash));
                continue;
            }
            if (c == '\'') {
                list_.push_back(literal());
                continue;
            }
            int count = -1;
            if (std::isdigit(static_cast<unsigned char>(c))) count = number();
            skip_blanks();
            if (at_end()) fail("template ends inside a descriptor");
            c = t_[p_];
            if (c == '(') {
                ++p_;
                Desc d = make(Desc::Open);
                d.repeat = count < 0 ? 1 : count;
                // Control lowers the count after a pass, so a group with 0 would still run once.
                if (d.repeat < 1) fail("a repeat count must be at least 1");
                d.level = static_cast<int>(open.size());
                depth_ = std::max(depth_, d.level + 1);
                open.push_back(static_cast<int>(list_.size()));
                list_.push_back(d);
                continue;
            }
            if (c == '/') {  // r/ : r record ends
                ++p_;
                // Control performs a Slash once without looking at repeat, so 3/ becomes three
                // entries.
                for (int k = 0; k < (count < 0 ? 1 : count); ++k) list_.push_back(make(Desc::Slash));
                continue;
            }
            char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            ++p_;
            Desc d = make(Desc::X);
            switch (u) {
                case 'X':
                    d.code = Desc::X;
                    d.w = count < 0 ? 1 : count;
                    list_.push_back(d);
                    continue;
                case 'I': d.code = Desc::I; break;
                case 'F': d.code = Desc::F; break;
                case 'G': d.code = Desc::G; break;
                case 'A': d.code = Desc::A; break;
                case 'L': d.code = Desc::L; break;
                default: fail(std::string("unknown descriptor '") + c + "'");
            }
            d.repeat = count < 0 ? 1 : count;
            // With 0, Control would take left_ from 0 to -1, miss its test for zero and stay on
            // this descriptor.
            if (d.repeat < 1) fail("a repeat count must be at least 1");
            skip_blanks();
            bool has_w = !at_end() && std::isdigit(static_cast<unsigned char>(t_[p_]));
            if (has_w) d.w = number();
            if (d.code == Desc::F || d.code == Desc::G) {
                if (!has_w) fail("F and G need a width");
                skip_blanks();
                if (!take('.')) fail("F and G need '.d'");
                skip_blanks();
                if (at_end() || !std::isdigit(static_cast<unsigned char>(t_[p_]))) fail("F and G need '.d'");
                d.d = number();
            } else if (!has_w && d.code != Desc::A) {
                fail("I and L need a width");
            }
            // A without a width keeps w at 0, and the transfer then uses the item's own length; a
            // written 0 is refused.
            if ((has_w && d.w < 1) || d.w > 1024) fail("field width out of range");
            has_data_ = true;
            list_.push_back(d);
        }
        skip_blanks();
        if (!at_end()) fail("text after the final ')'");
        reversion = last_outer_open < 0 ? 0 : last_outer_open;
        return std::move(list_);
    }

    bool has_data() const { return has_data_; }
    int depth() const { return depth_; }

private:
    bool at_end() const { return p_ >= t_.size(); }
    void skip_blanks() {
        while (!at_end() && is_blank(t_[p_])) ++p_;
    }
    bool take(char c) {
        if (!at_end() && t_[p_] == c) { ++p_; return true; }
        return false;
    }
    // Blanks between and after digits are passed over, so "1 2" gives 12. The limit is tested at
    // each digit, before v can overflow.
    int number() {
        long v = 0;
        while (!at_end() && (std::isdigit(static_cast<unsigned char>(t_[p_])) || is_blank(t_[p_]))) {
            if (!is_blank(t_[p_])) {
                v = v * 10 + (t_[p_] - '0');
                if (v > 100000) fail("number too large");
            }
            ++p_;
        }
        return static_cast<int>(v);
    }
    Desc literal() {
        ++p_;  // opening apostrophe
        Desc d = make(Desc::Lit);
        for (;;) {
            if (at_end()) fail("quoted text is not closed");
            char c = t_[p_++];
            if (c == '\'') {
                if (!at_end() && t_[p_] == '\'') {
                    d.text.push_back('\'');
                    ++p_;
                    continue;
                }
                break;
            }
            d.text.push_back(c);
        }
        return d;
    }
    [[noreturn]] void fail(const std::string& why) const {
        throw TemplateError("template " + std::string(t_) + ": " + why + " at character " + std::to_string(p_ + 1));
    }

    std::string_view t_;
    std::size_t p_ = 0;
    std::vector<Desc> list_;
    int depth_ = 0;
    bool has_data_ = false;
};

}  // namespace

// counts_ may point into the object itself, so a memberwise copy would use the other object's
// counters. They need no starting values: an Open sets its level before the matching Close lowers
// it.
Control::Control(const Format& f) : f_(f), counts_(inline_counts_) {
    if (f.depth() > kInlineDepth) {
        deep_counts_ = std::make_unique<int[]>(static_cast<std::size_t>(f.depth()));
        counts_ = deep_counts_.get();
    }
}

// Reached when items remain but no data descriptor has acted since the last reversion; going on
// would produce records without end. (I8,2('x')) with two items gets here after reverting to the
// group.
void Control::no_data_left() const {
    throw TemplateError("template " + f_.text() + ": items left but no data descriptor to take them");
}

Format::Format(std::string_view text) : text_(text) {
    Parser p(text);
    // Must run first, since it fills what has_data() and depth() return.
    list_ = p.parse(reversion_);
    has_data_ = p.has_data();
    depth_ = p.depth();
}

}  // namespace rec
