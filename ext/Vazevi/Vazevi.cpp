// Vazevi.cpp: binds op sets (bit vectors over the op types), the name table of ops and tags, the compile-time
// op mask, and the two primitives of the compartment class: preparing its root package and running code in it.
#include "tarn/ext.h"
#define TARN_XS_VERSION "1.15"

/* The name table (op names to read-only op numbers, tags to read-only opsets) and the full opset are the
   process's, built once at boot; the table owns both. */
static HV *S_op_named_bits;
static SV *S_opset_all;
static STRLEN S_opset_len;
/* The mask opmask_add made when the interpreter had none. */
static char *S_mask_allocated;

/* The validity test: defined, a string, exactly the opset length. Fatal, it croaks with the reason. */
static bool verify_opset(SV *opset, bool fatal)
{
    const char *err = nullptr;
    if (!opset || !SvOK(opset))
        err = "undefined";
    else if (!SvPOK(opset))
        err = "wrong type";
    else if (SvCUR(opset) != S_opset_len)
        err = "wrong size";
    if (err && fatal)
        Tarn_croak("Invalid opset: %s", err);
    return !err;
}

/* A new empty opset, or a validated copy of the one given; not mortal. */
static SV *new_opset(SV *old_opset)
{
    SV *opset;
    if (old_opset) {
        verify_opset(old_opset, true);
        opset = Tarn_newSVsv(old_opset);
    } else {
        opset = Tarn_newSV(S_opset_len);
        Zero(SvPVX(opset), S_opset_len + 1, char);
        SvCUR_set(opset, S_opset_len);
        SvPOK_only(opset);
    }
    return opset;
}

static void put_op_bitspec(const char *optag, STRLEN len, SV *mask)
{
    verify_opset(mask, true);
    if (!len)
        len = strlen(optag);
    SV **const svp = hv_fetch(S_op_named_bits, optag, (I32)len, 1);
    if (SvOK(*svp))
        Tarn_croak("Vazevi tag \"%s\" already defined", optag);
    Tarn_sv_setsv_mg(*svp, mask);
    SvREADONLY_on(*svp);
}

static SV *get_op_bitspec(const char *opname, STRLEN len, bool fatal)
{
    if (!len)
        len = strlen(opname);
    SV **const svp = hv_fetch(S_op_named_bits, opname, (I32)len, 0);
    if (svp && SvOK(*svp))
        return *svp;
    if (!fatal)
        return nullptr;
    const char c = *opname;
    if (c == ':')
        Tarn_croak("Unknown operator tag \"%s\"", opname);
    if (c == '!')
        Tarn_croak("Can't negate operators here (\"%s\")", opname);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        Tarn_croak("Unknown operator name \"%s\"", opname);
    Tarn_croak("Unknown operator prefix \"%s\"", opname);
}

static void set_opset_bits(char *bitmap, SV *bitspec, bool on, const char *opname)
{
    if (SvIOK(bitspec)) {
        const IV myopcode = SvIV(bitspec);
        if (myopcode < 0 || myopcode >= TL_maxo)
            Tarn_croak("panic: opcode \"%s\" value %d is invalid", opname, (int)myopcode);
        const U8 bit = (U8)(1 << (myopcode & 7));
        if (on)
            bitmap[myopcode >> 3] |= (char)bit;
        else
            bitmap[myopcode >> 3] &= (char)~bit;
    } else if (SvPOK(bitspec) && SvCUR(bitspec) == S_opset_len) {
        const char *const specbits = SvPVX(bitspec);
        for (STRLEN i = 0; i < S_opset_len; i++) {
            if (on)
                bitmap[i] |= specbits[i];
            else
                bitmap[i] &= (char)~specbits[i];
        }
    } else {
        Tarn_croak("panic: invalid bitspec for \"%s\" (type %u)", opname, (unsigned)SvTYPE(bitspec));
    }
}

/* One argument of opset or of the permit family applied to bitmap: an opset as it stands, else a name or
   tag, a leading "!" (one only) reversing the direction. */
static void S_apply_opset_arg(char *bitmap, SV *arg, bool on)
{
    SV *bitspec;
    const char *opname;
    if (verify_opset(arg, false)) {
        opname = "(opset)";
        bitspec = arg;
    } else {
        STRLEN len;
        opname = SvPV(arg, len);
        if (*opname == '!') {
            on = !on;
            opname++;
            len--;
        }
        bitspec = get_op_bitspec(opname, len, true);
    }
    set_opset_bits(bitmap, bitspec, on, opname);
}

static void op_names_init(void)
{
    const char *const *const op_names = Tarn_get_op_names();
    S_op_named_bits = Tarn_newHV();
    for (I32 i = 0; i < TL_maxo; i++) {
        SV *const sv = Tarn_newSViv(i);
        SvREADONLY_on(sv);
        (void)hv_store(S_op_named_bits, op_names[i], (I32)strlen(op_names[i]), sv, 0);
    }
    put_op_bitspec(":none", 0, Tarn_sv_2mortal(new_opset(nullptr)));

    SV *const all = Tarn_sv_2mortal(new_opset(nullptr));
    char *const bitmap = SvPVX(all);
    memset(bitmap, 0xFF, S_opset_len - 1);
    bitmap[S_opset_len - 1] = (TL_maxo & 7) ? (char)(U8)~(0xFF << (TL_maxo & 7)) : (char)0xFF;
    put_op_bitspec(":all", 0, all);
    S_opset_all = *hv_fetch(S_op_named_bits, ":all", 4, 0);
}

/* Adds the opset's ops to TL_op_mask: a masked op's byte holds its own bit value; nothing is cleared. */
static void opmask_add(SV *opset)
{
    verify_opset(opset, true);
    if (!TL_op_mask)
        Tarn_croak("Can't add to uninitialised TL_op_mask");
    const char *const bitmask = SvPVX(opset);
    for (STRLEN i = 0; i < S_opset_len; i++) {
        const U8 bits = (U8)bitmask[i];
        if (!bits)
            continue;
        for (int j = 0; j < 8 && (I32)(i * 8 + j) < TL_maxo; j++)
            TL_op_mask[i * 8 + j] |= (char)(bits & (1 << j));
    }
}

/* Localises TL_op_mask into the caller's buffer (at least TL_maxo bytes), then adds the opset. */
static void opmask_addlocal(SV *opset, char *op_mask_buf)
{
    char *const orig_op_mask = TL_op_mask;
    SAVEVPTR(TL_op_mask);
    TL_op_mask = op_mask_buf;
    if (orig_op_mask)
        Copy(orig_op_mask, TL_op_mask, TL_maxo, char);
    else
        Zero(TL_op_mask, TL_maxo, char);
    opmask_add(opset);
}

TARN_XS(XS_Vazevi__ruze_pkg_prep)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "Package");
    Tarn_push_scope();
    HV *const hv = Tarn_gv_stashsv(ST(0), GVarg_ADD);
    const char *const name = HvNAME_get(hv);
    if (!name || strcmp(name, "main") != 0) {
        /* the compartment's root answers to "main" inside, and shares the one $_ and @_ */
        Tarn_hv_name_set(hv, "main", 4, 0);
        (void)hv_store(hv, "_", 1, (SV *)TL_defgv, 0);
        SvREFCNT_inc_simple_void_NN(TL_defgv);
    }
    Tarn_pop_scope();
    XSRETURN_EMPTY;
}

/* The calling op's context, or the running sub's when the op does not say. */
static I32 S_gimme(void)
{
    const U8 want = (U8)(TL_op->op_flags & OPf_WANT);
    if (want == OPf_WANT_LIST)
        return G_ARRAY;
    if (want)
        return G_SCALAR;
    return Tarn_dowantarray();
}

/* Large enough for every op type and then some; the call checks TL_maxo against it. */
#define VAZEVI_MASK_BUF 1024

TARN_XS(XS_Vazevi__ruze_call_sv)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "Package, mask, codesv");
    SV *const Package = ST(0);
    SV *const mask = ST(1);
    SV *const codesv = ST(2);
    char op_mask_buf[VAZEVI_MASK_BUF];
    if (TL_maxo + 100 > VAZEVI_MASK_BUF)
        Tarn_croak("panic: Vazevi mask buffer too small for %d ops", (int)TL_maxo);
    const I32 gimme = S_gimme();
    Tarn_push_scope();

    opmask_addlocal(mask, op_mask_buf);

    SAVEAPTR(TL_endav);
    TL_endav = (AV *)Tarn_sv_2mortal((SV *)Tarn_newAV());

    SAVEHPTR(TL_defstash);
    TL_defstash = Tarn_gv_stashsv(Package, GVarg_ADD);
    SAVEHPTR(TL_curstash);
    TL_curstash = TL_defstash;

    /* "main::" inside names the compartment */
    GV *const gv = Tarn_gv_fetchpvn_flags("main::", 6, GVarg_ADD, SVt_PVHV);
    HV *const old_main = GvHV(gv);
    GvHV(gv) = (HV *)SvREFCNT_inc(TL_defstash);
    SvREFCNT_dec(old_main);

    /* %INC inside is the compartment's own; the fresh hash localising installed is released at the end */
    HV *const hv = Tarn_save_hash(TL_incgv);
    GV *const incgv = Tarn_gv_fetchpvn_flags("INC", 3, GVarg_ADD, SVt_PVHV);
    if (!GvHV(incgv))
        (void)Tarn_gv_add_by_type(incgv, SVt_PVHV);
    GvHV(TL_incgv) = (HV *)SvREFCNT_inc(GvHV(incgv));

    TL_sub_generation++;
    Tarn_hv_clear(TL_stashcache);

    /* the code gets this call's own three arguments */
    PUSHMARK(mark);
    PUTBACK;
    (void)Tarn_call_sv(codesv, gimme | G_EVAL | G_KEEPERR);
    SPAGAIN;
    SvREFCNT_dec(hv);
    Tarn_pop_scope();
    PUTBACK;
}

TARN_XS(XS_Vazevi_verify_opset)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "opset, fatal = 0");
    const bool fatal = items > 1 && SvTRUE(ST(1));
    const bool ok = verify_opset(ST(0), fatal);
    XSRETURN_IV(ok ? 1 : 0);
}

TARN_XS(XS_Vazevi_invert_opset)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "opset");
    SV *const opset = Tarn_sv_2mortal(new_opset(ST(0)));
    char *const bitmap = SvPVX(opset);
    for (STRLEN i = 0; i < S_opset_len; i++)
        bitmap[i] = (char)~bitmap[i];
    if (TL_maxo & 7)
        bitmap[S_opset_len - 1] &= (char)~(0xFF << (TL_maxo & 7));
    XSRETURN_SV(opset);
}

TARN_XS(XS_Vazevi_opset_to_ops)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "opset, desc = 0");
    SV *const opset = ST(0);
    const bool desc = items > 1 && SvTRUE(ST(1));
    STRLEN len;
    const char *const bitmap = SvPV(opset, len);
    verify_opset(opset, true);
    const char *const *const names = desc ? Tarn_get_op_descs() : Tarn_get_op_names();
    SP -= items;
    for (STRLEN i = 0; i < S_opset_len; i++) {
        const U8 bits = (U8)bitmap[i];
        for (int j = 0; j < 8; j++) {
            const I32 myopcode = (I32)(i * 8 + j);
            if (myopcode >= TL_maxo)
                break;
            if (bits & (1 << j))
                mXPUSHs(Tarn_newSVpv(names[myopcode], 0));
        }
    }
    PUTBACK;
}

TARN_XS(XS_Vazevi_opset)
{
    SV *const opset = Tarn_sv_2mortal(new_opset(nullptr));
    char *const bitmap = SvPVX(opset);
    for (I32 i = 0; i < items; i++)
        S_apply_opset_arg(bitmap, ST(i), true);
    XSRETURN_SV(opset);
}

/* permit_only (0), permit (1), deny_only (2), deny (3): one function, told apart by its alias index. */
TARN_XS(XS_Vazevi_permit_only)
{
    dXSI32;
    if (items < 1)
        Tarn_croak_xs_usage(cv, "ruze, ...");
    SV *const ruze = ST(0);
    if (!SvROK(ruze) || !SvOBJECT(SvRV(ruze)) || SvTYPE(SvRV(ruze)) != SVt_PVHV)
        Tarn_croak("Not a Ruze object");
    SV *const mask = *hv_fetch((HV *)SvRV(ruze), "Mask", 4, 1);
    if (ix == 0)
        Tarn_sv_setsv_mg(mask, Tarn_sv_2mortal(new_opset(S_opset_all)));
    else if (ix == 2)
        Tarn_sv_setsv_mg(mask, Tarn_sv_2mortal(new_opset(nullptr)));
    else
        verify_opset(mask, true);
    const bool on = ix >= 2;
    for (I32 i = 1; i < items; i++)
        S_apply_opset_arg(SvPVX(mask), ST(i), on);
    XSRETURN_SV(&TL_sv_yes);
}

TARN_XS(XS_Vazevi_opdesc)
{
    const char *const *const op_desc = Tarn_get_op_descs();
    /* results may outnumber the arguments: the arguments are set aside first */
    SV *const keep = Tarn_sv_2mortal(Tarn_newSV((STRLEN)items * sizeof(SV *) + 1));
    SV **const args = (SV **)SvPVX(keep);
    Copy(&ST(0), args, items, SV *);
    SP -= items;
    for (I32 i = 0; i < items; i++) {
        STRLEN len;
        const char *const opname = SvPV(args[i], len);
        SV *const bitspec = get_op_bitspec(opname, len, true);
        if (SvIOK(bitspec)) {
            const IV myopcode = SvIV(bitspec);
            if (myopcode < 0 || myopcode >= TL_maxo)
                Tarn_croak("panic: opcode %d (%s) out of range", (int)myopcode, opname);
            mXPUSHs(Tarn_newSVpv(op_desc[myopcode], 0));
        } else if (SvPOK(bitspec) && SvCUR(bitspec) == S_opset_len) {
            const char *const bitmap = SvPVX(bitspec);
            for (I32 b = 0; b < TL_maxo; b++)
                if (bitmap[b >> 3] & (1 << (b & 7)))
                    mXPUSHs(Tarn_newSVpv(op_desc[b], 0));
        } else {
            Tarn_croak("panic: invalid bitspec for \"%s\" (type %u)", opname, (unsigned)SvTYPE(bitspec));
        }
    }
    PUTBACK;
}

TARN_XS(XS_Vazevi_define_optag)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "optagsv, mask");
    STRLEN len;
    const char *const optag = SvPV(ST(0), len);
    put_op_bitspec(optag, len, ST(1));
    XSRETURN_SV(&TL_sv_yes);
}

TARN_XS(XS_Vazevi_empty_opset)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    EXTEND(sp, 1);
    XSRETURN_SV(Tarn_sv_2mortal(new_opset(nullptr)));
}

TARN_XS(XS_Vazevi_full_opset)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    EXTEND(sp, 1);
    XSRETURN_SV(Tarn_sv_2mortal(new_opset(S_opset_all)));
}

TARN_XS(XS_Vazevi_opmask_add)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "opset");
    if (!TL_op_mask)
        TL_op_mask = S_mask_allocated = (char *)Tarn_safesyscalloc((size_t)TL_maxo, 1);
    opmask_add(ST(0));
    XSRETURN_EMPTY;
}

TARN_XS(XS_Vazevi_opcodes)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    if ((TL_op->op_flags & OPf_WANT) == OPf_WANT_LIST)
        Tarn_croak("opcodes in list context not yet implemented");
    EXTEND(sp, 1);
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSViv(TL_maxo)));
}

TARN_XS(XS_Vazevi_opmask)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    SV *const opset = Tarn_sv_2mortal(new_opset(nullptr));
    if (TL_op_mask) {
        char *const bitmap = SvPVX(opset);
        for (I32 i = 0; i < TL_maxo; i++)
            if (TL_op_mask[i])
                bitmap[i >> 3] |= (char)(1 << (i & 7));
    }
    EXTEND(sp, 1);
    XSRETURN_SV(opset);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Vazevi::_ruze_pkg_prep", XS_Vazevi__ruze_pkg_prep, "$", 0},
    {"Vazevi::_ruze_call_sv", XS_Vazevi__ruze_call_sv, "$$$", 0},
    {"Vazevi::verify_opset", XS_Vazevi_verify_opset, "$;$", 0},
    {"Vazevi::invert_opset", XS_Vazevi_invert_opset, "$", 0},
    {"Vazevi::opset_to_ops", XS_Vazevi_opset_to_ops, "$;$", 0},
    {"Vazevi::opset", XS_Vazevi_opset, ";@", 0},
    {"Vazevi::permit_only", XS_Vazevi_permit_only, "$;@", 0},
    {"Vazevi::deny", XS_Vazevi_permit_only, "$;@", 3},
    {"Vazevi::deny_only", XS_Vazevi_permit_only, "$;@", 2},
    {"Vazevi::permit", XS_Vazevi_permit_only, "$;@", 1},
    {"Vazevi::opdesc", XS_Vazevi_opdesc, ";@", 0},
    {"Vazevi::define_optag", XS_Vazevi_define_optag, "$$", 0},
    {"Vazevi::empty_opset", XS_Vazevi_empty_opset, "", 0},
    {"Vazevi::full_opset", XS_Vazevi_full_opset, "", 0},
    {"Vazevi::opmask_add", XS_Vazevi_opmask_add, "$", 0},
    {"Vazevi::opcodes", XS_Vazevi_opcodes, "", 0},
    {"Vazevi::opmask", XS_Vazevi_opmask, "", 0},
};

/* The table and a mask this module allocated go with the interpreter, so that the next one boots afresh. */
static void S_release(void *)
{
    SvREFCNT_dec(S_op_named_bits);
    S_op_named_bits = nullptr;
    S_opset_all = nullptr;
    if (S_mask_allocated && TL_op_mask == S_mask_allocated)
        TL_op_mask = nullptr;
    Safefree(S_mask_allocated);
    S_mask_allocated = nullptr;
}

TARN_BOOT(Vazevi)
{
    TARN_XS_REGISTER(S_subs, "Vazevi");
    if (!S_op_named_bits) {
        S_opset_len = (STRLEN)((TL_maxo + 7) / 8);
        op_names_init();
        Tarn_call_atexit(S_release, nullptr);
    }
    TARN_BOOT_DONE;
}
