// mg_vars.cpp: the special variables: the get, set and length methods behind $!, $/, $0, $1, $^W and the
// rest, the arrays @- and @+, and the value of ${^OPEN}.
#include <errno.h>
#include <grp.h>
#include <unistd.h>

#include "tarn.h"

/* ---- The current match. ---- */

static REGEXP *S_current_rx(void)
{
    return TL_curpm ? TL_curpm->op_pmregexp : nullptr;
}

/* The capture index a name stands for, or a value below -2 when it is not a capture name. */
static I32 S_capture_index(const char *name, STRLEN len)
{
    if (len == 1) {
        switch (name[0]) {
        case '&':
            return 0;
        case '`':
            return -2;
        case '\'':
            return -1;
        default:
            break;
        }
    }
    if (len == 6 && memEQ(name, "\015ATCH", 5 + 1))
        return 0;
    if (len == 9 && memEQ(name, "\020REMATCH", 9))
        return -2;
    if (len == 10 && memEQ(name, "\020OSTMATCH", 10))
        return -1;
    if (name[0] >= '1' && name[0] <= '9') {
        I32 n = 0;
        for (STRLEN i = 0; i < len; i++) {
            if (!isDIGIT(name[i]))
                return -3;
            if (n > (I32_MAX - 9) / 10)
                return I32_MAX;
            n = n * 10 + (name[i] - '0');
        }
        return n;
    }
    return -3;
}

static bool S_name_is(const MAGIC *mg, const char *want)
{
    const STRLEN wlen = strlen(want);
    return (STRLEN)mg->mg_len == wlen && memEQ(mg->mg_ptr, want, wlen);
}

static IV S_int_of(SV *sv)
{
    return SvIOK(sv) ? SvIVX(sv) : Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
}

/* ---- Length without building the value. ---- */

U32 Tarn_magic_len(SV *sv, MAGIC *mg)
{
    const char *name = mg->mg_ptr;
    const STRLEN len = (STRLEN)mg->mg_len;
    REGEXP *const rx = S_current_rx();
    const I32 paren = S_capture_index(name, len);
    if (paren >= -2) {
        if (rx) {
            const I32 l = RX_BODY(rx)->engine->numbered_buff_length(rx, sv, paren);
            if (l < 0)
                Tarn_croak("panic: magic_len: %ld", (long)l);
            return (U32)l;
        }
        if (Tarn_ckwarn(WARN_UNINITIALIZED))
            Tarn_report_uninit(sv);
        return 0;
    }
    if (len == 1 && (name[0] == '+' || name[0] == '\016')) {
        if (rx) {
            const U32 p = name[0] == '+' ? RX_BODY(rx)->lastparen : RX_BODY(rx)->lastcloseparen;
            if (p) {
                const I32 l = RX_BODY(rx)->engine->numbered_buff_length(rx, sv, (I32)p);
                if (l < 0)
                    Tarn_croak("panic: magic_len: %ld", (long)l);
                return (U32)l;
            }
        }
        return 0;
    }
    Tarn_magic_get(sv, mg);
    if (!SvPOK(sv) && SvNIOK(sv))
        (void)Tarn_sv_2pv_flags(sv, nullptr, 0);
    return SvPOK(sv) ? (U32)SvCUR(sv) : 0;
}

/* ---- Helpers for the selected handle's format fields. ---- */

static IO *S_defout_io(void)
{
    GV *gv = TL_defoutgv;
    return (gv && isGV_with_GP(gv)) ? GvIOp(gv) : nullptr;
}

static void S_set_errno_value(SV *sv, int err)
{
    Tarn_sv_setnv(sv, (NV)err);
    const char *msg = err ? strerror(err) : "";
    STRLEN mlen = strlen(msg);
    while (mlen && isSPACE(msg[mlen - 1]))
        mlen--;
    Tarn_sv_setpvn(sv, msg, mlen);
    SvNV_set(sv, (NV)err);
    SvIV_set(sv, err);
    SvFLAGS(sv) |= SVf_NOK | SVp_NOK | SVf_IOK | SVp_IOK;
}

static void S_group_list(SV *sv, Gid_t first)
{
    Tarn_sv_setiv(sv, (IV)first);
    Tarn_sv_setpvf(sv, "%ld", (long)first);
    gid_t groups[1024];
    const int n = getgroups(1024, groups);
    for (int i = 0; i < n; i++)
        Tarn_sv_catpvf(sv, " %ld", (long)groups[i]);
    SvIV_set(sv, (IV)first);
    SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
}

/* ---- Get. ---- */

int Tarn_magic_get(SV *sv, MAGIC *mg)
{
    const char *name = mg->mg_ptr;
    const STRLEN len = (STRLEN)mg->mg_len;
    REGEXP *const rx = S_current_rx();
    const int saved_errno = errno;

    const I32 paren = S_capture_index(name, len);
    if (paren >= -2) {
        if (rx)
            RX_BODY(rx)->engine->numbered_buff_fetch(rx, paren, sv);
        else
            Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
        return 0;
    }

    switch (name[0]) {
    case '+':
    case '\016': /* ^N */
        if (len == 1) {
            const U32 p = !rx ? 0 : name[0] == '+' ? RX_BODY(rx)->lastparen : RX_BODY(rx)->lastcloseparen;
            if (p)
                RX_BODY(rx)->engine->numbered_buff_fetch(rx, (I32)p, sv);
            else
                Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
        }
        break;
    case '.':
        if (len == 1 && TL_last_in_gv && isGV_with_GP(TL_last_in_gv) && GvIOp(TL_last_in_gv))
            Tarn_sv_setiv(sv, IoLINES(GvIOp(TL_last_in_gv)));
        break;
    case '?':
        if (len == 1)
            Tarn_sv_setiv(sv, (IV)TL_statusvalue);
        break;
    case '^':
        if (len == 1) {
            IO *io = S_defout_io();
            if (io && IoTOP_NAME(io)) {
                Tarn_sv_setpv(sv, IoTOP_NAME(io));
            } else if (TL_defoutgv) {
                GV *egv = GvEGV(TL_defoutgv) ? GvEGV(TL_defoutgv) : TL_defoutgv;
                Tarn_sv_setpv(sv, GvNAME(egv));
                Tarn_sv_catpvn(sv, "_TOP", 4);
            }
        }
        break;
    case '~':
        if (len == 1) {
            IO *io = S_defout_io();
            if (io && IoFMT_NAME(io)) {
                Tarn_sv_setpv(sv, IoFMT_NAME(io));
            } else if (TL_defoutgv) {
                GV *egv = GvEGV(TL_defoutgv) ? GvEGV(TL_defoutgv) : TL_defoutgv;
                Tarn_sv_setpv(sv, GvNAME(egv));
            }
        }
        break;
    case '=':
        if (len == 1 && S_defout_io())
            Tarn_sv_setiv(sv, IoPAGE_LEN(S_defout_io()));
        break;
    case '-':
        if (len == 1 && S_defout_io())
            Tarn_sv_setiv(sv, IoLINES_LEFT(S_defout_io()));
        break;
    case '%':
        if (len == 1 && S_defout_io())
            Tarn_sv_setiv(sv, IoPAGE(S_defout_io()));
        break;
    case '|':
        if (len == 1) {
            IO *io = S_defout_io();
            Tarn_sv_setiv(sv, (io && (IoFLAGS(io) & IOf_FLUSH)) ? 1 : 0);
        }
        break;
    case '[':
        if (len == 1) {
            IV base = 0;
            if (CopHINTS(TL_curcop) & HINT_ARYBASE) {
                SV *v = Tarn_refcounted_he_fetch(TL_curcop->cop_hints_hash, nullptr, "$[", 2, 0, 0);
                base = v ? Tarn_sv_2iv_flags(v, 0) : 0;
            }
            Tarn_sv_setiv(sv, base);
        }
        break;
    case '\\':
        if (len == 1 && TL_ors_sv)
            Tarn_sv_copypv(sv, TL_ors_sv);
        break;
    case '!':
        if (len == 1)
            S_set_errno_value(sv, saved_errno);
        break;
    case '<':
        if (len == 1)
            Tarn_sv_setiv(sv, (IV)TL_uid);
        break;
    case '>':
        if (len == 1)
            Tarn_sv_setiv(sv, (IV)TL_euid);
        break;
    case '(':
        if (len == 1)
            S_group_list(sv, TL_gid);
        break;
    case ')':
        if (len == 1)
            S_group_list(sv, TL_egid);
        break;
    case '\001': /* ^A */
        if (len == 1)
            Tarn_sv_setsv_flags(sv, TL_bodytarget, 0);
        break;
    case '\003': /* ^C, ^CHILD_ERROR_NATIVE */
        if (len == 1)
            Tarn_sv_setiv(sv, (IV)TL_minus_c);
        else if (S_name_is(mg, "\003HILD_ERROR_NATIVE"))
            Tarn_sv_setiv(sv, (IV)TL_statusvalue_posix);
        break;
    case '\004': /* ^D */
        if (len == 1)
            Tarn_sv_setiv(sv, (IV)(TL_debug & 0x3feefff));
        break;
    case '\005': /* ^E, ^ENCODING */
        if (len == 1)
            S_set_errno_value(sv, saved_errno);
        else if (S_name_is(mg, "\005NCODING"))
            Tarn_sv_setsv_flags(sv, TL_encoding ? TL_encoding : &TL_sv_undef, 0);
        break;
    case '\006': /* ^F */
        if (len == 1)
            Tarn_sv_setiv(sv, (IV)TL_maxsysfd);
        break;
    case '\010': /* ^H */
        if (len == 1)
            Tarn_sv_setiv(sv, (IV)TL_hints);
        break;
    case '\011': /* ^I */
        if (len == 1) {
            if (TL_inplace)
                Tarn_sv_setpv(sv, TL_inplace);
            else
                Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
        }
        break;
    case '\017': /* ^O, ^OPEN */
        if (len == 1) {
            Tarn_sv_setpv(sv, TL_osname);
            if (TL_tainting)
                Tarn_sv_untaint(sv);
        } else if (S_name_is(mg, "\017PEN")) {
            Tarn_emulate_cop_io(&TL_compiling, sv);
        }
        break;
    case '\020': /* ^P */
        if (len == 1)
            Tarn_sv_setiv(sv, (IV)TL_tarndb);
        break;
    case '\023': /* ^S */
        if (len == 1) {
            if (TL_parser && Tarn_parser_active(TL_parser))
                Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
            else if (TL_in_eval)
                Tarn_sv_setiv(sv, (IV)(TL_in_eval & ~EVAL_INREQUIRE));
            else
                Tarn_sv_setiv(sv, 0);
        }
        break;
    case '\024': /* ^T, ^TAINT */
        if (len == 1)
            Tarn_sv_setiv(sv, (IV)TL_basetime);
        else if (S_name_is(mg, "\024AINT"))
            Tarn_sv_setiv(sv, TL_tainting ? ((TL_taint_warn || TL_unsafe) ? -1 : 1) : 0);
        break;
    case '\025': /* ^UNICODE, ^UTF8LOCALE, ^UTF8CACHE */
        if (S_name_is(mg, "\025NICODE"))
            Tarn_sv_setuv(sv, (UV)TL_unicode);
        else if (S_name_is(mg, "\025TF8LOCALE"))
            Tarn_sv_setuv(sv, (UV)TL_utf8locale);
        else if (S_name_is(mg, "\025TF8CACHE"))
            Tarn_sv_setiv(sv, (IV)TL_utf8cache);
        break;
    case '\027': /* ^W, ^WARNING_BITS */
        if (len == 1) {
            Tarn_sv_setiv(sv, (IV)(TL_dowarn & 1));
        } else if (S_name_is(mg, "\027ARNING_BITS")) {
            STRLEN *const w = TL_compiling.cop_warnings;
            if (w == pWARN_NONE) {
                Tarn_sv_setpvn(sv, WARN_NONEstring, WARNsize);
            } else if (w == pWARN_STD) {
                Tarn_sv_setpvn(sv, (TL_dowarn & 1) ? WARN_ALLstring : WARN_NONEstring, WARNsize);
            } else if (w == pWARN_ALL) {
                HV *const bits = Tarn_get_hv("warnings::Bits", 0);
                if (bits) {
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
        break;
    default:
        break;
    }
    errno = saved_errno;
    return 0;
}

/* ---- Set. ---- */

static void S_taint_after_id_change(void)
{
    if (TL_uid && (TL_euid != TL_uid || TL_egid != TL_gid))
        TL_tainting |= 1;
}

static void S_set_hint_value(const char *key, STRLEN klen, SV *value)
{
    HV *const hh = GvHV(TL_hintgv);
    SV **const svp = (SV **)Tarn_hv_common_key_len(hh, key, (I32)klen, HVACT_STORE | HVACT_SLOT, value, 0);
    if (svp && SvSMAGICAL(*svp))
        Tarn_mg_set(*svp);
}

int Tarn_magic_set(SV *sv, MAGIC *mg)
{
    const char *name = mg->mg_ptr;
    const STRLEN len = (STRLEN)mg->mg_len;
    REGEXP *const rx = S_current_rx();

    const I32 paren = S_capture_index(name, len);
    if (paren >= -2) {
        if (rx)
            RX_BODY(rx)->engine->numbered_buff_store(rx, paren, sv);
        else if (!TL_localizing)
            Tarn_croak("%s", TL_no_modify);
        return 0;
    }

    switch (name[0]) {
    case '.':
        if (len != 1)
            break;
        if (TL_localizing == 1)
            Tarn_save_sptr((SV **)&TL_last_in_gv);
        else if (TL_localizing != 2 && SvOK(sv) && TL_last_in_gv && isGV_with_GP(TL_last_in_gv)
                 && GvIOp(TL_last_in_gv))
            IoLINES(GvIOp(TL_last_in_gv)) = S_int_of(sv);
        break;
    case '?':
        if (len == 1) {
            const IV v = S_int_of(sv);
            TL_statusvalue = v == -1 ? -1 : (I32)((UV)v & 0xffff);
        }
        break;
    case '^':
    case '~':
        if (len == 1) {
            IO *io = S_defout_io();
            if (io) {
                char **namep = name[0] == '^' ? &IoTOP_NAME(io) : &IoFMT_NAME(io);
                GV **gvp = name[0] == '^' ? &IoTOP_GV(io) : &IoFMT_GV(io);
                Safefree(*namep);
                *namep = Tarn_savesvpv(sv);
                *gvp = Tarn_gv_fetchsv(sv, GVarg_ADD, SVt_PVIO);
            }
        }
        break;
    case '=':
        if (len == 1 && S_defout_io())
            IoPAGE_LEN(S_defout_io()) = S_int_of(sv);
        break;
    case '-':
        if (len == 1 && S_defout_io()) {
            const IV v = S_int_of(sv);
            IoLINES_LEFT(S_defout_io()) = v < 0 ? 0 : v;
        }
        break;
    case '%':
        if (len == 1 && S_defout_io())
            IoPAGE(S_defout_io()) = S_int_of(sv);
        break;
    case '|':
        if (len == 1) {
            IO *io = S_defout_io();
            if (!io)
                break;
            if (S_int_of(sv) == 0) {
                IoFLAGS(io) &= ~IOf_FLUSH;
            } else if (!(IoFLAGS(io) & IOf_FLUSH)) {
                if (IoOFP(io))
                    (void)Tarn_TarnIO_flush(IoOFP(io));
                IoFLAGS(io) |= IOf_FLUSH;
            }
        }
        break;
    case '[':
        if (len == 1) {
            const IV base = S_int_of(sv);
            if (base || (CopHINTS(&TL_compiling) & HINT_ARYBASE)) {
                TL_compiling.cop_hints |= HINT_ARYBASE;
                S_set_hint_value("$[", 2, Tarn_newSViv(base));
                TL_hints |= HINT_ARYBASE;
            }
        }
        break;
    case '\\':
        if (len == 1) {
            SvREFCNT_dec(TL_ors_sv);
            TL_ors_sv = (SvOK(sv) || SvGMAGICAL(sv)) ? Tarn_newSVsv(sv) : nullptr;
        }
        break;
    case '/':
        if (len == 1) {
            SvREFCNT_dec(TL_rs);
            TL_rs = Tarn_newSVsv(sv);
        }
        break;
    case ':':
        if (len == 1)
            TL_chopset = Tarn_sv_pvn_force_flags(sv, nullptr, SVarg_GET_MAGIC);
        break;
    case '!':
        if (len == 1)
            errno = SvIOK(sv) ? (int)SvIVX(sv) : SvOK(sv) ? (int)Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC) : 0;
        break;
    case '<':
        if (len == 1) {
            TL_uid = (Uid_t)S_int_of(sv);
            if (TL_delaymagic) {
                TL_delaymagic |= DM_RUID;
                break;
            }
            (void)setreuid(TL_uid, (Uid_t)-1);
            TL_uid = getuid();
            S_taint_after_id_change();
        }
        break;
    case '>':
        if (len == 1) {
            TL_euid = (Uid_t)S_int_of(sv);
            if (TL_delaymagic) {
                TL_delaymagic |= DM_EUID;
                break;
            }
            (void)seteuid(TL_euid);
            TL_euid = geteuid();
            S_taint_after_id_change();
        }
        break;
    case '(':
        if (len == 1) {
            TL_gid = (Gid_t)S_int_of(sv);
            if (TL_delaymagic) {
                TL_delaymagic |= DM_RGID;
                break;
            }
            (void)setregid(TL_gid, (Gid_t)-1);
            TL_gid = getgid();
            S_taint_after_id_change();
        }
        break;
    case ')':
        if (len == 1) {
            const char *p = Tarn_sv_2pv_flags(sv, nullptr, SVarg_GET_MAGIC);
            while (isSPACE(*p))
                ++p;
            TL_egid = (Gid_t)atol(p);
            long maxgrp = sysconf(_SC_NGROUPS_MAX);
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
            if (count)
                (void)setgroups((size_t)count, gary);
            Safefree(gary);
            if (TL_delaymagic) {
                TL_delaymagic |= DM_EGID;
                break;
            }
            (void)setegid(TL_egid);
            TL_egid = getegid();
            S_taint_after_id_change();
        }
        break;
    case '0':
        if (len == 1 && TL_origalen > 1) {
            STRLEN slen;
            const char *s = Tarn_sv_pvn_force_flags(sv, &slen, SVarg_GET_MAGIC);
            const STRLEN area = (STRLEN)TL_origalen;
            char *const argv0 = TL_origargv[0];
            if (slen >= area - 1) {
                memcpy(argv0, s, area - 1);
            } else {
                memcpy(argv0, s, slen);
                argv0[slen] = '\0';
                memset(argv0 + slen + 1, ' ', area - slen - 1);
            }
            argv0[area - 1] = '\0';
            for (int i = 1; i < TL_origargc; i++)
                TL_origargv[i] = nullptr;
        }
        break;
    case '\001': /* ^A */
        if (len == 1)
            Tarn_sv_setsv_flags(TL_bodytarget, sv, 0);
        break;
    case '\003': /* ^C */
        if (len == 1)
            TL_minus_c = (bool)(S_int_of(sv) & 0xff);
        break;
    case '\004': /* ^D */
        if (len == 1)
            TL_debug = (U32)S_int_of(sv) | 0x80000000U;
        break;
    case '\005': /* ^E, ^ENCODING */
        if (len == 1) {
            errno = (int)S_int_of(sv);
        } else if (S_name_is(mg, "\005NCODING")) {
            SvREFCNT_dec(TL_encoding);
            TL_encoding = (SvOK(sv) || SvGMAGICAL(sv)) ? Tarn_newSVsv(sv) : nullptr;
        }
        break;
    case '\006': /* ^F */
        if (len == 1)
            TL_maxsysfd = (I32)S_int_of(sv);
        break;
    case '\010': /* ^H */
        if (len == 1)
            TL_hints = (U32)S_int_of(sv);
        break;
    case '\011': /* ^I */
        if (len == 1) {
            Safefree(TL_inplace);
            TL_inplace = SvOK(sv) ? Tarn_savesvpv(sv) : nullptr;
        }
        break;
    case '\017': /* ^O, ^OPEN */
        if (len == 1) {
            Safefree(TL_osname);
            TL_osname = nullptr;
            if (SvOK(sv)) {
                Tarn_taint_proper("Insecure dependency in %s%s", "assigning to $^O");
                TL_osname = Tarn_savesvpv(sv);
            }
        } else if (S_name_is(mg, "\017PEN")) {
            STRLEN slen;
            const char *const start = Tarn_sv_2pv_flags(sv, &slen, SVarg_GET_MAGIC);
            const char *const nul = (const char *)memchr(start, '\0', slen);
            const STRLEN inlen = nul ? (STRLEN)(nul - start) : slen;
            const char *const out = nul ? nul + 1 : start + slen;
            const STRLEN outlen = nul ? slen - inlen - 1 : 0;
            SV *outsv = Tarn_newSVpvn_flags(out, outlen, SvUTF8(sv));
            S_set_hint_value("open>", 5, outsv);
            SV *insv = Tarn_newSVpvn_flags(start, inlen, SvUTF8(sv));
            S_set_hint_value("open<", 5, insv);
            TL_compiling.cop_hints |= HINT_LEXICAL_IO_IN | HINT_LEXICAL_IO_OUT;
            TL_hints |= HINT_LEXICAL_IO_IN | HINT_LEXICAL_IO_OUT;
        }
        break;
    case '\020': /* ^P */
        if (len == 1) {
            TL_tarndb = (U32)S_int_of(sv);
            if (TL_tarndb && !TL_DBsingle)
                Tarn_init_debugger();
        }
        break;
    case '\024': /* ^T */
        if (len == 1)
            TL_basetime = (Time_t)S_int_of(sv);
        break;
    case '\025': /* ^UTF8CACHE */
        if (S_name_is(mg, "\025TF8CACHE"))
            TL_utf8cache = (signed char)S_int_of(sv);
        break;
    case '\027': /* ^W, ^WARNING_BITS */
        if (len == 1) {
            if (!(TL_dowarn & (G_WARN_ALL_ON | G_WARN_ALL_OFF))) {
                if (S_int_of(sv))
                    TL_dowarn |= G_WARN_ON;
                else
                    TL_dowarn &= ~G_WARN_ON;
            }
        } else if (S_name_is(mg, "\027ARNING_BITS")) {
            if (TL_dowarn & (G_WARN_ALL_ON | G_WARN_ALL_OFF))
                break;
            STRLEN *const oldw = TL_compiling.cop_warnings;
            const bool oldreal = oldw != pWARN_NONE && oldw != pWARN_STD && oldw != pWARN_ALL;
            if (!SvPOK(sv) && TL_localizing) {
                Tarn_sv_setpvn(sv, WARN_NONEstring, WARNsize);
                if (oldreal)
                    free(oldw);
                TL_compiling.cop_warnings = pWARN_NONE;
                break;
            }
            STRLEN blen;
            const char *const bits = Tarn_sv_2pv_flags(sv, &blen, SVarg_GET_MAGIC);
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
            if (oldreal && oldw != neww)
                free(oldw);
            TL_compiling.cop_warnings = neww;
        }
        break;
    default:
        break;
    }
    return 0;
}

/* ---- @- and @+. ---- */

U32 Tarn_magic_regdata_cnt(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    REGEXP *const rx = S_current_rx();
    if (!rx)
        return (U32)-1;
    const struct regexp *const r = RX_BODY(rx);
    if (mg->mg_obj)
        return r->nparens;
    I32 paren = (I32)r->lastparen;
    while (paren >= 0 && (r->offs[paren].start == -1 || r->offs[paren].end == -1))
        paren--;
    return (U32)paren;
}

int Tarn_magic_regdatum_get(SV *sv, MAGIC *mg)
{
    REGEXP *const rx = S_current_rx();
    if (!rx)
        return 0;
    const struct regexp *const r = RX_BODY(rx);
    const I32 paren = mg->mg_len;
    if (paren < 0 || (U32)paren > r->nparens)
        return 0;
    const I32 s = (I32)r->offs[paren].start;
    const I32 t = (I32)r->offs[paren].end;
    if (s == -1 || t == -1)
        return 0;
    I32 i = mg->mg_obj ? t : s;
    if (i > 0 && RX_MATCH_UTF8(rx) && r->subbeg) {
        const U8 *const b = (const U8 *)r->subbeg;
        i = (I32)Tarn_utf8_length(b, b + i);
    }
    Tarn_sv_setiv(sv, i);
    return 0;
}

int Tarn_magic_regdatum_set(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    TARN_UNUSED(mg);
    Tarn_croak("%s", TL_no_modify);
}

/* ---- ${^OPEN}. ---- */

void Tarn_emulate_cop_io(const COP *c, SV *sv)
{
    if (!(CopHINTS(c) & (HINT_LEXICAL_IO_IN | HINT_LEXICAL_IO_OUT))) {
        Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
        return;
    }
    Tarn_sv_setpvn(sv, "", 0);
    SvUTF8_off(sv);
    if (CopHINTS(c) & HINT_LEXICAL_IO_IN) {
        SV *const val = Tarn_refcounted_he_fetch(c->cop_hints_hash, nullptr, "open<", 5, 0, 0);
        if (val && SvOK(val))
            Tarn_sv_catsv_flags(sv, val, SVarg_GET_MAGIC);
    }
    Tarn_sv_catpvn(sv, "", 1);
    if (CopHINTS(c) & HINT_LEXICAL_IO_OUT) {
        SV *const val = Tarn_refcounted_he_fetch(c->cop_hints_hash, nullptr, "open>", 5, 0, 0);
        if (val && SvOK(val))
            Tarn_sv_catsv_flags(sv, val, SVarg_GET_MAGIC);
    }
}
