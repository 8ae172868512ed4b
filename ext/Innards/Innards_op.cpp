// Innards_op.cpp: the op accessors: the fields every op has, and those of each record kind.
#include "Innards.h"

#include <string.h>

/* The record kind an op really has: its class, or for a nulled op the class of the type it had (kept in its
   target), since nulling keeps the record. An accessor reads only fields the kind has; an object blessed into
   a class its op does not have is refused instead of read past. */
static int S_record_kind(const OP *o)
{
    // The target is taken as a former type only when it lies between 1 and the number of op types
    // less one, so any other number in a nulled op's target never reaches the class lookup.
    if (o->op_type == OP_NULL && o->op_targ > 0 && o->op_targ < (PADOFFSET)TL_maxo) {
        // The lookup works on a copy so that the live op keeps its null type. The copy holds just
        // the common head, so the class has to be decided from head fields alone.
        OP shadow = *o;
        shadow.op_type = (unsigned)o->op_targ;
        const int kind = cc_opclass(&shadow);
        // If the former type needs only the basic record, the nulled op's own class is used
        // instead. Otherwise the former kind wins: a nulled statement is still OPc_COP, so its
        // line can be read.
        return kind == OPc_BASEOP ? cc_opclass(o) : kind;
    }
    return cc_opclass(o);
}

/* The kinds that have each field. */
#define K(c) (1u << (c))
// Each class becomes one bit, so a set of kinds is tested with a single mask. OPc_UNOP is 2 and
// gives bit value 4, which is in this set but not in HAS_LAST.
#define HAS_FIRST (K(OPc_UNOP) | K(OPc_BINOP) | K(OPc_LOGOP) | K(OPc_LISTOP) | K(OPc_PMOP) | K(OPc_LOOP))
// Single-child and logical ops are left out: the first has no second child field, and the second
// has op_other in its record instead.
#define HAS_LAST (K(OPc_BINOP) | K(OPc_LISTOP) | K(OPc_PMOP) | K(OPc_LOOP))

// Turns an accessor's argument into an op and refuses it when its record lacks the field about to
// be read. A kinds mask of 0 means that any op will do, which suits the fields in the common head.
static OP *S_op_of(SV *arg, unsigned kinds, const char *what)
{
    // Passing false makes a null op object croak here, so the accessors can read through the
    // result without testing it.
    OP *const o = innards_op_arg(arg, false);
    if (kinds && !(K(S_record_kind(o)) & kinds))
        Tarn_croak("o is not %s", what);
    return o;
}

/* The frame of every accessor: one argument, the op decoded and checked. */
#define OP_METHOD(fname, kinds, what)                            \
    static void fname##_read(CV *cv, SV **sp, I32 ax, OP *o);    \
    TARN_XS(fname)                                               \
    {                                                            \
        if (items != 1)                                          \
            Tarn_croak_xs_usage(cv, "o");                        \
        fname##_read(cv, sp, ax, S_op_of(ST(0), kinds, what)); \
    }                                                            \
    static void fname##_read([[maybe_unused]] CV *cv, [[maybe_unused]] SV **sp, [[maybe_unused]] const I32 ax, \
                             [[maybe_unused]] OP *o)

// Returns from the accessor that uses it, with a fresh mortal object, so nothing written after it
// runs. A null op is allowed and becomes the null object.
#define RETURN_OP(op) XSRETURN_SV(make_op_object(Tarn_sv_newmortal(), (op)))
// The cast lets globs, stashes and other value types share one macro; the argument must therefore
// be a value of some kind or null.
#define RETURN_SVOBJ(v) XSRETURN_SV(make_sv_object(Tarn_sv_newmortal(), (SV *)(v)))

/* ---- Every op. ---- */

TARN_XS(XS_Innards_OP_size)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "o");
    // The one accessor here that accepts the null op object, which is why it does not use
    // OP_METHOD, whose decoding refuses null.
    const OP *const o = innards_op_arg(ST(0), true);
    // Uses the op's present class and not S_record_kind, so a nulled op is measured by what it is
    // now and not by the type it had.
    XSRETURN_UV(innards_opsizes[cc_opclass(o)]);
}

// The next op in running order, which need not be a neighbour in the tree; the sibling accessor
// follows the tree.
OP_METHOD(XS_Innards_OP_next, 0, "") { RETURN_OP(o->op_next); }
// The next child of the same parent; the last child gives the null object.
OP_METHOD(XS_Innards_OP_sibling, 0, "") { RETURN_OP(o->op_sibling); }
// Looked up by the present type, so a nulled op gives the null op's name. The type it had is to be
// found in targ.
OP_METHOD(XS_Innards_OP_name, 0, "") { XSRETURN_PV(TL_op_name[o->op_type]); }
OP_METHOD(XS_Innards_OP_desc, 0, "") { XSRETURN_PV(TL_op_desc[o->op_type]); }
// The meaning depends on the op: for a nulled op this can be its former type number, as
// S_record_kind reads it.
OP_METHOD(XS_Innards_OP_targ, 0, "") { XSRETURN_UV(o->op_targ); }
OP_METHOD(XS_Innards_OP_type, 0, "") { XSRETURN_UV(o->op_type); }
OP_METHOD(XS_Innards_OP_opt, 0, "") { XSRETURN_UV(o->op_opt); }
OP_METHOD(XS_Innards_OP_flags, 0, "") { XSRETURN_UV(o->op_flags); }
OP_METHOD(XS_Innards_OP_private, 0, "") { XSRETURN_UV(o->op_private); }
OP_METHOD(XS_Innards_OP_spare, 0, "") { XSRETURN_UV(o->op_spare); }

// Builds text and not an address: an op named const gives TL_ppaddr[OP_CONST].
OP_METHOD(XS_Innards_OP_ppaddr, 0, "")
{
    SV *const name = Tarn_sv_2mortal(Tarn_newSVpvn("TL_ppaddr[OP_", 13));
    Tarn_sv_catpv(name, TL_op_name[o->op_type]);
    // The pointer is taken after the append, which may have moved the buffer. Starting at 13, the
    // length of the prefix, leaves the lower-case letters of ppaddr alone; digits and underscores
    // in the name pass unchanged.
    for (char *p = SvPVX(name) + 13; *p; p++)
        if (*p >= 'a' && *p <= 'z')
            *p = (char)(*p - 'a' + 'A');
    sv_catpvs(name, "]");
    XSRETURN_SV(name);
}

OP_METHOD(XS_Innards_OP_oplist, 0, "")
{
    // oplist pushes from just below the first argument, so the ops replace it on the stack, and
    // returns the new top. The base is read again on the next line because the pushes may have
    // moved the stack.
    sp = oplist(o, TL_stack_base + ax - 1);
    XSRETURN((I32)(sp - (TL_stack_base + ax - 1)));
}

/* ---- One kind each. ---- */

OP_METHOD(XS_Innards_UNOP_first, HAS_FIRST, "an op with children") { RETURN_OP(cUNOPx(o)->op_first); }
OP_METHOD(XS_Innards_BINOP_last, HAS_LAST, "an op with a last child") { RETURN_OP(cBINOPx(o)->op_last); }
// The op where the other branch starts; the first child is reached through the UNOP accessor, as
// HAS_FIRST includes logical ops.
OP_METHOD(XS_Innards_LOGOP_other, K(OPc_LOGOP), "a logical op") { RETURN_OP(cLOGOPx(o)->op_other); }

OP_METHOD(XS_Innards_LISTOP_children, HAS_FIRST, "an op with children")
{
    UV count = 0;
    // Counts by walking the sibling links and does not rely on a stored number. Only op_first is
    // read through the list view, which is why smaller records such as a single-child op are
    // allowed too. With no first child the count is 0.
    for (const OP *kid = cLISTOPx(o)->op_first; kid; kid = kid->op_sibling)
        count++;
    XSRETURN_UV(count);
}

/* ---- Pattern ops. ---- */

OP_METHOD(XS_Innards_PMOP_pmreplroot, K(OPc_PMOP), "a pattern op")
{
    const PMOP *const pm = cPMOPx(o);
    // The field is a union. For this op type it holds the glob that receives the result, for the
    // others the root of the replacement's ops, so the type must be tested before either member is
    // read.
    if (o->op_type == OP_PUSHRE) {
        GV *const target = pm->op_pmreplrootu.op_pmtargetgv;
        SV *const result = Tarn_sv_newmortal();
        // Makes the object by hand: a new blessed scalar holding the address. A null target gives
        // an Innards::SV holding 0, and a target of any type but PVGV is classed as an lvalue.
        Tarn_sv_setiv(Tarn_newSVrv(result, target ? (SvTYPE(target) == SVt_PVGV ? "Innards::GV" : "Innards::PVLV")
                                                  : "Innards::SV"),
                      ADDRESS_OF(target));
        XSRETURN_SV(result);
    }
    RETURN_OP(pm->op_pmreplrootu.op_pmreplroot);
}

OP_METHOD(XS_Innards_PMOP_pmreplstart, K(OPc_PMOP), "a pattern op")
{
    // This union holds a start op only for a substitution. Other pattern ops may keep a stash in
    // the same place, which must not be handed out as an op.
    RETURN_OP(o->op_type == OP_SUBST ? cPMOPx(o)->op_pmstashstartu.op_pmreplstart : nullptr);
}

OP_METHOD(XS_Innards_PMOP_pmstash, K(OPc_PMOP), "a pattern op")
{
    const PMOP *const pm = cPMOPx(o);
    // The other use of the same union: it is read as a stash only when the match-once flag is set.
    RETURN_SVOBJ((pm->op_pmflags & PMf_ONCE) ? pm->op_pmstashstartu.op_pmstash : nullptr);
}

OP_METHOD(XS_Innards_PMOP_pmflags, K(OPc_PMOP), "a pattern op") { XSRETURN_UV(cPMOPx(o)->op_pmflags); }

OP_METHOD(XS_Innards_PMOP_precomp, K(OPc_PMOP), "a pattern op")
{
    REGEXP *const rx = cPMOPx(o)->op_pmregexp;
    // A pattern op may have no compiled pattern yet, for instance when its text is only known at
    // run time; the result is then an empty value.
    if (!rx)
        XSRETURN_SV(Tarn_sv_newmortal());
    // innards_precomp hands over a new value with one reference, and the mortal takes charge of
    // it.
    XSRETURN_SV(Tarn_sv_2mortal(innards_precomp(rx)));
}

OP_METHOD(XS_Innards_PMOP_reflags, K(OPc_PMOP), "a pattern op")
{
    REGEXP *const rx = cPMOPx(o)->op_pmregexp;
    SV *const result = Tarn_sv_newmortal();
    // These are the flags of the compiled pattern, unlike pmflags, which come from the op. With no
    // pattern the result stays undefined, so that it cannot be mistaken for flags of 0.
    if (rx)
        Tarn_sv_setuv(result, RX_BODY(rx)->extflags);
    XSRETURN_SV(result);
}

/* ---- Value, pad and string ops. ---- */

OP_METHOD(XS_Innards_SVOP_sv, K(OPc_SVOP), "a value op") { RETURN_SVOBJ(cSVOPx(o)->op_sv); }
// Reads the same field as the sv accessor and does not check for a glob, so the class of the
// returned object tells what was really there.
OP_METHOD(XS_Innards_SVOP_gv, K(OPc_SVOP), "a value op") { RETURN_SVOBJ(cSVOPx(o)->op_sv); }
OP_METHOD(XS_Innards_PADOP_padix, K(OPc_PADOP), "a pad op") { XSRETURN_UV(((PADOP *)o)->op_padix); }

OP_METHOD(XS_Innards_PADOP_sv, K(OPc_PADOP), "a pad op")
{
    const PADOFFSET ix = ((PADOP *)o)->op_padix;
    // Index 0 means no entry. The lookup uses the pad that is current at the time of the call, so
    // the answer belongs to the op only while its own sub's pad is the current one.
    RETURN_SVOBJ(ix && TL_curpad ? TL_curpad[ix] : nullptr);
}

OP_METHOD(XS_Innards_PADOP_gv, K(OPc_PADOP), "a pad op")
{
    const PADOFFSET ix = ((PADOP *)o)->op_padix;
    SV *const entry = ix && TL_curpad ? TL_curpad[ix] : nullptr;
    // Unlike the sv accessor, this one hides an entry that is not a PVGV, an lvalue included,
    // behind the null object.
    RETURN_SVOBJ(entry && SvTYPE(entry) == SVt_PVGV ? entry : nullptr);
}

/* A transliteration table of 256 signed 16-bit entries; a complemented one that does not delete carries the
   extra entries it counts in entry 256. The count is clamped to the entries the table was built with, so a
   count that wrapped never reads past it. */
#define TRANS_TABLE_MAX (256 + 1 + 32767)
OP_METHOD(XS_Innards_PVOP_pv, K(OPc_PVOP), "a string op")
{
    const char *const pv = cPVOPx(o)->op_pv;
    // A transliteration table is binary and may hold zero bytes, so its length has to be worked
    // out; strlen would stop early.
    if (o->op_type == OP_TRANS && pv) {
        const short *const tbl = (const short *)pv;
        STRLEN entries = 256;
        // Masking both flags and comparing with one is true only for complement set and delete
        // clear; every other mix has the plain 256 entries.
        if ((o->op_private & (OPpTRANS_COMPLEMENT | OPpTRANS_DELETE)) == OPpTRANS_COMPLEMENT) {
            const I32 extra = tbl[256];
            // 256 entries, the count itself and the extras: a count of 10 gives 267 entries, or
            // 534 bytes with two-byte shorts. A negative count is taken as no extras, leaving 257.
            entries = extra >= 0 ? (STRLEN)(257 + extra) : 257;
            if (entries > TRANS_TABLE_MAX)
                entries = TRANS_TABLE_MAX;
        }
        XSRETURN_SV(Tarn_newSVpvn_flags(pv, entries * sizeof(short), SVs_TEMP));
    }
    // Any other string op holds ordinary text ending in a NUL. A null pointer is given length 0,
    // so strlen never sees it.
    XSRETURN_SV(Tarn_newSVpvn_flags(pv, pv ? strlen(pv) : 0, SVs_TEMP));
}

/* ---- Loops. ---- */

OP_METHOD(XS_Innards_LOOP_redoop, K(OPc_LOOP), "a loop op") { RETURN_OP(cLOOPx(o)->op_redoop); }
OP_METHOD(XS_Innards_LOOP_nextop, K(OPc_LOOP), "a loop op") { RETURN_OP(cLOOPx(o)->op_nextop); }
// Where control goes when the loop is left, as against redoop and nextop, which stay within it.
OP_METHOD(XS_Innards_LOOP_lastop, K(OPc_LOOP), "a loop op") { RETURN_OP(cLOOPx(o)->op_lastop); }

/* ---- Statements. ---- */

#define COP_METHOD(fname) OP_METHOD(fname, K(OPc_COP), "a statement op")

COP_METHOD(XS_Innards_COP_label)
{
    // The label has no field of its own in the statement; it is fetched from the statement's hints
    // chain.
    XSRETURN_PV(Tarn_fetch_cop_label(cCOPx(o)->cop_hints_hash, nullptr, nullptr));
}

COP_METHOD(XS_Innards_COP_stashpv)
{
    HV *const stash = cCOPx(o)->cop_stash;
    // A statement can be without a stash, and the name is asked for only when there is one.
    XSRETURN_PV(stash ? HvNAME_get(stash) : nullptr);
}

COP_METHOD(XS_Innards_COP_stash) { RETURN_SVOBJ(cCOPx(o)->cop_stash); }

COP_METHOD(XS_Innards_COP_file)
{
    GV *const gv = cCOPx(o)->cop_filegv;
    // The file name is the scalar slot of the file's glob. GvSV reads through the glob's body, so
    // the body is tested first.
    SV *const name = gv && GvGP(gv) ? GvSV(gv) : nullptr;
    // Reads the string only if the scalar already has one, so asking for a file name never
    // converts or changes that scalar.
    XSRETURN_PV(name && SvPOKp(name) ? SvPVX(name) : nullptr);
}

COP_METHOD(XS_Innards_COP_filegv) { RETURN_SVOBJ(cCOPx(o)->cop_filegv); }
COP_METHOD(XS_Innards_COP_cop_seq) { XSRETURN_UV(cCOPx(o)->cop_seq); }

COP_METHOD(XS_Innards_COP_arybase)
{
    I32 base = 0;
    // The flag says whether the chain holds an array base at all. Without it the base is 0 and no
    // lookup is made; a statement compiled under a base of 1 has the flag and gives 1.
    if (cCOPx(o)->cop_hints & HINT_ARYBASE) {
        SV *const v = Tarn_refcounted_he_fetch(cCOPx(o)->cop_hints_hash, nullptr, "$[", 2, 0, 0);
        if (v)
            base = (I32)SvIV(v);
    }
    XSRETURN_IV(base);
}

COP_METHOD(XS_Innards_COP_line) { XSRETURN_UV(cCOPx(o)->cop_line); }
// The field is a buffer of STRLEN words and not a value, so it goes through its own maker and not
// through make_sv_object.
COP_METHOD(XS_Innards_COP_warnings) { XSRETURN_SV(make_warnings_object(Tarn_sv_newmortal(), cCOPx(o)->cop_warnings)); }
COP_METHOD(XS_Innards_COP_io) { XSRETURN_SV(make_cop_io_object(Tarn_sv_newmortal(), cCOPx(o))); }

COP_METHOD(XS_Innards_COP_hints_hash)
{
    // The object also remembers this statement, which lets Innards::RHE::HASH refuse it once the
    // op is freed or has another chain.
    XSRETURN_SV(make_rhe_object(Tarn_sv_newmortal(), cCOPx(o)));
}

COP_METHOD(XS_Innards_COP_hints) { XSRETURN_UV(cCOPx(o)->cop_hints); }

// The names carry the op class each accessor is called through, but the kind check inside each
// function is what decides whether the field may be read.
static const struct tarn_xs_entry S_op_subs[] = {
    {"Innards::OP::size", XS_Innards_OP_size, nullptr, 0},
    {"Innards::OP::next", XS_Innards_OP_next, nullptr, 0},
    {"Innards::OP::sibling", XS_Innards_OP_sibling, nullptr, 0},
    {"Innards::OP::name", XS_Innards_OP_name, nullptr, 0},
    {"Innards::OP::ppaddr", XS_Innards_OP_ppaddr, nullptr, 0},
    {"Innards::OP::desc", XS_Innards_OP_desc, nullptr, 0},
    {"Innards::OP::targ", XS_Innards_OP_targ, nullptr, 0},
    {"Innards::OP::type", XS_Innards_OP_type, nullptr, 0},
    {"Innards::OP::opt", XS_Innards_OP_opt, nullptr, 0},
    {"Innards::OP::flags", XS_Innards_OP_flags, nullptr, 0},
    {"Innards::OP::private", XS_Innards_OP_private, nullptr, 0},
    {"Innards::OP::spare", XS_Innards_OP_spare, nullptr, 0},
    {"Innards::OP::oplist", XS_Innards_OP_oplist, nullptr, 0},
    {"Innards::UNOP::first", XS_Innards_UNOP_first, nullptr, 0},
    {"Innards::BINOP::last", XS_Innards_BINOP_last, nullptr, 0},
    {"Innards::LOGOP::other", XS_Innards_LOGOP_other, nullptr, 0},
    {"Innards::LISTOP::children", XS_Innards_LISTOP_children, nullptr, 0},
    {"Innards::PMOP::pmreplroot", XS_Innards_PMOP_pmreplroot, nullptr, 0},
    {"Innards::PMOP::pmreplstart", XS_Innards_PMOP_pmreplstart, nullptr, 0},
    {"Innards::PMOP::pmstash", XS_Innards_PMOP_pmstash, nullptr, 0},
    {"Innards::PMOP::pmflags", XS_Innards_PMOP_pmflags, nullptr, 0},
    {"Innards::PMOP::precomp", XS_Innards_PMOP_precomp, nullptr, 0},
    {"Innards::PMOP::reflags", XS_Innards_PMOP_reflags, nullptr, 0},
    {"Innards::SVOP::sv", XS_Innards_SVOP_sv, nullptr, 0},
    {"Innards::SVOP::gv", XS_Innards_SVOP_gv, nullptr, 0},
    {"Innards::PADOP::padix", XS_Innards_PADOP_padix, nullptr, 0},
    {"Innards::PADOP::sv", XS_Innards_PADOP_sv, nullptr, 0},
    {"Innards::PADOP::gv", XS_Innards_PADOP_gv, nullptr, 0},
    {"Innards::PVOP::pv", XS_Innards_PVOP_pv, nullptr, 0},
    {"Innards::LOOP::redoop", XS_Innards_LOOP_redoop, nullptr, 0},
    {"Innards::LOOP::nextop", XS_Innards_LOOP_nextop, nullptr, 0},
    {"Innards::LOOP::lastop", XS_Innards_LOOP_lastop, nullptr, 0},
    {"Innards::COP::label", XS_Innards_COP_label, nullptr, 0},
    {"Innards::COP::stashpv", XS_Innards_COP_stashpv, nullptr, 0},
    {"Innards::COP::stash", XS_Innards_COP_stash, nullptr, 0},
    {"Innards::COP::file", XS_Innards_COP_file, nullptr, 0},
    {"Innards::COP::filegv", XS_Innards_COP_filegv, nullptr, 0},
    {"Innards::COP::cop_seq", XS_Innards_COP_cop_seq, nullptr, 0},
    {"Innards::COP::arybase", XS_Innards_COP_arybase, nullptr, 0},
    {"Innards::COP::line", XS_Innards_COP_line, nullptr, 0},
    {"Innards::COP::warnings", XS_Innards_COP_warnings, nullptr, 0},
    {"Innards::COP::io", XS_Innards_COP_io, nullptr, 0},
    {"Innards::COP::hints_hash", XS_Innards_COP_hints_hash, nullptr, 0},
    {"Innards::COP::hints", XS_Innards_COP_hints, nullptr, 0},
};
// The count has to be changed together with the table, so a row lost or added by accident stops
// the build.
static_assert(sizeof(S_op_subs) / sizeof(S_op_subs[0]) == 44, "44 op accessors");
INNARDS_SUBS(innards_op_subs, S_op_subs);
