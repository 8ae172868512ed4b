// op_ref.cpp: the builders of variable accesses and anonymous constructors that the grammar calls: a
// sigil over an expression, a lexical named by the lexer, [...], {...}, sub {...}, and the late repairs
// of a scalar access that turns out to be an array or a hash.
#include "op_build.h"

/* A sigil over an operand: a lexical placeholder becomes the pad op of its kind where it is; anything
   else is dereferenced as a scalar. An aggregate given as the reference (deprecated names the
   warning) still compiles to a dereference of it. */
static OP *S_sigil(OP *o, I32 padtype, I32 rv2type, const char *deprecated)
{
    if (o->op_type == OP_PADANY) {
        Tarn_op_set_type(o, padtype);
        return o;
    }
    if (deprecated && (o->op_type == (unsigned)rv2type || o->op_type == (unsigned)padtype))
        Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), "%s", deprecated);
    return Tarn_newUNOP(rv2type, 0, Tarn_scalar(o));
}

OP *Tarn_newSVREF(OP *o)
{
    return S_sigil(o, OP_PADSV, OP_RV2SV, nullptr);
}

OP *Tarn_newAVREF(OP *o)
{
    return S_sigil(o, OP_PADAV, OP_RV2AV, "Using an array as a reference is deprecated");
}

OP *Tarn_newHVREF(OP *o)
{
    return S_sigil(o, OP_PADHV, OP_RV2HV, "Using a hash as a reference is deprecated");
}

/* The operand of sort, grep or map is passed on as it is (a sub's name or a block); elsewhere
   a glob is meant. */
OP *Tarn_newGVREF(I32 type, OP *o)
{
    if (type == OP_MAPSTART || type == OP_GREPSTART || type == OP_SORT)
        return Tarn_newUNOP(OP_NULL, 0, o);
    return Tarn_doref(Tarn_newUNOP(OP_RV2GV, OPf_REF, o), type, true);
}

OP *Tarn_newCVREF(I32 flags, OP *o)
{
    return Tarn_newUNOP(OP_RV2CV, flags, Tarn_scalar(o));
}

OP *Tarn_newANONLIST(OP *o)
{
    return Tarn_convert(OP_ANONLIST, OPf_SPECIAL, o);
}

OP *Tarn_newANONHASH(OP *o)
{
    return Tarn_convert(OP_ANONHASH, OPf_SPECIAL, o);
}

/* The anoncode op owns the reference to the sub that the definition returns. */
OP *Tarn_newANONATTRSUB(I32 floor, OP *proto, OP *attrs, OP *block)
{
    CV *const cv = Tarn_newATTRSUB(floor, nullptr, proto, attrs, block);
    return Tarn_newUNOP(OP_REFGEN, 0, Tarn_newSVOP(OP_ANONCODE, 0, MUTABLE_SV(cv)));
}

OP *Tarn_newANONSUB(I32 floor, OP *proto, OP *block)
{
    return Tarn_newANONATTRSUB(floor, proto, nullptr, block);
}

OP *Tarn_oopsAV(OP *o)
{
    switch (o->op_type) {
    case OP_PADSV:
        Tarn_op_set_type(o, OP_PADAV);
        return Tarn_doref(o, OP_RV2AV, true);
    case OP_RV2SV:
        Tarn_op_set_type(o, OP_RV2AV);
        Tarn_doref(o, OP_RV2AV, true);
        break;
    default:
        Tarn_ck_warner_d(packWARN(WARN_INTERNAL), "oops: oopsAV");
        break;
    }
    return o;
}

OP *Tarn_oopsHV(OP *o)
{
    switch (o->op_type) {
    case OP_PADSV:
    case OP_PADAV:
        Tarn_op_set_type(o, OP_PADHV);
        return Tarn_doref(o, OP_RV2HV, true);
    case OP_RV2SV:
    case OP_RV2AV:
        Tarn_op_set_type(o, OP_RV2HV);
        Tarn_doref(o, OP_RV2HV, true);
        break;
    default:
        Tarn_ck_warner_d(packWARN(WARN_INTERNAL), "oops: oopsHV");
        break;
    }
    return o;
}
