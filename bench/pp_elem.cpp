// pp_elem.cpp: the element ops, array flattening and the foreach step run in a loop of the op loop, beside a
// plain C loop doing the same reads in the same run. Prints nanoseconds per loop iteration (best of five).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "oploop_bench.h"
#include "pp.h"

/* Up to three ops and the loop end, run `rounds` times; nanoseconds per round, best of five. */
struct Step {
    Tarn_ppaddr_t fn;
    // What Tarn_pp_const pushes; null in the steps that take their operands from the stack or the
    // pad.
    SV *sv;
    U8 flags;
    // Holds the element number for the aelemfast step, 3 for $a[3]; zero in the other steps.
    U8 priv;
    // An index into the pad that main installs as TL_curpad: 2 picks the array there, 1 the
    // temporary.
    PADOFFSET targ;
    I32 type;
};
static double time_ops(const Step *steps, int n, long rounds)
{
    // Room for three steps and the loop end, so n must not exceed 3; the zero fill leaves unset
    // fields of the loop end's op clear.
    SVOP ops[4] = {};
    for (int i = 0; i < n; i++) {
        ops[i].op_ppaddr = steps[i].fn;
        ops[i].op_sv = steps[i].sv;
        ops[i].op_flags = steps[i].flags;
        ops[i].op_private = steps[i].priv;
        ops[i].op_targ = steps[i].targ;
        ops[i].op_type = steps[i].type;
        // The last step links to ops[n], the loop end: with n = 2 the chain is ops[0], ops[1],
        // ops[2]. The loop end needs no link, since bench_again returns the first op itself or
        // null.
        ops[i].op_next = (OP *)&ops[i + 1];
    }
    ops[n].op_ppaddr = bench_again;
    return bench_best_pass((OP *)&ops[0], rounds);
}

/* The baselines: an indexed read, a string-keyed lookup, a block copy of 100 pointers, a counted step. */
static double time_c(int kind, long rounds)
{
    static void *from[100], *to[100];
    // The same two keys as the hash in main; map and key are built before the clock starts, so a
    // round pays for the lookup alone.
    std::unordered_map<std::string, long> map{{"key", 1}, {"other", 2}};
    const std::string key = "key";
    double best = 1e30;
    for (int pass = 0; pass < 5; pass++) {
        // Volatile, so the compiler must store a result every round and cannot drop the loop; the
        // volatile index likewise has to be loaded again for each read.
        volatile long sink = 0;
        volatile long index = 3;
        long cur = 0;
        const double t0 = now_ns();
        for (long i = 0; i < rounds; i++) {
            if (kind == 0)
                sink = (long)(size_t)from[index];
            else if (kind == 1)
                sink = map.find(key)->second;
            else if (kind == 2) {
                memcpy(to, from, sizeof from);
                // Reading the last copied slot makes the result depend on the copy.
                sink = (long)(size_t)to[99];
            }
            else
                sink = ++cur;
        }
        const double t = (now_ns() - t0) / (double)rounds;
        if (t < best)
            best = t;
        (void)sink;
    }
    return best;
}

int main(int argc, char **argv)
{
    const long rounds = argc > 1 ? atol(argv[1]) : 5000000;
    U8 *interp = tarn_alloc();
    tarn_construct(interp);
    // Slot numbers matter here: the steps below name these entries through targ. Slot 0 stays null
    // because a targ of 0 stands for no pad entry.
    SV *pad[4] = {nullptr, Tarn_newSV(0), Tarn_newSV_type(SVt_PVAV), Tarn_newSV_type(SVt_PVHV)};
    SvFLAGS(pad[1]) |= SVs_PADTMP;
    TL_curpad = pad;
    COP cop = {};
    TL_curcop = &cop;

    AV *const av = MUTABLE_AV(pad[2]);
    for (I32 i = 0; i < 100; i++)
        Tarn_av_store(av, i, Tarn_newSViv(i));
    HV *const hv = MUTABLE_HV(pad[3]);
    hv_store(hv, "key", 3, Tarn_newSViv(1), 0);
    hv_store(hv, "other", 5, Tarn_newSViv(2), 0);
    SV *const index = Tarn_newSViv(3);
    SV *const key = Tarn_newSVpvn_share("key", 3, 0);
    SV *const ref = Tarn_newRV(MUTABLE_SV(av));

    const Step fast[] = {{Tarn_pp_aelemfast, nullptr, OPf_SPECIAL, 3, 2, OP_AELEMFAST}};
    // The array is pushed directly as a constant, so the figure covers two pushes, the fetch and
    // the loop end. The hash step below is built the same way.
    const Step aelem[] = {{Tarn_pp_const, MUTABLE_SV(av), 0, 0, 0, OP_CONST},
                          {Tarn_pp_const, index, 0, 0, 0, OP_CONST},
                          {Tarn_pp_aelem, nullptr, OPf_WANT_SCALAR, 0, 0, OP_AELEM}};
    const Step helem[] = {{Tarn_pp_const, MUTABLE_SV(hv), 0, 0, 0, OP_CONST},
                          {Tarn_pp_const, key, 0, 0, 0, OP_CONST},
                          {Tarn_pp_helem, nullptr, OPf_WANT_SCALAR, 0, 0, OP_HELEM}};
    // The array's 100 elements land on the stack each round; the reset of TL_stack_sp in
    // bench_again keeps them from piling up over the rounds.
    const Step flatten[] = {{Tarn_pp_const, ref, 0, 0, 0, OP_CONST},
                            {Tarn_pp_rv2av, nullptr, OPf_WANT_LIST, 0, 1, OP_RV2AV}};

    printf("rounds: %ld; ns per round (the ops, loop end), best of five\n", rounds);
    printf("  %-36s %6.2f\n", "$a[3], constant subscript (aelemfast)", time_ops(fast, 1, rounds));
    printf("  %-36s %6.2f\n", "$a[$i] (aelem)", time_ops(aelem, 3, rounds));
    printf("  %-36s %6.2f\n", "$h{key}, shared key (helem)", time_ops(helem, 3, rounds));
    printf("  %-36s %6.2f\n", "@$ref of 100 elements (rv2av)", time_ops(flatten, 2, rounds));

    /* foreach over 1 .. a very large number: one iter step per round */
    SV *var = Tarn_newSV(0);
    CX_FRAME *cx;
    // Not named again in this function: the PUSHBLOCK macro picks it up from the enclosing scope.
    const I32 gimme = G_VOID;
    PUSHBLOCK(cx, CXt_LOOP_LAZYIV, TL_stack_sp);
    // The frame keeps the address of this local, so it has to come off the context stack before
    // main returns.
    cx->cx_blk.u.cx_loop.iter_var = &var;
    cx->cx_blk.u.cx_loop.state.lazyiv.range_cur = 1;
    // The frame is set up once and the range is not rewound between passes, so the end must lie
    // beyond all five: 5 * 5000000 = 25 million steps by default.
    cx->cx_blk.u.cx_loop.state.lazyiv.range_end = IV_MAX;
    const Step iter[] = {{Tarn_pp_iter, nullptr, 0, 0, 0, OP_ITER}};
    printf("  %-36s %6.2f\n", "foreach step over an integer range", time_ops(iter, 1, rounds));
    // Takes the frame off by hand, as no loop-leaving op runs here.
    cxstack_ix--;

    printf("C baselines:\n");
    printf("  %-36s %6.2f\n", "indexed pointer read", time_c(0, rounds));
    printf("  %-36s %6.2f\n", "unordered_map<string> find", time_c(1, rounds));
    printf("  %-36s %6.2f\n", "memcpy of 100 pointers", time_c(2, rounds));
    printf("  %-36s %6.2f\n", "counter step", time_c(3, rounds));
    return 0;
}
