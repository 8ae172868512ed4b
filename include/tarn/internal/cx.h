// internal/cx.h: the core's steps on context records: what fills and empties the part of a record that belongs
// to its kind, the eval record's private word, clearing $@, and the searches and eval scopes of the control
// ops. Only the core and modules that run the core's own ops (the tracing pattern engine) include it.
#ifndef TARN_INTERNAL_CX_H
#define TARN_INTERNAL_CX_H

#include "../cx.h"
#include "scope.h"

/* An eval record's private word: the in-eval state outside it, and the type of the op that entered it. */
#define CxOLD_IN_EVAL(cx) ((U8)((cx)->cx_blk.private_ & 0x7F))
#define CxOLD_OP_TYPE(cx) ((cx)->cx_blk.private_ >> 7)

/* ---- The head. PUSHBLOCK and POPBLOCK (scope.h) open and close it; an op that continues inside the
   record's construct (next, redo, goto) resets the state to the head and leaves the record in place. ---- */

#define top_context_block(cx)                                              \
    do {                                                                   \
        (cx) = &cxstack[cxstack_ix];                                       \
        TL_stack_sp = TL_stack_base + (cx)->cx_blk.saved_sp;               \
        TL_markstack_ptr = TL_markstack + (cx)->cx_blk.saved_markix;       \
        TL_scopestack_ix = (cx)->cx_blk.saved_scopeix;                     \
        TL_curpm = (cx)->cx_blk.saved_curpm;                               \
    } while (0)

/* ---- Subs. A call keeps the caller's state in its record rather than on the save stack: the caller's pad
   and temporaries floor, the save-stack index it started at (its floor), and, for a sub entered at depth 0,
   one reference on the sub, released when the depth comes back to 0. The floor is the current save-stack
   index; a caller that saved something the call's end must undo sets it lower. `priv` is the calling op's
   lvalue bits (OPpLVAL_INTRO, OPpENTERSUB_INARGS), 0 where no op asks for lvalues. The temporaries floor is
   raised to the current top: the caller's temporaries outlive the sub's statements. ---- */

#define open_context_sub(cx, cv_, retop_, priv_) \
    open_context_sub_at(cx, cv_, retop_, priv_, TL_savestack_ix, nullptr, nullptr)

/* The same with the record's floor, the target its scalar result is copied into (null: none) and its
   argument array (null: none yet) given, each field written once. */
#define open_context_sub_at(cx, cv_, retop_, priv_, floor_, targ_, args_)  \
    do {                                                                   \
        CV *const ocs_cv_ = (cv_);                                         \
        const I32 ocs_depth_ = CvDEPTH(ocs_cv_);                           \
        AV *const ocs_pad_ = TL_comppad;                                   \
        SV **const ocs_curpad_ = TL_curpad;                                \
        const I32 ocs_tmps_floor_ = TL_tmps_floor;                         \
        const I32 ocs_save_floor_ = (floor_);                              \
        TL_tmps_floor = TL_tmps_ix;                                        \
        (cx)->cx_blk.private_ = (U16)(priv_);                              \
        (cx)->cx_blk.u.cx_sub.code = ocs_cv_;                              \
        (cx)->cx_blk.u.cx_sub.saved_depth = ocs_depth_;                    \
        (cx)->cx_blk.u.cx_sub.arg_array = (args_);                         \
        (cx)->cx_blk.u.cx_sub.result_targ = (targ_);                       \
        (cx)->cx_blk.u.cx_sub.return_op = (retop_);                        \
        (cx)->cx_blk.u.cx_sub.caller_pad = ocs_pad_;                       \
        (cx)->cx_blk.u.cx_sub.caller_curpad = ocs_curpad_;                 \
        (cx)->cx_blk.u.cx_sub.caller_tmps_floor = ocs_tmps_floor_;         \
        (cx)->cx_blk.u.cx_sub.save_floor = ocs_save_floor_;                \
        (cx)->cx_blk.u.cx_sub.lex_count = 0;                               \
        if (!ocs_depth_)                                                   \
            SvREFCNT_inc_simple_void_NN(ocs_cv_);                          \
    } while (0)

/* The pad of a sub's depth becomes current; the record keeps the one it replaces. */
#define set_context_sub_pad(padlist_, depth_)                              \
    do {                                                                   \
        TL_comppad = MUTABLE_AV(PadlistARRAY(padlist_)[depth_]);           \
        TL_curpad = AvARRAY(TL_comppad);                                   \
    } while (0)

/* A call with its own argument list, once the pad of the new depth is current: @_ becomes that pad's slot 0
   (one more reference), the caller's @_ is kept for the pop. */
#define open_context_args(cx)                                              \
    do {                                                                   \
        AV *const oca_av_ = MUTABLE_AV(AvARRAY(TL_comppad)[0]);            \
        (cx)->cx_blk.u.cx_sub.saved_argv = GvAV(TL_defgv);                 \
        GvAV(TL_defgv) = MUTABLE_AV(SvREFCNT_inc_NN(oca_av_));             \
        (cx)->cx_blk.u.cx_sub.arg_array = oca_av_;                         \
        (cx)->cx_blk.u.cx_sub.saved_pad = TL_comppad;                      \
    } while (0)

/* A count that is seldom the last one (a sub's, the pad's @_) is lowered in place; the last goes through
   the free. */
#define release_context_ref(sv_)                                           \
    do {                                                                   \
        SV *const rcr_sv_ = MUTABLE_SV(sv_);                               \
        if (LIKELY(rcr_sv_ && SvREFCNT(rcr_sv_) > 1))                      \
            --SvREFCNT(rcr_sv_);                                           \
        else                                                               \
            SvREFCNT_dec(rcr_sv_);                                         \
    } while (0)

/* The caller's @_ comes back. This call's @_ never owned its elements, unless something made it real by
   storing references into it: then whoever holds it keeps it, and the pad gets a fresh alias array. A
   record left before its @_ was bound (an exit while the call was being set up) has none to give back; a
   call that made no @_ (CXp_ARGCOPY) only empties the array that kept its arguments. The sub's depth comes
   back; at depth 0 the record's reference goes. */
#define close_context_sub(cx)                                              \
    do {                                                                   \
        AV *ccs_args_ = CxHASARGS(cx) ? (cx)->cx_blk.u.cx_sub.arg_array : nullptr; \
        if (ccs_args_ && ((cx)->cx_blk.type & CXp_ARGCOPY)) {              \
            AvFILLp(ccs_args_) = -1;                                       \
        } else if (ccs_args_) {                                            \
            release_context_ref(GvAV(TL_defgv));                           \
            GvAV(TL_defgv) = (cx)->cx_blk.u.cx_sub.saved_argv;             \
            if (AvREAL(ccs_args_)) {                                       \
                const SSize_t ccs_fill_ = AvFILLp(ccs_args_);              \
                SvREFCNT_dec(ccs_args_);                                   \
                ccs_args_ = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));         \
                Tarn_av_extend(ccs_args_, ccs_fill_);                      \
                AvREIFY_only(ccs_args_);                                   \
                (cx)->cx_blk.u.cx_sub.arg_array = ccs_args_;               \
                AvARRAY((cx)->cx_blk.u.cx_sub.saved_pad)[0] = MUTABLE_SV(ccs_args_); \
            } else {                                                       \
                AvMAX(ccs_args_) += AvARRAY(ccs_args_) - AvALLOC(ccs_args_); \
                AvARRAY(ccs_args_) = AvALLOC(ccs_args_);                   \
                AvFILLp(ccs_args_) = -1;                                   \
            }                                                              \
        }                                                                  \
        CV *const ccs_cv_ = (cx)->cx_blk.u.cx_sub.code;                    \
        if (ccs_cv_ && !(CvDEPTH(ccs_cv_) = (cx)->cx_blk.u.cx_sub.saved_depth)) \
            release_context_ref(ccs_cv_);                                  \
    } while (0)

/* What a call saved is undone, down to the floor of its record (index ix_, kept in cx), while the record is
   still in place (what runs then finds it) and the sub's pad is still current (a lexical cleared at scope
   exit is found in it), then the lexicals the record holds in place of the lowest save entries (the ones
   the call bound to its arguments first) are cleared; then the caller's pad and temporaries floor come
   back. cx is found again after the undoing: code run by it may
   have grown the record stack. */
#define unwind_context_sub(cx, ix_)                                        \
    do {                                                                   \
        const I32 ucs_floor_ = (cx)->cx_blk.u.cx_sub.save_floor;           \
        if (TL_savestack_ix > ucs_floor_) {                                \
            Tarn_leave_scope(ucs_floor_);                                  \
            (cx) = &cxstack[ix_];                                          \
        }                                                                  \
        if ((cx)->cx_blk.u.cx_sub.lex_count) {                             \
            Tarn_clear_sub_lexicals(cx);                                   \
            (cx) = &cxstack[ix_];                                          \
        }                                                                  \
        TL_comppad = (cx)->cx_blk.u.cx_sub.caller_pad;                     \
        TL_curpad = (cx)->cx_blk.u.cx_sub.caller_curpad;                   \
        TL_tmps_floor = (cx)->cx_blk.u.cx_sub.caller_tmps_floor;           \
    } while (0)

/* The top record, a sub's, is left; every way out of a sub comes through here. What the call saved is
   undone and the caller's state comes back (unwind_context_sub), the record is popped, and
   close_context_sub restores @_ and the depth and drops the record's reference on the sub, last: a sub
   that deleted itself has run to its end. The head (statement, marks, scopes, match) is the caller's to
   restore. */
#define pop_context_sub()                                                  \
    do {                                                                   \
        const I32 pcs_ix_ = cxstack_ix;                                    \
        CX_FRAME *pcs_cx_ = &cxstack[pcs_ix_];                             \
        unwind_context_sub(pcs_cx_, pcs_ix_);                              \
        cxstack_ix = pcs_ix_ - 1;                                          \
        close_context_sub(pcs_cx_);                                        \
    } while (0)

/* ---- Formats. The record holds a reference on the output handle selected before the format ran; the
   caller then selects the handle written. ---- */

#define open_context_format(cx, cv_, gv_, retop_)                          \
    do {                                                                   \
        (cx)->cx_blk.u.cx_format.return_op = (retop_);                     \
        (cx)->cx_blk.u.cx_format.code = (cv_);                             \
        (cx)->cx_blk.u.cx_format.format_gv = (gv_);                        \
        (cx)->cx_blk.u.cx_format.saved_defout = TL_defoutgv;               \
        SvREFCNT_inc(TL_defoutgv);                                         \
    } while (0)

#define close_context_format(cx)                                           \
    do {                                                                   \
        GV *const ccf_gv_ = (cx)->cx_blk.u.cx_format.saved_defout;         \
        Tarn_setdefout(ccf_gv_);                                           \
        SvREFCNT_dec(ccf_gv_);                                             \
    } while (0)

/* ---- Evals. `name_` is the file name of a require (copied; the copy is made mortal by the pop), else
   null. The entering op sets `return_op`; the compile step stores the eval's code. ---- */

#define open_context_eval(cx, name_)                                       \
    do {                                                                   \
        const char *const oce_name_ = (name_);                             \
        (cx)->cx_blk.private_ = (U16)((TL_in_eval & 0x7F) | ((TL_op ? (U32)TL_op->op_type : 0U) << 7)); \
        (cx)->cx_blk.u.cx_eval.return_op = nullptr;                        \
        (cx)->cx_blk.u.cx_eval.saved_name = oce_name_ ? Tarn_newSVpv(oce_name_, 0) : nullptr; \
        (cx)->cx_blk.u.cx_eval.saved_eval_root = TL_eval_root;             \
        (cx)->cx_blk.u.cx_eval.eval_text = nullptr;                        \
        (cx)->cx_blk.u.cx_eval.code = nullptr;                             \
        (cx)->cx_blk.u.cx_eval.saved_top_env = TL_top_env;                 \
    } while (0)

#define close_context_eval(cx)                                             \
    do {                                                                   \
        TL_in_eval = CxOLD_IN_EVAL(cx);                                    \
        TL_eval_root = (cx)->cx_blk.u.cx_eval.saved_eval_root;             \
        if ((cx)->cx_blk.u.cx_eval.saved_name)                             \
            Tarn_sv_2mortal((cx)->cx_blk.u.cx_eval.saved_name);            \
    } while (0)

/* ---- Loops, entered by the loop op in TL_op. The state words start empty; the foreach kinds fill them. ---- */

#define open_context_loop(cx, reset_, ivar_)                               \
    do {                                                                   \
        (cx)->cx_blk.u.cx_loop.reset_sp = (I32)(reset_);                   \
        (cx)->cx_blk.u.cx_loop.loop_op = TL_op;                            \
        (cx)->cx_blk.u.cx_loop.next_op = cLOOPx(TL_op)->op_nextop;         \
        (cx)->cx_blk.u.cx_loop.iter_var = (ivar_);                         \
        (cx)->cx_blk.u.cx_loop.state.ary.iter_array = nullptr;             \
        (cx)->cx_blk.u.cx_loop.state.ary.iter_index = 0;                   \
    } while (0)

/* The array iterated and the bounds of a string range are counted; the other state words hold no value. */
#define close_context_loop(cx)                                             \
    do {                                                                   \
        if (CxTYPE(cx) == CXt_LOOP_LAZYSV) {                               \
            SvREFCNT_dec((cx)->cx_blk.u.cx_loop.state.lazysv.range_cur);   \
            SvREFCNT_dec((cx)->cx_blk.u.cx_loop.state.lazysv.range_end);   \
        } else if (CxTYPE(cx) == CXt_LOOP_FOR) {                           \
            SvREFCNT_dec((cx)->cx_blk.u.cx_loop.state.ary.iter_array);     \
        }                                                                  \
    } while (0)

/* ---- given and when, entered by a logical op whose other link leaves the block. ---- */

#define open_context_givwhen(cx) ((cx)->cx_blk.u.cx_when.leave_op = cLOGOPx(TL_op)->op_other)

/* ---- $@ made empty: a missing one is created, a read-only one replaced, any other made a plain empty
   string without magic. ---- */

#define clear_errsv()                                                      \
    do {                                                                   \
        SV **const ce_svp_ = &GvSV(TL_errgv);                              \
        if (!*ce_svp_) {                                                   \
            Tarn_gv_add_by_type(TL_errgv, SVt_PV);                         \
            Tarn_sv_setpvn(*ce_svp_, "", 0);                               \
        } else if (SvREADONLY(*ce_svp_)) {                                 \
            SvREFCNT_dec(*ce_svp_);                                        \
            *ce_svp_ = Tarn_newSVpvn("", 0);                               \
        } else {                                                           \
            SV *const ce_sv_ = *ce_svp_;                                   \
            Tarn_sv_setpvn(ce_sv_, "", 0);                                 \
            if (SvMAGICAL(ce_sv_))                                         \
                Tarn_mg_free(ce_sv_);                                      \
            SvFLAGS(ce_sv_) &= ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8);     \
            SvFLAGS(ce_sv_) |= SVf_POK | SVp_POK;                          \
        }                                                                  \
    } while (0)

/* ---- Substitutions. The pop lowers the top index itself, before releasing what the record holds: the
   saved match state and its reference on the pattern. ---- */

#define close_context_subst(cx)                                            \
    do {                                                                   \
        (cx) = &cxstack[cxstack_ix--];                                     \
        Tarn_rxres_free(&(cx)->cx_subst.saved_captures);                   \
        SvREFCNT_dec((cx)->cx_subst.pattern);                              \
    } while (0)

/* The argument array of the running call when that call made no @_ (CXp_ARGCOPY) and its body is what
   runs: the innermost sub record of this stack set (past the loops, blocks and evals inside the body) is
   that call, at the depth whose pad is current. Null otherwise: @_ is then the one the body sees, or is
   made for it on demand. */
static inline AV *kept_context_args(void)
{
    for (I32 ix = cxstack_ix; ix >= 0; ix--) {
        const CX_FRAME *const cx = &cxstack[ix];
        if (CxTYPE(cx) == CXt_SUB) {
            AV *const av = cx->cx_blk.u.cx_sub.arg_array;
            return (cx->cx_blk.type & CXp_ARGCOPY) && av == MUTABLE_AV(TL_curpad[0]) ? av : nullptr;
        }
    }
    return nullptr;
}

/* The same, with *base the count of arguments the call's binding shifted off the front of the @_ it would
   have made (they stay at the kept arguments' front): that @_'s element N is the kept one at N + *base. */
static inline AV *kept_context_args_at(SSize_t *base)
{
    for (I32 ix = cxstack_ix; ix >= 0; ix--) {
        const CX_FRAME *const cx = &cxstack[ix];
        if (CxTYPE(cx) == CXt_SUB) {
            AV *const av = cx->cx_blk.u.cx_sub.arg_array;
            if (!(cx->cx_blk.type & CXp_ARGCOPY) || av != MUTABLE_AV(TL_curpad[0]))
                return nullptr;
            *base = (cx->cx_blk.type & CXp_BOUND) ? CvARGS_SHIFTED(cx->cx_blk.u.cx_sub.code) : 0;
            return av;
        }
    }
    return nullptr;
}

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* pp_ctl.cpp: control flow: context searches, eval scopes of native callers */
void Tarn_qerror(SV *err);
CV *Tarn_find_runcv(U32 *db_seqp);
I32 Tarn_is_lvalue_sub(void);
I32 Tarn_dopoptosub_at(const CX_FRAME *cxstk, I32 startingblock);
I32 Tarn_dopoptoloop(I32 startingblock);
I32 Tarn_dopoptolabel(const char *label);
CX_FRAME *Tarn_create_eval_scope(U32 flags);
void Tarn_delete_eval_scope(void);
OP *Tarn_pp_wantarray(void);

/* pp_sub.cpp: before code reads the current @_ without naming it (a call without an argument list of its
   own): the innermost call's @_ is made if that call did without one */
void Tarn_sub_argv_demand(void);
/* pp_sub.cpp: another name shares the slots of the glob of @_: every call that did without its @_ makes it */
void Tarn_sub_argv_shared(void);
/* scope.cpp: the lexicals the sub record cx (one or more) holds in place of the lowest save entries of
   its scope (a `my` run while nothing was saved in it) cleared, the last first, until it holds none (the
   sub's pad current); may run destructors, which may move the record stack */
void Tarn_clear_sub_lexicals(CX_FRAME *cx);

/* pp_subst.cpp: the match state a substitution keeps across its replacement code */
void Tarn_rxres_save(void **rsp, REGEXP *rx);
void Tarn_rxres_free(void **rsp);
TARN_API_END

#endif
