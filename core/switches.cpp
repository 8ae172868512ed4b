// switches.cpp: the command-line switches interpreted one at a time, shared by the command line, TARN5OPT
// and the #! line; the usage text and the version banner.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "tarn.h"
#include "startup.h"

// Newline, carriage return and form feed count as blanks, but the terminating NUL does not, so a
// loop that skips to or over blanks must test for the end of the string separately.
static bool S_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

static void S_print_stdout(const char *s, STRLEN len)
{
    // The results of the write and the flush are dropped. The flush matters because the -h and -v
    // cases call Tarn_my_exit straight after printing.
    TarnIO out = Tarn_TarnIO_stdout();
    (void)Tarn_TarnIO_write(out, s, len);
    (void)Tarn_TarnIO_flush(out);
}

// Builds the whole text in one mortal SV and writes it in one go. The mortal is released with the
// other temporaries, so nothing is freed here.
static void S_usage(const char *name)
{
    // The closing nullptr ends the printing loop, so new entries must go before it. Each entry is
    // printed through "%s", so a percent sign in one needs no doubling.
    static const char *const usage_msg[] = {
        "-0[octal]         specify record separator (\\0, if no argument)",
        "-a                autosplit mode with -n or -p (splits $_ into @F)",
        "-C[number/list]   enables the listed Unicode features",
        "-c                check syntax only (runs BEGIN and CHECK blocks)",
        "-d[:debugger]     run program under debugger",
        "-D[number/list]   set debugging flags (argument is a bit mask or alphabets)",
        "-e program        one line of program (several -e's allowed, omit programfile)",
        "-E program        like -e, but enables all optional features",
        "-f                don't do $sitelib/sitecustomize.tl at startup",
        "-F/pattern/       split() pattern for -a switch (//'s are optional)",
        "-i[extension]     edit <> files in place (makes backup if extension supplied)",
        "-Idirectory       specify @INC/#include directory (several -I's allowed)",
        "-l[octal]         enable line ending processing, specifies line terminator",
        "-[mM][-]module    execute \"use/no module...\" before executing program",
        "-n                assume \"while (<>) { ... }\" loop around program",
        "-p                assume loop like -n but print line also, like sed",
        "-s                enable rudimentary parsing for switches after programfile",
        "-S                look for programfile using PATH environment variable",
        "-t                enable tainting warnings",
        "-T                enable tainting checks",
        "-u                dump core after parsing program",
        "-U                allow unsafe operations",
        "-v                print version, subversion (includes VERY IMPORTANT tarn info)",
        "-V[:variable]     print configuration summary (or a single Config.tmd variable)",
        "-w                enable many useful warnings (RECOMMENDED)",
        "-W                enable all warnings",
        "-x[directory]     strip off text before #!tarn line and perhaps cd to directory",
        "-X                disable all warnings",
        "\n",
        nullptr,
    };
    SV *out = Tarn_sv_2mortal(Tarn_newSVpvf("\nUsage: %s [switches] [--] [programfile] [arguments]", name));
    for (const char *const *p = usage_msg; *p; p++)
        Tarn_sv_catpvf(out, "\n  %s", *p);
    S_print_stdout(SvPVX(out), SvCUR(out));
}

static void S_version_banner(void)
{
    /* The patch level holds the text a version object of it would print ("v5.12.3"). */
    SV *const vstr = TL_patchlevel;
    SV *out = Tarn_sv_2mortal(Tarn_newSVpvf("\nThis is tarn %d, version %d, subversion %d (%-p) built for %s",
                                            TARN_REVISION, TARN_VERSION, TARN_SUBVERSION, vstr, ARCHNAME));
    Tarn_sv_catpvf(out, "\n\nCopyright the Tarn developers.\n"
                        "\nTarn may be copied only under the terms of the licence that comes with its sources."
                        "\n\nThe reference for the language and its modules comes with the distribution;"
                        "\nthe -h switch lists the command-line switches.\n\n");
    S_print_stdout(SvPVX(out), SvCUR(out));
}

// Sends SIGABRT to its own process; the default action ends it with a core dump where the system's
// limits allow one.
void Tarn_my_unexec(void)
{
    kill(getpid(), SIGABRT);
}

/* Sets the warnings of the compiling statement to a marker, freeing a bit string it held. */
static void S_set_compiling_warnings(STRLEN *marker)
{
    // The three pWARN_ values are shared markers and not heap blocks, so they must never reach
    // free. Any other value is taken to be an allocated bit string that this field owns.
    STRLEN *const old = TL_compiling.cop_warnings;
    if (old != pWARN_NONE && old != pWARN_STD && old != pWARN_ALL)
        free(old);
    TL_compiling.cop_warnings = marker;
}

// The array is made on the first push. The caller gives up its reference to the line: the -M case
// does not release the SV afterwards.
static void S_preamble_push(SV *line)
{
    if (!TL_preambleav)
        TL_preambleav = (AV *)Tarn_newSV_type(SVt_PVAV);
    Tarn_av_push(TL_preambleav, line);
}

#ifdef TARN_DEBUGGING
/* The letters of -D, each naming one debug flag. */
static const struct {
    char letter;
    // Flags are combined with OR, so the order of the letters and repeats of a letter make no
    // difference.
    U32 bit;
} S_debug_letters[] = {
    {'s', 0x2},      /* the stack before each op */
    {'t', 0x8},      /* a trace line per op */
    {'P', 0x40},     /* counts of the ops run, by type, written at the end */
    {'R', 0x40000},  /* reference counts and temporaries in the description of a value */
    {'J', 0x80000},  /* the statements compiled in the debugger's package too */
    {'v', 0x100000}, /* the stacks of every stack set instead of the current stack */
};

/* -D's argument: a number, or letters each naming one flag (other letters name none). The flags word is
   marked as set, as an assignment to $^D marks it. */
static const char *S_debug_flags(const char *s)
{
    U32 flags = 0;
    // The number is read in base 10 even with a leading zero. "10" gives 0xA, the same flags as
    // the letters "st" (0x2 | 0x8).
    if (isDIGIT(*s)) {
        flags = (U32)strtoul(s, nullptr, 10);
        // Skips letters after the digits as well, so in "10st" the "st" is dropped and not read as
        // further switches.
        while (isALNUM(*s))
            s++;
    }
    else {
        for (; isALNUM(*s); s++)
            for (const auto &l : S_debug_letters)
                if (l.letter == *s)
                    flags |= l.bit;
    }
    // For "st" the stored word is 0x8000000A. With no known letter it is 0x80000000, which is
    // still non-zero.
    TL_debug = flags | 0x80000000U;
    return s;
}
#endif

// Handles the one switch whose letter s points at, after the dash, and returns where the next call
// should start. A null return means there are no more switches. The returned pointer may be at the
// closing NUL or at a blank, which the last cases deal with on the next call, so a caller can
// simply loop until null.
char *Tarn_moreswitches(const char *s)
{
    UV rschar;
    // Kept because -M and -m move s past the letter before their error messages need it.
    const char option = *s;

    switch (*s) {
    case '0': {
        I32 flags = 0;
        STRLEN numlen;
        SvREFCNT_dec(TL_rs);
        // Hex needs at least one character after the x. A bare "0x" takes the octal branch, which
        // reads the 0 and leaves the x as the next switch.
        if (s[1] == 'x' && s[2]) {
            const char *e = s + 2;
            while (*e)
                e++;
            // On entry numlen is the length of the rest of the string; Tarn_grok_hex changes it to
            // the number of digits it used.
            numlen = (STRLEN)(e - s - 2);
            flags = SCANf_QUIET_DIGITS;
            rschar = Tarn_grok_hex(s + 2, &numlen, &flags, nullptr);
            // The digits must reach the end of the string. If they do not, as in "0x1g", the
            // separator becomes character 0 and s is moved back one, so that adding 2 below leaves
            // it at the x, which is then the next switch.
            if (s + 2 + numlen < e) {
                rschar = 0;
                numlen = 0;
                s--;
            }
            TL_rs = Tarn_newSVpvn("", 0);
            // The buffer is grown before the encoder writes into it, and the length is then taken
            // from the end pointer it returns. For 0x100 that is two bytes, C4 80, followed by the
            // NUL.
            U8 *const tmps = (U8 *)Tarn_sv_grow(TL_rs, 14);
            U8 *const end = Tarn_uvchr_to_utf8(tmps, rschar);
            SvCUR_set(TL_rs, (STRLEN)(end - tmps));
            *end = '\0';
            SvUTF8_on(TL_rs);
            s += numlen + 2;
        } else {
            // Four characters cover the leading 0 and up to three more octal digits.
            numlen = 4;
            rschar = Tarn_grok_oct(s, &numlen, &flags, nullptr);
            // A value above 255 gives undef: "0777" is 511. Zero written with two or more digits,
            // as in "00", gives the empty string, while a lone "0" gives a single NUL byte. "012"
            // gives the byte 10, a newline.
            if (rschar & ~((U8)~0))
                TL_rs = &TL_sv_undef;
            else if (!rschar && numlen >= 2)
                TL_rs = Tarn_newSVpvn("", 0);
            else {
                const char ch = (char)rschar;
                TL_rs = Tarn_newSVpvn(&ch, 1);
            }
            s += numlen;
        }
        // Copies the new separator into the variable $/ as well, so that it agrees with TL_rs.
        Tarn_sv_setsv_flags(GvSV(Tarn_gv_add_by_type(
                                Tarn_gv_fetchpvn_flags("/", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV), SVt_PV)),
                            TL_rs, 0);
        return (char *)s;
    }
    case 'C': {
        s++;
        // The parser gets the address of s so that it can move it past the argument.
        TL_unicode = Tarn_parse_unicode_opts(&s);
        if (TL_unicode & TARN_UNICODE_UTF8CACHEASSERT)
            TL_utf8cache = -1;
        return (char *)s;
    }
    case 'F': {
        TL_minus_F = true;
        // The pattern runs to the first blank or the end and is stored with any slashes still
        // around it. Further letters before a blank belong to the pattern, so no switch can be
        // bundled after -F.
        const char *start = ++s;
        while (*s && !S_blank(*s))
            ++s;
        TL_splitstr = Tarn_savepvn(start, (I32)(s - start));
        return (char *)s;
    }
    case 'a':
        TL_minus_a = true;
        return (char *)s + 1;
    case 'c':
        TL_minus_c = true;
        return (char *)s + 1;
    case 'd':
        // The setid check comes first, before the environment or the debugger state is touched.
        Tarn_forbid_setid('d', false);
        s++;
        // A t counts as part of -d only if no letter or digit follows it, as in "dt" or "dt:Name".
        // In "dtw" the t is left to be read as a switch of its own.
        if (*s == 't' && !isALNUM(s[1])) {
            ++s;
            Tarn_my_setenv("TARN5DB_THREADED", "1");
        }
        if (*s == ':' || *s == '=') {
            const char *start = ++s;
            const char *const end = s + strlen(s);
            SV *sv;
            while (isALNUM(*s) || *s == ':')
                ++s;
            // "d:Foo" becomes "use Devel::Foo;" and "d:Foo=a,b" becomes "use Devel::Foo
            // split(/,/,q{a,b});". Both forms use up the rest of the string, hence the jump to
            // end.
            if (*s != '=') {
                sv = Tarn_newSVpvf("use Devel::%s;", start);
            } else {
                sv = Tarn_newSVpvn("use Devel::", 11);
                Tarn_sv_catpvn(sv, start, (STRLEN)(s - start));
                Tarn_sv_catpvf(sv, " split(/,/,q{%s});", ++s);
            }
            s = end;
            Tarn_my_setenv("TARN5DB", SvPVX(sv));
            SvREFCNT_dec(sv);
        }
        // A repeated -d leaves flags that are already set alone and does not start the debugger a
        // second time.
        if (!TL_tarndb) {
            TL_tarndb = TARNDB_ALL;
            Tarn_init_debugger();
        }
        return (char *)s;
    case 'D':
#ifdef TARN_DEBUGGING
        s = S_debug_flags(s + 1);
#else
        if (Tarn_ckwarn_d(WARN_DEBUGGING))
            Tarn_warner(WARN_DEBUGGING, "Recompile tarn with -DDEBUGGING to use -D switch (did you mean -d ?)\n");
        // The argument is still skipped, so "Dst" does not go on to be read as -s and -t.
        for (s++; isALNUM(*s); s++)
            ;
#endif
        return (char *)s;
    case 'h':
        // Falls back to a fixed name when there is no argument vector or its first entry is null.
        S_usage(TL_origargv && TL_origargv[0] ? TL_origargv[0] : "tarn");
        // There is no break here: the case relies on Tarn_my_exit not returning, or control would
        // run on into -i.
        Tarn_my_exit(0);
    case 'i': {
        // The last -i wins, since the earlier extension is released first. Without an extension
        // TL_inplace becomes an empty string and not null.
        Safefree(TL_inplace);
        const char *start = s + 1;
        while (*s && !S_blank(*s))
            s++;
        TL_inplace = Tarn_savepvn(start, (I32)(s - start));
        // Steps over one blank and a dash after it, so "i.bak -p" returns with s at the p.
        if (*s) {
            ++s;
            if (*s == '-')
                s++;
        }
        return (char *)s;
    }
    case 'I': {
        Tarn_forbid_setid('I', false);
        ++s;
        while (*s && S_blank(*s))
            ++s;
        if (!*s)
            Tarn_croak("No directory specified for -I");
        const char *e, *p = s;
        /* The directory runs to a blank followed (after more blanks) by "-" or the end. */
        for (; *p; p++) {
            // A blank inside a name is kept: "My Dir -w" gives the directory "My Dir", because the
            // first blank is followed by D and only the second by a dash.
            if (!S_blank(*p))
                continue;
            const char *q = p;
            while (*q && S_blank(*q))
                q++;
            if (!*q || *q == '-')
                break;
        }
        e = p;
        Tarn_incpush_front(s, (STRLEN)(e - s));
        while (*p && S_blank(*p))
            p++;
        // After the loops p is at either a dash or the end. Past the dash is the next switch
        // letter; at the end there is nothing left, hence null.
        if (*p == '-')
            return (char *)p + 1;
        return nullptr;
    }
    case 'l':
        TL_minus_l = true;
        s++;
        SvREFCNT_dec(TL_ors_sv);
        TL_ors_sv = nullptr;
        if (isDIGIT(*s)) {
            I32 flags = 0;
            // Allows three octal digits, plus one more place for a leading zero, so "l012" and
            // "l12" both give a newline.
            STRLEN numlen = *s == '0' ? 4 : 3;
            const char ch = (char)Tarn_grok_oct(s, &numlen, &flags, nullptr);
            TL_ors_sv = Tarn_newSVpvn(&ch, 1);
            s += numlen;
        } else if (TL_rs != &TL_sv_undef && SvPOK(TL_rs) && SvCUR(TL_rs) == 0) {
            TL_ors_sv = Tarn_newSVpvn("\n\n", 2);
        } else {
            // Takes the separator as it is now, so the order of -0 and -l matters: a later -0
            // changes TL_rs but not this value.
            TL_ors_sv = Tarn_newSVsv(TL_rs);
        }
        return (char *)s;
    case 'M':
    case 'm': {
        Tarn_forbid_setid(option, false);
        if (*++s) {
            const char *start;
            const char *end;
            SV *sv;
            const char *use = "use ";
            bool colon = false;
            if (*s == '-') {
                use = " no ";
                ++s;
            }
            sv = Tarn_newSVpv(use, 0);
            start = s;
            while (isALNUM(*s) || *s == ':') {
                // Colons are accepted in pairs: "Foo::Bar" passes, while "Foo:Bar" sets the flag
                // and is refused after the scan.
                if (*s == ':') {
                    if (s[1] == ':')
                        s++;
                    else
                        colon = true;
                }
                ++s;
            }
            if (s == start)
                Tarn_croak("Module name required with -%c option", option);
            if (colon)
                Tarn_croak("Invalid module name %.*s with -%c option: contains single ':'", (int)(s - start), start,
                           option);
            end = s + strlen(s);
            // Without "=", -M copies everything after the name as it stands, so "MFoo qw(a)" gives
            // "use Foo qw(a)". With -m the name must end the string, and "mFoo" gives "use Foo
            // ()".
            if (*s != '=') {
                Tarn_sv_catpvn(sv, start, (STRLEN)(end - start));
                if (option == 'm') {
                    if (*s != '\0')
                        Tarn_croak("Can't use '%c' after -mname", *s);
                    Tarn_sv_catpvn(sv, " ()", 3);
                }
            } else {
                Tarn_sv_catpvn(sv, start, (STRLEN)(s - start));
                Tarn_sv_catpvn(sv, " split(/,/,q", 12);
                // NUL bytes serve as the delimiters of q, because the argument is a C string and
                // cannot contain one. Any other delimiter could turn up in the text and end the
                // quote early.
                Tarn_sv_catpvn(sv, "\0", 1);
                Tarn_sv_catpvn(sv, s + 1, (STRLEN)(end - (s + 1)));
                Tarn_sv_catpvn(sv, "\0)", 2);
            }
            S_preamble_push(sv);
            s = end;
        } else {
            Tarn_croak("Missing argument to -%c", option);
        }
        return (char *)s;
    }
    case 'n':
        TL_minus_n = true;
        return (char *)s + 1;
    case 'p':
        TL_minus_p = true;
        return (char *)s + 1;
    case 's':
        Tarn_forbid_setid('s', false);
        TL_doswitches = true;
        return (char *)s + 1;
    case 't':
    case 'T':
        // Tainting cannot be turned on from here. The switch is accepted only if it is already on,
        // and then it is just stepped over.
        if (!TL_tainting)
            Tarn_croak("\"-%c\" is on the #! line, it must also be used on the command line%s", (int)*s, "");
        return (char *)s + 1;
    case 'u':
        TL_do_undump = true;
        return (char *)s + 1;
    case 'U':
        TL_unsafe = true;
        return (char *)s + 1;
    case 'v':
        S_version_banner();
        Tarn_my_exit(0);
    case 'w':
        // -w does not override an earlier -W or -X.
        if (!(TL_dowarn & (G_WARN_ALL_ON | G_WARN_ALL_OFF)))
            TL_dowarn |= G_WARN_ON;
        return (char *)s + 1;
    case 'W':
        // -W and -X assign the whole word instead of adding a bit, so the later of the two wins.
        // Both also change the statement being compiled.
        TL_dowarn = G_WARN_ALL_ON | G_WARN_ON;
        S_set_compiling_warnings(pWARN_ALL);
        return (char *)s + 1;
    case 'X':
        TL_dowarn = G_WARN_ALL_OFF;
        S_set_compiling_warnings(pWARN_NONE);
        return (char *)s + 1;
    case '*':
    case ' ':
        // "  -w" returns with s at the w. A star is not skipped by this loop, so it ends the
        // switches, as do spaces with no dash after them.
        while (*s == ' ')
            ++s;
        if (s[0] == '-')
            return (char *)s + 1;
        return nullptr;
    case '-':
    case 0:
    case '\n':
    case '\t':
    case '\r':
        return nullptr;
    // Switches that have no case above, such as -e, -x and -V, end up here too, although the usage
    // text lists them.
    default:
        Tarn_croak("Can't emulate -%.1s on #! line", s);
    }
}
