// pp_require.cpp: require and do FILE: version checks, the search of @INC with its directories and hooks,
// the compiled-module preference, the record in %INC, and the source filter that serves hooks.
#include <errno.h>
#include <sys/stat.h>

#include "tarn.h"
#include "toke.h"
#include "op_build.h"
#include "pp.h"

/* %INC and @INC, made empty when missing. */
static GV *S_inc_gv(void)
{
    if (!TL_incgv)
        TL_incgv = (GV *)SvREFCNT_inc(Tarn_gv_fetchpvn_flags("INC", 3, GVarg_ADD | GVarg_NOTQUAL, SVt_PVAV));
    return TL_incgv;
}

static HV *S_inc_hv(void)
{
    GV *const gv = S_inc_gv();
    return GvHV(gv) ? GvHV(gv) : GvHV(Tarn_gv_add_by_type(gv, SVt_PVHV));
}

static AV *S_inc_av(void)
{
    GV *const gv = S_inc_gv();
    return GvAV(gv) ? GvAV(gv) : GvAV(Tarn_gv_add_by_type(gv, SVt_PVAV));
}

/* ---- Version operands. ---- */

/* The running interpreter's version as a version object, made one on first use. */
static SV *S_running_version(void)
{
    SV *const running = TL_patchlevel;
    if (!(SvROK(running) && SvOBJECT(SvRV(running)) && Tarn_sv_derived_from(running, "version")))
        (void)Tarn_upg_version(running, true);
    return running;
}

static SV *S_normal(SV *version)
{
    return Tarn_sv_2mortal(Tarn_vnormal(version));
}

/* The component at index i of a version's array, 0 when it is missing. */
static IV S_component(SV *version, I32 i)
{
    HV *const hv = (HV *)SvRV(version);
    SV **const avp = hv_fetch(hv, "version", 7, 0);
    if (!avp || !SvROK(*avp))
        return 0;
    SV **const svp = Tarn_av_fetch((AV *)SvRV(*avp), i, 0);
    return svp ? SvIV(*svp) : 0;
}

static I32 S_components(SV *version)
{
    HV *const hv = (HV *)SvRV(version);
    SV **const avp = hv_fetch(hv, "version", 7, 0);
    return avp && SvROK(*avp) ? Tarn_av_len((AV *)SvRV(*avp)) + 1 : 0;
}

static bool S_has_key(SV *version, const char *key)
{
    return hv_exists((HV *)SvRV(version), key, (I32)strlen(key));
}

/* require VERSION and use VERSION: the running interpreter must be at least that recent (for no VERSION,
   older). A use of 5.9.5 or later loads the matching feature bundle; of 5.11 or later, turns strict on. */
static OP *S_require_version(SV *sv)
{
    SV *const req = Tarn_sv_2mortal(Tarn_new_version(sv));
    SV *const running = S_running_version();
    const OP *const kid = cUNOPx(TL_op)->op_first;
    const bool is_no = kid && kid->op_type == OP_CONST && (kid->op_private & OPpCONST_NOVER);

    if (is_no) {
        if (Tarn_vcmp(req, running) <= 0)
            Tarn_die("Tarns since %-p too modern--this is %-p, stopped", S_normal(req), S_normal(running));
    } else if (Tarn_vcmp(req, running) > 0) {
        SV **const origp = hv_fetch((HV *)SvRV(req), "original", 8, 0);
        const char *const orig = origp ? SvPV_nolen(*origp) : "";
        if (S_component(req, 0) > 5 || S_has_key(req, "qv") || S_components(req) > 2 || strstr(orig, ".0")) {
            Tarn_die("Tarn %-p required--this is only %-p, stopped", S_normal(req), S_normal(running));
        }
        /* A two-part decimal such as 5.10 was most likely meant as v5.10.0. */
        IV second = S_component(req, 1);
        second = second >= 600 ? second / 100 : second / 10;
        SV *const hint = Tarn_sv_2mortal(Tarn_newSVpvf("v%d.%d.0", (int)S_component(req, 0), (int)second));
        SV *const hintv = Tarn_sv_2mortal(Tarn_new_version(hint));
        Tarn_die("Tarn %-p required (did you mean %-p?)--this is only %-p, stopped", S_normal(req),
                 S_normal(hintv), S_normal(running));
    }

    if (TL_compcv && !is_no) {
        SV *const bundles = Tarn_sv_2mortal(Tarn_newSVnv(5.009005));
        if (Tarn_vcmp(req, Tarn_sv_2mortal(Tarn_new_version(bundles))) >= 0) {
            SV *const importsv = S_normal(req);
            SvPVX(importsv)[0] = ':';
            ENTER;
            Tarn_load_module(0, Tarn_newSVpvn("feature", 7), nullptr, Tarn_newSVsv(importsv), nullptr);
            LEAVE;
        }
        SV *const strict_from = Tarn_sv_2mortal(Tarn_newSVnv(5.011));
        if (Tarn_vcmp(req, Tarn_sv_2mortal(Tarn_new_version(strict_from))) >= 0)
            TL_hints |= HINT_STRICT_REFS | HINT_STRICT_SUBS | HINT_STRICT_VARS;
    }

    dSP;
    XPUSHs(&TL_sv_yes);
    PUTBACK;
    return TL_op->op_next;
}

/* ---- Finding and opening the file. ---- */

static bool S_path_is_absolute(const char *name)
{
    return name[0] == '/' || (name[0] == '.' && (name[1] == '/' || (name[1] == '.' && name[2] == '/')));
}

/* Neither a directory nor a block device is read as source. */
static TarnIO S_check_type_and_open(const char *path)
{
    struct stat st;
    if (stat(path, &st) < 0)
        return nullptr;
    if (S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    return TarnIO_open(path, "r");
}

/* A module's compiled form, Foo.tmc beside Foo.tmd, is read in its place when it exists; a directory of
   that name makes the load fail rather than fall back to the source. The compiled name is tried in the
   scratch value itself, which holds the source's name again afterwards. */
static TarnIO S_doopen_tmd(SV *namesv)
{
    const STRLEN len = SvCUR(namesv);
    char *const name = SvPVX(namesv);
    if (len > 4 && memEQ(name + len - 4, ".tmd", 4)) {
        struct stat st;
        name[len - 1] = 'c';
        const bool compiled = stat(name, &st) >= 0;
        TarnIO const handle = compiled ? S_check_type_and_open(name) : nullptr;
        name[len - 1] = 'd';
        if (compiled)
            return handle;
    }
    return S_check_type_and_open(name);
}

/* ---- The source filter of hooks: a cache of text, a handle read line by line, a filter sub. ---- */

#define FILTER_HAS_FILE(datasv) IoLINES(datasv)
#define FILTER_STATE(datasv) IoTOP_GV(datasv)
#define FILTER_SUB(datasv) IoBOTTOM_GV(datasv)

static void S_filter_release(SV *datasv)
{
    FILTER_HAS_FILE(datasv) = 0;
    SV *const state = (SV *)FILTER_STATE(datasv);
    SV *const sub = (SV *)FILTER_SUB(datasv);
    FILTER_STATE(datasv) = nullptr;
    FILTER_SUB(datasv) = nullptr;
    SvREFCNT_dec(state);
    SvREFCNT_dec(sub);
}

static I32 S_run_user_filter(int idx, SV *buf_sv, int maxlen)
{
    SV *const datasv = TL_parser && TL_parser->filters ? AvARRAY(TL_parser->filters)[idx] : nullptr;
    if (!datasv)
        return -1;
    const bool has_file = FILTER_HAS_FILE(datasv);
    SV *const state = (SV *)FILTER_STATE(datasv);
    SV *const sub = (SV *)FILTER_SUB(datasv);
    I32 status = 0;
    bool read_from_cache = false;

    /* What the cache holds goes first, a line or a block at a time. */
    if (SvOK(datasv) && SvPOK(datasv)) {
        const char *const cache_p = SvPVX(datasv);
        const STRLEN cache_len = SvCUR(datasv);
        STRLEN take = 0;
        if (maxlen > 0) {
            if (cache_len >= (STRLEN)maxlen)
                take = (STRLEN)maxlen;
        } else {
            const char *const nl = (const char *)memchr(cache_p, '\n', cache_len);
            if (nl)
                take = (STRLEN)(nl - cache_p) + 1;
        }
        if (take) {
            Tarn_sv_catpvn(buf_sv, cache_p, take);
            Tarn_sv_chop(datasv, cache_p + take);
            return 1;
        }
        Tarn_sv_catpvn(buf_sv, cache_p, cache_len);
        if (maxlen > 0)
            maxlen -= (int)cache_len;
        if (SvOOK(datasv))
            Tarn_sv_backoff(datasv);
        SvOK_off(datasv);
        read_from_cache = true;
    }

    SV *const upstream = (SvOK(buf_sv) && SvCUR(buf_sv)) || SvGMAGICAL(buf_sv) ? Tarn_sv_newmortal() : buf_sv;
    SvUPGRADE(upstream, SVt_PV);
    if (!SvPOK(upstream))
        Tarn_sv_setpvn(upstream, "", 0);

    if (has_file)
        status = Tarn_filter_read(idx + 1, upstream, 0);

    if (sub && status >= 0) {
        dSP;
        ENTER;
        SAVETMPS;
        Tarn_save_sptr(&GvSV(TL_defgv));
        GvSV(TL_defgv) = SvREFCNT_inc(upstream);
        PUSHMARK(sp);
        XPUSHs(Tarn_sv_2mortal(Tarn_newSViv(0)));
        if (state)
            XPUSHs(state);
        PUTBACK;
        const I32 count = Tarn_call_sv(sub, G_SCALAR);
        SPAGAIN;
        if (count > 0) {
            SV *const out = POPs;
            if (SvOK(out))
                status = (I32)SvIV(out);
        }
        PUTBACK;
        FREETMPS;
        LEAVE;
    }

    if (SvOK(upstream)) {
        const char *const got = SvPVX(upstream);
        const STRLEN got_len = SvCUR(upstream);
        const char *cut = nullptr;
        if (maxlen > 0) {
            if (got_len > (STRLEN)maxlen)
                cut = got + maxlen;
        } else {
            const char *const nl = (const char *)memchr(got, '\n', got_len);
            if (nl && nl + 1 < got + got_len)
                cut = nl + 1;
        }
        if (cut) {
            /* The rest waits in the cache for the next call. */
            Tarn_sv_setpvn(datasv, cut, (STRLEN)(got + got_len - cut));
            if (SvUTF8(upstream))
                SvUTF8_on(datasv);
            SvCUR_set(upstream, (STRLEN)(cut - got));
            SvPVX(upstream)[SvCUR(upstream)] = '\0';
            if (status == 0)
                status = 1;
        }
    }

    if (upstream != buf_sv && (SvOK(upstream) || SvGMAGICAL(upstream)))
        Tarn_sv_catsv_flags(buf_sv, upstream, SVarg_GET_MAGIC);

    if (status <= 0) {
        S_filter_release(datasv);
        Tarn_filter_del(S_run_user_filter);
    }
    return status == 0 && read_from_cache ? 1 : status;
}

/* What a hook gave: a text to start with, a handle to read, a filter sub with its state. */
struct hook_source {
    TarnIO handle;
    SV *cache;
    SV *sub;
    SV *state;
    bool has_file;
};

static void S_hook_source_release(struct hook_source *src)
{
    SvREFCNT_dec(src->cache);
    SvREFCNT_dec(src->sub);
    SvREFCNT_dec(src->state);
    src->cache = src->sub = src->state = nullptr;
    src->has_file = false;
}

/* Calls one hook of @INC with itself and the name; the values it returns say where the text comes from. */
static void S_call_hook(SV *dirsv, SV *loader, SV *namesv, struct hook_source *src)
{
    dSP;
    ENTER;
    SAVETMPS;
    EXTEND(sp, 2);
    PUSHMARK(sp);
    PUSHs(dirsv);
    PUSHs(namesv);
    PUTBACK;
    I32 count;
    if (SvROK(loader) && SvOBJECT(SvRV(loader))) {
        /* the invocant is the object itself */
        count = Tarn_call_method("INC", G_ARRAY);
    } else {
        count = Tarn_call_sv(loader, G_ARRAY);
    }
    SPAGAIN;
    if (count > 0) {
        SV **const results = sp - count + 1;
        I32 i = 0;
        SV *arg = results[i++];
        if (SvROK(arg) && SvTYPE(SvRV(arg)) <= SVt_PVLV && !isGV_with_GP(SvRV(arg))) {
            src->cache = SvREFCNT_inc(SvRV(arg));
            if (i < count)
                arg = results[i++];
        }
        if (SvROK(arg) && isGV_with_GP(SvRV(arg)))
            arg = SvRV(arg);
        if (isGV_with_GP(arg)) {
            IO *const io = GvGP((GV *)arg) ? GvIOp((GV *)arg) : nullptr;
            src->has_file = true;
            if (io) {
                src->handle = IoIFP(io);
                if (IoOFP(io) && IoOFP(io) != IoIFP(io))
                    (void)Tarn_TarnIO_close(IoOFP(io));
                IoIFP(io) = nullptr;
                IoOFP(io) = nullptr;
            }
            if (i < count)
                arg = results[i++];
        }
        if (SvROK(arg) && SvTYPE(SvRV(arg)) == SVt_PVCV) {
            src->sub = SvREFCNT_inc(arg);
            if (i < count)
                src->state = SvREFCNT_inc(results[i]);
        }
        if (!src->handle && (src->cache || src->sub))
            src->handle = TarnIO_open("/dev/null", "r");
        sp = results - 1;
    }
    PUTBACK;
    FREETMPS;
    LEAVE;
}

/* "Can't locate" with what was tried: the system's reason when no handle was left, else @INC. The name is
   copied whole, NUL bytes and all. */
static void S_not_found(SV *namesv, bool searched, int open_errno)
{
    STRLEN len;
    const char *const name = SvPV(namesv, len);
    SV *const msg = Tarn_sv_2mortal(Tarn_newSVpvn("Can't locate ", 13));
    Tarn_sv_catpvn(msg, name, len);
    if (open_errno == EMFILE) {
        Tarn_sv_catpvf(msg, ":   %s", strerror(open_errno));
    } else if (searched) {
        const bool h = len > 2 && memEQ(name + len - 2, ".h", 2);
        const bool th = len > 3 && memEQ(name + len - 3, ".th", 3);
        Tarn_sv_catpvf(msg, " in @INC%s%s (@INC contains:", h ? " (change .h to .th maybe?)" : "",
                       th ? " (did you run hdrconv?)" : "");
        AV *const inc = S_inc_av();
        for (I32 i = 0; i <= Tarn_av_len(inc); i++) {
            SV **const svp = Tarn_av_fetch(inc, i, 0);
            Tarn_sv_catpvn(msg, " ", 1);
            if (svp)
                Tarn_sv_catsv_flags(msg, *svp, SVarg_GET_MAGIC);
        }
        Tarn_sv_catpvn(msg, ")", 1);
    }
    Tarn_die("%-p", msg);
}

OP *Tarn_pp_require(void)
{
    dSP;
    const I32 gimme = OP_GIMME(TL_op);
    const bool is_require = TL_op->op_type == OP_REQUIRE;
    SV *const sv = POPs;
    PUTBACK;

    if (is_require && (SvNIOKp(sv) || SvVOK(sv)))
        return S_require_version(sv);

    STRLEN len;
    const char *const name = SvPV(sv, len);
    if (!name || !len)
        Tarn_die("Null filename used");
    if (TL_tainting)
        Tarn_taint_proper(nullptr, "require");

    HV *const inc_hv = S_inc_hv();
    if (is_require) {
        SV **const svp = hv_fetch(inc_hv, name, (I32)len, 0);
        if (svp) {
            if (*svp != &TL_sv_undef) {
                dSP;
                XPUSHs(&TL_sv_yes);
                PUTBACK;
                return TL_op->op_next;
            }
            Tarn_die("Attempt to reload %s aborted.\nCompilation failed in require", name);
        }
    }

    /* A name holding a NUL byte names no file that open could reach: it is looked for nowhere. */
    const bool openable = !memchr(name, '\0', len);
    struct hook_source src = {nullptr, nullptr, nullptr, nullptr, false};
    SV *hook_sv = nullptr;
    const char *tryname = name;
    bool searched = false;
    int open_errno = 0;
    SV *const namesv = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));

    if (openable && S_path_is_absolute(name)) {
        Tarn_sv_setpvn(namesv, name, len);
        src.handle = S_doopen_tmd(namesv);
        open_errno = errno;
    }
    if (openable && !src.handle) {
        AV *const inc = S_inc_av();
        searched = true;
        for (I32 i = 0; i <= Tarn_av_len(inc); i++) {
            SV **const dirp = Tarn_av_fetch(inc, i, 1);
            SV *const dirsv = *dirp;
            if (SvGMAGICAL(dirsv))
                (void)Tarn_mg_get(dirsv);
            if (SvROK(dirsv)) {
                SV *loader = dirsv;
                if (SvTYPE(SvRV(loader)) == SVt_PVAV && !SvOBJECT(SvRV(loader))) {
                    SV **const firstp = Tarn_av_fetch((AV *)SvRV(loader), 0, 1);
                    loader = *firstp;
                    if (SvGMAGICAL(loader))
                        (void)Tarn_mg_get(loader);
                }
                Tarn_sv_setpvf(namesv, "/loader/0x%lx/%s", (unsigned long)(UV)SvRV(dirsv), name);
                tryname = SvPVX(namesv);
                S_call_hook(dirsv, loader, sv, &src);
                SV **const entry = hv_fetch(inc_hv, name, (I32)len, 0);
                if (entry && SvOK(*entry))
                    tryname = SvPV_nolen(*entry);
                if (src.handle) {
                    hook_sv = dirsv;
                    break;
                }
                S_hook_source_release(&src);
                continue;
            }
            if (S_path_is_absolute(name))
                continue;
            STRLEN dirlen = 0;
            const char *const dir = SvOK(dirsv) ? SvPV(dirsv, dirlen) : "";
            SvGROW(namesv, dirlen + len + 2);
            Tarn_sv_setpvn(namesv, dir, dirlen);
            Tarn_sv_catpvn(namesv, "/", 1);
            Tarn_sv_catpvn(namesv, name, len);
            if (TL_tainting)
                Tarn_taint_proper(nullptr, "require");
            src.handle = S_doopen_tmd(namesv);
            if (src.handle) {
                tryname = SvPVX(namesv);
                if (tryname[0] == '.' && tryname[1] == '/') {
                    tryname += 2;
                    while (*tryname == '/')
                        tryname++;
                }
                break;
            }
            open_errno = errno;
            if (open_errno == EMFILE)
                break;
        }
    }

    /* The file being compiled, for the messages of its compile and the statements it makes. */
    Tarn_save_generic_svref((SV **)&CopFILEGV(&TL_compiling));
    CopFILEGV(&TL_compiling) = (GV *)SvREFCNT_inc(Tarn_gv_fetchfile(src.handle ? tryname : name));

    if (!src.handle) {
        if (!is_require) {
            errno = openable ? open_errno : ENOENT;
            dSP;
            XPUSHs(&TL_sv_undef);
            PUTBACK;
            return TL_op->op_next;
        }
        S_not_found(sv, searched, open_errno);
    }
    errno = 0;

    /* Recorded before the compile, so that a require of the same name from inside finds it. */
    if (!hook_sv) {
        (void)hv_store(inc_hv, name, (I32)len, Tarn_newSVpv(tryname, 0), 0);
    } else if (!hv_exists(inc_hv, name, (I32)len)) {
        (void)hv_store(inc_hv, name, (I32)len, SvREFCNT_inc(hook_sv), 0);
    }

    ENTER;
    SAVETMPS;
    Tarn_lex_start(nullptr, src.handle, true);
    SAVEHINTS();
    TL_hints = 0;
    if (TL_compiling.cop_hints_hash) {
        Tarn_refcounted_he_free(TL_compiling.cop_hints_hash);
        TL_compiling.cop_hints_hash = nullptr;
    }
    Tarn_hv_clear(GvHV(TL_hintgv));
    SAVECOPWARNINGS(&TL_compiling);
    if (TL_dowarn & G_WARN_ALL_ON)
        TL_compiling.cop_warnings = pWARN_ALL;
    else if (TL_dowarn & G_WARN_ALL_OFF)
        TL_compiling.cop_warnings = pWARN_NONE;
    else
        TL_compiling.cop_warnings = pWARN_STD;

    if (src.sub || src.cache) {
        SV *const datasv = Tarn_filter_add(S_run_user_filter, src.cache);
        FILTER_HAS_FILE(datasv) = src.has_file;
        FILTER_STATE(datasv) = (GV *)src.state;
        FILTER_SUB(datasv) = (GV *)src.sub;
    }

    CX_FRAME *cx;
    PUSHBLOCK(cx, CXt_EVAL, TL_stack_sp);
    open_context_eval(cx, name);
    cx->cx_blk.u.cx_eval.return_op = TL_op->op_next;
    Tarn_save_I32((I32 *)&CopLINE(&TL_compiling));
    CopLINE_set(&TL_compiling, 0);

    /* The requiring code's source encoding does not reach the file. */
    SV *const encoding = TL_encoding;
    TL_encoding = nullptr;
    SAVESPTR(TL_encoding);
    TL_encoding = nullptr;
    const bool compiled = Tarn_doeval(gimme, nullptr, nullptr, TL_curcop->cop_seq);
    TL_encoding = encoding;
    if (!compiled)
        return TL_op->op_next;
    return TL_top_env->je_mustcatch ? Tarn_docatch(TL_eval_start) : TL_eval_start;
}
