// cv.cpp: code values at compile time: opening a sub body, turning the compiling sub into a defined one
// (declarations, stubs, redefinition, constant subs, formats), prototype comparison, constant detection,
// the body of constant subs, and emptying a code value.
#include "tarn.h"
#include "op_build.h"

/* ---- Small helpers. ---- */

static const char *S_cop_file_or_null(void)
{
    return TL_curcop ? Tarn_cop_file(TL_curcop) : nullptr;
}

/* The part of a full name after its last ':'. */
static const char *S_final_name(const char *name)
{
    const char *const colon = strrchr(name, ':');
    return colon ? colon + 1 : name;
}

/* Issues a redefinition warning with the current statement's line taken from the parser's statement
   line, as the definition being compiled started there. */
static void S_warn_redefined(const char *pat, const char *name, SV *namesv)
{
    const line_t oldline = TL_curcop ? CopLINE(TL_curcop) : 0;
    if (TL_curcop) {
        const U32 stmt = Tarn_parser_statement_line();
        if (stmt != (U32)-1)
            CopLINE_set(TL_curcop, stmt);
    }
    if (namesv)
        Tarn_warner(WARN_REDEFINE, pat, namesv);
    else
        Tarn_warner(WARN_REDEFINE, pat, name);
    if (TL_curcop)
        CopLINE_set(TL_curcop, oldline);
}

/* A finished body: the root is shared by every clone (counted in its target), threaded in execution
   order, and handed to the peephole optimizer. The sub takes the tree, and the tree leaves the unit being
   compiled, only once the optimizer is done: an op it refuses (the op mask) croaks out of it, and the unit
   then frees the tree, which nothing else holds yet. */
static void S_finish_root(CV *cv, OP *root)
{
    root->op_private |= OPpREFCOUNTED;
    OpREFCNT_set(root, 1);
    OP *const start = Tarn_op_linklist(root);
    root->op_next = nullptr;
    TL_peepp(start);
    CvROOT(cv) = root;
    CvSTART(cv) = start;
    Tarn_peep_sub(cv);
    Tarn_op_unit_finished(root);
}

/* ---- Opening a sub body. ---- */

I32 Tarn_start_subparse(I32 is_format, U32 flags)
{
    const I32 oldsavestack_ix = TL_savestack_ix;
    CV *const outsidecv = TL_compcv;

    SAVEI32(TL_subline);
    if (TL_subname)
        Tarn_save_item(TL_subname);
    SAVESPTR(TL_compcv);

    TL_compcv = MUTABLE_CV(Tarn_newSV_type(is_format ? SVt_PVFM : SVt_PVCV));
    CvFLAGS(TL_compcv) |= (U16)flags;
    TL_subline = TL_curcop ? (I32)CopLINE(TL_curcop) : 0;
    CvPADLIST(TL_compcv) = Tarn_pad_new(PADnew_SAVE | PADnew_SAVESUB);
    CvOUTSIDE(TL_compcv) = outsidecv ? MUTABLE_CV(SvREFCNT_inc(outsidecv)) : nullptr;
    CvOUTSIDE_SEQ(TL_compcv) = TL_cop_seqmax;
    return oldsavestack_ix;
}

/* ---- Defining a sub. ---- */

/* The end of a named definition with a body: the debugger's record of the sub, then the special blocks. */
static void S_named_sub_done(const char *name, GV *gv, CV *cv)
{
    if ((TL_tarndb & TARNDB_SUBLINE) && TL_curstash != TL_debstash && TL_DBsub && GvHV(TL_DBsub)) {
        SV *const where = Tarn_newSVpvf("%s:%ld-%ld", S_cop_file_or_null() ? S_cop_file_or_null() : "",
                                        (long)TL_subline, (long)(TL_curcop ? CopLINE(TL_curcop) : 0));
        SV *const fullname = Tarn_sv_newmortal();
        Tarn_gv_efullname4(fullname, gv, nullptr, true);
        (void)hv_store(GvHV(TL_DBsub), SvPVX(fullname), (I32)SvCUR(fullname), where, 0);
        GV *const db_postponed = Tarn_gv_fetchpvn_flags("DB::postponed", 13, GVarg_ADDMULTI, SVt_PVHV);
        HV *const hv = db_postponed ? GvHV(db_postponed) : nullptr;
        if (hv && HvTOTALKEYS(hv) > 0 && hv_exists(hv, SvPVX(fullname), (I32)SvCUR(fullname))) {
            CV *const pcv = GvCV(db_postponed);
            if (pcv) {
                dSP;
                PUSHMARK(SP);
                XPUSHs(fullname);
                PUTBACK;
                Tarn_call_sv(MUTABLE_SV(pcv), G_DISCARD);
            }
        }
    }
    if (name && !S_compile_errors())
        Tarn_process_special_blocks(name, gv, cv);
}

CV *Tarn_newATTRSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block)
{
    const char *name = nullptr;
    const char *ps = nullptr;
    STRLEN ps_len = 0;
    bool has_name = false;
    GV *gv;
    CV *cv = nullptr;
    SV *const_sv = nullptr;

    if (o)
        SAVEFREEOP(o);
    if (proto)
        SAVEFREEOP(proto);
    if (attrs)
        SAVEFREEOP(attrs);

    /* Only a declaration without attributes may leave a placeholder instead of a glob. */
    const I32 gv_fetch_flags = (block || attrs || (CvFLAGS(TL_compcv) & (CVf_LVALUE | CVf_METHOD)))
                                   ? GVarg_ADDMULTI
                                   : GVarg_ADDMULTI | GVarg_NOINIT;
    if (o) {
        SV *const namesv = cSVOPx(o)->op_sv;
        name = SvPV_nolen_const(namesv);
        gv = Tarn_gv_fetchsv(namesv, gv_fetch_flags, SVt_PVCV);
        has_name = true;
    } else if ((TL_tarndb & TARNDB_NAMEANON) && TL_curcop && CopLINE(TL_curcop)) {
        SV *const namesv = Tarn_sv_newmortal();
        const char *const file = S_cop_file_or_null();
        Tarn_sv_setpvf(namesv, "%s[%s:%ld]", TL_curstash ? "__ANON__" : "__ANON__::__ANON__", file ? file : "",
                       (long)CopLINE(TL_curcop));
        gv = Tarn_gv_fetchsv(namesv, gv_fetch_flags, SVt_PVCV);
        has_name = true;
    } else if (TL_curstash) {
        gv = Tarn_gv_fetchpvn_flags("__ANON__", 8, gv_fetch_flags, SVt_PVCV);
    } else {
        gv = Tarn_gv_fetchpvn_flags("__ANON__::__ANON__", 18, gv_fetch_flags, SVt_PVCV);
    }
    if (!gv)
        Tarn_croak("panic: no glob for the sub %s", name ? name : "__ANON__");

    if (proto)
        ps = SvPV(cSVOPx(proto)->op_sv, ps_len);

    if (SvTYPE(gv) != SVt_PVGV) {
        /* A declaration only: the package keeps a placeholder, the prototype or -1. A placeholder
           still empty was made by this lookup and has nothing to compare with. */
        if (SvTYPE(gv) > SVt_NULL) {
            if (!SvPOK(gv) && !(SvIOK(gv) && SvIVX(gv) == -1))
                Tarn_ck_warner_d(WARN_PROTOTYPE, "Runaway prototype");
            Tarn_cv_ckproto_len((const CV *)gv, nullptr, ps, ps_len);
        }
        if (ps)
            Tarn_sv_setpvn(MUTABLE_SV(gv), ps, ps_len);
        else
            Tarn_sv_setiv(MUTABLE_SV(gv), -1);
        SvREFCNT_dec(TL_compcv);
        TL_compcv = nullptr;
        goto done;
    }

    cv = (!name || GvCVGEN(gv)) ? nullptr : GvCV(gv);

    if (block && ps && !*ps && !attrs && !(CvFLAGS(TL_compcv) & (CVf_LVALUE | CVf_METHOD)))
        const_sv = Tarn_op_const_sv(block, nullptr);

    if (cv) {
        const bool exists = CvROOT(cv) != nullptr; /* the same word as the native function */
        if (exists || SvPOK(cv))
            Tarn_cv_ckproto_len(cv, gv, ps, ps_len);
        if (exists || (GvFLAGS(gv) & GVf_ASSUMECV)) {
            if (!block && !attrs) {
                /* A declaration of a sub that is already defined only adds the method flag. */
                if (CvFLAGS(TL_compcv)) {
                    if ((CvFLAGS(TL_compcv) & CVf_LVALUE) && !(CvFLAGS(cv) & CVf_LVALUE))
                        Tarn_ck_warner(WARN_MISC, "lvalue attribute ignored after the subroutine has been defined");
                    CvFLAGS(cv) |= (U16)(CvFLAGS(TL_compcv) & CVf_METHOD);
                }
                SAVEFREESV(TL_compcv);
                goto done;
            }
            if (block) {
                const bool old_const = (CvFLAGS(cv) & CVf_CONST) != 0;
                if (Tarn_ckwarn(WARN_REDEFINE)
                    || (old_const && (!const_sv || Tarn_sv_cmp(Tarn_cv_const_sv(cv), const_sv))))
                    S_warn_redefined(old_const ? "Constant subroutine %s redefined" : "Subroutine %s redefined", name,
                                     nullptr);
                /* The slot is cleared first so that it never names a freed sub. The old body may hold
                   the glob's only reference besides its package's: the glob, now without a sub, must not
                   be shrunk away while the new one is being installed in it. */
                SAVEFREESV(SvREFCNT_inc(gv));
                GvCV(gv) = nullptr;
                SvREFCNT_dec(cv);
                cv = nullptr;
            }
        }
    }

    if (cv) {
        /* A stub (or an existing sub given only attributes) keeps its identity: references taken
           to the declared sub see the definition. */
        if (const_sv) {
            SvREFCNT_inc_simple_void_NN(const_sv);
            Tarn_sv_setpvn(MUTABLE_SV(cv), "", 0);
            CvXSUBANY(cv).xcv_const_sv = const_sv;
            CvXSUB(cv) = Tarn_const_sv_xsub;
            CvFLAGS(cv) |= CVf_CONST | CVf_ISXSUB;
            goto const_end;
        }
        if (block) {
            const U16 remembered = (U16)(CvFLAGS(cv) & (CVf_LVALUE | CVf_METHOD));
            Tarn_cv_undef(cv);
            if (!(CvFLAGS(cv) & CVf_WEAKOUTSIDE))
                SvREFCNT_dec(CvOUTSIDE(cv));
            CvFLAGS(cv) = (U16)(CvFLAGS(TL_compcv) | remembered);
            CvOUTSIDE(cv) = CvOUTSIDE(TL_compcv);
            CvOUTSIDE_SEQ(cv) = CvOUTSIDE_SEQ(TL_compcv);
            CvOUTSIDE(TL_compcv) = nullptr;
            CvPADLIST(cv) = CvPADLIST(TL_compcv);
            CvPADLIST(TL_compcv) = nullptr;
            if (CvPADLIST(cv))
                Tarn_pad_fixup_inner_anons(CvPADLIST(cv), TL_compcv, cv);
            if (TL_tarndb & TARNDB_INTER)
                ++TL_sub_generation;
        } else {
            CvFLAGS(cv) |= (U16)(CvFLAGS(TL_compcv) & (CVf_LVALUE | CVf_METHOD));
        }
        SvREFCNT_dec(TL_compcv);
        TL_compcv = cv;
    } else if (const_sv) {
        /* With a name the slot is now empty or a cached method, which the registration replaces. */
        SvREFCNT_inc_simple_void_NN(const_sv);
        cv = Tarn_newCONSTSUB(nullptr, name, const_sv);
        goto const_end;
    } else {
        cv = TL_compcv;
        if (name) {
            GvCV(gv) = cv;
            GvCVGEN(gv) = 0;
            if (GvSTASH(gv))
                Tarn_linorder_method_changed_in(GvSTASH(gv));
        }
    }

    if (!CvGV(cv)) {
        CvGV(cv) = gv;
        CvFILE(cv) = (char *)S_cop_file_or_null();
        CvSTASH(cv) = TL_curstash;
    }
    if (attrs) {
        HV *const stash = (name && GvSTASH(CvGV(cv))) ? GvSTASH(CvGV(cv)) : TL_curstash;
        Tarn_op_apply_attrs(stash, MUTABLE_SV(cv), attrs, false);
    }
    if (ps)
        Tarn_sv_setpvn(MUTABLE_SV(cv), ps, ps_len);

    if (S_compile_errors()) {
        Tarn_op_free(block);
        block = nullptr;
        if (name && strEQ(S_final_name(name), "BEGIN")) {
            static const char not_safe[] = "BEGIN not safe after errors--compilation aborted";
            if (TL_in_eval & EVAL_KEEPERR)
                Tarn_croak("%s", not_safe);
            Tarn_sv_catpvn(ERRSV, not_safe, sizeof not_safe - 1);
            Tarn_croak("%-p", ERRSV);
        }
    }
    if (!block)
        goto done;

    ++TL_breakable_sub_gen;
    if (CvFLAGS(cv) & CVf_LVALUE) {
        OP *const body = Tarn_mod(Tarn_op_scalarseq(block), OP_LEAVESUBLV);
        block->op_attached = 1;
        S_finish_root(cv, Tarn_newUNOP(OP_LEAVESUBLV, 0, body));
    } else {
        if (block->op_type == OP_STUB) {
            /* An empty body still gets a statement. */
            OP *const newblock = Tarn_newSTATEOP(0, nullptr, nullptr);
            Tarn_op_free(block);
            block = newblock;
        } else {
            block->op_attached = 1;
        }
        S_finish_root(cv, Tarn_newUNOP(OP_LEAVESUB, 0, Tarn_op_scalarseq(block)));
    }
    Tarn_pad_tidy((CvFLAGS(cv) & CVf_CLONE) ? PADtidy_SUBCLONE : PADtidy_SUB);

    /* A closure prototype over one captured value becomes a constant when cloned, if it can. */
    if ((CvFLAGS(cv) & CVf_CLONE) && ps && !*ps && Tarn_op_const_sv(block, cv))
        CvFLAGS(cv) |= CVf_CONST;

    if (has_name)
        S_named_sub_done(name, gv, cv);
    goto done;

const_end: {
    GV *const cvgv = CvGV(cv);
    HV *const stash = (cvgv && GvSTASH(cvgv)) ? GvSTASH(cvgv) : CvSTASH(cv) ? CvSTASH(cv) : TL_curstash;
    if (stash)
        Tarn_linorder_method_changed_in(stash);
    Tarn_op_free(block);
    SvREFCNT_dec(TL_compcv);
    TL_compcv = nullptr;
}

done:
    Tarn_parser_set_statement_line((U32)-1);
    LEAVE_SCOPE(floor);
    return cv;
}

CV *Tarn_newSUB(I32 floor, OP *o, OP *proto, OP *block)
{
    return Tarn_newATTRSUB(floor, o, proto, nullptr, block);
}

CV *Tarn_newMYSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block)
{
    TARN_UNUSED(floor);
    if (o)
        SAVEFREEOP(o);
    if (proto)
        SAVEFREEOP(proto);
    if (attrs)
        SAVEFREEOP(attrs);
    if (block)
        SAVEFREEOP(block);
    Tarn_croak("\"my sub\" not yet implemented");
}

/* ---- Formats. ---- */

void Tarn_newFORM(I32 floor, OP *o, OP *block)
{
    GV *const gv = o ? Tarn_gv_fetchsv(cSVOPx(o)->op_sv, GVarg_ADD, SVt_PVFM)
                     : Tarn_gv_fetchpvn_flags("STDOUT", 6, GVarg_ADD | GVarg_NOTQUAL, SVt_PVFM);
    GvFLAGS(gv) |= GVf_MULTI;

    CV *cv = GvFORM(gv);
    if (cv) {
        if (Tarn_ckwarn(WARN_REDEFINE)) {
            if (o)
                S_warn_redefined("Format %-p redefined", nullptr, cSVOPx(o)->op_sv);
            else
                S_warn_redefined("Format STDOUT redefined", nullptr, nullptr);
        }
        GvFORM(gv) = nullptr;
        SvREFCNT_dec(cv);
    }
    cv = TL_compcv;
    GvFORM(gv) = cv;
    CvGV(cv) = gv;
    CvFILE(cv) = (char *)S_cop_file_or_null();

    Tarn_pad_tidy(PADtidy_FORMAT);
    S_finish_root(cv, Tarn_newUNOP(OP_LEAVEWRITE, 0, Tarn_op_scalarseq(block)));
    Tarn_op_free(o);
    Tarn_parser_set_statement_line((U32)-1);
    LEAVE_SCOPE(floor);
}

/* ---- Constant subs. ---- */

CV *Tarn_newCONSTSUB(HV *stash, const char *name, SV *sv)
{
    const char *const file = S_cop_file_or_null();

    ENTER;
    if (TL_curcop != &TL_compiling) {
        SAVEVPTR(TL_curcop);
        TL_curcop = &TL_compiling;
    }
    Tarn_save_I32((I32 *)&CopLINE(&TL_compiling));
    CopLINE_set(&TL_compiling, Tarn_parser_statement_line());
    SAVEHINTS();
    TL_hints &= ~(U32)HINT_BLOCK_SCOPE;
    if (stash) {
        SAVEHPTR(TL_curstash);
        SAVEHPTR(CopSTASH(&TL_compiling));
        TL_curstash = stash;
        CopSTASH(&TL_compiling) = stash;
    }

    CV *const cv = Tarn_newXS_flags(name, Tarn_const_sv_xsub, file ? file : "", "", XSREG_OWN_FILENAME);
    CvXSUBANY(cv).xcv_const_sv = sv;
    CvFLAGS(cv) |= CVf_CONST;
    LEAVE;
    return cv;
}

/* The body of every constant sub: its value as a one-element list (the value itself, not a copy), or
   nothing when it holds none. Arguments are ignored. */
void Tarn_const_sv_xsub(CV *cv)
{
    dXSARGS;
    TARN_UNUSED(items);
    SV *const sv = CvXSUBANY(cv).xcv_const_sv;
    if (!sv)
        XSRETURN(0);
    EXTEND(sp, 1);
    ST(0) = sv;
    XSRETURN(1);
}

SV *Tarn_cv_const_sv(const CV *cv)
{
    if (!cv || (SvTYPE(cv) != SVt_PVCV && SvTYPE(cv) != SVt_PVFM))
        return nullptr;
    return (CvFLAGS(cv) & CVf_CONST) ? CvXSUBANY(cv).xcv_const_sv : nullptr;
}

/* ---- Prototypes. ---- */

void Tarn_cv_ckproto_len(const CV *cv, const GV *gv, const char *p, STRLEN len)
{
    const bool has_old = SvPOK(cv) != 0;
    if (p && has_old && SvCUR(cv) == len && memEQ(SvPVX_const(cv), p, len))
        return;
    if (!p && !has_old)
        return;
    if (!Tarn_ckwarn_d(WARN_PROTOTYPE))
        return;

    SV *const msg = Tarn_sv_newmortal();
    Tarn_sv_setpvn(msg, STR_WITH_LEN("Prototype mismatch:"));
    if (gv) {
        SV *const fullname = Tarn_sv_newmortal();
        Tarn_gv_efullname4(fullname, gv, nullptr, true);
        Tarn_sv_catpvf(msg, " sub %-p", fullname);
    }
    if (has_old)
        Tarn_sv_catpvf(msg, " (%.*s)", (int)SvCUR(cv), SvPVX_const(cv));
    else
        Tarn_sv_catpvn(msg, STR_WITH_LEN(": none"));
    Tarn_sv_catpvn(msg, STR_WITH_LEN(" vs "));
    if (p)
        Tarn_sv_catpvf(msg, "(%.*s)", (int)len, p);
    else
        Tarn_sv_catpvn(msg, STR_WITH_LEN("none"));
    Tarn_warner(WARN_PROTOTYPE, "%-p", msg);
}

/* ---- Emptying. ---- */

/* Empties a sub or format in place; when the code value itself is being freed, it also lets go of the
   sub around it. */
void Tarn_cv_undef(CV *cv)
{
    if (!(CvFLAGS(cv) & CVf_ISXSUB) && CvROOT(cv)) {
        if (SvTYPE(cv) == SVt_PVCV && CvDEPTH(cv))
            Tarn_croak("Can't undef active subroutine");
        Tarn_push_scope();
        SAVECOMPPAD();
        TL_comppad = nullptr;
        TL_curpad = nullptr;
        Tarn_op_free(CvROOT(cv));
        CvROOT(cv) = nullptr;
        CvSTART(cv) = nullptr;
        CvARGS_START(cv) = nullptr;
        CvARGS_COUNT(cv) = 0;
        CvARGS_HIDDEN(cv) = 0;
        Tarn_pop_scope();
    }
    SvFLAGS((SV *)cv) &= ~(U32)(SVf_POK | SVp_POK);
    CvGV(cv) = nullptr;
    Tarn_pad_undef(cv);
    if (!SvREFCNT(cv)) {
        if (!(CvFLAGS(cv) & CVf_WEAKOUTSIDE))
            SvREFCNT_dec(CvOUTSIDE(cv));
        CvOUTSIDE(cv) = nullptr;
    }
    if (CvFLAGS(cv) & CVf_CONST) {
        SvREFCNT_dec((SV *)CvXSUBANY(cv).xcv_xsubany);
        CvFLAGS(cv) &= ~CVf_CONST;
    }
    if (CvFLAGS(cv) & CVf_ISXSUB)
        CvXSUB(cv) = nullptr;
    CvFLAGS(cv) &= CVf_WEAKOUTSIDE;
}
