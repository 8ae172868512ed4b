// run.cpp: the run phase: tarn_run with its exception frame, the run body, the op loop, the special-block
// queues, and the two ways out (exit and the failure exit after an uncaught die).
#include <errno.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "tarn.h"
#include "startup.h"

/* ---- The native stack. ---- */

/* A stack without a size limit grows until memory runs out: nesting that has no end of its own (a sort
   comparison that sorts again) stops where a stack this large would end. Each level also holds heap
   memory, several times what it takes of the stack. */
#define TARN_STACK_UNLIMITED ((size_t)64 * 1024 * 1024)

/* The lowest address the native stack of this thread may grow to, found once: from the thread's own bounds,
   else from the stack size limit counted from the first frame that asked (half of it: the arguments and
   the environment above that frame are not known). */
static thread_local const char *S_stack_end;
static thread_local bool S_stack_known;
static thread_local bool S_stack_unlimited;

static void S_find_stack_end(const char *here)
{
    S_stack_known = true;
    struct rlimit limit;
    const bool have_limit = getrlimit(RLIMIT_STACK, &limit) == 0;
    const bool unlimited = have_limit && limit.rlim_cur == RLIM_INFINITY;
    S_stack_unlimited = unlimited;
    const char *low = nullptr, *top = nullptr;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr = nullptr;
        size_t size = 0, guard = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && (const char *)addr < here
            && (const char *)addr + size > here) {
            (void)pthread_attr_getguardsize(&attr, &guard);
            low = (const char *)addr + (guard < size ? guard : 0);
            top = (const char *)addr + size;
        }
        pthread_attr_destroy(&attr);
    }
    if (!low) {
        size_t size = unlimited ? TARN_STACK_UNLIMITED : have_limit ? (size_t)limit.rlim_cur : 8 * 1024 * 1024;
        size /= 2;
        top = here;
        low = size < (uintptr_t)here ? here - size : nullptr;
    }
    if (unlimited && low && (size_t)(top - low) > TARN_STACK_UNLIMITED)
        low = top - TARN_STACK_UNLIMITED;
    S_stack_end = low;
}

/* The room below `here` down to the end taken for the stack; the largest size when no end is known. */
static size_t S_room_below(const char *here)
{
    if (UNLIKELY(!S_stack_known))
        S_find_stack_end(here);
    if (!S_stack_end)
        return (size_t)-1;
    return here > S_stack_end ? (size_t)(here - S_stack_end) : 0;
}

size_t Tarn_stack_room(void)
{
    const size_t room = S_room_below((const char *)__builtin_frame_address(0));
    return S_stack_unlimited ? (size_t)-1 : room;
}

/* What must stay free below a frame that goes deeper: room for the work of one level that does not
   nest further (each kind that nests checks for itself), and for dying with a message from there. A
   fixed part, and a part that grows with the frames of this build (an instrumented build's are several
   times larger), measured on the nested op loops. */
#define TARN_STACK_RESERVE_MIN (192 * 1024)
#define TARN_STACK_RESERVE_LEVELS 32

static thread_local const char *S_outer_loop_frame; /* the outermost op loop's, where nesting is measured */
static thread_local size_t S_level_cost;            /* the largest mean native stack per nested loop seen */

bool Tarn_stack_short(void)
{
    const size_t room = S_room_below((const char *)__builtin_frame_address(0));
    return room < TARN_STACK_RESERVE_MIN + TARN_STACK_RESERVE_LEVELS * S_level_cost;
}

/* ---- The op loop. ---- */

/* Every way native code calls back into script code (destructors, overloaded operators, tie methods, signal
   handlers, sub calls from native code) runs the ops in a loop of its own, one native frame deeper: when the
   native stack left would not hold another level the call dies, before the stack is exhausted. How deep
   that is depends on the stack there is and on the size of the frames. */
I32 Tarn_runops_enter(void)
{
    const char *const here = (const char *)__builtin_frame_address(0);
    if (TL_runops_depth == 0) {
        S_outer_loop_frame = here;
    } else if (here < S_outer_loop_frame) {
        const size_t cost = (size_t)(S_outer_loop_frame - here) / (size_t)TL_runops_depth;
        if (cost > S_level_cost)
            S_level_cost = cost;
    }
    if (UNLIKELY(Tarn_stack_short()))
        Tarn_croak("Deep recursion: more than %d nested calls from native code into scripts", (int)TL_runops_depth);
    /* What the script drops is destroyed at once, also when a destruction is under way around this call: then
       from one native level, which adds no more depth however deep such calls nest. */
    const I32 free_depth = TL_sv_free_depth;
    if (UNLIKELY(free_depth))
        TL_sv_free_depth = TARN_FREE_DEPTH_MAX - 1;
    TL_runops_depth++;
    return free_depth;
}

void Tarn_runops_leave(I32 free_depth)
{
    TL_tainted = false;
    TL_runops_depth--;
    TL_sv_free_depth = free_depth;
}

int Tarn_runops_standard(void)
{
    const I32 free_depth = Tarn_runops_enter();
    OP *op = TL_op;
    op = TL_op = op->op_ppaddr();
    while (op) {
        if (UNLIKELY(TL_sig_pending)) {
            Tarn_despatch_signals();
            op = TL_op;
        }
        op = TL_op = op->op_ppaddr();
    }
    Tarn_runops_leave(free_depth);
    return 0;
}

/* ---- Exits. ---- */

TARN_NORETURN static void S_my_exit_jump(void)
{
    if (TL_e_script) {
        SvREFCNT_dec(TL_e_script);
        TL_e_script = nullptr;
    }
    while (TL_curstackinfo->type != TARNSI_MAIN) {
        if (cxstack_ix >= 0)
            Tarn_dounwind(-1);
        if (!TL_curstackinfo->prev) {
            Tarn_write_to_stderr("panic: POPSTACK\n", 16);
            Tarn_my_exit(1);
        }
        Tarn_pop_stackinfo();
    }
    if (cxstack_ix >= 0)
        Tarn_dounwind(-1);
    if (TL_savestack_ix)
        Tarn_leave_scope(0);
    JMPENV_JUMP(JE_LEVEL_EXIT);
}

void Tarn_my_exit(U32 status)
{
    switch (status) {
    case 0:
        TL_statusvalue = 0;
        TL_statusvalue_posix = 0;
        break;
    case 1:
        TL_statusvalue = 1;
        TL_statusvalue_posix = 1;
        break;
    case (U32)-1:
        TL_statusvalue = -1;
        break;
    default:
        TL_statusvalue = (I32)(status & 0xffff);
        break;
    }
    S_my_exit_jump();
}

static I32 S_status16(I32 v)
{
    return v == -1 ? -1 : (I32)((U32)v & 0xffff);
}

void Tarn_my_failure_exit(void)
{
    const int err = errno;
    if (err & 0xff) {
        TL_statusvalue = S_status16(err);
    } else {
        const I32 x = TL_statusvalue >> 8;
        TL_statusvalue = (x & 0xff) ? S_status16(x) : 255;
    }
    S_my_exit_jump();
}

/* ---- The run body. ---- */

TARN_NORETURN static void S_run_body(I32 oldscope)
{
    if (TL_restartop) {
        TL_op = TL_restartop;
        TL_restartop = nullptr;
        TL_runops();
        Tarn_my_exit(0);
    }
    if (TL_minus_c) {
        SV *msg = Tarn_sv_2mortal(Tarn_newSVpvf("%s syntax OK\n", TL_origfilename));
        Tarn_write_to_stderr(SvPVX(msg), SvCUR(msg));
        Tarn_my_exit(0);
    }
    if ((TL_tarndb & TARNDB_SINGLE) && TL_DBsingle)
        Tarn_sv_setiv(TL_DBsingle, 1);
    if (TL_initav) {
        Tarn_call_list(oldscope, TL_initav);
        if (TL_restartop) {
            TL_op = TL_restartop;
            TL_restartop = nullptr;
            TL_runops();
            Tarn_my_exit(0);
        }
    }
    if (TL_main_start) {
        CvDEPTH(TL_main_cv) = 1;
        TL_op = TL_main_start;
        TL_runops();
    }
    Tarn_my_exit(0);
}

int tarn_run(U8 *my_tarn)
{
    TARN_UNUSED(my_tarn);
    const I32 oldscope = TL_scopestack_ix;
    int ret = 0;
    dJMPENV;
    JMPENV_PUSH(ret);
    switch (ret) {
    case 1:
        TL_curstackinfo->cx_top = -1;
        /* FALLTHROUGH */
    case 0:
        S_run_body(oldscope);
    case 2:
        while (TL_scopestack_ix > oldscope)
            Tarn_pop_scope();
        Tarn_free_tmps();
        TL_curstash = TL_defstash;
        if (!(TL_exit_flags & TARN_EXIT_DESTRUCT_END) && TL_endav && !TL_minus_c)
            Tarn_call_list(oldscope, TL_endav);
        ret = TL_statusvalue;
        break;
    case 3:
        if (TL_restartop) {
            while (TL_curstackinfo->type != TARNSI_MAIN)
                Tarn_pop_stackinfo();
            /* The body restarts at the op after the caught die, under this same frame. */
            S_run_body(oldscope);
        }
        Tarn_write_to_stderr("panic: restartop\n", 17);
        Tarn_free_tmps();
        ret = 1;
        break;
    }
    JMPENV_POP;
    return ret;
}

/* ---- The special-block queues. ---- */

static const char *S_queue_name(const AV *paramList)
{
    if (paramList == TL_checkav)
        return "CHECK";
    if (paramList == TL_initav)
        return "INIT";
    if (paramList == TL_unitcheckav)
        return "UNITCHECK";
    return "END";
}

void Tarn_call_list(I32 oldscope, AV *paramList)
{
    const line_t oldline = TL_curcop ? CopLINE(TL_curcop) : 0;
    while (AvFILLp(paramList) >= 0) {
        CV *const cv = (CV *)Tarn_av_shift(paramList);
        if (TL_savebegin) {
            AV **save = paramList == TL_beginav       ? &TL_beginav_save
                        : paramList == TL_checkav     ? &TL_checkav_save
                        : paramList == TL_unitcheckav ? &TL_unitcheckav_save
                                                      : nullptr;
            if (save) {
                if (!*save)
                    *save = (AV *)Tarn_newSV_type(SVt_PVAV);
                Tarn_av_push(*save, (SV *)cv);
            } else {
                SAVEFREESV((SV *)cv);
            }
        } else {
            SAVEFREESV((SV *)cv);
        }
        int ret;
        dJMPENV;
        JMPENV_PUSH(ret);
        switch (ret) {
        case 0: {
            SV **sp = TL_stack_sp;
            PUSHMARK(sp);
            TL_stack_sp = sp;
            Tarn_call_sv((SV *)cv, G_EVAL | G_DISCARD);
            SV *const atsv = ERRSV;
            STRLEN len;
            (void)Tarn_sv_2pv_flags(atsv, &len, 0);
            if (len) {
                TL_curcop = &TL_compiling;
                CopLINE_set(TL_curcop, oldline);
                if (paramList == TL_beginav)
                    Tarn_sv_catpvn(atsv, STR_WITH_LEN("BEGIN failed--compilation aborted"));
                else
                    Tarn_sv_catpvf(atsv, "%s failed--call queue aborted", S_queue_name(paramList));
                while (TL_scopestack_ix > oldscope)
                    Tarn_pop_scope();
                JMPENV_POP;
                Tarn_croak("%-p", atsv);
            }
            break;
        }
        case 1:
            TL_statusvalue = 1;
            TL_statusvalue_posix = 1;
            /* FALLTHROUGH */
        case 2:
            while (TL_scopestack_ix > oldscope)
                Tarn_pop_scope();
            Tarn_free_tmps();
            TL_curstash = TL_defstash;
            TL_curcop = &TL_compiling;
            CopLINE_set(TL_curcop, oldline);
            JMPENV_POP;
            S_my_exit_jump();
        case 3:
            if (TL_restartop) {
                TL_curcop = &TL_compiling;
                CopLINE_set(TL_curcop, oldline);
                JMPENV_POP;
                JMPENV_JUMP(JE_LEVEL_DIE);
            }
            Tarn_write_to_stderr("panic: restartop\n", 17);
            Tarn_free_tmps();
            break;
        }
        JMPENV_POP;
    }
}
