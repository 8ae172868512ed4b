// sv_compile.cpp: the code block of a pattern compiled as an eval in the scope that compiles or runs the
// pattern, its ops handed to the pattern engine.
#include "tarn.h"
#include "toke.h"
#include "pp.h"

/* Room for "_<(%.10s_eval N)" with any count. */
#define CODE_BLOCK_NAME_MAX (sizeof("_<(_eval )") + 10 + 3 * sizeof(unsigned long))

/* Compiles the code block in sv; code names the caller (cut to 10 characters in the block's file name).
   The tree goes to *startop with its root made a null op, so that running the code ends at its last op;
   *padp gets the pad it runs with, one reference taken. Returns the first op. A compile error dies with
   "Compilation failed in regexp". */
OP *Tarn_sv_compile_2op(SV *sv, OP **startop, const char *code, AV **padp)
{
    return Tarn_sv_compile_2op_names(sv, startop, code, padp, nullptr);
}

/* The same, also giving the names of the pad (one reference taken) when namesp is not null: the pattern
   engine reads there which slots hold variables of the enclosing code. */
OP *Tarn_sv_compile_2op_names(SV *sv, OP **startop, const char *code, AV **padp, AV **namesp)
{
    const bool compiling = TL_curcop == &TL_compiling;
    ENTER;
    Tarn_lex_start(sv, nullptr, false);
    SAVETMPS;
    if (compiling) {
        SAVEHPTR(CopSTASH(&TL_compiling));
        CopSTASH(&TL_compiling) = TL_curstash;
    }

    char namebuf[CODE_BLOCK_NAME_MAX];
    const char *name;
    STRLEN namelen;
    if ((TL_tarndb & 0x100) && CopLINE(TL_curcop)) {
        SV *const namesv = Tarn_sv_2mortal(Tarn_newSVpvf("_<(%.10seval %lu)[%s:%ld]", code, (unsigned long)++TL_evalseq,
                                                         Tarn_cop_file(TL_curcop), (long)CopLINE(TL_curcop)));
        name = SvPVX(namesv);
        namelen = SvCUR(namesv);
    } else {
        namelen = (STRLEN)Tarn_my_snprintf(namebuf, sizeof namebuf, "_<(%.10s_eval %lu)", code,
                                           (unsigned long)++TL_evalseq);
        name = namebuf;
    }
    SAVEGENERICSV(CopFILEGV(&TL_compiling));
    CopFILEGV(&TL_compiling) = (GV *)SvREFCNT_inc(Tarn_gv_fetchfile_flags(name + 2, namelen - 2, 0));
    SAVEI32(TL_compiling.cop_line);
    CopLINE_set(&TL_compiling, 1);
    SAVEDELETE(TL_defstash, Tarn_savepvn(name, (I32)namelen), namelen);
    SAVEHINTS();
    SAVEVPTR(TL_op);

    CV *const runcv = compiling ? nullptr : Tarn_find_runcv(nullptr);
    /* The eval op the compile step looks at: one of no flags, for as long as this frame runs. */
    UNOP dummy;
    Zero(&dummy, 1, UNOP);
    dummy.op_type = OP_ENTEREVAL;
    dummy.op_ppaddr = TL_ppaddr[OP_ENTEREVAL];
    TL_op = (OP *)&dummy;

    CX_FRAME *cx;
    I32 gimme = G_VOID;
    PUSHBLOCK(cx, (CXt_EVAL | (compiling ? 0 : CXp_REAL)), TL_stack_sp);
    open_context_eval(cx, nullptr);

    (void)Tarn_doeval(G_SCALAR, startop, compiling ? TL_compcv : runcv,
                      compiling ? TL_cop_seqmax : TL_curcop->cop_seq);

    SV **newsp;
    PMOP *newpm;
    POPBLOCK(cx, newpm);
    close_context_eval(cx);
    TL_curpm = newpm;
    TARN_UNUSED(newsp);

    (*startop)->op_type = OP_NULL;
    (*startop)->op_ppaddr = TL_ppaddr[OP_NULL];
    Tarn_lex_end();
    *padp = MUTABLE_AV(SvREFCNT_inc(TL_comppad));
    if (namesp)
        *namesp = MUTABLE_AV(SvREFCNT_inc(PadlistNAMES(CvPADLIST(TL_compcv))));
    OP *const start = TL_eval_start;
    LEAVE;
    if (compiling)
        TL_compiling.cop_hints = TL_hints;
    return start;
}
