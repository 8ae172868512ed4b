// av.cpp: arrays used at both ends: pushing, shifting, unshifting and popping through the array routines,
// beside std::deque doing the same work on the same values in the same run. Prints nanoseconds per element
// for each, in the first pass (fresh memory from the system) and as the best of five passes (memory the
// allocator kept), and their ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "tarn.h"

static double now_ns()
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* Both sides hold the same value and count it: the array owns one count per element, the deque is made to
   do the same, so that the difference is the container alone. */
struct Pass {
    double push, shift, unshift, pop;
};

static Pass run_av(long n, SV *sv)
{
    Pass p{};
    AV *av = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    double t0 = now_ns();
    for (long i = 0; i < n; i++) {
        SvREFCNT_inc_simple_void_NN(sv);
        Tarn_av_push(av, sv);
    }
    double t1 = now_ns();
    for (long i = 0; i < n; i++)
        SvREFCNT_dec(Tarn_av_shift(av));
    double t2 = now_ns();
    for (long i = 0; i < n; i++) {
        Tarn_av_unshift(av, 1);
        SvREFCNT_inc_simple_void_NN(sv);
        Tarn_av_store(av, 0, sv);
    }
    double t3 = now_ns();
    for (long i = 0; i < n; i++)
        SvREFCNT_dec(Tarn_av_pop(av));
    double t4 = now_ns();
    p.push = (t1 - t0) / n;
    p.shift = (t2 - t1) / n;
    p.unshift = (t3 - t2) / n;
    p.pop = (t4 - t3) / n;
    SvREFCNT_dec(av);
    return p;
}

static Pass run_deque(long n, SV *sv)
{
    Pass p{};
    std::deque<SV *> dq;
    double t0 = now_ns();
    for (long i = 0; i < n; i++) {
        SvREFCNT_inc_simple_void_NN(sv);
        dq.push_back(sv);
    }
    double t1 = now_ns();
    for (long i = 0; i < n; i++) {
        SV *x = dq.front();
        dq.pop_front();
        SvREFCNT_dec(x);
    }
    double t2 = now_ns();
    for (long i = 0; i < n; i++) {
        SvREFCNT_inc_simple_void_NN(sv);
        dq.push_front(sv);
    }
    double t3 = now_ns();
    for (long i = 0; i < n; i++) {
        SV *x = dq.back();
        dq.pop_back();
        SvREFCNT_dec(x);
    }
    double t4 = now_ns();
    p.push = (t1 - t0) / n;
    p.shift = (t2 - t1) / n;
    p.unshift = (t3 - t2) / n;
    p.pop = (t4 - t3) / n;
    return p;
}

static void keep_best(Pass &best, const Pass &p)
{
    best.push = std::min(best.push, p.push);
    best.shift = std::min(best.shift, p.shift);
    best.unshift = std::min(best.unshift, p.unshift);
    best.pop = std::min(best.pop, p.pop);
}

int main(int argc, char **argv)
{
    const long n = argc > 1 ? atol(argv[1]) : 10000000;
    U8 *interp = tarn_alloc();
    tarn_construct(interp);
    SV *sv = Tarn_newSViv(42);

    const Pass av1 = run_av(n, sv), dq1 = run_deque(n, sv);
    Pass av = av1, dq = dq1;
    for (int round = 1; round < 5; round++) {
        keep_best(av, run_av(n, sv));
        keep_best(dq, run_deque(n, sv));
    }
    if (SvREFCNT(sv) != 1) {
        fprintf(stderr, "count mismatch: %u\n", (unsigned)SvREFCNT(sv));
        return 1;
    }

    printf("elements per operation: %ld; ns per element, first pass | best of five\n", n);
    printf("%-26s %8s %8s %7s | %8s %8s %7s\n", "operation", "Tarn", "deque", "ratio", "Tarn", "deque", "ratio");
    const struct { const char *name; double a1, d1, a, d; } rows[] = {
        {"push (append)", av1.push, dq1.push, av.push, dq.push},
        {"shift (take first)", av1.shift, dq1.shift, av.shift, dq.shift},
        {"unshift one + store at 0", av1.unshift, dq1.unshift, av.unshift, dq.unshift},
        {"pop (take last)", av1.pop, dq1.pop, av.pop, dq.pop},
    };
    for (const auto &r : rows)
        printf("%-26s %8.2f %8.2f %7.2f | %8.2f %8.2f %7.2f\n", r.name, r.a1, r.d1, r.a1 / r.d1, r.a, r.d, r.a / r.d);
    return 0;
}
