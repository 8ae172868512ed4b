// sub_call.cpp: sub calls run in a loop of the op loop (a compiled sub returning its first argument, one
// called in void context with three arguments, a native sub returning its argument), beside a C loop
// calling a function through a pointer, in the same run. Prints nanoseconds per call (the best of five).
#include <cstdio>
#include <cstdlib>

#include "oploop_bench.h"
#include "pp.h"

/* The loop's end also frees the temporaries a call left (its copied result). */
static OP *sub_again(void)
{
    FREETMPS;
    return bench_again();
}

/* The compiled sub's body: $_[0], as an element fetch of @_ would push it. */
static OP *body_first_arg(void)
{
    AV *const args = GvAV(TL_defgv);
    *++TL_stack_sp = AvFILLp(args) >= 0 ? AvARRAY(args)[0] : &TL_sv_undef;
    return TL_op->op_next;
}

/* A compiled sub as sub definition leaves one: a body, its exit op, a pad list whose pad at depth 1 holds
   @_ in slot 0. */
static CV *make_sub(OP *body, OP *leave)
{
    CV *const cv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    AV *const padlist = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    AV *const pad = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    AV *const args = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    AvREIFY_only(args);
    Tarn_av_store(pad, 0, MUTABLE_SV(args));
    Tarn_av_store(padlist, 0, Tarn_newSV_type(SVt_PVAV));
    Tarn_av_store(padlist, 1, MUTABLE_SV(pad));
    CvPADLIST(cv) = (PADLIST *)padlist;
    leave->op_ppaddr = Tarn_pp_leavesub;
    body->op_next = leave;
    CvROOT(cv) = leave;
    CvSTART(cv) = body;
    return cv;
}

static void xs_first_arg(CV *cv)
{
    dXSARGS;
    (void)cv;
    if (!items)
        ST(0) = &TL_sv_undef;
    XSRETURN(1);
}

struct Call {
    const char *name;
    SV *sub;
    int nargs;
    U8 want;
};

/* Runs pushmark, the arguments, the sub, entersub and the loop end `rounds` times; nanoseconds per call. */
static double time_call(const Call &c, long rounds)
{
    SVOP ops[8] = {};
    int n = 0;
    ops[n++].op_ppaddr = Tarn_pp_pushmark;
    for (int i = 0; i < c.nargs; i++) {
        ops[n].op_ppaddr = Tarn_pp_const;
        ops[n++].op_sv = Tarn_newSViv(i + 1);
    }
    ops[n].op_ppaddr = Tarn_pp_const;
    ops[n++].op_sv = c.sub;
    ops[n].op_ppaddr = Tarn_pp_entersub;
    ops[n].op_type = OP_ENTERSUB;
    ops[n++].op_flags = (U8)(c.want | OPf_STACKED);
    ops[n++].op_ppaddr = sub_again;
    for (int i = 0; i + 1 < n; i++)
        ops[i].op_next = (OP *)&ops[i + 1];
    return bench_best_pass((OP *)&ops[0], rounds);
}

/* The same count of calls in C, through a pointer the compiler cannot see through. */
[[gnu::noinline]] static long c_first_arg(const long *args, int n)
{
    return n ? args[0] : 0;
}
static double time_c(long rounds)
{
    long (*volatile fn)(const long *, int) = c_first_arg;
    const long args[1] = {1};
    double best = 1e30;
    for (int pass = 0; pass < 5; pass++) {
        volatile long acc = 0;
        const double t0 = now_ns();
        for (long i = 0; i < rounds; i++)
            acc = acc + fn(args, 1);
        const double t = (now_ns() - t0) / (double)rounds;
        if (t < best)
            best = t;
    }
    return best;
}

int main(int argc, char **argv)
{
    const long rounds = argc > 1 ? atol(argv[1]) : 2000000;
    U8 *interp = tarn_alloc();
    tarn_construct(interp);
    TL_curstash = TL_defstash = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
    GV *const maingv = Tarn_gv_fetchpvn_flags("main::", 6, GVarg_ADD, SVt_PVHV);
    GvHV(maingv) = MUTABLE_HV(SvREFCNT_inc(TL_defstash));
    Tarn_hv_name_set(TL_defstash, "main", 4, 0);
    TL_defgv = Tarn_gv_fetchpvn_flags("_", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PVAV);
    Tarn_gv_add_by_type(TL_defgv, SVt_PVAV);
    COP cop = {};
    TL_curcop = &cop;
    ENTER;
    SAVETMPS;

    OP body = {}, leave = {};
    CV *const compiled = make_sub(&body, &leave);
    body.op_ppaddr = body_first_arg;
    CV *const native = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    CvXSUB(native) = xs_first_arg;
    CvFLAGS(native) |= CVf_ISXSUB;

    const Call calls[] = {
        {"compiled f(1), scalar", MUTABLE_SV(compiled), 1, OPf_WANT_SCALAR},
        {"compiled f(1, 2, 3), void", MUTABLE_SV(compiled), 3, OPf_WANT_VOID},
        {"native f(1), scalar", MUTABLE_SV(native), 1, OPf_WANT_SCALAR},
    };
    printf("rounds: %ld; ns per call (pushmark, arguments, sub, entersub, body, loop end), best of five\n", rounds);
    for (const Call &c : calls)
        printf("  %-28s %6.2f\n", c.name, time_call(c, rounds));
    printf("C baseline:\n");
    printf("  %-28s %6.2f\n", "call through a pointer", time_c(rounds));
    return 0;
}
