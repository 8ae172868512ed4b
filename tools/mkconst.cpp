// mkconst.cpp: the build-time generator of a module's constants from a plain list of names: the row tables
// that Tarn_constant_install puts into a stash ("tables"), or a name switch that answers one name at a
// time ("switch"). The platform's headers decide, when the module compiles, which names are defined.
//
// usage: tarn_mkconst tables LIST OUT PACKAGE   (defines <PACKAGE>_constant_tables, "::" written "__")
//        tarn_mkconst switch LIST OUT FUNCTION  (defines static int FUNCTION(name, len, iv_return))
//
// A list has one name a line; "#" starts a comment. After the name, optionally:
//   a kind: iv (the default), uv, nv, pv (a string), yes (always true; tables only); a switch takes iv only
//   "= EXPR": always defined, with the value of the C expression EXPR (a switch evaluates it at each lookup)
//   "?= EXPR": the header's value where the header defines the name, else EXPR
// Without a value, a name the headers do not define is missing: a missing row, or LOOKUP_NOT_DEFINED.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Selects the preprocessor shape of a name's output: header gives a lone #ifdef, fixed gives no
// conditional at all, and fallback gives #ifdef with an #else that uses the expression.
enum class Value { header, fixed, fallback };

// One accepted list line. After read_list, expr is empty exactly when value is header, so the
// emitters use expr only for the other two.
struct Entry {
    std::string name;
    std::string kind = "iv";
    Value value = Value::header;
    std::string expr;
};

// Ends the run with status 1; main keeps 2 for a wrong command line. List and name errors come
// here before main opens OUT, so they leave an existing output untouched.
[[noreturn]] void fail(const std::string &where, const std::string &what)
{
    std::fprintf(stderr, "tarn_mkconst: %s: %s\n", where.c_str(), what.c_str());
    std::exit(1);
}

// Accepted names are pasted unescaped into #ifdef lines, string literals and character labels, so
// this check is what keeps the generated code well formed. The unsigned char casts matter because
// isalpha and isalnum are undefined for negative values.
bool is_identifier(const std::string &s)
{
    if (s.empty() || !(std::isalpha((unsigned char)s[0]) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(std::isalnum((unsigned char)c) || c == '_'))
            return false;
    return true;
}

std::string trim(const std::string &s)
{
    // Carriage return counts as blank, so a list with CRLF line ends reads the same.
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

std::vector<Entry> read_list(const std::string &path, bool switch_form)
{
    std::ifstream in(path);
    if (!in)
        fail(path, "cannot read");
    std::vector<Entry> entries;
    std::set<std::string> seen;
    std::string line;
    for (int lineno = 1; std::getline(in, line); lineno++) {
        const std::string where = path + ":" + std::to_string(lineno);
        // The cut is at the first '#' anywhere in the line, so an expression cannot contain one,
        // not even inside a string.
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        line = trim(line);
        if (line.empty())
            continue;
        Entry e;
        // Only the first '=' separates, so "A = B == C" gives the name A and the expression "B ==
        // C".
        size_t eq = line.find('=');
        std::string head = line;
        if (eq != std::string::npos) {
            // For "X uv ?= 5" the '?' sits just before the '=', so head must stop one character
            // earlier and becomes "X uv". The eq > 0 test keeps a line starting with '=' from
            // reading before the string.
            const bool fallback = eq > 0 && line[eq - 1] == '?';
            head = trim(line.substr(0, fallback ? eq - 1 : eq));
            e.expr = trim(line.substr(eq + 1));
            e.value = fallback ? Value::fallback : Value::fixed;
            if (e.expr.empty())
                fail(where, "no expression after '='");
        }
        std::istringstream words(head);
        std::string extra;
        // An empty head, as in "= 5", leaves the name empty, and is_identifier then rejects it.
        words >> e.name;
        // With no second word the extraction fails before touching kind, which keeps its "iv"
        // default.
        if (words >> e.kind && words >> extra)
            fail(where, "more than a name and a kind before the value");
        if (!is_identifier(e.name))
            fail(where, "'" + e.name + "' is not a name");
        if (e.kind != "iv" && e.kind != "uv" && e.kind != "nv" && e.kind != "pv" && e.kind != "yes")
            fail(where, "unknown kind '" + e.kind + "'");
        if (switch_form && e.kind != "iv")
            fail(where, "a name switch answers integers only");
        // A row of this kind holds just the name and its length, so there is no field for a value.
        if (e.kind == "yes" && e.value != Value::header)
            fail(where, "an always-true name takes no value");
        // Names must be unique across kinds too, since one name may stand in only one table or
        // answer one lookup.
        if (!seen.insert(e.name).second)
            fail(where, "'" + e.name + "' is listed twice");
        entries.push_back(e);
    }
    return entries;
}

// Gives the literal and its length together, such as "EINTR", 5. The same text serves as the first
// two fields of a row and as the last two arguments of memcmp.
std::string quoted(const std::string &name)
{
    return "\"" + name + "\", " + std::to_string(name.size());
}

/* ---- The tables form. ---- */

const char *const kinds[] = {"iv", "nv", "uv", "pv", "yes"};

std::string row_type(const std::string &kind)
{
    return kind == "yes" ? "tarn_constant_name" : "tarn_constant_" + kind;
}

// The parentheses around the value make the cast cover a whole expression: an iv X with 1 << 3
// becomes {"X", 1, (IV)(1 << 3)}. A string gets no cast.
std::string row(const Entry &e, const std::string &value)
{
    if (e.kind == "yes")
        return "    {" + quoted(e.name) + "},\n";
    const std::string cast = e.kind == "pv" ? "" : "(" + std::string(e.kind == "iv" ? "IV" : e.kind == "uv" ? "UV" : "NV") + ")";
    return "    {" + quoted(e.name) + ", " + cast + "(" + value + ")},\n";
}

std::string tables(const std::vector<Entry> &entries, const std::string &package)
{
    std::string ident = package;
    // Ends because the replacement holds no colon: "A::B" becomes "A__B". The package keeps its
    // own spelling in the string written to the final struct.
    for (size_t at; (at = ident.find("::")) != std::string::npos;)
        ident.replace(at, 2, "__");
    if (!is_identifier(ident))
        fail(package, "not a package name");
    std::ostringstream out;
    std::map<std::string, bool> used;
    for (const char *kind : kinds) {
        bool any = false;
        std::string body;
        for (const Entry &e : entries) {
            if (e.kind != kind)
                continue;
            any = true;
            if (e.value == Value::fixed)
                body += row(e, e.expr);
            else if (e.value == Value::fallback)
                body += "#ifdef " + e.name + "\n" + row(e, e.name) + "#else\n" + row(e, e.expr) + "#endif\n";
            else
                body += "#ifdef " + e.name + "\n" + row(e, e.name) + "#endif\n";
        }
        // Records that the list has this kind, not that the headers define any such name. An array
        // whose rows are all compiled out still has its terminator, so the pointer to it stays
        // valid.
        used[kind] = any;
        if (any)
            out << "static const struct " << row_type(kind) << " " << ident << "_constant_" << kind << "[] = {\n"
                << body << "    {nullptr, 0" << (std::string(kind) == "yes" ? "" : kind == std::string("pv") ? ", nullptr" : ", 0")
                << "},\n};\n";
    }
    // The #ifndef here mirrors the #ifdef around the value row, so a header-only name lands in
    // exactly one of the two arrays. Names with an expression always have a value and are left
    // out.
    std::string missing;
    for (const Entry &e : entries)
        if (e.value == Value::header)
            missing += "#ifndef " + e.name + "\n    {" + quoted(e.name) + "},\n#endif\n";
    if (!missing.empty())
        out << "static const struct tarn_constant_name " << ident << "_constant_missing[] = {\n" << missing
            << "    {nullptr, 0},\n};\n";
    out << "static const struct tarn_constant_tables " << ident << "_constant_tables = {\n    \"" << package << "\",\n";
    // The initializer is positional: the order of kinds, then the missing names, must match the
    // field order of tarn_constant_tables. Unused kinds still need their nullptr to hold the
    // place.
    for (const char *kind : kinds)
        out << "    " << (used[kind] ? ident + "_constant_" + kind : std::string("nullptr")) << ",\n";
    out << "    " << (missing.empty() ? std::string("nullptr") : ident + "_constant_missing") << ",\n};\n";
    return out.str();
}

/* ---- The switch form: by length, then by the byte at the one offset that best tells that length's names
   apart, then one full comparison. ---- */

std::string answer(const Entry &e, const std::string &indent)
{
    // Every form of the answer ends in a return, so a matched name never runs on into the next
    // comparison.
    const std::string set = indent + "*iv_return = (IV)(";
    const std::string ret = indent + "return LOOKUP_INTEGER;\n";
    if (e.value == Value::fixed)
        return set + e.expr + ");\n" + ret;
    if (e.value == Value::fallback)
        return "#ifdef " + e.name + "\n" + set + e.name + ");\n#else\n" + set + e.expr + ");\n#endif\n" + ret;
    return "#ifdef " + e.name + "\n" + set + e.name + ");\n" + ret + "#else\n" + indent
           + "return LOOKUP_NOT_DEFINED;\n#endif\n";
}

// The caller has already selected the length, so memcmp covers the whole name, and a shared prefix
// cannot match.
std::string compare(const Entry &e, const std::string &indent)
{
    return indent + "if (memcmp(name, " + quoted(e.name) + ") == 0) {\n" + answer(e, indent + "    ") + indent + "}\n";
}

// Picks the offset whose largest group of equal bytes is smallest, then the one with more distinct
// bytes, then the earliest. For EPERM, EPIPE and ENXIO the largest groups at offsets 0, 1 and 2
// are 3, 2 and 1; offsets 3 and 4 only tie with 2, so 2 wins.
size_t best_offset(const std::vector<const Entry *> &names, size_t len)
{
    // Starting above any possible group size makes offset 0 always replace the initial values.
    size_t best = 0, best_max = names.size() + 1, best_distinct = 0;
    for (size_t at = 0; at < len; at++) {
        std::map<char, size_t> groups;
        for (const Entry *e : names)
            groups[e->name[at]]++;
        size_t largest = 0;
        for (const auto &g : groups)
            largest = std::max(largest, g.second);
        if (largest < best_max || (largest == best_max && groups.size() > best_distinct)) {
            best = at;
            best_max = largest;
            best_distinct = groups.size();
        }
    }
    return best;
}

std::string by_byte(const std::vector<const Entry *> &names, size_t len)
{
    const size_t at = best_offset(names, len);
    // Grouping by byte gives each case label once, and the sorted map makes the output order
    // repeatable.
    std::map<char, std::vector<const Entry *>> groups;
    for (const Entry *e : names)
        groups[e->name[at]].push_back(e);
    std::string out = "    /* Names of " + std::to_string(len) + " bytes, told apart by the byte at offset "
                      + std::to_string(at) + ". */\n    switch (name[" + std::to_string(at) + "]) {\n";
    for (const auto &g : groups) {
        out += "    case '" + std::string(1, g.first) + "':\n";
        for (const Entry *e : g.second)
            out += compare(*e, "        ");
        out += "        break;\n";
    }
    return out + "    }\n";
}

std::string name_switch(const std::vector<Entry> &entries, const std::string &function)
{
    if (!is_identifier(function))
        fail(function, "not a function name");
    // Holds pointers into entries, which must not grow or move while the switch is being built.
    std::map<size_t, std::vector<const Entry *>> by_len;
    for (const Entry &e : entries)
        by_len[e.name.size()].push_back(&e);
    std::ostringstream out;
    out << "#include <string.h>\n\n";
    // Cases are collected apart while helpers go straight to out, so each helper is defined before
    // the function that calls it.
    std::string cases;
    for (const auto &[len, names] : by_len) {
        cases += "    case " + std::to_string(len) + ":\n";
        // One or two names are compared in place and leave by break to the final LOOKUP_NOT_FOUND.
        // Three or more get a helper, whose result is returned directly.
        if (names.size() <= 2) {
            for (const Entry *e : names)
                cases += compare(*e, "        ");
            cases += "        break;\n";
            continue;
        }
        const std::string helper = function + "_" + std::to_string(len);
        // iv_return may go unused: when the headers define none of these names, only the
        // LOOKUP_NOT_DEFINED branches are compiled.
        out << "static int " << helper << "(const char *name, [[maybe_unused]] IV *iv_return)\n{\n"
            << by_byte(names, len) << "    return LOOKUP_NOT_FOUND;\n}\n\n";
        cases += "        return " + helper + "(name, iv_return);\n";
    }
    out << "static int " << function << "(const char *name, STRLEN len, [[maybe_unused]] IV *iv_return)\n{\n"
        << "    switch (len) {\n" << cases << "    }\n    return LOOKUP_NOT_FOUND;\n}\n";
    return out.str();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5 || (std::string(argv[1]) != "tables" && std::string(argv[1]) != "switch")) {
        std::fprintf(stderr, "usage: tarn_mkconst tables|switch LIST OUT PACKAGE|FUNCTION\n");
        return 2;
    }
    const bool switch_form = std::string(argv[1]) == "switch";
    const std::vector<Entry> entries = read_list(argv[2], switch_form);
    // The whole text is built before OUT is opened, so a rejected package or function name does
    // not truncate the old file.
    const std::string body = switch_form ? name_switch(entries, argv[4]) : tables(entries, argv[4]);
    std::ofstream out(argv[3]);
    std::string list = argv[2];
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
    // name.
    list = list.substr(list.find_last_of('/') + 1);
    out << "/* Generated by tools/mkconst.cpp from " << list << "; edit the list, not this file. */\n" << body;
    if (!out)
        fail(argv[3], "cannot write");
    return 0;
}
