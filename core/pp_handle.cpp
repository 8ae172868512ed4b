// pp_handle.cpp: the ops that open and close handles and ask about them: open, sysopen, close, pipe,
// fileno, umask and binmode.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pp_num.h"

/* The glob an op's handle argument stands for; dies on an undefined value. */
static GV *S_handle_gv(SV *sv)
{
    // Anything that is neither a glob nor a reference to one, a plain string as much as a null,
    // falls through both tests to the die.
    if (sv && isGV_with_GP(sv))
        return MUTABLE_GV(sv);
    if (sv && SvROK(sv) && isGV_with_GP(SvRV(sv)))
        return MUTABLE_GV(SvRV(sv));
    Tarn_die("Can't use an undefined value as %s reference", "filehandle");
}

/* The tie magic of a glob's handle, or null. */
static const MAGIC *S_tied(GV *gv, IO **iop)
{
    // A null or non-glob gv gives a null io and no magic, and GvIOp creates nothing, so callers
    // must test *iop before they use it.
    IO *const io = gv && isGV_with_GP(gv) ? GvIOp(gv) : nullptr;
    *iop = io;
    return io ? SvTIED_mg(io, TARN_MAGIC_tiedscalar) : nullptr;
}

// Expects the caller to have pushed the mark already, with the arguments from mark+1 up to
// TL_stack_sp. Whatever the method leaves, one scalar ends up at mark+1.
OP *Tarn_handle_tied_call(SV **mark, const char *method)
{
    // Kept as an offset because the method may grow the stack and move it, which would leave the
    // mark pointer dangling.
    const SSize_t base = mark - TL_stack_base;
    ENTER;
    (void)Tarn_call_method(method, G_SCALAR);
    LEAVE;
    // Read before the stack pointer is wound back, as it is the method's top value.
    SV *const res = *TL_stack_sp;
    TL_stack_sp = TL_stack_base + base + 1;
    *TL_stack_sp = res;
    return TL_op->op_next;
}

/* Calls a tied handle's method with the tie object in place of the glob at mark+1 and the values above it;
   its scalar result replaces them all. */
static OP *S_tied_method(IO *io, const MAGIC *mg, SV **mark, const char *method)
{
    // The tie object becomes the first argument. When the magic holds none, a mortal reference to
    // the handle's own io takes its place.
    mark[1] = mg->mg_obj ? mg->mg_obj : Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(io)));
    PUSHMARK(mark);
    return Tarn_handle_tied_call(mark, method);
}

// Ends an op with a single result: everything above mark is dropped and result lands at mark+1. An
// op without arguments passes mark equal to the top, so that slot may be a new one.
OP *Tarn_handle_result(SV **mark, SV *result)
{
    const SSize_t base = mark - TL_stack_base;
    SV **sp = TL_stack_sp;
    // May move the stack, so mark is rebuilt from its offset afterwards.
    EXTEND(sp, 1);
    mark = TL_stack_base + base;
    mark[1] = result;
    TL_stack_sp = mark + 1;
    return TL_op->op_next;
}
OP *Tarn_pp_open(void)
{
    SV **sp = TL_stack_sp;
    SV **mark = TL_stack_base + POPMARK;
    GV *const gv = S_handle_gv(mark[1]);
    // GvIOn makes the io when the glob has none yet, so the flag and tie checks below have one to
    // work on.
    IO *const io = GvIOn(gv);
    IoFLAGS(io) &= ~IOf_UNTAINT;
    if (IoDIRP(io) && !(IoFLAGS(io) & IOf_FAKE_DIRP) && Tarn_ckwarn_d(packWARN2(WARN_IO, WARN_DEPRECATED)))
        Tarn_warner(packWARN2(WARN_IO, WARN_DEPRECATED), "Opening dirhandle %s also as a file", GvNAME(gv));
    const MAGIC *const mg = SvTIED_mg(io, TARN_MAGIC_tiedscalar);
    if (mg)
        return S_tied_method(io, mg, mark, "OPEN");

    SV *sv;
    SV **args = mark + 2;
    // For open(FH, "<", "f"), sv is "<", args moves to mark+3 and nargs is 1. With the handle
    // alone, sv is the scalar of the same glob and nargs comes to 0.
    if (sp > mark + 1)
        sv = *args++;
    else
        sv = GvSV(gv) ? GvSV(gv) : GvSV(Tarn_gv_add_by_type(gv, SVt_NULL));
    STRLEN len;
    const char *const str = SvPV(sv, len);
    const I32 nargs = (I32)(sp - args + 1);
    PUTBACK;
    const SSize_t base = mark - TL_stack_base;
    const bool ok = Tarn_do_openn(gv, str, (I32)len, false, O_RDONLY, 0, nullptr, args, nargs > 0 ? nargs : 0);
    mark = TL_stack_base + base;
    SV *result;
    // Success hands back TL_forkprocess. Without success, a zero there gives a defined 0, which a
    // caller can tell from the undef of an ordinary failure.
    if (ok)
        result = Tarn_sv_2mortal(Tarn_newSViv(TL_forkprocess));
    else if (TL_forkprocess == 0)
        result = Tarn_sv_2mortal(Tarn_newSViv(0));
    else
        result = &TL_sv_undef;
    return Tarn_handle_result(mark, result);
}

OP *Tarn_pp_sysopen(void)
{
    SV **sp = TL_stack_sp;
    // The low four bits of op_private hold the argument count, so no mark is popped. With three
    // arguments mark is sp-3, there is no mark[4], and perm is 0666.
    SV **mark = sp - (TL_op->op_private & 15);
    const int perm = sp - mark > 3 ? (int)SvIV(mark[4]) : 0666;
    const int flags = (int)SvIV(mark[3]);
    GV *const gv = S_handle_gv(mark[1]);
    STRLEN len;
    const char *const name = SvPV(mark[2], len);
    const SSize_t base = mark - TL_stack_base;
    /* A reference names no file, and no layer opens one for sysopen. */
    const bool is_ref = SvROK(mark[2]) && !SvOBJECT(SvRV(mark[2]));
    if (is_ref)
        errno = EINVAL;
    // The is_ref test comes first so that the open is not tried and errno stays EINVAL.
    const bool ok = !is_ref && Tarn_do_openn(gv, name, (I32)len, true, flags, perm, nullptr, nullptr, 0);
    mark = TL_stack_base + base;
    if (ok)
        IoLINES(GvIOp(gv)) = 0;
    return Tarn_handle_result(mark, ok ? &TL_sv_yes : &TL_sv_undef);
}

OP *Tarn_pp_close(void)
{
    SV **sp = TL_stack_sp;
    GV *gv;
    SV **mark;
    // With no argument the default output handle is closed, and mark stays at the top so that the
    // result takes a new slot.
    if (TL_op->op_private & 15) {
        gv = MUTABLE_GV(*sp);
        if (gv && !isGV_with_GP(gv) && SvROK(gv) && isGV_with_GP(SvRV(gv)))
            gv = MUTABLE_GV(SvRV(gv));
        mark = sp - 1;
    }
    else {
        gv = TL_defoutgv;
        mark = sp;
    }
    IO *io;
    const MAGIC *const mg = S_tied(gv, &io);
    if (mg) {
        if (mark == sp) {
            EXTEND(sp, 1);
            TL_stack_sp = ++sp;
        }
        return S_tied_method(io, mg, mark, "CLOSE");
    }
    const SSize_t base = mark - TL_stack_base;
    const bool ok = Tarn_do_close(gv, true);
    // Failure gives the defined false value here, where open and sysopen give undef.
    return Tarn_handle_result(TL_stack_base + base, ok ? &TL_sv_yes : &TL_sv_no);
}

OP *Tarn_pp_pipe_op(void)
{
    SV **sp = TL_stack_sp;
    SV *const wsv = sp[0];
    SV *const rsv = sp[-1];
    SV **const mark = sp - 2;
    if (!rsv || !wsv)
        return Tarn_handle_result(mark, &TL_sv_undef);
    GV *const rgv = S_handle_gv(rsv);
    GV *const wgv = S_handle_gv(wsv);
    IO *const rio = GvIOn(rgv);
    IO *const wio = GvIOn(wgv);
    // Both old streams go before their fields are overwritten below. They stay closed even if
    // pipe() then fails.
    if (IoIFP(rio))
        (void)Tarn_do_close(rgv, false);
    if (IoIFP(wio))
        (void)Tarn_do_close(wgv, false);
    int fd[2];
    if (pipe(fd) < 0)
        return Tarn_handle_result(mark, &TL_sv_undef);
    IoIFP(rio) = TarnIO_fdopen(fd[0], "r");
    IoOFP(wio) = TarnIO_fdopen(fd[1], "w");
    // Each end keeps its one stream in both the input and the output field, so code that handles
    // both must compare them first, as binmode does.
    IoOFP(rio) = IoIFP(rio);
    IoIFP(wio) = IoOFP(wio);
    IoTYPE(rio) = IoTYPE_RDONLY;
    IoTYPE(wio) = IoTYPE_WRONLY;
    // Closing a stream also closes its descriptor, so the raw close() is only for an end whose
    // fdopen failed. Each descriptor is thus closed once.
    if (!IoIFP(rio) || !IoOFP(wio)) {
        if (IoIFP(rio))
            (void)Tarn_TarnIO_close(IoIFP(rio));
        else
            (void)close(fd[0]);
        if (IoOFP(wio))
            (void)Tarn_TarnIO_close(IoOFP(wio));
        else
            (void)close(fd[1]);
        // Cleared so that later ops see unopened handles, not pointers to closed streams.
        IoIFP(rio) = IoOFP(rio) = IoIFP(wio) = IoOFP(wio) = nullptr;
        return Tarn_handle_result(mark, &TL_sv_undef);
    }
    // Descriptors above TL_maxsysfd are not passed on to an exec'd program: with a limit of 2,
    // descriptors 3 and 4 both get the flag.
    for (int i = 0; i < 2; i++)
        if (fd[i] > TL_maxsysfd)
            (void)fcntl(fd[i], F_SETFD, FD_CLOEXEC);
    return Tarn_handle_result(mark, &TL_sv_yes);
}

OP *Tarn_pp_fileno(void)
{
    SV **sp = TL_stack_sp;
    if (!(TL_op->op_private & 15))
        return Tarn_handle_result(sp, &TL_sv_undef);
    SV **const mark = sp - 1;
    GV *gv = MUTABLE_GV(*sp);
    if (gv && !isGV_with_GP(gv) && SvROK(gv) && isGV_with_GP(SvRV(gv)))
        gv = MUTABLE_GV(SvRV(gv));
    IO *io;
    const MAGIC *const mg = S_tied(gv, &io);
    if (mg)
        return S_tied_method(io, mg, mark, "FILENO");
    // An unopened handle gives undef, not a number, because 0 is a valid descriptor.
    if (!io || !IoIFP(io))
        return Tarn_handle_result(mark, &TL_sv_undef);
    return Tarn_handle_result(mark, Tarn_sv_2mortal(Tarn_newSViv(Tarn_TarnIO_fileno(IoIFP(io)))));
}

OP *Tarn_pp_umask(void)
{
    SV **sp = TL_stack_sp;
    mode_t old;
    SV **mark = sp;
    if (TL_op->op_private & 15) {
        old = umask((mode_t)SvIV(*sp));
        mark = sp - 1;
    }
    else {
        // The mask can only be read by setting it, so 022 is put in and the old value restored,
        // unless it was 022 already.
        old = umask(022);
        if (old != 022)
            (void)umask(old);
    }
    if (TL_tainting)
        Tarn_taint_proper(nullptr, "umask");
    // The old mask goes back as a plain number: 022 octal reads as 18.
    return Tarn_handle_result(mark, Tarn_sv_2mortal(Tarn_newSViv((IV)old)));
}

I32 Tarn_mode_from_discipline(const char *s, STRLEN len)
{
    if (!s)
        return 0;
    const char *const end = s + len;
    while (s < end) {
        if (*s == ':') {
            const char *const word = s + 1;
            STRLEN wlen = 0;
            // The length is checked before memcmp because the scan is bounded by len, not by a
            // terminator.
            if (end - word >= 3 && !memcmp(word, "raw", 3))
                wlen = 3;
            else if (end - word >= 4 && !memcmp(word, "crlf", 4))
                wlen = 4;
            const char *const after = word + wlen;
            if (wlen && (after == end || *after == ':' || *after == ' ' || *after == '\t' || *after == '\n'
                         || *after == '\r' || *after == '\f')) {
                /* binary and text mode are the same on this system */
                s = after;
                continue;
            }
            // Steps over the colon first; otherwise the inner loop would stop on it at once and
            // the outer loop would never advance. In ":raw:utf8", "raw" matches and ":utf8" is
            // skipped here.
            s++;
            while (s < end && *s != ':')
                s++;
        }
        else if (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f')
            s++;
        else
            while (s < end && *s != ':')
                s++;
    }
    return 0;
}

OP *Tarn_pp_binmode(void)
{
    SV **sp = TL_stack_sp;
    SV **mark = sp - (TL_op->op_private & 15);
    if (sp == mark)
        return Tarn_handle_result(mark, &TL_sv_undef);
    SV *const discp = sp - mark > 1 ? mark[2] : nullptr;
    GV *gv = MUTABLE_GV(mark[1]);
    if (gv && !isGV_with_GP(gv) && SvROK(gv) && isGV_with_GP(SvRV(gv)))
        gv = MUTABLE_GV(SvRV(gv));
    IO *io;
    const MAGIC *const mg = S_tied(gv, &io);
    if (mg)
        return S_tied_method(io, mg, mark, "BINMODE");
    if (!io || !IoIFP(io)) {
        if (Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED)))
            Tarn_report_evil_fh(gv, io, TL_op->op_type);
        // Set after the warning, which could itself change errno.
        errno = EBADF;
        return Tarn_handle_result(mark, &TL_sv_undef);
    }
    STRLEN len = 0;
    const char *const d = discp ? SvPV(discp, len) : nullptr;
    const SSize_t base = mark - TL_stack_base;
    const int mode = (int)Tarn_mode_from_discipline(d, len);
    bool ok = TarnIO_binmode(IoIFP(io), IoTYPE(io), mode, d) != 0;
    // A separate output stream gets the same layers, but only if the input side succeeded. A
    // stream shared by both fields is not done twice.
    if (ok && IoOFP(io) && IoOFP(io) != IoIFP(io))
        ok = TarnIO_binmode(IoOFP(io), IoTYPE(io), mode, d) != 0;
    return Tarn_handle_result(TL_stack_base + base, ok ? &TL_sv_yes : &TL_sv_undef);
}
