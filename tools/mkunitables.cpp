// mkunitables.cpp: the property tables and case mappings that the utf8 loader reads, generated at build time
// from the Unicode Character Database: one script file per table, and an index from loose names to files.
// usage: tarn_mkunitables UCD_DIR OUT_DIR
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const uint32_t LAST = 0x10ffff;

/* A set of code points, one flag each. */
typedef std::vector<bool> Set;

Set empty_set() { return Set(LAST + 1, false); }

Set operator|(Set a, const Set &b)
{
    for (uint32_t c = 0; c <= LAST; c++)
        if (b[c])
            a[c] = true;
    return a;
}

Set operator-(Set a, const Set &b)
{
    for (uint32_t c = 0; c <= LAST; c++)
        if (b[c])
            a[c] = false;
    return a;
}

Set operator~(Set a)
{
    a.flip();
    return a;
}

Set range_set(uint32_t lo, uint32_t hi)
{
    Set s = empty_set();
    for (uint32_t c = lo; c <= hi; c++)
        s[c] = true;
    return s;
}

Set points_set(std::initializer_list<uint32_t> cps)
{
    Set s = empty_set();
    for (uint32_t c : cps)
        s[c] = true;
    return s;
}

std::string ucd_dir, out_dir;

[[noreturn]] void fail(const std::string &what)
{
    fprintf(stderr, "mkunitables: %s\n", what.c_str());
    exit(1);
}

std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

/* The loose form of a name: lower case, without spaces, underscores and hyphens. */
std::string loose(const std::string &s)
{
    std::string r;
    for (char c : s)
        if (c != ' ' && c != '_' && c != '-' && c != '\t')
            r += (char)tolower((unsigned char)c);
    return r;
}

/* The fields of each data line of a file (comments dropped), with its line number for messages. */
struct Line {
    std::vector<std::string> fields;
    std::string comment;
    int number;
};

std::vector<Line> read_ucd(const std::string &name)
{
    std::ifstream in(ucd_dir + "/" + name);
    if (!in)
        fail("cannot read " + ucd_dir + "/" + name);
    std::vector<Line> lines;
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
        n++;
        std::string comment;
        const size_t hash = text.find('#');
        if (hash != std::string::npos) {
            comment = text.substr(hash + 1);
            text.erase(hash);
        }
        if (trim(text).empty())
            continue;
        Line l{{}, comment, n};
        std::stringstream ss(text);
        std::string f;
        while (std::getline(ss, f, ';'))
            l.fields.push_back(trim(f));
        if (!text.empty() && text.back() == ';')
            l.fields.push_back("");
        lines.push_back(l);
    }
    return lines;
}

uint32_t hex_of(const std::string &s, const std::string &file, int line)
{
    char *end;
    const unsigned long v = strtoul(s.c_str(), &end, 16);
    if (s.empty() || *end || v > LAST)
        fail(file + ":" + std::to_string(line) + ": bad code point \"" + s + "\"");
    return (uint32_t)v;
}

/* "XXXX" or "XXXX..YYYY". */
void code_range(const std::string &s, const std::string &file, int line, uint32_t *lo, uint32_t *hi)
{
    const size_t dots = s.find("..");
    *lo = hex_of(s.substr(0, dots), file, line);
    *hi = dots == std::string::npos ? *lo : hex_of(s.substr(dots + 2), file, line);
}

/* A file of "range ; value" lines: the set of each value (by loose name), and of code points listed at all. */
std::map<std::string, Set> read_ranges(const std::string &file, Set *listed, size_t field = 1)
{
    std::map<std::string, Set> values;
    if (listed)
        *listed = empty_set();
    for (const Line &l : read_ucd(file)) {
        if (l.fields.size() <= field)
            fail(file + ":" + std::to_string(l.number) + ": too few fields");
        if (field == 1 && l.fields.size() > 2)
            continue; /* a property with a value of its own, not a binary one */
        uint32_t lo, hi;
        code_range(l.fields[0], file, l.number, &lo, &hi);
        Set &s = values.try_emplace(loose(l.fields[field]), empty_set()).first->second;
        for (uint32_t c = lo; c <= hi; c++) {
            s[c] = true;
            if (listed)
                (*listed)[c] = true;
        }
    }
    return values;
}

std::string hex4(uint32_t c)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%04X", c);
    return buf;
}

/* ---- Output. ---- */

std::map<std::string, std::string> index_names;    /* loose name -> table file */
std::map<std::string, std::string> index_props;    /* loose property name -> its short loose name */
std::set<std::string> files_written;

void write_file(const std::string &file, const std::string &what, const std::string &body)
{
    const std::string path = out_dir + "/" + file + ".tl";
    std::ofstream out(path);
    if (!out)
        fail("cannot write " + path);
    out << "# " << what << ": generated from the Unicode Character Database at build time; do not edit.\n" << body;
    if (!out.flush())
        fail("cannot write " + path);
}

/* The list text of a set: one line per range, "first\tlast" or a single code point. */
void write_set(const std::string &file, const std::string &what, const Set &s)
{
    if (files_written.count(file))
        return;
    files_written.insert(file);
    std::string body = "return <<'END';\n";
    for (uint32_t c = 0; c <= LAST;) {
        if (!s[c]) {
            c++;
            continue;
        }
        uint32_t e = c;
        while (e < LAST && s[e + 1])
            e++;
        body += e == c ? hex4(c) + "\n" : hex4(c) + "\t" + hex4(e) + "\n";
        c = e + 1;
    }
    body += "END\n";
    write_file(file, what, body);
}

/* A name for a table, unless an earlier table took it. */
void name_table(const std::string &name, const std::string &file)
{
    if (!name.empty())
        index_names.try_emplace(name, file);
}

/* The file name of a table: its kind and the value's loose name, kept to letters and digits. */
std::string file_of(const std::string &kind, const std::string &value)
{
    std::string f = kind + "_";
    for (char c : value)
        f += isalnum((unsigned char)c) ? c : '_';
    return f;
}

/* The aliases of the values of an enumerated property, by the loose form of each alias. */
std::map<std::string, std::vector<std::string>> value_aliases(const std::string &prop)
{
    std::map<std::string, std::vector<std::string>> aliases;
    for (const Line &l : read_ucd("PropertyValueAliases.txt")) {
        if (l.fields.empty() || loose(l.fields[0]) != prop)
            continue;
        std::vector<std::string> names;
        for (size_t i = 1; i < l.fields.size(); i++)
            if (!l.fields[i].empty())
                names.push_back(loose(l.fields[i]));
        for (const std::string &n : names)
            aliases[n] = names;
    }
    return aliases;
}

/* An enumerated property: each value's table, named "prop=alias" for each alias (and the bare alias when
   bare is set, "in" + alias when in is). */
void write_enumerated(const std::string &prop, const std::map<std::string, Set> &values, bool bare, bool in)
{
    const auto aliases = value_aliases(prop);
    for (const auto &[value, set] : values) {
        const std::string file = file_of(prop, value);
        write_set(file, prop + "=" + value, set);
        std::vector<std::string> names{value};
        const auto a = aliases.find(value);
        if (a != aliases.end())
            names = a->second;
        for (const std::string &n : names) {
            name_table(prop + "=" + n, file);
            if (bare)
                name_table(n, file);
            if (in)
                name_table("in" + n, file);
        }
    }
}

/* The string of a script's double-quoted literal holding these bytes. */
std::string quoted_bytes(const std::string &bytes)
{
    std::string r = "\"";
    for (unsigned char c : bytes) {
        char buf[8];
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '$' && c != '@')
            r += (char)c;
        else {
            snprintf(buf, sizeof buf, "\\x%02X", c);
            r += buf;
        }
    }
    return r + "\"";
}

std::string utf8_of(uint32_t c)
{
    std::string s;
    if (c < 0x80)
        s += (char)c;
    else if (c < 0x800) {
        s += (char)(0xc0 | (c >> 6));
        s += (char)(0x80 | (c & 0x3f));
    }
    else if (c < 0x10000) {
        s += (char)(0xe0 | (c >> 12));
        s += (char)(0x80 | ((c >> 6) & 0x3f));
        s += (char)(0x80 | (c & 0x3f));
    }
    else {
        s += (char)(0xf0 | (c >> 18));
        s += (char)(0x80 | ((c >> 12) & 0x3f));
        s += (char)(0x80 | ((c >> 6) & 0x3f));
        s += (char)(0x80 | (c & 0x3f));
    }
    return s;
}

/* A simple mapping: its list text, runs of code points whose values rise with them on one line. */
void write_mapping(const std::string &file, const std::string &what, const std::map<uint32_t, uint32_t> &map)
{
    std::string body = "return <<'END';\n";
    for (auto it = map.begin(); it != map.end();) {
        auto last = it;
        auto next = std::next(it);
        while (next != map.end() && next->first == last->first + 1 && next->second == last->second + 1) {
            last = next;
            ++next;
        }
        body += hex4(it->first) + "\t" + (last == it ? "" : hex4(last->first)) + "\t" + hex4(it->second) + "\n";
        it = next;
    }
    body += "END\n";
    write_file(file, what, body);
}

/* A special-case hash: the UTF-8 bytes of a code point to the UTF-8 bytes of its mapping. */
void write_special(const std::string &file, const std::string &what, const std::map<uint32_t, std::string> &map)
{
    std::string body = "return {\n";
    for (const auto &[c, to] : map)
        body += quoted_bytes(utf8_of(c)) + " => " + quoted_bytes(to) + ",\n";
    body += "};\n";
    write_file(file, what, body);
}

std::string utf8_of_list(const std::string &codes, const std::string &file, int line)
{
    std::stringstream ss(codes);
    std::string code, r;
    while (ss >> code)
        r += utf8_of(hex_of(code, file, line));
    return r;
}

void write_case_mappings()
{
    std::map<uint32_t, uint32_t> upper, lower, title, fold;
    for (const Line &l : read_ucd("UnicodeData.txt")) {
        if (l.fields.size() < 15)
            fail("UnicodeData.txt:" + std::to_string(l.number) + ": too few fields");
        const uint32_t c = hex_of(l.fields[0], "UnicodeData.txt", l.number);
        if (!l.fields[12].empty())
            upper[c] = hex_of(l.fields[12], "UnicodeData.txt", l.number);
        if (!l.fields[13].empty())
            lower[c] = hex_of(l.fields[13], "UnicodeData.txt", l.number);
        if (!l.fields[14].empty())
            title[c] = hex_of(l.fields[14], "UnicodeData.txt", l.number);
        else if (!l.fields[12].empty())
            title[c] = upper[c];
    }
    std::map<uint32_t, std::string> spec_upper, spec_lower, spec_title, spec_fold;
    for (const Line &l : read_ucd("CaseFolding.txt")) {
        const std::string &status = l.fields.at(1);
        const uint32_t c = hex_of(l.fields[0], "CaseFolding.txt", l.number);
        if (status == "C" || status == "S")
            fold[c] = hex_of(l.fields.at(2), "CaseFolding.txt", l.number);
        else if (status == "F")
            spec_fold[c] = utf8_of_list(l.fields.at(2), "CaseFolding.txt", l.number);
    }
    /* Only the unconditional special cases: those with a condition (a language, the end of a word) hold for
       some contexts only. */
    for (const Line &l : read_ucd("SpecialCasing.txt")) {
        if (l.fields.size() > 5 && !l.fields[4].empty())
            continue;
        const uint32_t c = hex_of(l.fields.at(0), "SpecialCasing.txt", l.number);
        spec_lower[c] = utf8_of_list(l.fields.at(1), "SpecialCasing.txt", l.number);
        spec_title[c] = utf8_of_list(l.fields.at(2), "SpecialCasing.txt", l.number);
        spec_upper[c] = utf8_of_list(l.fields.at(3), "SpecialCasing.txt", l.number);
    }
    write_mapping("to_upper", "ToUpper", upper);
    write_mapping("to_lower", "ToLower", lower);
    write_mapping("to_title", "ToTitle", title);
    write_mapping("to_fold", "ToFold", fold);
    write_special("spec_upper", "ToSpecUpper", spec_upper);
    write_special("spec_lower", "ToSpecLower", spec_lower);
    write_special("spec_title", "ToSpecTitle", spec_title);
    write_special("spec_fold", "ToSpecFold", spec_fold);
}

/* The index: a reference to an array of two hashes, table names to files and property names to their
   short names. */
void write_index()
{
    std::string body = "return [{\n";
    for (const auto &[name, file] : index_names)
        body += quoted_bytes(name) + " => '" + file + "',\n";
    body += "}, {\n";
    for (const auto &[name, shortname] : index_props)
        body += quoted_bytes(name) + " => '" + shortname + "',\n";
    body += "}];\n";
    write_file("index", "the names of the tables", body);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: tarn_mkunitables UCD_DIR OUT_DIR\n");
        return 2;
    }
    ucd_dir = argv[1];
    out_dir = argv[2];

    /* Property names: every alias of an enumerated property leads to its short name; binary properties are
       named by each of their aliases. */
    std::map<std::string, std::vector<std::string>> prop_aliases;
    for (const Line &l : read_ucd("PropertyAliases.txt")) {
        std::vector<std::string> names;
        for (const std::string &f : l.fields)
            if (!f.empty())
                names.push_back(loose(f));
        for (const std::string &n : names)
            prop_aliases[n] = names;
    }
    for (const char *prop : {"gc", "sc", "blk", "gcb", "hst"})
        for (const std::string &n : prop_aliases.at(prop))
            index_props[n] = prop;

    Set listed;
    const auto gc = read_ranges("extracted/DerivedGeneralCategory.txt", nullptr);
    std::map<std::string, Set> gc_all = gc;
    /* The groups of general categories, as their aliases' comments list them ("Ll | Lt | Lu"). */
    for (const Line &l : read_ucd("PropertyValueAliases.txt")) {
        if (l.fields.empty() || l.fields[0] != "gc" || l.comment.find('|') == std::string::npos)
            continue;
        Set s = empty_set();
        std::stringstream ss(l.comment);
        std::string part;
        while (std::getline(ss, part, '|')) {
            const auto it = gc.find(loose(part));
            if (it == gc.end())
                fail("PropertyValueAliases.txt:" + std::to_string(l.number) + ": unknown category " + part);
            s = s | it->second;
        }
        gc_all[loose(l.fields.at(1))] = s;
    }
    auto cat = [&](const char *name) -> const Set & {
        const auto it = gc_all.find(name);
        if (it == gc_all.end())
            fail(std::string("no general category ") + name);
        return it->second;
    };

    std::map<std::string, Set> binary = read_ranges("DerivedCoreProperties.txt", nullptr);
    for (auto &[name, set] : read_ranges("PropList.txt", nullptr))
        binary.emplace(name, set);
    auto prop = [&](const char *name) -> const Set & {
        const auto it = binary.find(name);
        if (it == binary.end())
            fail(std::string("no property ") + name);
        return it->second;
    };
    std::map<std::string, Set> gcb = read_ranges("auxiliary/GraphemeBreakProperty.txt", &listed);
    gcb["xx"] = ~listed;
    auto brk = [&](const char *name) -> const Set & {
        const auto it = gcb.find(name);
        if (it == gcb.end())
            fail(std::string("no grapheme cluster break value ") + name);
        return it->second;
    };

    /* The classes the interpreter and the pattern engine ask for by name come first: their names win. */
    const Set ascii_word = range_set('0', '9') | range_set('A', 'Z') | range_set('a', 'z') | points_set({'_'});
    const Set white = prop("whitespace");
    const Set graph = ~(white | cat("cc") | cat("cs") | cat("cn"));
    const Set blank = cat("zs") | points_set({'\t'});
    const struct {
        const char *name;
        Set set;
    } classes[] = {
        {"Word", prop("alphabetic") | cat("m") | cat("nd") | cat("pc")},
        {"Alnum", prop("alphabetic") | cat("nd")},
        {"Alpha", prop("alphabetic")},
        {"ASCII", range_set(0, 0x7f)},
        {"Cntrl", cat("cc")},
        {"Digit", cat("nd")},
        {"PosixDigit", range_set('0', '9')},
        {"Graph", graph},
        {"Print", graph | cat("zs")},
        {"Punct", cat("p") | (range_set(0x21, 0x7e) - ascii_word) | points_set({'_'})},
        {"Upper", prop("uppercase")},
        {"Uppercase", prop("uppercase")},
        {"Lower", prop("lowercase")},
        {"Lowercase", prop("lowercase")},
        {"XDigit", prop("hexdigit")},
        {"Space", white},
        {"SpaceTarn", white - points_set({0x0b})},
        {"TarnSpace", points_set({'\t', '\n', '\f', '\r', ' '})},
        {"TarnWord", ascii_word},
        {"Blank", blank},
        {"HorizSpace", blank},
        {"VertSpace", range_set(0x0a, 0x0d) | points_set({0x85, 0x2028, 0x2029})},
        {"_X_Begin", ~(brk("control") | brk("cr") | brk("lf") | brk("extend") | brk("spacingmark") | brk("zwj"))},
        {"_X_Extend", brk("extend") | brk("spacingmark") | brk("zwj")},
        {"_X_LV_LVT_V", brk("lv") | brk("lvt") | brk("v")},
        {"Any", range_set(0, LAST)},
        {"Assigned", ~cat("cn")},
    };
    for (const auto &c : classes) {
        const std::string file = file_of("x", loose(c.name));
        write_set(file, c.name, c.set);
        name_table("is" + loose(c.name), file);
    }
    write_enumerated("gc", gc_all, true, false);
    name_table("l&", file_of("gc", "lc"));
    name_table("gc=l&", file_of("gc", "lc"));
    for (const auto &[name, set] : binary) {
        const std::string file = file_of("p", name);
        write_set(file, name, set);
        const auto a = prop_aliases.find(name);
        for (const std::string &n : a == prop_aliases.end() ? std::vector<std::string>{name} : a->second)
            name_table(n, file);
    }
    for (const auto &c : classes)
        name_table(loose(c.name), file_of("x", loose(c.name)));

    std::map<std::string, Set> sc = read_ranges("Scripts.txt", &listed);
    sc["unknown"] = ~listed;
    write_enumerated("sc", sc, true, false);
    std::map<std::string, Set> blk = read_ranges("Blocks.txt", &listed);
    blk["noblock"] = ~listed;
    write_enumerated("blk", blk, false, true);
    write_enumerated("gcb", gcb, false, false);
    std::map<std::string, Set> hst = read_ranges("HangulSyllableType.txt", &listed);
    hst["na"] = ~listed;
    write_enumerated("hst", hst, false, false);

    write_case_mappings();
    write_index();
    return 0;
}
