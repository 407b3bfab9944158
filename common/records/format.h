// Record-format templates: the text of a template such as "(I8,12(F9.1))"
// parsed once into a flat list of edit descriptors.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rec {

// One edit descriptor of a parsed template.
struct Desc {
    enum Code : std::uint8_t {
        X,      // nX: move w columns to the right
        I,      // Iw
        F,      // Fw.d
        G,      // Gw.d
        A,      // Aw
        L,      // Lw
        Lit,    // 'text' (apostrophes undoubled)
        Slash,  // end of record
        Open,   // r( : start of a group repeated r times
        Close,  // ) : end of the group opened at `match`
    };
    Code code;
    int repeat = 1;   // data descriptors and groups: how many times it acts
    int w = 0;        // field width (X: the count of columns)
    int d = 0;        // digits after the point (F, G)
    int match = -1;   // Open: index of its Close; Close: index of its Open
    int level = 0;    // Open, Close: how deep the group is nested (0: outermost)
    std::string text; // Lit only

    bool is_data() const { return code == I || code == F || code == G || code == A || code == L; }
};

// Thrown for a template that does not follow the notation. Templates are
// literals of the programs, so this is a fault of the program, not of a user.
struct TemplateError : std::logic_error {
    using std::logic_error::logic_error;
};

// A parsed template. The outermost parentheses are not part of `list`.
class Format {
public:
    explicit Format(std::string_view text);

    const std::vector<Desc>& list() const { return list_; }
    // Where interpretation resumes when the final ")" is reached with items
    // left: the Open of the last outermost group, or 0 without one.
    int reversion() const { return reversion_; }
    bool has_data() const { return has_data_; }
    // The deepest nesting of groups plus one (0 without groups).
    int depth() const { return depth_; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::vector<Desc> list_;
    int reversion_ = 0;
    int depth_ = 0;
    bool has_data_ = false;
};

// Format control of one statement: walks a parsed template and yields the
// descriptors to perform, in order, driven by whether items remain. Groups
// repeat, a data descriptor's repeat count makes it act that many times,
// interpretation stops before a data descriptor that has no item left, the
// non-data descriptors after the last item are still performed, and the
// final ")" with items left ends the record and resumes at the reversion
// point with its repeat count counted afresh.
class Control {
public:
    struct Step {
        enum Kind { perform, new_record, end } kind;
        const Desc* desc;  // perform: the descriptor
    };

    explicit Control(const Format& f);
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    Step next(bool items_left) {
        const std::vector<Desc>& L = f_.list();
        const int n = static_cast<int>(L.size());
        for (;;) {
            if (i_ == n) {
                if (!items_left) return {Step::end, nullptr};
                if (!data_since_reversion_) no_data_left();
                i_ = f_.reversion();
                data_since_reversion_ = false;
                return {Step::new_record, nullptr};
            }
            const Desc& d = L[i_];
            switch (d.code) {
                case Desc::Open: counts_[d.level] = d.repeat; ++i_; continue;
                case Desc::Close:
                    if (--counts_[d.level] > 0) i_ = d.match + 1;
                    else ++i_;
                    continue;
                case Desc::Lit:
                case Desc::X:
                case Desc::Slash: ++i_; return {Step::perform, &d};
                default:
                    if (!items_left) return {Step::end, nullptr};
                    if (left_ == 0) left_ = d.repeat;
                    if (--left_ == 0) ++i_;
                    data_since_reversion_ = true;
                    return {Step::perform, &d};
            }
        }
    }

private:
    [[noreturn]] void no_data_left() const;

    static constexpr int kInlineDepth = 8;

    const Format& f_;
    // Remaining passes of the group open at each level of nesting: only one
    // group per level is under way at a time.
    int* counts_;
    int inline_counts_[kInlineDepth];
    std::unique_ptr<int[]> deep_counts_;  // for templates nested deeper
    int i_ = 0;     // next descriptor
    int left_ = 0;  // remaining acts of the current data descriptor
    bool data_since_reversion_ = false;
};

}  // namespace rec
