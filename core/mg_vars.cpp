// mg_vars.cpp: the special variables: the one table of special names, what their globs get, and the get, set
// and length methods behind $!, $/, $0, $1, $^W and the rest; the arrays @- and @+, and the value of ${^OPEN}.
#include <errno.h>
#include <grp.h>
#include <unistd.h>

#include "tarn.h"
#include "parse.h"
#include "startup.h"
#include "mg_vars.h"

/* ---- The current match. ---- */

static REGEXP *S_current_rx(void)
{
    // Null here means that there is no current match, so each caller tests the result before it
    // uses RX_BODY.
    return TL_curpm ? PM_MATCH_RX(TL_curpm) : nullptr;
}

static IV S_int_of(SV *sv)
{
    // A value already flagged as an integer is read straight from its slot. Anything else is
    // converted, and the flag lets its get magic run first.
    return SvIOK(sv) ? SvIVX(sv) : Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
}

/* ---- Get and set, by variable. ---- */

static void S_get_lastparen(SV *sv, MAGIC *mg)
{
    REGEXP *const rx = S_current_rx();
    // The two names share this method and differ by their first byte: '+' takes lastparen, the
    // other takes lastcloseparen. Group 0 would be the whole match, so p == 0 has to mean "no
    // group" and gives undef instead of a fetch.
    const U32 p = !rx ? 0 : mg->mg_ptr[0] == '+' ? RX_BODY(rx)->lastparen : RX_BODY(rx)->lastcloseparen;
    if (p)
        RX_BODY(rx)->engine_table->numbered_buff_fetch(rx, (I32)p, sv);
    else
        Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
}

static void S_get_input_lines(SV *sv, MAGIC *)
{
    // Without a last-read handle that has an I/O record the scalar is left as it was, so it goes
    // on showing its previous value.
    if (TL_last_in_gv && isGV_with_GP(TL_last_in_gv) && GvIOp(TL_last_in_gv))
        Tarn_sv_setiv(sv, IoLINES(GvIOp(TL_last_in_gv)));
}

static void S_set_input_lines(SV *sv, MAGIC *)
{
    // With TL_localizing at 1 the pointer to the last-read handle is saved, not a line count, and
    // no handle's counter is touched. At 2 nothing happens. Outside these two cases a defined
    // value is written into the counter of the handle that was read last.
    if (TL_localizing == 1)
        Tarn_save_sptr((SV **)&TL_last_in_gv);
    else if (TL_localizing != 2 && SvOK(sv) && TL_last_in_gv && isGV_with_GP(TL_last_in_gv) && GvIOp(TL_last_in_gv))
        IoLINES(GvIOp(TL_last_in_gv)) = S_int_of(sv);
}

static void S_get_status(SV *sv, MAGIC *)
{
    Tarn_sv_setiv(sv, (IV)TL_statusvalue);
}

static void S_set_status(SV *sv, MAGIC *)
{
    const IV v = S_int_of(sv);
    // The status is kept to 16 bits, except that -1 is stored whole: 256 stays 256 and 65541
    // becomes 5. Without the test -1 would be masked to 65535 and could not be told from a real
    // status.
    TL_statusvalue = v == -1 ? -1 : (I32)((UV)v & 0xffff);
}

static void S_get_status_native(SV *sv, MAGIC *)
{
    Tarn_sv_setiv(sv, (IV)TL_statusvalue_posix);
}

/* The selected handle's format fields. */

static IO *S_defout_io(void)
{
    // A selected handle may be missing, may not be a real glob, or may have no I/O record; callers
    // see null in each case.
    GV *gv = TL_defoutgv;
    return (gv && isGV_with_GP(gv)) ? GvIOp(gv) : nullptr;
}

static void S_get_top_name(SV *sv, MAGIC *)
{
    IO *io = S_defout_io();
    if (io && IoTOP_NAME(io)) {
        Tarn_sv_setpv(sv, IoTOP_NAME(io));
    } else if (TL_defoutgv) {
        // No name has been set, so the default is built from the glob's own name, taken from its
        // effective glob when it has one. With STDOUT selected this reads as STDOUT_TOP;
        // S_get_format_name does the same without the suffix.
        GV *egv = GvEGV(TL_defoutgv) ? GvEGV(TL_defoutgv) : TL_defoutgv;
        Tarn_sv_setpv(sv, GvNAME(egv));
        Tarn_sv_catpvn(sv, "_TOP", 4);
    }
}

static void S_get_format_name(SV *sv, MAGIC *)
{
    IO *io = S_defout_io();
    if (io && IoFMT_NAME(io)) {
        Tarn_sv_setpv(sv, IoFMT_NAME(io));
    } else if (TL_defoutgv) {
        GV *egv = GvEGV(TL_defoutgv) ? GvEGV(TL_defoutgv) : TL_defoutgv;
        Tarn_sv_setpv(sv, GvNAME(egv));
    }
}

/* $^ and $~: the name of the top-of-page or of the body format, and its glob. */
static void S_set_format_name(SV *sv, MAGIC *mg)
{
    IO *io = S_defout_io();
    if (io) {
        // The first byte of the magic's name chooses between the top-of-page pair and the body
        // pair. Name and glob are replaced together, so that the stored text and the glob fetched
        // from it keep agreeing. The old name is owned by the I/O record and is freed before the
        // new copy takes its place.
        const bool top = mg->mg_ptr[0] == '^';
        char **namep = top ? &IoTOP_NAME(io) : &IoFMT_NAME(io);
        GV **gvp = top ? &IoTOP_GV(io) : &IoFMT_GV(io);
        Safefree(*namep);
        *namep = Tarn_savesvpv(sv);
        *gvp = Tarn_gv_fetchsv(sv, GVarg_ADD, SVt_PVIO);
    }
}

/* $=, $- and $%: the page length, the lines left on the page and the page number of the selected handle;
   without an I/O record they read and change nothing. */
static IV *S_page_field(const MAGIC *mg)
{
    IO *io = S_defout_io();
    if (!io)
        return nullptr;
    // Returning the address of the field lets the get and the set method share one choice. Any
    // name other than '=' or '-' falls through to the page number.
    return mg->mg_ptr[0] == '=' ? &IoPAGE_LEN(io) : mg->mg_ptr[0] == '-' ? &IoLINES_LEFT(io) : &IoPAGE(io);
}

static void S_get_page_field(SV *sv, MAGIC *mg)
{
    if (IV *const field = S_page_field(mg))
        Tarn_sv_setiv(sv, *field);
}

static void S_set_page_field(SV *sv, MAGIC *mg)
{
    if (IV *const field = S_page_field(mg)) {
        // Only the lines left are held at zero or above: assigning -3 to $- stores 0, while -3
        // assigned to $= is stored as it is.
        const IV v = S_int_of(sv);
        *field = v < 0 && mg->mg_ptr[0] == '-' ? 0 : v;
    }
}

static void S_get_autoflush(SV *sv, MAGIC *)
{
    IO *io = S_defout_io();
    Tarn_sv_setiv(sv, (io && (IoFLAGS(io) & IOf_FLUSH)) ? 1 : 0);
}

static void S_set_autoflush(SV *sv, MAGIC *)
{
    IO *io = S_defout_io();
    if (!io)
        return;
    if (S_int_of(sv) == 0) {
        IoFLAGS(io) &= ~IOf_FLUSH;
    } else if (!(IoFLAGS(io) & IOf_FLUSH)) {
        // Going from off to on first pushes out what is already buffered, so that older output
        // does not wait behind the flag. When the flag is already on nothing is flushed, and a
        // handle without an output stream just gets the flag.
        if (IoOFP(io))
            (void)Tarn_TarnIO_flush(IoOFP(io));
        IoFLAGS(io) |= IOf_FLUSH;
    }
}

/* Hints the set methods change for the statement being compiled. */

static void S_set_hint_value(const char *key, STRLEN klen, SV *value)
{
    HV *const hh = GvHV(TL_hintgv);
    // The callers pass a freshly made value and keep no reference to it. If the stored element
    // carries set magic, that magic is run by hand here, once the value is in place.
    SV **const svp = (SV **)Tarn_hv_common_key_len(hh, key, (I32)klen, HVACT_STORE | HVACT_SLOT, value, 0);
    if (svp && SvSMAGICAL(*svp))
        Tarn_mg_set(*svp);
}

static void S_get_array_base(SV *sv, MAGIC *)
{
    IV base = 0;
    // The value comes from the hints of the statement being run, whereas S_set_array_base writes
    // to those of the statement being compiled. A read therefore sees the base its own statement
    // was compiled with. The hint bit spares the lookup, and a missing entry counts as 0.
    if (CopHINTS(TL_curcop) & HINT_ARYBASE) {
        SV *v = Tarn_refcounted_he_fetch(TL_curcop->cop_hints_hash, nullptr, "$[", 2, 0, 0);
        base = v ? Tarn_sv_2iv_flags(v, 0) : 0;
    }
    Tarn_sv_setiv(sv, base);
}

static void S_set_array_base(SV *sv, MAGIC *)
{
    const IV base = S_int_of(sv);
    // Assigning 0 when no base was ever set changes nothing, since 0 is already the default. After
    // a base of 1, however, the hint bit is on and a new 0 has to be stored, or the 1 would stay
    // in force.
    if (base || (CopHINTS(&TL_compiling) & HINT_ARYBASE)) {
        TL_compiling.cop_hints |= HINT_ARYBASE;
        S_set_hint_value("$[", 2, Tarn_newSViv(base));
        TL_hints |= HINT_ARYBASE;
    }
}

static void S_get_ors(SV *sv, MAGIC *)
{
    if (TL_ors_sv)
        Tarn_sv_copypv(sv, TL_ors_sv);
}

static void S_set_ors(SV *sv, MAGIC *)
{
    SvREFCNT_dec(TL_ors_sv);
    // Null stands for "no separator", which S_get_ors relies on. A value with get magic may not
    // look defined until it has been read, so it is copied without trusting SvOK.
    TL_ors_sv = (SvOK(sv) || SvGMAGICAL(sv)) ? Tarn_newSVsv(sv) : nullptr;
}

static void S_set_rs(SV *sv, MAGIC *)
{
    SvREFCNT_dec(TL_rs);
    // Unlike the output separator, an undefined value is copied too, so TL_rs stays a real scalar
    // that holds undef and does not become null.
    TL_rs = Tarn_newSVsv(sv);
}

static void S_set_chopset(SV *sv, MAGIC *)
{
    // The pointer refers to the string held by the scalar and no copy is made here, so it depends
    // on that scalar keeping its buffer.
    TL_chopset = Tarn_sv_pvn_force_flags(sv, nullptr, SVarg_GET_MAGIC);
}

/* $! and $^E: errno as a number and its message as a string. Tarn_magic_get puts errno back afterwards. */
static void S_get_errno(SV *sv, MAGIC *)
{
    // errno is read before anything else, because the calls below may change it.
    const int err = errno;
    // Storing the number first gives the scalar room for a numeric value. The string store that
    // follows drops the numeric flags, so number and flags are put back at the end. With errno 2
    // the scalar then yields 2 as a number and the system's message as a string; without the flags
    // the number would be parsed out of the message.
    Tarn_sv_setnv(sv, (NV)err);
    const char *msg = err ? strerror(err) : "";
    STRLEN mlen = strlen(msg);
    // White space at the end of the system's message is cut off. The mlen test stops the loop at
    // an empty message, which is also what errno 0 gives.
    while (mlen && isSPACE(msg[mlen - 1]))
        mlen--;
    Tarn_sv_setpvn(sv, msg, mlen);
    SvNV_set(sv, (NV)err);
    SvIV_set(sv, err);
    SvFLAGS(sv) |= SVf_NOK | SVp_NOK | SVf_IOK | SVp_IOK;
}

static void S_set_errno(SV *sv, MAGIC *)
{
    // Undef clears errno to 0 without going through a numeric conversion.
    errno = SvIOK(sv) ? (int)SvIVX(sv) : SvOK(sv) ? (int)Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC) : 0;
}

static void S_set_extended_errno(SV *sv, MAGIC *)
{
    errno = (int)S_int_of(sv);
}

/* The user and group ids. */

static void S_group_list(SV *sv, Gid_t first)
{
    // The integer store makes room for a number before the string is built over it; value and flag
    // are restored at the end. For a first id of 100 and groups 100 and 20 the string is "100 100
    // 20" and the number is 100. If getgroups fails it returns -1, the loop does not run and the
    // first id stands alone.
    Tarn_sv_setiv(sv, (IV)first);
    Tarn_sv_setpvf(sv, "%ld", (long)first);
    gid_t groups[1024];
    const int n = getgroups(1024, groups);
    for (int i = 0; i < n; i++)
        Tarn_sv_catpvf(sv, " %ld", (long)groups[i]);
    SvIV_set(sv, (IV)first);
    SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
}

static void S_taint_after_id_change(void)
{
    // Taint checks are switched on here and not off again. A real uid of 1000 with an effective
    // uid of 0 turns them on; a real uid of 0 does not, whatever the effective ids are.
    if (TL_uid && (TL_euid != TL_uid || TL_egid != TL_gid))
        TL_tainting |= 1;
}

static void S_get_uid(SV *sv, MAGIC *)
{
    Tarn_sv_setiv(sv, (IV)TL_uid);
}

static void S_set_uid(SV *sv, MAGIC *)
{
    TL_uid = (Uid_t)S_int_of(sv);
    // While TL_delaymagic is set, the wanted id is only recorded and its bit raised; no system
    // call is made and the taint test is put off with it. The other three id setters use the same
    // scheme with bits of their own.
    if (TL_delaymagic) {
        TL_delaymagic |= DM_RUID;
        return;
    }
    (void)setreuid(TL_uid, (Uid_t)-1);
    // The id is read back because the system call may have been refused. TL_uid then holds what
    // the process really has, and the taint test that follows must see that value, not the
    // requested one.
    TL_uid = getuid();
    S_taint_after_id_change();
}

static void S_get_euid(SV *sv, MAGIC *)
{
    Tarn_sv_setiv(sv, (IV)TL_euid);
}

static void S_set_euid(SV *sv, MAGIC *)
{
    TL_euid = (Uid_t)S_int_of(sv);
    if (TL_delaymagic) {
        TL_delaymagic |= DM_EUID;
        return;
    }
    (void)seteuid(TL_euid);
    TL_euid = geteuid();
    S_taint_after_id_change();
}

static void S_get_gid(SV *sv, MAGIC *)
{
    S_group_list(sv, TL_gid);
}

static void S_set_gid(SV *sv, MAGIC *)
{
    TL_gid = (Gid_t)S_int_of(sv);
    if (TL_delaymagic) {
        TL_delaymagic |= DM_RGID;
        return;
    }
    (void)setregid(TL_gid, (Gid_t)-1);
    TL_gid = getgid();
    S_taint_after_id_change();
}

static void S_get_egid(SV *sv, MAGIC *)
{
    S_group_list(sv, TL_egid);
}

static void S_set_egid(SV *sv, MAGIC *)
{
    const char *p = Tarn_sv_2pv_flags(sv, nullptr, SVarg_GET_MAGIC);
    while (isSPACE(*p))
        ++p;
    // The first number is the effective group and the rest are the supplementary groups: "20 20 5"
    // sets TL_egid to 20 and the list to 20, 5. The loop first steps over the number just used,
    // then over white space, and stops at the end of the string.
    TL_egid = (Gid_t)atol(p);
    long maxgrp = sysconf(_SC_NGROUPS_MAX);
    // sysconf gives -1 when it has no limit to report, so 32 is used as the bound on how many
    // groups are parsed.
    if (maxgrp < 0)
        maxgrp = 32;
    gid_t *gary = nullptr;
    int count = 0;
    for (long i = 0; i < maxgrp; ++i) {
        while (*p && !isSPACE(*p))
            ++p;
        while (isSPACE(*p))
            ++p;
        if (!*p)
            break;
        Renew(gary, (size_t)count + 1, gid_t);
        gary[count++] = (gid_t)atol(p);
    }
    // A single number leaves count at 0 and the supplementary groups as they are. A list is
    // applied right here, before the TL_delaymagic test, so only the change of the effective id
    // itself can be put off.
    if (count)
        (void)setgroups((size_t)count, gary);
    Safefree(gary);
    if (TL_delaymagic) {
        TL_delaymagic |= DM_EGID;
        return;
    }
    (void)setegid(TL_egid);
    TL_egid = getegid();
    S_taint_after_id_change();
}

/* $0: the new name is copied over the process's argument area, which is not made any longer. */
static void S_set_program_name(SV *sv, MAGIC *)
{
    // One byte of the area is kept for the final NUL, so an area of 0 or 1 has no room for a name.
    // The test also keeps area - 1 below from wrapping round.
    if (TL_origalen <= 1)
        return;
    STRLEN slen;
    const char *s = Tarn_sv_pvn_force_flags(sv, &slen, SVarg_GET_MAGIC);
    const STRLEN area = (STRLEN)TL_origalen;
    char *const argv0 = TL_origargv[0];
    // In an area of 10 bytes, a 12-byte name is cut to its first 9 bytes. The name "abc" takes
    // bytes 0 to 2, a NUL goes to byte 3 and spaces fill the rest, so nothing of the old arguments
    // shows after it. Byte 9 becomes a NUL in both cases.
    if (slen >= area - 1) {
        memcpy(argv0, s, area - 1);
    } else {
        memcpy(argv0, s, slen);
        argv0[slen] = '\0';
        memset(argv0 + slen + 1, ' ', area - slen - 1);
    }
    argv0[area - 1] = '\0';
    // The later argument strings may lie in the area just overwritten, so their pointers are
    // cleared and cannot be read as arguments any more.
    for (int i = 1; i < TL_origargc; i++)
        TL_origargv[i] = nullptr;
}

static void S_get_accumulator(SV *sv, MAGIC *)
{
    Tarn_sv_setsv_flags(sv, TL_bodytarget, 0);
}

static void S_set_accumulator(SV *sv, MAGIC *)
{
    Tarn_sv_setsv_flags(TL_bodytarget, sv, 0);
}

static void S_get_minus_c(SV *sv, MAGIC *)
{
    Tarn_sv_setiv(sv, (IV)TL_minus_c);
}

static void S_set_minus_c(SV *sv, MAGIC *)
{
    // The low byte decides: 1 gives true, while 256 gives false because its low byte is 0.
    TL_minus_c = (bool)(S_int_of(sv) & 0xff);
}

static void S_get_debug(SV *sv, MAGIC *)
{
    Tarn_sv_setiv(sv, (IV)(TL_debug & 0x3feefff));
}

static void S_set_debug(SV *sv, MAGIC *)
{
    // The top bit is forced on whatever is assigned. It lies outside the mask in S_get_debug, so a
    // script does not see it when it reads the value back.
    TL_debug = (U32)S_int_of(sv) | 0x80000000U;
}

static void S_get_encoding(SV *sv, MAGIC *)
{
    Tarn_sv_setsv_flags(sv, TL_encoding ? TL_encoding : &TL_sv_undef, 0);
}

static void S_set_encoding(SV *sv, MAGIC *)
{
    SvREFCNT_dec(TL_encoding);
    TL_encoding = (SvOK(sv) || SvGMAGICAL(sv)) ? Tarn_newSVsv(sv) : nullptr;
}

static void S_get_maxsysfd(SV *sv, MAGIC *)
{
    Tarn_sv_setiv(sv, (IV)TL_maxsysfd);
}

static void S_set_maxsysfd(SV *sv, MAGIC *)
{
    TL_maxsysfd = (I32)S_int_of(sv);
}

static void S_get_hints(SV *sv, MAGIC *)
{
    Tarn_sv_setiv(sv, (IV)TL_hints);
}

static void S_set_hints(SV *sv, MAGIC *)
{
    TL_hints = (U32)S_int_of(sv);
}

static void S_get_inplace(SV *sv, MAGIC *)
{
    // Null reads as undef, which keeps "not set" apart from an empty string; S_set_inplace stores
    // the two in the same way.
    if (TL_inplace)
        Tarn_sv_setpv(sv, TL_inplace);
    else
        Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
}

static void S_set_inplace(SV *sv, MAGIC *)
{
    Safefree(TL_inplace);
    TL_inplace = SvOK(sv) ? Tarn_savesvpv(sv) : nullptr;
}

static void S_get_osname(SV *sv, MAGIC *)
{
    Tarn_sv_setpv(sv, TL_osname);
    // S_set_osname runs the taint check before it stores a name, so the value handed out here can
    // be marked as untainted.
    if (TL_tainting)
        Tarn_sv_untaint(sv);
}

static void S_set_osname(SV *sv, MAGIC *)
{
    Safefree(TL_osname);
    // The pointer is cleared before the taint check, which may die. Left alone, it would then
    // still point at the freed name.
    TL_osname = nullptr;
    if (SvOK(sv)) {
        Tarn_taint_proper("Insecure dependency in %s%s", "assigning to $^O");
        TL_osname = Tarn_savesvpv(sv);
    }
}

static void S_get_open(SV *sv, MAGIC *)
{
    Tarn_emulate_cop_io(&TL_compiling, sv);
}

/* ${^OPEN}: the input layers, a NUL, the output layers. */
static void S_set_open(SV *sv, MAGIC *)
{
    STRLEN slen;
    const char *const start = Tarn_sv_2pv_flags(sv, &slen, SVarg_GET_MAGIC);
    // The first NUL divides the value: for ":crlf", a NUL and ":utf8", slen is 11, inlen is 5 and
    // outlen is 11 - 5 - 1 = 5. Without a NUL the whole value is the input part and the output
    // part is empty.
    const char *const nul = (const char *)memchr(start, '\0', slen);
    const STRLEN inlen = nul ? (STRLEN)(nul - start) : slen;
    const char *const out = nul ? nul + 1 : start + slen;
    const STRLEN outlen = nul ? slen - inlen - 1 : 0;
    SV *outsv = Tarn_newSVpvn_flags(out, outlen, SvUTF8(sv));
    S_set_hint_value("open>", 5, outsv);
    SV *insv = Tarn_newSVpvn_flags(start, inlen, SvUTF8(sv));
    S_set_hint_value("open<", 5, insv);
    // Both hint bits go on even if one part is empty, and in TL_compiling as well as in TL_hints.
    // Tarn_emulate_cop_io tests these bits before it looks for the two entries.
    TL_compiling.cop_hints |= HINT_LEXICAL_IO_IN | HINT_LEXICAL_IO_OUT;
    TL_hints |= HINT_LEXICAL_IO_IN | HINT_LEXICAL_IO_OUT;
}

static void S_get_debugger(SV *sv, MAGIC *)
{
    Tarn_sv_setiv(sv, (IV)TL_tarndb);
}

static void S_set_debugger(SV *sv, MAGIC *)
{
    TL_tarndb = (U32)S_int_of(sv);
    // A null TL_DBsingle shows that the debugger's variables have not been set up, so this is done
    // when the value first becomes non-zero and is not repeated on later assignments.
    if (TL_tarndb && !TL_DBsingle)
        Tarn_init_debugger();
}

static void S_get_eval_state(SV *sv, MAGIC *)
{
    // Code still being parsed gives undef, which scripts can tell from 0, running outside an eval.
    // Inside an eval the EVAL_INREQUIRE bit is removed, so that it does not show in the result.
    if (TL_parser && Tarn_parser_active(TL_parser))
        Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
    else if (TL_in_eval)
        Tarn_sv_setiv(sv, (IV)(TL_in_eval & ~EVAL_INREQUIRE));
    else
        Tarn_sv_setiv(sv, 0);
}

static void S_get_basetime(SV *sv, MAGIC *)
{
    Tarn_sv_setiv(sv, (IV)TL_basetime);
}

static void S_set_basetime(SV *sv, MAGIC *)
{
    TL_basetime = (Time_t)S_int_of(sv);
}

static void S_get_taint(SV *sv, MAGIC *)
{
    // Three states are reported: 0 for no taint checks, 1 for checks that are enforced, and -1
    // when violations are only warned about or unsafe operations are allowed.
    Tarn_sv_setiv(sv, TL_tainting ? ((TL_taint_warn || TL_unsafe) ? -1 : 1) : 0);
}

static void S_get_unicode(SV *sv, MAGIC *)
{
    Tarn_sv_setuv(sv, (UV)TL_unicode);
}

static void S_get_utf8locale(SV *sv, MAGIC *)
{
    Tarn_sv_setuv(sv, (UV)TL_utf8locale);
}

static void S_get_utf8cache(SV *sv, MAGIC *)
{
    Tarn_sv_setiv(sv, (IV)TL_utf8cache);
}

static void S_set_utf8cache(SV *sv, MAGIC *)
{
    TL_utf8cache = (signed char)S_int_of(sv);
}

static void S_get_warn(SV *sv, MAGIC *)
{
    Tarn_sv_setiv(sv, (IV)(TL_dowarn & 1));
}

/* $^W and ${^WARNING_BITS} are frozen while -W or -X is in force. */
static void S_set_warn(SV *sv, MAGIC *)
{
    if (!(TL_dowarn & (G_WARN_ALL_ON | G_WARN_ALL_OFF))) {
        if (S_int_of(sv))
            TL_dowarn |= G_WARN_ON;
        else
            TL_dowarn &= ~G_WARN_ON;
    }
}

static void S_get_warning_bits(SV *sv, MAGIC *)
{
    // cop_warnings is either one of three marker values or a pointer to a block whose first word
    // is the length of the bits after it. The markers have to be ruled out before the pointer is
    // followed, which is why the block case comes last.
    STRLEN *const w = TL_compiling.cop_warnings;
    if (w == pWARN_NONE) {
        Tarn_sv_setpvn(sv, WARN_NONEstring, WARNsize);
    } else if (w == pWARN_STD) {
        // The standard setting has no bits of its own, so it is shown as all or none according to
        // the $^W flag.
        Tarn_sv_setpvn(sv, (TL_dowarn & 1) ? WARN_ALLstring : WARN_NONEstring, WARNsize);
    } else if (w == pWARN_ALL) {
        HV *const bits = Tarn_get_hv("warnings::Bits", 0);
        if (bits) {
            // When the warnings::Bits hash exists its "all" entry is preferred to the built-in
            // string.
            SV **const bits_all = (SV **)Tarn_hv_common_key_len(bits, "all", 3, HVACT_SLOT, nullptr, 0);
            if (bits_all)
                Tarn_sv_setsv_flags(sv, *bits_all, 0);
        } else {
            Tarn_sv_setpvn(sv, WARN_ALLstring, WARNsize);
        }
    } else {
        Tarn_sv_setpvn(sv, (const char *)(w + 1), *w);
    }
    SvPOK_only(sv);
}

static void S_set_warning_bits(SV *sv, MAGIC *)
{
    if (TL_dowarn & (G_WARN_ALL_ON | G_WARN_ALL_OFF))
        return;
    STRLEN *const oldw = TL_compiling.cop_warnings;
    // The three markers are not heap blocks, so only a pointer that is none of them may be passed
    // to free.
    const bool oldreal = oldw != pWARN_NONE && oldw != pWARN_STD && oldw != pWARN_ALL;
    // While the variable is being localized it may hold no string yet; it is then given the
    // all-off bits and the compile state is switched to match.
    if (!SvPOK(sv) && TL_localizing) {
        Tarn_sv_setpvn(sv, WARN_NONEstring, WARNsize);
        if (oldreal)
            free(oldw);
        TL_compiling.cop_warnings = pWARN_NONE;
        return;
    }
    STRLEN blen;
    const char *const bits = Tarn_sv_2pv_flags(sv, &blen, SVarg_GET_MAGIC);
    // One pass gathers whether a bit is set at all and whether one of the 0xAA bits, the fatal
    // half of each pair, is set. Bytes of 0x55 have warnings and no fatals, and bit 0 is on, so
    // they become pWARN_ALL. Bytes of 0xFF contain fatals and need a block of their own. All
    // zeros, or an empty string, becomes pWARN_NONE, so bits[0] is looked at only when there is a
    // byte.
    U8 accumulate = 0, any_fatals = 0;
    for (STRLEN i = 0; i < blen; i++) {
        accumulate |= (U8)bits[i];
        any_fatals |= (U8)bits[i] & 0xAA;
    }
    STRLEN *neww;
    if (!accumulate) {
        neww = pWARN_NONE;
    } else if ((U8)bits[0] & 1 && !any_fatals) {
        neww = pWARN_ALL;
        TL_dowarn |= G_WARN_ONCE;
    } else {
        neww = Tarn_new_warnings_bitfield(nullptr, bits, blen);
        if (isWARN_on(WARNBITS_BYTES(neww), WARNBITS_LEN(neww), WARN_ONCE))
            TL_dowarn |= G_WARN_ONCE;
    }
    // The old block is released after the new one has been built, and not if the two pointers are
    // the same.
    if (oldreal && oldw != neww)
        free(oldw);
    TL_compiling.cop_warnings = neww;
}

/* ---- The special names. ---- */

#define SPV(name, flags, setup, capture, get, set) {name, (U8)(sizeof(name) - 1), flags, setup, capture, get, set}
#define RPT SPVf_REPORTED

/* Every special name, once: a name that is not here is an ordinary one. The capture index of a match variable
   is what the pattern engine numbers it: -2 the text before the match, -1 the text after it, 0 the match. */
static constexpr struct special_var S_special_vars[] = {
    SPV("&", RPT | SPVf_CAPTURE, SPV_SETUP_MATCH, 0, nullptr, nullptr),
    SPV("`", RPT | SPVf_CAPTURE, SPV_SETUP_MATCH, -2, nullptr, nullptr),
    SPV("'", RPT | SPVf_CAPTURE, SPV_SETUP_MATCH, -1, nullptr, nullptr),
    SPV("1", RPT | SPVf_CAPTURE | SPVf_DIGITS, SPV_SETUP_MAGIC, 0, nullptr, nullptr),
    SPV("\015ATCH", SPVf_CAPTURE, SPV_SETUP_MAGIC, 0, nullptr, nullptr),
    SPV("\020REMATCH", SPVf_CAPTURE, SPV_SETUP_MAGIC, -2, nullptr, nullptr),
    SPV("\020OSTMATCH", SPVf_CAPTURE, SPV_SETUP_MAGIC, -1, nullptr, nullptr),
    SPV("+", RPT | SPVf_LASTPAREN, SPV_SETUP_REGDATA, 0, S_get_lastparen, nullptr),
    SPV("-", RPT, SPV_SETUP_REGDATA, 0, S_get_page_field, S_set_page_field),
    SPV("\016", RPT | SPVf_LASTPAREN, SPV_SETUP_MAGIC, 0, S_get_lastparen, nullptr),
    SPV(".", RPT, SPV_SETUP_MAGIC, 0, S_get_input_lines, S_set_input_lines),
    SPV("?", RPT, SPV_SETUP_MAGIC, 0, S_get_status, S_set_status),
    SPV("^", RPT, SPV_SETUP_MAGIC, 0, S_get_top_name, S_set_format_name),
    SPV("~", RPT, SPV_SETUP_MAGIC, 0, S_get_format_name, S_set_format_name),
    SPV("=", RPT, SPV_SETUP_MAGIC, 0, S_get_page_field, S_set_page_field),
    SPV("%", RPT, SPV_SETUP_MAGIC, 0, S_get_page_field, S_set_page_field),
    SPV("|", RPT, SPV_SETUP_AUTOFLUSH, 0, S_get_autoflush, S_set_autoflush),
    SPV("[", RPT, SPV_SETUP_MAGIC, 0, S_get_array_base, S_set_array_base),
    SPV("\\", RPT, SPV_SETUP_MAGIC, 0, S_get_ors, S_set_ors),
    SPV("/", RPT, SPV_SETUP_MAGIC, 0, nullptr, S_set_rs),
    SPV(":", RPT, SPV_SETUP_CHOPSET, 0, nullptr, S_set_chopset),
    SPV("!", RPT, SPV_SETUP_ERRNO, 0, S_get_errno, S_set_errno),
    SPV("<", RPT, SPV_SETUP_MAGIC, 0, S_get_uid, S_set_uid),
    SPV(">", RPT, SPV_SETUP_MAGIC, 0, S_get_euid, S_set_euid),
    SPV("(", RPT, SPV_SETUP_MAGIC, 0, S_get_gid, S_set_gid),
    SPV(")", RPT, SPV_SETUP_MAGIC, 0, S_get_egid, S_set_egid),
    SPV("0", 0, SPV_SETUP_MAGIC, 0, nullptr, S_set_program_name),
    SPV("#", RPT, SPV_SETUP_DEPRECATED, 0, nullptr, nullptr),
    SPV("*", 0, SPV_SETUP_DEPRECATED, 0, nullptr, nullptr),
    SPV(";", RPT, SPV_SETUP_SUBSEP, 0, nullptr, nullptr),
    SPV("]", RPT, SPV_SETUP_PATCHLEVEL, 0, nullptr, nullptr),
    SPV("\001", RPT, SPV_SETUP_MAGIC, 0, S_get_accumulator, S_set_accumulator),
    SPV("\003", RPT, SPV_SETUP_MAGIC, 0, S_get_minus_c, S_set_minus_c),
    SPV("\003HILD_ERROR_NATIVE", 0, SPV_SETUP_MAGIC, 0, S_get_status_native, nullptr),
    SPV("\004", RPT, SPV_SETUP_MAGIC, 0, S_get_debug, S_set_debug),
    SPV("\005", RPT, SPV_SETUP_MAGIC, 0, S_get_errno, S_set_extended_errno),
    SPV("\005NCODING", 0, SPV_SETUP_MAGIC, 0, S_get_encoding, S_set_encoding),
    SPV("\006", RPT, SPV_SETUP_MAGIC, 0, S_get_maxsysfd, S_set_maxsysfd),
    SPV("\010", RPT, SPV_SETUP_HINTS, 0, S_get_hints, S_set_hints),
    SPV("\011", RPT, SPV_SETUP_MAGIC, 0, S_get_inplace, S_set_inplace),
    SPV("\014", RPT, SPV_SETUP_FORMFEED, 0, nullptr, nullptr),
    SPV("\017", RPT, SPV_SETUP_MAGIC, 0, S_get_osname, S_set_osname),
    SPV("\017PEN", RPT, SPV_SETUP_MAGIC, 0, S_get_open, S_set_open),
    SPV("\020", RPT, SPV_SETUP_MAGIC, 0, S_get_debugger, S_set_debugger),
    SPV("\023", RPT, SPV_SETUP_READONLY, 0, S_get_eval_state, nullptr),
    SPV("\024", RPT, SPV_SETUP_MAGIC, 0, S_get_basetime, S_set_basetime),
    SPV("\024AINT", RPT, SPV_SETUP_READONLY, 0, S_get_taint, nullptr),
    SPV("\025NICODE", RPT, SPV_SETUP_READONLY, 0, S_get_unicode, nullptr),
    SPV("\025TF8LOCALE", RPT, SPV_SETUP_READONLY, 0, S_get_utf8locale, nullptr),
    SPV("\025TF8CACHE", 0, SPV_SETUP_MAGIC, 0, S_get_utf8cache, S_set_utf8cache),
    SPV("\026", RPT, SPV_SETUP_VERSION, 0, nullptr, nullptr),
    SPV("\027", RPT, SPV_SETUP_MAGIC, 0, S_get_warn, S_set_warn),
    SPV("\027ARNING_BITS", RPT, SPV_SETUP_MAGIC, 0, S_get_warning_bits, S_set_warning_bits),
    SPV("ARGV", SPVf_MAIN, SPV_SETUP_ARGV, 0, nullptr, nullptr),
    SPV("ARGVOUT", SPVf_MAIN, SPV_SETUP_MULTI, 0, nullptr, nullptr),
    SPV("VERSION", 0, SPV_SETUP_MULTI, 0, nullptr, nullptr),
    SPV("EXPORT", SPVf_PREFIX, SPV_SETUP_MULTI, 0, nullptr, nullptr),
    SPV("ISA", RPT, SPV_SETUP_ISA, 0, nullptr, nullptr),
    SPV("OVERLOAD", RPT, SPV_SETUP_OVERLOAD, 0, nullptr, nullptr),
    SPV("SIG", RPT | SPVf_MAIN, SPV_SETUP_SIG, 0, nullptr, nullptr),
    SPV("_", SPVf_MAIN, SPV_SETUP_NONE, 0, nullptr, nullptr),
    SPV("INC", SPVf_MAIN, SPV_SETUP_NONE, 0, nullptr, nullptr),
    SPV("ENV", SPVf_MAIN, SPV_SETUP_NONE, 0, nullptr, nullptr),
    SPV("STDIN", SPVf_MAIN, SPV_SETUP_NONE, 0, nullptr, nullptr),
    SPV("STDOUT", SPVf_MAIN, SPV_SETUP_NONE, 0, nullptr, nullptr),
    SPV("STDERR", SPVf_MAIN, SPV_SETUP_NONE, 0, nullptr, nullptr),
};

#undef RPT
#undef SPV

#define SPECIAL_VARS_COUNT (sizeof S_special_vars / sizeof S_special_vars[0])

/* The one-byte names, indexed by their byte: the place in S_special_vars plus one, 0 for an ordinary name.
   Built by the compiler from the table, so that the get and set methods find a name at once. */
struct special_index {
    U8 at[256];
};

static constexpr struct special_index S_index_one_byte_names(void)
{
    struct special_index ix{};
    for (size_t i = 0; i < SPECIAL_VARS_COUNT; i++) {
        const struct special_var &v = S_special_vars[i];
        // The single entry for digits fills the nine slots '1' to '9'; '0' has an entry of its
        // own. Longer names get no slot, and the zeroed start makes each byte not listed read as
        // an ordinary name.
        if (v.flags & SPVf_DIGITS)
            for (int c = '1'; c <= '9'; c++)
                ix.at[c] = (U8)(i + 1);
        else if (v.len == 1)
            ix.at[(U8)v.name[0]] = (U8)(i + 1);
    }
    return ix;
}

static constexpr struct special_index S_one_byte_names = S_index_one_byte_names();
// Places are stored plus one, so 255 entries use the values 1 to 255. One more entry would wrap to
// 0, which means "ordinary name".
static_assert(SPECIAL_VARS_COUNT < 256, "the index holds a place in a byte");

/* A name listed twice would be found as one entry by some lookups and as the other by the rest. */
static constexpr bool S_special_names_unique(void)
{
    for (size_t i = 0; i < SPECIAL_VARS_COUNT; i++)
        for (size_t j = i + 1; j < SPECIAL_VARS_COUNT; j++) {
            const struct special_var &a = S_special_vars[i], &b = S_special_vars[j];
            size_t k = 0;
            // The comparison is written out by hand because it has to run at compile time. Two
            // names are the same when their lengths agree and the matching run covers the whole
            // length.
            while (k < a.len && k < b.len && a.name[k] == b.name[k])
                k++;
            if (a.len == b.len && k == a.len)
                return false;
        }
    return true;
}
static_assert(S_special_names_unique(), "every special name is listed once");

static bool S_all_digits(const char *name, STRLEN len)
{
    // An empty name would pass, but the caller has already seen a digit from 1 to 9 in first
    // place.
    for (STRLEN i = 0; i < len; i++)
        if (!isDIGIT(name[i]))
            return false;
    return true;
}

/* The entry of a name, or null for an ordinary name. */
const struct special_var *Tarn_magic_special_var(const char *name, STRLEN len)
{
    if (len == 1) {
        const U8 at = S_one_byte_names.at[(U8)name[0]];
        return at ? &S_special_vars[at - 1] : nullptr;
    }
    if (len == 0)
        return nullptr;
    // Names such as "10" or "123" share the entry for "1", and the number is worked out later from
    // the magic's own name. "1a" is ordinary. "01" does not come in here, and the loop below finds
    // no entry for it either.
    if (name[0] >= '1' && name[0] <= '9')
        return S_all_digits(name, len) ? &S_special_vars[S_one_byte_names.at[(U8)'1'] - 1] : nullptr;
    for (size_t i = 0; i < SPECIAL_VARS_COUNT; i++) {
        const struct special_var *const v = &S_special_vars[i];
        // One-byte entries are skipped, as the index has dealt with them. The length test comes
        // before memEQ, so no more bytes are compared than the name has. A prefix entry also
        // accepts longer names: "EXPORT_OK" finds "EXPORT", but "EXPO" finds nothing.
        if (v->len > 1 && v->name[0] == name[0] && (v->len == len || ((v->flags & SPVf_PREFIX) && v->len < len))
            && memEQ(v->name, name, v->len))
            return v;
    }
    return nullptr;
}

/* The capture index of a match variable: its own, or for a name of digits its number (clamped to I32_MAX). */
static I32 S_capture_index(const struct special_var *v, const MAGIC *mg)
{
    if (!(v->flags & SPVf_DIGITS))
        return v->capture;
    I32 n = 0;
    for (I32 i = 0; i < mg->mg_len; i++) {
        // The bound is 214748363, and 214748363 * 10 + 9 = 2147483639 still fits, so the next step
        // cannot overflow. A larger n with another digit to come returns I32_MAX. For "12" n goes
        // from 0 to 1 to 12.
        if (n > (I32_MAX - 9) / 10)
            return I32_MAX;
        n = n * 10 + (mg->mg_ptr[i] - '0');
    }
    return n;
}

/* ---- The methods of sv magic. ---- */

static const struct special_var *S_special_of(const MAGIC *mg)
{
    return Tarn_magic_special_var(mg->mg_ptr, (STRLEN)mg->mg_len);
}

/* Length without building the value. */
U32 Tarn_magic_len(SV *sv, MAGIC *mg)
{
    const struct special_var *const v = S_special_of(mg);
    REGEXP *const rx = S_current_rx();
    if (v && (v->flags & SPVf_CAPTURE)) {
        if (rx) {
            // The engine is asked for the length alone, so no text is copied into the scalar. A
            // negative length is treated as an internal error and dies.
            const I32 l = RX_BODY(rx)->engine_table->numbered_buff_length(rx, sv, S_capture_index(v, mg));
            if (l < 0)
                Tarn_croak("panic: magic_len: %ld", (long)l);
            return (U32)l;
        }
        // Without a match the value is undefined, so the usual warning for that is given if
        // enabled. The branch for the last group returns 0 without one.
        if (Tarn_ckwarn(WARN_UNINITIALIZED))
            Tarn_report_uninit(sv);
        return 0;
    }
    if (v && (v->flags & SPVf_LASTPAREN)) {
        if (rx) {
            const U32 p = mg->mg_ptr[0] == '+' ? RX_BODY(rx)->lastparen : RX_BODY(rx)->lastcloseparen;
            if (p) {
                const I32 l = RX_BODY(rx)->engine_table->numbered_buff_length(rx, sv, (I32)p);
                if (l < 0)
                    Tarn_croak("panic: magic_len: %ld", (long)l);
                return (U32)l;
            }
        }
        return 0;
    }
    // The remaining variables have to be computed before they can be measured. A purely numeric
    // result is turned into a string first, so a status of 256 has length 3. The flags of 0 avoid
    // running get magic a second time, and an undefined result counts as 0.
    Tarn_magic_get(sv, mg);
    if (!SvPOK(sv) && SvNIOK(sv))
        (void)Tarn_sv_2pv_flags(sv, nullptr, 0);
    return SvPOK(sv) ? (U32)SvCUR(sv) : 0;
}

/* Get: the value computed from interpreter state before every read. Reading never changes errno. */
int Tarn_magic_get(SV *sv, MAGIC *mg)
{
    const struct special_var *const v = S_special_of(mg);
    if (!v)
        return 0;
    // Fetching a capture or building a message may disturb errno, and a script that reads some
    // variable before $! must still find the error it is after.
    const int saved_errno = errno;
    if (v->flags & SPVf_CAPTURE) {
        REGEXP *const rx = S_current_rx();
        if (rx)
            RX_BODY(rx)->engine_table->numbered_buff_fetch(rx, S_capture_index(v, mg), sv);
        else
            Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
    } else if (v->get) {
        // Entries without a get method, such as $/, skip this and keep the value last assigned to
        // the scalar.
        v->get(sv, mg);
    }
    errno = saved_errno;
    return 0;
}

/* The get of a match variable that reads the built-in engine's last match, made without the general walk of
   Tarn_mg_get: the fetch only sets the value, runs none of the script's code and cannot free the variable, so
   neither the walk's saved state nor its temporary reference is needed. The flags end as the walk leaves
   them: the magic and read-only flags back, the fresh value shown by the private flags alone. False, with
   nothing done, for any other variable, for a pattern of another engine, and under taint checks (where the
   fetch may add a taint record behind the first). */
bool Tarn_magic_capture_get(SV *sv, MAGIC *mg)
{
    if (UNLIKELY(TL_tainting))
        return false;
    I32 paren;
    // $1 to $9 get their number straight from the name and skip the table.
    if (mg->mg_len == 1 && mg->mg_ptr[0] >= '1' && mg->mg_ptr[0] <= '9') {
        paren = mg->mg_ptr[0] - '0';
    } else {
        const struct special_var *const v = S_special_of(mg);
        if (!v || !(v->flags & SPVf_CAPTURE))
            return false;
        paren = S_capture_index(v, mg);
    }
    REGEXP *const rx = S_current_rx();
    // This refusal has to come before the flags are touched, because false promises that nothing
    // was done. Having no match at all is not refused: the variable is set to undef below.
    if (rx && RX_BODY(rx)->engine_table != &TL_core_reg_engine)
        return false;
    // The magic and read-only flags are taken off during the store, so that it is neither rejected
    // nor sent through magic, and are put back afterwards.
    const U32 kept = SvFLAGS(sv) & (SVs_MAGICAL | SVf_READONLY);
    SvFLAGS(sv) &= ~kept;
    const int saved_errno = errno;
    if (rx)
        Tarn_reg_numbered_buff_fetch(rx, paren, sv);
    else
        Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
    errno = saved_errno;
    U32 f = SvFLAGS(sv) | kept;
    const U32 shown = f & (SVf_IOK | SVf_NOK | SVf_POK);
    // The shift relies on each private flag lying four bits above its public one. A fetched string
    // ends with SVp_POK set and SVf_POK clear, so code testing the public flag does not take the
    // old text as current and goes through magic again. Undef shows no public flag and needs no
    // change.
    if (shown)
        f = (f & ~(U32)(SVf_IOK | SVf_NOK | SVf_POK | SVp_IOK | SVp_NOK | SVp_POK)) | shown << 4;
    SvFLAGS(sv) = f;
    return true;
}

/* Set: an assigned value pushed into interpreter state. */
int Tarn_magic_set(SV *sv, MAGIC *mg)
{
    const struct special_var *const v = S_special_of(mg);
    if (!v)
        return 0;
    if (v->flags & SPVf_CAPTURE) {
        REGEXP *const rx = S_current_rx();
        // With a current match the engine's store callback decides what an assignment does.
        // Without one the assignment dies as a change to a read-only value, except during
        // localization, which has to get through.
        if (rx)
            RX_BODY(rx)->engine_table->numbered_buff_store(rx, S_capture_index(v, mg), sv);
        else if (!TL_localizing)
            Tarn_croak("%s", TL_no_modify);
    } else if (v->set) {
        v->set(sv, mg);
    }
    return 0;
}

/* ---- @- and @+. ---- */

U32 Tarn_magic_regdata_cnt(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    REGEXP *const rx = S_current_rx();
    // The result is the highest index, not a number of elements, so -1 stands for an empty array.
    if (!rx)
        return (U32)-1;
    const struct regexp *const r = RX_BODY(rx);
    // A non-null mg_obj marks @+, which runs to the last group of the pattern whether or not that
    // group matched.
    if (mg->mg_obj)
        return r->group_count;
    I32 paren = (I32)r->lastparen;
    // @- stops at the last group that took part: if lastparen is 3 and groups 3 and 2 are unset,
    // the result is 1. Index 0 is the whole match, and if that is unset too the loop ends at -1.
    while (paren >= 0 && (r->offs[paren].start == -1 || r->offs[paren].end == -1))
        paren--;
    return (U32)paren;
}

bool Tarn_magic_regdatum_value(I32 paren, bool end, IV *out)
{
    REGEXP *const rx = S_current_rx();
    if (!rx)
        return false;
    const struct regexp *const r = RX_BODY(rx);
    if (paren < 0 || (U32)paren > r->group_count)
        return false;
    const I32 s = (I32)r->offs[paren].start;
    const I32 t = (I32)r->offs[paren].end;
    // Both ends must be set even though one is asked for, so a group that was opened but not
    // closed reads as undef in both arrays.
    if (s == -1 || t == -1)
        return false;
    I32 i = end ? t : s;
    // Stored offsets count bytes, but scripts expect characters, so a UTF-8 subject needs
    // converting. Offset 0 is the same in both.
    if (i > 0 && RX_MATCH_UTF8(rx) && r->subbeg) {
        /* subbeg holds the subject from suboffset on, which lies subcoffset characters into it */
        const U8 *const b = (const U8 *)r->subbeg;
        // With suboffset 100 and subcoffset 60, byte offset 104 is byte 4 of the buffer. If those
        // four bytes are ASCII the result is 60 + 4 = 64. An offset outside the buffer gives
        // undef, as there is nothing to count there.
        const I32 at = i - r->suboffset;
        if (at < 0 || at > r->sublen)
            return false;
        i = r->subcoffset + (I32)Tarn_utf8_length(b, b + at);
    }
    *out = i;
    return true;
}

int Tarn_magic_regdatum_get(SV *sv, MAGIC *mg)
{
    IV i;
    // For an element, mg_len holds its index and a non-null mg_obj selects the end offset. On
    // false the scalar is not written.
    if (Tarn_magic_regdatum_value(mg->mg_len, mg->mg_obj != nullptr, &i))
        Tarn_sv_setiv(sv, i);
    return 0;
}

int Tarn_magic_regdatum_set(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    TARN_UNUSED(mg);
    // Tarn_croak does not return, which is why no value is returned after it.
    Tarn_croak("%s", TL_no_modify);
}

/* ---- ${^OPEN}. ---- */

void Tarn_emulate_cop_io(const COP *c, SV *sv)
{
    // Undef means that no layers were set in this scope. That differs from both parts being set
    // but empty, which gives a lone NUL.
    if (!(CopHINTS(c) & (HINT_LEXICAL_IO_IN | HINT_LEXICAL_IO_OUT))) {
        Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
        return;
    }
    Tarn_sv_setpvn(sv, "", 0);
    // A UTF-8 flag left from the previous value is cleared, so that the empty string starts out as
    // plain bytes before the layer names are appended.
    SvUTF8_off(sv);
    if (CopHINTS(c) & HINT_LEXICAL_IO_IN) {
        SV *const val = Tarn_refcounted_he_fetch(c->cop_hints_hash, nullptr, "open<", 5, 0, 0);
        if (val && SvOK(val))
            Tarn_sv_catsv_flags(sv, val, SVarg_GET_MAGIC);
    }
    // The length of 1 takes in the literal's own terminating NUL, which is the separator that
    // S_set_open looks for. It is added even when one side is missing, so input layers alone read
    // as ":crlf" followed by a NUL.
    Tarn_sv_catpvn(sv, "", 1);
    if (CopHINTS(c) & HINT_LEXICAL_IO_OUT) {
        SV *const val = Tarn_refcounted_he_fetch(c->cop_hints_hash, nullptr, "open>", 5, 0, 0);
        if (val && SvOK(val))
            Tarn_sv_catsv_flags(sv, val, SVarg_GET_MAGIC);
    }
}
