// svstr.cpp: the two costs that string buffers avoid, measured beside the work they replace, in the same run:
// removing records from the front of a long buffer (chopped offset vs moving the rest down), and assigning a
// temporary's string (taking over its buffer vs copying it).
#include <chrono>
#include <cstdio>
#include <cstring>

#include "tarn.h"

static double now_ns()
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static const char record[] = "a record of text\n";
static const STRLEN reclen = sizeof record - 1;

static SV *S_records(long records)
{
    SV *sv = Tarn_newSV((STRLEN)records * reclen);
    for (long i = 0; i < records; i++)
        Tarn_sv_catpvn_flags(sv, record, reclen, 0);
    return sv;
}

/* Consumes the buffer record by record from the front; returns the bytes seen, as a checksum. */
static size_t drain_by_chop(long records)
{
    SV *sv = S_records(records);
    size_t seen = 0;
    while (SvCUR(sv)) {
        const char *nl = (const char *)memchr(SvPVX(sv), '\n', SvCUR(sv));
        seen += (size_t)(nl + 1 - SvPVX(sv));
        Tarn_sv_chop(sv, nl + 1);
    }
    SvREFCNT_dec(sv);
    return seen;
}

static size_t drain_by_move(long records)
{
    SV *sv = S_records(records);
    size_t seen = 0;
    while (SvCUR(sv)) {
        char *pv = SvPVX(sv);
        const char *nl = (const char *)memchr(pv, '\n', SvCUR(sv));
        const STRLEN n = (STRLEN)(nl + 1 - pv);
        seen += n;
        memmove(pv, pv + n, SvCUR(sv) - n + 1);
        SvCUR_set(sv, SvCUR(sv) - n);
    }
    SvREFCNT_dec(sv);
    return seen;
}

/* Assigns a fresh temporary string of len bytes count times; flags decide between taking over and copying. */
static double assign_temporaries(long count, STRLEN len, I32 flags)
{
    char *text = (char *)Tarn_safesysmalloc(len);
    memset(text, 'x', len);
    SV *target = Tarn_newSV(0);
    const double t0 = now_ns();
    for (long i = 0; i < count; i++) {
        SV *tmp = Tarn_sv_2mortal(Tarn_newSVpvn(text, len));
        Tarn_sv_setsv_flags(target, tmp, flags);
        Tarn_free_tmps();
    }
    const double t1 = now_ns();
    SvREFCNT_dec(target);
    Tarn_safesysfree(text);
    return (t1 - t0) / (double)count;
}

int main(int argc, char **argv)
{
    const long records = argc > 1 ? atol(argv[1]) : 40000;
    const long assigns = argc > 2 ? atol(argv[2]) : 1000000;
    U8 *interp = tarn_alloc();
    tarn_construct(interp);

    double best_chop = 1e300, best_move = 1e300, best_take = 1e300, best_copy = 1e300;
    size_t sum_chop = 0, sum_move = 0;
    for (int pass = 0; pass < 5; pass++) {
        double t0 = now_ns();
        sum_chop = drain_by_chop(records);
        double t1 = now_ns();
        sum_move = drain_by_move(records);
        double t2 = now_ns();
        if (t1 - t0 < best_chop)
            best_chop = t1 - t0;
        if (t2 - t1 < best_move)
            best_move = t2 - t1;
        const double take = assign_temporaries(assigns, 4096, SVarg_GET_MAGIC);
        const double copy = assign_temporaries(assigns, 4096, SVarg_GET_MAGIC | SVarg_COPY_ONLY);
        if (take < best_take)
            best_take = take;
        if (copy < best_copy)
            best_copy = copy;
    }
    printf("front removal of %ld records (%zu = %zu bytes):\n"
           "  chopped offset: %.2f ms\n  moving the rest: %.2f ms\n  ratio: %.3f\n",
           records, sum_chop, sum_move, best_chop / 1e6, best_move / 1e6, best_chop / best_move);
    printf("assigning a 4096-byte temporary, %ld times:\n"
           "  taking over its buffer: %.1f ns\n  copying it: %.1f ns\n  ratio: %.2f\n",
           assigns, best_take, best_copy, best_take / best_copy);
    return 0;
}
