// sprintf.cpp: the formatted-output engine beside the C library's snprintf doing the same work in the same run:
// a mixed "%d %s %.3f" pattern from a C argument list and from an array of values (as the script-level sprintf
// passes them), and number-to-string conversions. Prints nanoseconds per call for each (best of five rounds)
// and the ratios.
#include <chrono>
#include <cstdio>

#include "tarn.h"

static double now_ns()
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* Keeps the compiler from dropping the work: every result feeds it. */
static unsigned long sink;

struct Pair {
    const char *what;
    double tarn_ns;
    double c_ns;
};

/* Runs the engine's loop and then C's loop over the same n values; keeps the best figure of each side
   across rounds, which is the least disturbed by other work on the machine. */
template <typename Tarn, typename Clib> static void measure(Pair &row, long n, Tarn tarn, Clib clib)
{
    const double t0 = now_ns();
    for (long i = 0; i < n; i++)
        tarn(i);
    const double t1 = now_ns();
    for (long i = 0; i < n; i++)
        clib(i);
    const double t2 = now_ns();
    const double tarn_ns = (t1 - t0) / n, c_ns = (t2 - t1) / n;
    if (row.tarn_ns == 0 || tarn_ns < row.tarn_ns)
        row.tarn_ns = tarn_ns;
    if (row.c_ns == 0 || c_ns < row.c_ns)
        row.c_ns = c_ns;
}

static void report(const Pair &p)
{
    printf("%-44s %8.1f %8.1f %6.2f\n", p.what, p.tarn_ns, p.c_ns, p.tarn_ns / p.c_ns);
}

int main(int argc, char **argv)
{
    const long n = argc > 1 ? atol(argv[1]) : 2000000;
    U8 *interp = tarn_alloc();
    tarn_construct(interp);

    SV *sv = Tarn_newSVpvn("", 0);
    char buf[256];
    SV *svargs[3] = {Tarn_newSViv(0), Tarn_newSVpvn("abc", 3), Tarn_newSVnv(0)};
    static const char mixed[] = "%d %s %.3f";
    auto c_mixed = [&](long i) {
        sink += (unsigned long)snprintf(buf, sizeof buf, mixed, (int)i, "abc", (double)i * 0.001);
    };

    Pair rows[6] = {{"\"%d %s %.3f\" from a C argument list", 0, 0},
                    {"\"%d %s %.3f\" from an array of values", 0, 0},
                    {"integer to text (sv_setpviv / \"%ld\")", 0, 0},
                    {"\"%d\" of an integer", 0, 0},
                    {"\"%x\" of an integer", 0, 0},
                    {"\"%.15g\" of a float", 0, 0}};
    for (int round = 0; round < 5; round++) {
        measure(rows[0], n, [&](long i) {
            Tarn_sv_setpvf(sv, mixed, (int)i, "abc", (double)i * 0.001);
            sink += SvCUR(sv);
        }, c_mixed);
        measure(rows[1], n, [&](long i) {
            SvIV_set(svargs[0], i);
            SvNV_set(svargs[2], (double)i * 0.001);
            Tarn_sv_vsetpvfn(sv, mixed, sizeof mixed - 1, nullptr, svargs, 3, nullptr);
            sink += SvCUR(sv);
        }, c_mixed);
        measure(rows[2], n, [&](long i) {
            Tarn_sv_setpviv(sv, i * 7919 - 5000000);
            sink += SvCUR(sv);
        }, [&](long i) { sink += (unsigned long)snprintf(buf, sizeof buf, "%ld", i * 7919 - 5000000); });
        measure(rows[3], n, [&](long i) {
            Tarn_sv_setpvf(sv, "%d", (int)(i * 7919));
            sink += SvCUR(sv);
        }, [&](long i) { sink += (unsigned long)snprintf(buf, sizeof buf, "%d", (int)(i * 7919)); });
        measure(rows[4], n, [&](long i) {
            Tarn_sv_setpvf(sv, "%x", (unsigned)(i * 7919));
            sink += SvCUR(sv);
        }, [&](long i) { sink += (unsigned long)snprintf(buf, sizeof buf, "%x", (unsigned)(i * 7919)); });
        measure(rows[5], n, [&](long i) {
            Tarn_sv_setpvf(sv, "%.15g", (double)i / 7.0);
            sink += SvCUR(sv);
        }, [&](long i) { sink += (unsigned long)snprintf(buf, sizeof buf, "%.15g", (double)i / 7.0); });

    }
    printf("calls: %ld (best of five rounds)\n%-44s %8s %8s %6s\n", n, "work", "tarn ns", "C ns", "ratio");
    for (const Pair &p : rows)
        report(p);
    printf("(checksum %lu)\n", sink);
    return 0;
}
