// deb.cpp: the debugging op loop and its helpers: a watch on one memory word, a trace line per op, a mark
// before each op's stack, and counts of the ops run by type.
#include <stdarg.h>

#include "tarn.h"

#define DEBUG_STACK_MARK 0x2
#define DEBUG_OP_TRACE 0x8
#define DEBUG_OP_PROFILE 0x40
#define DEBUG_IN_DEBUGGER 0x80000 /* also the statements compiled in the debugger's package */
#define DEBUG_STACK_ALL 0x100000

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

/* Whether the running statement belongs to the debugger and the flags leave it out of traces and counts. */
static bool S_skip_debugger_statement(void)
{
    return TL_curcop && TL_debstash && CopSTASH(TL_curcop) == TL_debstash && !(TL_debug & DEBUG_IN_DEBUGGER);
}

I32 Tarn_debstack(void)
{
    if (!S_skip_debugger_statement())
        TarnIO_printf(Tarn_TarnIO_stderr(), "    =>  ");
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
    TL_tainted = false;
    return 0;
}
