// op_ref.cpp: the builders of variable accesses and anonymous constructors that the grammar calls: a
// sigil over an expression, a lexical named by the lexer, [...], {...}, sub {...}, and the late repairs
// of a scalar access that turns out to be an array or a hash.
#include "op_build.h"

/* A lexical placeholder becomes the pad op of its kind where it is. */
static OP *S_padany_to(OP *o, I32 type)
{
    S_op_set_type(o, type);
    return o;
}

OP *Tarn_newSVREF(OP *o)
{
    if (o->op_type == OP_PADANY)
        return S_padany_to(o, OP_PADSV);
    return Tarn_newUNOP(OP_RV2SV, 0, Tarn_scalar(o));
}

OP *Tarn_newAVREF(OP *o)
{
    if (o->op_type == OP_PADANY)
        return S_padany_to(o, OP_PADAV);
    if (o->op_type == OP_RV2AV || o->op_type == OP_PADAV)
        Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), "Using an array as a reference is deprecated");
    return Tarn_newUNOP(OP_RV2AV, 0, Tarn_scalar(o));
}

OP *Tarn_newHVREF(OP *o)
{
    if (o->op_type == OP_PADANY)
        return S_padany_to(o, OP_PADHV);
    if (o->op_type == OP_RV2HV || o->op_type == OP_PADHV)
        Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), "Using a hash as a reference is deprecated");
    return Tarn_newUNOP(OP_RV2HV, 0, Tarn_scalar(o));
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
        S_op_set_type(o, OP_PADAV);
        return Tarn_doref(o, OP_RV2AV, true);
    case OP_RV2SV:
        S_op_set_type(o, OP_RV2AV);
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
        S_op_set_type(o, OP_PADHV);
        return Tarn_doref(o, OP_RV2HV, true);
    case OP_RV2SV:
    case OP_RV2AV:
        S_op_set_type(o, OP_RV2HV);
        Tarn_doref(o, OP_RV2HV, true);
        break;
    default:
        Tarn_ck_warner_d(packWARN(WARN_INTERNAL), "oops: oopsHV");
        break;
    }
    return o;
}
