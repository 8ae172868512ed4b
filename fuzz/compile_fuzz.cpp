// compile_fuzz.cpp: compiles arbitrary bytes as one unit of source, as a string eval compiles it, each
// input in an interpreter of its own; no input may crash the compiler, make it read or write out of
// bounds, or leak what it built. Compile errors are fine: they end one input.
//
// BEGIN blocks run during the compile, so the ops that reach outside the process (files, processes,
// sockets, reading input, sleeping) are replaced by one that dies: a fuzzed BEGIN block can neither harm
// the machine nor stall the run.
//
// Between inputs the interpreter is destroyed with everything it allocated and every interpreter
// variable is put back to its initial value: hints, warnings, the current op, half-finished lexer or
// parser state left by one input cannot reach the next, so every fault reproduces from its input alone.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_interp.h"
#include "toke.h"
#include "op_build.h"
#include "pp.h"

static const char *const S_blocked_ops[] = {
    "system", "exec", "fork", "backtick", "unlink", "rmdir", "rename", "link", "symlink", "mkdir",
    "open", "sysopen", "open_dir", "kill", "chmod", "chown", "utime", "truncate", "dbmopen", "socket",
    "sockpair", "connect", "bind", "listen", "accept", "syscall", "require", "dofile", "chdir", "chroot",
    "umask", "setpgrp", "setpriority", "pipe_op", "glob", "sleep", "alarm", "wait", "waitpid", "sselect",
    "readline", "rcatline", "getc", "read", "sysread", "recv", "send", "syswrite", "ioctl", "fcntl",
    "flock", "select", "dump", "shmwrite", "semop", "msgsnd", "msgrcv",
};

/* A script may ask for a string or array too big for any memory (1 x 1e30 in a BEGIN block): the
   interpreter then dies "Out of memory!", as it does outside the sanitizer, instead of the sanitizer
   taking the refused request for a fault. */
extern "C" const char *__asan_default_options(void)
{
    return "allocator_may_return_null=1";
}

static OP *S_blocked(void)
{
    Tarn_croak("%s is not allowed while fuzzing", TL_op_name[TL_op->op_type]);
}

/* A BEGIN block may loop or recurse forever (BEGIN { 1 while 1 }). Every repetition passes through one of
   these ops, so each input gets a budget of them: past it the input dies like a blocked op, instead of
   stalling the run until the fuzzer calls it a timeout. */
static const char *const S_repeating_ops[] = {"unstack", "iter", "entersub", "goto", "redo", "next"};
static OP *(*S_repeating_pp[MAXO])(void);
static long S_repeat_budget;
static const long S_repeats_per_input = 100000;

static OP *S_counted(void)
{
    if (--S_repeat_budget < 0)
        Tarn_croak("%s repeated too often while fuzzing", TL_op_name[TL_op->op_type]);
    return S_repeating_pp[TL_op->op_type]();
}

/* A range's list is made inside one op, so the budget above never sees it: a BEGIN block asking for
   "aa" .. "zzzzzzzzzz" would run for hours. A list range past this many values dies instead. */
static OP *(*S_flop_pp)(void);
static const UV S_range_values_per_input = 100000;

static OP *S_bounded_flop(void)
{
    const I32 want = TL_op->op_flags & OPf_WANT;
    const bool list = want ? want == G_ARRAY : Tarn_dowantarray() == G_ARRAY;
    if (list && TL_stack_sp - TL_stack_base >= 2
        && Tarn_range_size_bound(TL_stack_sp[-1], TL_stack_sp[0]) > S_range_values_per_input)
        Tarn_croak("range too long while fuzzing");
    return S_flop_pp();
}

/* The op table is not interpreter state: it is patched once for the process. */
static void S_patch_op(const char *name, OP *(*pp)(void))
{
    for (int i = 0; i < MAXO; i++)
        if (strcmp(TL_op_name[i], name) == 0) {
            if (pp == S_counted)
                S_repeating_pp[i] = TL_ppaddr[i];
            TL_ppaddr[i] = pp;
        }
}

static void S_block_outside_ops(void)
{
    for (const char *name : S_blocked_ops)
        S_patch_op(name, S_blocked);
    for (const char *name : S_repeating_ops)
        S_patch_op(name, S_counted);
    S_flop_pp = TL_ppaddr[OP_FLOP];
    TL_ppaddr[OP_FLOP] = S_bounded_flop;
}

static constexpr bool S_is_array(const char *declarator)
{
    for (; *declarator; declarator++)
        if (*declarator == '[')
            return true;
    return false;
}

/* The arrays in the list start zeroed and are zeroed by name below; a new one must be added there. */
constexpr int S_array_count = 0
#define TLVAR(type, name, init) +S_is_array(#name)
#include "intrpvar.h"
#undef TLVAR
    ;
static_assert(S_array_count == 8, "an interpreter array variable is not reset between inputs");

/* Every interpreter variable gets the value it has when the process starts. */
static void S_reset_variables(void)
{
#define TLVAR(type, name, init)                                                                             \
    if constexpr (!S_is_array(#name))                                                                       \
        name = init;
#include "intrpvar.h"
#undef TLVAR
    memset(TL_body_roots, 0, sizeof TL_body_roots);
    memset(TL_debug_pad, 0, sizeof TL_debug_pad);
    memset(TL_last_swash_key, 0, sizeof TL_last_swash_key);
    memset(TL_colors, 0, sizeof TL_colors);
    memset(TL_shortbuf_free, 0, sizeof TL_shortbuf_free);
    memset(TL_shortbuf_next, 0, sizeof TL_shortbuf_next);
    memset(TL_shortbuf_end, 0, sizeof TL_shortbuf_end);
    memset(TL_strtab_slots, 0, sizeof TL_strtab_slots);
}

/* Frees all the interpreter and the I/O system hold (END blocks do not run), then forgets them, as a
   process that ends would. */
static void S_end_interpreter(U8 *interp)
{
    TL_exit_flags &= (U8)~TARN_EXIT_DESTRUCT_END;
    TL_tarn_destruct_level = 1;
    (void)tarn_destruct(interp);
    tarn_free(interp);
    Tarn_sys_term();
    S_reset_variables();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready;
    if (!ready) {
        S_block_outside_ops();
        /* What the programs print is noise here. */
        if (!freopen("/dev/null", "w", stdout))
            abort();
        ready = true;
    }
    U8 *const interp = fuzz_start_interpreter();
    S_repeat_budget = S_repeats_per_input;
    static CV *unit;
    TL_curcop = &TL_compiling;
    CopLINE_set(TL_curcop, 1);
    TL_in_eval = EVAL_INEVAL;
    Tarn_sv_setpvn(ERRSV, "", 0);
    const I32 oldscope = TL_scopestack_ix;
    Tarn_push_scope();
    SAVECOMPPAD();
    SAVESPTR(TL_comppad_name);
    SAVESPTR(TL_compcv);
    unit = TL_compcv = (CV *)Tarn_newSV_type(SVt_PVCV);
    CvPADLIST(TL_compcv) = Tarn_pad_new(PADnew_SAVE | PADnew_SAVESUB);
    const I32 innerscope = TL_scopestack_ix;
    int level;
    dJMPENV;
    JMPENV_PUSH(level);
    if (level == 0) {
        Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpvn((const char *)data, size)), nullptr, false);
        (void)Tarn_yyparse();
    }
    JMPENV_POP;
    while (TL_scopestack_ix > innerscope)
        Tarn_pop_scope();
    /* The tree is thrown away in the unit's own pad, as a finished eval's is; also when a croak came
       after the tree was finished (from the peephole pass), which leaves the tree to its owner. */
    if (TL_eval_root)
        Tarn_op_free(TL_eval_root);
    TL_eval_root = TL_eval_start = nullptr;
    while (TL_scopestack_ix > oldscope)
        Tarn_pop_scope();
    SvREFCNT_dec(unit);
    Tarn_free_tmps();
    TL_in_eval = 0;
    S_end_interpreter(interp);
    return 0;
}
