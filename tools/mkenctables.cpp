// mkenctables.cpp: the page tables of the table-driven encodings, generated at build time from the C
// library's character maps (and the few small mapping files kept in the source tree) into one C++ include
// per module: a pool of output bytes, one array of page entries, and one encoding_record per encoding.
// usage: tarn_mkenctables SPEC CHARMAP_DIR SOURCE_DIR OUT.inc
//
// A SPEC line: NAME SOURCES REP MIN MAX [OPTION...]
//   SOURCES  sources joined by '+', read in order, a later mapping of the same bytes replacing an earlier:
//            charmap:FILE (FILE.gz under CHARMAP_DIR), map:PATH (under SOURCE_DIR: lines "0xBYTES 0xCODE",
//            several code points joined by '+', "-" for none), ident:LO-HI (bytes LO..HI to themselves)
//   REP      the replacement bytes in hexadecimal
//   OPTION   raw=PREFIX: keep the sequences that start with the hexadecimal PREFIX (empty: all) and go on
//            with two bytes 0xA1..0xFE, drop the prefix and clear the high bit of both (the bare two-byte
//            codes of a national set inside its EUC form); single: keep single bytes only
// Mappings marked irreversible in a character map decode only. Of several byte sequences for one code point
// the first read encodes it; a sequence of several code points decodes only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Mapping {
    std::string bytes;
    std::vector<uint32_t> code;  // empty: removed
    bool reversible;
};

/* Mappings by byte sequence, in the order first read. */
struct Set {
    std::vector<Mapping> list;
    std::map<std::string, size_t> index;
    void put(const std::string &bytes, const std::vector<uint32_t> &code, bool reversible)
    {
        auto it = index.find(bytes);
        if (it != index.end()) {
            list[it->second].code = code;
            list[it->second].reversible = reversible;
            return;
        }
        index[bytes] = list.size();
        list.push_back({bytes, code, reversible});
    }
};

[[noreturn]] void fail(const std::string &where, const std::string &what)
{
    fprintf(stderr, "mkenctables: %s: %s\n", where.c_str(), what.c_str());
    exit(1);
}

std::string read_command(const std::string &cmd)
{
    FILE *f = popen(cmd.c_str(), "r");
    if (!f)
        fail(cmd, "cannot run");
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    if (pclose(f) != 0)
        fail(cmd, "failed");
    return out;
}

std::string read_file(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        fail(path, "cannot open");
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

/* "<U0041>" forms, one or more in a row; returns the position after them. */
size_t parse_ucs(const std::string &line, size_t p, std::vector<uint32_t> &code)
{
    while (p + 2 < line.size() && line[p] == '<' && line[p + 1] == 'U') {
        size_t e = line.find('>', p);
        if (e == std::string::npos)
            break;
        code.push_back((uint32_t)strtoul(line.substr(p + 2, e - p - 2).c_str(), nullptr, 16));
        p = e + 1;
    }
    return p;
}

/* "/x8e/xa1" forms (also /dNNN and /oNNN). */
std::string parse_bytes(const std::string &line, size_t &p, char esc)
{
    std::string b;
    while (p < line.size() && line[p] == esc) {
        char kind = line[p + 1];
        int base = kind == 'x' ? 16 : kind == 'd' ? 10 : 8;
        size_t q = p + 2;
        char *end;
        unsigned long v = strtoul(line.c_str() + q, &end, base);
        b.push_back((char)v);
        p = (size_t)(end - line.c_str());
    }
    return b;
}

void read_charmap(Set &set, const std::string &dir, const std::string &name)
{
    std::string path = dir + "/" + name + ".gz";
    std::string text;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        fclose(f);
        text = read_command("gzip -dc '" + path + "'");
    } else
        text = read_file(dir + "/" + name);
    std::istringstream in(text);
    std::string line;
    char esc = '/';
    while (std::getline(in, line)) {
        /* the header's lines are tags and comments; some maps go straight to their lines without "CHARMAP" */
        if (line.rfind("<escape_char>", 0) == 0) {
            size_t p = line.find_first_not_of(" \t", 13);
            if (p != std::string::npos)
                esc = line[p];
            continue;
        }
        if (line == "END CHARMAP")
            break;
        bool reversible = true;
        size_t p = 0;
        if (line.rfind("%IRREVERSIBLE%", 0) == 0) {
            reversible = false;
            p = 14;
        }
        if (line.compare(p, 2, "<U") != 0)
            continue;
        std::vector<uint32_t> code;
        p = parse_ucs(line, p, code);
        std::vector<uint32_t> last;
        if (line.compare(p, 2, "..") == 0)
            p = parse_ucs(line, p + 2, last);
        p = line.find_first_not_of(" \t", p);
        if (p == std::string::npos || line[p] != esc)
            continue;
        std::string bytes = parse_bytes(line, p, esc);
        if (bytes.empty() || code.empty())
            continue;
        if (last.empty()) {
            set.put(bytes, code, reversible);
            continue;
        }
        /* a range: the code points and the sequence's last byte go up together */
        for (uint32_t c = code[0]; c <= last[0]; c++) {
            set.put(bytes, {c}, reversible);
            int i = (int)bytes.size() - 1;
            while (i >= 0 && (unsigned char)bytes[i] == 0xff)
                bytes[i--] = 0;
            if (i >= 0)
                bytes[i] = (char)((unsigned char)bytes[i] + 1);
        }
    }
    if (set.list.empty())
        fail(path, "no mappings read");
}

void read_map(Set &set, const std::string &path)
{
    std::istringstream in(read_file(path));
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        lineno++;
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream fields(line);
        std::string b, c;
        if (!(fields >> b))
            continue;
        if (!(fields >> c) || b.compare(0, 2, "0x") != 0)
            fail(path + ":" + std::to_string(lineno), "expected 0xBYTES 0xCODE");
        std::string bytes;
        for (size_t i = 2; i + 1 < b.size() + 1; i += 2)
            bytes.push_back((char)strtoul(b.substr(i, 2).c_str(), nullptr, 16));
        std::vector<uint32_t> code;
        if (c != "-") {
            std::istringstream parts(c);
            std::string part;
            while (std::getline(parts, part, '+'))
                code.push_back((uint32_t)strtoul(part.c_str(), nullptr, 16));
        }
        set.put(bytes, code, true);
    }
}

void put_utf8(std::string &out, uint32_t c)
{
    if (c < 0x80)
        out.push_back((char)c);
    else if (c < 0x800) {
        out.push_back((char)(0xc0 | (c >> 6)));
        out.push_back((char)(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back((char)(0xe0 | (c >> 12)));
        out.push_back((char)(0x80 | ((c >> 6) & 0x3f)));
        out.push_back((char)(0x80 | (c & 0x3f)));
    } else {
        out.push_back((char)(0xf0 | (c >> 18)));
        out.push_back((char)(0x80 | ((c >> 12) & 0x3f)));
        out.push_back((char)(0x80 | ((c >> 6) & 0x3f)));
        out.push_back((char)(0x80 | (c & 0x3f)));
    }
}

/* A trie over input sequences: a node is a page; a byte either ends a character (with its output), leads
   to a child node, or has no mapping. */
struct Node {
    std::map<unsigned char, std::string> leaf;
    std::map<unsigned char, Node *> child;
};

void insert(Node *root, const std::string &in, const std::string &out, const std::string &where)
{
    Node *n = root;
    for (size_t i = 0; i + 1 < in.size(); i++) {
        unsigned char b = (unsigned char)in[i];
        if (n->leaf.count(b))
            fail(where, "a sequence continues another one");
        Node *&c = n->child[b];
        if (!c)
            c = new Node;
        n = c;
    }
    unsigned char b = (unsigned char)in.back();
    if (n->child.count(b))
        fail(where, "a sequence is the start of another one");
    if (!n->leaf.count(b))
        n->leaf[b] = out;
}

void free_node(Node *n)
{
    for (auto &kv : n->child)
        free_node(kv.second);
    delete n;
}

/* The fewest bytes that complete a character below this node, counting none of the node's own. */
int min_depth(const Node *n)
{
    if (!n->leaf.empty())
        return 1;
    int best = 1000;
    for (auto &kv : n->child)
        best = std::min(best, 1 + min_depth(kv.second));
    return best;
}

struct Entry {
    long seq;   // offset into the pool, -1 for none
    long next;  // page index; -2 for the direction's start page (filled in per record)
    int min, max, dlen, slen;
};

struct Output {
    std::string pool;
    std::map<std::string, long> pooled;
    std::vector<std::vector<Entry>> pages;  // each page's entries
    std::map<std::string, long> page_index; // dedupe by content

    long pool_add(const std::string &s)
    {
        auto it = pooled.find(s);
        if (it != pooled.end())
            return it->second;
        size_t at = pool.find(s);
        long off = at != std::string::npos ? (long)at : (long)pool.size();
        if (at == std::string::npos)
            pool += s;
        pooled[s] = off;
        return off;
    }

    /* Emits the page of a node (children first); returns its index. The start page is given its own index
       up front so that entries can lead back to it. */
    long emit(const Node *n, long root_index, long self)
    {
        struct Cell {
            int kind;  // 0 none, 1 leaf, 2 child
            long next;
            int slen;
            std::string out;
        };
        std::vector<Cell> cells(256);
        for (auto &kv : n->child)
            cells[kv.first] = {2, emit(kv.second, root_index, -1), 1 + min_depth(kv.second), ""};
        for (auto &kv : n->leaf)
            cells[kv.first] = {1, root_index, 1, kv.second};
        std::vector<Entry> entries;
        std::vector<std::string> outs;
        for (int b = 0; b < 256;) {
            const Cell &c = cells[b];
            int e = b;
            while (e + 1 < 256) {
                const Cell &d = cells[e + 1];
                if (d.kind != c.kind || d.next != c.next || d.slen != c.slen || d.out.size() != c.out.size())
                    break;
                if (c.kind == 0 && d.kind == 0) {
                    e++;
                    continue;
                }
                e++;
            }
            std::string out;
            for (int k = b; k <= e; k++)
                out += cells[k].out;
            Entry en;
            en.min = b;
            en.max = e;
            en.dlen = c.kind == 1 ? (int)c.out.size() : 0;
            en.slen = c.kind == 0 ? 0 : c.slen;
            en.next = c.kind == 0 ? -3 : c.next;  // -3: this page itself
            en.seq = -1;
            entries.push_back(en);
            outs.push_back(out);
            b = e + 1;
        }
        /* the page's identity: its shape and outputs, so that equal pages are written once */
        std::string key;
        for (size_t i = 0; i < entries.size(); i++) {
            const Entry &en = entries[i];
            key += std::to_string(en.min) + "," + std::to_string(en.max) + "," + std::to_string(en.dlen) + "," +
                   std::to_string(en.slen) + "," + std::to_string(en.next) + ":" + outs[i] + ";";
        }
        if (self < 0) {
            auto it = page_index.find(key);
            if (it != page_index.end())
                return it->second;
        }
        for (size_t i = 0; i < entries.size(); i++)
            if (entries[i].dlen)
                entries[i].seq = pool_add(outs[i]);
        long idx = self;
        if (idx < 0) {
            idx = (long)pages.size();
            pages.push_back(entries);
        } else
            pages[idx] = entries;
        for (auto &en : pages[idx])
            if (en.next == -3)
                en.next = idx;
        if (self < 0)
            page_index[key] = idx;
        return idx;
    }
};

struct Record {
    std::string name, rep;
    int min_el, max_el;
    long to_page, from_page;
};

std::string symbol_of(const std::string &name)
{
    std::string s;
    for (char c : name)
        s.push_back(c == '-' ? '_' : c);
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: tarn_mkenctables SPEC CHARMAP_DIR SOURCE_DIR OUT.inc\n");
        return 2;
    }
    const std::string listpath = argv[1], cmdir = argv[2], srcdir = argv[3], outpath = argv[4];
    std::istringstream lines(read_file(listpath));
    std::string line;
    Output out;
    std::vector<Record> records;
    int lineno = 0;
    while (std::getline(lines, line)) {
        lineno++;
        const std::string where = listpath + ":" + std::to_string(lineno);
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream f(line);
        std::string name, sources, rephex;
        int min_el, max_el;
        if (!(f >> name))
            continue;
        if (!(f >> sources >> rephex >> min_el >> max_el))
            fail(where, "expected NAME SOURCES REP MIN MAX");
        std::string opt, raw;
        bool has_raw = false, single = false;
        while (f >> opt) {
            if (opt.rfind("raw=", 0) == 0) {
                has_raw = true;
                for (size_t i = 4; i + 1 < opt.size(); i += 2)
                    raw.push_back((char)strtoul(opt.substr(i, 2).c_str(), nullptr, 16));
            } else if (opt == "single")
                single = true;
            else
                fail(where, "unknown option " + opt);
        }
        Set set;
        std::istringstream src(sources);
        std::string one;
        while (std::getline(src, one, '+')) {
            if (one.rfind("charmap:", 0) == 0)
                read_charmap(set, cmdir, one.substr(8));
            else if (one.rfind("map:", 0) == 0)
                read_map(set, srcdir + "/" + one.substr(4));
            else if (one.rfind("ident:", 0) == 0) {
                unsigned lo = 0, hi = 0;
                if (sscanf(one.c_str() + 6, "%x-%x", &lo, &hi) != 2)
                    fail(where, "ident:LO-HI");
                for (unsigned b = lo; b <= hi; b++)
                    set.put(std::string(1, (char)b), {b}, true);
            } else if (one != "none")
                fail(where, "unknown source " + one);
        }
        Node *dec = new Node, *enc = new Node;
        std::map<uint32_t, bool> encoded;
        for (const Mapping &m : set.list) {
            if (m.code.empty())
                continue;
            std::string bytes = m.bytes;
            if (single && bytes.size() != 1)
                continue;
            if (has_raw) {
                if (bytes.size() != raw.size() + 2 || bytes.compare(0, raw.size(), raw) != 0)
                    continue;
                bytes = bytes.substr(raw.size());
                bool in = true;
                for (char &c : bytes) {
                    unsigned char u = (unsigned char)c;
                    if (u < 0xa1 || u > 0xfe)
                        in = false;
                    c = (char)(u & 0x7f);
                }
                if (!in)
                    continue;
            }
            std::string utf8;
            for (uint32_t c : m.code)
                put_utf8(utf8, c);
            insert(dec, bytes, utf8, where + " " + name);
            if (m.reversible && m.code.size() == 1 && !encoded[m.code[0]]) {
                encoded[m.code[0]] = true;
                insert(enc, utf8, bytes, where + " " + name);
            }
        }
        Record r;
        r.name = name;
        for (size_t i = 0; i + 1 < rephex.size(); i += 2)
            r.rep.push_back((char)strtoul(rephex.substr(i, 2).c_str(), nullptr, 16));
        r.min_el = min_el;
        r.max_el = max_el;
        r.to_page = (long)out.pages.size();
        out.pages.emplace_back();
        out.emit(dec, r.to_page, r.to_page);
        r.from_page = (long)out.pages.size();
        out.pages.emplace_back();
        out.emit(enc, r.from_page, r.from_page);
        records.push_back(r);
        free_node(dec);
        free_node(enc);
    }

    /* Page indexes become entry offsets in one array. */
    std::vector<long> first(out.pages.size());
    long total = 0;
    for (size_t i = 0; i < out.pages.size(); i++) {
        first[i] = total;
        total += (long)out.pages[i].size();
    }
    std::string tmp = outpath + ".tmp";
    FILE *o = fopen(tmp.c_str(), "w");
    if (!o)
        fail(tmp, "cannot write");
    fprintf(o, "// Generated by tools/mkenctables.cpp from %s: do not edit.\n", listpath.c_str());
    fprintf(o, "static const U8 S_enc_pool[%zu] = {", out.pool.size() + 1);
    for (size_t i = 0; i < out.pool.size(); i++)
        fprintf(o, "%s%u,", i % 24 ? "" : "\n", (unsigned char)out.pool[i]);
    fprintf(o, "0};\n");
    fprintf(o, "static const encoding_page_entry S_enc_pages[%ld] = {\n", total);
    for (size_t p = 0; p < out.pages.size(); p++)
        for (size_t i = 0; i < out.pages[p].size(); i++) {
            const Entry &e = out.pages[p][i];
            if (e.seq >= 0)
                fprintf(o, "{S_enc_pool+%ld,", e.seq);
            else
                fprintf(o, "{nullptr,");
            /* the last field: how many entries follow in the page */
            fprintf(o, "S_enc_pages+%ld,%d,%d,%d,%d,%zu},\n", first[e.next], e.min, e.max, e.dlen, e.slen,
                    out.pages[p].size() - 1 - i);
        }
    fprintf(o, "};\n");
    for (size_t i = 0; i < records.size(); i++) {
        const Record &r = records[i];
        std::string sym = symbol_of(r.name);
        fprintf(o, "static const char *const S_names_%s[] = {\"%s\", nullptr};\n", sym.c_str(), r.name.c_str());
        fprintf(o, "static const U8 S_rep_%s[] = {", sym.c_str());
        for (char c : r.rep)
            fprintf(o, "%u,", (unsigned char)c);
        fprintf(o, "0};\n");
        fprintf(o, "static const encoding_record %s_encoding = {S_enc_pages+%ld, S_enc_pages+%ld, S_rep_%s, %zu, %d, %d, "
                   "S_names_%s};\n",
                sym.c_str(), first[r.to_page], first[r.from_page], sym.c_str(), r.rep.size(), r.min_el, r.max_el,
                sym.c_str());
    }
    fprintf(o, "static const encoding_record *const S_enc_records[] = {\n");
    for (const Record &r : records)
        fprintf(o, "    &%s_encoding,\n", symbol_of(r.name).c_str());
    fprintf(o, "};\n");
    fclose(o);
    if (rename(tmp.c_str(), outpath.c_str()) != 0)
        fail(outpath, "cannot rename");
    return 0;
}
