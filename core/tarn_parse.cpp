// tarn_parse.cpp: the start-up and compile phase: switches, TARN5OPT, the module search path, the program
// file, the main package with its well-known globs, the standard handles, @ARGV, $0, %ENV and $$.
#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "tarn.h"
#include "toke.h"
#include "startup.h"

// Takes the interpreter from its command line and environment to a compiled program. tarn_parse
// resets what an earlier program left, sets a jump frame and calls S_parse_body, which builds the
// main package, reads the switches, completes @INC, opens the program, defines the start-up
// variables and runs the parser. The steps share global state, so their order counts: the main
// package must exist before -I can push to @INC, and tainting must be settled before the library
// variables are read. A croak or exit during compilation jumps back to tarn_parse, which unwinds
// the scopes and returns a status.
extern char **environ;

/* ---- The module search path. ---- */

#define INCPUSH_UNSHIFT 0x01
#define INCPUSH_ADD_OLD_VERS 0x02
#define INCPUSH_ADD_VERSIONED_SUB_DIRS 0x04
#define INCPUSH_ADD_ARCHONLY_SUB_DIRS 0x08
// With this flag only the subdirectories that were found are added, and the directory itself is
// left out and its value released.
#define INCPUSH_NOT_BASEDIR 0x10
#define INCPUSH_CAN_RELOCATE 0x20

#define TARN_VERSION_DIR "/5.12.3"
#define TARN_ARCH_DIR "/" ARCHNAME

/* The compiled-in directories. A program run from its build tree reads the source tree's library and the
   build's compiled parts; an installed program reads the library at TARN_LIB_FROM_BIN from its own directory,
   wherever the install tree was staged or moved to, and the library under its configured prefix only when
   its own place cannot be read. */
static const char *const S_build_inc[] = {TARN_SOURCE_LIB, TARN_BUILD_DIR "/lib"};

/* Both paths resolved, so that a build tree reached through a symbolic link is still recognised. */
static bool S_running_from_build_tree(const char *exe)
{
    char build[PATH_MAX];
    if (!*exe || !realpath(TARN_BUILD_DIR, build))
        return false;
    const size_t len = strlen(build);
    // The slash test keeps a sibling directory from matching: with a build path of /b/tarn, the
    // program /b/tarn2/x shares the first 7 characters, but the next one is 2, so it is not taken
    // as part of the build tree.
    return strncmp(exe, build, len) == 0 && exe[len] == '/';
}

static AV *S_inc_av(void)
{
    return GvAV(Tarn_gv_add_by_type(TL_incgv, SVt_PVAV));
}

/* Pushes the candidate when it names a directory; returns a fresh copy of dir, or the candidate reset. */
static SV *S_incpush_if_exists(AV *const av, SV *dir, SV *const stem)
{
    // The caller has appended a suffix to a copy of stem, so dir must still begin with stem's
    // text. On success the array takes over dir and the caller gets a new copy to extend.
    // Otherwise cutting the length back to stem's removes the suffix without a new allocation.
    // Either way the caller must go on with the returned value, not with the one it passed in.
    struct stat tmpstatbuf;
    if (stat(SvPVX(dir), &tmpstatbuf) >= 0 && S_ISDIR(tmpstatbuf.st_mode)) {
        Tarn_av_push(av, dir);
        return Tarn_newSVsv(stem);
    }
    SvCUR_set(dir, SvCUR(stem));
    SvPVX(dir)[SvCUR(dir)] = '\0';
    return dir;
}

// Adds one directory to @INC, preceded by those of its subdirectories that exist. A len of 0 means
// dir is a C string to be measured. Subdirectories are tested on disk, the directory itself is
// not. For /x with both subdirectory flags the order is /x/5.12.3/ARCH, /x/5.12.3, /x/ARCH and
// then /x, where ARCH stands for ARCHNAME, so the most specific place is searched first.
static void S_incpush(const char *const dir, STRLEN len, U32 flags)
{
    const bool unshift = flags & INCPUSH_UNSHIFT;
    AV *const inc = S_inc_av();
    if (!len)
        len = strlen(dir);
    SV *const libdir = Tarn_newSVpvn(dir, len);
    // When unshifting, the finds are gathered in a temporary array first, since pushing them to
    // the front of @INC one by one would reverse their order. When appending, @INC itself is the
    // target.
    AV *const av = unshift ? (AV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV)) : inc;
    if (flags & (INCPUSH_ADD_VERSIONED_SUB_DIRS | INCPUSH_ADD_ARCHONLY_SUB_DIRS | INCPUSH_ADD_OLD_VERS)) {
        SV *subdir = Tarn_newSVsv(libdir);
        if (flags & INCPUSH_ADD_VERSIONED_SUB_DIRS) {
            Tarn_sv_catpvn(subdir, STR_WITH_LEN(TARN_VERSION_DIR TARN_ARCH_DIR));
            subdir = S_incpush_if_exists(av, subdir, libdir);
            Tarn_sv_catpvn(subdir, STR_WITH_LEN(TARN_VERSION_DIR));
            subdir = S_incpush_if_exists(av, subdir, libdir);
        }
        if (flags & INCPUSH_ADD_ARCHONLY_SUB_DIRS) {
            Tarn_sv_catpvn(subdir, STR_WITH_LEN(TARN_ARCH_DIR));
            subdir = S_incpush_if_exists(av, subdir, libdir);
        }
        SvREFCNT_dec(subdir);
    }
    if (!unshift) {
        if (!(flags & INCPUSH_NOT_BASEDIR))
            Tarn_av_push(inc, libdir);
        else
            SvREFCNT_dec(libdir);
        return;
    }
    // AvFILLp is the last index, not a count. With two subdirectories found it is 1, so extra is 3
    // with the directory itself and 2 without it. The slots opened here must match the stores
    // below exactly, or @INC would keep a hole.
    const SSize_t extra = AvFILLp(av) + 1 + ((flags & INCPUSH_NOT_BASEDIR) ? 0 : 1);
    Tarn_av_unshift(inc, extra);
    SSize_t i = 0;
    // The temporary array still owns its elements and drops them when it is freed, so @INC needs a
    // count of its own on each. libdir has no other owner and is handed over without an increment.
    for (SSize_t k = 0; k <= AvFILLp(av); k++)
        (void)Tarn_av_store(inc, i++, SvREFCNT_inc(AvARRAY(av)[k]));
    if (!(flags & INCPUSH_NOT_BASEDIR))
        (void)Tarn_av_store(inc, i, libdir);
    else
        SvREFCNT_dec(libdir);
}

// Splits a colon-separated list and adds the parts in order. Empty parts are skipped: a::b adds a
// and b, and an empty entry does not stand for the current directory.
static void S_incpush_use_sep(const char *p, STRLEN len, U32 flags)
{
    if (!len)
        len = strlen(p);
    const char *const end = p + len;
    while (p < end) {
        const char *s = (const char *)memchr(p, ':', (size_t)(end - p));
        if (!s)
            s = end;
        if (s > p)
            S_incpush(p, (STRLEN)(s - p), flags);
        // When no colon was left, s equals end and p moves one past it. The loop test compares
        // with less-than, so this ends the walk.
        p = s + 1;
    }
}

/* The installed library beside the program at exe (resolved, so a link to the program finds the real tree). */
static void S_incpush_installed(const char *exe)
{
    const char *const slash = strrchr(exe, '/');
    const size_t dirlen = slash ? (size_t)(slash - exe) : 0;
    char lib[PATH_MAX];
    char resolved[PATH_MAX];
    // An empty exe, which S_init_tarnlib passes when the program's path could not be resolved, has
    // no slash and falls back to the configured library. The sizeof counts the terminating NUL, so
    // the copies below fit and leave lib terminated.
    if (!slash || dirlen + sizeof("/" TARN_LIB_FROM_BIN) > sizeof lib) {
        S_incpush(TARN_INSTALL_LIB, 0, 0);
        return;
    }
    memcpy(lib, exe, dirlen);
    memcpy(lib + dirlen, "/" TARN_LIB_FROM_BIN, sizeof("/" TARN_LIB_FROM_BIN));
    // If the path cannot be resolved, for instance because the directory does not exist, the
    // unresolved name is still added.
    S_incpush(realpath(lib, resolved) ? resolved : lib, 0, 0);
}

// Completes @INC after the switches have been read, so the directories from -I stand before
// everything added here. Under tainting the environment variables and the current directory are
// left out, because whoever starts the program controls them. TARNLIB is consulted only when
// TARN5LIB is not set at all; an empty TARN5LIB still hides it.
static void S_init_tarnlib(void)
{
    const char *s;
    if (!TL_tainting) {
        if ((s = getenv("TARN5LIB")))
            S_incpush_use_sep(s, 0, INCPUSH_ADD_VERSIONED_SUB_DIRS | INCPUSH_ADD_ARCHONLY_SUB_DIRS);
        else if ((s = getenv("TARNLIB")))
            S_incpush_use_sep(s, 0, 0);
    }
    char exe[PATH_MAX];
    if (!realpath("/proc/self/exe", exe))
        exe[0] = '\0';
    if (S_running_from_build_tree(exe)) {
        for (const char *dir : S_build_inc)
            S_incpush(dir, 0, 0);
    } else {
        S_incpush_installed(exe);
    }
    if (!TL_tainting) {
        if ((s = getenv("TARN5LIB")))
            S_incpush_use_sep(s, 0, INCPUSH_ADD_OLD_VERS | INCPUSH_NOT_BASEDIR);
        S_incpush(".", 1, 0);
    }
}

/* -I from TARN5OPT and the #! line: the directory goes to the front with its subdirectories. */
void Tarn_incpush_front(const char *dir, STRLEN len)
{
    S_incpush(dir, len,
              INCPUSH_UNSHIFT | INCPUSH_ADD_OLD_VERS | INCPUSH_ADD_VERSIONED_SUB_DIRS | INCPUSH_ADD_ARCHONLY_SUB_DIRS);
}

/* ---- Identity and set-id refusals. ---- */

bool Tarn_doing_taint(int argc, char **argv, char **env)
{
    TARN_UNUSED(env);
    const Uid_t uid = getuid(), euid = geteuid();
    const Gid_t gid = getgid(), egid = getegid();
    // This is the same test that S_init_ids makes at construction: a real user id of 0 does not
    // count as set-id, whatever the effective ids are. Of the arguments only the first is looked
    // at, and only its first letter, so -T counts here but -wT does not.
    if (uid && (euid != uid || egid != gid))
        return true;
    if (argc > 1 && argv[1][0] == '-' && (argv[1][1] == 't' || argv[1][1] == 'T'))
        return true;
    return false;
}

// Croaks when the process runs set-id or the program came through a set-id descriptor; otherwise
// it returns quietly. A flag of 0 selects the text about standard input, and a letter replaces the
// x, so 'e' gives "No -e allowed". It compares the ids that tarn_construct stored. Switches met
// before the program is opened pass false for suidscript, since it is not known yet.
void Tarn_forbid_setid(char flag, bool suidscript)
{
    char string[3] = "-x";
    const char *message = "program input from stdin";
    if (flag) {
        string[1] = flag;
        message = string;
    }
    if (TL_uid != TL_euid)
        Tarn_croak("No %s allowed while running setuid", message);
    if (TL_gid != TL_egid)
        Tarn_croak("No %s allowed while running setgid", message);
    if (suidscript)
        Tarn_croak("No %s allowed with (suid) fdscript", message);
}

/* ---- The main package. ---- */

static void S_init_main_stash(void)
{
    // Both package pointers are set before the first symbol lookup, because the lookups below need
    // a package to create their globs in.
    TL_curstash = TL_defstash = (HV *)Tarn_newSV_type(SVt_PVHV);
    SvREFCNT_dec(TL_curstname);
    TL_curstname = Tarn_newSVpvn_share("main", 4, 0);
    GV *gv = Tarn_gv_fetchpvn_flags("main::", 6, GVarg_ADD, SVt_PVHV);
    // The main:: entry is made to hold the main package's own hash in place of the one created
    // with it, so $main::x and $x reach the same variable. The glob takes its own count on that
    // hash, and is made read-only so that the link is not replaced.
    SvREFCNT_dec(GvHV(gv));
    GvHV(gv) = (HV *)SvREFCNT_inc(TL_defstash);
    SvREADONLY_on(gv);
    Tarn_hv_name_set(TL_defstash, "main", 4, 0);
    TL_incgv = (GV *)SvREFCNT_inc(Tarn_gv_fetchpvn_flags("INC", 3, GVarg_ADD | GVarg_NOTQUAL, SVt_PVAV));
    GvFLAGS(TL_incgv) |= GVf_MULTI;
    (void)Tarn_gv_add_by_type(TL_incgv, SVt_PVHV);
    // The name is the single character control-H, so this is $^H. Unlike the globs for INC, _ and
    // @, this pointer and TL_replgv take no count of their own and rely on the package to keep the
    // glob alive.
    TL_hintgv = Tarn_gv_fetchpvn_flags("\010", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV);
    TL_defgv = (GV *)SvREFCNT_inc(Tarn_gv_fetchpvn_flags("_", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PVAV));
    TL_errgv = (GV *)SvREFCNT_inc(Tarn_gv_fetchpvn_flags("@", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV));
    (void)Tarn_gv_add_by_type(TL_errgv, SVt_PVHV);
    TL_replgv = Tarn_gv_fetchpvn_flags("\022", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV);

    /* The message buffer and $@ get room once, so that a die needs no allocation later. */
    Tarn_sv_2mortal(Tarn_newSVpvf("%240s", ""));
    SV *errsv = GvSV(TL_errgv);
    // A read-only value cannot be reset in place, so the glob gets a new one, and the old value is
    // released only after the glob no longer points to it. A writable value is kept, but loses its
    // magic so that the assignments below act on a plain scalar.
    if (SvREADONLY(errsv)) {
        GvSV(TL_errgv) = Tarn_newSVpvn("", 0);
        SvREFCNT_dec(errsv);
        errsv = GvSV(TL_errgv);
    } else {
        if (SvTYPE(errsv) >= SVt_PVMG && SvMAGIC(errsv))
            Tarn_mg_free(errsv);
        Tarn_sv_setpvn(errsv, "", 0);
    }
    (void)Tarn_sv_grow(errsv, 240);
    Tarn_sv_setpvn(errsv, "", 0);

    TL_curstash = TL_defstash;
    CopSTASH(&TL_compiling) = TL_defstash;
    TL_debstash = GvHV(Tarn_gv_fetchpvn_flags("DB::", 4, GVarg_ADDMULTI, SVt_PVHV));
    TL_globalstash = GvHV(Tarn_gv_fetchpvn_flags("CORE::GLOBAL::", 14, GVarg_ADDMULTI, SVt_PVHV));
    Tarn_sv_setpvn(GvSV(Tarn_gv_fetchpvn_flags("/", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV)), "\n", 1);
}

/* ---- The program file. ---- */

static TarnIO S_open_script(const char *scriptname, bool dosearch, bool *suidscript)
{
    // Stays -1 unless the program is named by descriptor, so that descriptor 0 remains usable.
    // /dev/fd/3 gives 3, and the descriptor is then opened directly instead of through its path.
    // Anything other than a slash after the digits, as in /dev/fd/3x, croaks.
    int fdscript = -1;
    TarnIO rsfp = nullptr;
    *suidscript = false;
    if (TL_e_script) {
        TL_origfilename = Tarn_savepvn("-e", 2);
    } else {
        TL_origfilename = Tarn_find_script(scriptname, dosearch, nullptr, 1);
        scriptname = TL_origfilename;
        if (strnEQ(scriptname, "/dev/fd/", 8) && isDIGIT(scriptname[8])) {
            const char *s = scriptname + 8;
            fdscript = atoi(s);
            while (isDIGIT(*s))
                s++;
            if (*s) {
                *suidscript = true;
                if (*s != '/')
                    Tarn_croak("Wrong syntax (suid) fd script name \"%s\"\n", s);
                if (!s[1])
                    Tarn_croak("Missing (suid) fd script name\n");
                Safefree(TL_origfilename);
                TL_origfilename = Tarn_savepv(s + 1);
            }
        }
    }
    CopFILEGV(&TL_compiling) = (GV *)SvREFCNT_inc(Tarn_gv_fetchfile(TL_origfilename));

    // A plain - means standard input, which is refused when running set-id. With -e the handle is
    // /dev/null, since the text reaches the lexer through the read_e_script filter and the file
    // only has to supply an end.
    if (strEQ(TL_origfilename, "-")) {
        Tarn_forbid_setid(0, *suidscript);
        rsfp = Tarn_TarnIO_stdin();
    } else if (TL_e_script) {
        rsfp = TarnIO_open("/dev/null", "r");
    } else if (fdscript >= 0) {
        rsfp = TarnIO_fdopen(fdscript, "r");
    } else {
        rsfp = TarnIO_open(scriptname, "r");
    }
    // Programs that the script starts should not inherit the descriptor it is read from. Standard
    // input is exempt, because child processes expect to have it.
    if (rsfp && rsfp != Tarn_TarnIO_stdin())
        (void)fcntl(Tarn_TarnIO_fileno(rsfp), F_SETFD, FD_CLOEXEC);
    if (!rsfp) {
        if (TL_e_script)
            Tarn_croak("Can't open /dev/null: %s\n", strerror(errno));
        Tarn_croak("Can't open tarn script \"%s\": %s\n", Tarn_cop_file(&TL_compiling), strerror(errno));
    }
    return rsfp;
}

// Tells whether the word from start up to, but not including, end names this interpreter, with a
// version suffix allowed. For /usr/bin/tarn5.12.3 the trailing digits and dots are dropped and the
// rest ends in tarn, so it matches; tarnish does not. The length test keeps the comparison from
// reading before start.
static bool S_word_ends_in_tarn(const char *start, const char *end)
{
    while (end > start && (isDIGIT(end[-1]) || end[-1] == '-' || end[-1] == '.' || end[-1] == '_'))
        end--;
    return end - start >= 4 && memEQ(end - 4, "tarn", 4);
}

// Implements -x: reads and discards lines up to a #! line that mentions tarn, and croaks when the
// input ends first. The handle is then just past that line, and the newline pushed back makes the
// lexer see an empty line in its place. The switches on the line are applied here, because the
// lexer never gets to see it.
static void S_find_beginning(SV *linestr_sv, TarnIO rsfp)
{
    const char *s;
    for (;;) {
        if (!(s = Tarn_sv_gets(linestr_sv, rsfp, 0)))
            Tarn_croak("No Tarn script found in input\n");
        if (*s == '#' && s[1] == '!' && (strstr(s, "tarn") || strstr(s, "TARN")))
            break;
    }
    (void)TarnIO_ungetc(rsfp, '\n');
    TL_doextract = false;
    const char *const word = s + 2;
    s = word;
    while (*s && !isSPACE(*s) && *s != '#')
        s++;
    const char *const wend = s;
    while (*s == ' ' || *s == '\t')
        s++;
    // The increment happens whether or not the test succeeds, leaving s on the switch letter. For
    // "#!/usr/bin/tarn -w" the word is /usr/bin/tarn and Tarn_moreswitches receives "w". It
    // returns the place to go on from, or null when the switches are used up.
    if (*s++ == '-') {
        if (S_word_ends_in_tarn(word, wend)) {
            while ((s = Tarn_moreswitches(s)))
                ;
        }
    }
}

/* ---- Predefined symbols. ---- */

static void S_std_handle(const char *name, const char *lcname, char type, TarnIO ifp, TarnIO ofp, GV **save)
{
    GV *const gv = Tarn_gv_fetchpv(name, GVarg_ADD | GVarg_NOTQUAL, SVt_PVIO);
    GvFLAGS(gv) |= GVf_MULTI;
    IO *const io = GvIOp(Tarn_gv_add_by_type(gv, SVt_PVIO));
    IoTYPE(io) = type;
    IoIFP(io) = ifp;
    IoOFP(io) = ofp;
    GV *const lc = Tarn_gv_fetchpv(lcname, GVarg_ADD | GVarg_NOTQUAL, SVt_PV);
    GvFLAGS(lc) |= GVf_MULTI;
    // The lower-case name shares the IO object of the upper-case one, so both see the same handles
    // and state. Its previous IO is released first, and the shared one gets a second count because
    // two globs now own it.
    SvREFCNT_dec(GvIOp(lc));
    GvIOp(lc) = (IO *)SvREFCNT_inc(io);
    if (save)
        *save = gv;
}

static void S_init_predump_symbols(void)
{
    Tarn_sv_setpvn(GvSV(Tarn_gv_fetchpvn_flags("\"", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV)), " ", 1);
    TL_ofsgv = (GV *)SvREFCNT_inc(Tarn_gv_fetchpvn_flags(",", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV));

    (void)Tarn_gv_stashpvn("IO::File", 8, GVarg_ADD);
    AV *const isa = GvAV(Tarn_gv_add_by_type(Tarn_gv_fetchpvn_flags("IO::File::ISA", 13, GVarg_ADD | GVarg_ADDMULTI,
                                                                   SVt_PVAV),
                                             SVt_PVAV));
    static const char *const parents[] = {"IO::Handle", "IO::Seekable", "Exporter"};
    for (const char *p : parents) {
        (void)Tarn_gv_stashpv(p, GVarg_ADD);
        Tarn_av_push(isa, Tarn_newSVpv(p, 0));
    }

    S_std_handle("STDIN", "stdin", '<', Tarn_TarnIO_stdin(), nullptr, &TL_stdingv);
    GV *out;
    S_std_handle("STDOUT", "stdout", '>', Tarn_TarnIO_stdout(), Tarn_TarnIO_stdout(), &out);
    Tarn_setdefout(out);
    S_std_handle("STDERR", "stderr", '>', Tarn_TarnIO_stderr(), Tarn_TarnIO_stderr(), &TL_stderrgv);

    SvREFCNT_dec(TL_statname);
    TL_statname = Tarn_newSV(0);
}

void Tarn_init_argv_symbols(int argc, char **argv)
{
    // Skips the program's name. An argc of 0 becomes -1, which does no harm because both loops
    // test argc > 0 before they touch argv.
    argc--, argv++;
    if (TL_doswitches) {
        // This is the -s switch: leading words that start with a dash become variables instead of
        // elements of @ARGV. -foo=bar sets $foo to "bar" and -foo sets it to 1. A double dash ends
        // the run and is dropped, while a single dash is an ordinary argument and stays.
        for (; argc > 0 && **argv == '-' && (*argv)[1]; argc--, argv++) {
            if (argv[0][1] == '-' && !argv[0][2]) {
                argc--, argv++;
                break;
            }
            char *s = strchr(*argv, '=');
            if (s) {
                SV *const name = Tarn_sv_2mortal(Tarn_newSVpvn(*argv + 1, (STRLEN)(s - *argv - 1)));
                Tarn_sv_setpv(GvSV(Tarn_gv_add_by_type(Tarn_gv_fetchsv(name, GVarg_ADDMULTI, SVt_PV), SVt_PV)),
                              s + 1);
            } else {
                Tarn_sv_setiv(GvSV(Tarn_gv_add_by_type(Tarn_gv_fetchpv(*argv + 1, GVarg_ADDMULTI, SVt_PV), SVt_PV)),
                              1);
            }
        }
    }
    TL_argvgv = Tarn_gv_fetchpvn_flags("ARGV", 4, GVarg_ADD | GVarg_ADDMULTI, SVt_PVAV);
    AV *const av = GvAV(Tarn_gv_add_by_type(TL_argvgv, SVt_PVAV));
    Tarn_av_clear(av);
    // Arguments are marked as UTF-8 when the ARGV bit is set; if the LOCALE bit is set too, the
    // locale must also be a UTF-8 one.
    const bool utf8 = (TL_unicode & TARN_UNICODE_ARGV) && (!(TL_unicode & TARN_UNICODE_LOCALE) || TL_utf8locale);
    for (; argc > 0; argc--, argv++) {
        SV *const sv = Tarn_newSVpv(argv[0], 0);
        Tarn_av_push(av, sv);
        if (utf8)
            SvUTF8_on(sv);
        if (TL_unicode & TARN_UNICODE_UTF8DECODE)
            (void)Tarn_sv_utf8_decode(sv);
    }
}

static void S_init_postdump_symbols(int argc, char **argv, char **env)
{
    TL_toptarget = Tarn_newSV_type(SVt_PVFM);
    Tarn_sv_setpvn(TL_toptarget, "", 0);
    TL_bodytarget = Tarn_newSV_type(SVt_PVFM);
    Tarn_sv_setpvn(TL_bodytarget, "", 0);
    TL_formtarget = TL_bodytarget;

    // What is assigned while this is set comes from outside the program: the arguments, $0 and the
    // environment. It has to be cleared again after the loop, or values the program makes itself
    // would count as tainted too.
    TL_tainted = true;
    Tarn_init_argv_symbols(argc, argv);
    GV *const zero = Tarn_gv_fetchpvn_flags("0", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV);
    Tarn_sv_setpv(GvSV(zero), TL_origfilename);

    TL_envgv = Tarn_gv_fetchpvn_flags("ENV", 3, GVarg_ADD | GVarg_NOTQUAL, SVt_PVHV);
    GvFLAGS(TL_envgv) |= GVf_MULTI;
    SvREFCNT_inc_simple_void_NN(TL_envgv);
    HV *const hv = GvHV(Tarn_gv_add_by_type(TL_envgv, SVt_PVHV));
    Tarn_sv_magic((SV *)hv, nullptr, TARN_MAGIC_env, nullptr, 0);
    // A null env and the process's own table both mean that the real environment is already right
    // and only %ENV needs filling. For a different table the real one is emptied first, and each
    // stored value then runs its set magic. Entries with no equals sign, or with nothing before
    // it, are skipped.
    const bool own_env = !env || env == environ;
    if (!own_env)
        Tarn_my_clearenv();
    for (char **e = env ? env : environ; e && *e; e++) {
        const char *const eq = strchr(*e, '=');
        if (!eq || eq == *e)
            continue;
        SV *const sv = Tarn_newSVpv(eq + 1, 0);
        SV **const svp = (SV **)Tarn_hv_common_key_len(hv, *e, (I32)(eq - *e), HVACT_STORE | HVACT_SLOT, sv, 0);
        if (!own_env && svp && SvSMAGICAL(*svp))
            Tarn_mg_set(*svp);
    }
    TL_tainted = false;

    GV *const pidgv = Tarn_gv_fetchpvn_flags("$", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV);
    SV *const pidsv = GvSV(pidgv);
    // $$ is read-only to scripts, so the protection is lifted just for this assignment.
    SvREADONLY_off(pidsv);
    Tarn_sv_setiv(pidsv, (IV)getpid());
    SvREADONLY_on(pidsv);

    if (TL_minus_a)
        (void)Tarn_gv_add_by_type(Tarn_gv_fetchpvn_flags("main::F", 7, GVarg_ADD | GVarg_ADDMULTI, SVt_PVAV),
                                  SVt_PVAV);
}

void Tarn_init_dbargs(void)
{
    AV *const args = TL_dbargs =
        GvAV(Tarn_gv_add_by_type(Tarn_gv_fetchpvn_flags("DB::args", 8, GVarg_ADDMULTI, SVt_PVAV), SVt_PVAV));
    // Counted elements must be released before the array changes its mode, because afterwards it
    // is treated as not owning them. An array that is already in the uncounted mode must not be
    // cleared this way, since its elements' counts belong to others.
    if (AvREAL(args))
        Tarn_av_clear(args);
    AvREIFY_only(args);
}

void Tarn_init_debugger(void)
{
    // The debugger's symbols are created with the DB package current, and the caller's package is
    // put back at the end. The three control scalars are kept as direct pointers to the values and
    // start at 0.
    HV *const ostash = TL_curstash;
    TL_curstash = TL_debstash;
    Tarn_init_dbargs();
    TL_DBgv = Tarn_gv_fetchpvn_flags("DB::DB", 6, GVarg_ADDMULTI, SVt_PVGV);
    TL_DBline = Tarn_gv_fetchpvn_flags("DB::dbline", 10, GVarg_ADDMULTI, SVt_PVAV);
    TL_DBsub = Tarn_gv_add_by_type(Tarn_gv_fetchpvn_flags("DB::sub", 7, GVarg_ADDMULTI, SVt_PVHV), SVt_PVHV);
    TL_DBsingle = GvSV(Tarn_gv_add_by_type(Tarn_gv_fetchpvn_flags("DB::single", 10, GVarg_ADDMULTI, SVt_PV), SVt_PV));
    Tarn_sv_setiv(TL_DBsingle, 0);
    TL_DBtrace = GvSV(Tarn_gv_add_by_type(Tarn_gv_fetchpvn_flags("DB::trace", 9, GVarg_ADDMULTI, SVt_PV), SVt_PV));
    Tarn_sv_setiv(TL_DBtrace, 0);
    TL_DBsignal = GvSV(Tarn_gv_add_by_type(Tarn_gv_fetchpvn_flags("DB::signal", 10, GVarg_ADDMULTI, SVt_PV), SVt_PV));
    Tarn_sv_setiv(TL_DBsignal, 0);
    TL_curstash = ostash;
}

/* ---- The -e text as a source filter. ---- */

static I32 read_e_script(int idx, SV *buf_sv, int maxlen)
{
    TARN_UNUSED(idx);
    TARN_UNUSED(maxlen);
    // Hands out the -e text one line per call and returns 1 while there was some. For "a;\nb;\n"
    // the first call appends "a;\n" to buf_sv, the second "b;\n", and the third finds nothing
    // left, removes the filter and returns 0. The part handed out is chopped off the front, so
    // TL_e_script itself records the position. A last line without a newline is given out whole.
    const char *const p = SvPVX_const(TL_e_script);
    const char *nl = (const char *)memchr(p, '\n', SvCUR(TL_e_script));
    const STRLEN len = nl ? (STRLEN)(nl + 1 - p) : SvCUR(TL_e_script);
    if (len == 0) {
        Tarn_filter_del(read_e_script);
        return 0;
    }
    Tarn_sv_catpvn(buf_sv, p, len);
    Tarn_sv_chop(TL_e_script, p + len);
    return 1;
}

/* ---- Internals::V. ---- */

TARN_XS(S_Internals_V)
{
    static const char bincompat[] = " USE_64_BIT_ALL USE_64_BIT_INT USE_LARGE_FILES USE_TARNIO";
    static const char non_bincompat[] = " TARN_DONT_CREATE_GVSV TARN_MALLOC_WRAP USE_TARN_ATOF";
    static const char compiled[] = "Compiled at " __DATE__ " " __TIME__;
    // Drops the arguments so that the results take their place, then makes sure of room for three
    // before the unchecked pushes.
    SP -= items;
    EXTEND(SP, 3);
    PUSHs(Tarn_newSVpvn_flags(bincompat, sizeof(bincompat) - 1, SVs_TEMP));
    PUSHs(Tarn_newSVpvn_flags(non_bincompat, sizeof(non_bincompat) - 1, SVs_TEMP));
    PUSHs(Tarn_newSVpvn_flags(compiled, sizeof(compiled) - 1, SVs_TEMP));
    XSRETURN(3);
}

/* ---- The compile phase proper. ---- */

static void S_parse_body(char **env, void (*xsinit)(void))
{
    // Works on copies, so TL_origargc and TL_origargv keep the full command line; $^X is set from
    // the latter further down.
    int argc = TL_origargc;
    char **argv = TL_origargv;
    const char *scriptname = nullptr;
    bool dosearch = false;
    bool add_read_e_script = false;
    const char *cddir = nullptr;

    SV *const linestr_sv = Tarn_newSV(80);
    Tarn_sv_setpvn(linestr_sv, "", 0);
    S_init_main_stash();

    for (argc--, argv++; argc > 0; argc--, argv++) {
        if (argv[0][0] != '-' || !argv[0][1])
            break;
        const char *s = argv[0] + 1;
    // Letters can be bundled in one word: a case that leaves s on a further letter jumps back
    // here, and a break moves on to the next word. So -Sw sets dosearch and then treats w as if it
    // had stood alone.
    reswitch:
        switch (*s) {
        case 'C':
        case 'D':
        case 'F':
        case 'M':
        case 'U':
        case 'W':
        case 'X':
        case 'a':
        case 'c':
        case 'd':
        case 'h':
        case 'i':
        case 'l':
        case 'm':
        case 'n':
        case 'p':
        case 's':
        case 'u':
        case 'v':
        case 'w':
        case '0':
        case ' ':
        case '\r':
            if ((s = Tarn_moreswitches(s)))
                goto reswitch;
            break;
        case 't':
            // -t asks for taint warnings only, so it must not weaken tainting that is already on,
            // be it from -T or from differing ids. -T in turn overrides an earlier -t: both -tT
            // and -Tt end with tainting on and warn-only off.
            if (!TL_tainting) {
                TL_taint_warn = true;
                TL_tainting = true;
            }
            s++;
            goto reswitch;
        case 'T':
            TL_tainting = true;
            TL_taint_warn = false;
            s++;
            goto reswitch;
        case 'E':
            TL_minus_E = true;
            /* FALLTHROUGH */
        case 'e': {
            const char letter = *s;
            Tarn_forbid_setid(letter, false);
            // Several -e switches build one program: -e a -e b gives "a\nb\n". The filter must be
            // added just once, hence the flag is set only when the text is created. The newline
            // added after each piece keeps pieces on separate lines and lets a comment at the end
            // of one stop there.
            if (!TL_e_script) {
                TL_e_script = Tarn_newSVpvn("", 0);
                add_read_e_script = true;
            }
            // The code may be attached to the letter or be the next word. Looking at argv[1] is
            // valid even for the last word, since the argument vector ends with a null pointer.
            if (*++s) {
                Tarn_sv_catpv(TL_e_script, s);
            } else if (argv[1]) {
                Tarn_sv_catpv(TL_e_script, argv[1]);
                argc--, argv++;
            } else {
                Tarn_croak("No code specified for -%c", letter);
            }
            Tarn_sv_catpvn(TL_e_script, "\n", 1);
            break;
        }
        case 'f':
            s++;
            goto reswitch;
        case 'I': {
            Tarn_forbid_setid('I', false);
            const char *dir = s + 1;
            if (!*dir) {
                dir = argv[1];
                if (dir) {
                    argc--, argv++;
                }
            }
            if (!dir || !*dir)
                Tarn_croak("No directory specified for -I");
            S_incpush(dir, 0,
                      INCPUSH_ADD_OLD_VERS | INCPUSH_ADD_VERSIONED_SUB_DIRS | INCPUSH_ADD_ARCHONLY_SUB_DIRS);
            break;
        }
        case 'S':
            Tarn_forbid_setid('S', false);
            dosearch = true;
            s++;
            goto reswitch;
        case 'V': {
            SV *line;
            // -V becomes a line of script run ahead of an empty program, /dev/null. For -V:name
            // the text after the colon is quoted by qw with NUL characters as delimiters, so it
            // may contain any character that can occur in an argument. That form uses up the whole
            // word, so the jump lands on the terminating NUL.
            if (s[1] == ':') {
                line = Tarn_newSVpvf("use Config; Config::config_vars(qw%c%s%c)", 0, s + 2, 0);
                s += strlen(s);
            } else {
                line = Tarn_newSVpvn(STR_WITH_LEN("use Config; Config::_V()"));
                s++;
            }
            if (!TL_preambleav)
                TL_preambleav = (AV *)Tarn_newSV_type(SVt_PVAV);
            Tarn_av_push(TL_preambleav, line);
            scriptname = "/dev/null";
            goto reswitch;
        }
        case 'x':
            TL_doextract = true;
            if (*++s)
                cddir = s;
            break;
        case '\0':
            break;
        case '-':
            // A double dash ends the switches and is itself consumed, so the next word is taken as
            // the program even if it starts with a dash.
            if (!s[1] || (s[1] == ' ' || s[1] == '\t' || s[1] == '\n' || s[1] == '\f' || s[1] == '\r')) {
                argc--, argv++;
                goto switch_end;
            }
            if (strEQ(s + 1, "version")) {
                s = "v";
                goto reswitch;
            }
            if (strEQ(s + 1, "help")) {
                s = "h";
                goto reswitch;
            }
            /* FALLTHROUGH */
        default:
            Tarn_croak("Unrecognized switch: -%s  (-h will show valid options)", s);
        }
    }
switch_end:

    {
        const char *s;
        // TARN5OPT comes after the command line and is not read once tainting is on. A leading -T
        // only switches tainting on, and the rest of the value is then ignored.
        if (!TL_tainting && (s = getenv("TARN5OPT"))) {
            while (isSPACE(*s))
                s++;
            if (*s == '-' && s[1] == 'T') {
                TL_tainting = true;
                TL_taint_warn = false;
            } else {
                char *popt_copy = nullptr;
                while (s && *s) {
                    if (*s == '-') {
                        s++;
                        if (isSPACE(*s))
                            continue;
                    }
                    const char *d = s;
                    if (!*s)
                        break;
                    if (!strchr("CDIMUdmtwW", *s))
                        Tarn_croak("Illegal switch in TARN5OPT: -%c", *s);
                    while (++s && *s) {
                        if (isSPACE(*s)) {
                            if (!popt_copy) {
                                // The words must be cut apart with NULs, but the string from
                                // getenv belongs to the environment, so the first cut makes a copy
                                // and moves both pointers into it. For "-w -Mstrict" the copy
                                // starts at "w", s lands at offset 1, and the later words are cut
                                // from the same copy. A value with a single word is never written
                                // to.
                                SV *const copy = Tarn_sv_2mortal(Tarn_newSVpv(d, 0));
                                popt_copy = SvPVX(copy);
                                s = popt_copy + (s - d);
                                d = popt_copy;
                            }
                            *(char *)s++ = '\0';
                            break;
                        }
                    }
                    if (*d == 't') {
                        if (!TL_tainting) {
                            TL_taint_warn = true;
                            TL_tainting = true;
                        }
                    } else {
                        (void)Tarn_moreswitches(d);
                    }
                }
            }
        }
    }

    /* argv[0] stays the program's name: Tarn_init_argv_symbols skips it, and with -e the step back makes the
       last switch word stand in for it, so that every remaining argument reaches @ARGV. */
    if (!scriptname)
        scriptname = argv[0];
    if (TL_e_script) {
        argc++, argv--;
        scriptname = "/dev/null";
    } else if (!scriptname) {
        scriptname = "-";
    }
    /* $^X holds the name the program was started by, tainted. */
    TL_tainted = true;
    Tarn_sv_setpv(GvSV(Tarn_gv_fetchpvn_flags("\030", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV)), TL_origargv[0]);
    TL_tainted = false;

    S_init_tarnlib();

    // Filled in by S_open_script, and needed for the -x check, which therefore has to wait until
    // the program is open.
    bool suidscript;
    TarnIO rsfp = S_open_script(scriptname, dosearch, &suidscript);

    // The disposition is inherited from the parent process. If CHLD stayed ignored, the system
    // would discard the exit status of children and waiting for them would fail, so the default is
    // set in both branches and only the warning differs.
    if (Tarn_rsignal_state(SIGCHLD) == TARN_SIG_IGN) {
        if (Tarn_ckwarn(WARN_SIGNAL))
            Tarn_warner(WARN_SIGNAL, "Can't ignore signal CHLD, forcing to default");
        (void)Tarn_rsignal(SIGCHLD, TARN_SIG_DFL);
    } else {
        (void)Tarn_rsignal(SIGCHLD, TARN_SIG_DFL);
    }

    // The directory change comes after the program has been opened, so a relative program name is
    // resolved from the starting directory.
    if (TL_doextract) {
        Tarn_forbid_setid('x', suidscript);
        S_find_beginning(linestr_sv, rsfp);
        if (cddir && chdir(cddir) < 0)
            Tarn_croak("Can't chdir to %s", cddir);
    }

    // Both names refer to one CV with one count: while the program compiles, its main body is also
    // the sub being compiled.
    TL_main_cv = TL_compcv = (CV *)Tarn_newSV_type(SVt_PVCV);
    CvFLAGS(TL_compcv) |= CVf_UNIQUE;
    CvPADLIST(TL_compcv) = Tarn_pad_new(0);

    TL_isarev = (HV *)Tarn_newSV_type(SVt_PVHV);

    Tarn_boot_core_TarnIO();
    Tarn_boot_core_UNIVERSAL();
    Tarn_boot_core_linorder();
    static const struct tarn_xs_entry internals_v[] = {{"Internals::V", S_Internals_V, nullptr, 0}};
    TARN_XS_REGISTER(internals_v, __FILE__);

    if (xsinit)
        xsinit();

    S_init_predump_symbols();
    if (!TL_do_undump)
        S_init_postdump_symbols(argc, argv, env);

    // The layers can go on only now, since S_init_predump_symbols has just created the handles.
    // With the LOCALE bit set, nothing is done unless the locale is UTF-8.
    if (TL_unicode && (!(TL_unicode & TARN_UNICODE_LOCALE) || TL_utf8locale)) {
        if ((TL_unicode & TARN_UNICODE_STDIN) && TL_stdingv && GvIOp(TL_stdingv) && IoIFP(GvIOp(TL_stdingv)))
            (void)TarnIO_binmode(IoIFP(GvIOp(TL_stdingv)), '<', 0, ":utf8");
        if ((TL_unicode & TARN_UNICODE_STDOUT) && TL_defoutgv && GvIOp(TL_defoutgv) && IoOFP(GvIOp(TL_defoutgv)))
            (void)TarnIO_binmode(IoOFP(GvIOp(TL_defoutgv)), '>', 0, ":utf8");
        if ((TL_unicode & TARN_UNICODE_STDERR) && TL_stderrgv && GvIOp(TL_stderrgv) && IoOFP(GvIOp(TL_stderrgv)))
            (void)TarnIO_binmode(IoOFP(GvIOp(TL_stderrgv)), '>', 0, ":utf8");
        const U32 inout = TL_unicode & (TARN_UNICODE_IN | TARN_UNICODE_OUT);
        if (inout) {
            SV *const sv = GvSV(Tarn_gv_fetchpvn_flags("\017PEN", 4, GVarg_ADD | GVarg_NOTQUAL, SVt_PV));
            // ${^OPEN} holds the default input layers, a NUL and the default output layers. The
            // lengths are given explicitly because the text contains that NUL: 5 + 1 + 5 = 11 for
            // both sides, and 6 when one side is empty.
            if (inout == (TARN_UNICODE_IN | TARN_UNICODE_OUT))
                Tarn_sv_setpvn(sv, ":utf8\0:utf8", 11);
            else if (inout == TARN_UNICODE_IN)
                Tarn_sv_setpvn(sv, ":utf8\0", 6);
            else
                Tarn_sv_setpvn(sv, "\0:utf8", 6);
            if (SvSMAGICAL(sv))
                Tarn_mg_set(sv);
        }
    }

    {
        const char *const s = getenv("TARN_SIGNALS");
        if (s) {
            if (strEQ(s, "unsafe"))
                TL_signals |= TARN_SIGNALS_UNSAFE_FLAG;
            else if (strEQ(s, "ruze"))
                TL_signals &= ~TARN_SIGNALS_UNSAFE_FLAG;
            else
                Tarn_croak("TARN_SIGNALS illegal: \"%s\"", s);
        }
    }

    Tarn_lex_start(linestr_sv, rsfp, 0);
    SvREFCNT_dec(linestr_sv);
    SvREFCNT_dec(TL_subname);
    TL_subname = Tarn_newSVpvn("main", 4);
    if (add_read_e_script)
        Tarn_filter_add(read_e_script, nullptr);

    errno = 0;
    // Both tests are needed: the parser can recover from an error and finish normally, with only
    // the count showing that something went wrong.
    if (Tarn_yyparse() || Tarn_parser_error_count()) {
        if (TL_minus_c)
            Tarn_croak("%s had compilation errors.\n", TL_origfilename);
        Tarn_croak("Execution of %s aborted due to compilation errors.\n", TL_origfilename);
    }

    CopLINE_set(TL_curcop, 0);
    TL_curstash = TL_defstash;
    // Parsing has finished, so the filter no longer needs the text. After a croak this is not
    // reached, and tarn_destruct releases it at level 1 and up.
    if (TL_e_script) {
        SvREFCNT_dec(TL_e_script);
        TL_e_script = nullptr;
    }
    if (TL_do_undump)
        Tarn_my_unexec();
    if (TL_dowarn & (G_WARN_ON | G_WARN_ONCE)) {
        // The check reports positions through the current cop, so its file and line are saved and
        // put back around the call.
        GV *const oldfile = CopFILEGV(TL_curcop);
        const line_t oldline = CopLINE(TL_curcop);
        Tarn_gv_check(TL_defstash);
        CopFILEGV(TL_curcop) = oldfile;
        CopLINE_set(TL_curcop, oldline);
    }
    // Closes the scope that has been open since tarn_construct, which undoes what compilation
    // saved there, and opens a new one for the run. The depth is the same as before, as tarn_parse
    // and tarn_destruct expect.
    Tarn_pop_scope();
    Tarn_free_tmps();
    Tarn_push_scope();
    TL_restartop = nullptr;
}

/* ---- Measuring the area that $0 may overwrite. ---- */

static bool S_contiguous(const char *s, const char *next, bool aligned)
{
    // s is the NUL that ends one string and next is the start of another. They adjoin when next
    // follows directly or, if argv[0] is aligned, when only padding up to the next multiple of 8
    // lies between: with s at 0x1003, addresses up to 0x1008 are accepted.
    if (next == s + 1)
        return true;
    return aligned && next > s && next <= (const char *)(((UV)s + 8) & ~(UV)7);
}

// Counts the bytes from argv[0] to the NUL of the last string that follows without a gap. For
// "tarn", "-w" and "x.t" laid end to end, s finishes at offset 11 and the length is 12. A length
// that is already set becomes 1 without measuring.
static void S_measure_origalen(int argc, char **argv)
{
    if (TL_origalen) {
        TL_origalen = 1;
        return;
    }
    if (!argv || !argv[0]) {
        TL_origalen = 0;
        return;
    }
    const bool aligned = ((UV)argv[0] & 7) == 0;
    const char *s = argv[0] + strlen(argv[0]);
    for (int i = 1; i < argc; i++) {
        if (!S_contiguous(s, argv[i], aligned))
            break;
        s = argv[i] + strlen(argv[i]);
    }
    if (TL_origenviron && !TL_use_ruze_putenv && environ && environ[0] && S_contiguous(s, environ[0], aligned)) {
        s = environ[0] + strlen(environ[0]);
        /* The interpreter keeps its own copy of the environment, so the first one may be overwritten. */
        Tarn_my_setenv("NoNe  SuCh", nullptr);
        // Walks the original table, since environ may point to the interpreter's copy after the
        // call above. Entry 0 has been counted already, so the walk starts at 1.
        for (int i = 1; TL_origenviron[i]; i++) {
            if (!S_contiguous(s, TL_origenviron[i], aligned))
                break;
            s = TL_origenviron[i] + strlen(TL_origenviron[i]);
        }
    }
    TL_origalen = (I32)(s - argv[0] + 1);
}

// Returns 0 when the program compiled, and otherwise the status to exit with. The interpreter must
// have been through tarn_construct. It can be called again: the previous op tree and main CV are
// freed first, the tree before the CV because its targets live in that CV's pad.
int tarn_parse(U8 *my_tarn, void (*xsinit)(void), int argc, char **argv, char **env)
{
    TARN_UNUSED(my_tarn);
    if (!TL_rehash_seed_set)
        TL_rehash_seed = Tarn_get_hash_seed();
    {
        const char *const s = getenv("TARN_HASH_SEED_DEBUG");
        if (s && strtol(s, nullptr, 10) == 1) {
            SV *msg = Tarn_sv_2mortal(Tarn_newSVpvf("HASH_SEED = %lu\n", (unsigned long)TL_rehash_seed));
            Tarn_write_to_stderr(SvPVX(msg), SvCUR(msg));
        }
    }
    {
        const char *const s = getenv("TARN_GENERAL_OPS");
        TL_general_ops = s && *s && strcmp(s, "0") != 0;
    }
    TL_origargc = argc;
    TL_origargv = argv;
    S_measure_origalen(argc, argv);

    if (TL_main_root) {
        Tarn_op_free(TL_main_root);
        TL_main_root = nullptr;
    }
    TL_main_start = nullptr;
    SvREFCNT_dec(TL_main_cv);
    TL_main_cv = nullptr;
    TL_basetime = time(nullptr);
    // Remembers the depth to unwind to after a jump. Following tarn_construct it is 1, the scope
    // opened there.
    const I32 oldscope = TL_scopestack_ix;
    TL_dowarn = 0;

    int ret;
    dJMPENV;
    JMPENV_PUSH(ret);
    // The value is 0 on the first pass; a later jump to this frame comes back here with its level.
    // Every case has to reach JMPENV_POP, since the frame lives on this function's stack and must
    // not stay the top one after the return.
    switch (ret) {
    case 0:
        S_parse_body(env, xsinit);
        if (TL_unitcheckav)
            Tarn_call_list(oldscope, TL_unitcheckav);
        if (TL_checkav)
            Tarn_call_list(oldscope, TL_checkav);
        ret = 0;
        break;
    case 1:
        TL_statusvalue = 1;
        TL_statusvalue_posix = 1;
        /* FALLTHROUGH */
    case 2:
        // A jump skips the normal scope exits, so the scopes are closed here, which restores saved
        // values, before temporaries are freed. The current package may be any that was being
        // compiled, so it is set back to main before the blocks run. UNITCHECK blocks go before
        // CHECK blocks, as on the normal path.
        while (TL_scopestack_ix > oldscope)
            Tarn_pop_scope();
        Tarn_free_tmps();
        TL_curstash = TL_defstash;
        if (TL_unitcheckav)
            Tarn_call_list(oldscope, TL_unitcheckav);
        if (TL_checkav)
            Tarn_call_list(oldscope, TL_checkav);
        ret = TL_statusvalue;
        break;
    case 3:
        Tarn_write_to_stderr("panic: top_env\n", 15);
        ret = 1;
        break;
    }
    JMPENV_POP;
    return ret;
}
