// Dumpview.cpp: binds the core's value and op dumps to standard error, reference counts read and changed by
// hand, a report of the pad memory of every compiled sub, and the switch between the op loops.
#include "tarn/ext.h"
// Lets scripts look into the interpreter: value dumps and pad reports go to standard error, while
// reference counts, globs and the op loop's state come back as return values. Dump and DumpArray
// both go through S_dump, which reads the script's settings afresh and fixes the dump indent for
// the length of one dump. DeadCode walks the chain of value arenas and hands each compiled sub to
// S_dead_sub, which prints its pads and adds them to a grand total. Boot registers all entry
// points from one table, whose last column tells apart the subs that share a body.
#define TARN_XS_VERSION "1.04"

/* The dumps' settings, read at each call from the script's package variables when they exist. */
static STRLEN S_pv_limit(void)
{
    // The 0 asks for the variable only if it exists, so a missing one comes back null and counts
    // as a limit of 0.
    SV *const sv = Tarn_get_sv("Dumpview::pv_limit", 0);
    return sv ? (STRLEN)SvIV(sv) : 0;
}

static bool S_dump_ops(void)
{
    SV *const sv = Tarn_get_sv("Dumpview::dump_ops", 0);
    return sv && SvTRUE(sv);
}

static void S_dump(SV *sv, I32 lim)
{
    const STRLEN pv_lim = S_pv_limit();
    const bool dumpop = S_dump_ops();
    // The indent is interpreter-wide state that DumpProg also reports, so it is put back once the
    // dump is done.
    const I32 save_dumpindent = TL_dumpindent;
    TL_dumpindent = 2;
    Tarn_do_sv_dump(0, Tarn_TarnIO_stderr(), sv, 0, lim, dumpop, pv_lim);
    TL_dumpindent = save_dumpindent;
}

TARN_XS(XS_Dumpview_mstat)
{
    if (items > 1)
        Tarn_croak_xs_usage(cv, "str=\"Dumpview::mstat: \"");
    const char *const str = items > 0 ? SvPV_nolen(ST(0)) : "Dumpview::mstat: ";
    TarnIO_printf(Tarn_TarnIO_stderr(), "%s: tarn not compiled with MYMALLOC\n", str);
    XSRETURN_EMPTY;
}

/* fill_mstats (0), mstats_fillhash (1), mstats2hash (2): there is no private allocator to report on. */
TARN_XS(XS_Dumpview_fill_mstats)
{
    dXSI32;
    // Index 2 takes two or three arguments, the other two indexes one or two. A call with a
    // fitting count still ends in the croak below.
    if (ix == 2 ? items < 2 || items > 3 : items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, ix == 2 ? "sv, rv, level= 0" : "sv, level= 0");
    Tarn_croak("Cannot report mstats without Tarn malloc");
}

TARN_XS(XS_Dumpview_Dump)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "sv, lim=4");
    S_dump(ST(0), items > 1 ? (I32)SvIV(ST(1)) : 4);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Dumpview_DumpArray)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "lim, ...");
    const I32 lim = (I32)SvIV(ST(0));
    for (I32 i = 1; i < items; i++) {
        // ST(0) is the limit, so the element at ST(1) is printed as number 0. The address printed
        // is that of the stack's scalar itself.
        TarnIO_printf(Tarn_TarnIO_stderr(), "Elt No. %ld  0x%lx\n", (long)(i - 1), (unsigned long)ST(i));
        S_dump(ST(i), lim);
    }
    XSRETURN_EMPTY;
}

TARN_XS(XS_Dumpview_DumpProg)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    Tarn_warn("dumpindent is %d", (int)TL_dumpindent);
    if (TL_main_root)
        Tarn_op_dump(TL_main_root);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Dumpview_SvREFCNT)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    // The count is that of the argument scalar itself; a reference is not followed to what it
    // points at.
    XSRETURN_IV(SvREFCNT(ST(0)));
}

TARN_XS(XS_Dumpview_SvREFCNT_inc)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    SvREFCNT_inc_simple_void_NN(ST(0));
    XSRETURN(1);
}

/* Lowering a live value's count to zero frees it while the script still uses it: that is what the
   function is for, and it can corrupt the interpreter. */
TARN_XS(XS_Dumpview_SvREFCNT_dec)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    SvREFCNT_dec(ST(0));
    XSRETURN(1);
}

/* The pad report of one sub: per level, the references and strings its pad and its @_ hold. */
struct dead_totals {
    int refs, strings, strings_bytes, args, args_bytes;
};

// Walks the sub's pads level by level, printing a line for each and summing them into tot, which
// is added to grand only at the end. A sub that returns early therefore adds nothing to the grand
// total.
static void S_dead_sub(CV *cv, struct dead_totals *grand)
{
    TarnIO const err = Tarn_TarnIO_stderr();
    Tarn_do_gvgv_dump(0, err, "GVGV::GV", CvGV(cv));
    // A nonzero depth means the sub is running now, so its pads are in use and are not measured.
    if (CvDEPTH(cv)) {
        TarnIO_printf(err, "  busy\n");
        return;
    }
    PADLIST *const padlist = CvPADLIST(cv);
    if (!padlist)
        return;
    SV **const svp = PadlistARRAY(padlist);
    struct dead_totals tot = {0, 0, 0, 0, 0};
    bool dumpit = false;
    // Entry 0 of the padlist holds the names, not values, so the levels start at 1; each further
    // level serves one deeper recursion.
    for (I32 levelm = 1; levelm <= PadlistMAX(padlist); levelm++) {
        AV *const padav = (AV *)svp[levelm];
        SV **const pad = padav ? AvARRAY(padav) : nullptr;
        AV *const argav = pad ? (AV *)pad[0] : nullptr;
        // Slot 0 of a pad is the sub's @_. A level without one is reported as a template and left
        // out of the counts.
        if (!argav || (SV *)argav == &TL_sv_undef) {
            TarnIO_printf(err, "    closure-template\n");
            continue;
        }
        struct dead_totals lev = {0, 0, 0, 0, 0};
        // Sized by the slots allocated, not those filled: an AvMAX of 3 gives 32 bytes even when
        // @_ is empty.
        lev.args = 8 * (int)(AvMAX(argav) + 1);
        if (AvREAL(argav)) {
            /* every element, the last one too */
            for (SSize_t j = 0; j <= AvFILL(argav); j++) {
                SV *const elt = AvARRAY(argav)[j];
                if (!elt)
                    continue;
                if (SvROK(elt)) {
                    TarnIO_printf(err, "     ref in args!\n");
                    lev.refs++;
                } else if (SvTYPE(elt) >= SVt_PV && SvLEN(elt)) {
                    // The buffer is split among the value's owners: 64 bytes held by a scalar with
                    // a count of 2 add 32 here.
                    lev.args_bytes += (int)(SvLEN(elt) / SvREFCNT(elt));
                }
            }
        }
        // Starts at 1 because slot 0 is the @_ handled above.
        for (SSize_t j = 1; j <= AvFILL(padav); j++) {
            SV *const sv = pad[j];
            if (!sv)
                continue;
            if (SvROK(sv)) {
                lev.refs++;
                Tarn_do_sv_dump(0, err, sv, 0, 4, false, 0);
                dumpit = true;
            } else if (SvTYPE(sv) >= SVt_PVAV) {
                // Containers rank above SVt_PV too, so this branch must come before the string
                // test. Those that are the sub's own `my` variables are expected and not counted;
                // the others count as references and are dumped.
                if (!SvPADMY(sv)) {
                    lev.refs++;
                    Tarn_do_sv_dump(0, err, sv, 0, 4, false, 0);
                    dumpit = true;
                }
            } else if (SvTYPE(sv) >= SVt_PV && SvLEN(sv)) {
                lev.strings++;
                lev.strings_bytes += (int)(SvLEN(sv) / SvREFCNT(sv));
            }
        }
        // After "strings:" the bytes come first and the count second, so "120 in 3" means 120
        // bytes held by 3 strings.
        TarnIO_printf(err, "    level %i: refs: %i, strings: %i in %i,\targsarray: %i, argsstrings: %i\n", (int)levelm,
                      lev.refs, lev.strings_bytes, lev.strings, lev.args, lev.args_bytes);
        tot.refs += lev.refs;
        tot.strings += lev.strings;
        tot.strings_bytes += lev.strings_bytes;
        tot.args += lev.args;
        tot.args_bytes += lev.args_bytes;
        if (dumpit)
            Tarn_do_sv_dump(0, err, (SV *)cv, 0, 2, false, 0);
    }
    // With a single level the total would only repeat the line already printed.
    if (PadlistMAX(padlist) > 1) {
        TarnIO_printf(err, "  total: refs: %i, strings: %i in %i,\targsarrays: %i, argsstrings: %i\n", tot.refs,
                      tot.strings_bytes, tot.strings, tot.args, tot.args_bytes);
    }
    grand->refs += tot.refs;
    grand->strings += tot.strings;
    grand->strings_bytes += tot.strings_bytes;
    grand->args += tot.args;
    grand->args_bytes += tot.args_bytes;
}

TARN_XS(XS_Dumpview_DeadCode)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    struct dead_totals grand = {0, 0, 0, 0, 0};
    // The first slot of each arena is its header: its SvANY links to the next arena and its
    // reference count holds the number of slots. The scan therefore starts at slot 1.
    for (SV *sva = TL_sv_arenaroot; sva; sva = (SV *)SvANY(sva)) {
        const SV *const svend = &sva[SvREFCNT(sva)];
        for (SV *sv = sva + 1; sv < svend; ++sv) {
            // A slot with a count of zero is free and holds no live sub.
            if (SvTYPE(sv) != SVt_PVCV || !SvREFCNT(sv))
                continue;
            CV *const sub = (CV *)sv;
            // Subs written in C have no pads to report, a sub without a glob has no name to print,
            // and one without a root has no compiled body.
            if ((CvFLAGS(sub) & CVf_ISXSUB) || !CvGV(sub) || !CvROOT(sub))
                continue;
            S_dead_sub(sub, &grand);
        }
    }
    TarnIO_printf(Tarn_TarnIO_stderr(), "total: refs: %i, strings: %i in %i\targsarray: %i, argsstrings: %i\n",
                  grand.refs, grand.strings_bytes, grand.strings, grand.args, grand.args_bytes);
    EXTEND(sp, 1);
    // The new array's only count passes to the reference, and the mortal reference frees both
    // later. The caller gets an empty array; the report itself is what was printed.
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newRV_noinc((SV *)Tarn_newAV())));
}

TARN_XS(XS_Dumpview_CvGV)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "cv");
    SV *const sv = ST(0);
    // The glob belongs to the sub, so its count is raised before it is made mortal; otherwise the
    // mortal's release would take away the sub's own count.
    if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV && CvGV((CV *)SvRV(sv)))
        XSRETURN_SV(Tarn_sv_2mortal(SvREFCNT_inc((SV *)CvGV((CV *)SvRV(sv)))));
    XSRETURN_UNDEF;
}

TARN_XS(XS_Dumpview_runops_debug)
{
    if (items > 1)
        Tarn_croak_xs_usage(cv, "flag= -1");
    // Read before the switch, so the caller gets the earlier state and can restore it.
    const bool was_debug = TL_runops == Tarn_runops_debug;
    const IV flag = items > 0 ? SvIV(ST(0)) : -1;
    // A negative flag, the default, only asks; 0 picks the standard loop and a positive one the
    // debugging loop.
    if (flag >= 0)
        TL_runops = flag ? Tarn_runops_debug : Tarn_runops_standard;
    XSRETURN_SV(was_debug ? &TL_sv_yes : &TL_sv_no);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Dumpview::mstat", XS_Dumpview_mstat, nullptr, 0},
    {"Dumpview::fill_mstats", XS_Dumpview_fill_mstats, nullptr, 0},
    {"Dumpview::mstats_fillhash", XS_Dumpview_fill_mstats, "\\%;$", 1},
    {"Dumpview::mstats2hash", XS_Dumpview_fill_mstats, "$\\%;$", 2},
    {"Dumpview::Dump", XS_Dumpview_Dump, nullptr, 0},
    {"Dumpview::DumpArray", XS_Dumpview_DumpArray, nullptr, 0},
    {"Dumpview::DumpProg", XS_Dumpview_DumpProg, nullptr, 0},
    {"Dumpview::SvREFCNT", XS_Dumpview_SvREFCNT, nullptr, 0},
    {"Dumpview::SvREFCNT_inc", XS_Dumpview_SvREFCNT_inc, nullptr, 0},
    {"Dumpview::SvREFCNT_dec", XS_Dumpview_SvREFCNT_dec, nullptr, 0},
    {"Dumpview::DeadCode", XS_Dumpview_DeadCode, nullptr, 0},
    {"Dumpview::CvGV", XS_Dumpview_CvGV, nullptr, 0},
    {"Dumpview::runops_debug", XS_Dumpview_runops_debug, nullptr, 0},
};

TARN_BOOT(Dumpview)
{
    TARN_XS_REGISTER(S_subs, "Dumpview");
    TARN_BOOT_DONE;
}
