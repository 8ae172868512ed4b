// standin.cpp: every function that a later part of the interpreter provides, standing in until it exists.
// Each one fails loudly, naming what is missing; none pretends to work.
#include "tarn.h"
#include "regengine.h"

void Tarn_not_yet(const char *what)
{
    Tarn_croak("panic: %s is not yet built", what);
}

#define STANDIN(ret, name, args) \
    ret name args { Tarn_not_yet(#name); }

/* magic, globs, references, methods */
/* compiler and calls into scripts */
/* method lookup */
/* runtime utilities */
/* I/O and system operations */
STANDIN(bool, Tarn_do_openn, (GV *, const char *, I32, int, int, int, TarnIO, SV **, I32))
STANDIN(TarnIO, Tarn_nextargv, (GV *))
STANDIN(bool, Tarn_do_close, (GV *, bool))
STANDIN(bool, Tarn_io_close, (IO *, bool))


/* runtime utilities */

/* tied-hash methods the hash code calls directly */

/* op run-time functions */
#define PP_STANDIN(name) \
    OP *name(void) { Tarn_not_yet(#name); }
PP_STANDIN(Tarn_pp_binmode)
PP_STANDIN(Tarn_pp_chdir)
PP_STANDIN(Tarn_pp_chown)
PP_STANDIN(Tarn_pp_chroot)
PP_STANDIN(Tarn_pp_close)
PP_STANDIN(Tarn_pp_closedir)
PP_STANDIN(Tarn_pp_eof)
PP_STANDIN(Tarn_pp_fileno)
PP_STANDIN(Tarn_pp_flock)
PP_STANDIN(Tarn_pp_ftis)
PP_STANDIN(Tarn_pp_ftlink)
PP_STANDIN(Tarn_pp_ftrowned)
PP_STANDIN(Tarn_pp_ftrread)
PP_STANDIN(Tarn_pp_fttext)
PP_STANDIN(Tarn_pp_fttty)
PP_STANDIN(Tarn_pp_getc)
PP_STANDIN(Tarn_pp_ioctl)
PP_STANDIN(Tarn_pp_link)
PP_STANDIN(Tarn_pp_mkdir)
PP_STANDIN(Tarn_pp_open)
PP_STANDIN(Tarn_pp_open_dir)
PP_STANDIN(Tarn_pp_pipe_op)
PP_STANDIN(Tarn_pp_rcatline)
PP_STANDIN(Tarn_pp_readdir)
PP_STANDIN(Tarn_pp_readlink)
PP_STANDIN(Tarn_pp_regcomp)
PP_STANDIN(Tarn_pp_regcreset)
PP_STANDIN(Tarn_pp_rename)
PP_STANDIN(Tarn_pp_rewinddir)
PP_STANDIN(Tarn_pp_rmdir)
PP_STANDIN(Tarn_pp_seekdir)
PP_STANDIN(Tarn_pp_select)
PP_STANDIN(Tarn_pp_send)
PP_STANDIN(Tarn_pp_split)
PP_STANDIN(Tarn_pp_stat)
PP_STANDIN(Tarn_pp_subst)
PP_STANDIN(Tarn_pp_substcont)
PP_STANDIN(Tarn_pp_sysopen)
PP_STANDIN(Tarn_pp_sysread)
PP_STANDIN(Tarn_pp_sysseek)
PP_STANDIN(Tarn_pp_tell)
PP_STANDIN(Tarn_pp_telldir)
PP_STANDIN(Tarn_pp_truncate)
PP_STANDIN(Tarn_pp_umask)

