// onig_patterns.cpp: the pattern benchmark's Oniguruma side, the same jobs as bench/patterns.tn through the
// library's search call, each search starting where the last match ended, as a global match does.
// Usage: bench_onig_patterns FILE job ...   (prints "job checksum cpu-seconds" for each job)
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

    Pattern(const char *src, OnigOptionType options)
    {
        OnigErrorInfo info;
        const UChar *p = reinterpret_cast<const UChar *>(src);
        int r = onig_new(&reg, p, p + strlen(src), options, ONIG_ENCODING_ASCII, ONIG_SYNTAX_DEFAULT, &info);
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

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE job ...\n", argv[0]);
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    std::string text;
    char buf[1 << 16];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, got);
    fclose(f);
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        lines.emplace_back(text, at, nl - at);
        at = nl + 1;
    }

    OnigEncoding encodings[] = {ONIG_ENCODING_ASCII};
    onig_initialize(encodings, 1);
    for (int i = 2; i < argc; i++) {
        std::string job = argv[i];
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
