// pp_stat.cpp: stat and lstat, the file tests, and the stat cache they share: the special handle _ means
// the file of the last stat.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pp_num.h"

// Answers stat, lstat and the -X tests from one shared cache: TL_statcache holds the fields,
// TL_laststatval the outcome, TL_laststype the kind of call on record, and TL_statgv or
// TL_statname what was examined. An op takes its operand from its own glob or from the stack,
// fills the cache by name or by handle unless the operand is _ or the test is stacked, and then
// derives its result. A file test runs S_ft_prologue first, since that may already settle the
// answer, and otherwise finishes through S_ft_result. The -t test and the access() form of the
// permission tests leave the cache alone.
#define TARN_AMG_ftest 66

/* The name of a glob's effective glob, without its package. */
static const char *S_ename(GV *gv)
{
    // GvEGV may be null, in which case the glob's own name is used.
    GV *const egv = GvEGV(gv) ? GvEGV(gv) : gv;
    return GvNAME(egv);
}

// Valid only for an op flagged OPf_REF, which carries its glob itself and has no operand on the
// stack; callers test the flag first and pop nothing.
static GV *S_op_gv(void)
{
    return MUTABLE_GV(cSVOPx(TL_op)->op_sv);
}

/* What an operand value stands for: a glob (handle), an I/O value reached through a reference, or neither
   (a file name). */
static void S_resolve(SV *sv, GV **gvp, IO **iop)
{
    *gvp = nullptr;
    *iop = nullptr;
    if (isGV_with_GP(sv))
        *gvp = MUTABLE_GV(sv);
    else if (SvROK(sv) && isGV_with_GP(SvRV(sv)))
        *gvp = MUTABLE_GV(SvRV(sv));
    else if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVIO)
        *iop = MUTABLE_IO(SvRV(sv));
}

static void S_newline_warn(const char *name, const char *what)
{
    // Callers come here only after a failed call, when a newline in the name hints at an input
    // line that was never chomped.
    if (Tarn_ckwarn(packWARN(WARN_NEWLINE)) && strchr(name, '\n'))
        Tarn_warner(packWARN(WARN_NEWLINE), "Unsuccessful %s on filename containing newline", what);
}

/* A stat by name into the cache. */
static int S_stat_name(SV *sv, bool lstat_it)
{
    STRLEN len;
    const char *const given = SvPV(sv, len);
    // The name is kept as a copy because a later -T _ or -B _ opens the file again by TL_statname.
    Tarn_sv_setpvn(TL_statname, given, len);
    const char *const name = SvPVX(TL_statname);
    // A null TL_statgv records that the cache was filled by name; pp_fttext relies on this to
    // choose between handle and name.
    TL_statgv = nullptr;
    TL_laststype = lstat_it ? OP_LSTAT : OP_STAT;
    // A C string ends at its first NUL, so such a name would reach the system cut short and could
    // match another file; it counts as a failed stat instead.
    if (Tarn_name_has_nul(name, len))
        return TL_laststatval = -1;
    TL_laststatval = lstat_it ? lstat(name, &TL_statcache) : stat(name, &TL_statcache);
    if (TL_laststatval < 0)
        S_newline_warn(name, lstat_it ? "lstat" : "stat");
    return TL_laststatval;
}

/* A stat of a handle's stream (or its directory) into the cache; -1 when it has neither. */
static int S_stat_handle(GV *gv, IO *io)
{
    // Recorded as a plain stat even when the op is lstat, since fstat never describes a link
    // itself; a following -l _ therefore croaks.
    TL_laststype = OP_STAT;
    TL_statgv = gv;
    Tarn_sv_setpvn(TL_statname, "", 0);
    // A glob takes precedence: the io argument matters only when gv is null, that is, for a
    // reference straight to an I/O value.
    if (gv)
        io = GvIOp(gv);
    if (io && IoIFP(io))
        TL_laststatval = fstat(Tarn_TarnIO_fileno(IoIFP(io)), &TL_statcache);
    else if (io && IoDIRP(io) && !(IoFLAGS(io) & IOf_FAKE_DIRP))
        TL_laststatval = fstat(dirfd((DIR *)IoDIRP(io)), &TL_statcache);
    else
        TL_laststatval = -1;
    return TL_laststatval;
}

// Returns the stat outcome for a file test's operand and leaves the fields in TL_statcache, which
// callers may read only when the result is not negative. Unless the op carries its glob or is
// stacked, one operand is popped.
int Tarn_my_stat(void)
{
    GV *gv;
    IO *io;
    if (TL_op->op_flags & OPf_REF) {
        gv = S_op_gv();
        io = nullptr;
    }
    else {
        // S_ft_prologue has already popped the previous test's true result, so the cache still
        // describes the file and nothing more is taken from the stack.
        if (TL_op->op_private & OPpFT_STACKED)
            return TL_laststatval;
        SV *const sv = *TL_stack_sp--;
        S_resolve(sv, &gv, &io);
        if (!gv && !io)
            return S_stat_name(sv, false);
    }
    // The handle _ makes no system call: the earlier outcome, success or failure, is returned as
    // it stands.
    if (gv == TL_defgv)
        return TL_laststatval;
    if (S_stat_handle(gv, io) < 0 && Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED)))
        Tarn_report_evil_fh(gv, gv ? GvIOp(gv) : io, TL_op->op_type);
    return TL_laststatval;
}

static void S_lstat_filehandle_warn(GV *gv)
{
    if (Tarn_ckwarn(packWARN(WARN_IO)))
        Tarn_warner(packWARN(WARN_IO), "Use of -l on filehandle %s", S_ename(gv));
}

// The counterpart of Tarn_my_stat for -l. It accepts cached data only if an lstat put it there,
// because after a stat the link has been followed and its own mode is lost.
int Tarn_my_lstat(void)
{
    if (TL_op->op_flags & OPf_REF) {
        GV *const gv = S_op_gv();
        if (gv == TL_defgv) {
            if (TL_laststype != OP_LSTAT)
                Tarn_croak("The stat preceding -l _ wasn't an lstat");
            return TL_laststatval;
        }
        S_lstat_filehandle_warn(gv);
        return TL_laststatval = -1;
    }
    if (TL_op->op_private & OPpFT_STACKED) {
        // The -l test calls S_ft_prologue without stacking, so the previous test's result is still
        // on the stack and is dropped here.
        TL_stack_sp--;
        if (TL_laststype != OP_LSTAT)
            Tarn_croak("The stat preceding -l _ wasn't an lstat");
        return TL_laststatval;
    }
    TL_laststype = OP_LSTAT;
    TL_statgv = nullptr;
    SV *const sv = *TL_stack_sp--;
    if (SvROK(sv) && isGV_with_GP(SvRV(sv)) && Tarn_ckwarn(packWARN(WARN_IO))) {
        S_lstat_filehandle_warn(MUTABLE_GV(SvRV(sv)));
        return TL_laststatval = -1;
    }
    return S_stat_name(sv, true);
}

OP *Tarn_pp_stat(void)
{
    SV **sp = TL_stack_sp;
    const bool is_lstat = TL_op->op_type == OP_LSTAT;
    GV *gv = nullptr;
    IO *io = nullptr;
    bool by_name = false;
    if (TL_op->op_flags & OPf_REF) {
        gv = S_op_gv();
        if (is_lstat) {
            // With _ the cache is reused, but only if it came from an lstat; another handle only
            // draws a warning and is then examined with fstat below.
            if (gv == TL_defgv) {
                if (TL_laststype != OP_LSTAT)
                    Tarn_croak("The stat preceding lstat() wasn't an lstat");
            }
            else if (Tarn_ckwarn(packWARN(WARN_IO)))
                Tarn_warner(packWARN(WARN_IO), "lstat() on filehandle %s", S_ename(gv));
        }
    }
    else {
        SV *const sv = *sp--;
        S_resolve(sv, &gv, &io);
        if (!gv && !io)
            by_name = true;
        else if (is_lstat && SvROK(sv) && Tarn_ckwarn(packWARN(WARN_IO)))
            Tarn_warner(packWARN(WARN_IO), "lstat() on filehandle %s", gv ? S_ename(gv) : "");
        if (by_name) {
            TL_stack_sp = sp;
            (void)S_stat_name(sv, is_lstat);
        }
    }
    TL_stack_sp = sp;
    if (!by_name) {
        if (gv != TL_defgv)
            (void)S_stat_handle(gv, io);
        if (TL_laststatval < 0 && Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED)))
            Tarn_report_evil_fh(gv, gv ? GvIOp(gv) : io, TL_op->op_type);
    }
    sp = TL_stack_sp;
    const I32 gimme = TarnPP_gimme(TL_op);
    // Scalar context gets yes or no. List context gets 13 values on success and an empty list on
    // failure, and in void context nothing is pushed.
    if (gimme == G_SCALAR) {
        XPUSHs(TL_laststatval < 0 ? &TL_sv_no : &TL_sv_yes);
    }
    else if (gimme == G_ARRAY && TL_laststatval >= 0) {
        const struct stat *const st = &TL_statcache;
        EXTEND(sp, 13);
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)st->st_dev)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)st->st_ino)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSVuv((UV)st->st_mode)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSVuv((UV)st->st_nlink)));
        // Going through U32 keeps a large id positive: one with all 32 bits set comes out as
        // 4294967295, not -1.
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)(U32)st->st_uid)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)(U32)st->st_gid)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)st->st_rdev)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)st->st_size)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)st->st_atime)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)st->st_mtime)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)st->st_ctime)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSVuv((UV)st->st_blksize)));
        PUSHs(Tarn_sv_2mortal(Tarn_newSVuv((UV)st->st_blocks)));
    }
    TL_stack_sp = sp;
    return TL_op->op_next;
}

/* ---- The file tests. ---- */

static char S_ft_letter(I32 type)
{
    // One letter per op, indexed by distance from OP_FTRREAD: distance 0 gives R, distance 4 gives
    // w. The string must stay in step with the op numbering.
    static const char letters[] = "RWXrwxesMACOozScbfdpugkltTB";
    return letters[type - OP_FTRREAD];
}

/* The shared start of a file test: "-X" overloading and stacked tests. True when the test is already
   answered (the result on the stack). */
static bool S_ft_prologue(bool stacking)
{
    SV **sp = TL_stack_sp;
    // Without OPf_KIDS the operand is a glob held by the op, and the top of the stack belongs to
    // something else.
    if ((TL_op->op_flags & OPf_KIDS) && SvAMAGIC(*sp)) {
        SV *const letter = Tarn_newSVpvn_flags(nullptr, 0, SVs_TEMP);
        const char c = S_ft_letter(TL_op->op_type);
        Tarn_sv_setpvn(letter, &c, 1);
        SV *const res = Tarn_amagic_call(*sp, letter, TARN_AMG_ftest, OVLcall_UNARY);
        if (res) {
            const OP *const next = TL_op->op_next;
            sp = TL_stack_sp;
            // In a chain such as -f -w $obj, a true answer from -w leaves $obj on the stack so
            // that -f can ask the object too. A false answer replaces it and so ends the chain.
            const bool next_stacked = next && next->op_type >= OP_FTRREAD && next->op_type <= OP_FTBINARY
                                      && (next->op_private & OPpFT_STACKED);
            if (!(next_stacked && SvTRUE(res)))
                *sp = res;
            return true;
        }
        // The overload lookup can run code that moves the stack, so the pointer is read again.
        sp = TL_stack_sp;
    }
    if (stacking && (TL_op->op_private & OPpFT_STACKED)) {
        // A false result from the previous test stays on the stack as the answer of this one. A
        // true one is popped, and the caller goes on to test the cached file.
        if (!*sp || !SvTRUE(*sp))
            return true;
        TL_stack_sp = sp - 1;
    }
    return false;
}

static OP *S_ft_result(SV *result)
{
    SV **sp = TL_stack_sp;
    // The push may need room, because a test whose glob sits in the op has popped nothing
    // beforehand.
    XPUSHs(result);
    TL_stack_sp = sp;
    return TL_op->op_next;
}

/* Whether a gid is the process's gid or one of its supplementary groups. */
static bool S_ingroup(gid_t gid, bool effective)
{
    if (gid == (effective ? TL_egid : TL_gid))
        return true;
    // The first call only asks for the number of groups, which sizes the buffer.
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    if ((size_t)count > (size_t)-1 / sizeof(gid_t))
        Tarn_croak("%s", TL_memory_wrap);
    gid_t *groups;
    Newx(groups, count, gid_t);
    // This call can fail, for instance if the list has grown since it was counted; n is then -1,
    // the loop does not run and the answer is false.
    const int n = getgroups(count, groups);
    bool found = false;
    for (int i = n - 1; i >= 0; i--)
        if (groups[i] == gid) {
            found = true;
            break;
        }
    Safefree(groups);
    return found;
}

// Judges access from the mode bits alone. The mode is given as the owner's bit and shifted down
// for the other classes: S_IWUSR, 0200, becomes 0020 for the group and 0002 for others.
bool Tarn_cando(mode_t mode, bool effective, const struct stat *st)
{
    const uid_t uid = effective ? TL_euid : TL_uid;
    // The superuser may read and write regardless of the bits, but may execute only a directory or
    // a file with at least one execute bit.
    if (uid == 0) {
        if (mode == S_IXUSR)
            return (st->st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) || S_ISDIR(st->st_mode);
        return true;
    }
    // The first class that matches decides, with no fallback to a later one. With mode 0604, a
    // group member who is not the owner is refused reading (0604 & 0040 is 0), although others are
    // allowed it.
    if (st->st_uid == uid)
        return (st->st_mode & mode) != 0;
    if (S_ingroup(st->st_gid, effective))
        return (st->st_mode & (mode >> 3)) != 0;
    return (st->st_mode & (mode >> 6)) != 0;
}

/* access(2) with the real and effective ids swapped: the effective ids' access. */
static int S_emulate_eaccess(const char *path, int mode)
{
    const uid_t ruid = getuid(), euid = geteuid();
    const gid_t rgid = getgid(), egid = getegid();
    if (setreuid(euid, ruid) < 0)
        Tarn_croak("entering effective uid failed");
    if (setregid(egid, rgid) < 0)
        Tarn_croak("entering effective gid failed");
    // access() judges by the real ids, which at this point hold the effective ones.
    const int r = access(path, mode);
    if (setreuid(ruid, euid) < 0)
        Tarn_croak("leaving effective uid failed");
    if (setregid(rgid, egid) < 0)
        Tarn_croak("leaving effective gid failed");
    return r;
}

OP *Tarn_pp_ftrread(void)
{
    if (S_ft_prologue(true))
        return TL_op->op_next;
    const I32 type = TL_op->op_type;
    const bool effective = type >= OP_FTEREAD;
    // The six ops run read, write, execute for the real ids and then for the effective ones.
    // Effective write is at distance 4, so 4 % 3 = 1 picks S_IWUSR and W_OK.
    const int which = (type - OP_FTRREAD) % 3; /* read, write, execute */
    static const mode_t bits[] = {S_IRUSR, S_IWUSR, S_IXUSR};
    static const int modes[] = {R_OK, W_OK, X_OK};
    if (TL_op->op_private & OPpFT_ACCESS) {
        const char *const name = Tarn_name_pv(*TL_stack_sp--);
        const int r = !name ? -1 : effective ? S_emulate_eaccess(name, modes[which]) : access(name, modes[which]);
        // access() returns 0 or -1, so a refusal gives undef, just as a missing file does; the
        // mode-bit path below answers no to a refusal.
        return S_ft_result(r == 0 ? &TL_sv_yes : r < 0 ? &TL_sv_undef : &TL_sv_no);
    }
    if (Tarn_my_stat() < 0)
        return S_ft_result(&TL_sv_undef);
    return S_ft_result(Tarn_cando(bits[which], effective, &TL_statcache) ? &TL_sv_yes : &TL_sv_no);
}

OP *Tarn_pp_ftis(void)
{
    if (S_ft_prologue(true))
        return TL_op->op_next;
    if (Tarn_my_stat() < 0)
        return S_ft_result(&TL_sv_undef);
    const I32 type = TL_op->op_type;
    if (type == OP_FTIS)
        return S_ft_result(&TL_sv_yes);
    SV *const targ = PP_PADTARG(TL_op);
    if (type == OP_FTSIZE)
        Tarn_sv_setiv(targ, (IV)TL_statcache.st_size);
    else {
        const time_t t = type == OP_FTMTIME ? TL_statcache.st_mtime
                         : type == OP_FTATIME ? TL_statcache.st_atime
                                              : TL_statcache.st_ctime;
        // Age in days relative to TL_basetime: a file changed 43200 seconds earlier gives 0.5, and
        // one changed after it gives a negative number.
        Tarn_sv_setnv(targ, ((NV)TL_basetime - (NV)t) / 86400.0);
    }
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    return S_ft_result(targ);
}

/* The file types of -S -c -b -f -d -p and the mode bits of -u -g -k, in op order. */
static const mode_t S_file_types[] = {S_IFSOCK, S_IFCHR, S_IFBLK, S_IFREG, S_IFDIR, S_IFIFO};
// Indexed by distance from OP_FTSUID, so the order here must follow the op numbers.
static const mode_t S_mode_bits[] = {S_ISUID, S_ISGID, S_ISVTX};

OP *Tarn_pp_ftrowned(void)
{
    if (S_ft_prologue(true))
        return TL_op->op_next;
    if (Tarn_my_stat() < 0)
        return S_ft_result(&TL_sv_undef);
    const struct stat *const st = &TL_statcache;
    const I32 type = TL_op->op_type;
    bool yes;
    // The set-id and sticky ops are numbered after the file types and so must be caught before the
    // last branch. That branch compares the whole S_IFMT field because type codes share bits: on
    // Linux S_IFSOCK (0140000) contains S_IFREG (0100000).
    if (type == OP_FTROWNED || type == OP_FTEOWNED)
        yes = st->st_uid == (type == OP_FTROWNED ? TL_uid : TL_euid);
    else if (type == OP_FTZERO)
        yes = st->st_size == 0;
    else if (type >= OP_FTSUID)
        yes = (st->st_mode & S_mode_bits[type - OP_FTSUID]) != 0;
    else
        yes = (st->st_mode & S_IFMT) == S_file_types[type - OP_FTSOCK];
    return S_ft_result(yes ? &TL_sv_yes : &TL_sv_no);
}

OP *Tarn_pp_ftlink(void)
{
    if (S_ft_prologue(false))
        return TL_op->op_next;
    if (Tarn_my_lstat() < 0)
        return S_ft_result(&TL_sv_undef);
    return S_ft_result(S_ISLNK(TL_statcache.st_mode) ? &TL_sv_yes : &TL_sv_no);
}

/* The operand of -t, -T and -B: the op's glob, a glob value or the glob of a reference to one (*gvp);
   anything else is popped and returned as a name. */
static SV *S_ft_handle_operand(GV **gvp)
{
    *gvp = nullptr;
    if (TL_op->op_flags & OPf_REF) {
        *gvp = S_op_gv();
        return nullptr;
    }
    SV *const sv = *TL_stack_sp--;
    if (isGV_with_GP(sv))
        *gvp = MUTABLE_GV(sv);
    else if (SvROK(sv) && isGV_with_GP(SvRV(sv)))
        *gvp = MUTABLE_GV(SvRV(sv));
    else
        return sv;
    return nullptr;
}

OP *Tarn_pp_fttty(void)
{
    if (S_ft_prologue(true))
        return TL_op->op_next;
    GV *gv;
    SV *const name = S_ft_handle_operand(&gv);
    // The name is first looked up as a handle, without creating one; only if that yields no open
    // stream is it tried as a descriptor number.
    if (name)
        gv = Tarn_gv_fetchsv(name, 0, SVt_PVIO);
    int fd = -1;
    IO *const io = gv && isGV_with_GP(gv) ? GvIOp(gv) : nullptr;
    if (io && IoIFP(io))
        fd = Tarn_TarnIO_fileno(IoIFP(io));
    else if (name && SvOK(name)) {
        const char *const s = SvPV_nolen(name);
        // Only the first character is checked, and atoi stops at the first non-digit, so "3x"
        // means descriptor 3.
        if (*s >= '0' && *s <= '9')
            fd = atoi(s);
    }
    if (fd < 0)
        return S_ft_result(&TL_sv_undef);
    return S_ft_result(isatty(fd) ? &TL_sv_yes : &TL_sv_no);
}

/* Whether a sample of a file's start looks like text: a NUL makes it binary, else it is binary when more
   than a third of its bytes are odd ones (control characters, or high bytes that are neither letters of
   the locale nor part of a whole UTF-8 character). */
static bool S_sample_is_binary(const U8 *s, STRLEN len)
{
    STRLEN odd = 0;
    const bool use_locale = (CopHINTS(TL_curcop) & HINT_LOCALE) != 0;
    for (STRLEN i = 0; i < len; i++) {
        const U8 c = s[i];
        if (!c) {
            // Adding the full length puts the count over the one-third limit whatever else the
            // sample holds.
            odd += len;
            break;
        }
        if (c & 0x80) {
            if (use_locale && isalpha(c))
                continue;
            if (c >= 0xC0 && c <= 0xFD) {
                const STRLEN n = UTF8SKIP(&s[i]);
                /* a character that ends exactly at the end of the sample is still a whole character */
                if (n <= len - i) {
                    STRLEN j = 1;
                    while (j < n && (s[i + j] & 0xC0) == 0x80)
                        j++;
                    if (j == n) {
                        // Skips the continuation bytes, with the loop's own increment covering the
                        // last step.
                        i += n - 1;
                        continue;
                    }
                }
            }
            // A character cut off by the end of the sample has each of its bytes counted here.
            odd++;
        }
        else if (c < 32 && c != 8 && c != 9 && c != 10 && c != 12 && c != 13 && c != 27)
            odd++;
    }
    // In a full sample of 512 bytes, 170 odd ones still pass as text (510) and 171 make it binary
    // (513).
    return odd * 3 > len;
}

OP *Tarn_pp_fttext(void)
{
    if (S_ft_prologue(true))
        return TL_op->op_next;
    const bool want_text = TL_op->op_type == OP_FTTEXT;
    GV *gv;
    SV *namesv = S_ft_handle_operand(&gv);
    // For _ the last handle is sampled again if there was one; otherwise the last name is opened
    // anew, since the cache holds no file contents.
    if (gv == TL_defgv) {
        if (TL_statgv)
            gv = TL_statgv;
        else {
            gv = nullptr;
            namesv = TL_statname;
        }
    }
    U8 local[512];
    const U8 *sample;
    STRLEN len;
    if (gv) {
        GV *const operand = gv;
        TL_statgv = gv;
        // Marked as failed up front, so the early returns below cannot leave an older file's
        // success in the cache.
        TL_laststatval = -1;
        Tarn_sv_setpvn(TL_statname, "", 0);
        IO *const io = GvIOp(gv);
        if (!io || !IoIFP(io)) {
            if (Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED)))
                Tarn_report_evil_fh(operand, io, TL_op->op_type);
            // No system call has failed at this point, so errno is set by hand.
            errno = EBADF;
            return S_ft_result(&TL_sv_undef);
        }
        const TarnIO fp = IoIFP(io);
        if (!TarnIO_has_base(fp))
            Tarn_die("-T and -B not implemented on filehandles");
        TL_laststatval = fstat(Tarn_TarnIO_fileno(fp), &TL_statcache);
        if (TL_laststatval < 0)
            return S_ft_result(&TL_sv_undef);
        if (S_ISDIR(TL_statcache.st_mode))
            return S_ft_result(want_text ? &TL_sv_no : &TL_sv_yes);
        // Reading one byte and pushing it back fills an empty buffer without moving the stream's
        // position.
        if (Tarn_TarnIO_get_cnt(fp) <= 0) {
            const int ch = TarnIO_getc(fp);
            if (ch != EOF)
                (void)TarnIO_ungetc(fp, ch);
        }
        // Still nothing buffered means end of file, and an empty file counts as both text and
        // binary.
        if (Tarn_TarnIO_get_cnt(fp) <= 0)
            return S_ft_result(&TL_sv_yes);
        sample = (const U8 *)Tarn_TarnIO_get_base(fp);
        len = (STRLEN)Tarn_TarnIO_get_bufsiz(fp);
        if (len > 512)
            len = 512;
    }
    else {
        TL_statgv = nullptr;
        TL_laststype = OP_STAT;
        // When _ led here, the name is already TL_statname and must not be copied onto itself.
        if (namesv != TL_statname) {
            STRLEN given_len;
            const char *const given = SvPV(namesv, given_len);
            Tarn_sv_setpvn(TL_statname, given, given_len);
        }
        const char *const name = SvPVX(TL_statname);
        const TarnIO fp = Tarn_name_has_nul(name, SvCUR(TL_statname)) ? nullptr : TarnIO_open(name, "r");
        if (!fp) {
            TL_laststatval = -1;
            S_newline_warn(name, "open");
            return S_ft_result(&TL_sv_undef);
        }
        TL_laststatval = fstat(Tarn_TarnIO_fileno(fp), &TL_statcache);
        if (TL_laststatval < 0) {
            (void)Tarn_TarnIO_close(fp);
            return S_ft_result(&TL_sv_undef);
        }
        (void)TarnIO_binmode(fp, '<', 0, nullptr);
        const SSize_t n = Tarn_TarnIO_read(fp, local, sizeof local);
        (void)Tarn_TarnIO_close(fp);
        // With nothing read, a directory is binary only, while an empty file satisfies both tests.
        if (n <= 0)
            return S_ft_result(S_ISDIR(TL_statcache.st_mode) && want_text ? &TL_sv_no : &TL_sv_yes);
        sample = local;
        len = (STRLEN)n;
    }
    const bool binary = S_sample_is_binary(sample, len);
    // The two flags differ exactly when the sample is of the kind asked for: text under -T is
    // false against true, binary under -B true against false.
    return S_ft_result(binary != want_text ? &TL_sv_yes : &TL_sv_no);
}
