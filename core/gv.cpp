// gv.cpp: globs and package stashes: finding and creating globs by name, the special names, glob bodies,
// full names, file globs, generated globs, the used-once check and the downgrade of dead globs.
#include "tarn.h"
#include "op_build.h"
#include "gv.h"
#include "mg_vars.h"

/* ---- Hash access used here: all through the one hash engine. ---- */

static SV **S_stash_fetch(HV *stash, const char *key, I32 klen, bool lval)
{
    // With lval set, a missing key is entered and its new slot returned; without it, a missing key
    // gives null. The result is the address of the value inside the hash, so a caller can turn the
    // entry into a glob in place.
    return (SV **)Tarn_hv_common_key_len(stash, key, klen, lval ? (HVACT_LVALUE | HVACT_SLOT) : HVACT_SLOT,
                                         nullptr, 0);
}

/* A name buffer for "name::" and "_<name": on the stack when short, else on the heap (freed by the caller). */
struct namebuf {
    // Holds names of up to 127 bytes plus the closing NUL. As p may point into this array, the
    // struct must not be copied or moved between filling and freeing.
    char small[128];
    char *p;
};

// Joins the three pieces by length, so name need not end in a NUL; the central lookup relies on
// this when it passes a slice out of a longer name. "Foo" with suffix "::" gives a total of 5 and
// needs 6 bytes, so it stays on the stack; a total of 128 goes to the heap.
static char *S_namebuf_fill(struct namebuf *nb, const char *prefix, STRLEN plen, const char *name, STRLEN len,
                            const char *suffix, STRLEN slen)
{
    const STRLEN total = plen + len + slen;
    nb->p = total + 1 <= sizeof nb->small ? nb->small : (char *)Tarn_safesysmalloc(total + 1);
    memcpy(nb->p, prefix, plen);
    memcpy(nb->p + plen, name, len);
    memcpy(nb->p + plen + len, suffix, slen);
    nb->p[total] = '\0';
    return nb->p;
}

// Comparing p with the inline array tells which storage was used, so no extra flag is kept. It
// must run after the last use of the built name, on each path that leaves the caller.
static void S_namebuf_free(struct namebuf *nb)
{
    if (nb->p != nb->small)
        Safefree(nb->p);
}

/* ---- Glob bodies. ---- */

GP *Tarn_newGP(GV *gv)
{
    GP *gp;
    Newxz(gp, 1, GP);
    // The new body starts with one holder. The pointer back to the glob takes no count, so it has
    // to be cleared when that glob lets go of the body.
    gp->gp_refcnt = 1;
    gp->gp_egv = gv;
    gp->gp_line = TL_curcop ? CopLINE(TL_curcop) : 0;
    // The file name stays empty when there is no current statement or its file glob has no scalar
    // yet. The name is then kept as a shared key, so the body does not depend on the file glob
    // living on; Tarn_gp_free gives that share back.
    const char *file = "";
    STRLEN len = 0;
    if (TL_curcop && CopFILEGV(TL_curcop) && isGV_with_GP(CopFILEGV(TL_curcop)) && GvSV(CopFILEGV(TL_curcop))) {
        SV *fsv = GvSV(CopFILEGV(TL_curcop));
        file = Tarn_sv_2pv_flags(fsv, &len, 0);
    }
    gp->gp_file_hek = Tarn_share_hek(file, (I32)len, Tarn_hash_oaat(file, len, (U32)TL_hash_seed));
    return gp;
}

// Adds one holder to a body that another glob is about to share and hands the same pointer back,
// so the caller can store the result directly. Null passes through unchanged.
GP *Tarn_gp_ref(GP *gp)
{
    if (!gp)
        return nullptr;
    gp->gp_refcnt++;
    /* a call may have done without @_ only while no other name reaches the glob's array (the main package
       is there exactly while the interpreter's globs are) */
    if (TL_defstash && TL_defgv && gp == GvGP(TL_defgv))
        Tarn_sub_argv_shared();
    if (gp->gp_cv && gp->gp_cvgen) {
        /* A cached method is not shared by the new alias. */
        SvREFCNT_dec(gp->gp_cv);
        gp->gp_cv = nullptr;
        gp->gp_cvgen = 0;
    }
    return gp;
}

// Takes one glob's hold off its body. While other holders remain, only this glob is detached; the
// last holder releases the contents and then the body itself.
void Tarn_gp_free(GV *gv)
{
    if (!gv || !isGV_with_GP(gv))
        return;
    GP *gp = GvGP(gv);
    if (!gp)
        return;
    // A count already at zero means more releases than holders. Going on would release the
    // contents a second time, so this path only warns.
    if (gp->gp_refcnt == 0) {
        if (Tarn_ckwarn_d(WARN_INTERNAL))
            Tarn_warner(WARN_INTERNAL, "Attempt to free unreferenced glob pointers");
        return;
    }
    if (--gp->gp_refcnt > 0) {
        // The body outlives this glob, so its effective glob must not go on naming it. With null
        // here, Tarn_gv_efullname4 falls back to the glob it was asked about.
        if (gp->gp_egv == gv)
            gp->gp_egv = nullptr;
        GvGP(gv) = nullptr;
        return;
    }
    if (gp->gp_file_hek)
        Tarn_unshare_hek(gp->gp_file_hek);
    SvREFCNT_dec(gp->gp_sv);
    SvREFCNT_dec(gp->gp_av);
    // If the hash is a named package, its entry in the stash cache is dropped first. This has to
    // come before the count is released, because the name is read from the hash itself.
    if (gp->gp_hv && SvTYPE(gp->gp_hv) == SVt_PVHV) {
        const char *hvname = Tarn_hv_name(gp->gp_hv);
        if (hvname && TL_stashcache)
            (void)Tarn_hv_common_key_len(TL_stashcache, hvname, (I32)strlen(hvname), HVACT_DELETE | HVACT_DISCARD,
                                         nullptr, 0);
        SvREFCNT_dec(gp->gp_hv);
    }
    SvREFCNT_dec(gp->gp_io);
    SvREFCNT_dec(gp->gp_cv);
    SvREFCNT_dec(gp->gp_form);
    Safefree(gp);
    // Clearing the pointer makes a repeated call on the same glob return early at the null test.
    GvGP(gv) = nullptr;
}

/* ---- Names. ---- */

void Tarn_gv_name_set(GV *gv, const char *name, U32 len, U32 flags)
{
    // The length is passed on as a signed 32-bit value, and anything above I32_MAX would turn
    // negative in the cast.
    if (len > (U32)I32_MAX)
        Tarn_croak("panic: gv name too long (%lu)", (unsigned long)len);
    // GVarg_ADD says the glob has no earlier name to give back, which is how Tarn_gv_init calls
    // this. Without the flag, the share held on the old name is released before the new one is
    // stored.
    if (!(flags & GVarg_ADD) && GvNAME_HEK(gv))
        Tarn_unshare_hek(GvNAME_HEK(gv));
    GvNAME_HEK(gv) = Tarn_share_hek(name, (I32)len, Tarn_hash_oaat(name, len, (U32)TL_hash_seed));
}

// Builds prefix, package, "::" and name in sv. Prefix "*", package "Foo" and name "bar" give
// "*Foo::bar"; for package "main" with keepmain false the package part is dropped and the result
// is "*bar". A glob without a stash leaves sv undefined, so callers have to test SvOK before
// reading it.
void Tarn_gv_fullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain)
{
    const HV *const hv = GvSTASH(gv);
    if (!hv) {
        SvFLAGS(sv) &= ~(U32)(SVf_OK | SVf_UTF8);
        if (SvOOK(sv))
            Tarn_sv_backoff(sv);
        return;
    }
    Tarn_sv_setpv(sv, prefix ? prefix : "");
    const char *name = Tarn_hv_name((HV *)hv);
    if (!name)
        name = "__ANON__";
    if (keepmain || strNE(name, "main")) {
        Tarn_sv_catpv(sv, name);
        Tarn_sv_catpvn(sv, "::", 2);
    }
    const HEK *hek = GvNAME_HEK(gv);
    Tarn_sv_catpvn(sv, HEK_KEY(hek), (STRLEN)HEK_LEN(hek));
}

// Names the glob that the shared body was made for, so an alias reports its origin. When the body
// is gone or its effective glob was cleared, the glob's own name is used.
void Tarn_gv_efullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain)
{
    const GV *const egv = GvGP(gv) ? GvEGV(gv) : nullptr;
    Tarn_gv_fullname4(sv, egv ? egv : gv, prefix, keepmain);
}

/* ---- Turning a value into a glob. ---- */

void Tarn_gv_init(GV *gv, HV *stash, const char *name, STRLEN len, int multi)
{
    // A stash entry may be a placeholder for a sub: a string is its prototype and a reference is
    // its constant value. Both are read out here, before the upgrade changes the body they live
    // in.
    const U32 old_type = SvTYPE(gv);
    const bool doproto = old_type > SVt_NULL;
    char *const proto = (doproto && SvPOK(gv)) ? SvPVX(gv) : nullptr;
    const STRLEN protolen = proto ? SvCUR(gv) : 0;
    SV *const has_constant = (doproto && SvROK(gv)) ? SvRV(gv) : nullptr;
    const U32 exported_constant = has_constant ? (SvFLAGS(gv) & SVrv_PCS_IMPORTED) : 0;

    // Only a scalar value can become a constant sub. Arrays, hashes, code, formats and handles are
    // refused here, before anything in the entry has been changed.
    if (has_constant) {
        switch (SvTYPE(has_constant)) {
        case SVt_PVAV:
        case SVt_PVHV:
        case SVt_PVCV:
        case SVt_PVFM:
        case SVt_PVIO:
            Tarn_croak("Cannot convert a reference to %s to typeglob", Tarn_sv_reftype(has_constant, 0));
        default:
            break;
        }
        /* The count the reference held now belongs to the constant sub made below. */
        SvRV_set(gv, nullptr);
        SvROK_off(gv);
    }

    // The string length is reset only for types from SVt_PV up.
    if (old_type < SVt_PVGV) {
        if (old_type >= SVt_PV)
            SvCUR_set(gv, 0);
        Tarn_sv_upgrade((SV *)gv, SVt_PVGV);
    }
    // A prototype's buffer is detached without being freed, because it is handed to the new sub at
    // the end. Any other string buffer has no further use and is freed.
    if (SvLEN(gv)) {
        if (proto) {
            SvPV_set(gv, nullptr);
            SvLEN_set(gv, 0);
            SvPOK_off(gv);
        } else {
            Safefree(SvPVX(gv));
            SvPV_set(gv, nullptr);
            SvLEN_set(gv, 0);
        }
    }
    // The value flags must go together with the value: left on, they would announce a number or
    // string that the glob no longer has.
    SvFLAGS(gv) &= ~(U32)(SVf_IOK | SVp_IOK | SVf_IVisUV | SVf_POK | SVp_POK | SVf_NOK | SVp_NOK);
    SvFLAGS(gv) |= SVp_SCREAM;

    // The body, the stash and the name are set before any sub is made, since the sub created below
    // points back to this glob. GvSTASH takes no count on the stash; a back reference is
    // registered with it instead.
    GvGP(gv) = Tarn_newGP(gv);
    GvSTASH(gv) = stash;
    if (stash)
        Tarn_sv_add_backref((SV *)stash, (SV *)gv);
    Tarn_gv_name_set(gv, name, (U32)len, GVarg_ADD);
    if (multi || doproto)
        GvFLAGS(gv) |= GVf_MULTI;

    // An entry that already held something stood for a sub, so one is made now: a constant sub
    // around the saved value, or an empty one taken from TL_compcv before the scope closes. The
    // method cache is told because the package has gained a sub.
    if (doproto) {
        CV *cv;
        Tarn_push_scope();
        if (has_constant) {
            char *namecopy = Tarn_savepvn(name, (I32)len);
            cv = Tarn_newCONSTSUB(stash, namecopy, has_constant);
            Safefree(namecopy);
            GvCV(gv) = cv;
            if (exported_constant)
                GvFLAGS(gv) |= GVf_IMPORTED_CV;
        } else {
            (void)Tarn_start_subparse(0, 0);
            cv = TL_compcv;
            GvCV(gv) = cv;
        }
        Tarn_pop_scope();
        Tarn_linorder_method_changed_in(stash);
        CvGV(cv) = gv;
        CvFILE(cv) = (char *)Tarn_cop_file(TL_curcop);
        CvSTASH(cv) = TL_curstash;
        // The sub takes over the detached prototype buffer instead of copying it, so proto must
        // not be freed here.
        if (proto)
            Tarn_sv_usepvn_flags((SV *)cv, proto, protolen, SVarg_HAS_NUL);
    }
}

/* The slot that a lookup of this type needs. */
static void S_gv_init_sv(GV *gv, svtype sv_type)
{
    // Lookups for code, formats or whole globs create nothing, and types not listed get a scalar.
    // Leaving the slots empty matters later: Tarn_gv_try_downgrade gives up on a glob that has any
    // of its scalar, array, hash or handle slots filled.
    switch (sv_type) {
    case SVt_PVIO:
        if (!GvIOp(gv))
            GvIOp(gv) = (IO *)Tarn_newSV_type(SVt_PVIO);
        break;
    case SVt_PVAV:
        if (!GvAV(gv))
            GvAV(gv) = (AV *)Tarn_newSV_type(SVt_PVAV);
        break;
    case SVt_PVHV:
        if (!GvHV(gv))
            GvHV(gv) = (HV *)Tarn_newSV_type(SVt_PVHV);
        break;
    case SVt_NULL:
    case SVt_PVGV:
    case SVt_PVCV:
    case SVt_PVFM:
        break;
    default:
        if (!GvSV(gv))
            GvSV(gv) = Tarn_newSV(0);
        break;
    }
}

// Fills one empty slot and returns the glob, so the call can be nested inside a slot macro, as the
// ARGV setup does. A filled slot is left alone, and something that is not a glob with a body
// croaks.
GV *Tarn_gv_add_by_type(GV *gv, svtype type)
{
    if (!gv || !isGV_with_GP(gv)) {
        const char *what;
        // The running op is looked at only to choose between "dirhandle" and "filehandle" in the
        // message.
        if (type == SVt_PVIO) {
            const int t = TL_op ? TL_op->op_type : 0;
            what = (t == OP_READDIR || t == OP_TELLDIR || t == OP_SEEKDIR || t == OP_REWINDDIR || t == OP_CLOSEDIR)
                       ? "dirhandle"
                       : "filehandle";
        } else {
            what = type == SVt_PVHV ? "hash" : type == SVt_PVAV ? "array" : "scalar";
        }
        Tarn_croak("Bad symbol for %s", what);
    }
    SV **where;
    if (type == SVt_PVHV)
        where = (SV **)&GvHV(gv);
    else if (type == SVt_PVAV)
        where = (SV **)&GvAV(gv);
    else if (type == SVt_PVIO)
        where = (SV **)&GvIOp(gv);
    else
        where = &GvSV(gv);
    if (!*where)
        *where = Tarn_newSV_type(type);
    return gv;
}

/* ---- Stashes. ---- */

HV *Tarn_gv_stashpvn(const char *name, U32 namelen, I32 flags)
{
    // A package is the hash of a glob whose name ends in "::". "Foo::Bar" becomes "Foo::Bar::"
    // with length 10, and the lookup walks to the glob "Bar::" in Foo's stash and returns that
    // glob. Whether missing packages are created depends on the flags passed through.
    struct namebuf nb;
    char *tmpbuf = S_namebuf_fill(&nb, "", 0, name, namelen, "::", 2);
    GV *tmpgv = Tarn_gv_fetchpvn_flags(tmpbuf, namelen + 2, flags, SVt_PVHV);
    S_namebuf_free(&nb);
    if (!tmpgv || !isGV_with_GP(tmpgv))
        return nullptr;
    if (!GvHV(tmpgv))
        GvHV(tmpgv) = (HV *)Tarn_newSV_type(SVt_PVHV);
    HV *stash = GvHV(tmpgv);
    // A hash created just above has no name yet, and the name is what full names and the stash
    // cache are built from.
    if (!Tarn_hv_name(stash))
        Tarn_hv_name_set(stash, name, namelen, 0);
    return stash;
}

HV *Tarn_gv_stashpv(const char *name, I32 flags)
{
    return Tarn_gv_stashpvn(name, (U32)strlen(name), flags);
}

// Runs get magic once while reading the name and passes the UTF-8 flag along. That flag alone does
// not allow creation, because the lookup masks it out of its add bits.
HV *Tarn_gv_stashsv(SV *sv, I32 flags)
{
    STRLEN len;
    const char *ptr = Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC);
    return Tarn_gv_stashpvn(ptr, (U32)len, flags | (I32)SvUTF8(sv));
}

/* ---- Loading the module behind a magical hash. ---- */

static HV *S_require_tie_mod(GV *gv, const char varname, SV *namesv, const char *methpv, const U32 flags)
{
    // The package counts as ready only if it exists and has the wanted method; otherwise the
    // module is loaded and both are tested again. The caller's count on namesv is used up here, so
    // callers pass a fresh value; the loader gets its own copy because namesv is still needed for
    // the second lookup and the messages.
    HV *stash = Tarn_gv_stashsv(namesv, 0);
    if (!stash || !Tarn_gv_fetchmethod_autoload(stash, methpv, 1)) {
        SV *module = Tarn_newSVsv(namesv);
        Tarn_push_scope();
        // Bit 1 keeps the glob's scalar from being changed by the load: it is saved here and
        // restored when the scope is popped. The callers set it for "!" and leave it off for "+"
        // and "-".
        if (flags & 1)
            Tarn_save_scalar(gv);
        Tarn_push_stackinfo(TARNSI_MAGIC);
        Tarn_load_module(TARN_LOADMOD_NOIMPORT, module, nullptr, nullptr);
        Tarn_pop_stackinfo();
        Tarn_pop_scope();
        stash = Tarn_gv_stashsv(namesv, 0);
        if (!stash)
            Tarn_croak("panic: Can't use %%%c because %-p is not available", varname, namesv);
        if (!Tarn_gv_fetchmethod_autoload(stash, methpv, 1))
            Tarn_croak("panic: Can't use %%%c because %-p does not support method %s", varname, namesv, methpv);
    }
    SvREFCNT_dec(namesv);
    return stash;
}

/* ---- The central lookup. ---- */

/* A name that belongs to main whatever the package it is compiled in. */
static bool S_is_main_name(const char *name, STRLEN len)
{
    const struct special_var *const v = Tarn_magic_special_var(name, len);
    return v && (v->flags & SPVf_MAIN);
}

static bool S_starts_like_identifier(const char *name, STRLEN len)
{
    // Bytes 0xc0 to 0xfd are treated as the start of a multi-byte UTF-8 character and tested as a
    // whole, with digits refused. Under HINT_BYTES, or for other bytes, the first byte alone
    // decides. The byte is read before len is tested, so callers must pass a non-empty name.
    const U8 c = (U8)name[0];
    if ((CopHINTS(TL_curcop) & HINT_BYTES) || !(c >= 0xc0 && c <= 0xfd))
        return isIDFIRST(c);
    return Tarn_is_utf8_idcont((const U8 *)name) && !Tarn_is_utf8_digit((const U8 *)name) && len > 0;
}

/* The glob's scalar, made when it has none. */
static SV *S_gv_new_sv(GV *gv)
{
    if (!GvSV(gv))
        GvSV(gv) = Tarn_newSV(0);
    return GvSV(gv);
}

static void S_sv_magic_name(GV *gv, const char *name, STRLEN len)
{
    Tarn_sv_magic(S_gv_new_sv(gv), (SV *)gv, TARN_MAGIC_sv, name, (I32)len);
}

/* Special names get what their entry in the table of special names says when their glob is made, in
   whatever package. */
static void S_gv_magicalize(GV *gv, const char *name, STRLEN len, svtype sv_type, I32 add, const char *full,
                            STRLEN fulllen)
{
    const struct special_var *const v = Tarn_magic_special_var(name, len);
    if (!v)
        return;
    switch (v->setup) {
    case SPV_SETUP_MAGIC:
        S_sv_magic_name(gv, name, len);
        return;
    case SPV_SETUP_READONLY:
        SvREADONLY_on(S_gv_new_sv(gv));
        S_sv_magic_name(gv, name, len);
        return;
    case SPV_SETUP_MATCH:
        // Arrays, hashes and the like that share the name say nothing about match results, so they
        // do not switch on TL_sawampersand.
        if (sv_type >= SVt_PVAV)
            return;
        TL_sawampersand = true;
        S_sv_magic_name(gv, name, len);
        return;
    case SPV_SETUP_CHOPSET:
        Tarn_sv_setpv(S_gv_new_sv(gv), TL_chopset);
        S_sv_magic_name(gv, name, len);
        return;
    case SPV_SETUP_ERRNO:
        GvFLAGS(gv) |= GVf_MULTI;
        S_sv_magic_name(gv, name, len);
        if (sv_type == SVt_PVHV || sv_type == SVt_PVGV)
            (void)S_require_tie_mod(gv, '!', Tarn_newSVpvn("Errno", 5), "TIEHASH", 1);
        return;
    case SPV_SETUP_REGDATA: {
        GvFLAGS(gv) |= GVf_MULTI;
        if (!GvAV(gv))
            GvAV(gv) = (AV *)Tarn_newSV_type(SVt_PVAV);
        AV *av = GvAV(gv);
        // Both match offset arrays use the same kind of magic. The object argument tells them
        // apart: the array itself for "+", null for the other.
        Tarn_sv_magic((SV *)av, name[0] == '+' ? (SV *)av : nullptr, TARN_MAGIC_regdata, nullptr, 0);
        S_sv_magic_name(gv, name, len);
        if (name[0] == '+')
            SvREADONLY_on(GvSV(gv));
        SvREADONLY_on(av);
        if (sv_type == SVt_PVHV || sv_type == SVt_PVGV)
            (void)S_require_tie_mod(gv, name[0], Tarn_newSVpvn(STR_WITH_LEN("Zir::Ered::ArodoVazevud")), "TIEHASH", 0);
        return;
    }
    case SPV_SETUP_DEPRECATED:
        if (sv_type == SVt_PV && Tarn_ckwarn_d(packWARN2(WARN_DEPRECATED, WARN_SYNTAX)))
            Tarn_warner(packWARN2(WARN_DEPRECATED, WARN_SYNTAX), "$%c is no longer supported", name[0]);
        return;
    case SPV_SETUP_AUTOFLUSH:
        // The starting value mirrors the flush flag of the current default output handle. Each
        // pointer on the way is tested, because the glob may be made before such a handle exists.
        Tarn_sv_setiv(S_gv_new_sv(gv), (TL_defoutgv && GvGP(TL_defoutgv) && GvIOp(TL_defoutgv)
                                        && (IoFLAGS(GvIOp(TL_defoutgv)) & IOf_FLUSH))
                                           ? 1
                                           : 0);
        S_sv_magic_name(gv, name, len);
        return;
    case SPV_SETUP_HINTS:
        if (!GvHV(gv))
            GvHV(gv) = (HV *)Tarn_newSV_type(SVt_PVHV);
        Tarn_sv_magic((SV *)GvHV(gv), nullptr, TARN_MAGIC_hints, nullptr, 0);
        S_sv_magic_name(gv, name, len);
        return;
    case SPV_SETUP_FORMFEED:
        Tarn_sv_setpv(S_gv_new_sv(gv), "\f");
        TL_formfeed = GvSV(gv);
        return;
    case SPV_SETUP_SUBSEP:
        Tarn_sv_setpvn(S_gv_new_sv(gv), "\034", 1);
        return;
    case SPV_SETUP_PATCHLEVEL: {
        if (!Tarn_sv_derived_from(TL_patchlevel, "version"))
            Tarn_upg_version(TL_patchlevel, true);
        // The old scalar is released only after the new one is in the slot, so the glob never
        // points at a freed value.
        SV *old = GvSV(gv);
        GvSV(gv) = Tarn_vnumify(TL_patchlevel);
        SvREADONLY_on(GvSV(gv));
        SvREFCNT_dec(old);
        return;
    }
    case SPV_SETUP_VERSION: {
        SV *old = GvSV(gv);
        GvSV(gv) = Tarn_new_version(TL_patchlevel);
        SvREADONLY_on(GvSV(gv));
        SvREFCNT_dec(old);
        return;
    }
    case SPV_SETUP_ARGV: {
        IO *io = GvIOp(Tarn_gv_add_by_type(gv, SVt_PVIO));
        IoFLAGS(io) |= IOf_ARGV | IOf_START;
        return;
    }
    case SPV_SETUP_MULTI:
        GvFLAGS(gv) |= GVf_MULTI;
        return;
    case SPV_SETUP_ISA: {
        GvFLAGS(gv) |= GVf_MULTI;
        if (!GvAV(gv))
            GvAV(gv) = (AV *)Tarn_newSV_type(SVt_PVAV);
        AV *av = GvAV(gv);
        Tarn_sv_magic((SV *)av, (SV *)gv, TARN_MAGIC_isa, nullptr, 0);
        // The whole name is compared because name is only "ISA" here; "AnyDBM_File::ISA" is 11 + 2
        // + 3 = 16 bytes. The defaults go in only when the array is still empty (fill -1), so a
        // list already set is kept. Each listed package also gets its stash.
        if ((add & GVarg_ADDMULTI) && fulllen == 16 && memEQ(full, "AnyDBM_File::ISA", 16) && AvFILLp(av) == -1) {
            static const char *const dbms[] = {"Unixdbm", "Berkeleydbm", "Gnudbmtie", "Splitpage", "Classicdbm"};
            for (const char *pkg : dbms) {
                Tarn_av_push(av, Tarn_newSVpv(pkg, 0));
                (void)Tarn_gv_stashpv(pkg, GVarg_ADD);
            }
        }
        return;
    }
    case SPV_SETUP_OVERLOAD:
        GvFLAGS(gv) |= GVf_MULTI;
        if (!GvHV(gv))
            GvHV(gv) = (HV *)Tarn_newSV_type(SVt_PVHV);
        Tarn_sv_magic((SV *)GvHV(gv), nullptr, TARN_MAGIC_overload, nullptr, 0);
        return;
    case SPV_SETUP_SIG: {
        Tarn_sig_tables_init();
        GvFLAGS(gv) |= GVf_MULTI;
        if (!GvHV(gv))
            GvHV(gv) = (HV *)Tarn_newSV_type(SVt_PVHV);
        HV *hv = GvHV(gv);
        Tarn_sv_magic((SV *)hv, nullptr, TARN_MAGIC_sig, nullptr, 0);
        // Index 0 is skipped, and the loop stops at the table limit or at the first null name.
        // Each signal gets an undefined entry, so the hash lists the signal names before any
        // handler is set.
        for (int i = 1; i < TARN_NSIG && TL_sig_name[i]; i++) {
            SV **init = S_stash_fetch(hv, TL_sig_name[i], (I32)strlen(TL_sig_name[i]), true);
            if (init)
                Tarn_sv_setsv_flags(*init, &TL_sv_undef, 0);
        }
        return;
    }
    default:
        return;
    }
}

GV *Tarn_gv_fetchpvn_flags(const char *nambeg, STRLEN full_len, I32 flags, svtype sv_type)
{
    // Works in stages: walk the package parts of a qualified name, choose a stash for a bare name,
    // find or create the entry there, then turn a non-glob entry into a glob. Null means not
    // found, or that a stash on the way is missing or already released.
    const char *name = nambeg;
    const char *const name_end = nambeg + full_len;
    // What remains after masking decides whether anything may be created. A call with only
    // GVarg_NOEXPAND or the UTF-8 flag is therefore a pure lookup, while GVarg_NOINIT is not
    // masked and still allows creation.
    const I32 add = flags & ~(GVarg_NOADD_NOINIT | GVarg_NOEXPAND | GVarg_NOTQUAL | (I32)SVf_UTF8);
    HV *stash = nullptr;
    GV *gv = nullptr;
    GV **gvp;
    STRLEN len;

    // The caller states that the name has no package part, so separators are not searched for and
    // the name is taken whole.
    if (flags & GVarg_NOTQUAL) {
        len = full_len;
        goto no_stash;
    }

    // "*main::foo" is looked up as "main::foo". A letter must follow the star, so a special name
    // that merely begins with "*" is left as it is. nambeg moves too, because package names and
    // messages are cut from it.
    if (full_len > 2 && *name == '*' && isALPHA(name[1])) {
        /* A stringified glob finds the glob itself. */
        name++;
        nambeg++;
        full_len--;
    }

    // For "Foo::Bar::baz", the key "Foo::" is taken from the main stash, then "Bar::" from Foo's,
    // and "baz" with length 3 is left for the final lookup. An apostrophe separates in the same
    // way, but one at the very end of the name stays part of it.
    for (const char *name_cursor = name; name_cursor < name_end; name_cursor++) {
        if (name_cursor < name_end - 1
            && ((*name_cursor == ':' && name_cursor[1] == ':') || *name_cursor == '\'')) {
            if (!stash)
                stash = TL_defstash;
            if (!stash || !SvREFCNT(stash))
                return nullptr;
            len = (STRLEN)(name_cursor - name);
            // An empty part, as in "::foo", adds no level, so the name is looked up in the main
            // stash chosen above.
            if (len > 0) {
                struct namebuf nb;
                char *tmpbuf = S_namebuf_fill(&nb, "", 0, name, len, "::", 2);
                gvp = (GV **)S_stash_fetch(stash, tmpbuf, (I32)(len + 2), add != 0);
                gv = gvp ? *gvp : nullptr;
                if (gv && gv != (GV *)&TL_sv_undef) {
                    if (SvTYPE(gv) != SVt_PVGV)
                        Tarn_gv_init(gv, stash, tmpbuf, len + 2, add & GVarg_ADDMULTI);
                    else
                        GvFLAGS(gv) |= GVf_MULTI;
                }
                S_namebuf_free(&nb);
                if (!gv || gv == (GV *)&TL_sv_undef)
                    return nullptr;
                if (!(stash = GvHV(gv)))
                    stash = GvHV(gv) = (HV *)Tarn_newSV_type(SVt_PVHV);
                // The name runs from the start of the whole string, so a nested package is called
                // "Foo::Bar" and not just "Bar".
                if (!Tarn_hv_name(stash))
                    Tarn_hv_name_set(stash, nambeg, (U32)(name_cursor - nambeg), 0);
            }
            if (*name_cursor == ':')
                name_cursor++;
            name_cursor++;
            name = name_cursor;
            // A name that ends in a separator means the package glob itself. For a bare "::" no
            // glob was fetched, and the "main::" entry is returned.
            if (name == name_end)
                return gv ? gv : (GV *)*(SV **)S_stash_fetch(TL_defstash, "main::", 6, true);
            // Steps back one place because the loop's own increment follows; without this, the
            // first character of the next part would be skipped.
            name_cursor--;
        }
    }
    len = (STRLEN)(name_end - name);

    if (!stash) {
    no_stash:
        // Only names that begin like an identifier depend on the package: the one being compiled,
        // or the running statement's. Punctuation, digits and the empty name go to main, as do
        // identifiers that the special name table marks for it.
        if (len && S_starts_like_identifier(name, len)) {
            bool global = S_is_main_name(name, len);
            if (global) {
                stash = TL_defstash;
            } else if (TL_curcop == &TL_compiling) {
                stash = TL_curstash;
                // Under strict vars a bare scalar, array or hash is accepted only if its glob
                // exists and that slot was imported. $a and $b are exempt, since sort uses them.
                // Clearing stash sends a refused name to the error below.
                if (add && (TL_hints & HINT_STRICT_VARS) && sv_type != SVt_PVCV && sv_type != SVt_PVGV
                    && sv_type != SVt_PVFM && sv_type != SVt_PVIO
                    && !(len == 1 && sv_type == SVt_PV && (*name == 'a' || *name == 'b'))) {
                    gvp = stash ? (GV **)S_stash_fetch(stash, name, (I32)len, false) : nullptr;
                    if (!gvp || *gvp == (GV *)&TL_sv_undef || SvTYPE(*gvp) != SVt_PVGV) {
                        stash = nullptr;
                    } else if ((sv_type == SVt_PV && !(GvFLAGS(*gvp) & GVf_IMPORTED_SV))
                               || (sv_type == SVt_PVAV && !(GvFLAGS(*gvp) & GVf_IMPORTED_AV))
                               || (sv_type == SVt_PVHV && !(GvFLAGS(*gvp) & GVf_IMPORTED_HV))) {
                        Tarn_warn("Variable \"%c%.*s\" is not imported",
                                  sv_type == SVt_PVAV ? '@' : sv_type == SVt_PVHV ? '%' : '$', (int)len, name);
                        // A sub with a generation number is only a cached method, so it is not
                        // offered as the likely meaning.
                        if (GvCV(*gvp) && !GvCVGEN(*gvp))
                            Tarn_warn("\t(Did you mean &%.*s instead?)\n", (int)len, name);
                        stash = nullptr;
                    }
                }
            } else {
                stash = CopSTASH(TL_curcop);
            }
        } else {
            stash = TL_defstash;
        }
    }

    if (!stash) {
        if (add) {
            SV *err = Tarn_mess("Global symbol \"%s%.*s\" requires explicit package name",
                                (sv_type == SVt_PV ? "$" : sv_type == SVt_PVAV ? "@" : sv_type == SVt_PVHV ? "%" : ""),
                                (int)len, name);
            if (TL_hints & HINT_UTF8)
                SvUTF8_on(err);
            Tarn_qerror(err);
            gv = Tarn_gv_fetchpvn_flags("<none>::", 8, GVarg_ADDMULTI, SVt_PVHV);
            if (!gv)
                return nullptr;
            stash = GvHV(gv);
        } else {
            return nullptr;
        }
    }

    if (!SvREFCNT(stash))
        return nullptr;

    gvp = (GV **)S_stash_fetch(stash, name, (I32)len, add != 0);
    if (!gvp || *gvp == (GV *)&TL_sv_undef)
        return nullptr;
    gv = *gvp;

    if (SvTYPE(gv) == SVt_PVGV) {
        // Finding an existing glob with permission to add counts as a further use, which takes the
        // name out of the used-once check.
        if (add) {
            GvFLAGS(gv) |= GVf_MULTI;
            S_gv_init_sv(gv, sv_type);
            // The glob may have been made for its scalar alone, when the module behind the hash
            // was not loaded. It is therefore checked again whenever the hash or the whole glob is
            // asked for.
            if (len == 1 && (sv_type == SVt_PVHV || sv_type == SVt_PVGV)) {
                if (*name == '!')
                    (void)S_require_tie_mod(gv, '!', Tarn_newSVpvn("Errno", 5), "TIEHASH", 1);
                else if (*name == '-' || *name == '+')
                    (void)S_require_tie_mod(gv, *name, Tarn_newSVpvn(STR_WITH_LEN("Zir::Ered::ArodoVazevud")),
                                            "TIEHASH", 0);
            }
        }
        return gv;
    }
    // These callers want the raw entry, so a placeholder is returned as it stands and the caller
    // must check its type before treating it as a glob.
    if (flags & (GVarg_NOINIT | GVarg_NOADD_NOINIT))
        return gv;
    if ((flags & GVarg_NOEXPAND) && SvROK(gv))
        return gv;

    /* An entry that is not a glob yet becomes one. */
    {
        // An entry that already carries one of the tested flags stands for a sub, so it is set up
        // as code and gets no unneeded scalar. For SVt_BIND the flags of the value it refers to
        // are tested instead.
        const SV *test = (SV *)gv;
        if (SvTYPE(gv) == SVt_BIND && SvRV(gv))
            test = SvRV(gv);
        const bool faking = (SvFLAGS(test) & 0xff00) != 0;
        if (add & GVarg_ADDWARN) {
            if (Tarn_ckwarn_d(WARN_INTERNAL))
                Tarn_warner(WARN_INTERNAL, "Had to create %.*s unexpectedly", (int)full_len, nambeg);
        }
        Tarn_gv_init(gv, stash, name, len, add & GVarg_ADDMULTI);
        S_gv_init_sv(gv, faking ? SVt_PVCV : sv_type);
        if (isALPHA(*name) && !Tarn_ckwarn(WARN_ONCE))
            GvFLAGS(gv) |= GVf_MULTI;
    }
    // Runs only for a glob made in this call, and after its slots are set up, because the setup
    // attaches magic to them.
    S_gv_magicalize(gv, name, len, sv_type, add, nambeg, full_len);
    return gv;
}

GV *Tarn_gv_fetchpv(const char *nambeg, I32 add, svtype sv_type)
{
    return Tarn_gv_fetchpvn_flags(nambeg, strlen(nambeg), add, sv_type);
}

GV *Tarn_gv_fetchsv(SV *name, I32 flags, svtype sv_type)
{
    STRLEN len;
    const char *const nambeg = Tarn_sv_2pv_flags(name, &len, SVarg_GET_MAGIC);
    return Tarn_gv_fetchpvn_flags(nambeg, len, flags | (I32)SvUTF8(name), sv_type);
}

/* ---- File globs, constants, generated names. ---- */

GV *Tarn_gv_fetchfile_flags(const char *name, STRLEN namelen, U32 flags)
{
    TARN_UNUSED(flags);
    if (!TL_defstash)
        return nullptr;
    // A file "a.t" is kept in the main stash under "_<a.t". On first use the glob's scalar is set
    // to the plain file name, which is what Tarn_cop_file reads back.
    struct namebuf nb;
    char *tmpbuf = S_namebuf_fill(&nb, "_<", 2, name, namelen, "", 0);
    const STRLEN tmplen = namelen + 2;
    GV **gvp = (GV **)S_stash_fetch(TL_defstash, tmpbuf, (I32)tmplen, true);
    GV *gv = *gvp;
    if (SvTYPE(gv) != SVt_PVGV) {
        Tarn_gv_init(gv, TL_defstash, tmpbuf, tmplen, 0);
        GvSV(gv) = Tarn_newSVpvn(name, namelen);
        // The array and hash are needed only for line debugging or saved source, so ordinary runs
        // do not pay for them.
        if (TL_tarndb & (TARNDB_LINE | TARNDB_SAVESRC)) {
            if (!GvAV(gv))
                GvAV(gv) = (AV *)Tarn_newSV_type(SVt_PVAV);
            if (!GvHV(gv))
                GvHV(gv) = (HV *)Tarn_newSV_type(SVt_PVHV);
            Tarn_sv_magic((SV *)GvHV(gv), nullptr, TARN_MAGIC_dbfile, nullptr, 0);
        }
    }
    S_namebuf_free(&nb);
    return gv;
}

GV *Tarn_gv_fetchfile(const char *name)
{
    return Tarn_gv_fetchfile_flags(name, strlen(name), 0);
}

SV *Tarn_gv_const_sv(GV *gv)
{
    // A cached method is not the glob's own sub, so it is not considered. An entry that is not a
    // glob yet holds its constant directly as a reference.
    if (SvTYPE(gv) == SVt_PVGV)
        return Tarn_cv_const_sv(GvCVGEN(gv) ? nullptr : GvCV(gv));
    return SvROK(gv) ? SvRV(gv) : nullptr;
}

GV *Tarn_newGVgen(const char *pack)
{
    // The counter goes up with each call, so with TL_gensym at 7 the package "Foo" gets
    // "Foo::_GEN_7" and the next name ends in 8. The name is mortal because it is needed only for
    // the lookup.
    SV *name = Tarn_sv_2mortal(Tarn_newSVpvf("%s::_GEN_%ld", pack, (long)TL_gensym++));
    return Tarn_gv_fetchpvn_flags(SvPVX(name), SvCUR(name), GVarg_ADD, SVt_PVGV);
}

/* ---- The used-once check. ---- */

void Tarn_gv_check(const HV *stash)
{
    if (!HvARRAY(stash))
        return;
    // HvMAX is the highest bucket index, not the number of buckets, so the bound is inclusive.
    for (STRLEN i = 0; i <= HvMAX(stash); i++) {
        for (const HE *entry = HvARRAY(stash)[i]; entry; entry = HeNEXT(entry)) {
            const HEK *hek = HeKEY_hek(entry);
            const char *key = HEK_KEY(hek);
            const I32 keylen = HEK_LEN(hek);
            GV *gv = (GV *)HeVAL(entry);
            if (keylen >= 1 && key[keylen - 1] == ':' && SvTYPE(gv) == SVt_PVGV && GvGP(gv)) {
                HV *hv = GvHV(gv);
                // The main stash and the stash being walked are skipped, since main can be reached
                // from within itself through "main::" and the recursion would not end.
                if (hv && hv != TL_defstash && hv != stash)
                    Tarn_gv_check(hv);
            } else if (isALPHA(*key) && SvTYPE(gv) == SVt_PVGV && GvGP(gv) && !(GvFLAGS(gv) & GVf_MULTI)) {
                // The warning takes its place from TL_curcop, so the line and file recorded when
                // the glob was made are put there first.
                CopLINE_set(TL_curcop, GvGP(gv)->gp_line);
                const HEK *file = GvGP(gv)->gp_file_hek;
                CopFILEGV(TL_curcop) = Tarn_gv_fetchfile_flags(HEK_KEY(file), (STRLEN)HEK_LEN(file), 0);
                /* Whether the name may warn was decided where the glob was made, under that statement's
                   warnings: a glob made where "once" was off is marked used more than once. */
                Tarn_warner(WARN_ONCE, "Name \"%s::%s\" used only once: possible typo", Tarn_hv_name((HV *)stash),
                            GvNAME(gv));
            }
        }
    }
}

/* ---- Names that may carry magic. ---- */

bool Tarn_is_gv_magical_sv(SV *name_sv, U32 flags)
{
    TARN_UNUSED(flags);
    // Answers from the special name table alone, so asking about a name does not create its glob.
    STRLEN len;
    const char *const name = Tarn_sv_2pv_flags(name_sv, &len, 0);
    const struct special_var *const v = Tarn_magic_special_var(name, len);
    return v && (v->flags & SPVf_REPORTED);
}

/* ---- Shrinking a glob that nothing uses any more. ---- */

void Tarn_gv_try_downgrade(GV *gv)
{
    /* While everything is destroyed, what a glob points to may already be freed, and nothing is gained. */
    if (TL_dirty)
        return;
    // Together these tests mean that one count is left, the body is unshared and made for this
    // glob, and nothing but a sub can be in it. A single filled slot is enough to keep the glob.
    if (!(SvREFCNT(gv) == 1 && SvTYPE(gv) == SVt_PVGV && !SvFAKE(gv) && !SvOBJECT(gv) && !SvREADONLY(gv)
          && !SvMAGICAL(gv) && isGV_with_GP(gv) && GvGP(gv) && !(GvFLAGS(gv) & GVf_INTRO)
          && GvGP(gv)->gp_refcnt == 1 && !GvSV(gv) && !GvAV(gv) && !GvHV(gv) && !GvIOp(gv) && !GvFORM(gv)
          && GvEGV(gv) == gv && GvSTASH(gv)))
        return;
    HV *stash = GvSTASH(gv);
    const HEK *namehek = GvNAME_HEK(gv);
    // The hash engine is told of a UTF-8 key by a negative length: a 5-byte UTF-8 name is passed
    // as -5.
    const I32 klen = HEK_UTF8(namehek) ? -HEK_LEN(namehek) : HEK_LEN(namehek);
    CV *cv = GvCV(gv);
    // With no sub either, the glob is wholly empty and its stash entry is deleted. That may free
    // the glob, so it is not touched afterwards.
    if (!cv) {
        (void)Tarn_hv_common_key_len(stash, HEK_KEY(namehek), klen, HVACT_DELETE | HVACT_DISCARD, nullptr, 0);
        return;
    }
    const U16 badflags = CVf_METHOD | CVf_LVALUE | CVf_UNIQUE | CVf_NODEBUG | CVf_CLONE | CVf_CLONED | CVf_ANON;
    // Only a plain constant sub that belongs to this glob and package can be reduced to its value
    // without losing anything, so any other kind keeps its glob.
    if (!(GvFLAGS(gv) & GVf_MULTI) || SvOBJECT(cv) || SvMAGICAL(cv) || SvREADONLY(cv) || CvSTASH(cv) != stash
        || CvGV(cv) != gv || !(CvFLAGS(cv) & CVf_CONST) || (CvFLAGS(cv) & badflags))
        return;
    // The stash entry under this name must still be this very glob, as the entry is rewritten in
    // place below.
    GV **gvp = (GV **)S_stash_fetch(stash, HEK_KEY(namehek), klen, false);
    if (!gvp || *gvp != gv)
        return;
    // The value gets its own count first, because clearing the glob may free the sub that holds
    // it.
    SV *value = SvREFCNT_inc(Tarn_cv_const_sv(cv));
    // The glob is emptied and rebuilt at the same address, so the pointer in the stash stays
    // valid. It ends as a reference to the constant, the form from which Tarn_gv_init can make the
    // glob and its sub again.
    SvREFCNT(gv) = 0;
    Tarn_sv_clear((SV *)gv);
    SvREFCNT(gv) = 1;
    SvFLAGS(gv) = SVt_NULL;
    Tarn_sv_upgrade((SV *)gv, SVt_IV);
    SvRV_set(gv, value);
    SvROK_on(gv);
}

/* The file name a statement was compiled from: the scalar of its file glob. */
const char *Tarn_cop_file(const COP *c)
{
    // Null is returned when the statement, its file glob or that glob's scalar is missing. The
    // text belongs to the scalar, so callers must not free it.
    GV *const gv = c ? CopFILEGV(c) : nullptr;
    if (!gv || !isGV_with_GP(gv) || !GvSV(gv))
        return nullptr;
    return Tarn_sv_2pv_flags(GvSV(gv), nullptr, 0);
}

/* The usage error of a native sub called with the wrong arguments. */
void Tarn_croak_xs_usage(const CV *cv, const char *params)
{
    // The message names as much as is known: "Usage: Foo::bar(x)" with a package, "Usage: bar(x)"
    // without one, and the sub's address when it has no glob. Tarn_croak does not return, so the
    // cases need no else.
    const GV *const gv = CvGV(cv);
    if (gv) {
        const HV *const stash = GvSTASH(gv);
        const char *const hvname = stash ? HvNAME_get(stash) : nullptr;
        if (hvname)
            Tarn_croak("Usage: %s::%s(%s)", hvname, GvNAME(gv), params);
        Tarn_croak("Usage: %s(%s)", GvNAME(gv), params);
    }
    Tarn_croak("Usage: CODE(0x%lx)(%s)", (unsigned long)(UV)cv, params);
}

/* Makes the glob the default output handle, counted, releasing the previous one. */
void Tarn_setdefout(GV *gv)
{
    // The new glob is counted before the old one is released. If both are the same glob with a
    // single count, the other order would free it while it is being set.
    SvREFCNT_inc(gv);
    SvREFCNT_dec(TL_defoutgv);
    TL_defoutgv = gv;
}

/* ---- Debugging. ---- */

void Tarn_gv_dump(const GV *gv)
{
    TarnIO file = Tarn_TarnIO_stderr();
    if (!gv) {
        TarnIO_printf(file, "{}\n");
        return;
    }
    // One mortal scalar serves both names. The second line is printed only when the body was made
    // for another glob, which shows an alias together with its origin.
    SV *const name = Tarn_sv_newmortal();
    TarnIO_printf(file, "{\n");
    Tarn_gv_fullname4(name, gv, nullptr, true);
    Tarn_dump_indent(1, file, "GV_NAME = %s", SvOK(name) ? SvPVX_const(name) : "");
    if (GvEGV(gv) && GvEGV(gv) != gv) {
        Tarn_gv_efullname4(name, gv, nullptr, true);
        Tarn_dump_indent(1, file, "-> %s", SvOK(name) ? SvPVX_const(name) : "");
    }
    TarnIO_printf(file, "\n}\n");
}
