// onig_patterns.cpp: the pattern benchmarks' Oniguruma side, the same jobs as bench/patterns.tn over FILE and
// as bench/speed2.tn over the text those build themselves, through the library's search call, each search
// starting where the last match ended, as a global match does.
// Usage: bench_onig_patterns FILE job ...   (FILE "-" for the speed2 jobs alone; prints "job checksum
// cpu-seconds" for each pattern job, "job checksum cpu-seconds peak-kB" for each speed2 job)
#include <oniguruma.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

const char *const ALTERNATION = "retry|rollback|handshake|gzip|shard|replica|lock|flushed|token|upstream|failed"
                                "|denied|panic|fatal|overflow|corrupt|deadlock|evicted|throttled|degraded";

struct Pattern {
    regex_t *reg = nullptr;
    OnigRegion *region = onig_region_new();

    Pattern(const char *src, OnigOptionType options, OnigEncoding encoding = ONIG_ENCODING_ASCII)
    {
        OnigErrorInfo info;
        const UChar *p = reinterpret_cast<const UChar *>(src);
        int r = onig_new(&reg, p, p + strlen(src), options, encoding, ONIG_SYNTAX_DEFAULT, &info);
        if (r != ONIG_NORMAL) {
            fprintf(stderr, "cannot compile %s\n", src);
            exit(1);
        }
    }
    ~Pattern()
    {
        onig_region_free(region, 1);
        onig_free(reg);
    }

    // The next match at or after `from` in [s, end): its start, or -1; the region holds its groups.
    long next(const std::string &s, long from)
    {
        const UChar *b = reinterpret_cast<const UChar *>(s.data());
        const UChar *e = b + s.size();
        return onig_search(reg, b, e, b + from, e, region, ONIG_OPTION_NONE);
    }
};

// Every match of `pat` in `s`, one after another (an empty match steps on one byte); `each` sees the region.
template <class F> long each_match(Pattern &pat, const std::string &s, F each)
{
    long n = 0;
    long from = 0;
    while (from <= static_cast<long>(s.size())) {
        long at = pat.next(s, from);
        if (at < 0)
            break;
        n++;
        each(pat.region);
        long end = pat.region->end[0];
        from = end > at ? end : end + 1;
    }
    return n;
}

// The matches of `pat` in `s` counted over `passes` passes.
long count_passes(Pattern &pat, const std::string &s, int passes)
{
    long n = 0;
    for (int pass = 0; pass < passes; pass++)
        n += each_match(pat, s, [](OnigRegion *) {});
    return n;
}

long digits(const std::string &s, OnigRegion *r, int group)
{
    long v = 0;
    for (long i = r->beg[group]; i < r->end[group]; i++)
        v = v * 10 + (s[i] - '0');
    return v;
}

double cpu()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The speed2 jobs' text: `n` words over a few letters, the same bytes as bench/speed2.tn's.
std::string words_text(int n)
{
    static const char letters[] = {'a', 'b', 'c', 'a', 'b', 'x', 'y', 'e'};
    std::string s;
    long long x = 12345;
    for (int k = 0; k < n; k++) {
        x = (x * 1103515245 + 12345) % 2147483648LL;
        int len = 1 + (x >> 16) % 7;
        if (k)
            s += ' ';
        for (int i = 1; i <= len; i++)
            s += letters[(x >> (3 * i)) & 7];
    }
    return s;
}

// Every occurrence of `from` in `s` replaced by `to`.
void replace_all(std::string &s, char from, const char *to)
{
    std::string out;
    for (char c : s) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    s.swap(out);
}

// The matches of `src` in `s` over `passes` passes, counted with their total length, as "count:length".
std::string count_lengths(const char *src, const std::string &s, int passes)
{
    Pattern pat(src, ONIG_OPTION_NONE, ONIG_ENCODING_UTF8);
    long n = 0, len = 0;
    for (int pass = 0; pass < passes; pass++)
        n += each_match(pat, s, [&](OnigRegion *r) { len += r->end[0] - r->beg[0]; });
    return std::to_string(n) + ":" + std::to_string(len);
}

// The process's peak resident size in kB, from the kernel's status file.
long peak_kb()
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kb = 0;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmHWM:", 6) == 0)
            kb = strtol(line + 6, nullptr, 10);
    fclose(f);
    return kb;
}

// One speed2 job (NAME or NAME:ARG) timed without building its text; false if there is no such job.
bool speed2_job(const std::string &job)
{
    std::string name = job.substr(0, job.find(':'));
    std::string arg = job.find(':') == std::string::npos ? "" : job.substr(job.find(':') + 1);
    std::string s, sum;
    double start;
    if (name == "altclass" || name == "altstar" || name == "classstar" || name == "gliteral") {
        s = words_text(200000);
        start = cpu();
        if (name == "altclass")
            sum = count_lengths("(?:a|b|c)+", s, 5);
        else if (name == "altstar")
            sum = count_lengths("(?:a|b)*", s, 2);
        else if (name == "classstar")
            sum = count_lengths("[ab]*", s, 2);
        else {
            Pattern pat("ab", ONIG_OPTION_NONE, ONIG_ENCODING_UTF8);
            sum = std::to_string(count_passes(pat, s, 20));
        }
    } else if (name == "altfail") {
        for (long i = atol(arg.c_str()); i > 0; i--)
            s += "ab";
        s += "dc";
        start = cpu();
        Pattern pat("(a|b)*c", ONIG_OPTION_NONE, ONIG_ENCODING_UTF8);
        sum = std::to_string(pat.next(s, 0));
    } else if (name == "nocase_utf8" || name == "nocase_ascii") {
        s = words_text(100000) + "\xc4\x80";
        if (name == "nocase_utf8") {
            replace_all(s, 'y', "\xc3\xa9");
            replace_all(s, 'x', "\xc3\x9f");
        }
        start = cpu();
        Pattern pat(name == "nocase_utf8" ? "\xc3\xa9" "BA" : "CAB", ONIG_OPTION_IGNORECASE, ONIG_ENCODING_UTF8);
        sum = std::to_string(count_passes(pat, s, 10));
    } else
        return false;
    printf("%s %s %.3f %ld\n", job.c_str(), sum.c_str(), cpu() - start, peak_kb());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE job ...\n", argv[0]);
        return 2;
    }
    std::string text;
    if (strcmp(argv[1], "-") != 0) {
        FILE *f = fopen(argv[1], "rb");
        if (!f) {
            perror(argv[1]);
            return 1;
        }
        char buf[1 << 16];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, got);
        fclose(f);
    }
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        lines.emplace_back(text, at, nl - at);
        at = nl + 1;
    }

    OnigEncoding encodings[] = {ONIG_ENCODING_ASCII, ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 2);
    for (int i = 2; i < argc; i++) {
        std::string job = argv[i];
        if (speed2_job(job))
            continue;
        double start = cpu();
        char sum[64];
        if (job == "literal") {
            Pattern pat("connection reset", ONIG_OPTION_NONE);
            snprintf(sum, sizeof sum, "%ld", count_passes(pat, text, 10));
        } else if (job == "alternation") {
            Pattern pat(ALTERNATION, ONIG_OPTION_NONE);
            snprintf(sum, sizeof sum, "%ld", count_passes(pat, text, 1));
        } else if (job == "dates") {
            Pattern pat("(\\d{4})-(\\d\\d)-(\\d\\d)", ONIG_OPTION_NONE);
            long total = 0;
            long n = each_match(pat, text, [&](OnigRegion *r) {
                total += digits(text, r, 1) * 10000 + digits(text, r, 2) * 100 + digits(text, r, 3);
            });
            snprintf(sum, sizeof sum, "%ld:%ld", n, total);
        } else if (job == "nocase") {
            Pattern pat("timeout", ONIG_OPTION_IGNORECASE);
            snprintf(sum, sizeof sum, "%ld", count_passes(pat, text, 10));
        } else if (job == "split") {
            Pattern pat(",", ONIG_OPTION_NONE);
            long n = 0, len = 0;
            std::vector<std::string> fields;
            for (const std::string &line : lines) {
                fields.clear();
                long from = 0;
                each_match(pat, line, [&](OnigRegion *r) {
                    fields.emplace_back(line, from, r->beg[0] - from);
                    from = r->end[0];
                });
                fields.emplace_back(line, from, line.size() - from);
                while (fields.size() > 1 && fields.back().empty())
                    fields.pop_back();
                n += fields.size();
                len += fields.size() > 3 ? fields[3].size() : 0;
            }
            snprintf(sum, sizeof sum, "%ld:%ld", n, len);
        } else if (job == "subst") {
            Pattern pat("(\\d+)ms", ONIG_OPTION_NONE);
            std::string out;
            long from = 0;
            long n = each_match(pat, text, [&](OnigRegion *r) {
                out.append(text, from, r->beg[0] - from);
                out.append(text, r->beg[1], r->end[1] - r->beg[1]);
                out.append(" ms");
                from = r->end[0];
            });
            out.append(text, from, std::string::npos);
            snprintf(sum, sizeof sum, "%ld:%zu", n, out.size());
        } else {
            fprintf(stderr, "no job %s\n", job.c_str());
            return 2;
        }
        printf("%s %s %.3f\n", job.c_str(), sum, cpu() - start);
    }
    onig_end();
    return 0;
}
