// deb.cpp: the debugging op loop and its helpers: a watch on one memory word, a trace line per op, a mark
// before each op's stack, and counts of the ops run by type.
#include <stdarg.h>

#include "tarn.h"
#include "startup.h"

#define DEBUG_STACK_MARK 0x2
#define DEBUG_OP_TRACE 0x8
#define DEBUG_OP_PROFILE 0x40
#define DEBUG_IN_DEBUGGER 0x80000 /* also the statements compiled in the debugger's package */
#define DEBUG_STACK_ALL 0x100000

#ifndef TARN_DEBUGGING
/* The trace writers of a build with -D tracing compiled in; here they write nothing. */
I32 Tarn_vdeb(const char *pat, va_list *args)
{
    TARN_UNUSED(pat);
    TARN_UNUSED(args);
    return 0;
}

I32 Tarn_deb(const char *pat, ...)
{
    TARN_UNUSED(pat);
    return 0;
}

I32 Tarn_debstackptrs(void)
{
    return 0;
}

I32 Tarn_deb_stack_all(void)
{
    return 0;
}
#endif

/* Whether the running statement belongs to the debugger and the flags leave it out of traces and counts. */
static bool S_skip_debugger_statement(void)
{
    return TL_curcop && TL_debstash && CopSTASH(TL_curcop) == TL_debstash && !(TL_debug & DEBUG_IN_DEBUGGER);
}

#ifdef TARN_DEBUGGING
/* The trace writers of a build with -D tracing: each line starts with the running statement's place. */
I32 Tarn_vdeb(const char *pat, va_list *args)
{
    TarnIO file = Tarn_TarnIO_stderr();
    const GV *const filegv = TL_curcop ? CopFILEGV(TL_curcop) : nullptr;
    const SV *const name = filegv && isGV_with_GP(filegv) && GvGP(filegv) ? GvSV(filegv) : nullptr;
    TarnIO_printf(file, "(%s:%ld)\t", name && SvPOK(name) ? SvPVX_const(name) : "",
                  TL_curcop ? (long)CopLINE(TL_curcop) : 0L);
    TarnIO_vprintf(file, pat, *args);
    return 0;
}

I32 Tarn_deb(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_vdeb(pat, &args);
    va_end(args);
    return 0;
}

/* The values from base + 1 to top, each marked before it with a "*" for every mark that points below it,
   then the end of the line. */
static void S_deb_values(SV **base, SV **top, const I32 *marks, const I32 *mark_top)
{
    TarnIO file = Tarn_TarnIO_stderr();
    const I32 *mark = marks + 1;
    for (SV **svp = base + 1; svp <= top; svp++) {
        for (; mark <= mark_top && base + *mark < svp; mark++)
            TarnIO_printf(file, "  *");
        TarnIO_printf(file, "  %s", Tarn_sv_peek(*svp));
    }
    for (; mark <= mark_top && base + *mark <= top; mark++)
        TarnIO_printf(file, "  *");
    TarnIO_printf(file, "\n");
}

I32 Tarn_debstackptrs(void)
{
    TarnIO_printf(Tarn_TarnIO_stderr(), "%8lx %8lx %8ld %8ld %8ld\n", (unsigned long)(UV)TL_curstack,
                  (unsigned long)(UV)TL_stack_base, (long)(TL_stack_sp - TL_stack_base),
                  (long)(TL_stack_max - TL_stack_base), (long)(TL_markstack_ptr - TL_markstack));
    return 0;
}

static const char *const S_stack_set_names[] = {"UNDEF",    "MAIN",    "MAGIC",    "SORT",    "SIGNAL",
                                                "OVERLOAD", "DESTROY", "WARNHOOK", "DIEHOOK", "REQUIRE"};

static const char *const S_context_names[] = {"NULL",     "WHEN",      "BLOCK",     "GIVEN",
                                             "LOOP_FOR", "LOOP_PLAIN", "LOOP_LAZYSV", "LOOP_LAZYIV",
                                             "SUB",      "FORMAT",    "EVAL",      "SUBST"};

/* Every stack set from the main one in, each with its type and its context records; the values of the
   current set. */
I32 Tarn_deb_stack_all(void)
{
    TarnIO file = Tarn_TarnIO_stderr();
    const STACK_SET *si = TL_curstackinfo;
    while (si->prev)
        si = si->prev;
    for (I32 depth = 0; si; si = si->next, depth++) {
        const bool known = si->type >= 0 && si->type < (I32)(sizeof S_stack_set_names / sizeof S_stack_set_names[0]);
        TarnIO_printf(file, "STACK %ld: %s\n", (long)depth, known ? S_stack_set_names[si->type] : "UNKNOWN");
        for (I32 ix = 0; ix <= si->cx_top; ix++) {
            const unsigned type = CxTYPE(&si->contexts[ix]);
            TarnIO_printf(file, "  CX %ld: %s\n", (long)ix,
                          type < sizeof S_context_names / sizeof S_context_names[0] ? S_context_names[type] : "UNKNOWN");
        }
        if (si == TL_curstackinfo)
            break;
    }
    TarnIO_printf(file, "    =>  ");
    S_deb_values(TL_stack_base, TL_stack_sp, TL_markstack, TL_markstack_ptr);
    return 0;
}
#endif

I32 Tarn_debstack(void)
{
    if (S_skip_debugger_statement())
        return 0;
    TarnIO_printf(Tarn_TarnIO_stderr(), "    =>  ");
#ifdef TARN_DEBUGGING
    S_deb_values(TL_stack_base, TL_stack_sp, TL_markstack, TL_markstack_ptr);
#endif
    return 0;
}

void Tarn_watch(char **addr)
{
    TL_watchaddr = addr;
    TL_watchok = *addr;
    TarnIO_printf(Tarn_TarnIO_stderr(), "WATCHING, %lx is currently %lx\n", (unsigned long)(UV)TL_watchaddr,
                  (unsigned long)(UV)TL_watchok);
}

/* The sub whose pad holds the lexicals of the running code: that of the innermost sub, format or eval
   context, or the main program's at the bottom of the main stack set. */
static CV *S_deb_curcv(I32 ix)
{
    for (; ix >= 0; ix--) {
        const CX_FRAME *const cx = &cxstack[ix];
        if (CxTYPE(cx) == CXt_SUB)
            return cx->cx_blk.u.cx_sub.code;
        if (CxTYPE(cx) == CXt_FORMAT)
            return cx->cx_blk.u.cx_format.code;
        if (CxTYPE(cx) == CXt_EVAL && !CxTRYBLOCK(cx))
            return TL_compcv;
        if (ix == 0 && TL_curstackinfo->type == TARNSI_MAIN)
            return TL_main_cv;
    }
    return nullptr;
}

I32 Tarn_debop(const OP *o)
{
    if (S_skip_debugger_statement())
        return 0;
    TarnIO file = Tarn_TarnIO_stderr();
    Tarn_deb("%s", o->op_type == OP_CUSTOM ? Tarn_custom_op_name(o) : TL_op_name[o->op_type]);
    if (const char *const fast = Tarn_op_fast_name(o))
        TarnIO_printf(file, "[fast=%s]", fast);
    switch (o->op_type) {
    case OP_CONST:
    case OP_HINTSEVAL:
        TarnIO_printf(file, "(%s)", Tarn_sv_peek(cSVOPx(o)->op_sv));
        break;
    case OP_GVSV:
    case OP_GV: {
        const GV *const gv = (const GV *)cSVOPx(o)->op_sv;
        if (gv) {
            SV *const name = Tarn_sv_newmortal();
            Tarn_gv_fullname4(name, gv, nullptr, true);
            TarnIO_printf(file, "(%s)", SvOK(name) ? SvPVX_const(name) : "");
        }
        else {
            TarnIO_printf(file, "(NULL)");
        }
        break;
    }
    case OP_PADSV:
    case OP_PADAV:
    case OP_PADHV: {
        CV *const cv = S_deb_curcv(cxstack_ix);
        SV *namesv = nullptr;
        if (cv && CvPADLIST(cv)) {
            AV *const names = PadlistNAMES(CvPADLIST(cv));
            if ((SSize_t)o->op_targ <= AvFILLp(names))
                namesv = AvARRAY(names)[o->op_targ];
        }
        if (namesv && namesv != &TL_sv_undef && SvPOK(namesv))
            TarnIO_printf(file, "(%s)", SvPVX_const(namesv));
        else
            TarnIO_printf(file, "[%lu]", (unsigned long)o->op_targ);
        break;
    }
    default:
        break;
    }
    TarnIO_printf(file, "\n");
    return 0;
}

static void S_debprof(const OP *o)
{
    if (S_skip_debugger_statement())
        return;
    if (!TL_profiledata)
        TL_profiledata = (U32 *)Tarn_safesyscalloc(MAXO, sizeof(U32));
    TL_profiledata[o->op_type]++;
}

void Tarn_debprofdump(void)
{
    if (!TL_profiledata)
        return;
    for (unsigned i = 0; i < MAXO; i++)
        if (TL_profiledata[i])
            TarnIO_printf(Tarn_TarnIO_stderr(), "%5lu %s\n", (unsigned long)TL_profiledata[i], TL_op_name[i]);
}

int Tarn_runops_debug(void)
{
    if (!TL_op) {
        Tarn_ck_warner_d(packWARN(WARN_DEBUGGING), "NULL OP IN RUN");
        return 0;
    }
    const I32 free_depth = Tarn_runops_enter();
    do {
        if (UNLIKELY(TL_sig_pending))
            Tarn_despatch_signals();
        if (TL_debug) {
            if (TL_watchaddr && *TL_watchaddr != TL_watchok)
                TarnIO_printf(Tarn_TarnIO_stderr(), "WARNING: %lx changed from %lx to %lx\n",
                              (unsigned long)(UV)TL_watchaddr, (unsigned long)(UV)TL_watchok,
                              (unsigned long)(UV)*TL_watchaddr);
            if (TL_debug & DEBUG_STACK_MARK) {
                if (TL_debug & DEBUG_STACK_ALL) {
                    TarnIO_printf(Tarn_TarnIO_stderr(), "\n");
                    Tarn_deb_stack_all();
                }
                else {
                    Tarn_debstack();
                }
            }
            if (TL_debug & DEBUG_OP_TRACE)
                Tarn_debop(TL_op);
            if (TL_debug & DEBUG_OP_PROFILE)
                S_debprof(TL_op);
        }
    } while ((TL_op = TL_op->op_ppaddr()));
    Tarn_runops_leave(free_depth);
    return 0;
}
