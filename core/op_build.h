// op_build.h: what the op builders (op*.cpp, ck*.cpp) share: their functions, the modify-count limit, an op's
// description, and the parser's interface through which they read the compiling unit's errors and line.
#ifndef TARN_OP_BUILD_H
#define TARN_OP_BUILD_H

#include "tarn.h"
#include "parse.h"

/* TL_modcount at or above this: the lvalues take any number of values (an array, a hash, a list). */
#define RETURN_UNLIMITED_NUMBER 0x3fffffff

/* The description that messages give of an existing op. */
static inline const char *S_op_desc(const OP *o)
{
    return o->op_type == OP_CUSTOM ? Tarn_custom_op_desc(o) : TL_op_desc[o->op_type];
}

/* The array base of the code being compiled. */
static inline IV S_arybase_now(void)
{
    return S_arybase_at(&TL_compiling);
}

/* Whether the unit being compiled has errors; ops built by native code have none. */
static inline bool S_compile_errors(void)
{
    return Tarn_parser_error_count() != 0;
}

/* Runs a warning with the current statement's line taken from the parser's statement line, when
   there is one. */
#define WITH_STATEMENT_LINE(code)                                  \
    do {                                                           \
        const line_t wsl_old_ = CopLINE(TL_curcop);                \
        const U32 wsl_line_ = Tarn_parser_statement_line();        \
        if (wsl_line_ != (U32)-1)                                  \
            CopLINE_set(TL_curcop, wsl_line_);                     \
        code;                                                      \
        CopLINE_set(TL_curcop, wsl_old_);                          \
    } while (0)

/* ---- The functions of this area, by the file that defines them. ---- */
extern "C" {

/* op.cpp: the op record helpers the builders share */
/* Croaks "'%s' trapped by operation mask" when the mask denies the type (null ops never are). */
void Tarn_op_mask_check(I32 type);
/* Gives o the type and its run-time function; croaks as Tarn_op_mask_check first. */
void Tarn_op_set_type(OP *o, I32 type);
/* As Tarn_op_set_type without the mask: for a constructor whose Tarn_op_check consults it. */
void Tarn_op_init_type(OP *o, I32 type);
OP *Tarn_op_check(I32 type, OP *o);
void Tarn_op_destroy(OP *o);
OP *Tarn_op_force_list(OP *o);
OP *Tarn_op_newDEFSVOP(void);
OP *Tarn_op_linklist(OP *o);
OP *Tarn_op_alloc(size_t size);
OP *Tarn_op_realloc(OP *o, size_t size);
/* the ops of the unit being compiled */
void Tarn_op_unit_finished(OP *root);
bool Tarn_op_unit_holds(const struct parser_state *parser, const OP *o);
void Tarn_op_unit_abandon(struct parser_state *parser);
void Tarn_op_unit_end(struct parser_state *parser);

/* standin.cpp: stand-ins for parts not yet built */
OP *Tarn_pmruntime(OP *o, OP *expr, bool isreg);
OP *Tarn_newPMOP(I32 type, I32 flags);

/* op_ctx.cpp: context propagation; lvalue and reference context */
OP *Tarn_scalar(OP *o);
OP *Tarn_scalarvoid(OP *o);
OP *Tarn_list(OP *o);
OP *Tarn_op_scalarseq(OP *o);
OP *Tarn_op_scalarboolean(OP *o);
OP *Tarn_op_listkids(OP *o);
OP *Tarn_mod(OP *o, I32 type);
OP *Tarn_doref(OP *o, I32 type, bool set_op_ref);
OP *Tarn_localize(OP *o, I32 lex);
OP *Tarn_bind_match(I32 type, OP *left, OP *right);

/* op_logic.cpp: logical, conditional and range ops; loops, loop exits, given and when */
OP *Tarn_newLOGOP(I32 type, I32 flags, OP *first, OP *other);
OP *Tarn_op_new_logop(I32 type, I32 flags, OP **firstp, OP **otherp);
OP *Tarn_newCONDOP(I32 flags, OP *first, OP *trueop, OP *falseop);
OP *Tarn_op_ref_array_or_hash(OP *cond);
OP *Tarn_newRANGE(I32 flags, OP *left, OP *right);
OP *Tarn_newLOOPOP(I32 flags, I32 debuggable, OP *expr, OP *block);
OP *Tarn_newWHILEOP(I32 flags, I32 debuggable, LOOP *loop, I32 whileline, OP *expr, OP *block, OP *cont,
                    I32 has_my);
OP *Tarn_newFOROP(I32 flags, char *label, line_t forline, OP *sv, OP *expr, OP *block, OP *cont);
OP *Tarn_newLOOPEX(I32 type, OP *label);
OP *Tarn_newGIVENOP(OP *cond, OP *block, PADOFFSET defsv_off);
OP *Tarn_newWHENOP(OP *cond, OP *block);

/* op_stmt.cpp: statements and assignment */
OP *Tarn_newSTATEOP(I32 flags, char *label, OP *o);
OP *Tarn_newASSIGNOP(I32 flags, OP *left, I32 optype, OP *right);

/* op_decl.cpp: declarations and attributes */
PADOFFSET Tarn_allocmy(const char *name, STRLEN len, U32 flags);
OP *Tarn_my_attrs(OP *o, OP *attrs);
void Tarn_op_apply_attrs(HV *stash, SV *target, OP *attrs, bool for_my); /* shared with sub definition */
void Tarn_apply_attrs_string(const char *stashpv, CV *cv, const char *attrstr, STRLEN len);

/* op_use.cpp: compile-time package, use and require */
void Tarn_package(OP *o);
void Tarn_package_version(OP *v);
void Tarn_utilize(int aver, I32 floor, OP *version, OP *idop, OP *arg);
OP *Tarn_dofile(OP *term, I32 force_builtin);

/* ck_misc.cpp: the special-purpose check routines */
OP *Tarn_ck_anoncode(OP *o);
OP *Tarn_ck_bitop(OP *o);
OP *Tarn_ck_chdir(OP *o);
OP *Tarn_ck_concat(OP *o);
OP *Tarn_ck_defined(OP *o);
OP *Tarn_ck_delete(OP *o);
OP *Tarn_ck_die(OP *o);
OP *Tarn_ck_each(OP *o);
OP *Tarn_ck_eof(OP *o);
OP *Tarn_ck_eval(OP *o);
OP *Tarn_ck_exec(OP *o);
OP *Tarn_ck_exists(OP *o);
OP *Tarn_ck_exit(OP *o);
OP *Tarn_ck_ftst(OP *o);
OP *Tarn_ck_index(OP *o);
OP *Tarn_ck_lfun(OP *o);
OP *Tarn_ck_listiob(OP *o);
OP *Tarn_ck_match(OP *o);
OP *Tarn_ck_method(OP *o);
OP *Tarn_ck_open(OP *o);
OP *Tarn_ck_readline(OP *o);
OP *Tarn_ck_repeat(OP *o);
OP *Tarn_ck_require(OP *o);
OP *Tarn_ck_return(OP *o);
OP *Tarn_ck_rfun(OP *o);
OP *Tarn_ck_sassign(OP *o);
OP *Tarn_ck_select(OP *o);
OP *Tarn_ck_shift(OP *o);
OP *Tarn_ck_smartmatch(OP *o);
OP *Tarn_ck_spair(OP *o);
OP *Tarn_ck_substr(OP *o);
OP *Tarn_ck_trunc(OP *o);
OP *Tarn_ck_unpack(OP *o);
PADOFFSET Tarn_ck_lexical_defsv(void);
GV *Tarn_ck_builtin_override(const char *name, STRLEN len);
OP *Tarn_ck_call_override(GV *gv, OP *args);

/* ck.cpp: the generic operand check; the diagnostics shared by the check routines */
OP *Tarn_ck_fun(OP *o);
OP *Tarn_ck_rvconst(OP *o);
OP *Tarn_ck_svconst(OP *o);
OP *Tarn_ck_no_fh_allowed(OP *o);
OP *Tarn_ck_too_few_arguments(OP *o, const char *name);
OP *Tarn_ck_too_many_arguments(OP *o, const char *name);
void Tarn_ck_bad_type(I32 n, const char *t, const char *name, const OP *kid);
void Tarn_ck_no_bareword_allowed(const OP *o);
const char *Tarn_ck_gv_ename(const GV *gv);
bool Tarn_ck_is_handle_constructor(const OP *o, I32 numargs);

/* ck_list.cpp: the check routines of the list operators that take a block or a pattern */
OP *Tarn_ck_grep(OP *o);
OP *Tarn_ck_join(OP *o);
OP *Tarn_ck_sort(OP *o);
OP *Tarn_ck_split(OP *o);

/* op_fold.cpp: constant folding */
OP *Tarn_op_fold_constants(OP *o);
OP *Tarn_op_gen_constant_list(OP *o);

/* op_ref.cpp: reference builders and anonymous constructors */
OP *Tarn_newSVREF(OP *o);
OP *Tarn_newAVREF(OP *o);
OP *Tarn_newHVREF(OP *o);
OP *Tarn_newGVREF(I32 type, OP *o);
OP *Tarn_newCVREF(I32 flags, OP *o);
OP *Tarn_newANONLIST(OP *o);
OP *Tarn_newANONHASH(OP *o);
OP *Tarn_newANONATTRSUB(I32 floor, OP *proto, OP *attrs, OP *block);
OP *Tarn_newANONSUB(I32 floor, OP *proto, OP *block);
OP *Tarn_oopsAV(OP *o);
OP *Tarn_oopsHV(OP *o);

/* cv.cpp: sub definition at compile time */
I32 Tarn_start_subparse(I32 is_format, U32 flags);
CV *Tarn_newATTRSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block);
CV *Tarn_newSUB(I32 floor, OP *o, OP *proto, OP *block);
CV *Tarn_newMYSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block);
void Tarn_newFORM(I32 floor, OP *o, OP *block);
void Tarn_cv_ckproto_len(const CV *cv, const GV *gv, const char *p, STRLEN len);

/* peep.cpp: a finished sub's own shortcuts (its arguments bound by the call, a tail return) */
void Tarn_peep_sub(CV *cv);
}

#endif
