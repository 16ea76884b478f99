// The Unicode property and case tables against the range lists that the generator writes
// straight from the database (tests/data/unicode/), at every code point.
#include <lumo/core/char_/case.hpp>
#include <lumo/core/char_/classify.hpp>
#include <lumo/core/unicode/unicode_data.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace char_ = lumo::core::char_;
namespace ud = lumo::core::unicode::unicode_data;
using lumo::Char;
using lumo::core::unicode::CaseMapping;

namespace {

// One past the last code point, U+10FFFF. It sizes the per-property arrays, bounds both full walks
// and is the exclusive limit for values read from properties.txt.
constexpr std::uint32_t CODE_POINTS = 0x110000;

// Both ends are inclusive. The full walks skip this range because surrogates are not characters,
// so a data row naming one would never be consumed.
bool is_surrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

std::string data_path(const char* name) { return std::string(LUMO_SOURCE_DIR) + "/tests/data/unicode/" + name; }

// properties.txt: "[name]" sections of "first..last" lines.
std::map<std::string, std::vector<std::uint8_t>> load_properties() {
    // One byte per code point and section, so a test can index by code point directly. Each
    // section costs a little over 1 MB.
    std::map<std::string, std::vector<std::uint8_t>> props;
    std::ifstream in(data_path("properties.txt"));
    // The fatal ASSERT macros need a function returning void, so this only records the failure.
    // With no file the map stays empty, and the caller's size check stops the test.
    EXPECT_TRUE(in.good()) << data_path("properties.txt");
    std::string line;
    // Points into the map's own storage. Adding later sections does not move existing std::map
    // elements, so the pointer stays valid; it is null until the first header.
    std::vector<std::uint8_t>* current = nullptr;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Strips the brackets by length: "[cf]" has 4 characters, so substr(1, 2) gives "cf".
            // The closing bracket must therefore be the last character of the line.
            current = &props[line.substr(1, line.size() - 2)];
            // Starts the section with no code point set. A second header with the same name would
            // discard the ranges read under the first.
            current->assign(CODE_POINTS, 0);
            continue;
        }
        unsigned first = 0, last = 0;
        // Both bounds are hexadecimal and inclusive, and a single code point still needs the
        // "first..last" form. The null test comes first to catch a range ahead of any header, and
        // the limit on last keeps the writes below inside the array.
        if (current == nullptr || std::sscanf(line.c_str(), "%x..%x", &first, &last) != 2 || last >= CODE_POINTS) {
            ADD_FAILURE() << "bad line in properties.txt: " << line;
            continue;
        }
        // Since last is at most 0x10FFFF, the counter cannot wrap. A reversed range passes the
        // check above but marks nothing.
        for (unsigned c = first; c <= last; ++c) (*current)[c] = 1;
    }
    return props;
}

// Up to three characters; no heap, so the walk over every code point stays quick at -O0.
struct Seq {
    Char c[3];
    unsigned n;
    // The bound protects the array while the count keeps growing, so a sequence that is too long
    // differs in length from one that fits.
    void push(Char x) {
        if (n < 3) c[n] = x;
        ++n;  // more than three never compares equal
    }
    friend bool operator==(const Seq& a, const Seq& b) {
        // Lengths are compared first, so slots beyond n never influence the result.
        if (a.n != b.n) return false;
        for (unsigned k = 0; k < a.n && k < 3; ++k)
            if (a.c[k] != b.c[k]) return false;
        return true;
    }
};

struct MappingRow {
    std::uint32_t cp;
    // The order follows the file's columns, and the mapping test relies on it when it picks an
    // index for each function.
    Seq maps[4];  // lower, upper, title, case folding
};

// case_mappings.txt: "cp; lower; upper; title; fold", characters separated by spaces.
std::vector<MappingRow> load_mappings() {
    std::vector<MappingRow> rows;
    std::ifstream in(data_path("case_mappings.txt"));
    EXPECT_TRUE(in.good()) << data_path("case_mappings.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream fields(line);
        std::string field;
        // The empty braces zero every count. push() appends at n, so an uninitialized row would
        // write at an arbitrary position.
        MappingRow row{};
        int column = 0;
        // Column 0 is the code point and columns 1 to 4 go to maps[0] to maps[3]. For example,
        // "00DF; 00DF; 0053 0053; 0053 0073; 0073 0073" leaves one character in maps[0] and two in
        // each of the others.
        while (std::getline(fields, field, ';')) {
            std::stringstream chars(field);
            unsigned v;
            if (column == 0) {
                chars >> std::hex >> row.cp;
            } else if (column <= 4) {
                while (chars >> std::hex >> v) row.maps[column - 1].push(static_cast<Char>(v));
            }
            // Columns past the fifth are not stored but still counted, so the check after the loop
            // notices extra fields as well as missing ones.
            ++column;
        }
        if (column != 5) ADD_FAILURE() << "bad line in case_mappings.txt: " << line;
        rows.push_back(std::move(row));
    }
    return rows;
}

// The two overloads bring the table result and the iterator result into the same form, so both can
// be compared with one expected Seq.
Seq chars_of(const CaseMapping& m) {
    Seq s{};
    for (unsigned k = 0; k < m.len; ++k) s.push(m.chars[k]);
    return s;
}
Seq chars_of(const char_::CaseMappingIter& it) {
    Seq s{};
    for (Char c : it) s.push(c);
    return s;
}

// Pads to at least four digits: 0x41 becomes "U+0041" and 0x1F600 becomes "U+1F600". Even eight
// digits fit the buffer.
std::string hex(std::uint32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", cp);
    return buf;
}

// Counts the code points where a check fails and reports the first few.
class Mismatches {
public:
    explicit Mismatches(std::string what) : what_(std::move(what)) {}
    // The verdict comes when the object leaves the test's scope, giving one assertion per check
    // instead of one for each code point.
    ~Mismatches() { EXPECT_EQ(count_, 0u) << what_ << ": " << count_ << " code points differ, first:" << first_; }
    void check(bool ok, std::uint32_t cp) {
        if (ok) return;
        // Only the first eight are listed, while the count covers them all: ten failures print
        // eight code points and the number 10.
        if (count_ < 8) first_ += " " + hex(cp);
        ++count_;
    }

private:
    std::string what_;
    std::string first_;
    unsigned count_ = 0;
};

TEST(UnicodeTables, EveryPropertyLookupAgreesWithTheDatabaseAtEveryCodePoint) {
    const auto props = load_properties();
    // Fatal, so a missing file or section ends the test here, before at() could throw for an
    // absent name.
    ASSERT_EQ(props.size(), 12u);
    // These pointers do the map searches once, outside the loop. They borrow from props, which
    // must outlive them.
    const std::uint8_t* alphabetic = props.at("alphabetic").data();
    const std::uint8_t* assigned = props.at("assigned").data();
    const std::uint8_t* case_ignorable = props.at("case_ignorable").data();
    const std::uint8_t* cased = props.at("cased").data();
    const std::uint8_t* cf = props.at("cf").data();
    const std::uint8_t* dicp = props.at("default_ignorable_code_point").data();
    const std::uint8_t* grapheme_extend = props.at("grapheme_extend").data();
    const std::uint8_t* lowercase = props.at("lowercase").data();
    const std::uint8_t* lt = props.at("lt").data();
    const std::uint8_t* numeric = props.at("n").data();
    const std::uint8_t* uppercase = props.at("uppercase").data();
    const std::uint8_t* white_space = props.at("white_space").data();

    // The char_ function and the table lookup beneath the same property get separate counters, so
    // a report shows which of the two disagrees.
    Mismatches m_alpha("alphabetic"), m_alpha_lookup("alphabetic::lookup"), m_assigned("is_assigned"),
        m_assigned_lookup("unicode_data::is_assigned"), m_cn("cn_planes_0_3::lookup"), m_ci("is_case_ignorable"),
        m_ci_lookup("case_ignorable::lookup"), m_cased("is_cased"), m_cf("cf::lookup"),
        m_dicp("default_ignorable_code_point::lookup"), m_ge("is_grapheme_extended"),
        m_ge_lookup("grapheme_extend::lookup"), m_lower("is_lowercase"), m_lower_lookup("lowercase::lookup"),
        m_lt("lt::lookup"), m_num("is_numeric"), m_num_lookup("n::lookup"), m_upper("is_uppercase"),
        m_upper_lookup("uppercase::lookup"), m_ws("is_whitespace"), m_ws_lookup("white_space::lookup");

    for (std::uint32_t cp = 0; cp < CODE_POINTS; ++cp) {
        if (is_surrogate(cp)) continue;
        const Char c = static_cast<Char>(cp);
        const bool ascii = cp < 0x80;
        m_alpha.check(char_::is_alphabetic(c) == (alphabetic[cp] != 0), cp);
        m_alpha_lookup.check(ud::alphabetic::lookup(c) == (alphabetic[cp] != 0), cp);
        m_assigned.check(char_::is_assigned(c) == (assigned[cp] != 0), cp);
        m_assigned_lookup.check(ud::is_assigned(c) == (assigned[cp] != 0), cp);
        // This lookup has the opposite sense, true for unassigned, and must answer false from
        // 0x40000 upward. U+0378 should give true, yet U+50000 should give false although it is
        // unassigned too.
        m_cn.check(ud::cn_planes_0_3::lookup(c) == (cp < 0x40000 && assigned[cp] == 0), cp);
        m_ci.check(char_::is_case_ignorable(c) == (case_ignorable[cp] != 0), cp);
        m_ci_lookup.check(ud::case_ignorable::lookup(c) == (case_ignorable[cp] != 0), cp);
        m_cased.check(char_::is_cased(c) == (cased[cp] != 0), cp);
        m_cf.check(ud::cf::lookup(c) == (cf[cp] != 0), cp);
        m_dicp.check(ud::default_ignorable_code_point::lookup(c) == (dicp[cp] != 0), cp);
        m_ge.check(char_::is_grapheme_extended(c) == (grapheme_extend[cp] != 0), cp);
        m_ge_lookup.check(ud::grapheme_extend::lookup(c) == (grapheme_extend[cp] != 0), cp);
        m_lower.check(char_::is_lowercase(c) == (lowercase[cp] != 0), cp);
        // The bitset lookups leave ASCII to the caller and answer false there.
        m_lower_lookup.check(ud::lowercase::lookup(c) == (!ascii && lowercase[cp] != 0), cp);
        m_lt.check(ud::lt::lookup(c) == (lt[cp] != 0), cp);
        m_num.check(char_::is_numeric(c) == (numeric[cp] != 0), cp);
        m_num_lookup.check(ud::n::lookup(c) == (numeric[cp] != 0), cp);
        m_upper.check(char_::is_uppercase(c) == (uppercase[cp] != 0), cp);
        // As with lowercase, 'A' must be true through is_uppercase but false here.
        m_upper_lookup.check(ud::uppercase::lookup(c) == (!ascii && uppercase[cp] != 0), cp);
        m_ws.check(char_::is_whitespace(c) == (white_space[cp] != 0), cp);
        m_ws_lookup.check(ud::white_space::lookup(c) == (white_space[cp] != 0), cp);
    }
}

TEST(UnicodeTables, EveryCaseMappingAgreesWithTheDatabaseAtEveryCodePoint) {
    const auto rows = load_mappings();
    // Stops on a missing or badly truncated file, which would otherwise make nearly every
    // character expected to map to itself.
    ASSERT_GT(rows.size(), 1400u);
    Mismatches m_lower("to_lowercase"), m_upper("to_uppercase"), m_title("to_titlecase"), m_fold("to_casefold"),
        m_lower_table("conversions::to_lower"), m_upper_table("conversions::to_upper"),
        m_title_table("conversions::to_title"), m_fold_table("conversions::to_casefold");
    // Index of the first row not yet used. Rows and code points advance together, so no search is
    // needed, but the rows must be in ascending order without duplicates.
    std::size_t next = 0;
    for (std::uint32_t cp = 0; cp < CODE_POINTS; ++cp) {
        if (is_surrogate(cp)) continue;
        const Char c = static_cast<Char>(cp);
        Seq expected[4];
        if (next < rows.size() && rows[next].cp == cp) {
            for (int k = 0; k < 4; ++k) expected[k] = rows[next].maps[k];
            ++next;
        } else {
            // A code point without a row is expected to map to itself, as a sequence of length
            // one, in all four mappings.
            for (auto& e : expected) e = Seq{{c, 0, 0}, 1};
        }
        m_lower.check(chars_of(char_::to_lowercase(c)) == expected[0], cp);
        m_upper.check(chars_of(char_::to_uppercase(c)) == expected[1], cp);
        m_title.check(chars_of(char_::to_titlecase(c)) == expected[2], cp);
        m_fold.check(chars_of(char_::to_casefold(c)) == expected[3], cp);
        m_lower_table.check(chars_of(ud::conversions::to_lower(c)) == expected[0], cp);
        m_upper_table.check(chars_of(ud::conversions::to_upper(c)) == expected[1], cp);
        m_title_table.check(chars_of(ud::conversions::to_title(c)) == expected[2], cp);
        m_fold_table.check(chars_of(ud::conversions::to_casefold(c)) == expected[3], cp);
    }
    // A row that is out of order, repeated or a surrogate is never matched, so the cursor stays on
    // it and every later row goes unused. This check names that cause beside the mismatches it
    // produces.
    EXPECT_EQ(next, rows.size()) << "rows left over (not sorted, or a surrogate listed)";
}

TEST(UnicodeTables, NotableCodePoints) {
    struct Case {
        std::uint32_t cp;
        // A plain function pointer, so each entry must be a function or a lambda without captures.
        bool (*property)(Char);
        const char* name;
        bool expected;
    };
    // Having no captures, it converts to the pointer type of Case::property.
    auto lt = [](Char c) { return ud::lt::lookup(c); };
    // The expected values are written here and not read from the data files, so this test does not
    // depend on them. Several entries sit on either side of a boundary, such as U+0377 assigned
    // and U+0378 not.
    const Case cases[] = {
        // Added in Unicode 16.0: the tables are not older than that.
        {0x1C89, char_::is_uppercase, "uppercase", true},
        {0x1C8A, char_::is_lowercase, "lowercase", true},
        {0x1C89, char_::is_lowercase, "lowercase", false},
        {0x00AA, char_::is_lowercase, "lowercase (feminine ordinal)", true},
        {0x01C5, lt, "Lt", true},
        {0x01C4, lt, "Lt", false},
        {0x0378, char_::is_assigned, "assigned", false},
        {0x0377, char_::is_assigned, "assigned", true},
        {0xE0001, char_::is_assigned, "assigned", true},
        {0xE0002, char_::is_assigned, "assigned", false},
        {0x50000, char_::is_assigned, "assigned", false},
        {0xFFFFD, char_::is_assigned, "assigned (private use)", true},
        {0xFFFFE, char_::is_assigned, "assigned (noncharacter)", false},
        {0x1680, char_::is_whitespace, "White_Space", true},
        {0x3000, char_::is_whitespace, "White_Space", true},
        {0x0085, char_::is_whitespace, "White_Space", true},
        {0x200B, char_::is_whitespace, "White_Space", false},
        {0x180E, char_::is_whitespace, "White_Space (no longer)", false},
        {0x0301, char_::is_grapheme_extended, "Grapheme_Extend", true},
        {0xFF9E, char_::is_grapheme_extended, "Grapheme_Extend", true},
        {0x00B2, char_::is_numeric, "numeric (superscript two)", true},
        {0x2167, char_::is_numeric, "numeric (Roman numeral eight)", true},
        {0x00AD, char_::is_case_ignorable, "Case_Ignorable (soft hyphen)", true},
        {0x00B7, char_::is_case_ignorable, "Case_Ignorable (middle dot)", true},
    };
    // The code point and label go into the message because the compared values are only true or
    // false.
    for (const auto& c : cases)
        EXPECT_EQ(c.property(static_cast<Char>(c.cp)), c.expected) << hex(c.cp) << " " << c.name;
}

}  // namespace
