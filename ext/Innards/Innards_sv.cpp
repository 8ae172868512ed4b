// Innards_sv.cpp: the scalar side of a value: its head, integer, float and string slots, magic chain and class,
// compiled patterns, lvalue proxies and compiled search keys; and the magic records.
#include "Innards_sv.h"

#include <string.h>

// Whether the body's string slot really holds a string. Types below PV have no such slot; arrays
// and hashes rank above it but are no strings; and a glob or lvalue with a glob body uses the slot
// for something else. This relies on the order of the svtype values.
static bool S_string_payload(const SV *sv)
{
    const svtype t = SvTYPE(sv);
    if (t < SVt_PV || t == SVt_PVAV || t == SVt_PVHV)
        return false;
    return !((t == SVt_PVGV || t == SVt_PVLV) && isGV_with_GP(sv));
}

// A compiled search key shares the PVGV type with globs, so the type is not enough: the valid flag
// must be set, and there must be no glob body.
static bool S_is_bm(const SV *sv)
{
    return SvTYPE(sv) == SVt_PVGV && (SvFLAGS(sv) & SVbm_VALID) && !isGV_with_GP(sv);
}

// The gate for every accessor built on SV_METHOD. It first makes sure the address is a live value,
// as SvTYPE reads through it, and then that the type has the part to be read. A failure names
// both, as in "av is not an array".
SV *innards_sv_need(SV *arg, const char *param, enum innards_need need)
{
    SV *const sv = innards_sv_arg(arg, param);
    const svtype t = SvTYPE(sv);
    // Stays null when the type fits. A new need without a case below would leave it null and let
    // every type through, so add the case together with the enum value.
    const char *kind = nullptr;
    switch (need) {
    case NEED_HEAD: break;
    // Two ranges, because types without an integer slot, such as a plain string, sit between
    // SVt_IV and SVt_PVIV.
    case NEED_IV: if (!(t == SVt_IV || t >= SVt_PVIV)) kind = "a value with an integer slot"; break;
    case NEED_NV: if (!(t == SVt_NV || t >= SVt_PV)) kind = "a value with a floating slot"; break;
    case NEED_STRING: if (!S_string_payload(sv)) kind = "a value with a string"; break;
    case NEED_MG: if (t < SVt_PVMG) kind = "a value with magic"; break;
    case NEED_REGEXP: if (t != SVt_REGEXP) kind = "a compiled pattern"; break;
    case NEED_LV: if (t != SVt_PVLV) kind = "an lvalue"; break;
    case NEED_BM: if (!S_is_bm(sv)) kind = "a compiled search key"; break;
    // Lvalues are admitted because one can hold a glob. Whether there is a glob body is left to
    // the accessors, which test it through REAL_GV.
    case NEED_GLOB: if (t != SVt_PVGV && t != SVt_PVLV) kind = "a glob"; break;
    case NEED_IO: if (t != SVt_PVIO) kind = "a handle"; break;
    case NEED_AV: if (t != SVt_PVAV) kind = "an array"; break;
    case NEED_FM: if (t != SVt_PVFM) kind = "a format"; break;
    // A format has a sub's body, so the sub accessors accept it as well; NEED_FM is the narrower
    // test.
    case NEED_CV: if (t != SVt_PVCV && t != SVt_PVFM) kind = "a sub"; break;
    case NEED_HV: if (t != SVt_PVHV) kind = "a hash"; break;
    }
    if (kind)
        Tarn_croak("%s is not %s", param, kind);
    return sv;
}

/* ---- Innards::SV ---- */

SV_METHOD(XS_Innards_SV_SvTYPE, "sv", NEED_HEAD) { XSRETURN_UV(SvTYPE(sv)); }
SV_METHOD(XS_Innards_SV_REFCNT, "sv", NEED_HEAD) { XSRETURN_UV(SvREFCNT(sv)); }
SV_METHOD(XS_Innards_SV_FLAGS, "sv", NEED_HEAD) { XSRETURN_UV(SvFLAGS(sv)); }
// Gives the masked flag bit and not 1, as do ROK and MAGICAL; MAGICAL can have several bits set at
// once.
SV_METHOD(XS_Innards_SV_POK, "sv", NEED_HEAD) { XSRETURN_UV(SvFLAGS(sv) & SVf_POK); }
SV_METHOD(XS_Innards_SV_ROK, "sv", NEED_HEAD) { XSRETURN_UV(SvFLAGS(sv) & SVf_ROK); }
SV_METHOD(XS_Innards_SV_MAGICAL, "sv", NEED_HEAD) { XSRETURN_UV(SvFLAGS(sv) & SVs_MAGICAL); }
// The new reference counts as one more owner of the value, so the value stays alive while the
// script holds it, which the integer address in an object does not ensure.
SV_METHOD(XS_Innards_SV_object_2svref, "sv", NEED_HEAD) { XSRETURN_SV(Tarn_sv_2mortal(Tarn_newRV(sv))); }

/* ---- Innards::IV ---- */

SV_METHOD(XS_Innards_IV_IV, "sv", NEED_IV) { XSRETURN_IV(SvIV(sv)); }
// The slot as it stands, with no conversion and no look at the flags; the IV accessor goes through
// SvIV, which converts when needed.
SV_METHOD(XS_Innards_IV_IVX, "sv", NEED_IV) { XSRETURN_IV(SvIVX(sv)); }
// The same bits read as unsigned, so a slot holding -1 appears as the largest UV.
SV_METHOD(XS_Innards_IV_UVX, "sv", NEED_IV) { XSRETURN_UV(SvUVX(sv)); }
// True when the number changes on a trip through 32 bits: 5 comes back as 5 and gives 0, while
// 2147483648 comes back negative and gives 1.
SV_METHOD(XS_Innards_IV_needs64bits, "sv", NEED_IV) { XSRETURN_IV(SvIVX(sv) != (IV)(I32)SvIVX(sv)); }

SV_METHOD(XS_Innards_IV_packiv, "sv", NEED_IV)
{
    const UV v = SvUVX(sv);
    char bytes[8];
    // Writes the highest byte first by shifting 56, 48 and so on down to 0, so the result is the
    // same whatever the machine's byte order. The number 258 gives six zero bytes, then 1 and 2.
    for (int i = 0; i < 8; i++)
        bytes[i] = (char)(v >> (56 - 8 * i));
    XSRETURN_SV(Tarn_newSVpvn_flags(bytes, 8, SVs_TEMP));
}

/* The referent of a reference, in IV and PV alike. */
static void S_rv([[maybe_unused]] SV **sp, const I32 ax, SV *sv)
{
    // SvRV takes the slot as a pointer, which it is only while the value is a reference, so
    // anything else must croak before the read.
    if (!SvROK(sv))
        Tarn_croak("argument is not SvROK");
    RETURN_SVOBJ(SvRV(sv));
}
// Needs no more than a head from the frame, because the reference flag tested in S_rv settles
// whether the slot may be read, whatever the type.
SV_METHOD(XS_Innards_IV_RV, "sv", NEED_HEAD) { S_rv(sp, ax, sv); }

/* ---- Innards::NV ---- */

static U32 S_nv_word(const SV *sv, int which)
{
    // Reads the floating slot as the two 32-bit words some values keep there instead of a number.
    // They are taken in memory order, and which must be 0 or 1. Copying with memcpy avoids reading
    // a double through an integer pointer.
    U32 words[2];
    memcpy(words, &SvNVX(sv), sizeof words);
    return words[which];
}

// Uses the slot if it is marked as valid and otherwise converts the value, while NVX returns the
// raw slot in either case.
SV_METHOD(XS_Innards_NV_NV, "sv", NEED_NV) { XSRETURN_NV(SvNOK(sv) ? SvNVX(sv) : Tarn_sv_2nv(sv)); }
SV_METHOD(XS_Innards_NV_NVX, "sv", NEED_NV) { XSRETURN_NV(SvNVX(sv)); }
SV_METHOD(XS_Innards_NV_COP_SEQ_RANGE_LOW, "sv", NEED_NV) { XSRETURN_UV(S_nv_word(sv, 0)); }
SV_METHOD(XS_Innards_NV_COP_SEQ_RANGE_HIGH, "sv", NEED_NV) { XSRETURN_UV(S_nv_word(sv, 1)); }
// The same word as COP_SEQ_RANGE_LOW under another name, as the next accessor is to the HIGH one.
// Nothing here tells which reading applies; the caller has to know what kind of value it holds.
SV_METHOD(XS_Innards_NV_PARENT_PAD_INDEX, "sv", NEED_NV) { XSRETURN_UV(S_nv_word(sv, 0)); }
SV_METHOD(XS_Innards_NV_PARENT_FAKELEX_FLAGS, "sv", NEED_NV) { XSRETURN_UV(S_nv_word(sv, 1)); }

/* ---- Innards::PV ---- */

SV_METHOD(XS_Innards_PV_PVX, "sv", NEED_STRING) { XSRETURN_PV(SvPVX(sv)); }

SV_METHOD(XS_Innards_PV_PV, "sv", NEED_STRING)
{
    SV *const result = Tarn_sv_newmortal();
    // Without the string flag or a buffer there is no text to copy, so the result is set from a
    // null pointer.
    if (!SvPOK(sv) || !SvPVX(sv))
        Tarn_sv_setpvn(result, nullptr, 0);
    else if (SvLEN(sv) && SvCUR(sv) >= SvLEN(sv))
        Tarn_sv_setpv(result, SvPVX(sv));
    else
        Tarn_sv_setpvn(result, SvPVX(sv), SvCUR(sv));
    // Copying the bytes does not carry the UTF-8 flag along; without this line wide characters
    // would come back as separate bytes.
    SvFLAGS(result) |= SvFLAGS(sv) & SVf_UTF8;
    XSRETURN_SV(result);
}

/* A compiled search key of 3 bytes or more has its 256-byte skip table behind the string's NUL, inside the
   buffer; a shorter key, or a buffer too small for it, has none to read. */
static bool S_bm_has_table(const SV *sv)
{
    // The buffer must hold the key, its NUL and the table: a key of 5 bytes needs at least 5 + 1 +
    // 256 = 262. When the buffer size is recorded as 0 there is nothing to compare, and the other
    // tests decide.
    return S_is_bm(sv) && SvPVX(sv) && SvCUR(sv) >= 3 && (!SvLEN(sv) || SvLEN(sv) >= SvCUR(sv) + 1 + 256);
}

SV_METHOD(XS_Innards_PV_PVBM, "sv", NEED_STRING)
{
    // The 257 are the NUL and the 256 table bytes, so a 5-byte key with a table returns 262 bytes.
    // Any other string returns just its own length.
    const STRLEN len = SvCUR(sv) + (S_bm_has_table(sv) ? 257 : 0);
    XSRETURN_SV(Tarn_newSVpvn_flags(SvPVX(sv), SvPVX(sv) ? len : 0, SVs_TEMP));
}

SV_METHOD(XS_Innards_PV_CUR, "sv", NEED_STRING) { XSRETURN_UV(SvCUR(sv)); }
// The size of the buffer, not of the text, which is CUR; it can be 0 although there is a string.
SV_METHOD(XS_Innards_PV_LEN, "sv", NEED_STRING) { XSRETURN_UV(SvLEN(sv)); }
SV_METHOD(XS_Innards_PV_RV, "sv", NEED_HEAD) { S_rv(sp, ax, sv); }

/* ---- Innards::PVMG ---- */

SV_METHOD(XS_Innards_PVMG_MAGIC, "sv", NEED_MG)
{
    sp = TL_stack_base + ax - 1;
    // Gives the records in chain order, each object marked with this value as its owner. S_mg_arg
    // needs that mark to find the record again later. A value without magic returns an empty list.
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic)
        XPUSHs(make_mg_object(Tarn_sv_newmortal(), mg, sv));
    XSRETURN((I32)(sp - (TL_stack_base + ax - 1)));
}

SV_METHOD(XS_Innards_PVMG_SvSTASH, "sv", NEED_MG) { RETURN_SVOBJ(SvSTASH(sv)); }

/* ---- Innards::REGEXP ---- */

SV_METHOD(XS_Innards_REGEXP_REGEX, "sv", NEED_REGEXP) { XSRETURN_IV(ADDRESS_OF(sv)); }
SV_METHOD(XS_Innards_REGEXP_precomp, "sv", NEED_REGEXP) { XSRETURN_SV(Tarn_sv_2mortal(innards_precomp((REGEXP *)sv))); }

/* ---- Innards::MAGIC: a magic record is read only while the value its object names still holds it. ---- */

static MAGIC *S_mg_arg(CV *cv, I32 items, SV *arg)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "mg");
    // So far this is only a number from the caller. It must not be read through until the chain
    // walk below has found it.
    MAGIC *const mg = POINTER_AT(MAGIC *, innards_address(arg, "mg"));
    if (!mg)
        Tarn_croak("mg is a null record");
    SV *const owner = (SV *)innards_owner(arg);
    // The owner may have been freed since the object was made, so it is checked to be live before
    // its type is read, and the type before its magic slot. The walk then compares addresses only
    // and returns mg once a record of the chain matches.
    if (owner && innards_live_sv(owner) && SvTYPE(owner) >= SVt_PVMG)
        for (const MAGIC *m = SvMAGIC(owner); m; m = m->mg_moremagic)
            if (m == mg)
                return mg;
    // Reached when the object has no owner mark, the owner is gone, or the record has left the
    // owner's chain.
    Tarn_croak("mg holds no live magic record's address");
}
#define MG_METHOD(fname)                                                        \
    static void fname##_read(SV **sp, I32 ax, MAGIC *mg);                       \
    TARN_XS(fname) { fname##_read(sp, ax, S_mg_arg(cv, items, ST(0))); }        \
    static void fname##_read([[maybe_unused]] SV **sp, [[maybe_unused]] const I32 ax, MAGIC *mg)

MG_METHOD(XS_Innards_MAGIC_MOREMAGIC)
{
    // The end of the chain is plain undef and not a null object, so a script can loop until the
    // result is undefined.
    if (!mg->mg_moremagic)
        XSRETURN_SV(&TL_sv_undef);
    // The next record belongs to the same value, so the owner mark is passed on from the
    // argument's object; without it S_mg_arg would refuse the new one.
    XSRETURN_SV(make_mg_object(Tarn_sv_newmortal(), mg->mg_moremagic, (SV *)innards_owner(ST(0))));
}
MG_METHOD(XS_Innards_MAGIC_PRIVATE) { XSRETURN_UV(mg->mg_private); }
MG_METHOD(XS_Innards_MAGIC_TYPE) { RETURN_CHAR(mg->mg_type); }
MG_METHOD(XS_Innards_MAGIC_FLAGS) { XSRETURN_UV(mg->mg_flags); }
MG_METHOD(XS_Innards_MAGIC_OBJ) { RETURN_SVOBJ(mg->mg_obj); }

MG_METHOD(XS_Innards_MAGIC_REGEX)
{
    // Only for this type is the record's object a compiled pattern, so other types croak before
    // the pointer is handed out as one.
    if (mg->mg_type != 'r')
        Tarn_croak("REGEX is only meaningful on r-magic");
    XSRETURN_IV(ADDRESS_OF(mg->mg_obj));
}

MG_METHOD(XS_Innards_MAGIC_precomp)
{
    // The same rule as in REGEX, and more needed here, as the pointer is cast to a pattern and
    // read.
    if (mg->mg_type != 'r')
        Tarn_croak("precomp is only meaningful on r-magic");
    if (!mg->mg_obj)
        XSRETURN_SV(Tarn_sv_newmortal());
    XSRETURN_SV(Tarn_sv_2mortal(innards_precomp((REGEXP *)mg->mg_obj)));
}

// The raw number, which can be negative: HEf_SVKEY marks a pointer to a value and is no length.
// Check it before taking it as the size of PTR.
MG_METHOD(XS_Innards_MAGIC_LENGTH) { XSRETURN_IV(mg->mg_len); }

MG_METHOD(XS_Innards_MAGIC_PTR)
{
    SV *const result = Tarn_sv_newmortal();
    if (mg->mg_ptr) {
        // The length decides what the pointer is: zero or more means that many bytes, copied out,
        // and HEf_SVKEY means a value, given as an object. For any other negative length the
        // pointer is not touched and the result stays undefined.
        if (mg->mg_len >= 0)
            Tarn_sv_setpvn(result, mg->mg_ptr, (STRLEN)mg->mg_len);
        else if (mg->mg_len == HEf_SVKEY)
            make_sv_object(result, (SV *)mg->mg_ptr);
    }
    XSRETURN_SV(result);
}

/* ---- Innards::PVLV ---- */

SV_METHOD(XS_Innards_PVLV_TARGOFF, "sv", NEED_LV) { XSRETURN_UV((U32)LvTARGOFF(sv)); }
SV_METHOD(XS_Innards_PVLV_TARGLEN, "sv", NEED_LV) { XSRETURN_UV((U32)LvTARGLEN(sv)); }
SV_METHOD(XS_Innards_PVLV_TYPE, "sv", NEED_LV) { RETURN_CHAR(LvTYPE(sv)); }
// A proxy with no target gives the null object.
SV_METHOD(XS_Innards_PVLV_TARG, "sv", NEED_LV) { RETURN_SVOBJ(LvTARG(sv)); }

/* ---- Innards::BM ---- */

SV_METHOD(XS_Innards_BM_USEFUL, "sv", NEED_BM) { XSRETURN_IV(BmUSEFUL(sv)); }
// NEED_BM has already ruled out real globs, whose bodies these search-key fields do not describe.
SV_METHOD(XS_Innards_BM_PREVIOUS, "sv", NEED_BM) { XSRETURN_UV(BmPREVIOUS(sv)); }
SV_METHOD(XS_Innards_BM_RARE, "sv", NEED_BM) { XSRETURN_UV(BmRARE(sv)); }

SV_METHOD(XS_Innards_BM_TABLE, "sv", NEED_BM)
{
    // A key that is valid but too short for a table gives an undefined value here instead of an
    // error.
    if (!S_bm_has_table(sv))
        XSRETURN_SV(Tarn_sv_newmortal());
    // The table begins just after the NUL: for a 5-byte key it covers bytes 6 to 261 of the
    // buffer.
    XSRETURN_SV(Tarn_newSVpvn_flags(SvPVX(sv) + SvCUR(sv) + 1, 256, SVs_TEMP));
}

// IV and PV each have a row for RV, under separate functions that share S_rv.
static const struct tarn_xs_entry S_sv_subs[] = {
    {"Innards::SV::SvTYPE", XS_Innards_SV_SvTYPE, nullptr, 0},
    {"Innards::SV::REFCNT", XS_Innards_SV_REFCNT, nullptr, 0},
    {"Innards::SV::FLAGS", XS_Innards_SV_FLAGS, nullptr, 0},
    {"Innards::SV::POK", XS_Innards_SV_POK, nullptr, 0},
    {"Innards::SV::ROK", XS_Innards_SV_ROK, nullptr, 0},
    {"Innards::SV::MAGICAL", XS_Innards_SV_MAGICAL, nullptr, 0},
    {"Innards::SV::object_2svref", XS_Innards_SV_object_2svref, nullptr, 0},
    {"Innards::IV::IV", XS_Innards_IV_IV, nullptr, 0},
    {"Innards::IV::IVX", XS_Innards_IV_IVX, nullptr, 0},
    {"Innards::IV::UVX", XS_Innards_IV_UVX, nullptr, 0},
    {"Innards::IV::needs64bits", XS_Innards_IV_needs64bits, nullptr, 0},
    {"Innards::IV::packiv", XS_Innards_IV_packiv, nullptr, 0},
    {"Innards::IV::RV", XS_Innards_IV_RV, nullptr, 0},
    {"Innards::NV::NV", XS_Innards_NV_NV, nullptr, 0},
    {"Innards::NV::NVX", XS_Innards_NV_NVX, nullptr, 0},
    {"Innards::NV::COP_SEQ_RANGE_LOW", XS_Innards_NV_COP_SEQ_RANGE_LOW, nullptr, 0},
    {"Innards::NV::COP_SEQ_RANGE_HIGH", XS_Innards_NV_COP_SEQ_RANGE_HIGH, nullptr, 0},
    {"Innards::NV::PARENT_PAD_INDEX", XS_Innards_NV_PARENT_PAD_INDEX, nullptr, 0},
    {"Innards::NV::PARENT_FAKELEX_FLAGS", XS_Innards_NV_PARENT_FAKELEX_FLAGS, nullptr, 0},
    {"Innards::PV::PVX", XS_Innards_PV_PVX, nullptr, 0},
    {"Innards::PV::PV", XS_Innards_PV_PV, nullptr, 0},
    {"Innards::PV::PVBM", XS_Innards_PV_PVBM, nullptr, 0},
    {"Innards::PV::CUR", XS_Innards_PV_CUR, nullptr, 0},
    {"Innards::PV::LEN", XS_Innards_PV_LEN, nullptr, 0},
    {"Innards::PV::RV", XS_Innards_PV_RV, nullptr, 0},
    {"Innards::PVMG::MAGIC", XS_Innards_PVMG_MAGIC, nullptr, 0},
    {"Innards::PVMG::SvSTASH", XS_Innards_PVMG_SvSTASH, nullptr, 0},
    {"Innards::REGEXP::REGEX", XS_Innards_REGEXP_REGEX, nullptr, 0},
    {"Innards::REGEXP::precomp", XS_Innards_REGEXP_precomp, nullptr, 0},
    {"Innards::MAGIC::MOREMAGIC", XS_Innards_MAGIC_MOREMAGIC, nullptr, 0},
    {"Innards::MAGIC::PRIVATE", XS_Innards_MAGIC_PRIVATE, nullptr, 0},
    {"Innards::MAGIC::TYPE", XS_Innards_MAGIC_TYPE, nullptr, 0},
    {"Innards::MAGIC::FLAGS", XS_Innards_MAGIC_FLAGS, nullptr, 0},
    {"Innards::MAGIC::OBJ", XS_Innards_MAGIC_OBJ, nullptr, 0},
    {"Innards::MAGIC::REGEX", XS_Innards_MAGIC_REGEX, nullptr, 0},
    {"Innards::MAGIC::precomp", XS_Innards_MAGIC_precomp, nullptr, 0},
    {"Innards::MAGIC::LENGTH", XS_Innards_MAGIC_LENGTH, nullptr, 0},
    {"Innards::MAGIC::PTR", XS_Innards_MAGIC_PTR, nullptr, 0},
    {"Innards::PVLV::TARGOFF", XS_Innards_PVLV_TARGOFF, nullptr, 0},
    {"Innards::PVLV::TARGLEN", XS_Innards_PVLV_TARGLEN, nullptr, 0},
    {"Innards::PVLV::TYPE", XS_Innards_PVLV_TYPE, nullptr, 0},
    {"Innards::PVLV::TARG", XS_Innards_PVLV_TARG, nullptr, 0},
    {"Innards::BM::USEFUL", XS_Innards_BM_USEFUL, nullptr, 0},
    {"Innards::BM::PREVIOUS", XS_Innards_BM_PREVIOUS, nullptr, 0},
    {"Innards::BM::RARE", XS_Innards_BM_RARE, nullptr, 0},
    {"Innards::BM::TABLE", XS_Innards_BM_TABLE, nullptr, 0},
};
// Keeps the table and the expected number of accessors in step; change both together.
static_assert(sizeof(S_sv_subs) / sizeof(S_sv_subs[0]) == 46, "46 accessors from SV to BM");
INNARDS_SUBS(innards_sv_subs, S_sv_subs);
