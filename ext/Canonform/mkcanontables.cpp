// mkcanontables.cpp: the normalization tables and predicates of Canonform, generated at build time from the
// Unicode Character Database, keeping only the characters assigned by Unicode 5.2 (DerivedAge), so that the
// tables hold the 5.2 data exactly: normalization is stable, so what a later database says of those
// characters is what 5.2 said.
// usage: canon_mktables UCD_DIR OUT_FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const uint32_t LAST = 0x10ffff;

struct Char {
    bool assigned = false;
    int ccc = 0;
    bool compat = false;         /* the mapping carries a <tag> */
    std::vector<uint32_t> map;   /* the decomposition mapping as given, empty when none */
};

std::vector<Char> chars(LAST + 1);
std::vector<bool> old_enough(LAST + 1, false);

[[noreturn]] void fail(const std::string &what)
{
    fprintf(stderr, "canon_mktables: %s\n", what.c_str());
    exit(1);
}

std::ifstream open_ucd(const std::string &dir, const char *name)
{
    std::ifstream in(dir + "/" + name);
    if (!in)
        fail(std::string("cannot read ") + dir + "/" + name);
    return in;
}

std::string strip(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    std::string cur;
    std::istringstream ss(line);
    while (std::getline(ss, cur, ';'))
        out.push_back(strip(cur));
    return out;
}

/* DerivedAge: "XXXX..YYYY ; 5.2 # ...". */
void read_age(const std::string &dir)
{
    std::ifstream in = open_ucd(dir, "DerivedAge.txt");
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::vector<std::string> f = fields(line);
        if (f.size() < 2)
            continue;
        uint32_t lo, hi;
        size_t dots = f[0].find("..");
        lo = (uint32_t)strtoul(f[0].c_str(), nullptr, 16);
        hi = dots == std::string::npos ? lo : (uint32_t)strtoul(f[0].c_str() + dots + 2, nullptr, 16);
        int major = atoi(f[1].c_str());
        int minor = f[1].find('.') != std::string::npos ? atoi(f[1].c_str() + f[1].find('.') + 1) : 0;
        if (major < 5 || (major == 5 && minor <= 2))
            for (uint32_t c = lo; c <= hi && c <= LAST; c++)
                old_enough[c] = true;
    }
}

void read_unicodedata(const std::string &dir)
{
    std::ifstream in = open_ucd(dir, "UnicodeData.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = fields(line);
        if (f.size() < 6)
            continue;
        uint32_t c = (uint32_t)strtoul(f[0].c_str(), nullptr, 16);
        if (c > LAST || !old_enough[c])
            continue;
        Char &ch = chars[c];
        ch.assigned = true;
        ch.ccc = atoi(f[3].c_str());
        std::string d = f[5];
        if (!d.empty() && d[0] == '<') {
            ch.compat = true;
            d = d.substr(d.find('>') + 1);
        }
        std::istringstream ds(d);
        std::string hex;
        while (ds >> hex)
            ch.map.push_back((uint32_t)strtoul(hex.c_str(), nullptr, 16));
    }
}

std::vector<bool> exclusions(LAST + 1, false);

void read_exclusions(const std::string &dir)
{
    std::ifstream in = open_ucd(dir, "CompositionExclusions.txt");
    std::string line;
    while (std::getline(in, line)) {
        line = strip(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        uint32_t c = (uint32_t)strtoul(line.c_str(), nullptr, 16);
        if (c <= LAST && old_enough[c])
            exclusions[c] = true;
    }
}

void expand(uint32_t c, bool compat, std::vector<uint32_t> &out)
{
    const Char &ch = chars[c];
    if (ch.map.empty() || (ch.compat && !compat)) {
        out.push_back(c);
        return;
    }
    for (uint32_t d : ch.map)
        expand(d, compat, out);
}

std::string utf8(const std::vector<uint32_t> &cps)
{
    std::string s;
    for (uint32_t c : cps) {
        if (c < 0x80) {
            s += (char)c;
        } else if (c < 0x800) {
            s += (char)(0xc0 | (c >> 6));
            s += (char)(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            s += (char)(0xe0 | (c >> 12));
            s += (char)(0x80 | ((c >> 6) & 0x3f));
            s += (char)(0x80 | (c & 0x3f));
        } else {
            s += (char)(0xf0 | (c >> 18));
            s += (char)(0x80 | ((c >> 12) & 0x3f));
            s += (char)(0x80 | ((c >> 6) & 0x3f));
            s += (char)(0x80 | (c & 0x3f));
        }
    }
    return s;
}

/* A C string literal of the bytes, in octal escapes so that no following character extends one. */
std::string literal(const std::string &bytes)
{
    std::string s = "\"";
    char buf[8];
    for (unsigned char b : bytes) {
        snprintf(buf, sizeof buf, "\\%03o", b);
        s += buf;
    }
    return s + "\"";
}

/* Writes a three-level table: blocks named prefix_PP_RR holding the non-empty rows, a row array per plane
   with data, and the plane array named prefix. cell(c) gives a cell's text, empty for an empty cell. */
template <typename CellFn>
void emit_table(std::ostream &out, const std::string &prefix, const std::string &celltype, const std::string &empty,
                CellFn cell)
{
    bool plane_used[17] = {};
    std::vector<std::vector<bool>> row_used(17, std::vector<bool>(256, false));
    for (uint32_t p = 0; p < 17; p++)
        for (uint32_t r = 0; r < 256; r++) {
            std::vector<std::string> cells(256);
            bool any = false;
            for (uint32_t i = 0; i < 256; i++) {
                cells[i] = cell((p << 16) | (r << 8) | i);
                any = any || !cells[i].empty();
            }
            if (!any)
                continue;
            plane_used[p] = row_used[p][r] = true;
            char name[64];
            snprintf(name, sizeof name, "%s_%02x_%02x", prefix.c_str(), p, r);
            out << "static " << celltype << " const " << name << "[256] = {\n";
            for (uint32_t i = 0; i < 256; i++)
                out << "    " << (cells[i].empty() ? empty : cells[i]) << ",\n";
            out << "};\n";
        }
    for (uint32_t p = 0; p < 17; p++) {
        if (!plane_used[p])
            continue;
        char name[64];
        snprintf(name, sizeof name, "%s_%02x", prefix.c_str(), p);
        out << "static " << celltype << " const *const " << name << "[256] = {\n";
        for (uint32_t r = 0; r < 256; r++) {
            if (row_used[p][r])
                out << "    " << name << "_" << (r < 16 ? "0" : "") << std::hex << r << std::dec << ",\n";
            else
                out << "    nullptr,\n";
        }
        out << "};\n";
    }
    out << "static " << celltype << " const *const *const " << prefix << "[17] = {\n";
    for (uint32_t p = 0; p < 17; p++) {
        if (plane_used[p]) {
            char name[64];
            snprintf(name, sizeof name, "%s_%02x", prefix.c_str(), p);
            out << "    " << name << ",\n";
        } else {
            out << "    nullptr,\n";
        }
    }
    out << "};\n\n";
}

/* A predicate as comparisons over the ranges of the set. */
void emit_predicate(std::ostream &out, const char *name, const std::vector<bool> &set)
{
    out << "static bool " << name << "(UV uv)\n{\n    return";
    bool first = true;
    int n = 0;
    for (uint32_t c = 0; c <= LAST; c++) {
        if (!set[c])
            continue;
        uint32_t e = c;
        while (e < LAST && set[e + 1])
            e++;
        char buf[96];
        if (e == c)
            snprintf(buf, sizeof buf, "uv == 0x%X", c);
        else
            snprintf(buf, sizeof buf, "(uv >= 0x%X && uv <= 0x%X)", c, e);
        out << (first ? " " : (n % 4 == 0 ? "\n        || " : " || ")) << buf;
        first = false;
        n++;
        c = e;
    }
    if (first)
        out << " false";
    out << ";\n}\n\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        fail("usage: canon_mktables UCD_DIR OUT_FILE");
    const std::string dir = argv[1];
    read_age(dir);
    read_unicodedata(dir);
    read_exclusions(dir);

    std::vector<std::string> canon(LAST + 1), compat(LAST + 1);
    std::vector<bool> singleton(LAST + 1, false), nonstarter(LAST + 1, false), comp2nd(LAST + 1, false);
    /* first character -> (second, composite) pairs in the order of the second */
    std::map<uint32_t, std::map<uint32_t, uint32_t>> compos;
    int ncanon = 0, ncompat = 0, nccc = 0;
    uint32_t first_ccc = LAST + 1;
    for (uint32_t c = 0; c <= LAST; c++) {
        const Char &ch = chars[c];
        if (!ch.assigned)
            continue;
        if (ch.ccc) {
            nccc++;
            if (c < first_ccc)
                first_ccc = c;
        }
        if (ch.map.empty())
            continue;
        std::vector<uint32_t> full;
        expand(c, true, full);
        compat[c] = utf8(full);
        ncompat++;
        if (ch.compat)
            continue;
        full.clear();
        expand(c, false, full);
        canon[c] = utf8(full);
        ncanon++;
        if (ch.map.size() == 1)
            singleton[c] = true;
        else if (chars[ch.map[0]].ccc != 0)
            nonstarter[c] = true;
        /* A pair whose first character is a non-starter never composes: a composition starts at a starter. */
        if (ch.map.size() == 2 && !nonstarter[c]) {
            compos[ch.map[0]][ch.map[1]] = c;
            if (!exclusions[c])
                comp2nd[ch.map[1]] = true;
        }
    }
    for (uint32_t v = 0x1161; v <= 0x1175; v++)
        comp2nd[v] = true;
    for (uint32_t t = 0x11A8; t <= 0x11C2; t++)
        comp2nd[t] = true;

    uint32_t first_second = LAST + 1;
    for (const auto &first : compos)
        for (const auto &pair : first.second)
            if (pair.first < first_second)
                first_second = pair.first;
    if (first_second > 0x1161)
        first_second = 0x1161;
    std::ofstream out(argv[2]);
    if (!out)
        fail(std::string("cannot write ") + argv[2]);
    out << "// Generated by canon_mktables from the Unicode Character Database (characters of Unicode 5.2):\n"
        << "// " << ncanon << " canonical and " << ncompat << " compatibility decompositions, " << nccc
        << " characters with a combining class, " << compos.size() << " composition lists. Do not edit.\n\n";
    out << "typedef struct { UV nextchar; UV composite; } UNF_complist;\n\n";
    out << "#define UNF_CANON_COUNT " << ncanon << "\n#define UNF_COMPAT_COUNT " << ncompat
        << "\n#define UNF_COMBIN_COUNT " << nccc << "\n#define UNF_COMPOS_COUNT " << compos.size()
        << "\n/* Below this code point every character is a starter. */\n#define UNF_COMBIN_FIRST 0x" << std::hex
        << first_ccc << "\n/* No character below this one is the second of a composition. */\n#define UNF_COMPOS_SECOND_FIRST 0x"
        << first_second << std::dec << "\n\n";
    emit_table(out, "UNF_combin", "U8", "0", [&](uint32_t c) {
        return chars[c].assigned && chars[c].ccc ? std::to_string(chars[c].ccc) : std::string();
    });
    emit_table(out, "UNF_canon", "const char *", "nullptr",
               [&](uint32_t c) { return canon[c].empty() ? std::string() : literal(canon[c]); });
    emit_table(out, "UNF_compat", "const char *", "nullptr",
               [&](uint32_t c) { return compat[c].empty() ? std::string() : literal(compat[c]); });
    for (const auto &first : compos) {
        char name[64];
        snprintf(name, sizeof name, "UNF_complist_%06x", first.first);
        out << "static const UNF_complist " << name << "[] = {\n";
        for (const auto &pair : first.second)
            out << "    {0x" << std::hex << pair.first << ", 0x" << pair.second << std::dec << "},\n";
        out << "    {0, 0},\n};\n";
    }
    out << "\n";
    emit_table(out, "UNF_compos", "const UNF_complist *", "nullptr", [&](uint32_t c) {
        char name[64];
        if (!compos.count(c))
            return std::string();
        snprintf(name, sizeof name, "UNF_complist_%06x", c);
        return std::string(name);
    });
    emit_predicate(out, "isExclusion", exclusions);
    emit_predicate(out, "isSingleton", singleton);
    emit_predicate(out, "isNonStDecomp", nonstarter);
    emit_predicate(out, "isComp2nd", comp2nd);
    if (!out.flush())
        fail(std::string("cannot write ") + argv[2]);
    return 0;
}
