// numconv.cpp: string-to-number conversion through the interpreter's own routines, beside the C library's
// strtol and strtod doing the same work on the same strings, in the same run. Prints nanoseconds per
// conversion for each (the best of five passes) and their ratios.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarn.h"

static double now_ns()
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* Numeric strings as programs read them from files: small and large integers, signs, blanks, decimals,
   exponents. */
static const char *const INTEGERS[] = {
    "0", "7", "42", "-1", "255", "1000", "65536", "-32768", " 12", "123456", "9999999",
    "2147483647", "4294967296", "-9876543210", "1234567890123", "9007199254740993", "9223372036854775807",
};
static const char *const FLOATS[] = {
    "0.5", "3.14159", "-2.75", "1e3", "6.02e23", "1.5e-7", "100.25", " 0.001", "-0.125",
    "12345.6789", "2.718281828459045", "1e-300", "123456789.123456789", "-1.0e10", ".75", "99.999",
};

struct Workload {
    const char *name;
    const char *const *texts;
    size_t count;
};

/* Forget every cached number so that the next read converts the string again. */
static inline void forget_numbers(SV *sv)
{
    SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_IVisUV);
}

int main(int argc, char **argv)
{
    const long rounds = argc > 1 ? atol(argv[1]) : 200000;
    U8 *interp = tarn_alloc();
    tarn_construct(interp);

    const Workload loads[] = {
        {"integers", INTEGERS, sizeof(INTEGERS) / sizeof(INTEGERS[0])},
        {"floats", FLOATS, sizeof(FLOATS) / sizeof(FLOATS[0])},
    };

    printf("rounds: %ld (each converts every string of the set once)\n", rounds);
    for (const Workload &w : loads) {
        std::vector<SV *> svs;
        for (size_t i = 0; i < w.count; i++)
            svs.push_back(Tarn_newSVpv(w.texts[i], 0));
        const bool ints = w.texts == INTEGERS;
        const double conversions = (double)rounds * (double)w.count;

        /* The best of five passes: a busy machine only ever makes a pass slower. */
        double best[3] = {1e300, 1e300, 1e300};
        double sum_sv = 0, sum_parse = 0, sum_libc = 0;
        long rejected = 0;
        for (int pass = 0; pass < 5; pass++) {
            /* 1. The value conversion: classify, convert, set the flags. */
            sum_sv = 0;
            const double t0 = now_ns();
            for (long r = 0; r < rounds; r++) {
                for (SV *sv : svs) {
                    forget_numbers(sv);
                    sum_sv += ints ? (double)Tarn_sv_2iv_flags(sv, 0) : Tarn_sv_2nv(sv);
                }
            }
            const double t1 = now_ns();

            /* 2. The parsers alone: the classifier with its integer, or decimal to double. */
            sum_parse = 0;
            for (long r = 0; r < rounds; r++) {
                for (size_t i = 0; i < w.count; i++) {
                    const char *s = w.texts[i];
                    if (ints) {
                        UV u = 0;
                        const int kind = Tarn_grok_number(s, strlen(s), &u);
                        sum_parse += (kind & NUMf_NEG) ? -(double)u : (double)u;
                    } else {
                        sum_parse += Tarn_my_atof(s);
                    }
                }
            }
            const double t2 = now_ns();

            /* 3. The C library on the same strings, with the trailing-text check a conversion needs. */
            sum_libc = 0;
            rejected = 0;
            for (long r = 0; r < rounds; r++) {
                for (size_t i = 0; i < w.count; i++) {
                    const char *s = w.texts[i];
                    char *end;
                    if (ints)
                        sum_libc += (double)strtoll(s, &end, 10);
                    else
                        sum_libc += strtod(s, &end);
                    rejected += *end != '\0';
                }
            }
            const double t3 = now_ns();
            best[0] = std::min(best[0], t1 - t0);
            best[1] = std::min(best[1], t2 - t1);
            best[2] = std::min(best[2], t3 - t2);
        }

        const double sv_ns = best[0] / conversions;
        const double parse_ns = best[1] / conversions;
        const double libc_ns = best[2] / conversions;
        printf("\n%s (%zu strings)\n", w.name, w.count);
        printf("  %-40s %7.1f ns/conversion\n", ints ? "Tarn_sv_2iv_flags (value, flags set)" : "Tarn_sv_2nv (value, flags set)", sv_ns);
        printf("  %-40s %7.1f ns/conversion\n", ints ? "Tarn_grok_number (text)" : "Tarn_my_atof (text)", parse_ns);
        printf("  %-40s %7.1f ns/conversion\n", ints ? "strtoll (text)" : "strtod (text)", libc_ns);
        printf("  ratio value/libc %.2f, parser/libc %.2f\n", sv_ns / libc_ns, parse_ns / libc_ns);
        /* The sums keep the work from being optimised away and show the three agree. */
        printf("  checksums %.6g %.6g %.6g (libc left %ld trailing)\n", sum_sv, sum_parse, sum_libc, rejected);
        for (SV *sv : svs)
            SvREFCNT_dec(sv);
    }
    return 0;
}
