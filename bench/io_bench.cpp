// io_bench.cpp: reads a file line by line through a handle's record reader and writes every line back through
// another handle, the way a script's `while (<IN>) { print OUT $_ }` drives the I/O library; reports MB/s.
#include "tarn.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

static double S_now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Reads every line of the file, and writes it to out when out is given; returns seconds, counts lines. */
static double S_run(const char *layers, const char *in, const char *out, long *lines)
{
    SV *name = sv_2mortal(Tarn_newSVpv(in, 0));
    const double start = S_now();
    TarnIO f = TarnIO_openn(layers, "r", -1, 0, 0, nullptr, 1, &name);
    if (!f) {
        perror(in);
        exit(1);
    }
    TarnIO o = nullptr;
    if (out) {
        SV *oname = sv_2mortal(Tarn_newSVpv(out, 0));
        o = TarnIO_openn(layers, "w", -1, 0, 0, nullptr, 1, &oname);
        if (!o) {
            perror(out);
            exit(1);
        }
    }
    SV *line = Tarn_newSV(80);
    long n = 0;
    while (Tarn_sv_gets(line, f, 0)) {
        n++;
        if (o)
            Tarn_TarnIO_write(o, SvPVX(line), SvCUR(line));
    }
    Tarn_TarnIO_close(f);
    if (o)
        Tarn_TarnIO_close(o);
    const double secs = S_now() - start;
    SvREFCNT_dec(line);
    Tarn_free_tmps();
    *lines = n;
    return secs;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s read|copy FILE [OUT] [LAYERS]\n", argv[0]);
        return 2;
    }
    const bool copy = strcmp(argv[1], "copy") == 0;
    const char *in = argv[2];
    const char *out = copy ? (argc > 3 ? argv[3] : "/dev/null") : nullptr;
    const char *layers = argc > 4 ? argv[4] : nullptr;
    struct stat st;
    if (stat(in, &st) != 0) {
        perror(in);
        return 1;
    }
    U8 *interp = tarn_alloc();
    tarn_construct(interp);
    /* Records by $/, not the line mode of source text. */
    static COP cop;
    TL_curcop = &cop;
    long lines = 0;
    double best = 1e9;
    for (int round = 0; round < 5; round++) {
        const double secs = S_run(layers, in, out, &lines);
        if (secs < best)
            best = secs;
    }
    const double mb = (double)st.st_size / 1e6;
    printf("tarn %s%s%s: %ld lines, %.3f s, %.0f MB/s\n", copy ? "read+write" : "read", layers ? " :" : "",
           layers ? layers : "", lines, best, mb / best);
    return 0;
}
