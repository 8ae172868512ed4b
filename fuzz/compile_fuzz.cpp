// compile_fuzz.cpp: compiles arbitrary bytes as one unit of source, as a string eval compiles it, in an
// interpreter started once; no input may crash the compiler, make it read or write out of bounds, or leak
// what it built. Compile errors are fine: they end one input.
//
// BEGIN blocks run during the compile, so the ops that reach outside the process (files, processes,
// sockets, reading input, sleeping) are replaced by one that dies: a fuzzed BEGIN block can neither harm
// the machine nor stall the run.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tarn.h"

static const char *const S_blocked_ops[] = {
    "system", "exec", "fork", "backtick", "unlink", "rmdir", "rename", "link", "symlink", "mkdir",
    "open", "sysopen", "open_dir", "kill", "chmod", "chown", "utime", "truncate", "dbmopen", "socket",
    "sockpair", "connect", "bind", "listen", "accept", "syscall", "require", "dofile", "chdir", "chroot",
    "umask", "setpgrp", "setpriority", "pipe_op", "glob", "sleep", "alarm", "wait", "waitpid", "sselect",
    "readline", "rcatline", "getc", "read", "sysread", "recv", "send", "syswrite", "ioctl", "fcntl",
    "flock", "select", "dump", "shmwrite", "semop", "msgsnd", "msgrcv",
};

static OP *S_blocked(void)
{
    Tarn_croak("%s is not allowed while fuzzing", TL_op_name[TL_op->op_type]);
}

static void S_init(void)
{
    for (const char *name : S_blocked_ops)
        for (int i = 0; i < MAXO; i++)
            if (strcmp(TL_op_name[i], name) == 0)
                TL_ppaddr[i] = S_blocked;
    /* What the programs print is noise here. */
    if (!freopen("/dev/null", "w", stdout))
        abort();
    /* A whole start-up: packages, standard handles, special variables. */
    char arg0[] = "tarn", arg1[] = "-e", arg2[] = "0";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    U8 *interp = tarn_alloc();
    tarn_construct(interp);
    TL_exit_flags |= 2;
    (void)tarn_parse(interp, nullptr, 3, argv, nullptr);
    TL_dowarn = G_WARN_ALL_OFF;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready;
    if (!ready) {
        S_init();
        ready = true;
    }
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
        /* The tree is thrown away in the unit's own pad, as a finished eval's is. */
        if (TL_eval_root)
            Tarn_op_free(TL_eval_root);
    }
    JMPENV_POP;
    TL_eval_root = TL_eval_start = nullptr;
    while (TL_scopestack_ix > innerscope)
        Tarn_pop_scope();
    while (TL_scopestack_ix > oldscope)
        Tarn_pop_scope();
    SvREFCNT_dec(unit);
    Tarn_free_tmps();
    TL_in_eval = 0;
    return 0;
}
