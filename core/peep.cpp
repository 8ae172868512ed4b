// peep.cpp: the peephole optimizer: one walk along the execution chain of a finished unit that cuts
// out ops doing nothing at run time, fuses common sequences into single ops, works a few list idioms
// in place, checks the keys of typed lexicals and gives the diagnostics that need execution order.
#include "op_build.h"
/* The fast forms come from their list's header alone, not pp.h: a form that the optimizer gives an op and the
   list lacks does not compile, so every one is in the table that the dumper and the traces name them by. */
#include "fastops.h"
#include "pp_fused.h"

/* The core's own functions of the ops whose fast forms run the op after them or read a call's kept
   arguments: a fast form is chosen only for an op still running its own, never in place of one put in the
   op table (a tracer, a budget of loop turns). */
extern "C" {
OP *Tarn_pp_aelem(void);
OP *Tarn_pp_aelemfast(void);
OP *Tarn_pp_const(void);
OP *Tarn_pp_gv(void);
OP *Tarn_pp_rv2av(void);
OP *Tarn_pp_iter(void);
OP *Tarn_pp_nextstate(void);
OP *Tarn_pp_unstack(void);
OP *Tarn_pp_pushmark(void);
OP *Tarn_pp_entersub(void);
/* the sums, differences and appends a fused element fetch takes itself only in place of these */
OP *Tarn_pp_add(void);
OP *Tarn_pp_i_add(void);
OP *Tarn_pp_subtract(void);
OP *Tarn_pp_i_subtract(void);
OP *Tarn_pp_concat(void);
}

#define OP_WANT(o) ((o)->op_flags & OPf_WANT)

static GV *S_svop_gv(const OP *o)
{
    return (GV *)cSVOPx(o)->op_sv;
}

static bool S_is_hash_op(const OP *o)
{
    return o && (o->op_type == OP_PADHV || o->op_type == OP_RV2HV);
}

/* Moves past the null ops at the start of a branch; the branch itself keeps at least one op. */
static OP *S_past_nulls(OP *o)
{
    while (o && o->op_type == OP_NULL && o->op_next)
        o = o->op_next;
    return o;
}

/* A boolkeys op in the place of a hash op whose only use is a truth test: it asks whether the
   hash has any key, without counting buckets or flattening. */
static OP *S_opt_scalarhv(OP *rep_op)
{
    Tarn_op_mask_check(OP_BOOLKEYS);
    UNOP *const unop = (UNOP *)Tarn_op_alloc(sizeof(UNOP));
    Tarn_op_set_type((OP *)unop, OP_BOOLKEYS);
    unop->op_flags = (U8)(OPf_WANT_SCALAR | OPf_KIDS);
    unop->op_private = 1;
    unop->op_first = rep_op;
    unop->op_next = rep_op->op_next;
    rep_op->op_next = (OP *)unop;
    rep_op->op_flags |= (U8)(OPf_REF | OPf_MOD);
    unop->op_sibling = rep_op->op_sibling;
    rep_op->op_sibling = nullptr;
    if (rep_op->op_type == OP_PADHV) {
        rep_op->op_flags &= (U8)~OPf_WANT;
        rep_op->op_flags |= OPf_WANT_LIST;
    }
    return (OP *)unop;
}

/* For "@a = OP @a": the left-hand array op when o's result over the array right is assigned back to
   the same array, in void context, with nothing else on either side; else null. */
static OP *S_is_inplace_av(OP *o, OP *right)
{
    if (!right || (right->op_type != OP_RV2AV && right->op_type != OP_PADAV) || right->op_next != o
        || (right->op_private & OPpLVAL_INTRO))
        return nullptr;

    OP *o2 = o->op_next;
    if (!o2 || o2->op_type != OP_NULL)
        return nullptr;
    o2 = o2->op_next;
    if (!o2 || o2->op_type != OP_PUSHMARK)
        return nullptr;
    o2 = o2->op_next;
    if (o2 && o2->op_type == OP_GV)
        o2 = o2->op_next;
    if (!o2 || (o2->op_type != OP_PADAV && o2->op_type != OP_RV2AV) || (o2->op_private & OPpLVAL_INTRO))
        return nullptr;
    OP *const left = o2;
    o2 = o2->op_next;
    if (!o2 || o2->op_type != OP_NULL)
        return nullptr;
    o2 = o2->op_next;
    if (!o2 || o2->op_type != OP_AASSIGN || OP_WANT(o2) != OPf_WANT_VOID)
        return nullptr;

    /* the operator is the only value on the right of the assignment */
    o2 = cUNOPx(o2)->op_first;
    if (!o2 || o2->op_type != OP_NULL || !(o2->op_flags & OPf_KIDS))
        return nullptr;
    o2 = cUNOPx(o2)->op_first;
    if (!o2 || o2->op_type != OP_PUSHMARK || o2->op_sibling != o)
        return nullptr;

    /* and both sides name the same array */
    if (left->op_type == OP_RV2AV) {
        const OP *const lgv = cUNOPx(left)->op_first;
        const OP *const rgv = right->op_type == OP_RV2AV ? cUNOPx(right)->op_first : nullptr;
        if (!lgv || lgv->op_type != OP_GV || !rgv || rgv->op_type != OP_GV || S_svop_gv(lgv) != S_svop_gv(rgv))
            return nullptr;
    }
    else if (right->op_type != OP_PADAV || right->op_targ != left->op_targ) {
        return nullptr;
    }
    return left;
}

/* Makes o (a sort or reverse) work in place on its operand right, the same array as left, and cuts
   the assignment's own ops out of the chain: the pushmark, the glob, the array and the aassign go,
   and o continues where the aassign did. */
static void S_make_inplace(OP *o, OP *right, OP *left, U8 inplace_bit)
{
    right->op_flags = left->op_flags; /* the operand is now what is modified */
    o->op_private |= inplace_bit;
    OP *o2 = o->op_next->op_next;
    Tarn_op_null(o2); /* pushmark */
    o2 = o2->op_next;
    if (o2->op_type == OP_GV) {
        Tarn_op_null(o2);
        o2 = o2->op_next;
    }
    Tarn_op_null(o2); /* the left array */
    o2 = o2->op_next->op_next;
    Tarn_op_null(o2); /* aassign */
    o->op_next = o2->op_next;
}

/* The class of a typed lexical with a field hash, for the pad slot of a padsv; else null. */
static HV *S_typed_fields(PADOFFSET targ, SV **namep)
{
    if (!TL_comppad_name || (SSize_t)targ > AvFILLp(TL_comppad_name))
        return nullptr;
    SV *const name = AvARRAY(TL_comppad_name)[targ];
    if (!name || name == &TL_sv_undef || !SvPAD_TYPED(name) || !SvSTASH(name))
        return nullptr;
    SV **const gvp = hv_fetch(SvSTASH(name), "FIELDS", 6, 0);
    if (!gvp || SvTYPE(*gvp) != SVt_PVGV || !GvHV((GV *)*gvp))
        return nullptr;
    *namep = name;
    return GvHV((GV *)*gvp);
}

static void S_check_field(HV *fields, SV *name, SV *keysv)
{
    STRLEN keylen;
    const char *const key = SvPV(keysv, keylen);
    if (!hv_fetch(fields, key, SvUTF8(keysv) ? -(I32)keylen : (I32)keylen, 0))
        Tarn_croak("No such class field \"%s\" in variable %s of type %s", key, SvPVX_const(name),
                   HvNAME_get(SvSTASH(name)));
}

/* A constant subscript of an array op as one aelemfast op: o is the padav or the gv, array the
   op giving the array (o itself or the rv2av after the gv). True when done. */
static bool S_try_aelemfast(OP *o, OP *array)
{
    OP *const pop = array->op_next;
    if (!pop || pop->op_type != OP_CONST)
        return false;
    OP *const aelem = pop->op_next;
    if (!aelem || aelem->op_type != OP_AELEM
        || (aelem->op_private & (OPpLVAL_INTRO | OPpLVAL_DEFER | OPpDEREF | OPpMAYBE_LVSUB)))
        return false;
    const IV i = SvIV(cSVOPx(pop)->op_sv) - S_arybase_at(TL_curcop);
    if (i < 0 || i > 255)
        return false;

    /* refused before anything is rewired, so the tree stays whole for whoever frees it */
    Tarn_op_mask_check(OP_AELEMFAST);
    if (pop->op_private & OPpCONST_STRICT)
        Tarn_ck_no_bareword_allowed(pop);
    if (o->op_type == OP_GV)
        Tarn_gv_add_by_type(S_svop_gv(o), SVt_PVAV);
    if (array != o)
        Tarn_op_null(array);
    Tarn_op_null(aelem);
    Tarn_op_null(pop);
    o->op_flags |= (U8)(aelem->op_flags & OPf_MOD);
    o->op_next = aelem->op_next;
    o->op_private = (U8)i;
    if (o->op_type == OP_PADAV)
        o->op_flags |= OPf_SPECIAL;
    Tarn_op_set_type(o, OP_AELEMFAST);
    return true;
}

/* `shift @name` and `pop @name`: the glob op pushes the array itself and runs the shift. */
static void S_peep_gv_shift(OP *o, OP *array)
{
    if (TL_general_ops)
        return;
    OP *const user = array->op_next;
    if (user && (user->op_type == OP_SHIFT || user->op_type == OP_POP) && (array->op_flags & OPf_REF)
        && !(array->op_private & OPpLVAL_INTRO) && o->op_ppaddr == TL_ppaddr[OP_GV]
        && array->op_ppaddr == TL_ppaddr[OP_RV2AV])
        o->op_ppaddr = Tarn_pp_gv_shift;
}

/* Whether the value of the logical op o is only tested for truth: it is not wanted (void), or the ops
   that take it next are logical ops whose own value is not wanted. */
static bool S_only_truth_wanted(OP *o)
{
    OP *lop = o;
    if (OP_WANT(o) != OPf_WANT_VOID) {
        for (OP *nop = o; nop && nop->op_next;) {
            const unsigned type = nop->op_next->op_type;
            if (type == OP_NOT || type == OP_AND || type == OP_OR || type == OP_DOR)
                lop = nop = nop->op_next;
            else if (type == OP_NULL)
                nop = nop->op_next;
            else
                break;
        }
    }
    return OP_WANT(lop) == OPf_WANT_VOID;
}

/* An array op in scalar context whose count only a truth test sees runs as its boolean form. */
static void S_peep_bool_array(OP *o)
{
    if (TL_general_ops)
        return;
    if (!o || OP_WANT(o) != OPf_WANT_SCALAR || (o->op_flags & (OPf_REF | OPf_MOD))
        || (o->op_private & (OPpLVAL_INTRO | OPpMAYBE_LVSUB)))
        return;
    if (o->op_type == OP_PADAV && o->op_ppaddr == TL_ppaddr[OP_PADAV])
        o->op_ppaddr = Tarn_pp_padav_bool;
    else if (o->op_type == OP_RV2AV && o->op_ppaddr == TL_ppaddr[OP_RV2AV])
        o->op_ppaddr = Tarn_pp_rv2av_bool;
}

/* A logical op over a hash or an array: when the value of the whole condition is not wanted, only whether
   the hash has keys, or the array elements, matters. */
static bool S_is_array_op(const OP *o)
{
    return o && (o->op_type == OP_PADAV || o->op_type == OP_RV2AV);
}

static void S_stitch_keys(OP *o, OP *fop, OP *sop)
{
    /* the aggregate test first: the truth walk follows a whole chain of logical ops, and asked of every
       link of $x || $x || ... it made the chain's optimization quadratic */
    if (!S_is_hash_op(fop) && !S_is_hash_op(sop) && !S_is_array_op(fop) && !S_is_array_op(sop))
        return;
    if (!S_only_truth_wanted(o))
        return;
    S_peep_bool_array(fop);
    S_peep_bool_array(sop);
    if (!S_is_hash_op(fop) && !S_is_hash_op(sop))
        return;
    if (S_is_hash_op(fop))
        cUNOPx(o)->op_first = S_opt_scalarhv(fop);
    if (S_is_hash_op(sop))
        cUNOPx(o)->op_first->op_sibling = S_opt_scalarhv(sop);
}

/* The branches of logical ops and loops are walked by recursion, but only this deep: a chain such as
   $x || $y || $z || ... nests one branch in the next, and 100,000 links would exhaust the native stack.
   Past the limit a branch waits on a list, with the statement it was found in, so that its diagnostics
   name the same line; the outermost walk empties the list. A branch is still walked once, as its ops
   are marked as they are reached. */
#define PEEP_DEPTH_MAX 100
struct peep_pending {
    OP **branchp;
    COP *cop;
};
static I32 S_peep_depth;
static struct peep_pending *S_pending;
static size_t S_pending_count, S_pending_room;

static void S_peep_branch(OP **branchp)
{
    if (S_peep_depth >= PEEP_DEPTH_MAX) {
        if (S_pending_count == S_pending_room) {
            S_pending_room = S_pending_room ? 2 * S_pending_room : 64;
            S_pending = (struct peep_pending *)Tarn_safesysrealloc(S_pending, S_pending_room * sizeof *S_pending);
        }
        S_pending[S_pending_count++] = {branchp, TL_curcop};
        return;
    }
    *branchp = S_past_nulls(*branchp);
    Tarn_peep(*branchp);
}

static void S_peep_pending(void)
{
    while (S_pending_count) {
        const struct peep_pending next = S_pending[--S_pending_count];
        TL_curcop = next.cop;
        *next.branchp = S_past_nulls(*next.branchp);
        Tarn_peep(*next.branchp);
    }
}

static void S_peep_lists_aside(void);

static void S_warn_early_cv(OP *o)
{
    GV *const gv = S_svop_gv(o);
    if (SvTYPE(gv) != SVt_PVGV || !GvCV(gv) || !SvPOK(GvCV(gv)))
        return;
    SV *const name = Tarn_sv_newmortal();
    Tarn_gv_efullname4(name, gv, nullptr, true);
    ENTER;
    S_peep_lists_aside();
    Tarn_warner(packWARN(WARN_PROTOTYPE), "%-p() called too early to check prototype", name);
    LEAVE;
}

static void S_warn_exec(OP *o)
{
    OP *const next = o->op_next;
    if (!next || next->op_type != OP_NEXTSTATE || !ckWARN(WARN_SYNTAX) || !next->op_sibling)
        return;
    const unsigned type = next->op_sibling->op_type;
    if (type == OP_EXIT || type == OP_WARN || type == OP_DIE)
        return;
    const line_t oldline = CopLINE(TL_curcop);
    CopLINE_set(TL_curcop, CopLINE(cCOPx(next)));
    ENTER;
    S_peep_lists_aside();
    Tarn_warner(packWARN(WARN_EXEC), "Statement unlikely to be reached");
    Tarn_warner(packWARN(WARN_EXEC), "\t(Maybe you meant system() when you said exec()?)\n");
    LEAVE;
    CopLINE_set(TL_curcop, oldline);
}

/* An op that runs its type's own function and runs just before next. */
static bool S_general_before(const OP *o, U16 type, const OP *next)
{
    return o && o->op_type == type && o->op_ppaddr == TL_ppaddr[type] && o->op_next == next;
}

/* `$name[N]{KEY}` (in a sub `$_[N]{KEY}`), N a small constant: the glob, the array, the index, the element
   that holds the reference, its dereference and the key each run just before the next; the glob's fetch finds
   the hash element itself while the array and the reference are plain. */
static void S_fuse_aelem_helem(OP *agg)
{
    if (!(agg->op_flags & OPf_KIDS) || !(agg->op_flags & OPf_REF) || (agg->op_private & OPpLVAL_INTRO))
        return;
    OP *const aelem = cUNOPx(agg)->op_first;
    if (!S_general_before(aelem, OP_AELEM, agg) || !(aelem->op_flags & OPf_KIDS)
        || (aelem->op_private & (OPpLVAL_INTRO | OPpLVAL_DEFER | OPpMAYBE_LVSUB | OPpDEREF)) != OPpDEREF_HV)
        return;
    OP *const av_op = cBINOPx(aelem)->op_first;
    OP *const index = av_op->op_sibling;
    if (!index || !S_general_before(index, OP_CONST, aelem) || !S_general_before(av_op, OP_RV2AV, index)
        || !(av_op->op_flags & OPf_KIDS) || (av_op->op_private & OPpLVAL_INTRO))
        return;
    OP *const gv_op = cUNOPx(av_op)->op_first;
    if (!S_general_before(gv_op, OP_GV, av_op))
        return;
    SV *const n = cSVOPx(index)->op_sv;
    if ((SvFLAGS(n) & (SVf_IOK | SVs_GMG | SVs_SMG | SVs_RMG)) != SVf_IOK || SvIVX(n) < 0 || SvIVX(n) > 255
        || S_arybase_at(TL_curcop) != 0)
        return;
    gv_op->op_ppaddr = Tarn_pp_gv_aelem_helem;
}

/* `$ref->{KEY}` on a plain lexical and `$hash{KEY}` on a lexical hash, each op running just before the next:
   the first fetch finds the element itself while the hash is plain. */
static void S_fuse_helem(OP *o, OP *agg, OP *key)
{
    if (TL_general_ops)
        return;
    if (o->op_ppaddr != TL_ppaddr[OP_HELEM] || key->op_next != o || key->op_ppaddr != TL_ppaddr[OP_CONST]
        || !SvIsCOW_shared_hash(cSVOPx(key)->op_sv) || SvLEN(cSVOPx(key)->op_sv))
        return;
    if (S_general_before(agg, OP_RV2HV, key)) {
        OP *const kid = (agg->op_flags & OPf_KIDS) ? cUNOPx(agg)->op_first : nullptr;
        if (kid && kid->op_type == OP_AELEM) {
            S_fuse_aelem_helem(agg);
            return;
        }
    }
    if (agg->op_type == OP_PADHV) {
        if (agg->op_next == key && (agg->op_flags & OPf_REF) && !(agg->op_private & OPpLVAL_INTRO)
            && agg->op_ppaddr == TL_ppaddr[OP_PADHV])
            agg->op_ppaddr = Tarn_pp_padhv_helem;
        return;
    }
    if (agg->op_type != OP_RV2HV || !(agg->op_flags & OPf_KIDS) || agg->op_next != key
        || !(agg->op_flags & OPf_REF) || (agg->op_private & OPpLVAL_INTRO) || agg->op_ppaddr != TL_ppaddr[OP_RV2HV])
        return;
    OP *const pad = cUNOPx(agg)->op_first;
    if (pad->op_type == OP_PADSV && pad->op_next == agg && !(pad->op_private & OPpLVAL_INTRO)
        && pad->op_ppaddr == TL_ppaddr[OP_PADSV] && (pad->op_spare & OP_FUSED_ROOM)) {
        struct padsv_helem_fused *const rec = TarnPP_helem_fused(pad);
        SV *const keysv = cSVOPx(key)->op_sv;
        rec->ph_key = SvSHARED_HEK_FROM_PV(SvPVX_const(keysv));
        rec->ph_op = o;
        /* never at once: an element introduced, localised, returned from an lvalue sub or vivified into a
           reference, or an lvalue whose key is stored in another form than the constant names it */
        if (o->op_private & (OPpLVAL_INTRO | OPpMAYBE_LVSUB | OPpDEREF))
            rec->ph_how = PH_STEPS;
        else if (!(o->op_flags & OPf_MOD))
            rec->ph_how = PH_RVALUE;
        else
            rec->ph_how = HEK_FLAGS(rec->ph_key) == (SvUTF8(keysv) ? KEYF_UTF8 : 0) ? PH_LVALUE : PH_STEPS;
        pad->op_ppaddr = Tarn_pp_padsv_helem;
    }
}

/* The lexical's fetch of a fused `$ref->{KEY}` operand, or null. */
static OP *S_fused_helem_fetch(OP *helem)
{
    if (helem->op_type != OP_HELEM || !(helem->op_flags & OPf_KIDS))
        return nullptr;
    OP *const agg = cBINOPx(helem)->op_first;
    if (agg->op_type != OP_RV2HV || !(agg->op_flags & OPf_KIDS))
        return nullptr;
    OP *const pad = cUNOPx(agg)->op_first;
    return pad->op_ppaddr == Tarn_pp_padsv_helem ? pad : nullptr;
}

static bool S_plain_padsv(const OP *o);

/* The operators whose left operand, a fused `$ref->{KEY}`, fetches a constant or plain lexical right operand
   with it. */
static const U16 S_helem_operators[] = {
    OP_ADD, OP_SUBTRACT, OP_MULTIPLY, OP_DIVIDE, OP_CONCAT, OP_LT, OP_GT, OP_LE, OP_GE, OP_EQ, OP_NE, OP_NCMP,
    OP_SLT, OP_SGT, OP_SLE, OP_SGE, OP_SEQ, OP_SNE, OP_SCMP, OP_I_ADD, OP_I_SUBTRACT, OP_I_MULTIPLY, OP_I_LT,
    OP_I_GT, OP_I_LE, OP_I_GE, OP_I_EQ, OP_I_NE,
};

/* An op whose first operand is a fused `$ref->{KEY}` fetch found at once and whose second, run just after it
   and just before the op, is another such fetch (`$r->{n} += $r->{step}`, `$p->{x} < $q->{x}`, any op), or
   for one of the operators above a constant or a plain lexical: the first fetch gives both, and takes an
   integer sum or difference itself where the op runs the core's own + or -. */
static void S_fuse_helem_operands(OP *o)
{
    if (!(o->op_flags & OPf_KIDS))
        return;
    OP *const first = cBINOPx(o)->op_first;
    OP *const second = first->op_sibling;
    if (!second || second->op_sibling || second->op_next != o)
        return;
    OP *const pad = S_fused_helem_fetch(first);
    if (!pad || TarnPP_helem_fused(pad)->ph_how == PH_STEPS)
        return;
    struct padsv_helem_fused *const rec = TarnPP_helem_fused(pad);
    Tarn_ppaddr_t form;
    if (OP *const pad2 = S_fused_helem_fetch(second)) {
        const struct padsv_helem_fused *const rec2 = TarnPP_helem_fused(pad2);
        if (first->op_next != pad2 || rec2->ph_how == PH_STEPS || pad2->op_targ > U32_MAX)
            return;
        rec->ph_key2 = rec2->ph_key;
        rec->ph_how2 = rec2->ph_how;
        rec->ph_right = (U32)pad2->op_targ;
        form = Tarn_pp_padsv_helem_pair;
    }
    else {
        bool known = false;
        for (const U16 type : S_helem_operators)
            known |= o->op_type == type;
        if (!known || first->op_next != second)
            return;
        if (second->op_type == OP_CONST && second->op_ppaddr == TL_ppaddr[OP_CONST] && cSVOPx(second)->op_sv) {
            rec->ph_const = cSVOPx(second)->op_sv;
            form = Tarn_pp_padsv_helem_const;
        }
        else if (S_plain_padsv(second) && second->op_targ <= U32_MAX) {
            rec->ph_right = (U32)second->op_targ;
            form = Tarn_pp_padsv_helem_padsv;
        }
        else {
            return;
        }
    }
    rec->ph_op = o;
    rec->ph_arith = o->op_ppaddr == Tarn_pp_add || o->op_ppaddr == Tarn_pp_i_add               ? PH_ADD
                    : o->op_ppaddr == Tarn_pp_subtract || o->op_ppaddr == Tarn_pp_i_subtract ? PH_SUBTRACT
                                                                                             : 0;
    const bool void_assign = (o->op_flags & (OPf_STACKED | OPf_WANT)) == (OPf_STACKED | OPf_WANT_VOID);
    if (rec->ph_arith && void_assign)
        rec->ph_arith |= PH_IN_PLACE;
    if (o->op_ppaddr == Tarn_pp_concat && void_assign && !(o->op_private & OPpTARGET_MY))
        rec->ph_arith = PH_APPEND;
    pad->op_ppaddr = form;
}

/* Whether the tree under o names the lexical of pad slot targ. */
static bool S_names_lexical(const OP *o, PADOFFSET targ)
{
    if (o->op_type == OP_PADSV && o->op_targ == targ)
        return true;
    if (o->op_flags & OPf_KIDS)
        for (const OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling)
            if (S_names_lexical(kid, targ))
                return true;
    return false;
}

/* `[my] $x = CALL`, the call in scalar context with its own target and no lvalue use, its result assigned
   to a plain lexical at once: the lexical's fetch, which skips the assignment when the call's end has already
   put the result into $x. Returns the fetch, or null. */
static OP *S_call_assigns_lexical(OP *o)
{
    OP *const lhs = o->op_next;
    OP *const assign = lhs ? lhs->op_next : nullptr;
    if (OP_WANT(o) == OPf_WANT_SCALAR && (o->op_flags & OPf_STACKED) && o->op_targ
        && !(o->op_private & (OPpLVAL_INTRO | OPpENTERSUB_INARGS | OPpENTERSUB_DB))
        && S_general_before(lhs, OP_PADSV, assign) && !(lhs->op_private & (OPpDEREF | OPpPAD_STATE))
        && assign->op_type == OP_SASSIGN && assign->op_ppaddr == TL_ppaddr[OP_SASSIGN]
        && !(assign->op_private & (OPpASSIGN_BACKWARDS | OPpASSIGN_CV_TO_GV)) && cBINOPx(assign)->op_first == o
        && cBINOPx(assign)->op_last == lhs)
        return lhs;
    return nullptr;
}

/* An argument that gives exactly one value wherever it stands, whatever its operands are (a plain fetch, a
   constant, an operator with one result). */
static bool S_one_value(const OP *o)
{
    static const U16 types[] = {
        OP_PADSV, OP_CONST, OP_GVSV, OP_RV2SV, OP_AELEMFAST, OP_AELEM, OP_HELEM, OP_ADD, OP_SUBTRACT, OP_MULTIPLY, OP_DIVIDE, OP_MODULO, OP_NEGATE, OP_CONCAT,
        OP_BIT_AND, OP_BIT_OR, OP_BIT_XOR, OP_LT, OP_GT, OP_LE, OP_GE, OP_EQ, OP_NE, OP_SEQ, OP_SNE, OP_I_ADD,
        OP_I_SUBTRACT, OP_I_MULTIPLY,
    };
    for (const U16 t : types)
        if (o->op_type == t)
            return true;
    return false;
}

/* The number of arguments of a call whose mark is the core's own and whose arguments are at most three
   values that each give exactly one, the last kid (the code) left out; -1 for any other call. */
static int S_counted_arguments(const OP *o)
{
    const OP *mark = cUNOPx(o)->op_first;
    if (mark->op_type == OP_NULL && (mark->op_flags & OPf_KIDS) && !mark->op_sibling)
        mark = cUNOPx(mark)->op_first;
    if (!(o->op_flags & OPf_STACKED) || mark->op_type != OP_PUSHMARK
        || (mark->op_ppaddr != Tarn_pp_pushmark && mark->op_ppaddr != Tarn_pp_pushmark_pad))
        return -1;
    int n = 0;
    const OP *arg = mark->op_sibling;
    for (; arg && arg->op_sibling; arg = arg->op_sibling, n++)
        if (n == 3 || !S_one_value(arg))
            return -1;
    return arg ? n : -1;
}

/* The links found pointing at a mark (an op's next, a logical op's branch): at the outermost walk's end,
   those at a mark that pushes nothing are pointed past it, so the mark takes no turn of the op loop. The
   mark stays in place and still runs where anything else (a loop's restart, a recorded start, the end of
   another branch) reaches it. A build with the -D trace keeps it run, so that it is traced. */
static OP ***S_mark_links;
static size_t S_mark_links_count, S_mark_links_room;

static void S_note_mark_link(OP **link)
{
#ifndef TARN_DEBUGGING
    if (!*link || (*link)->op_type != OP_PUSHMARK)
        return;
    if (S_mark_links_count == S_mark_links_room) {
        S_mark_links_room = S_mark_links_room ? 2 * S_mark_links_room : 64;
        S_mark_links = (OP ***)Tarn_safesysrealloc(S_mark_links, S_mark_links_room * sizeof *S_mark_links);
    }
    S_mark_links[S_mark_links_count++] = link;
#else
    TARN_UNUSED(link);
#endif
}

static void S_skip_counted_marks(void)
{
    for (size_t i = 0; i < S_mark_links_count; i++) {
        OP **const link = S_mark_links[i];
        while (*link && (*link)->op_type == OP_PUSHMARK && (*link)->op_ppaddr == Tarn_pp_pushmark_call
               && (*link)->op_next)
            *link = (*link)->op_next;
    }
    S_mark_links_count = 0;
}

/* The call's mark then pushes nothing: the op that enters the call finds it below the arguments. */
static void S_mark_counted(OP *o)
{
    OP *mark = cUNOPx(o)->op_first;
    if (mark->op_type == OP_NULL)
        mark = cUNOPx(mark)->op_first;
    mark->op_ppaddr = Tarn_pp_pushmark_call;
}

/* A named call made by its glob op, of at most three single values: the glob op's form for their number. */
static void S_peep_counted_call(OP *o, OP *gvop)
{
    static const Tarn_ppaddr_t forms[] = {Tarn_pp_gv_call0, Tarn_pp_gv_call1, Tarn_pp_gv_call2, Tarn_pp_gv_call3};
    const int n = S_counted_arguments(o);
    if (n < 0)
        return;
    S_mark_counted(o);
    gvop->op_ppaddr = forms[n];
}

/* A call of code a single value gives (`$code->(...)`, `$f[$i]->(...)`), of at most three single values:
   the call's form for their number. */
static void S_peep_counted_code_call(OP *o)
{
    static const Tarn_ppaddr_t forms[] = {Tarn_pp_entersub_call0, Tarn_pp_entersub_call1, Tarn_pp_entersub_call2,
        Tarn_pp_entersub_call3};
    if (TL_general_ops || o->op_ppaddr != Tarn_pp_entersub || !(o->op_flags & OPf_KIDS))
        return;
    const int n = S_counted_arguments(o);
    if (n < 0)
        return;
    const OP *code = cUNOPx(o)->op_first;
    if (code->op_type == OP_NULL && (code->op_flags & OPf_KIDS) && !code->op_sibling)
        code = cUNOPx(code)->op_first;
    while (code->op_sibling)
        code = code->op_sibling;
    /* the code operand under its nulled fetch; a named call's glob is the glob op's to take */
    if (code->op_type != OP_NULL || code->op_targ != OP_RV2CV || !(code->op_flags & OPf_KIDS))
        return;
    code = cUNOPx(code)->op_first;
    if (code->op_sibling || code->op_type == OP_GV || !S_one_value(code))
        return;
    S_mark_counted(o);
    o->op_ppaddr = forms[n];
}

/* `f(...)` on a named sub: the glob op that gives the sub, run just before the call, makes the call itself. */
static void S_peep_named_call(OP *o, OP *gvop)
{
    if (TL_general_ops)
        return;
    if (!gvop || gvop->op_type != OP_GV || gvop->op_next != o || gvop->op_ppaddr != TL_ppaddr[OP_GV]
        || o->op_ppaddr != TL_ppaddr[OP_ENTERSUB] || !(o->op_flags & OPf_KIDS))
        return;
    OP *kid = cUNOPx(o)->op_first;
    if (kid->op_type == OP_NULL && (kid->op_flags & OPf_KIDS) && !kid->op_sibling)
        kid = cUNOPx(kid)->op_first;
    while (kid->op_sibling)
        kid = kid->op_sibling;
    /* the sub operand: the glob under the call's nulled code fetch */
    if (kid->op_type != OP_NULL || kid->op_targ != OP_RV2CV || !(kid->op_flags & OPf_KIDS)
        || cUNOPx(kid)->op_first != gvop)
        return;
    gvop->op_ppaddr = Tarn_pp_gv_entersub;
    S_peep_counted_call(o, gvop);
}

/* `[my] $x = CALL` of any call: the fetch of $x after the call copies a plain number the call handed back
   into $x itself and skips the assignment. */
static void S_peep_call_assign(OP *o)
{
    if (TL_general_ops)
        return;
    OP *const lhs = o->op_ppaddr == TL_ppaddr[OP_ENTERSUB] ? S_call_assigns_lexical(o) : nullptr;
    if (lhs)
        lhs->op_ppaddr = Tarn_pp_padsv_call_result;
}

/* `Class->name(...)`: the call's record learns the constant that names the class, whose string never
   changes while the op lives. */
static void S_peep_class_call(OP *o)
{
    OP *kid = (o->op_flags & OPf_KIDS) ? cUNOPx(o)->op_first : nullptr;
    if (kid && kid->op_type == OP_NULL && (kid->op_flags & OPf_KIDS))
        kid = cUNOPx(kid)->op_first;
    if (!kid || kid->op_type != OP_PUSHMARK)
        return;
    OP *const inv = kid->op_sibling;
    if (!inv || inv->op_type != OP_CONST || inv->op_ppaddr != TL_ppaddr[OP_CONST])
        return;
    OP *meth = inv;
    while (meth->op_sibling)
        meth = meth->op_sibling;
    SV *const name = cSVOPx(inv)->op_sv;
    if (meth->op_type == OP_METHOD_NAMED && meth->op_ppaddr == Tarn_pp_method_named_cached && SvPOK(name)
        && SvREADONLY(name) && !SvMAGICAL(name))
        ((METHOP *)meth)->op_inv_name = name;
}

static void S_peep_helem(OP *o)
{
    OP *const first = cBINOPx(o)->op_first;
    OP *subscript = first;
    while (subscript && subscript->op_sibling)
        subscript = subscript->op_sibling;
    if (!subscript || subscript->op_type != OP_CONST)
        return;

    /* the key is looked up by its shared copy, whose hash is computed once */
    SV **const svp = &cSVOPx(subscript)->op_sv;
    SV *const sv = *svp;
    if (!SvFAKE(sv) || !SvREADONLY(sv)) {
        STRLEN keylen;
        const char *const key = SvPV(sv, keylen);
        *svp = Tarn_newSVpvn_share(key, SvUTF8(sv) ? -(I32)keylen : (I32)keylen, 0);
        SvREFCNT_dec(sv);
    }

    if (o->op_private & OPpLVAL_INTRO)
        return;
    S_fuse_helem(o, first, subscript);
    if (first->op_type != OP_RV2HV || !(first->op_flags & OPf_KIDS) || cUNOPx(first)->op_first->op_type != OP_PADSV)
        return;
    SV *name = nullptr;
    HV *const fields = S_typed_fields(cUNOPx(first)->op_first->op_targ, &name);
    if (fields)
        S_check_field(fields, name, *svp);
}

static void S_peep_hslice(OP *o)
{
    if (o->op_private & OPpLVAL_INTRO)
        return;
    OP *const keys = cLISTOPx(o)->op_first ? cLISTOPx(o)->op_first->op_sibling : nullptr;
    if (!keys || keys->op_type != OP_LIST)
        return;
    OP *rop = cLISTOPx(o)->op_last;
    if (!rop || rop->op_type != OP_RV2HV || !(rop->op_flags & OPf_KIDS))
        return;
    OP *const inner = cUNOPx(rop)->op_first;
    if (inner->op_type == OP_PADSV)
        rop = inner;
    else if (inner->op_type == OP_SCOPE && (inner->op_flags & OPf_KIDS)
             && cLISTOPx(inner)->op_last->op_type == OP_PADSV)
        rop = cLISTOPx(inner)->op_last;
    else
        return;
    SV *name = nullptr;
    HV *const fields = S_typed_fields(rop->op_targ, &name);
    if (!fields)
        return;
    for (OP *key = cLISTOPx(keys)->op_first; key; key = key->op_sibling)
        if (key->op_type == OP_CONST)
            S_check_field(fields, name, cSVOPx(key)->op_sv);
}

static void S_peep_sort(OP *o)
{
    OP *right = cLISTOPx(o)->op_first;
    if (!right || right->op_type != OP_PUSHMARK)
        return;

    /* reverse sort ...: one sort in reverse order */
    OP *const reverse = o->op_next;
    if (!o->op_sibling && reverse && reverse->op_type == OP_REVERSE && OP_WANT(reverse) == OPf_WANT_LIST) {
        OP *const pushmark = cLISTOPx(reverse)->op_first;
        if (pushmark && pushmark->op_type == OP_PUSHMARK && pushmark->op_sibling == o) {
            o->op_private |= OPpSORT_REVERSE;
            Tarn_op_null(reverse);
            pushmark->op_next = right->op_next;
            Tarn_op_null(right);
        }
    }

    /* @a = sort @a: sorted in place */
    right = right->op_sibling;
    if (right && right->op_type == OP_NULL) /* the sort block or the sub's name */
        right = right->op_sibling;
    OP *const left = S_is_inplace_av(o, right);
    if (!left)
        return;
    S_make_inplace(o, right, left, OPpSORT_INPLACE);
}

/* foreach (reverse LIST): the list is iterated from its end instead of being reversed. */
static void S_peep_reversed_foreach(OP *o)
{
    OP *enter = o->op_next;
    if (enter && enter->op_type == OP_NULL)
        enter = enter->op_next;
    OP *gvop = nullptr;
    if (enter && enter->op_type == OP_GV) {
        gvop = enter;
        enter = enter->op_next;
        if (enter && enter->op_type == OP_RV2GV)
            enter = enter->op_next;
    }
    if (!enter || enter->op_type != OP_ENTERITER)
        return;
    OP *const iter = enter->op_next;
    if (!iter || iter->op_type != OP_ITER)
        return;
    OP *const expushmark = cLISTOPx(enter)->op_first;
    if (!expushmark || expushmark->op_type != OP_NULL || expushmark->op_targ != OP_PUSHMARK)
        return;
    OP *const exlist = expushmark->op_sibling;
    if (!exlist || exlist->op_type != OP_NULL || exlist->op_targ != OP_LIST || cLISTOPx(exlist)->op_last != o)
        return;
    OP *const theirmark = cLISTOPx(exlist)->op_first;
    if (!theirmark || theirmark->op_type != OP_PUSHMARK || theirmark->op_sibling != o)
        return;
    OP *const ourmark = cLISTOPx(o)->op_first;
    if (!ourmark || ourmark->op_type != OP_PUSHMARK)
        return;
    OP *const ourlast = cLISTOPx(o)->op_last;
    if (!ourlast || ourlast->op_next != o)
        return;

    OP *const rv2av = ourmark->op_sibling;
    if (rv2av && rv2av->op_type == OP_RV2AV && !rv2av->op_sibling && rv2av->op_flags == (OPf_WANT_LIST | OPf_KIDS)
        && enter->op_flags == (OPf_WANT_LIST | OPf_KIDS)) {
        /* one array: iterated backwards where it is */
        rv2av->op_flags = OPf_WANT_SCALAR | OPf_KIDS | OPf_REF;
        enter->op_flags |= OPf_STACKED;
    }
    /* the outer mark is pointed to from outside; the reverse's own goes */
    theirmark->op_next = ourmark->op_next;
    theirmark->op_flags = ourmark->op_flags;
    ourlast->op_next = gvop ? gvop : enter;
    Tarn_op_null(ourmark);
    Tarn_op_null(o);
    enter->op_private |= OPpITER_REVERSED;
    iter->op_private |= OPpITER_REVERSED;
}

static void S_peep_reverse(OP *o)
{
    OP *right = cLISTOPx(o)->op_first;
    if (right && right->op_type == OP_PUSHMARK && (right = right->op_sibling)) {
        OP *const left = S_is_inplace_av(o, right);
        if (left) {
            S_make_inplace(o, right, left, OPpREVERSE_INPLACE);
            return;
        }
    }
    S_peep_reversed_foreach(o);
}

/* *glob = \&name: the glob takes the sub without creating its other slots, and a constant sub may
   be assigned as its value. */
static void S_peep_sassign(OP *o)
{
    if (OP_WANT(o) != OPf_WANT_VOID || (o->op_private & ~OPpASSIGN_BACKWARDS) != 2)
        return;
    OP *const rv2gv = cBINOPx(o)->op_last;
    if (!rv2gv || rv2gv->op_type != OP_RV2GV)
        return;
    OP *const refgen = cBINOPx(o)->op_first;
    if (!refgen || refgen->op_type != OP_REFGEN)
        return;
    OP *const exlist = cUNOPx(refgen)->op_first;
    if (!exlist || exlist->op_type != OP_NULL || exlist->op_targ != OP_LIST || !(exlist->op_flags & OPf_KIDS)
        || cLISTOPx(exlist)->op_first->op_type != OP_PUSHMARK)
        return;
    OP *const rv2cv = cLISTOPx(exlist)->op_last;
    if (!rv2cv || rv2cv->op_type != OP_RV2CV)
        return;
    o->op_private |= OPpASSIGN_CV_TO_GV;
    rv2gv->op_private |= OPpDONT_INIT_GV;
    rv2cv->op_private |= OPpMAY_RETURN_CONSTANT;
}

/* A lexical fetch that does nothing but push its value: not introducing the variable, not vivifying it. */
static bool S_plain_padsv(const OP *o)
{
    return o->op_type == OP_PADSV && !(o->op_private & (OPpLVAL_INTRO | OPpDEREF))
        && o->op_ppaddr == TL_ppaddr[OP_PADSV];
}

/* `$lexarray[EXPR]` read as a value: the element op takes a plain element at once, and where the index is a
   plain lexical (`$lexarray[$lex]`), the array's fetch, run just before the index's, fetches the element. */
static void S_peep_aelem(OP *o)
{
    if (TL_general_ops)
        return;
    if (o->op_ppaddr != TL_ppaddr[OP_AELEM] || !(o->op_flags & OPf_KIDS) || (o->op_flags & OPf_MOD)
        || (o->op_private & (OPpLVAL_INTRO | OPpLVAL_DEFER | OPpDEREF | OPpMAYBE_LVSUB))
        || S_arybase_at(TL_curcop) != 0)
        return;
    OP *const agg = cBINOPx(o)->op_first;
    OP *const index = agg->op_sibling;
    if (!index || index->op_sibling || agg->op_type != OP_PADAV || agg->op_ppaddr != TL_ppaddr[OP_PADAV]
        || !(agg->op_flags & OPf_REF) || (agg->op_private & OPpLVAL_INTRO) || index->op_next != o)
        return;
    o->op_ppaddr = Tarn_pp_aelem_rvalue;
    agg->op_ppaddr = agg->op_next == index && S_plain_padsv(index) ? Tarn_pp_padav_aelem : Tarn_pp_padav_ref;
}

/* ++$x and --$x on a plain lexical: its fetch steps it. */
static void S_fuse_step(OP *o)
{
    if (TL_general_ops)
        return;
    if (!(o->op_flags & OPf_KIDS) || o->op_ppaddr != TL_ppaddr[o->op_type])
        return;
    OP *const first = cUNOPx(o)->op_first;
    if (first->op_sibling || !S_plain_padsv(first) || first->op_next != o)
        return;
    first->op_ppaddr = o->op_type == OP_PREINC ? Tarn_pp_pad_preinc : Tarn_pp_pad_predec;
}

/* The fetches an operator is fused into, with the fused form chosen for each: until the walk's end they push
   both operands and run the operator, and there their records are filled and the forms given, once nothing
   more in the chain changes (an assignment after the operator may still make it write into the lexical
   assigned, a logical op after a comparison may still be passed over). */
struct peep_fused {
    OP *first;
    Tarn_ppaddr_t fused;
};
static struct peep_fused *S_fused;
static size_t S_fused_count, S_fused_room;

/* The operators that read two plain lexicals, or a lexical and a constant, where they are: the fused form of
   the first operand's fetch for each, the form for an array's element on the right (`$x + $_[0]`) where
   there is one, and whether it is a comparison (which takes the branch of a logical op run next) rather than
   an operator with a result holder. */
static const struct {
    U16 type;
    bool relation;
    Tarn_ppaddr_t fused;
    Tarn_ppaddr_t elem;
} S_pad_ops[] = {
    {OP_ADD, false, Tarn_pp_pad_add, Tarn_pp_pad_add_elem},
    {OP_SUBTRACT, false, Tarn_pp_pad_subtract, Tarn_pp_pad_subtract_elem},
    {OP_MULTIPLY, false, Tarn_pp_pad_multiply, Tarn_pp_pad_multiply_elem},
    {OP_MODULO, false, Tarn_pp_pad_modulo, nullptr},
    {OP_BIT_AND, false, Tarn_pp_pad_bit_and, nullptr},
    {OP_BIT_OR, false, Tarn_pp_pad_bit_or, nullptr},
    {OP_BIT_XOR, false, Tarn_pp_pad_bit_xor, nullptr},
    {OP_LEFT_SHIFT, false, Tarn_pp_pad_left_shift, nullptr},
    {OP_RIGHT_SHIFT, false, Tarn_pp_pad_right_shift, nullptr},
    {OP_LT, true, Tarn_pp_pad_lt, nullptr},
    {OP_GT, true, Tarn_pp_pad_gt, nullptr},
    {OP_LE, true, Tarn_pp_pad_le, nullptr},
    {OP_GE, true, Tarn_pp_pad_ge, nullptr},
    {OP_EQ, true, Tarn_pp_pad_eq, nullptr},
    {OP_NE, true, Tarn_pp_pad_ne, nullptr},
    /* the integer pragma's twins give the same result wherever the fused forms give one at once */
    {OP_I_ADD, false, Tarn_pp_pad_add, Tarn_pp_pad_add_elem},
    {OP_I_SUBTRACT, false, Tarn_pp_pad_subtract, Tarn_pp_pad_subtract_elem},
    {OP_I_MULTIPLY, false, Tarn_pp_pad_multiply, Tarn_pp_pad_multiply_elem},
    {OP_I_MODULO, false, Tarn_pp_pad_modulo, nullptr},
    {OP_I_LT, true, Tarn_pp_pad_lt, nullptr},
    {OP_I_GT, true, Tarn_pp_pad_gt, nullptr},
    {OP_I_LE, true, Tarn_pp_pad_le, nullptr},
    {OP_I_GE, true, Tarn_pp_pad_ge, nullptr},
    {OP_I_EQ, true, Tarn_pp_pad_eq, nullptr},
    {OP_I_NE, true, Tarn_pp_pad_ne, nullptr},
};

/* An array's element read as a value by an aelemfast that runs its type's own function. */
static bool S_plain_aelemfast(const OP *o)
{
    return o->op_type == OP_AELEMFAST && o->op_ppaddr == TL_ppaddr[OP_AELEMFAST]
        && !(o->op_flags & OPf_MOD);
}

/* An op whose two operands are a plain lexical and a plain lexical or constant, fetched one after the
   other just before it runs: the first fetch pushes both and runs the op itself, or, for one of the
   operators above, reads both where they are (also an array's element on the right, for those that have a
   form for it); a list's mark just before them (the arguments of `f($n - 1)`) runs that fetch itself.
   `mark` is the op kept just before the first fetch. */
static void S_fuse_operands(OP *o, OP *mark)
{
    if (TL_general_ops)
        return;
    if (!(o->op_flags & OPf_KIDS))
        return;
    OP *const first = cUNOPx(o)->op_first;
    OP *const kid = first->op_sibling;
    OP *const second = first->op_next;
    if (!kid || kid->op_sibling || !S_plain_padsv(first) || !second || second->op_next != o)
        return;
    /* an element's fetch made an aelemfast stands under the nulled element op */
    const bool elem = S_plain_aelemfast(second) && kid->op_type == OP_NULL && kid->op_targ == OP_AELEM;
    if (!elem && (kid != second || (second->op_type != OP_CONST && !S_plain_padsv(second))))
        return;
    if (elem) {
        /* only an operator with a form for an element's operand takes it; the fetch stays general else */
        bool known = false;
        for (const auto &n : S_pad_ops)
            known |= o->op_type == n.type && n.elem;
        if (!known)
            return;
    }
    first->op_ppaddr = Tarn_pp_padsv_pair;
    if (o->op_ppaddr != TL_ppaddr[o->op_type] || !(first->op_spare & OP_FUSED_ROOM))
        return;
    for (const auto &n : S_pad_ops)
        if (o->op_type == n.type && (!elem || n.elem)) {
            if (S_fused_count == S_fused_room) {
                S_fused_room = S_fused_room ? 2 * S_fused_room : 64;
                S_fused = (struct peep_fused *)Tarn_safesysrealloc(S_fused, S_fused_room * sizeof *S_fused);
            }
            S_fused[S_fused_count++] = {first, elem ? n.elem : n.fused};
            if (S_general_before(mark, OP_PUSHMARK, first) && mark->op_ppaddr == Tarn_pp_pushmark)
                mark->op_ppaddr = Tarn_pp_pushmark_pad;
        }
}

/* The form of an arithmetic operator's fetch whose result the op run next consumes in place, the fetch
   before the first operand's pushing what that op takes with it: an rvalue `$lexarray[...]` (the array's
   fetch only pushing it), or `$lex += ...` and `$lex -= ...` (a plain fetch of the lexical). The operator's
   result goes to its own temporary (not a lexical it writes into, not the left of `$x OP= ...`), which the
   form leaves out where the consumer's work is done at once; the fetch before the first operand's runs
   the whole where it can (its form reads this record). `fused` where nothing consumes it so; the record's
   pf_no is then the op after the consumer, and its pf_kind the operator, by the table below. The forms
   of `$x += $y` and `$x -= $y` are chosen here too. */
static const struct {
    U16 type;
    U8 kind;
} S_pad_kinds[] = {
    {OP_ADD, TARNPP_PAD_ADD}, {OP_SUBTRACT, TARNPP_PAD_SUBTRACT}, {OP_MULTIPLY, TARNPP_PAD_MULTIPLY},
    {OP_MODULO, TARNPP_PAD_MODULO}, {OP_BIT_AND, TARNPP_PAD_BIT_AND}, {OP_BIT_OR, TARNPP_PAD_BIT_OR},
    {OP_BIT_XOR, TARNPP_PAD_BIT_XOR}, {OP_LEFT_SHIFT, TARNPP_PAD_LEFT_SHIFT}, {OP_RIGHT_SHIFT, TARNPP_PAD_RIGHT_SHIFT},
    /* the integer pragma's twins give the same result wherever the fused forms give one at once */
    {OP_I_ADD, TARNPP_PAD_ADD}, {OP_I_SUBTRACT, TARNPP_PAD_SUBTRACT}, {OP_I_MULTIPLY, TARNPP_PAD_MULTIPLY},
    {OP_I_MODULO, TARNPP_PAD_MODULO},
};
static Tarn_ppaddr_t S_fused_into(OP *first, OP *op, bool elem, Tarn_ppaddr_t fused)
{
    OP *const next = op->op_next;
    int kind = -1;
    for (const auto &k : S_pad_kinds)
        if (op->op_type == k.type)
            kind = k.kind;
    /* `$x += $y`, `$x -= $y`: the left lexical is the holder */
    if ((op->op_flags & OPf_STACKED) && (fused == Tarn_pp_pad_add || fused == Tarn_pp_pad_subtract))
        return fused == Tarn_pp_pad_add ? Tarn_pp_pad_add_to : Tarn_pp_pad_subtract_to;
    if (kind < 0 || (op->op_flags & OPf_STACKED) || (op->op_private & OPpTARGET_MY) || OP_WANT(op) != OPf_WANT_SCALAR
        || !next || !next->op_next || !(next->op_flags & OPf_KIDS))
        return fused;
    OP *const before = cBINOPx(next)->op_first;
    if (!before || before->op_sibling != op || cBINOPx(next)->op_last != op || before->op_next != first)
        return fused;
    struct padsv_fused *const rec = TarnPP_fused(first);
    rec->pf_kind = (U8)kind;
    if (!elem && next->op_type == OP_AELEM && next->op_ppaddr == Tarn_pp_aelem_rvalue
        && before->op_type == OP_PADAV && before->op_ppaddr == Tarn_pp_padav_ref) {
        rec->pf_no = next->op_next;
        before->op_ppaddr = Tarn_pp_padav_arith_index;
        return Tarn_pp_pad_arith_index;
    }
    const bool update = next->op_type == OP_ADD || next->op_type == OP_SUBTRACT || next->op_type == OP_I_ADD
        || next->op_type == OP_I_SUBTRACT;
    if (update && next->op_ppaddr == TL_ppaddr[next->op_type] && (next->op_flags & OPf_STACKED)
        && S_plain_padsv(before) && !(before->op_private & OPpPAD_STATE)) {
        rec->pf_no = next->op_next;
        /* a statement of its own, whose end drops the value it leaves: the lexical's fetch runs it all */
        const U16 after = next->op_next->op_type;
        if (OP_WANT(next) == OPf_WANT_VOID && (after == OP_NEXTSTATE || after == OP_UNSTACK))
            before->op_ppaddr = elem ? Tarn_pp_pad_update_elem_pair : Tarn_pp_pad_update_pair;
        return elem ? Tarn_pp_pad_arith_elem_update : Tarn_pp_pad_arith_update;
    }
    return fused;
}

/* The record of a fetch an operator is fused into, from the chain as it finally is, and then its fused form.
   Where the chain no longer has the shape the form reads, the fetch keeps pushing both operands and running
   the operator. */
static void S_fill_fused(OP *first, Tarn_ppaddr_t fused)
{
    struct padsv_fused *const rec = TarnPP_fused(first);
    OP *const second = first->op_next;
    OP *const op = second ? second->op_next : nullptr;
    if (first->op_ppaddr != Tarn_pp_padsv_pair || first->op_type != OP_PADSV || !op || !op->op_next
        || op->op_ppaddr != TL_ppaddr[op->op_type] || second->op_targ > U32_MAX || op->op_targ > U32_MAX
        || first->op_targ > U32_MAX)
        return;
    bool relation = false, shaped = false;
    for (const auto &n : S_pad_ops)
        if (op->op_type == n.type) {
            relation = n.relation;
            shaped = (fused == n.fused && (second->op_type == OP_CONST || S_plain_padsv(second)))
                || (fused == n.elem && S_plain_aelemfast(second));
        }
    if (!shaped)
        return;
    if (second->op_type == OP_AELEMFAST) {
        /* a lexical array's element names the array's slot, a global's the glob */
        const bool lexical = (second->op_flags & OPf_SPECIAL) != 0;
        rec->pf_const = lexical ? nullptr : cSVOPx(second)->op_sv;
        rec->pf_right = (U32)(lexical ? second->op_targ : 0);
        rec->pf_elem = second->op_private;
        rec->pf_args = 0;
    }
    else {
        rec->pf_const = second->op_type == OP_CONST ? cSVOPx(second)->op_sv : nullptr;
        rec->pf_right = (U32)(second->op_type == OP_CONST ? 0 : second->op_targ);
        rec->pf_elem = 0;
        rec->pf_args = 0;
    }
    const bool wanted = OP_WANT(op) != OPf_WANT_VOID;
    if (!relation) {
        rec->pf_holder = (U32)((op->op_flags & OPf_STACKED) ? first->op_targ : op->op_targ);
        rec->pf_yes = rec->pf_no = op->op_next;
        rec->pf_push = wanted ? PF_PUSH_YES : 0;
        first->op_ppaddr = S_fused_into(first, op, second->op_type == OP_AELEMFAST, fused);
        return;
    }
    /* the op run next tests the value the comparison leaves, whatever its condition's tree (a `not` folded
       into it, a `!` or `until` turned into an `or`): its branch is taken at once; the `and` and the `or`
       leave the comparison's value as their own on the outcome that does not take their other branch */
    OP *const next = op->op_next;
    rec->pf_holder = 0;
    if (next->op_type == OP_COND_EXPR && next->op_ppaddr == TL_ppaddr[OP_COND_EXPR]) {
        rec->pf_yes = cLOGOPx(next)->op_other;
        rec->pf_no = next->op_next;
        rec->pf_push = 0;
    }
    else if (next->op_type == OP_AND && next->op_ppaddr == TL_ppaddr[OP_AND]) {
        rec->pf_yes = cLOGOPx(next)->op_other;
        rec->pf_no = next->op_next;
        rec->pf_push = PF_PUSH_NO;
    }
    else if (next->op_type == OP_OR && next->op_ppaddr == TL_ppaddr[OP_OR]) {
        rec->pf_yes = next->op_next;
        rec->pf_no = cLOGOPx(next)->op_other;
        rec->pf_push = PF_PUSH_YES;
    }
    else {
        rec->pf_yes = rec->pf_no = next;
        rec->pf_push = wanted ? PF_PUSH_YES | PF_PUSH_NO : 0;
    }
    if (rec->pf_yes && rec->pf_no)
        first->op_ppaddr = fused;
}

/* The innermost concat of an interpolated string (constants and plain lexicals): its first operand's
   fetch builds the whole string at once when the pieces are plain. */
static void S_peep_concat_chain(OP *o)
{
    if (TL_general_ops)
        return;
    if ((o->op_flags & OPf_STACKED) || !(o->op_flags & OPf_KIDS) || o->op_ppaddr != TL_ppaddr[OP_CONCAT])
        return;
    OP *const first = cBINOPx(o)->op_first;
    OP *const second = first->op_sibling;
    if (!second || first->op_next != second || second->op_next != o)
        return;
    if ((first->op_type == OP_CONST && first->op_ppaddr == TL_ppaddr[OP_CONST]) || S_plain_padsv(first))
        if (second->op_type == OP_CONST || S_plain_padsv(second))
            first->op_ppaddr = Tarn_pp_concat_chain;
}

/* `while (<FH>)`: a line read into $_, its definedness tested by the and of the loop, reads and branches
   in one step. Seen at the defined test, once the null ops after the read are passed over. */
static void S_peep_readline_and(OP *o, OP *def)
{
    if (TL_general_ops)
        return;
    if (o->op_type != OP_READLINE || o->op_next != def || o->op_ppaddr != TL_ppaddr[OP_READLINE]
        || !(o->op_flags & OPf_STACKED) || OP_WANT(o) != OPf_WANT_SCALAR || def->op_ppaddr != TL_ppaddr[OP_DEFINED]
        || (def->op_flags & OPf_STACKED))
        return;
    OP *const and_op = def->op_next;
    if (!and_op || and_op->op_type != OP_AND || and_op->op_ppaddr != TL_ppaddr[OP_AND]
        || cLOGOPx(and_op)->op_first != def)
        return;
    o->op_ppaddr = Tarn_pp_readline_and;
}

/* For a plain `[my] $x = VALUE;` whose value is computed just before the fetch of $x, a plain lexical
   that is neither a state variable nor vivified, and the fetch just before the assignment: the fetch; else
   null. */
static OP *S_sassign_to_lexical(OP *o)
{
    if (o->op_private & (OPpASSIGN_BACKWARDS | OPpASSIGN_CV_TO_GV) || !(o->op_flags & OPf_KIDS)
        || o->op_ppaddr != TL_ppaddr[OP_SASSIGN])
        return nullptr;
    OP *const value = cBINOPx(o)->op_first;
    OP *const lhs = cBINOPx(o)->op_last;
    if (value->op_next != lhs || lhs->op_next != o || lhs->op_type != OP_PADSV
        || (lhs->op_private & (OPpDEREF | OPpPAD_STATE)) || lhs->op_ppaddr != TL_ppaddr[OP_PADSV])
        return nullptr;
    return lhs;
}

/* `[my] $x = VALUE;` with a constant or a plain lexical for the value: one step. */
static void S_peep_sassign_pad(OP *o)
{
    if (TL_general_ops)
        return;
    if (!S_sassign_to_lexical(o))
        return;
    OP *const value = cBINOPx(o)->op_first;
    if ((value->op_type == OP_CONST && value->op_ppaddr == TL_ppaddr[OP_CONST]) || S_plain_padsv(value))
        value->op_ppaddr = Tarn_pp_sassign_pad;
}

/* `my $x = A OP B;` with a numeric operator: the operator writes its result into $x itself, as it does for
   a lexical already declared, and the fetch of $x that follows only introduces it (the assignment and the
   operator's temporary are skipped; the fetch runs them itself should the operator's value not be $x). */
static void S_peep_sassign_my_result(OP *o)
{
    if (TL_general_ops)
        return;
    OP *const lhs = S_sassign_to_lexical(o);
    if (!lhs)
        return;
    OP *const value = cBINOPx(o)->op_first;
    switch (value->op_type) {
    case OP_ADD:
    case OP_SUBTRACT:
    case OP_MULTIPLY:
    case OP_I_ADD:
    case OP_I_SUBTRACT:
    case OP_I_MULTIPLY:
        break;
    default:
        return;
    }
    if ((lhs->op_private & (OPpLVAL_INTRO | OPpMAYBE_LVSUB)) != OPpLVAL_INTRO
        || (value->op_flags & OPf_STACKED) || (value->op_private & OPpTARGET_MY) || !value->op_targ
        || !(TL_opargs[value->op_type] & OA_TARGLEX) || S_names_lexical(value, lhs->op_targ))
        return;
    value->op_targ = lhs->op_targ;
    value->op_private |= OPpTARGET_MY;
    lhs->op_ppaddr = Tarn_pp_padsv_call_result;
}

/* `my ($a, $b, ...) = @_;` as a statement: its first op binds the arguments to the lexicals at once. */
static void S_peep_aassign_args(OP *o)
{
    if (TL_general_ops)
        return;
    if (OP_WANT(o) != OPf_WANT_VOID || (o->op_private & OPpASSIGN_COMMON))
        return;
    OP *const right = cBINOPx(o)->op_first;
    if (right->op_type != OP_NULL || right->op_targ != OP_LIST || !(right->op_flags & OPf_KIDS))
        return;
    OP *const mark_op = cLISTOPx(right)->op_first;
    OP *const rv2av = mark_op->op_sibling;
    if (mark_op->op_type != OP_PUSHMARK || !rv2av || rv2av->op_sibling || rv2av->op_type != OP_RV2AV
        || (rv2av->op_flags & OPf_REF) || (rv2av->op_private & OPpLVAL_INTRO) || OP_WANT(rv2av) != OPf_WANT_LIST)
        return;
    OP *const gv_op = mark_op->op_next;
    if (gv_op != cUNOPx(rv2av)->op_first || gv_op->op_type != OP_GV || S_svop_gv(gv_op) != TL_defgv
        || gv_op->op_next != rv2av || rv2av->op_next->op_type != OP_PUSHMARK)
        return;
    OP *p = rv2av->op_next->op_next;
    if (p->op_type != OP_PADSV)
        return;
    for (; p->op_type == OP_PADSV; p = p->op_next)
        if ((p->op_private & (OPpLVAL_INTRO | OPpPAD_STATE | OPpDEREF)) != OPpLVAL_INTRO
            || p->op_ppaddr != TL_ppaddr[OP_PADSV])
            return;
    if (p != o || mark_op->op_ppaddr != TL_ppaddr[OP_PUSHMARK])
        return;
    mark_op->op_ppaddr = Tarn_pp_aassign_args;
}

/* ---- The leading bindings of a sub's arguments. ---- */

/* The statement after a binding: an ordinary one (a debugger's statement stops there, so that each
   line is still seen), whose start drops what the call left on the stack. */
static bool S_next_statement(const OP *o)
{
    return o && o->op_type == OP_NEXTSTATE
        && (o->op_ppaddr == TL_ppaddr[OP_NEXTSTATE] || o->op_ppaddr == Tarn_pp_nextstate_run);
}

/* A plain lexical introduced by the statement, one of those bound. */
static bool S_bound_lexical(const OP *o)
{
    return o->op_type == OP_PADSV && o->op_targ && o->op_targ <= 0xFFFF && o->op_ppaddr == TL_ppaddr[OP_PADSV]
        && (o->op_private & (OPpLVAL_INTRO | OPpPAD_STATE | OPpDEREF)) == OPpLVAL_INTRO;
}

/* `my $x = shift;` from the op after the statement's start: returns the sassign, else null. */
static OP *S_shift_binding(OP *o)
{
    OP *const rv2av = o->op_next;
    OP *const shift = rv2av ? rv2av->op_next : nullptr;
    if (o->op_type != OP_GV || S_svop_gv(o) != TL_defgv || !shift || rv2av->op_type != OP_RV2AV
        || rv2av->op_ppaddr != TL_ppaddr[OP_RV2AV] || cUNOPx(rv2av)->op_first != o
        || (rv2av->op_private & OPpLVAL_INTRO) || shift->op_type != OP_SHIFT
        || shift->op_ppaddr != TL_ppaddr[OP_SHIFT] || cUNOPx(shift)->op_first != rv2av)
        return nullptr;
    OP *const lex = shift->op_next;
    OP *const assign = lex ? lex->op_next : nullptr;
    if (!assign || !S_bound_lexical(lex) || assign->op_type != OP_SASSIGN
        || assign->op_ppaddr != TL_ppaddr[OP_SASSIGN] || OP_WANT(assign) != OPf_WANT_VOID
        || (assign->op_private & (OPpASSIGN_BACKWARDS | OPpASSIGN_CV_TO_GV))
        || cBINOPx(assign)->op_first != shift || cBINOPx(assign)->op_last != lex)
        return nullptr;
    return assign;
}

/* `my ($a, $b, ...) = @_;` as the optimizer chose it a step of its own: returns the aassign, else null. */
static OP *S_list_binding(OP *mark_op)
{
    if (mark_op->op_type != OP_PUSHMARK || mark_op->op_ppaddr != Tarn_pp_aassign_args)
        return nullptr;
    OP *o = mark_op->op_next->op_next->op_next->op_next;
    for (; o->op_type == OP_PADSV; o = o->op_next)
        if (!S_bound_lexical(o))
            return nullptr;
    return o->op_type == OP_AASSIGN && o != mark_op->op_next->op_next->op_next->op_next ? o : nullptr;
}

/* The leading statements of a finished sub that take its arguments into new lexicals, each `my $x =
   shift;` or, last, one `my (...) = @_;`, each followed by another statement: the call binds them
   itself and starts the body after them. Their lexicals may lie anywhere in the pad (each shift's array
   op has a slot of its own between them), no more of them than a call's record holds. */
static void S_sub_args(CV *cv, OP **ends, U32 *nends)
{
    OP *st = CvSTART(cv);
    if (!S_next_statement(st))
        return;
    U32 count = 0, shifted = 0;
    U16 slots[CV_ARGS_SLOTS];
    for (;;) {
        OP *const o = st->op_next;
        if (!o)
            break;
        OP *end = nullptr;
        OP *first = nullptr;
        if (count == shifted && (end = S_shift_binding(o)))
            first = o->op_next->op_next->op_next;
        else if ((end = S_list_binding(o)))
            first = o->op_next->op_next->op_next->op_next;
        else
            break;
        U32 n = 0;
        for (OP *lex = first; lex != end; lex = lex->op_next)
            n++;
        if (!S_next_statement(end->op_next) || count + n > CV_ARGS_SLOTS)
            break;
        for (OP *lex = first; lex != end; lex = lex->op_next)
            slots[count++] = (U16)lex->op_targ;
        if (end->op_type == OP_SASSIGN)
            shifted += n;
        st = end->op_next;
        CvARGS_START(cv) = st;
        CvARGS_COUNT(cv) = (U8)count;
        CvARGS_SHIFTED(cv) = (U8)shifted;
        memcpy(CvARGS_SLOTS(cv), slots, count * sizeof slots[0]);
        ends[(*nends)++] = end;
        if (end->op_type == OP_AASSIGN)
            break;
    }
}

/* A `return LIST;` that is the body's last statement: the statement's start leaves the stack at the sub
   record's own mark, so the return needs no mark of its own and leaves the record on top. */
static void S_sub_tail_return(CV *cv)
{
    OP *const root = CvROOT(cv);
    OP *const seq = root->op_type == OP_LEAVESUB && (root->op_flags & OPf_KIDS) ? cUNOPx(root)->op_first : nullptr;
    if (!seq || (seq->op_type != OP_LINESEQ && !(seq->op_type == OP_NULL && seq->op_targ == OP_LINESEQ))
        || !(seq->op_flags & OPf_KIDS))
        return;
    OP *const ret = cLISTOPx(seq)->op_last;
    if (ret->op_type != OP_RETURN || ret->op_next != root || ret->op_ppaddr != TL_ppaddr[OP_RETURN]
        || !(ret->op_flags & OPf_KIDS))
        return;
    OP *const mark = cLISTOPx(ret)->op_first;
    OP *st = cLISTOPx(seq)->op_first;
    while (st && st->op_sibling != ret)
        st = st->op_sibling;
    if (!st || !S_next_statement(st) || st->op_next != mark || mark->op_type != OP_PUSHMARK
        || (mark->op_ppaddr != TL_ppaddr[OP_PUSHMARK] && mark->op_ppaddr != Tarn_pp_pushmark_pad) || !mark->op_next)
        return;
    st->op_next = mark->op_next;
    Tarn_op_null(mark);
    ret->op_ppaddr = Tarn_pp_return_tail;
}

/* ---- Whether a sub's body can reach @_. ---- */

/* An op of the body and where it stands: its parent and grandparent, null above the root. */
struct S_argv_step {
    OP *o, *parent, *grand;
};

static bool S_is_type(const OP *o, U16 type)
{
    return o && (o->op_type == type || (o->op_type == OP_NULL && o->op_targ == type));
}

/* The `_` glob as a glob op names it for $_ alone: a scalar's fetch or a loop's variable. */
static bool S_defgv_for_scalar(const struct S_argv_step *st)
{
    return S_is_type(st->parent, OP_RV2SV) || S_is_type(st->parent, OP_ENTERITER)
        || (S_is_type(st->parent, OP_RV2GV) && S_is_type(st->grand, OP_ENTERITER));
}

/* One op that could read or hand on the current @_: the array itself ($_[N], @_, a default shift or pop,
   the glob), a call without an argument list, a goto, code compiled or loaded at run time (string eval, do
   FILE, require, patterns whose code blocks run), formats, caller's arguments asked from package DB, the
   debugger's statements, an anonymous sub whose own body can reach it, and a module's own op. */
static bool S_op_reaches_argv(const struct S_argv_step *st, CV *cv, const COP *cop)
{
    OP *const o = st->o;
    switch (o->op_type) {
    case OP_GV:
        return S_svop_gv(o) == TL_defgv && !S_defgv_for_scalar(st);
    case OP_AELEMFAST:
        return !(o->op_flags & OPf_SPECIAL) && S_svop_gv(o) == TL_defgv;
    case OP_ENTERSUB:
        return !(o->op_flags & OPf_STACKED);
    case OP_GOTO: case OP_DUMP: case OP_ENTEREVAL: case OP_REQUIRE: case OP_DOFILE: case OP_ENTERWRITE:
    case OP_DBSTATE: case OP_CUSTOM:
        return true;
    case OP_CALLER:
        return (o->op_flags & OPf_KIDS) && cop && CopSTASH(cop) == TL_debstash && TL_debstash;
    case OP_REGCOMP:
        return (o->op_flags & OPf_SPECIAL) != 0;
    case OP_MATCH: case OP_SUBST: case OP_QR: case OP_PUSHRE: {
        REGEXP *const rx = cPMOPx(o)->op_pmregexp;
        return rx && (RX_BODY(rx)->extflags & RXf_EVAL_SEEN);
    }
    case OP_ANONCODE: {
        PADLIST *const padlist = CvPADLIST(cv);
        AV *const pad = padlist ? MUTABLE_AV(PadlistARRAY(padlist)[1]) : nullptr;
        SV *const inner = pad && (SSize_t)o->op_targ <= AvFILLp(pad) ? AvARRAY(pad)[o->op_targ] : nullptr;
        return !inner || SvTYPE(inner) != SVt_PVCV || !CvARGS_HIDDEN(MUTABLE_CV(inner));
    }
    default:
        return false;
    }
}

/* `$_[N]` with N a constant integer: the glob, the array, the index and the element run one after the other,
   each its type's own function; passed as a sub's argument (N small, the element's creation deferred) or, with
   !passed, read as a value (N any). */
static bool S_argv_elem_shape(const struct S_argv_step *st, bool passed)
{
    OP *const gv = st->o, *const av = st->parent, *const aelem = st->grand;
    const U8 lval = passed ? OPpLVAL_DEFER : 0;
    if (!av || !aelem || gv->op_ppaddr != Tarn_pp_gv || av->op_type != OP_RV2AV || av->op_ppaddr != Tarn_pp_rv2av
        || gv->op_next != av || (av->op_private & OPpLVAL_INTRO) || aelem->op_type != OP_AELEM
        || aelem->op_ppaddr != Tarn_pp_aelem || cBINOPx(aelem)->op_first != av
        || ((aelem->op_flags & OPf_MOD) != 0) != passed
        || (aelem->op_private & (OPpLVAL_INTRO | OPpLVAL_DEFER | OPpDEREF | OPpMAYBE_LVSUB)) != lval)
        return false;
    OP *const index = av->op_sibling;
    if (!index || index->op_type != OP_CONST || index->op_ppaddr != Tarn_pp_const || av->op_next != index
        || index->op_next != aelem || index->op_sibling)
        return false;
    SV *const n = cSVOPx(index)->op_sv;
    if ((SvFLAGS(n) & (SVf_IOK | SVf_IVisUV | SVs_GMG | SVs_SMG | SVs_RMG)) != SVf_IOK)
        return false;
    return !passed || (SvIVX(n) >= 0 && SvIVX(n) <= 255);
}

/* `@_` in scalar context, its count or (the array op's boolean form) its truth: the glob and the array op run
   one after the other. */
static bool S_argv_counted(const struct S_argv_step *st)
{
    OP *const gv = st->o, *const av = st->parent;
    return av && gv->op_ppaddr == Tarn_pp_gv && av->op_type == OP_RV2AV
        && (av->op_ppaddr == Tarn_pp_rv2av || av->op_ppaddr == Tarn_pp_rv2av_bool) && gv->op_next == av
        && cUNOPx(av)->op_first == gv && OP_WANT(av) == OPf_WANT_SCALAR && !(av->op_flags & (OPf_MOD | OPf_REF))
        && !(av->op_private & (OPpLVAL_INTRO | OPpMAYBE_LVSUB));
}

/* An op that reads @_ only in a way a call that kept its arguments without making @_ can serve: `$_[N]` read
   as a value or passed to a sub, the glob's op of `$_[N]{KEY}` finding the element at once (the general ops
   after the glob's run only once @_ is made) and the count of @_: the fast form it takes, else null. */
static Tarn_ppaddr_t S_reads_kept_arg(const struct S_argv_step *st)
{
    const OP *const o = st->o;
    if (o->op_type == OP_AELEMFAST)
        return o->op_ppaddr == Tarn_pp_aelemfast && !(o->op_flags & (OPf_MOD | OPf_SPECIAL))
            && S_svop_gv(o) == TL_defgv ? Tarn_pp_aelemfast_args : nullptr;
    if (o->op_type != OP_GV || S_svop_gv(o) != TL_defgv)
        return nullptr;
    if (o->op_ppaddr == Tarn_pp_gv_aelem_helem)
        return Tarn_pp_gv_args_helem;
    if (S_argv_elem_shape(st, true))
        return Tarn_pp_gv_args_elem;
    if (S_argv_elem_shape(st, false))
        return Tarn_pp_gv_args_aelem;
    return S_argv_counted(st) ? Tarn_pp_gv_args_count : nullptr;
}

/* A fused operator whose right operand is an element of @_ read by its record, whose index in the kept
   arguments (past the shifted ones) the record can hold. */
static bool S_fused_reads_argv(const OP *o, U8 shifted)
{
    return o->op_type == OP_PADSV
        && (o->op_ppaddr == Tarn_pp_pad_add_elem || o->op_ppaddr == Tarn_pp_pad_subtract_elem
            || o->op_ppaddr == Tarn_pp_pad_multiply_elem || o->op_ppaddr == Tarn_pp_pad_arith_elem_update)
        && TarnPP_fused(o)->pf_const == MUTABLE_SV(TL_defgv) && TarnPP_fused(o)->pf_elem + shifted <= 255;
}

/* Any fused operator whose right operand is an element of @_, whatever its form. */
static bool S_fused_form_reads_argv(const OP *o)
{
    return o->op_type == OP_PADSV && (o->op_spare & OP_FUSED_ROOM) && o->op_ppaddr != TL_ppaddr[OP_PADSV]
        && TarnPP_fused(o)->pf_const == MUTABLE_SV(TL_defgv);
}

/* The ops a body reads its arguments by, to be given their forms for a call without @_ (none for a fused
   operator, which reads them where its element's fetch does). */
struct S_kept_read_op {
    OP *o;
    Tarn_ppaddr_t form;
};
struct S_kept_reads {
    struct S_kept_read_op *ops;
    size_t count, max;
};

static void S_kept_read(struct S_kept_reads *reads, OP *o, Tarn_ppaddr_t form)
{
    if (reads->count == reads->max) {
        reads->max = reads->max ? 2 * reads->max : 16;
        Renew(reads->ops, reads->max, struct S_kept_read_op);
    }
    reads->ops[reads->count++] = {o, form};
}

/* Walks the body's tree (the kids, and a substitution's replacement), leaving out the leading statements
   the call binds: true when some op could reach @_. Where reads is given, the reads of the arguments
   S_reads_kept_arg allows do not count, and they go into it, with the fused operators reading them. */
static bool S_body_reaches_argv(CV *cv, OP *const *ends, U32 nends, struct S_kept_reads *reads)
{
    size_t max = 64, top = 0;
    struct S_argv_step *todo;
    Newx(todo, max, struct S_argv_step);
    todo[top++] = {CvROOT(cv), nullptr, nullptr};
    const COP *cop = nullptr;
    bool reaches = false;
    while (top && !reaches) {
        const struct S_argv_step st = todo[--top];
        OP *const o = st.o;
        bool bound = false;
        for (U32 i = 0; i < nends; i++)
            bound |= ends[i] == o;
        if (bound)
            continue;
        if (o->op_type == OP_NEXTSTATE || o->op_type == OP_DBSTATE)
            cop = cCOPx(o);
        if (Tarn_ppaddr_t form = reads ? S_reads_kept_arg(&st) : nullptr)
            S_kept_read(reads, o, form);
        else
            reaches = S_op_reaches_argv(&st, cv, cop);
        if (reads && S_fused_reads_argv(o, CvARGS_SHIFTED(cv)))
            S_kept_read(reads, o, nullptr);
        else if (S_fused_form_reads_argv(o))
            reaches = true; /* a fused form that would read @_ itself, not the kept arguments */
        /* the kids go on in reverse, so that they come off in order and a statement's start is seen first */
        size_t kids = o->op_type == OP_SUBST && cPMOPx(o)->op_pmreplrootu.op_pmreplroot ? 1 : 0;
        if (o->op_flags & OPf_KIDS)
            for (OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling)
                kids++;
        while (top + kids >= max) {
            max *= 2;
            Renew(todo, max, struct S_argv_step);
        }
        size_t at = top + kids;
        if (o->op_flags & OPf_KIDS)
            for (OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling)
                todo[--at] = {kid, o, st.parent};
        if (o->op_type == OP_SUBST && cPMOPx(o)->op_pmreplrootu.op_pmreplroot)
            todo[--at] = {cPMOPx(o)->op_pmreplrootu.op_pmreplroot, o, st.parent};
        top += kids;
    }
    Safefree(todo);
    return reaches;
}

/* A finished sub's own shortcuts: its arguments bound by the call, its last return without a mark, and
   whether a call can do without @_ (nothing after the bound statements can reach it; never for code
   compiled for the debugger, which reads every call's @_). */
void Tarn_peep_sub(CV *cv)
{
    CvARGS_START(cv) = nullptr;
    CvARGS_COUNT(cv) = 0;
    CvARGS_SHIFTED(cv) = 0;
    CvARGS_HIDDEN(cv) = 0;
    if (SvTYPE(cv) != SVt_PVCV || TL_general_ops)
        return;
    S_sub_tail_return(cv);
    OP *ends[256];
    U32 nends = 0;
    S_sub_args(cv, ends, &nends);
    if (TL_tarndb)
        return;
    /* Its reads of the arguments take the kept ones, past those the binding shifted off their front. */
    struct S_kept_reads reads = {nullptr, 0, 0};
    CvARGS_HIDDEN(cv) = !S_body_reaches_argv(cv, ends, nends, &reads);
    if (CvARGS_HIDDEN(cv)) {
        for (size_t i = 0; i < reads.count; i++)
            if (reads.ops[i].form)
                reads.ops[i].o->op_ppaddr = reads.ops[i].form;
        /* a fused operator reads the kept arguments where its element's own fetch does, its index moved past
           the shifted ones */
        for (size_t i = 0; i < reads.count; i++) {
            OP *const o = reads.ops[i].o;
            if (!reads.ops[i].form && o->op_next && o->op_next->op_ppaddr == Tarn_pp_aelemfast_args) {
                TarnPP_fused(o)->pf_args = 1;
                TarnPP_fused(o)->pf_elem = (U8)(o->op_next->op_private + CvARGS_SHIFTED(cv));
            }
        }
    }
    Safefree(reads.ops);
}

/* `() = /PAT/g` and `$n = () = /PAT/g`: a list assignment to an empty list, outside list context, of a lone
   match: its values are only counted, so the match op need not make them. */
static void S_peep_aassign_count(OP *o)
{
    if (TL_general_ops)
        return;
    if (OP_WANT(o) != OPf_WANT_SCALAR && OP_WANT(o) != OPf_WANT_VOID)
        return;
    OP *const right = cBINOPx(o)->op_first;
    OP *const left = right->op_sibling;
    if (!left || right->op_type != OP_NULL || right->op_targ != OP_LIST || !(right->op_flags & OPf_KIDS)
        || left->op_type != OP_NULL || left->op_targ != OP_LIST || !(left->op_flags & OPf_KIDS))
        return;
    OP *const lmark = cLISTOPx(left)->op_first;
    OP *const stub = lmark->op_sibling;
    if (lmark->op_type != OP_PUSHMARK || (stub && (stub->op_type != OP_STUB || stub->op_sibling)))
        return;
    OP *const rmark = cLISTOPx(right)->op_first;
    OP *const match = rmark->op_sibling;
    if (rmark->op_type != OP_PUSHMARK || !match || match->op_sibling || match->op_type != OP_MATCH
        || OP_WANT(match) != OPf_WANT_LIST || match->op_ppaddr != TL_ppaddr[OP_MATCH])
        return;
    match->op_ppaddr = Tarn_pp_match_count;
}

/* `[my] ($a, $b, ...) = LIST;` in void context with nothing but plain lexicals for targets: the pushmark of
   the targets runs the assignment. */
static void S_peep_aassign_pad(OP *o)
{
    if (TL_general_ops)
        return;
    if (OP_WANT(o) != OPf_WANT_VOID || (o->op_private & OPpASSIGN_COMMON))
        return;
    OP *const right = cBINOPx(o)->op_first;
    OP *const left = right ? right->op_sibling : nullptr;
    if (!left || left->op_type != OP_NULL || left->op_targ != OP_LIST || !(left->op_flags & OPf_KIDS))
        return;
    OP *const mark_op = cLISTOPx(left)->op_first;
    if (mark_op->op_type != OP_PUSHMARK || mark_op->op_ppaddr != TL_ppaddr[OP_PUSHMARK])
        return;
    OP *p = mark_op->op_next;
    if (!p || p->op_type != OP_PADSV)
        return;
    for (; p->op_type == OP_PADSV; p = p->op_next)
        if ((p->op_private & (U8)~OPpLVAL_INTRO) || !(p->op_flags & OPf_MOD) || p->op_ppaddr != TL_ppaddr[OP_PADSV])
            return;
    if (p == o)
        mark_op->op_ppaddr = Tarn_pp_aassign_pad;
}

/* Points every null op of a run that the walk skipped straight at to, where the run ends; returns
   null. The null ops stay unvisited, so that another walk may pass them again: the exits of nested
   branches share one chain of null ops (a ? b : c ? d : ...), and without the shortcut each branch
   would pass every null op of the exits around it. A null op that was a statement op is not
   shortcut, since a walk passing it takes its line for the warnings that follow. */
static OP *S_shortcut_nulls(OP *run, OP *to)
{
    while (run && run != to) {
        OP *const next = run->op_next;
        run->op_next = to;
        run = next;
    }
    return nullptr;
}

/* A statement's start or the end of a loop body that is not a foreach's, whose next op `o` is an ordinary
   one: the op is run from there at once. Never when `o` is a statement's start or a body's end itself,
   each of which may run the op after it, so that no chain of such ops runs without a turn of the op loop
   (which also keeps an endless loop's native stack flat). A build with the -D trace keeps every op a turn
   of its own, so that each is traced. Only an op still running the core's own function takes the form. */
static void S_peep_run_next(OP *prev, const OP *o)
{
    if (TL_general_ops)
        return;
#ifdef TARN_DEBUGGING
    TARN_UNUSED(prev);
    TARN_UNUSED(o);
#else
    if (!prev || !o || prev->op_next != o || o->op_type == OP_NULL || o->op_type == OP_NEXTSTATE
        || o->op_type == OP_DBSTATE || o->op_type == OP_UNSTACK)
        return;
    if (prev->op_type == OP_NEXTSTATE && prev->op_ppaddr == Tarn_pp_nextstate)
        prev->op_ppaddr = Tarn_pp_nextstate_run;
    else if (prev->op_type == OP_UNSTACK && prev->op_ppaddr == Tarn_pp_unstack)
        prev->op_ppaddr = Tarn_pp_unstack_run;
#endif
}

/* A foreach step followed at once by the `and` that tests it (the step that tests its own result, whether
   or not it has been chosen yet: the end of the body may be reached first), both still running the core's
   own functions. */
static bool S_iter_tested(const OP *o)
{
    return o->op_type == OP_ITER && (o->op_ppaddr == Tarn_pp_iter || o->op_ppaddr == Tarn_pp_iter_and)
        && o->op_next && o->op_next->op_type == OP_AND;
}

/* A warning given during the walk runs its handler, which may compile and run code of its own: that code's
   walk is one of its own, with lists of its own (its ops may be freed before this walk ends), and this walk's
   lists wait aside until the warning is given or a death unwinds past it. */
struct peep_lists {
    I32 depth;
    struct peep_pending *pending;
    size_t pending_count, pending_room;
    struct peep_fused *fused;
    size_t fused_count, fused_room;
    OP ***links;
    size_t links_count, links_room;
};

static void S_peep_lists_back(void *p)
{
    struct peep_lists *const l = (struct peep_lists *)p;
    Safefree(S_pending);
    Safefree(S_fused);
    Safefree(S_mark_links);
    S_peep_depth = l->depth;
    S_pending = l->pending;
    S_pending_count = l->pending_count;
    S_pending_room = l->pending_room;
    S_fused = l->fused;
    S_fused_count = l->fused_count;
    S_fused_room = l->fused_room;
    S_mark_links = l->links;
    S_mark_links_count = l->links_count;
    S_mark_links_room = l->links_room;
    Safefree(l);
}

static void S_peep_lists_aside(void)
{
    struct peep_lists *l;
    Newx(l, 1, struct peep_lists);
    *l = {S_peep_depth, S_pending, S_pending_count, S_pending_room, S_fused, S_fused_count, S_fused_room,
        S_mark_links, S_mark_links_count, S_mark_links_room};
    S_peep_depth = 0;
    S_pending = nullptr;
    S_pending_count = S_pending_room = 0;
    S_fused = nullptr;
    S_fused_count = S_fused_room = 0;
    S_mark_links = nullptr;
    S_mark_links_count = S_mark_links_room = 0;
    SAVEDESTRUCTOR_X(S_peep_lists_back, l);
}

void Tarn_peep(OP *o)
{
    if (!o || o->op_opt)
        return;
    ENTER;
    Tarn_save_pushptr(TL_op, SAVEt_OP);
    SAVEVPTR(TL_curcop);
    /* a croak out of the walk puts the depth back; the outermost walk starts with no branch waiting */
    SAVEI32(S_peep_depth);
    const bool outermost = S_peep_depth == 0;
    if (outermost)
        S_pending_count = S_fused_count = S_mark_links_count = 0;
    S_peep_depth++;

    OP *oldop = nullptr;
    OP *before_oldop = nullptr, *third_back = nullptr; /* the two ops kept before oldop */
    OP *nullrun = nullptr; /* the first of the null ops skipped since the last op kept */
    for (; o && !o->op_opt; o = o->op_next) {
        if (nullrun && o->op_type != OP_NULL)
            nullrun = S_shortcut_nulls(nullrun, o);
        o->op_opt = 1;
        TL_op = o;
        bool skip = false;
        switch (o->op_type) {
        case OP_NEXTSTATE:
        case OP_DBSTATE:
            TL_curcop = cCOPx(o); /* warnings below name this statement */
            break;
        case OP_NULL:
            if (o->op_targ == OP_NEXTSTATE || o->op_targ == OP_DBSTATE)
                TL_curcop = cCOPx(o);
            /* a nulled op may be reached again from a later unit's chain */
            o->op_opt = 0;
            skip = true;
            break;
        case OP_SCALAR:
        case OP_LINESEQ:
        case OP_SCOPE:
            skip = true;
            break;
        case OP_STUB:
            skip = OP_WANT(o) == OPf_WANT_LIST;
            break;
        case OP_CONST:
            if (o->op_private & OPpCONST_STRICT)
                Tarn_ck_no_bareword_allowed(o);
            break;
        case OP_CONCAT:
            if (o->op_next && o->op_next->op_type == OP_STRINGIFY) {
                OP *const str = o->op_next;
                if (str->op_private & OPpTARGET_MY) {
                    if (o->op_flags & OPf_STACKED) /* a chained concatenation */
                        break;
                    o->op_targ = str->op_targ;
                    str->op_targ = 0;
                    o->op_private |= OPpTARGET_MY;
                }
                Tarn_op_null(str);
            }
            S_peep_concat_chain(o);
            break;
        case OP_PADAV:
            S_try_aelemfast(o, o);
            break;
        case OP_GV: {
            OP *const next = o->op_next;
            if (next && next->op_type == OP_RV2AV) {
                if (!S_try_aelemfast(o, next))
                    S_peep_gv_shift(o, next);
            }
            else if (next && next->op_type == OP_RV2SV) {
                if (!(next->op_private & OPpDEREF)) {
                    Tarn_op_mask_check(OP_GVSV);
                    Tarn_op_null(next);
                    o->op_private |= (U8)(next->op_private & (OPpLVAL_INTRO | OPpOUR_INTRO));
                    o->op_next = next->op_next;
                    Tarn_op_set_type(o, OP_GVSV);
                }
            }
            else if ((o->op_private & OPpEARLY_CV) && ckWARN(WARN_PROTOTYPE)) {
                S_warn_early_cv(o);
            }
            else if (next && next->op_type == OP_READLINE && next->op_next && next->op_next->op_type == OP_CONCAT
                     && (next->op_next->op_flags & OPf_STACKED)) {
                /* $x .= <FH>: the line is appended where it is read */
                Tarn_op_mask_check(OP_RCATLINE);
                Tarn_op_set_type(o, OP_RCATLINE);
                o->op_flags |= OPf_STACKED;
                Tarn_op_null(next->op_next);
                Tarn_op_null(next);
            }
            break;
        }
        case OP_AND:
        case OP_OR:
        case OP_DOR: {
            /* a foreach step tests its own result */
            if (o->op_type == OP_AND && oldop && oldop->op_next == o && S_iter_tested(oldop) && !TL_general_ops)
                oldop->op_ppaddr = Tarn_pp_iter_and;
            S_peep_branch(&cLOGOPx(o)->op_other);
            S_note_mark_link(&cLOGOPx(o)->op_other);
            OP *const fop = cLOGOPx(o)->op_first;
            S_stitch_keys(o, fop, fop->op_sibling);
            break;
        }
        case OP_NOT:
            S_peep_bool_array(cUNOPx(o)->op_first);
            S_stitch_keys(o, cUNOPx(o)->op_first, nullptr);
            break;
        case OP_COND_EXPR:
            S_peep_bool_array(cLOGOPx(o)->op_first);
            S_peep_branch(&cLOGOPx(o)->op_other);
            S_note_mark_link(&cLOGOPx(o)->op_other);
            break;
        case OP_MAPWHILE:
        case OP_GREPWHILE:
        case OP_ANDASSIGN:
        case OP_ORASSIGN:
        case OP_DORASSIGN:
        case OP_RANGE:
        case OP_ONCE:
            S_peep_branch(&cLOGOPx(o)->op_other);
            break;
        case OP_ENTERLOOP:
        case OP_ENTERITER:
            S_peep_branch(&cLOOPx(o)->op_redoop);
            S_peep_branch(&cLOOPx(o)->op_nextop);
            S_peep_branch(&cLOOPx(o)->op_lastop);
            break;
        case OP_SUBST:
            if (cPMOPx(o)->op_pmstashstartu.op_pmreplstart)
                S_peep_branch(&cPMOPx(o)->op_pmstashstartu.op_pmreplstart);
            break;
        case OP_EXEC:
            S_warn_exec(o);
            break;
        case OP_HELEM:
            S_peep_helem(o);
            break;
        case OP_AELEM:
            S_peep_aelem(o);
            break;
        case OP_HSLICE:
            S_peep_hslice(o);
            break;
        case OP_SORT:
            S_peep_sort(o);
            break;
        case OP_REVERSE:
            S_peep_reverse(o);
            break;
        case OP_SASSIGN:
            S_peep_sassign(o);
            S_peep_sassign_pad(o);
            S_peep_sassign_my_result(o);
            break;
        case OP_AASSIGN:
            S_peep_aassign_args(o);
            S_peep_aassign_count(o);
            S_peep_aassign_pad(o);
            break;
        case OP_PREINC:
        case OP_PREDEC:
            S_fuse_step(o);
            break;
        case OP_UNSTACK:
            /* the end of a foreach body runs the step after it */
            if (TL_general_ops)
                ;
            else if (o->op_next && S_iter_tested(o->op_next) && o->op_ppaddr == Tarn_pp_unstack)
                o->op_ppaddr = Tarn_pp_unstack_iter;
            /* a while loop's condition, already walked */
            else if (o->op_next && o->op_next->op_opt)
                S_peep_run_next(o, o->op_next);
            break;
        case OP_DEFINED:
            if (oldop)
                S_peep_readline_and(oldop, o);
            break;
        case OP_METHOD_NAMED:
            /* the op was made with room for its method cache */
            if (o->op_ppaddr == TL_ppaddr[OP_METHOD_NAMED] && !TL_general_ops) {
                o->op_ppaddr = Tarn_pp_method_named_cached;
                /* `$obj->name`: the mark before the invocant's fetch makes the lookup */
                if (oldop && S_plain_padsv(oldop) && oldop->op_next == o
                    && S_general_before(before_oldop, OP_PUSHMARK, oldop))
                    before_oldop->op_ppaddr = Tarn_pp_pushmark_method;
            }
            break;
        case OP_LEAVESUB:
            /* a tester's run of the general ops leaves the short exit out as well */
            if (TL_general_ops && o->op_ppaddr == TL_ppaddr[OP_LEAVESUB])
                o->op_ppaddr = Tarn_pp_leavesub_long;
            break;
        case OP_RETURN:
            if (TL_general_ops && o->op_ppaddr == TL_ppaddr[OP_RETURN])
                o->op_ppaddr = Tarn_pp_return_long;
            break;
        case OP_ENTERSUB:
            S_peep_class_call(o);
            S_peep_named_call(o, oldop);
            S_peep_call_assign(o);
            S_peep_counted_code_call(o);
            break;
        default:
            break;
        }
        if (skip && oldop && o->op_next) {
            oldop->op_next = o->op_next;
            o->op_opt = 0;
            if (o->op_type == OP_NULL) {
                if (o->op_targ == OP_NEXTSTATE || o->op_targ == OP_DBSTATE)
                    nullrun = S_shortcut_nulls(nullrun, o);
                else if (!nullrun)
                    nullrun = o;
            }
            continue;
        }
        S_fuse_operands(o, third_back);
        S_fuse_helem_operands(o);
        third_back = before_oldop;
        before_oldop = oldop;
        S_peep_run_next(oldop, o);
        if (oldop && oldop->op_next == o)
            S_note_mark_link(&oldop->op_next);
        oldop = o;
    }
    if (nullrun && o)
        S_shortcut_nulls(nullrun, o);
    /* a branch's end reaching ops already walked */
    if (o && oldop && oldop->op_next == o)
        S_note_mark_link(&oldop->op_next);
    if (outermost) {
        S_peep_pending();
        /* before the fused records copy the links they jump by */
        S_skip_counted_marks();
        for (size_t i = 0; i < S_fused_count; i++)
            S_fill_fused(S_fused[i].first, S_fused[i].fused);
        S_fused_count = 0;
    }
    LEAVE;
}
