// pp_eval.cpp: eval blocks and eval strings: entering and leaving them, the catch frame that lets a die
// be caught inside a nested op loop, and the compile of an eval's text in the scope that runs it.
#include "tarn.h"
#include "pp.h"

/* ---- The catch frame. ---- */

/* Runs the op loop from o under a catch frame of its own, for an eval entered beneath native code that
   must get control back when its op loop ends. A die that an eval entered under this frame catches
   restarts the loop here at the op after that eval; any other jump passes on to the next frame out.
   The frame stays for the rest of the running op sequence: when the loop ends, the code that was running
   when the eval began has ended, and null tells the caller's loop to end as well. */
static OP *S_docatch(OP *o)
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
        return S_docatch(TL_op->op_next);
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
