// pp_caller.cpp: what the running code can learn of its callers (caller, with @DB::args for the debugger),
// reset of variables by letter, the debugger's statement op, and logical xor.
#include "tarn.h"
#include "startup.h"
#include "pp.h"

/* ---- caller ---- */

/* The sub a sub, format or eval record runs: the eval record keeps it in a field of its own. */
static CV *S_record_cv(const CX_FRAME *cx)
{
    switch (CxTYPE(cx)) {
    case CXt_SUB:
        return cx->cx_blk.u.cx_sub.code;
    case CXt_FORMAT:
        return cx->cx_blk.u.cx_format.code;
    case CXt_EVAL:
        return cx->cx_blk.u.cx_eval.code;
    default:
        return nullptr;
    }
}

/* The debugger's wrapper of sub calls, when there is one: its frames are not the script's. */
static CV *S_db_wrapper(void)
{
    return TL_DBsub ? GvCV(TL_DBsub) : nullptr;
}

/* The record `count` sub, format or eval frames up, searching down through the stack sets to the main one;
   null beyond the outermost. *sip gets the stack set that holds it. */
static const CX_FRAME *S_caller_record(I32 count, STACK_SET **sip)
{
    CV *const wrapper = S_db_wrapper();
    STACK_SET *si = TL_curstackinfo;
    I32 cxix = Tarn_dopoptosub_at(si->contexts, si->cx_top);
    for (;;) {
        while (cxix < 0 && si->type != TARNSI_MAIN && si->prev) {
            si = si->prev;
            cxix = Tarn_dopoptosub_at(si->contexts, si->cx_top);
        }
        if (cxix < 0)
            return nullptr;
        if (wrapper && S_record_cv(&si->contexts[cxix]) == wrapper)
            count++;
        if (!count)
            break;
        count--;
        cxix = Tarn_dopoptosub_at(si->contexts, cxix - 1);
    }
    *sip = si;
    return &si->contexts[cxix];
}

/* @DB::args gets the arguments of the call, those already shifted off @_ included. It takes a count on
   each: the caller's values may be gone long before the debugger reads the array. What it held before is
   released at the next statement, so that an argument that is one of its own elements survives the copy. */
static void S_fill_dbargs(const CX_FRAME *cx)
{
    AV *const args = cx->cx_blk.u.cx_sub.arg_array;
    if (!TL_dbargs)
        Tarn_init_dbargs();
    AV *const dbargs = TL_dbargs;
    const SSize_t off = AvARRAY(args) - AvALLOC(args);
    const SSize_t count = AvFILLp(args) + off + 1;
    const SSize_t oldfill = AvFILLp(dbargs);
    const bool owned = AvREAL(dbargs) != 0;

    if (count > 0)
        Tarn_av_extend(dbargs, count - 1);
    SV **const from = AvALLOC(args);
    SV **const to = AvARRAY(dbargs);
    const SSize_t top = oldfill >= count ? oldfill + 1 : count;
    for (SSize_t i = 0; i < top; i++) {
        SV *const old = i <= oldfill ? to[i] : nullptr;
        to[i] = i < count && from[i] ? SvREFCNT_inc_NN(from[i]) : nullptr;
        if (old && owned)
            Tarn_sv_2mortal(old);
    }
    AvFILLp(dbargs) = count - 1;
    AvREAL_only(dbargs);
}

/* The warnings of the calling statement as caller reports them: twelve bytes for the markers. */
static SV *S_warnings_value(const WARNBITS *bits)
{
    static const char all_off[WARNsize] = {};
    bool all_on;
    if (bits == pWARN_NONE)
        all_on = false;
    else if (bits == pWARN_STD)
        all_on = (TL_dowarn & G_WARN_ON) != 0;
    else if (bits == pWARN_ALL)
        all_on = true;
    else
        return Tarn_sv_2mortal(Tarn_newSVpvn((const char *)WARNBITS_BYTES(bits), WARNBITS_LEN(bits)));
    if (!all_on)
        return Tarn_sv_2mortal(Tarn_newSVpvn(all_off, WARNsize));
    HV *const table = Tarn_get_hv("warnings::Bits", 0);
    SV **const entry = table ? hv_fetch(table, "all", 3, 0) : nullptr;
    if (entry && *entry)
        return Tarn_sv_2mortal(Tarn_newSVsv(*entry));
    return Tarn_sv_2mortal(Tarn_newSVpvn(WARN_ALLstring, WARNsize));
}

OP *Tarn_pp_caller(void)
{
    dSP;
    const I32 want = TL_op->op_flags & OPf_WANT;
    const I32 gimme = want ? (want == G_ARRAY ? G_ARRAY : G_SCALAR) : Tarn_dowantarray();
    const bool with_count = (TL_op->op_private & 15) != 0;
    const I32 count = with_count ? (I32)Tarn_sv_2iv_flags(POPs, SVarg_GET_MAGIC) : 0;

    STACK_SET *si = nullptr;
    const CX_FRAME *const frame = S_caller_record(count, &si);
    if (!frame) {
        if (gimme != G_ARRAY)
            XPUSHs(&TL_sv_undef);
        PUTBACK;
        return TL_op->op_next;
    }

    /* A call made through the debugger's wrapper is reported as the wrapper saw it. */
    const CX_FRAME *cx = frame;
    const bool is_sub = CxTYPE(frame) == CXt_SUB || CxTYPE(frame) == CXt_FORMAT;
    if (is_sub) {
        CV *const wrapper = S_db_wrapper();
        const I32 dbix = Tarn_dopoptosub_at(si->contexts, (I32)(frame - si->contexts) - 1);
        if (wrapper && dbix >= 0 && S_record_cv(&si->contexts[dbix]) == wrapper)
            cx = &si->contexts[dbix];
    }

    const COP *const cop = cx->cx_blk.saved_cop;
    HV *const stash = CopSTASH(cop);
    const HEK *const pkg = stash ? HvNAME_HEK(stash) : nullptr;

    if (gimme != G_ARRAY) {
        EXTEND(sp, 1);
        if (!pkg) {
            PUSHs(&TL_sv_undef);
        } else {
            SV *const targ = TL_curpad[TL_op->op_targ];
            Tarn_sv_setpvn(targ, HEK_KEY(pkg), (STRLEN)HEK_LEN(pkg));
            if (HEK_UTF8(pkg))
                SvUTF8_on(targ);
            PUSHs(targ);
        }
        PUTBACK;
        return TL_op->op_next;
    }

    EXTEND(sp, with_count ? 11 : 3);
    PUSHs(pkg ? Tarn_sv_2mortal(Tarn_newSVhek(pkg)) : &TL_sv_undef);
    const char *const file = Tarn_cop_file(cop);
    PUSHs(Tarn_sv_2mortal(Tarn_newSVpv(file ? file : "", 0)));
    PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)CopLINE(cop))));
    if (!with_count) {
        PUTBACK;
        return TL_op->op_next;
    }

    if (is_sub) {
        CV *const cv = S_record_cv(frame);
        GV *const gv = cv ? CvGV(cv) : nullptr;
        SV *const name = Tarn_sv_newmortal();
        if (gv)
            Tarn_gv_efullname4(name, gv, nullptr, true);
        else
            Tarn_sv_setpvn(name, "(unknown)", 9);
        PUSHs(name);
        PUSHs(CxHASARGS(cx) ? &TL_sv_yes : &TL_sv_no);
    } else {
        PUSHs(Tarn_sv_2mortal(Tarn_newSVpvn("(eval)", 6)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv(0)));
    }

    switch (cx->cx_blk.gimme) {
    case G_VOID:
        PUSHs(&TL_sv_undef);
        break;
    case G_ARRAY:
        PUSHs(&TL_sv_yes);
        break;
    default:
        PUSHs(&TL_sv_no);
        break;
    }

    if (CxTYPE(frame) == CXt_EVAL && CxOLD_OP_TYPE(frame) == OP_ENTEREVAL && frame->cx_blk.u.cx_eval.eval_text) {
        PUSHs(frame->cx_blk.u.cx_eval.eval_text);
        PUSHs(&TL_sv_no);
    } else if (CxTYPE(frame) == CXt_EVAL && frame->cx_blk.u.cx_eval.saved_name) {
        PUSHs(Tarn_sv_2mortal(Tarn_newSVsv(frame->cx_blk.u.cx_eval.saved_name)));
        PUSHs(&TL_sv_yes);
    } else {
        PUSHs(&TL_sv_undef);
        PUSHs(&TL_sv_undef);
    }

    if (CxTYPE(cx) == CXt_SUB && CxHASARGS(cx) && cx->cx_blk.u.cx_sub.arg_array && TL_debstash
        && CopSTASH(TL_curcop) == TL_debstash) {
        PUTBACK;
        S_fill_dbargs(cx);
        SPAGAIN;
    }

    PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)CopHINTS(cop))));
    PUSHs(S_warnings_value(cop->cop_warnings));
    if (cop->cop_hints_hash)
        PUSHs(Tarn_sv_2mortal(Tarn_newRV_noinc((SV *)Tarn_refcounted_he_chain_2hv(cop->cop_hints_hash))));
    else
        PUSHs(&TL_sv_undef);
    PUTBACK;
    return TL_op->op_next;
}

/* ---- reset ---- */

OP *Tarn_pp_reset(void)
{
    dSP;
    const char *letters = "";
    if (TL_op->op_private & 15) {
        SV *const sv = POPs;
        letters = Tarn_sv_2pv_flags(sv, nullptr, SVarg_GET_MAGIC);
    }
    Tarn_sv_reset(letters, CopSTASH(TL_curcop));
    XPUSHs(&TL_sv_yes);
    PUTBACK;
    return TL_op->op_next;
}

/* ---- The debugger's statement op. ---- */

OP *Tarn_pp_dbstate(void)
{
    TL_curcop = (COP *)TL_op;
    TL_tainted = false;
    TL_stack_sp = TL_stack_base + cxstack[cxstack_ix].cx_blk.saved_sp;
    FREETMPS;

    const bool asked = (TL_op->op_flags & OPf_SPECIAL)
                       || (TL_DBsingle && Tarn_sv_2iv_flags(TL_DBsingle, SVarg_GET_MAGIC))
                       || (TL_DBsignal && Tarn_sv_2iv_flags(TL_DBsignal, SVarg_GET_MAGIC))
                       || (TL_DBtrace && Tarn_sv_2iv_flags(TL_DBtrace, SVarg_GET_MAGIC));
    if (!asked)
        return TL_op->op_next;

    CV *const cv = TL_DBgv ? GvCV(TL_DBgv) : nullptr;
    if (!cv)
        Tarn_die("No DB::DB routine defined");
    if (CvDEPTH(cv) >= 1 && !(TL_debug & 0x40000000))
        return TL_op->op_next;

    dSP;
    if (CvFLAGS(cv) & CVf_ISXSUB) {
        ENTER;
        SAVETMPS;
        SAVEI32(TL_debug);
        SAVESTACK_POS();
        TL_debug = 0;
        CvDEPTH(cv)++;
        PUSHMARK(sp);
        PUTBACK;
        CvXSUB(cv)(cv);
        CvDEPTH(cv)--;
        FREETMPS;
        LEAVE;
        return TL_op->op_next;
    }

    /* The sub's record undoes these when it returns. */
    const I32 floor = TL_savestack_ix;
    SAVEI32(TL_debug);
    SAVESTACK_POS();
    TL_debug = 0;
    CX_FRAME *cx;
    const I32 gimme = G_ARRAY;
    PUSHBLOCK(cx, CXt_SUB, sp);
    open_context_sub(cx, cv, TL_op->op_next, 0);
    cx->cx_blk.u.cx_sub.save_floor = floor;
    CvDEPTH(cv)++;
    set_context_sub_pad(CvPADLIST(cv), 1);
    return CvSTART(cv);
}

/* $DB::sub names the sub the debugger's wrapper is about to call, for the call's scope: its address when
   the debugger asks for addresses, its full name while that name still calls it, else a reference to it. */
void Tarn_get_db_sub(SV **svp, CV *cv)
{
    SV *const dbsv = GvSV(Tarn_gv_add_by_type(TL_DBsub, SVt_NULL));
    Tarn_save_item(dbsv);
    if (TL_tarndb & TARNDB_NONAME) {
        if (SvTYPE(dbsv) < SVt_PVIV && SvTYPE(dbsv) != SVt_IV)
            Tarn_sv_upgrade(dbsv, SVt_PVIV);
        SvIV_set(dbsv, (IV)(intptr_t)cv);
        SvIOK_on(dbsv);
        return;
    }
    GV *const gv = CvGV(cv);
    const bool by_ref = !gv
                        || (svp
                            && ((CvFLAGS(cv) & (CVf_ANON | CVf_CLONED)) || strEQ(GvNAME(gv), "END")
                                || (GvCV(gv) != cv
                                    && !(SvTYPE(*svp) == SVt_PVGV && isGV_with_GP(*svp)
                                         && GvCV((GV *)*svp) == cv))));
    if (by_ref) {
        SV *const ref = Tarn_newRV((SV *)cv);
        Tarn_sv_setsv_flags(dbsv, ref, SVarg_GET_MAGIC);
        SvREFCNT_dec(ref);
    } else {
        Tarn_gv_efullname4(dbsv, gv, nullptr, true);
    }
}

/* ---- Logical xor. ---- */

OP *Tarn_pp_xor(void)
{
    SV **const sp = TL_stack_sp;
    const bool left = SvTRUE(sp[-1]);
    const bool right = SvTRUE(sp[0]);
    TL_stack_sp = sp - 1;
    *TL_stack_sp = left != right ? &TL_sv_yes : &TL_sv_no;
    return TL_op->op_next;
}
