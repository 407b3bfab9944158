// Shared by the zabplot tests: the example station's spectral result file as
// zab4 writes it, the same harmonics in the older layout, and an SVG
// document parsed by libxml2 into elements.
#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <stdexcept>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support.h"

namespace zpt {

// T8100090.DFT of the example run (records separated by \n; the tests write
// them with CR LF).
inline const std::string DFT =
    R"DFT( 8100090     1950     2010      0.0    -90.0     0.EQ PACIFIC SST    
RUN DATE:  2612220249
" DFT FOR 8100090EQ PACIFIC SST          0.0    -90.0     0."
          "DEC       TEMPYEARS    1950-2010  ( 61 NON-MISSING YEAR  0 MISSING YEAR)"
1950 2010   61 1950 
"FIDUCIAL POINT="     1950.0" NO. OF FREQ. EVALUATED"    7
"TIME UNITS ARE=YEARS   DATA SOURCE FILE IS  ELNINO.DAT  "
"MEAN = " 22.701632         "SD = " 1.0775645       DEGREES 

          BAND    FREQUENCY       PERIOD     R-SQUARE    AMPLITUDE       PHASE       F-RATIO
                  [1/YEAR]        [YEAR]                 [DEGREES ]
          ----    ---------       ------     --------    ---------       -----       -------
       1          0.0200000   50.0000000      0.05365      0.36950      0.22444      1.64395
       2          0.0500000   20.0000000      0.02143      0.22324      0.36827      0.63495
       3          0.0909000   11.0011005      0.03523      0.28609      0.12738      1.05906
       4          0.1429000    6.9979005      0.00665      0.12533      0.15793      0.19404
       5          0.2000000    5.0000000      0.12151      0.52789     -0.44853      4.01113
       6          0.2857000    3.5001750      0.03707      0.29445     -0.34082      1.11634
       7          0.4000000    2.5000000      0.03532      0.28804      0.31502      1.06185
   YEARS         ZAB        INTEGRAL     DERIVATIVE
                [DEGREES ]
  ------        --------   ----------   ----------
 1920.00000     22.08041     -2.34492     -0.66145  
 1925.00000     21.96663     -2.93467     -0.21314  
 1930.00000     22.23646     -1.58576     -0.54447  
 1935.00000     22.19418     -2.22257     -0.60913  
 1940.00000     22.73762      0.09562      0.04277  
 1945.00000     22.29815      2.29252     -0.95299  
 1950.00000     22.10345      3.73580     -0.31767  
 1955.00000     21.84470      1.85458     -0.56300  
 1960.00000     21.78770      0.81681     -0.34805  
 1965.00000     21.83736      0.10782     -0.42993  
 1970.00000     21.86174     -1.61423     -0.80674  
 1975.00000     21.71047     -3.41091      0.15622  
 1980.00000     22.49745     -3.36303     -0.79361  
 1985.00000     22.38399     -0.44476     -0.28298  
 1990.00000     22.66421      0.43172     -0.54466  
 1995.00000     21.84232      1.96377     -0.48754  
 2000.00000     22.39836      1.98405     -0.22816  
 2005.00000     22.20379      3.56828     -1.05079  
 2010.00000     21.43638      1.29961      0.16681  
)DFT";

// The records of a text in which every record ends with \n.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v = ts::lines(text);
    if (!v.empty() && v.back().empty()) v.pop_back();
    return v;
}

inline std::string join(const std::vector<std::string>& v) {
    std::string t;
    for (const auto& l : v) t += l + "\n";
    return t;
}

// The same file with record R (from 1) replaced by TEXT in columns COL...
inline std::string patched(const std::string& text, int R, int COL, const std::string& field) {
    auto v = lines(text);
    std::string& l = v.at(R - 1);
    if (l.size() < COL - 1 + field.size()) l.resize(COL - 1 + field.size(), ' ');
    l.replace(COL - 1, field.size(), field);
    return join(v);
}

// The example in the older layout: station line one column further right,
// fiducial point in record 5, mean line in 13, first band row in 18.
inline std::string older() {
    auto v = lines(DFT);
    std::string name = "EQ PACIFIC SST";
    name.resize(18, ' ');
    const std::string gap(8, ' ');
    std::vector<std::string> o{v[0], v[1],
                               "\" DFT FOR  8100090 " + name + " " + gap + "     0.0" + gap + "   -90.0" + gap + "     0.\"",
                               v[3], "\"FIDUCIAL POINT=\"     1950.0\" NO. OF FREQ. EVALUATED\"     7",
                               "\"TIME UNITS ARE=YEARS   \"", v[4]};
    for (int k = 0; k < 5; ++k) o.push_back("");
    o.push_back(v[7]);
    for (std::size_t k = 8; k < v.size(); ++k) o.push_back(v[k]);
    return join(o);
}

// ---- An SVG document parsed by libxml2 into a plain tree of elements. A
// document that is not well-formed XML throws, with libxml2's message. ----
struct Element {
    std::string name;
    std::map<std::string, std::string> attrs;
    std::string text;  // character data directly inside, references resolved
    std::vector<std::unique_ptr<Element>> kids;

    bool has_class(std::string_view c) const {
        auto it = attrs.find("class");
        if (it == attrs.end()) return false;
        std::string_view s = it->second;
        for (std::size_t a = 0; a <= s.size();) {
            std::size_t b = s.find(' ', a);
            if (b == std::string_view::npos) b = s.size();
            if (s.substr(a, b - a) == c) return true;
            a = b + 1;
        }
        return false;
    }
    // Every element below (and including) this one that passes P.
    template <class P>
    void collect(P p, std::vector<const Element*>& out) const {
        if (p(*this)) out.push_back(this);
        for (const auto& k : kids) k->collect(p, out);
    }
    std::vector<const Element*> with_class(std::string_view c) const {
        std::vector<const Element*> out;
        collect([&](const Element& e) { return e.has_class(c); }, out);
        return out;
    }
    double num(const std::string& a) const { return std::stod(attrs.at(a)); }
};

struct XmlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline std::unique_ptr<Element> from_node(const xmlNode* n) {
    auto e = std::make_unique<Element>();
    e->name = reinterpret_cast<const char*>(n->name);
    for (const xmlAttr* a = n->properties; a; a = a->next) {
        xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
        e->attrs[reinterpret_cast<const char*>(a->name)] = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
    }
    for (const xmlNode* k = n->children; k; k = k->next) {
        if (k->type == XML_ELEMENT_NODE) e->kids.push_back(from_node(k));
        else if ((k->type == XML_TEXT_NODE || k->type == XML_CDATA_SECTION_NODE) && k->content)
            e->text += reinterpret_cast<const char*>(k->content);
    }
    return e;
}

inline std::unique_ptr<Element> parse_xml(std::string_view s) {
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        xmlReadMemory(s.data(), static_cast<int>(s.size()), "picture.svg", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!doc) {
        const xmlError* err = xmlGetLastError();
        throw XmlError(err && err->message ? std::string("not well-formed: ") + err->message + " at line " +
                                                 std::to_string(err->line)
                                           : std::string("not well-formed"));
    }
    return from_node(xmlDocGetRootElement(doc.get()));
}

}  // namespace zpt
