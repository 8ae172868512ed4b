// pp_eval.cpp: eval blocks and eval strings: entering and leaving them, the catch frame that lets a die
// be caught inside a nested op loop, and the compile of an eval's text in the scope that runs it.
#include "tarn.h"
#include "toke.h"
#include "op_build.h"
#include "pp.h"

/* ---- The catch frame. ---- */

/* Runs the op loop from o under a catch frame of its own, for an eval entered beneath native code that
   must get control back when its op loop ends. A die that an eval entered under this frame catches
   restarts the loop here at the op after that eval; any other jump passes on to the next frame out.
   The frame stays for the rest of the running op sequence: when the loop ends, the code that was running
   when the eval began has ended, and null tells the caller's loop to end as well. */
OP *Tarn_docatch(OP *o)
{
    OP *const oldop = TL_op;
    int ret;
    dJMPENV;
    JMPENV_PUSH(ret);
    switch (ret) {
    case 0:
        cxstack[cxstack_ix].cx_blk.u.cx_eval.saved_top_env = TL_top_env;
        TL_op = o;
    redo_body:
        TL_runops();
        break;
    case JE_LEVEL_DIE:
        /* The eval that die has just popped lies just above the top index. */
        if (TL_restartop && cxstack[cxstack_ix + 1].cx_blk.u.cx_eval.saved_top_env == TL_top_env) {
            TL_op = TL_restartop;
            TL_restartop = nullptr;
            goto redo_body;
        }
        [[fallthrough]];
    default:
        JMPENV_POP;
        TL_op = oldop;
        JMPENV_JUMP(ret);
    }
    JMPENV_POP;
    TL_op = oldop;
    return nullptr;
}

/* ---- eval BLOCK. ---- */

OP *Tarn_pp_entertry(void)
{
    CX_FRAME *const cx = Tarn_create_eval_scope(0);
    cx->cx_blk.u.cx_eval.return_op = cLOGOPx(TL_op)->op_other->op_next;
    if (TL_top_env->je_mustcatch)
        return Tarn_docatch(TL_op->op_next);
    return TL_op->op_next;
}

OP *Tarn_pp_leavetry(void)
{
    dSP;
    CX_FRAME *cx;
    SV **newsp;
    PMOP *newpm;
    I32 gimme;
    POPBLOCK(cx, newpm);
    close_context_eval(cx);
    sp = Tarn_block_results(gimme, newsp, sp, SVs_TEMP | SVs_PADTMP);
    PUTBACK;
    TL_curpm = newpm;
    LEAVE;
    clear_errsv();
    return TL_op->op_next;
}

/* ---- The compile of an eval's text. ---- */

/* Each line of the text (up to and including its newline; the last piece without one) becomes a new
   string at the next index of the array, from 1 on: the debugger's copy of the source. */
static void S_save_lines(AV *array, SV *sv)
{
    if (!array)
        return;
    STRLEN len;
    const char *s = SvPV(sv, len);
    const char *const send = s + len;
    I32 line = 1;
    while (s < send) {
        const char *const nl = (const char *)memchr(s, '\n', (size_t)(send - s));
        const char *const t = nl ? nl + 1 : send;
        /* A value that can hold the statement op of its line, which the compile stores in it. */
        SV *const sv_line = Tarn_newSV_type(SVt_PVMG);
        Tarn_sv_setpvn(sv_line, s, (STRLEN)(t - s));
        (void)Tarn_av_store(array, line++, sv_line);
        s = t;
    }
}

/* The message of a compile that failed, for the die that reports it. */
static const char *S_compile_error_text(void)
{
    SV *const err = ERRSV;
    STRLEN len = 0;
    const char *const s = err ? SvPV(err, len) : "";
    return len ? s : "Unknown error\n";
}

bool Tarn_doeval(I32 gimme, OP **startop, CV *outside, U32 seq)
{
    OP *const saveop = TL_op;
    const bool is_require = saveop && saveop->op_type == OP_REQUIRE;
    TL_in_eval = is_require ? (U8)(EVAL_INREQUIRE | (TL_in_eval & EVAL_INEVAL)) : (U8)EVAL_INEVAL;
    PUSHMARK(TL_stack_sp);

    /* The unit being compiled: a sub of its own, inside the one that runs the eval, at the statement
       running it, so that the text sees the lexicals in scope there. */
    SAVESPTR(TL_compcv);
    TL_compcv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    CvFLAGS(TL_compcv) |= CVf_UNIQUE;
    cxstack[cxstack_ix].cx_blk.u.cx_eval.code = TL_compcv;
    CvOUTSIDE_SEQ(TL_compcv) = seq;
    CvOUTSIDE(TL_compcv) = outside ? MUTABLE_CV(SvREFCNT_inc(outside)) : nullptr;
    CvPADLIST(TL_compcv) = Tarn_pad_new(PADnew_SAVE);
    TL_op = nullptr;
    SAVEMORTALIZESV(TL_compcv);

    if (CopSTASH(TL_curcop) != TL_curstash) {
        SAVEHPTR(TL_curstash);
        TL_curstash = CopSTASH(TL_curcop);
    }
    /* BEGIN and UNITCHECK blocks of the text queue on their own. */
    SAVESPTR(TL_beginav);
    TL_beginav = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    SAVEFREESV(TL_beginav);
    SAVESPTR(TL_unitcheckav);
    TL_unitcheckav = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    SAVEFREESV(TL_unitcheckav);

    TL_eval_root = nullptr;
    TL_curcop = &TL_compiling;
    if (CopHINTS(&TL_compiling) & HINT_ARYBASE) {
        /* The array base starts at 0 in the text. */
        SV **const svp = hv_fetch(GvHV(TL_hintgv), "$[", 2, true);
        Tarn_sv_setiv(*svp, 0);
        if (SvSMAGICAL(*svp))
            Tarn_mg_set(*svp);
        TL_hints |= HINT_ARYBASE;
    }
    if (saveop && !is_require && (saveop->op_flags & OPf_SPECIAL))
        TL_in_eval |= EVAL_KEEPERR;
    else
        clear_errsv();

    const int parsed = Tarn_yyparse();
    if (parsed || Tarn_parser_error_count() || !TL_eval_root) {
        TL_op = saveop;
        /* Everything the text built goes: the partial root, and whatever op no tree holds. */
        if (TL_eval_root) {
            Tarn_op_free(TL_eval_root);
            TL_eval_root = nullptr;
        }
        Tarn_op_unit_abandon(TL_parser);
        TL_stack_sp = TL_stack_base + POPMARK;
        CX_FRAME *cx;
        SV **newsp;
        PMOP *newpm;
        /* The record goes before the scope it lies in (its pop also gives the context it was entered in). */
        POPBLOCK(cx, newpm);
        close_context_eval(cx);
        TL_curpm = newpm;
        SV *const require_name = cx->cx_blk.u.cx_eval.saved_name;
        Tarn_lex_end();
        LEAVE;
        if (is_require) {
            HV *const inc = GvHV(TL_incgv) ? GvHV(TL_incgv) : GvHV(Tarn_gv_add_by_type(TL_incgv, SVt_PVHV));
            if (require_name)
                (void)hv_store(inc, SvPVX(require_name), (I32)SvCUR(require_name), &TL_sv_undef, 0);
            Tarn_croak("%sCompilation failed in require", S_compile_error_text());
        }
        if (startop)
            Tarn_croak("%sCompilation failed in regexp", S_compile_error_text());
        TARN_UNUSED(newsp);
        SV *const err = ERRSV;
        if (!SvPOK(err) || !SvCUR(err))
            Tarn_sv_setpvn(err, STR_WITH_LEN("Compilation error"));
        if (gimme != G_ARRAY) {
            dSP;
            XPUSHs(&TL_sv_undef);
            PUTBACK;
        }
        return false;
    }

    CopLINE_set(&TL_compiling, 0);
    if (startop)
        *startop = TL_eval_root;
    else
        SAVEFREEOP(TL_eval_root);
    if (gimme == G_VOID)
        Tarn_scalarvoid(TL_eval_root);
    else if (gimme == G_ARRAY)
        Tarn_list(TL_eval_root);
    else
        Tarn_scalar(TL_eval_root);

    if ((TL_tarndb & 0x08) && is_require) {
        CV *const postponed = Tarn_get_cv("DB::postponed", 0);
        if (postponed) {
            dSP;
            PUSHMARK(sp);
            XPUSHs(MUTABLE_SV(CopFILEGV(&TL_compiling)));
            PUTBACK;
            (void)Tarn_call_sv(MUTABLE_SV(postponed), G_DISCARD);
        }
    }
    if (AvFILLp(TL_unitcheckav) >= 0)
        Tarn_call_list(TL_scopestack_ix, TL_unitcheckav);

    CvDEPTH(TL_compcv) = 1;
    TL_stack_sp = TL_stack_base + POPMARK;
    TL_op = saveop;
    /* The compile is over: $^S now tells that code runs. */
    Safefree(TL_parser->stack);
    TL_parser->stack = TL_parser->top = nullptr;
    return true;
}

/* ---- eval STRING. ---- */

/* Room for "_<(eval N)" with any count. */
#define EVAL_NAME_MAX (sizeof("_<(eval )") + 3 * sizeof(unsigned long))

/* The file entry of an eval in the main package, "_<(eval N)", goes when the eval's scope ends, however
   it ends (a compile that dies too). The debugger keeps it when subs were defined in the compile under
   its line or source flags, or by the flags that keep every successful or failed one. */
struct eval_entry {
    U32 sub_gen;  /* the count of breakable subs when the compile began */
    bool decided; /* the compile succeeded, and keep says whether the entry stays */
    bool keep;
    STRLEN len;
    char name[1];
};

static bool S_eval_entry_stays(const struct eval_entry *entry, bool compiled)
{
    if (TL_breakable_sub_gen != entry->sub_gen)
        return (TL_tarndb & (TARNDB_LINE | TARNDB_SAVESRC)) != 0;
    return (TL_tarndb & (compiled ? 0x800 : 0x1000)) != 0;
}

static void S_eval_entry_release(void *p)
{
    struct eval_entry *const entry = (struct eval_entry *)p;
    const bool keep = entry->decided ? entry->keep : S_eval_entry_stays(entry, false);
    if (!keep)
        (void)hv_delete(TL_defstash, entry->name, (I32)entry->len, G_DISCARD);
    Safefree(entry);
}

OP *Tarn_pp_entereval(void)
{
    dSP;
    OP *const op = TL_op;
    const I32 gimme = OP_GIMME(op);
    HV *saved_hh = nullptr;
    if (op->op_private & OPpEVAL_HAS_HH)
        saved_hh = MUTABLE_HV(SvREFCNT_inc(POPs));
    SV *const sv = POPs;
    PUTBACK;

    if (SvMAGICAL(sv) && Tarn_sv_tainted(sv))
        TL_tainted = true;
    if (TL_tainting)
        Tarn_taint_proper(nullptr, "eval");

    ENTER;
    if (saved_hh)
        SAVEFREESV(saved_hh);
    Tarn_lex_start(sv, nullptr, false);
    SAVETMPS;

    /* The eval's name: its file glob, "_<(eval N)", or with its place when the debugger asks. */
    char namebuf[EVAL_NAME_MAX];
    const char *name;
    STRLEN namelen;
    if ((TL_tarndb & 0x100) && CopLINE(TL_curcop)) {
        SV *const namesv = Tarn_sv_2mortal(Tarn_newSVpvf("_<(eval %lu)[%s:%ld]", (unsigned long)++TL_evalseq,
                                                         Tarn_cop_file(TL_curcop), (long)CopLINE(TL_curcop)));
        name = SvPVX(namesv);
        namelen = SvCUR(namesv);
    } else {
        namelen = (STRLEN)Tarn_my_snprintf(namebuf, sizeof namebuf, "_<(eval %lu)", (unsigned long)++TL_evalseq);
        name = namebuf;
    }
    struct eval_entry *const entry = (struct eval_entry *)Tarn_safesyscalloc(1, sizeof(struct eval_entry) + namelen);
    entry->sub_gen = TL_breakable_sub_gen;
    entry->len = namelen;
    Copy(name, entry->name, namelen, char);
    SAVEDESTRUCTOR_X(S_eval_entry_release, entry);
    SAVEGENERICSV(CopFILEGV(&TL_compiling));
    CopFILEGV(&TL_compiling) = (GV *)SvREFCNT_inc(Tarn_gv_fetchfile_flags(name + 2, namelen - 2, 0));
    SAVEI32(TL_compiling.cop_line);
    CopLINE_set(&TL_compiling, 1);

    /* The text compiles under the hints and warnings in force where the eval was written. */
    SAVEHINTS();
    TL_hints = (U32)op->op_targ;
    if (saved_hh) {
        HV *const old = GvHV(TL_hintgv);
        GvHV(TL_hintgv) = MUTABLE_HV(SvREFCNT_inc(saved_hh));
        SvREFCNT_dec(old);
    }
    SAVECOPWARNINGS(&TL_compiling);
    WARNBITS *const warnings = TL_curcop->cop_warnings;
    TL_compiling.cop_warnings = specialWARN(warnings)
                                    ? warnings
                                    : Tarn_new_warnings_bitfield(pWARN_STD, (const char *)WARNBITS_BYTES(warnings),
                                                                 WARNBITS_LEN(warnings));
    /* The hint chain of the running statement, without its label. */
    struct refcounted_he *chain = TL_curcop->cop_hints_hash;
    if (chain && Tarn_fetch_cop_label(chain, nullptr, nullptr))
        chain = chain->refcounted_he_next;
    if (chain)
        chain->refcounted_he_refcnt++;
    if (TL_compiling.cop_hints_hash)
        Tarn_refcounted_he_free(TL_compiling.cop_hints_hash);
    TL_compiling.cop_hints_hash = chain;

    U32 seq;
    CV *const runcv = Tarn_find_runcv(&seq);

    CX_FRAME *cx;
    PUSHBLOCK(cx, (CXt_EVAL | CXp_REAL), TL_stack_sp);
    open_context_eval(cx, nullptr);
    cx->cx_blk.u.cx_eval.return_op = op->op_next;
    /* caller reports the text being run. */
    cx->cx_blk.u.cx_eval.eval_text = TL_parser->linestr;

    if ((TL_tarndb & (TARNDB_LINE | TARNDB_SAVESRC)) && TL_curstash != TL_debstash)
        S_save_lines(GvAV(CopFILEGV(&TL_compiling)), TL_parser->linestr);

    if (Tarn_doeval(gimme, nullptr, runcv, seq)) {
        entry->keep = S_eval_entry_stays(entry, true);
        entry->decided = true;
        return TL_top_env->je_mustcatch ? Tarn_docatch(TL_eval_start) : TL_eval_start;
    }
    /* The scope is gone, and the entry with it. */
    return op->op_next;
}

OP *Tarn_pp_leaveeval(void)
{
    dSP;
    const U8 flags = TL_op->op_flags;
    CX_FRAME *cx;
    SV **newsp;
    PMOP *newpm;
    I32 gimme;
    POPBLOCK(cx, newpm);
    close_context_eval(cx);
    OP *const retop = cx->cx_blk.u.cx_eval.return_op;
    const bool was_require = CxOLD_OP_TYPE(cx) == OP_REQUIRE;
    /* A required file must end true: in scalar context its value, else whether it left any. */
    const bool require_failed = was_require && (gimme == G_SCALAR ? sp <= newsp || !SvTRUE(*sp) : sp <= newsp);

    /* Values of the eval's own pad go with it: only temporaries are kept as they are. */
    sp = Tarn_block_results(gimme, newsp, sp, SVs_TEMP);
    PUTBACK;
    TL_curpm = newpm;
    CvDEPTH(cx->cx_blk.u.cx_eval.code) = 0;
    Tarn_lex_end();

    if (require_failed) {
        SV *const name = cx->cx_blk.u.cx_eval.saved_name;
        HV *const inc = GvHV(TL_incgv);
        if (name && inc)
            (void)hv_delete(inc, SvPVX(name), (I32)SvCUR(name), G_DISCARD);
        Tarn_die("%-p did not return a true value", (void *)(name ? name : &TL_sv_undef));
    }
    LEAVE;
    if (!(flags & OPf_SPECIAL))
        clear_errsv();
    return retop;
}

OP *Tarn_pp_hintseval(void)
{
    dSP;
    XPUSHs(Tarn_sv_2mortal(MUTABLE_SV(Tarn_hv_copy_hints_hv(MUTABLE_HV(cSVOPx(TL_op)->op_sv)))));
    PUTBACK;
    return TL_op->op_next;
}
