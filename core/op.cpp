// op.cpp: op records: construction, lists, freeing, nulling and threading; custom ops; the trivial check.
#include "tarn.h"
#include "toke.h"
#include "op_build.h"
#include "pp_fused.h"

OP *Tarn_unimplemented_op(void)
{
    const char *name = TL_op->op_type == OP_CUSTOM ? Tarn_custom_op_name(TL_op) : TL_op_name[TL_op->op_type];
    Tarn_die("panic: unimplemented op %s (#%d) called", name, (int)TL_op->op_type);
}

/* ---- The ops of a unit being compiled. ---- */

/* A slot whose op has left the set: probing goes on past it. */
#define OP_UNIT_REMOVED ((OP *)1)

/* The mark, in an op's spare bits, of an op that some unit's set holds: freeing an op that none holds
   (one of a finished tree, freed at run time) then searches no set, however many compiles are nested. */
#define OP_IN_UNIT 2

static size_t S_op_unit_slot(const struct op_unit *unit, const OP *o)
{
    UV a = (UV)o;
    a ^= a >> 29;
    a *= (UV)0x9e3779b97f4a7c15ULL;
    return (size_t)(a >> 32) & (unit->size - 1);
}

/* The slot holding o, or null. */
static OP **S_op_unit_find(const struct op_unit *unit, const OP *o)
{
    if (!unit->count)
        return nullptr;
    for (size_t i = S_op_unit_slot(unit, o);; i = (i + 1) & (unit->size - 1)) {
        OP *const slot = unit->slots[i];
        if (slot == o)
            return &unit->slots[i];
        if (!slot)
            return nullptr;
    }
}

static void S_op_unit_place(struct op_unit *unit, OP *o)
{
    size_t i = S_op_unit_slot(unit, o);
    while (unit->slots[i])
        i = (i + 1) & (unit->size - 1);
    unit->slots[i] = o;
    unit->count++;
    unit->filled++;
}

/* Keeps a quarter of the slots null, so that every probe ends; removed markers go at each resize. */
static void S_op_unit_make_room(struct op_unit *unit)
{
    if ((unit->filled + 1) * 4 <= unit->size * 3)
        return;
    OP **const old = unit->slots;
    const size_t old_size = unit->size;
    size_t size = 64;
    while (size < (unit->count + 1) * 4)
        size *= 2;
    Newxz(unit->slots, size, OP *);
    unit->size = size;
    unit->count = unit->filled = 0;
    for (size_t i = 0; i < old_size; i++)
        if (old[i] && old[i] != OP_UNIT_REMOVED)
            S_op_unit_place(unit, old[i]);
    Safefree(old);
}

/* A new op record belongs to the unit being parsed, until a finished tree takes it or it is freed. */
static void S_op_unit_add(OP *o)
{
    /* Ops made while a finished unit's code runs belong to no unit, as at the main program's run time. */
    if (!TL_parser || !Tarn_parser_active(TL_parser))
        return;
    struct op_unit *const unit = &TL_parser->ops;
    S_op_unit_make_room(unit);
    S_op_unit_place(unit, o);
    o->op_spare |= OP_IN_UNIT;
}

/* Takes o out of whichever unit still holds it. The units are those of the parsers being run, the
   innermost first: an op outlives the parser that made it only by leaving its set. */
static void S_op_unit_forget(OP *o)
{
    if (!(o->op_spare & OP_IN_UNIT))
        return;
    o->op_spare &= ~OP_IN_UNIT;
    for (yy_parser *parser = TL_parser; parser; parser = parser->unit_outer) {
        OP **const slot = S_op_unit_find(&parser->ops, o);
        if (slot) {
            *slot = OP_UNIT_REMOVED;
            parser->ops.count--;
            return;
        }
    }
}

/* A tree that something outlives the compile with (a sub's body, the program): its ops are no
   longer the unit's. The walk follows what freeing the tree would free: the kids, and the
   replacement of a substitution. */
void Tarn_op_unit_finished(OP *root)
{
    OP **todo;
    size_t max = 64, top = 0;
    Newx(todo, max, OP *);
    todo[top++] = root;
    while (top) {
        OP *const o = todo[--top];
        S_op_unit_forget(o);
        if (top + 2 >= max) {
            max *= 2;
            Renew(todo, max, OP *);
        }
        if (o->op_type == OP_SUBST && cPMOPx(o)->op_pmreplrootu.op_pmreplroot)
            todo[top++] = cPMOPx(o)->op_pmreplrootu.op_pmreplroot;
        if (o->op_flags & OPf_KIDS) {
            for (OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling) {
                if (top + 1 >= max) {
                    max *= 2;
                    Renew(todo, max, OP *);
                }
                todo[top++] = kid;
            }
        }
    }
    Safefree(todo);
}

bool Tarn_op_unit_holds(const yy_parser *parser, const OP *o)
{
    return o && S_op_unit_find(&parser->ops, o) != nullptr;
}

static void S_release_parts(OP *o);
static void S_op_clear_all(OP *o);

/* The compile of parser's unit is abandoned: every op still in its set is released, each one on its
   own, so that trees half built, or left half rewired by a check routine that croaked, go as
   surely as whole ones. Pad slots are not given back: the pads of an abandoned unit go with it. */
void Tarn_op_unit_abandon(yy_parser *parser)
{
    struct op_unit unit = parser->ops;
    parser->ops.slots = nullptr;
    parser->ops.size = parser->ops.count = parser->ops.filled = 0;
    if (!unit.count) {
        Safefree(unit.slots);
        return;
    }
    /* a program or eval root not yet handed over is part of what goes */
    if (S_op_unit_find(&unit, TL_main_root))
        TL_main_root = TL_main_start = nullptr;
    if (S_op_unit_find(&unit, TL_eval_root))
        TL_eval_root = TL_eval_start = nullptr;
    if (S_op_unit_find(&unit, TL_eval_start))
        TL_eval_start = nullptr;

    for (size_t i = 0; i < unit.size; i++)
        if (unit.slots[i] && unit.slots[i] != OP_UNIT_REMOVED)
            unit.slots[i]->op_spare &= ~OP_IN_UNIT;
    if (TL_opfreehook)
        for (size_t i = 0; i < unit.size; i++)
            if (unit.slots[i] && unit.slots[i] != OP_UNIT_REMOVED)
                TL_opfreehook(unit.slots[i]);
    for (size_t i = 0; i < unit.size; i++)
        if (unit.slots[i] && unit.slots[i] != OP_UNIT_REMOVED)
            S_release_parts(unit.slots[i]);
    for (size_t i = 0; i < unit.size; i++)
        if (unit.slots[i] && unit.slots[i] != OP_UNIT_REMOVED)
            Safefree(unit.slots[i]);
    Safefree(unit.slots);
}

/* The parser is done with: ops its unit still holds pass to the enclosing unit, which is abandoned
   or finished with them; without one they are left to whoever holds them, as a finished compile
   leaves them. */
void Tarn_op_unit_end(yy_parser *parser)
{
    struct op_unit *const unit = &parser->ops;
    yy_parser *const outer = parser->unit_outer;
    if (unit->count) {
        for (size_t i = 0; i < unit->size; i++) {
            OP *const o = unit->slots[i];
            if (o && o != OP_UNIT_REMOVED) {
                if (outer) {
                    S_op_unit_make_room(&outer->ops);
                    S_op_unit_place(&outer->ops, o);
                } else {
                    o->op_spare &= ~OP_IN_UNIT;
                }
            }
        }
    }
    Safefree(unit->slots);
    unit->slots = nullptr;
    unit->size = unit->count = unit->filled = 0;
}

/* ---- Records. One heap block per op; the memory is zeroed so that every field not set is clear. ---- */

OP *Tarn_op_alloc(size_t size)
{
    OP *const o = (OP *)Tarn_safesyscalloc(1, size);
    S_op_unit_add(o);
    return o;
}

/* The record of o made bigger (a list op that becomes a loop); the unit holds the new address. */
OP *Tarn_op_realloc(OP *o, size_t size)
{
    S_op_unit_forget(o);
    o = (OP *)Tarn_safesysrealloc(o, size);
    S_op_unit_add(o);
    return o;
}

/* The record's memory goes, and with it its place in a unit. */
static void S_op_release(OP *o)
{
    S_op_unit_forget(o);
    Safefree(o);
}

/* The op mask holds for every type an op comes to have, not only the one it was built with: check routines
   retype ops they were given and the peephole optimizer gives ops the types of the sequences it fuses, and
   each such type is refused as surely as a constructor's. Nulling an op takes work away and is never refused. */
void Tarn_op_mask_check(I32 type)
{
    if (type != OP_NULL && TL_op_mask && TL_op_mask[type])
        Tarn_croak("'%s' trapped by operation mask", TL_op_desc[type]);
}

/* A new op's type, from a constructor that ends with Tarn_op_check: the mask is consulted there, once the
   op holds what it was given, so that a refused op is freed with it. */
void Tarn_op_init_type(OP *o, I32 type)
{
    o->op_type = (unsigned)type;
    o->op_ppaddr = TL_ppaddr[type];
}

void Tarn_op_set_type(OP *o, I32 type)
{
    Tarn_op_mask_check(type);
    Tarn_op_init_type(o, type);
}

/* The last step of every constructor: the op mask, then the type's check routine, whose result
   replaces the op. */
OP *Tarn_op_check(I32 type, OP *o)
{
    if (TL_op_mask && TL_op_mask[type]) {
        Tarn_op_free(o);
        Tarn_croak("'%s' trapped by operation mask", TL_op_desc[type]);
    }
    return TL_check[type](o);
}

/* Scalar context and a target, as the argument word of a leaf asks. */
static void S_leaf_args(OP *o, I32 type)
{
    if (TL_opargs[type] & OA_RETSCALAR)
        Tarn_scalar(o);
    if (TL_opargs[type] & OA_TARGET)
        o->op_targ = Tarn_pad_alloc(type, SVs_PADTMP);
}

/* Releases one op record, or only marks it freed while something still holds its memory. */
void Tarn_op_destroy(OP *o)
{
    if (o->op_latefree) {
        o->op_latefreed = 1;
        return;
    }
    S_op_release(o);
}

/* ---- Constructors. ---- */

/* A leaf: threaded to itself from the start. Its value field, if any, is set before it is finished. */
static OP *S_new_leaf(size_t size, I32 type, I32 flags, U8 priv)
{
    OP *const o = Tarn_op_alloc(size);
    Tarn_op_init_type(o, type);
    o->op_flags = (U8)flags;
    o->op_private = priv;
    o->op_next = o;
    return o;
}

static OP *S_finish_leaf(OP *o, I32 type)
{
    S_leaf_args(o, type);
    return Tarn_op_check(type, o);
}

OP *Tarn_newOP(I32 type, I32 flags)
{
    /* a lexical's fetch has room for the record of an operator the optimizer may fuse into it */
    if (type == OP_PADSV || type == OP_PADANY) {
        OP *const o = S_new_leaf(sizeof(struct padsv_fused), type, flags, (U8)(flags >> 8));
        o->op_spare |= OP_FUSED_ROOM;
        return S_finish_leaf(o, type);
    }
    return S_finish_leaf(S_new_leaf(sizeof(OP), type, flags, (U8)(flags >> 8)), type);
}

/* Wraps o in a list and nulls the list: an ex-list whose kids are a pushmark and o. */
OP *Tarn_op_force_list(OP *o)
{
    if (!o || o->op_type != OP_LIST)
        o = Tarn_newLISTOP(OP_LIST, 0, o, nullptr);
    Tarn_op_null(o);
    return o;
}

OP *Tarn_newUNOP(I32 type, I32 flags, OP *first)
{
    if (!first)
        first = Tarn_newOP(OP_STUB, 0);
    if (TL_opargs[type] & OA_MARK)
        first = Tarn_op_force_list(first);

    UNOP *unop = (UNOP *)Tarn_op_alloc(sizeof(UNOP));
    Tarn_op_init_type((OP *)unop, type);
    unop->op_first = first;
    unop->op_flags = (U8)(flags | OPf_KIDS);
    unop->op_private = (U8)(1 | (flags >> 8));
    unop = (UNOP *)Tarn_op_check(type, (OP *)unop);
    /* A check routine that returned a threaded leaf has nothing left to fold. */
    if (unop->op_next)
        return (OP *)unop;
    return Tarn_op_fold_constants((OP *)unop);
}

OP *Tarn_newBINOP(I32 type, I32 flags, OP *first, OP *last)
{
    if (!first)
        first = Tarn_newOP(OP_NULL, 0);

    BINOP *binop = (BINOP *)Tarn_op_alloc(sizeof(BINOP));
    Tarn_op_init_type((OP *)binop, type);
    binop->op_first = first;
    binop->op_flags = (U8)(flags | OPf_KIDS);
    if (!last) {
        binop->op_private = (U8)(1 | (flags >> 8));
    }
    else {
        binop->op_private = (U8)(2 | (flags >> 8));
        first->op_sibling = last;
    }
    binop = (BINOP *)Tarn_op_check(type, (OP *)binop);
    if (binop->op_next || binop->op_type != (unsigned)type)
        return (OP *)binop;
    binop->op_last = binop->op_first->op_sibling;
    return Tarn_op_fold_constants((OP *)binop);
}

OP *Tarn_newLISTOP(I32 type, I32 flags, OP *first, OP *last)
{
    LISTOP *const listop = (LISTOP *)Tarn_op_alloc(sizeof(LISTOP));
    Tarn_op_init_type((OP *)listop, type);
    if (first || last)
        flags |= OPf_KIDS;
    listop->op_flags = (U8)flags;

    if (!last && first)
        last = first;
    else if (!first && last)
        first = last;
    else if (first)
        first->op_sibling = last;
    listop->op_first = first;
    listop->op_last = last;

    if (type == OP_LIST) {
        OP *const pushop = Tarn_newOP(OP_PUSHMARK, 0);
        pushop->op_sibling = first;
        listop->op_first = pushop;
        listop->op_flags |= OPf_KIDS;
        if (!last)
            listop->op_last = pushop;
    }
    return Tarn_op_check(type, (OP *)listop);
}

OP *Tarn_newSVOP(I32 type, I32 flags, SV *sv)
{
    SVOP *const svop = (SVOP *)S_new_leaf(type == OP_METHOD_NAMED ? sizeof(METHOP) : sizeof(SVOP), type, flags, 0);
    svop->op_sv = sv;
    return S_finish_leaf((OP *)svop, type);
}

OP *Tarn_newGVOP(I32 type, I32 flags, GV *gv)
{
    return Tarn_newSVOP(type, flags, SvREFCNT_inc(gv));
}

OP *Tarn_newPVOP(I32 type, I32 flags, char *pv)
{
    PVOP *const pvop = (PVOP *)S_new_leaf(sizeof(PVOP), type, flags, 0);
    pvop->op_pv = pv;
    return S_finish_leaf((OP *)pvop, type);
}

OP *Tarn_convert(I32 type, I32 flags, OP *o)
{
    if (!o || o->op_type != OP_LIST)
        o = Tarn_newLISTOP(OP_LIST, 0, o, nullptr);
    else
        o->op_flags &= (U8)~OPf_WANT;

    if (!(TL_opargs[type] & OA_MARK))
        Tarn_op_null(cLISTOPx(o)->op_first);

    Tarn_op_init_type(o, type);
    o->op_flags |= (U8)flags;
    o = Tarn_op_check(type, o);
    if (o->op_type != (unsigned)type)
        return o;
    return Tarn_op_fold_constants(o);
}

OP *Tarn_newNULLLIST(void)
{
    return Tarn_newOP(OP_STUB, 0);
}

OP *Tarn_newSLICEOP(I32 flags, OP *subscript, OP *listval)
{
    return Tarn_newBINOP(OP_LSLICE, flags, Tarn_list(Tarn_op_force_list(subscript)), Tarn_list(Tarn_op_force_list(listval)));
}

/* ---- Growing lists. ---- */

OP *Tarn_append_elem(I32 type, OP *first, OP *last)
{
    if (!first)
        return last;
    if (!last)
        return first;

    /* A list written in parentheses is one element of the list it is appended to, not its start. */
    if (first->op_type != (unsigned)type || (type == OP_LIST && (first->op_flags & OPf_PARENS)))
        return Tarn_newLISTOP(type, 0, first, last);

    if (first->op_flags & OPf_KIDS) {
        cLISTOPx(first)->op_last->op_sibling = last;
    }
    else {
        first->op_flags |= OPf_KIDS;
        cLISTOPx(first)->op_first = last;
    }
    cLISTOPx(first)->op_last = last;
    return first;
}

OP *Tarn_append_list(I32 type, LISTOP *first, LISTOP *last)
{
    if (!first)
        return (OP *)last;
    if (!last)
        return (OP *)first;
    if (first->op_type != (unsigned)type)
        return Tarn_prepend_elem(type, (OP *)first, (OP *)last);
    if (last->op_type != (unsigned)type)
        return Tarn_append_elem(type, (OP *)first, (OP *)last);

    if (last->op_flags & OPf_KIDS) {
        if (first->op_flags & OPf_KIDS)
            first->op_last->op_sibling = last->op_first;
        else
            first->op_first = last->op_first;
        first->op_last = last->op_last;
        first->op_flags |= OPf_KIDS;
    }
    Tarn_op_destroy((OP *)last);
    return (OP *)first;
}

OP *Tarn_prepend_elem(I32 type, OP *first, OP *last)
{
    if (!first)
        return last;
    if (!last)
        return first;
    if (last->op_type != (unsigned)type)
        return Tarn_newLISTOP(type, 0, first, last);

    LISTOP *const list = cLISTOPx(last);
    if (type == OP_LIST) {
        /* The pushmark stays in front. */
        OP *const pushmark = list->op_first;
        first->op_sibling = pushmark->op_sibling;
        pushmark->op_sibling = first;
        if (list->op_last == pushmark)
            list->op_last = first;
        if (!(first->op_flags & OPf_PARENS))
            last->op_flags &= (U8)~OPf_PARENS;
    }
    else {
        if (!(last->op_flags & OPf_KIDS)) {
            list->op_last = first;
            list->op_first = nullptr;
        }
        first->op_sibling = list->op_first;
        list->op_first = first;
    }
    last->op_flags |= OPf_KIDS;
    return last;
}

OP *Tarn_sawparens(OP *o)
{
    if (o)
        o->op_flags |= OPf_PARENS;
    return o;
}

OP *Tarn_invert(OP *o)
{
    if (!o)
        return o;
    return Tarn_newUNOP(OP_NOT, OPf_SPECIAL, Tarn_scalar(o));
}

/* A subscript of several keys is one key: the keys joined with $;. */
OP *Tarn_jmaybe(OP *o)
{
    if (o->op_type == OP_LIST) {
        GV *const gv = Tarn_gv_fetchpvn_flags(";", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV);
        OP *const sep = Tarn_newSVREF(Tarn_newGVOP(OP_GV, 0, gv));
        o = Tarn_convert(OP_JOIN, 0, Tarn_prepend_elem(OP_LIST, sep, o));
    }
    return o;
}

/* The op for an omitted $_: the lexical one when one is in scope, else the global. */
OP *Tarn_op_newDEFSVOP(void)
{
    const PADOFFSET offset = Tarn_ck_lexical_defsv();
    if (offset == NOT_IN_PAD)
        return Tarn_newSVREF(Tarn_newGVOP(OP_GV, 0, TL_defgv));
    OP *const o = Tarn_newOP(OP_PADSV, 0);
    o->op_targ = offset;
    return o;
}

/* ---- Freeing and nulling. ---- */

/* Takes a once-only match off its package's reset list, and out of TL_curpm. */
static void S_forget_pmop(PMOP *o)
{
    if (o->op_pmflags & PMf_ONCE) {
        HV *const pmstash = o->op_pmstashstartu.op_pmstash;
        if (pmstash && SvFLAGS(pmstash) != SVTYPE_FREE) {
            MAGIC *const mg = Tarn_mg_find(MUTABLE_SV(pmstash), ':');
            if (mg && mg->mg_ptr) {
                PMOP **const array = (PMOP **)(void *)mg->mg_ptr;
                U32 count = (U32)mg->mg_len / sizeof(PMOP *);
                for (U32 i = count; i-- > 0;) {
                    if (array[i] == o) {
                        array[i] = array[--count];
                        mg->mg_len = (I32)(count * sizeof(PMOP *));
                        if (!count) {
                            Safefree(mg->mg_ptr);
                            mg->mg_ptr = nullptr;
                        }
                        break;
                    }
                }
            }
        }
    }
    if (TL_curpm == o)
        TL_curpm = nullptr;
}

static bool S_is_pmop_type(unsigned type)
{
    return type == OP_MATCH || type == OP_QR || type == OP_SUBST || type == OP_PUSHRE;
}

static void S_find_and_forget_pmops(OP *o)
{
    if (!(o->op_flags & OPf_KIDS))
        return;
    for (OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling) {
        if (S_is_pmop_type(kid->op_type))
            S_forget_pmop(cPMOPx(kid));
        S_find_and_forget_pmops(kid);
    }
}

static bool S_warnings_marker(const STRLEN *w)
{
    return w == nullptr || w == (const STRLEN *)8 || w == (const STRLEN *)16;
}

/* The statement parts that nulling leaves in place (so that lines can still be found). */
static void S_cop_free(COP *cop)
{
    SvREFCNT_dec(cop->cop_filegv);
    cop->cop_filegv = nullptr;
    if (!S_warnings_marker(cop->cop_warnings))
        free(cop->cop_warnings);
    cop->cop_warnings = nullptr;
    Tarn_refcounted_he_free(cop->cop_hints_hash);
    cop->cop_hints_hash = nullptr;
}

static bool S_shared_root_type(unsigned type)
{
    return type == OP_LEAVESUB || type == OP_LEAVESUBLV || type == OP_LEAVE || type == OP_SCOPE
           || type == OP_LEAVEWRITE || type == OP_LEAVEEVAL;
}

void Tarn_op_free(OP *o)
{
    if (!o)
        return;
    if (o->op_latefreed) {
        if (!o->op_latefree)
            S_op_release(o);
        return;
    }

    unsigned type = o->op_type;
    if ((o->op_private & OPpREFCOUNTED) && S_shared_root_type(type)) {
        Tarn_op_refcnt_lock();
        const PADOFFSET refcnt = OpREFCNT_dec(o);
        Tarn_op_refcnt_unlock();
        if (refcnt) {
            /* Another owner keeps the tree; its matches must still leave their reset lists,
               since the owner being freed is the one that registered them. */
            S_find_and_forget_pmops(o);
            return;
        }
    }

    if (TL_opfreehook)
        TL_opfreehook(o);

    if (o->op_flags & OPf_KIDS) {
        OP *nextkid;
        for (OP *kid = cUNOPx(o)->op_first; kid; kid = nextkid) {
            nextkid = kid->op_sibling;
            Tarn_op_free(kid);
        }
    }

    S_op_clear_all(o);
    Tarn_op_destroy(o);
}

/* What one op owns apart from its kids, a statement's parts included. */
static void S_op_clear_all(OP *o)
{
    unsigned type = o->op_type;
    if (type == OP_NULL)
        type = (unsigned)(o->op_targ & 0xffff);
    if (type == OP_NEXTSTATE || type == OP_DBSTATE)
        S_cop_free((COP *)o);
    Tarn_op_clear(o);
}

/* An op of an abandoned unit: its kids and a substitution's replacement are released on their own,
   and its pad slot is not given back. An op freed except for its memory has nothing left. */
static void S_release_parts(OP *o)
{
    if (o->op_latefreed)
        return;
    if (o->op_type == OP_SUBST)
        cPMOPx(o)->op_pmreplrootu.op_pmreplroot = nullptr;
    if (o->op_type != OP_NULL && o->op_type != OP_ENTEREVAL && o->op_type != OP_ENTERTRY)
        o->op_targ = 0;
    S_op_clear_all(o);
}

/* A value op's glob: the op's reference goes, and a glob left with only its package's reference
   is offered for shrinking. */
static void S_clear_gv_sv(SVOP *o)
{
    GV *const gv = (o->op_type == OP_GV || o->op_type == OP_GVSV) ? (GV *)o->op_sv : nullptr;
    const bool still_valid = gv && SvREFCNT(gv);
    if (still_valid)
        SvREFCNT_inc_simple_void_NN(gv);
    SvREFCNT_dec(o->op_sv);
    o->op_sv = nullptr;
    if (still_valid) {
        const bool try_downgrade = SvREFCNT(gv) == 2;
        SvREFCNT_dec(gv);
        if (try_downgrade)
            Tarn_gv_try_downgrade(gv);
    }
}

static void S_clear_pmop(PMOP *o)
{
    S_forget_pmop(o);
    o->op_pmreplrootu.op_pmreplroot = nullptr;
    SvREFCNT_dec(o->op_pmregexp);
    o->op_pmregexp = nullptr;
    SvREFCNT_dec(o->op_pmkeptrx);
    o->op_pmkeptrx = nullptr;
}

void Tarn_op_clear(OP *o)
{
    switch (o->op_type) {
    case OP_NULL:
    case OP_ENTEREVAL:
    case OP_ENTERTRY:
        /* targ holds the former type or the hints word, not a pad slot */
        o->op_targ = 0;
        return;
    case OP_METHOD_NAMED:
    case OP_CONST:
    case OP_HINTSEVAL:
        SvREFCNT_dec(cSVOPx(o)->op_sv);
        cSVOPx(o)->op_sv = nullptr;
        break;
    case OP_GVSV:
    case OP_GV:
    case OP_AELEMFAST:
        if (!(o->op_type == OP_AELEMFAST && (o->op_flags & OPf_SPECIAL)))
            S_clear_gv_sv(cSVOPx(o));
        break;
    case OP_GOTO:
    case OP_NEXT:
    case OP_LAST:
    case OP_REDO:
    case OP_DUMP:
        if (o->op_flags & (OPf_SPECIAL | OPf_STACKED | OPf_KIDS))
            break;
        [[fallthrough]];
    case OP_TRANS:
        if (OpTRANS_MAPPED(o)) {
            SvREFCNT_dec(cSVOPx(o)->op_sv);
            cSVOPx(o)->op_sv = nullptr;
        }
        else {
            Safefree(cPVOPx(o)->op_pv);
            cPVOPx(o)->op_pv = nullptr;
        }
        break;
    case OP_SUBST:
        Tarn_op_free(cPMOPx(o)->op_pmreplrootu.op_pmreplroot);
        S_clear_pmop(cPMOPx(o));
        break;
    case OP_PUSHRE:
        SvREFCNT_dec(cPMOPx(o)->op_pmreplrootu.op_pmtargetgv);
        S_clear_pmop(cPMOPx(o));
        break;
    case OP_MATCH:
    case OP_QR:
        S_clear_pmop(cPMOPx(o));
        break;
    default:
        /* a file test on a handle glob holds the glob */
        if ((o->op_flags & OPf_REF) && TL_check[o->op_type] == Tarn_ck_ftst)
            S_clear_gv_sv(cSVOPx(o));
        break;
    }

    if (o->op_targ > 0) {
        Tarn_pad_free(o->op_targ);
        o->op_targ = 0;
    }
}

void Tarn_op_null(OP *o)
{
    if (o->op_type == OP_NULL)
        return;
    Tarn_op_clear(o);
    o->op_targ = o->op_type;
    Tarn_op_set_type(o, OP_NULL);
}

void Tarn_op_refcnt_lock(void)
{
}

void Tarn_op_refcnt_unlock(void)
{
}

/* ---- Threading. ---- */

/* Threads a subtree in postfix order (kids left to right, then the parent) and returns its first op.
   Leaves already point at themselves. */
OP *Tarn_op_linklist(OP *o)
{
    if (o->op_next)
        return o->op_next;

    OP *const first = (o->op_flags & OPf_KIDS) ? cUNOPx(o)->op_first : nullptr;
    if (!first) {
        o->op_next = o;
        return o;
    }
    o->op_next = Tarn_op_linklist(first);
    for (OP *kid = first;; kid = kid->op_sibling) {
        if (kid->op_sibling) {
            kid->op_next = Tarn_op_linklist(kid->op_sibling);
        }
        else {
            kid->op_next = o;
            break;
        }
    }
    return o->op_next;
}

/* ---- Blocks. ---- */

int Tarn_block_start(int full)
{
    const int retval = TL_savestack_ix;
    Tarn_pad_block_start(full);
    SAVEHINTS();
    TL_hints &= ~(U32)HINT_BLOCK_SCOPE;
    SAVECOPWARNINGS(&TL_compiling);
    /* The block gets its own copy of the warnings bits: a pragma inside it changes only the copy. */
    STRLEN *const w = TL_compiling.cop_warnings;
    if (!S_warnings_marker(w)) {
        const size_t size = sizeof(*w) + *w;
        STRLEN *const copy = (STRLEN *)malloc(size);
        if (!copy)
            Tarn_croak("%s", TL_no_mem);
        memcpy(copy, w, size);
        TL_compiling.cop_warnings = copy;
    }
    return retval;
}

OP *Tarn_block_end(I32 floor, OP *seq)
{
    const bool needblockscope = (TL_hints & HINT_BLOCK_SCOPE) != 0;
    OP *const retval = Tarn_op_scalarseq(seq);
    LEAVE_SCOPE(floor);
    TL_compiling.cop_hints = TL_hints;
    /* the need for a run-time scope propagates outwards */
    if (needblockscope)
        TL_hints |= HINT_BLOCK_SCOPE;
    Tarn_pad_leavemy();
    return retval;
}

static bool S_is_statement(const OP *o)
{
    return o->op_type == OP_NEXTSTATE || o->op_type == OP_DBSTATE;
}

OP *Tarn_scope(OP *o)
{
    if (!o)
        return o;
    if ((o->op_flags & OPf_PARENS) || (TL_tarndb & TARNDB_NOOPT) || TL_tainting) {
        o = Tarn_prepend_elem(OP_LINESEQ, Tarn_newOP(OP_ENTER, 0), o);
        Tarn_op_set_type(o, OP_LEAVE);
    }
    else if (o->op_type == OP_LINESEQ) {
        /* Without a run-time scope the leading statement ops have nothing to reset. */
        Tarn_op_set_type(o, OP_SCOPE);
        OP *kid = cLISTOPx(o)->op_first;
        if (kid && S_is_statement(kid)) {
            Tarn_op_null(kid);
            kid = kid->op_sibling;
            if (kid && S_is_statement(kid))
                Tarn_op_null(kid);
        }
    }
    else {
        o = Tarn_newLISTOP(OP_SCOPE, 0, o, nullptr);
    }
    return o;
}

/* ---- A finished program. ---- */

void Tarn_newPROG(OP *o)
{
    if (TL_in_eval) {
        if (TL_eval_root)
            return;
        TL_eval_root = Tarn_newUNOP(OP_LEAVEEVAL, (TL_in_eval & EVAL_KEEPERR) ? OPf_SPECIAL : 0, o);
        TL_eval_start = Tarn_op_linklist(TL_eval_root);
        TL_eval_root->op_private |= OPpREFCOUNTED;
        OpREFCNT_set(TL_eval_root, 1);
        TL_eval_root->op_next = nullptr;
        /* the tree leaves the unit after the optimizer, which may croak (the op mask): the unit then frees it */
        TL_peepp(TL_eval_start);
        Tarn_op_unit_finished(TL_eval_root);
        return;
    }

    if (o->op_type == OP_STUB) {
        TL_comppad_name = nullptr;
        TL_compcv = nullptr;
        Tarn_op_destroy(o);
        return;
    }
    TL_main_root = Tarn_scope(Tarn_sawparens(Tarn_scalarvoid(o)));
    TL_curcop = &TL_compiling;
    TL_main_start = Tarn_op_linklist(TL_main_root);
    TL_main_root->op_private |= OPpREFCOUNTED;
    OpREFCNT_set(TL_main_root, 1);
    TL_main_root->op_next = nullptr;
    TL_peepp(TL_main_start);
    Tarn_op_unit_finished(TL_main_root);
    TL_compcv = nullptr;

    /* The debugger learns of each compiled file. */
    if (TL_tarndb & TARNDB_INTER) {
        GV *const gv = Tarn_gv_fetchpvn_flags("DB::postponed", 13, 0, SVt_PVCV);
        CV *const cv = gv ? GvCV(gv) : nullptr;
        if (cv) {
            dSP;
            PUSHMARK(SP);
            XPUSHs(MUTABLE_SV(TL_compiling.cop_filegv));
            PUTBACK;
            Tarn_call_sv(MUTABLE_SV(cv), G_DISCARD);
        }
    }
}

/* ---- Custom ops: their names and descriptions, registered by run-time function. ---- */

static const char *S_custom_op_lookup(HV *table, const OP *o, const char *dflt)
{
    if (!table)
        return dflt;
    SV *const key = Tarn_sv_2mortal(Tarn_newSViv((IV)(UV)(void *)o->op_ppaddr));
    HE *const he = (HE *)Tarn_hv_common(table, key, nullptr, 0, 0, 0, nullptr, 0);
    if (!he)
        return dflt;
    return Tarn_sv_2pv_flags(HeVAL(he), nullptr, 0);
}

const char *Tarn_custom_op_name(const OP *o)
{
    return S_custom_op_lookup(TL_custom_op_names, o, TL_op_name[OP_CUSTOM]);
}

const char *Tarn_custom_op_desc(const OP *o)
{
    return S_custom_op_lookup(TL_custom_op_descs, o, TL_op_desc[OP_CUSTOM]);
}

/* The slot at po of the pad of depth 1 of cv, or null. */
static SV *S_pad_base_sv(CV *cv, PADOFFSET po)
{
    PADLIST *const padlist = CvPADLIST(cv);
    if (!padlist || PadlistMAX(padlist) < 1)
        return nullptr;
    AV *const pad = (AV *)PadlistARRAY(padlist)[1];
    if (!pad || (SSize_t)po > AvFILLp(pad))
        return nullptr;
    return AvARRAY(pad)[po];
}

static bool S_pad_name_is_fake(CV *cv, PADOFFSET po)
{
    PADLIST *const padlist = CvPADLIST(cv);
    if (!padlist)
        return false;
    AV *const names = PadlistNAMES(padlist);
    if (!names || (SSize_t)po > AvFILLp(names))
        return false;
    SV *const namesv = AvARRAY(names)[po];
    return namesv && namesv != &TL_sv_undef && SvFAKE(namesv);
}

SV *Tarn_op_const_sv(const OP *o, CV *cv)
{
    SV *sv = nullptr;
    if (!o)
        return nullptr;
    if (o->op_type == OP_LINESEQ && cLISTOPx(o)->op_first)
        o = cLISTOPx(o)->op_first->op_sibling;

    for (; o; o = o->op_next) {
        const unsigned type = o->op_type;
        if (sv && o->op_next == o)
            return sv;
        if (o->op_next != o
            && (type == OP_NEXTSTATE || type == OP_NULL || type == OP_PUSHMARK || type == OP_DBSTATE))
            continue;
        if (type == OP_LEAVESUB || type == OP_RETURN)
            break;
        if (sv)
            return nullptr;
        if (type == OP_CONST) {
            sv = cSVOPx(o)->op_sv;
            /* a constant kept in the pad */
            if (!sv && cv)
                sv = S_pad_base_sv(cv, o->op_targ);
            if (!sv)
                return nullptr;
        } else if (cv && type == OP_PADSV) {
            if (CvFLAGS(cv) & CVf_CONST) {
                /* a freshly cloned closure: one reference from its pad, one from the enclosing sub */
                SV *const padsv = S_pad_base_sv(cv, o->op_targ);
                if (!padsv || SvREFCNT(padsv) != 2)
                    return nullptr;
                SV *const copy = Tarn_newSVsv(padsv);
                SvREADONLY_on(copy);
                return copy;
            }
            if (S_pad_name_is_fake(cv, o->op_targ))
                sv = &TL_sv_undef; /* any non-null value: the captured value is read when cloned */
        } else {
            return nullptr;
        }
    }
    return sv;
}
