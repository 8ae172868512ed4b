// pp_ops.cpp: the hot operator ops run in a loop of the op loop, beside a plain C loop doing the same
// arithmetic on 64-bit integers and doubles with the same overflow checks, in the same run. Prints
// nanoseconds per loop iteration (the best of five passes).
#include <cstdio>
#include <cstdlib>

#include "oploop_bench.h"
#include "pp.h"

struct Body {
    const char *name;
    Tarn_ppaddr_t fn;
    U8 flags;
    SV *left;
    SV *right;
};

/* Runs left, right, the op and the loop end `rounds` times; nanoseconds per round, best of five. */
static double time_body(const Body &b, long rounds)
{
    SVOP ops[4] = {};
    ops[0].op_ppaddr = Tarn_pp_const;
    ops[0].op_sv = b.left;
    ops[1].op_ppaddr = Tarn_pp_const;
    ops[1].op_sv = b.right;
    ops[2].op_ppaddr = b.fn;
    ops[2].op_flags = b.flags;
    ops[2].op_targ = 1;
    ops[3].op_ppaddr = bench_again;
    for (int i = 0; i < 3; i++)
        ops[i].op_next = (OP *)&ops[i + 1];
    double best = 1e30;
    for (int pass = 0; pass < 5; pass++) {
        Tarn_sv_setiv(b.flags & OPf_STACKED ? b.left : TL_curpad[1], 0);
        if (b.fn == Tarn_pp_concat && (b.flags & OPf_STACKED))
            Tarn_sv_setpvn(b.left, "", 0);
        const double t = bench_pass((OP *)&ops[0], rounds);
        if (t < best)
            best = t;
    }
    return best;
}

/* The same work in C: an exact add that checks for overflow, a float add, an equality test. */
static double time_c(int kind, long rounds)
{
    double best = 1e30;
    for (int pass = 0; pass < 5; pass++) {
        volatile int64_t acc = 0;
        volatile double facc = 0.0;
        volatile int64_t one = 1;
        volatile double half = 0.5;
        volatile long hits = 0;
        const double t0 = now_ns();
        for (long i = 0; i < rounds; i++) {
            if (kind == 0) {
                int64_t r;
                if (__builtin_add_overflow((int64_t)acc, (int64_t)one, &r))
                    facc = (double)acc + (double)one;
                else
                    acc = r;
            }
            else if (kind == 1)
                facc = facc + half;
            else
                hits = hits + ((int64_t)acc == (int64_t)one);
        }
        const double t = (now_ns() - t0) / (double)rounds;
        if (t < best)
            best = t;
    }
    return best;
}

int main(int argc, char **argv)
{
    const long rounds = argc > 1 ? atol(argv[1]) : 5000000;
    U8 *interp = tarn_alloc();
    tarn_construct(interp);
    SV *pad[3] = {nullptr, Tarn_newSV(0), Tarn_newSV(0)};
    SvFLAGS(pad[1]) |= SVs_PADTMP;
    SvFLAGS(pad[2]) |= SVs_PADMY;
    TL_curpad = pad;
    COP cop = {};
    TL_curcop = &cop;

    SV *const x = pad[2];
    const Body bodies[] = {
        {"$x += 1 (integers)", Tarn_pp_add, OPf_STACKED, x, Tarn_newSViv(1)},
        {"$x += 0.5 (floats)", Tarn_pp_add, OPf_STACKED, x, Tarn_newSVnv(0.5)},
        {"$a - $b into a temporary", Tarn_pp_subtract, 0, Tarn_newSViv(1000), Tarn_newSViv(7)},
        {"$a * $b into a temporary", Tarn_pp_multiply, 0, Tarn_newSViv(123456), Tarn_newSViv(654321)},
        {"$a == $b", Tarn_pp_eq, 0, Tarn_newSViv(5), Tarn_newSViv(5)},
        {"$a . $b into a temporary", Tarn_pp_concat, 0, Tarn_newSVpvn("abc", 3), Tarn_newSVpvn("def", 3)},
    };
    printf("rounds: %ld; ns per round (push, push, op, loop end), best of five\n", rounds);
    for (const Body &b : bodies)
        printf("  %-28s %6.2f\n", b.name, time_body(b, rounds));
    printf("C baselines:\n");
    printf("  %-28s %6.2f\n", "checked int64 add", time_c(0, rounds));
    printf("  %-28s %6.2f\n", "double add", time_c(1, rounds));
    printf("  %-28s %6.2f\n", "int64 compare", time_c(2, rounds));
    return 0;
}
