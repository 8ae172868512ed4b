// utf8.cpp: character lengths and character-to-byte offsets on a 10 MB UTF-8 string with the position cache
// on and off, and the codec's decode rate beside a plain byte loop over the same bytes, in the same run.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tarn.h"

static double now_ns()
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* Text-like content: mostly ASCII, some two- and three-byte characters, a few four-byte ones. */
static std::string make_text(size_t bytes)
{
    std::mt19937 rng(1);
    std::string s;
    s.reserve(bytes + 4);
    while (s.size() < bytes) {
        const unsigned r = rng() % 100;
        UV cp = r < 70 ? 0x61 + rng() % 26 : r < 90 ? 0xe0 + rng() % 32 : r < 98 ? 0x4e00 + rng() % 512 : 0x1f600 + rng() % 64;
        U8 buf[UTF8_MAXBYTES];
        U8 *e = Tarn_uvchr_to_utf8(buf, cp);
        s.append((const char *)buf, (size_t)(e - buf));
    }
    return s;
}

static SV *new_utf8(const std::string &s)
{
    SV *sv = Tarn_newSVpvn(s.data(), s.size());
    SvUTF8_on(sv);
    return sv;
}

/* The time per call of fn, run n times. */
template <typename F> static double per_call(long n, F fn)
{
    const double t0 = now_ns();
    for (long i = 0; i < n; i++)
        fn(i);
    return (now_ns() - t0) / (double)n;
}

static volatile UV sink;

int main(int argc, char **argv)
{
    const size_t mb = argc > 1 ? (size_t)atol(argv[1]) : 10;
    U8 *interp = tarn_alloc();
    tarn_construct(interp);

    const std::string text = make_text(mb << 20);
    const U8 *const s = (const U8 *)text.data();
    const U8 *const e = s + text.size();
    SV *plain = new_utf8(text);
    const STRLEN nchars = Tarn_utf8_length(s, e);
    printf("string: %zu bytes, %lu characters\n\n", text.size(), (unsigned long)nchars);

    /* Length. Without the cache every call counts the whole string. */
    TL_utf8cache = 0;
    const double len_off = per_call(20, [&](long) { sink = Tarn_sv_len_utf8(plain); });
    TL_utf8cache = 1;
    SV *cached = new_utf8(text);
    const double len_first = per_call(1, [&](long) { sink = Tarn_sv_len_utf8(cached); });
    const double len_on = per_call(1000000, [&](long) { sink = Tarn_sv_len_utf8(cached); });
    printf("length, cache off:            %12.0f ns/call\n", len_off);
    printf("length, cache on, first call: %12.0f ns/call\n", len_first);
    printf("length, cache on, later:      %12.1f ns/call\n\n", len_on);

    /* Offsets: a loop walking the string (substr($s, $i, 1)), which knows the length first as substr does,
       and random offsets. Without the cache every lookup walks from the start. */
    std::mt19937 rng(2);
    const long off_n = 200;
    std::vector<STRLEN> random_offsets((size_t)off_n);
    for (STRLEN &u : random_offsets)
        u = rng() % nchars;
    const STRLEN stride = nchars / (STRLEN)off_n;
    auto lookup = [](SV *sv, STRLEN u) {
        STRLEN len = 1;
        sink = Tarn_sv_pos_u2b_flags(sv, u, &len, 0);
    };

    TL_utf8cache = 0;
    const double stride_off = per_call(off_n, [&](long i) { lookup(plain, (STRLEN)i * stride); });
    const double rnd_off = per_call(off_n, [&](long i) { lookup(plain, random_offsets[(size_t)i]); });
    TL_utf8cache = 1;
    SV *sv_stride = new_utf8(text);
    (void)Tarn_sv_len_utf8(sv_stride);
    const double stride_on = per_call(off_n, [&](long i) { lookup(sv_stride, (STRLEN)i * stride); });
    SV *sv_rnd = new_utf8(text);
    (void)Tarn_sv_len_utf8(sv_rnd);
    const double rnd_on = per_call(off_n, [&](long i) { lookup(sv_rnd, random_offsets[(size_t)i]); });
    /* One character at a time: from the start, and from 90% of the way in. */
    const long step_n = 200000;
    SV *sv_step = new_utf8(text);
    (void)Tarn_sv_len_utf8(sv_step);
    const double step_start = per_call(step_n, [&](long i) { lookup(sv_step, (STRLEN)i); });
    SV *sv_late = new_utf8(text);
    (void)Tarn_sv_len_utf8(sv_late);
    for (long i = 0; i < step_n; i++)       /* the loop has come this far */
        lookup(sv_late, (STRLEN)i);
    const STRLEN late = nchars / 10 * 9;
    const double step_late = per_call(2000, [&](long i) { lookup(sv_late, late + (STRLEN)i); });
    printf("offset + length, every %lu characters, cache off: %12.0f ns/lookup\n", (unsigned long)stride, stride_off);
    printf("offset + length, every %lu characters, cache on:  %12.0f ns/lookup\n", (unsigned long)stride, stride_on);
    printf("offset + length, random offsets, cache off:        %12.0f ns/lookup\n", rnd_off);
    printf("offset + length, random offsets, cache on:         %12.0f ns/lookup\n", rnd_on);
    printf("offset + length, next character, near the start:  %12.1f ns/lookup\n", step_start);
    printf("offset + length, next character, at 90%%:          %12.1f ns/lookup\n\n", step_late);

    /* Decoding every character, beside the plain loop over the same bytes: the limit for any decoder. */
    for (int round = 0; round < 2; round++) {
        double t0 = now_ns();
        UV sum = 0;
        for (const U8 *p = s; p < e;) {
            STRLEN len;
            sum += Tarn_utf8n_to_uvuni(p, (STRLEN)(e - p), &len, 0);
            p += len;
        }
        double t1 = now_ns();
        UV bsum = 0;
        for (const U8 *p = s; p < e; p++)
            bsum += *p;
        double t2 = now_ns();
        UV csum = 0, count = 0;
        for (const U8 *p = s; p < e; p += UTF8SKIP(p))
            count++;
        for (const U8 *p = s; p < e; p++)
            csum += (*p & 0xc0) != 0x80;
        double t3 = now_ns();
        sink = sum + bsum + csum + count;
        if (round == 1) {
            const double bytes = (double)text.size();
            printf("decode every character (Tarn_utf8n_to_uvuni): %8.0f MB/s\n", bytes / (t1 - t0) * 1e3);
            printf("plain byte loop (sum of bytes):               %8.0f MB/s\n", bytes / (t2 - t1) * 1e3);
            printf("counting by the skip table and by lead bytes: %8.0f MB/s\n", 2 * bytes / (t3 - t2) * 1e3);
        }
    }
    SvREFCNT_dec(plain);
    SvREFCNT_dec(cached);
    SvREFCNT_dec(sv_stride);
    SvREFCNT_dec(sv_rnd);
    SvREFCNT_dec(sv_step);
    SvREFCNT_dec(sv_late);
    return 0;
}
