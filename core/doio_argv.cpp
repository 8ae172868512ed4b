// doio_argv.cpp: the walk of the ARGV handle over the files named in @ARGV, with in-place editing under -i,
// and the end-of-file test and positioning of a handle's stream.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pp.h"

// Moves reading from one named file to the next and, under -i, switches the default output along
// with it. Tarn_nextargv takes names off the front of the array until one opens; S_prepare_inplace
// then moves that file aside and points the default output at a fresh file of the same name.
// TL_filemode, TL_lastfd and TL_argvout_stack carry state between calls, so the mode of one output
// file is settled at the start of the following call. Tarn_do_eof can drive the walk itself, while
// the positioning calls share one lookup of the stream.
static GV *S_stdout_gv(void)
{
    return Tarn_gv_fetchpvn_flags("STDOUT", 6, GVarg_ADD, SVt_PVIO);
}

/* Warns in the in-place category, when it is on. */
#define INPLACE_WARN(...)                                                      \
    do {                                                                       \
        if (Tarn_ckwarn_d(packWARN(WARN_INPLACE)))                             \
            Tarn_warner(packWARN(WARN_INPLACE), __VA_ARGS__);                  \
    } while (0)

/* The backup name of a file for an -i suffix: every '*' in the suffix stands for the name, else the suffix
   follows the name. A mortal string. */
static SV *S_backup_name(const char *name, const char *suffix)
{
    SV *const sv = Tarn_newSVpvn_flags("", 0, SVs_TEMP);
    if (!strchr(suffix, '*')) {
        Tarn_sv_catpvn(sv, name, strlen(name));
        Tarn_sv_catpvn(sv, suffix, strlen(suffix));
        return sv;
    }
    // For the name "a.txt", the suffix "old_*.bak" gives "old_a.txt.bak", while ".bak", which has
    // no star, has already given "a.txt.bak" above.
    for (const char *s = suffix; *s; s++) {
        if (*s == '*')
            Tarn_sv_catpvn(sv, name, strlen(name));
        else
            Tarn_sv_catpvn(sv, s, 1);
    }
    return sv;
}

/* Under -i: the file just opened is moved aside and a new one opened in its place; false to skip it. */
static bool S_prepare_inplace(GV *gv, const char *name)
{
    if (TL_tainting)
        Tarn_taint_proper(nullptr, "inplace open");
    // TL_statbuf still describes the input file, because S_attach_stream ran fstat on its
    // descriptor during the open.
    if (!S_ISREG(TL_statbuf.st_mode)) {
        INPLACE_WARN("Can't do inplace edit: %s is not a regular file", name);
        (void)Tarn_do_close(gv, false);
        return false;
    }
    // Mode and owner must be copied out now: opening the output file below overwrites TL_statbuf.
    TL_filemode = TL_statbuf.st_mode;
    TL_fileuid = TL_statbuf.st_uid;
    TL_filegid = TL_statbuf.st_gid;
    const char *const suffix = TL_inplace;
    // A suffix of "*" alone would name the file itself, so it counts as no backup, like an empty
    // one. The input stays readable after the rename or unlink because its descriptor is already
    // open.
    if (*suffix && strcmp(suffix, "*") != 0) {
        SV *const backup = S_backup_name(name, suffix);
        if (rename(name, SvPVX(backup)) < 0) {
            INPLACE_WARN("Can't rename %s to %-p: %s, skipping file", name, (void *)backup, strerror(errno));
            (void)Tarn_do_close(gv, false);
            return false;
        }
    }
    else if (unlink(name) < 0) {
        INPLACE_WARN("Can't remove %s: %s, skipping file", name, strerror(errno));
        (void)Tarn_do_close(gv, false);
        return false;
    }
    errno = 0;
    // O_EXCL makes the open fail if something has taken the name since the rename or unlink. The
    // file starts with mode 0600 and gets the old permissions through fchmod further down.
    if (!Tarn_do_openn(TL_argvoutgv, name, (I32)strlen(name), true, O_WRONLY | O_CREAT | O_EXCL, 0600, nullptr,
                       nullptr, 0)) {
        INPLACE_WARN("Can't do inplace edit on %s: %s", name, strerror(errno));
        (void)Tarn_do_close(gv, false);
        return false;
    }
    Tarn_setdefout(TL_argvoutgv);
    TL_lastfd = Tarn_TarnIO_fileno(IoIFP(GvIOp(TL_argvoutgv)));
    if (fstat(TL_lastfd, &TL_statbuf) >= 0) {
        (void)fchmod(TL_lastfd, TL_filemode & 07777);
        if (TL_statbuf.st_uid != TL_fileuid || TL_statbuf.st_gid != TL_filegid)
            (void)fchown(TL_lastfd, TL_fileuid, TL_filegid);
    }
    return true;
}

TarnIO Tarn_nextargv(GV *gv)
{
    if (!TL_argvoutgv)
        TL_argvoutgv = Tarn_gv_fetchpvn_flags("ARGVOUT", 7, GVarg_ADD | GVarg_NOTQUAL, SVt_PVIO);
    IO *const io = GvIOp(gv);
    // Both flags together mark the first call of a walk. The current default output is pushed with
    // a reference of its own, so it survives until the end of the walk pops it.
    if (io && (IoFLAGS(io) & (IOf_ARGV | IOf_START)) == (IOf_ARGV | IOf_START)) {
        IoFLAGS(io) &= ~IOf_START;
        if (TL_inplace) {
            if (!TL_argvout_stack)
                TL_argvout_stack = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
            Tarn_av_push(TL_argvout_stack, SvREFCNT_inc_NN(MUTABLE_SV(TL_defoutgv)));
        }
    }
    // Writing to a file or changing its owner can clear its set-id bits, so the mode is applied
    // again once the buffered output has gone out.
    if (TL_filemode & (S_ISUID | S_ISGID)) {
        IO *const outio = GvIOn(TL_argvoutgv);
        if (IoIFP(outio))
            (void)Tarn_TarnIO_flush(IoIFP(outio));
        if (TL_lastfd != -1)
            (void)fchmod(TL_lastfd, TL_filemode & 07777);
    }
    TL_lastfd = -1;
    TL_filemode = 0;
    AV *const args = GvAV(gv);
    if (!args)
        return nullptr;
    while (AvFILLp(args) >= 0) {
        SV *const namesv = Tarn_av_shift(args);
        SAVEFREESV(namesv);
        SV *const argvsv = GvSV(gv) ? GvSV(gv) : GvSV(Tarn_gv_add_by_type(gv, SVt_NULL));
        Tarn_sv_setsv_flags(argvsv, namesv, SVarg_GET_MAGIC);
        if (SvSMAGICAL(argvsv))
            Tarn_mg_set(argvsv);
        STRLEN len;
        const char *const name = SvPV(argvsv, len);
        TL_oldname = name;
        /* Each name is a file to read, taken literally; only "-" alone, outside in-place editing, is the
           standard input. */
        bool opened;
        if (!TL_inplace && len == 1 && *name == '-')
            opened = Tarn_do_openn(gv, name, 1, false, O_RDONLY, 0, nullptr, nullptr, 0);
        else
            opened = Tarn_do_openn(gv, name, (I32)len, true, O_RDONLY, 0, nullptr, nullptr, 0);
        if (!opened) {
            if (Tarn_ckwarn_d(packWARN(WARN_INPLACE))) {
                // The stat below may change errno, and the message has to give the reason the open
                // failed.
                const int saved = errno;
                struct stat st;
                if (stat(name, &st) >= 0 && !S_ISREG(st.st_mode))
                    Tarn_warner(packWARN(WARN_INPLACE), "Can't do inplace edit: %s is not a regular file", name);
                else
                    Tarn_warner(packWARN(WARN_INPLACE), "Can't open %s: %s", name, strerror(saved));
            }
            continue;
        }
        if (!TL_inplace)
            return IoIFP(GvIOp(gv));
        if (len == 1 && *name == '-') {
            Tarn_setdefout(S_stdout_gv());
            return IoIFP(GvIOp(gv));
        }
        if (S_prepare_inplace(gv, name))
            return IoIFP(GvIOp(gv));
    }
    // Setting the flag again lets a later call begin a new walk if the array has been refilled.
    if (io && (IoFLAGS(io) & IOf_ARGV))
        IoFLAGS(io) |= IOf_START;
    if (TL_inplace) {
        (void)Tarn_do_close(TL_argvoutgv, false);
        if (io && (IoFLAGS(io) & IOf_ARGV) && TL_argvout_stack && AvFILLp(TL_argvout_stack) >= 0) {
            // The pop hands over the reference taken at the start of the walk, which is released
            // once the handle is the default output again.
            GV *const old = MUTABLE_GV(Tarn_av_pop(TL_argvout_stack));
            Tarn_setdefout(old);
            SvREFCNT_dec(old);
            return nullptr;
        }
        Tarn_setdefout(S_stdout_gv());
    }
    return nullptr;
}

bool Tarn_do_eof(GV *gv)
{
    IO *const io = GvIOp(gv);
    if (!io)
        return true;
    if (IoTYPE(io) == IoTYPE_WRONLY && Tarn_ckwarn(packWARN(WARN_IO)))
        Tarn_report_evil_fh(gv, io, -2);
    while (IoIFP(io)) {
        const TarnIO fp = IoIFP(io);
        if (TarnIO_has_cntptr(fp) && Tarn_TarnIO_get_cnt(fp) > 0)
            return false;
        // Reading one character is the test for more input; it is pushed back, and errno stays as
        // the caller had it.
        const int saved = errno;
        const int ch = TarnIO_getc(fp);
        errno = saved;
        if (ch != EOF) {
            (void)TarnIO_ungetc(fp, ch);
            return false;
        }
        if (TarnIO_has_cntptr(fp) && TarnIO_canset_cnt(fp) && Tarn_TarnIO_get_cnt(fp) < -1)
            Tarn_TarnIO_set_cnt(fp, -1);
        // With the special flag on ARGV, the end of one file is not the end of input: the next
        // file is opened and tested in turn, so empty files are passed over. This changes the
        // current file as a side effect.
        if (TL_op && (TL_op->op_flags & OPf_SPECIAL) && gv == TL_argvgv) {
            if (!Tarn_nextargv(gv))
                return true;
        }
        else
            return true;
    }
    return true;
}

/* The stream of a handle for positioning, or null after the unopened or closed warning and EBADF. */
static TarnIO S_position_stream(GV *gv)
{
    IO *const io = gv && isGV_with_GP(gv) ? GvIOp(gv) : nullptr;
    if (io && IoIFP(io))
        return IoIFP(io);
    if (Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED)))
        Tarn_report_evil_fh(gv, io, TL_op->op_type);
    errno = EBADF;
    return nullptr;
}

Off_t Tarn_do_tell(GV *gv)
{
    const TarnIO fp = S_position_stream(gv);
    return fp ? Tarn_TarnIO_tell(fp) : (Off_t)-1;
}

bool Tarn_do_seek(GV *gv, Off_t pos, int whence)
{
    const TarnIO fp = S_position_stream(gv);
    return fp && Tarn_TarnIO_seek(fp, pos, whence) >= 0;
}

// Moves the descriptor itself with lseek, past the stream's buffer, so buffered data is neither
// flushed nor dropped here.
Off_t Tarn_do_sysseek(GV *gv, Off_t pos, int whence)
{
    const TarnIO fp = S_position_stream(gv);
    return fp ? lseek(Tarn_TarnIO_fileno(fp), pos, whence) : (Off_t)-1;
}
