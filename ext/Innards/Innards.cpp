// Innards.cpp: read-only objects over the interpreter's own ops and values: how an address becomes an object
// of the right class and back, the quoting helpers, the op-tree walker and lister, the package functions, and
// the boot with its registrations and constants.
#include "Innards.h"

#include <string.h>

#define TARN_XS_VERSION "1.23"

// The state shared by the functions below: the table of ops handed out, the op-free hook that was
// installed before ours, the list of special values and the walker's debug flag. It has static
// storage and so starts zeroed, which is how the boot sees that the op table does not exist yet.
struct innards_cxt innards_my_cxt;

// Indexed directly by SvTYPE, so the rows must follow the order of the value types. The assertion
// after the table checks only the number of rows: two swapped names would still compile and give
// objects the wrong class.
static const char *const S_svclassnames[] = {
    "Innards::NULL", "Innards::BIND", "Innards::IV",   "Innards::NV",   "Innards::PV",   "Innards::PVIV",
    "Innards::PVNV", "Innards::PVMG", "Innards::REGEXP", "Innards::GV", "Innards::PVLV", "Innards::AV",
    "Innards::HV",   "Innards::CV",   "Innards::FM",   "Innards::IO",
};
static_assert(sizeof(S_svclassnames) / sizeof(S_svclassnames[0]) == SVt_LAST, "one class per value type");

// Indexed by the OPc_ number that cc_opclass returns. innards_opsizes below runs in the same
// order, so a class added to one needs a row at the same place in the other.
const char *const innards_opclassnames[] = {
    "Innards::NULL",  "Innards::OP",   "Innards::UNOP", "Innards::BINOP", "Innards::LOGOP", "Innards::LISTOP",
    "Innards::PMOP",  "Innards::SVOP", "Innards::PADOP", "Innards::PVOP", "Innards::LOOP",  "Innards::COP",
};

// The struct size for each OPc_ class, with 0 for the null op, which has no struct.
const size_t innards_opsizes[] = {
    0, sizeof(OP), sizeof(UNOP), sizeof(BINOP), sizeof(LOGOP), sizeof(LISTOP),
    sizeof(PMOP), sizeof(SVOP), sizeof(PADOP), sizeof(PVOP), sizeof(LOOP), sizeof(COP),
};

/* ---- Op classes. ---- */

int cc_opclass(const OP *o)
{
    // The answer decides which struct an op is read as, so it has to match how the op was
    // allocated: a class with a larger struct would let accessors read past the op's end. The
    // types whose shape depends on flags are settled before the general lookup in TL_opargs.
    if (!o)
        return OPc_NULL;
    // An op of type OP_NULL has no operator left to look up, so only the presence of children
    // tells its shape.
    if (o->op_type == OP_NULL)
        return (o->op_flags & OPf_KIDS) ? OPc_UNOP : OPc_BASEOP;
    // OPpASSIGN_BACKWARDS marks the assignment that has a single child, so it must not be read as
    // a BINOP with a last child.
    if (o->op_type == OP_SASSIGN)
        return (o->op_private & OPpASSIGN_BACKWARDS) ? OPc_UNOP : OPc_BINOP;
    if (o->op_type == OP_AELEMFAST)
        return (o->op_flags & OPf_SPECIAL) ? OPc_BASEOP : OPc_SVOP;
    // For the rest, the class bits of the operator's entry in TL_opargs decide. Four of the
    // classes cover more than one struct and need the op's own flags as well.
    switch (TL_opargs[o->op_type] & OA_CLASS_MASK) {
    case OA_CLASS_OP: return OPc_BASEOP;
    case OA_CLASS_UNOP: return OPc_UNOP;
    case OA_CLASS_BINOP: return OPc_BINOP;
    case OA_CLASS_LOGOP: return OPc_LOGOP;
    case OA_CLASS_LISTOP: return OPc_LISTOP;
    case OA_CLASS_PMOP: return OPc_PMOP;
    case OA_CLASS_SVOP: return OPc_SVOP;
    case OA_CLASS_PADOP: return OPc_PADOP;
    case OA_CLASS_PVOP_OR_SVOP:
        // The private bits tell which kind of pointer the op holds: with either UTF bit set it is
        // a value, otherwise a plain string pointer.
        return (o->op_private & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)) ? OPc_SVOP : OPc_PVOP;
    case OA_CLASS_LOOP: return OPc_LOOP;
    case OA_CLASS_COP: return OPc_COP;
    case OA_CLASS_OP_OR_UNOP: return (o->op_flags & OPf_KIDS) ? OPc_UNOP : OPc_BASEOP;
    case OA_CLASS_FILETEST:
        // There are three shapes here: with children the operand is computed by a child op, with
        // OPf_REF the op carries a value, and with neither it has only the base fields.
        if (o->op_flags & OPf_KIDS)
            return OPc_UNOP;
        return (o->op_flags & OPf_REF) ? OPc_SVOP : OPc_BASEOP;
    case OA_CLASS_LOOPEXIT:
        // The stacked test comes first: a child op then supplies the operand. Otherwise
        // OPf_SPECIAL means that there is no operand, and without it the op holds a string.
        if (o->op_flags & OPf_STACKED)
            return OPc_UNOP;
        return (o->op_flags & OPf_SPECIAL) ? OPc_BASEOP : OPc_PVOP;
    default:
        // An unknown class is only warned about, and the op is then treated as having nothing but
        // the fields common to all ops.
        Tarn_warn("can't determine class of operator %s, assuming BASEOP\n", TL_op_name[o->op_type]);
        return OPc_BASEOP;
    }
}

const char *cc_opclassname(const OP *o)
{
    return innards_opclassnames[cc_opclass(o)];
}

/* ---- Objects. ---- */

static SV *S_make_object(SV *arg, const char *classname, IV address)
{
    // The object is a reference to a fresh scalar blessed into the class, and the scalar's integer
    // is the address. innards_address reads the same integer back. For the SPECIAL class the
    // integer is an index into specialsv_list instead.
    Tarn_sv_setiv(Tarn_newSVrv(arg, classname), address);
    return arg;
}

// Special values become an index rather than an address. The search goes upwards, so a null
// pointer, which stands at both 0 and 6 in the list, gives 0, and &TL_sv_yes gives 2.
SV *make_sv_object(SV *arg, SV *sv)
{
    // This must run before SvTYPE below: the list contains null and the small integers 8 and 16,
    // none of which can be dereferenced.
    for (IV iv = 0; iv < 7; iv++)
        if (sv == innards_my_cxt.specialsv_list[iv])
            return S_make_object(arg, "Innards::SPECIAL", iv);
    return S_make_object(arg, S_svclassnames[SvTYPE(sv)], ADDRESS_OF(sv));
}

SV *make_op_object(SV *arg, const OP *o)
{
    // Recording the op is what later lets innards_op_arg accept its address. Storing it again also
    // replaces the null that S_forget_op leaves, as when a new op is given the address of a freed
    // one. A null op is not recorded and becomes an Innards::NULL object with address 0.
    if (o)
        Tarn_ptr_table_store(innards_my_cxt.ops_handed_out, o, (void *)o);
    return S_make_object(arg, cc_opclassname(o), ADDRESS_OF(o));
}

/* An op is going: an object made for it no longer reaches it. */
static void S_forget_op(OP *o)
{
    // The entry is set to null rather than removed, and only for ops that were handed out, so
    // freeing other ops adds nothing to the table. innards_op_arg compares the entry with the
    // address, and null fails that comparison.
    if (Tarn_ptr_table_fetch(innards_my_cxt.ops_handed_out, o))
        Tarn_ptr_table_store(innards_my_cxt.ops_handed_out, o, nullptr);
    // The hook that was installed earlier still has to run, or its owner would miss every op freed
    // after our boot.
    if (innards_my_cxt.next_opfreehook)
        innards_my_cxt.next_opfreehook(o);
}

/* The temporary value lives exactly as long as the object's scalar: a NUL-type magic record without a table
   holds the one reference. */
SV *make_temp_object(SV *arg, SV *temp)
{
    // The object comes first because the magic is attached to the scalar that arg refers to from
    // here on.
    make_sv_object(arg, temp);
    Tarn_sv_magicext(SvRV(arg), temp, 0, nullptr, nullptr, 0);
    Tarn_sv_free(temp);
    return arg;
}

// The counterpart of make_sv_object for a cop's warnings. This search goes downwards, so a null
// pointer gives 6, the "standard" marker, and not 0. The markers 8 and 16 give 4 and 5.
SV *make_warnings_object(SV *arg, STRLEN *warnings)
{
    for (IV iv = 6; iv >= 0; iv--)
        if ((SV *)warnings == innards_my_cxt.specialsv_list[iv])
            return S_make_object(arg, "Innards::SPECIAL", iv);
    // Any other pointer leads to a buffer that starts with its length in one STRLEN, followed by
    // that many bytes. Adding 1 to the pointer skips the length word, and the bytes are copied
    // into a temporary value that the object owns.
    return make_temp_object(arg, Tarn_newSVpvn((const char *)(warnings + 1), *warnings));
}

// A BIND value that refers to another value is judged by that value, not by its own flags. The
// test looks at bits 8 to 15 of the flag word, so one set bit there is enough.
static bool S_defined(SV *sv)
{
    if (SvTYPE(sv) == SVt_BIND && SvRV(sv))
        sv = SvRV(sv);
    return (SvFLAGS(sv) & 0xFF00) != 0;
}

// The io setting is built in a scratch value. If that comes out defined, the object owns a copy of
// it; if not, the result is special value 0, the same as for a null pointer. The scratch value is
// freed on both paths.
SV *make_cop_io_object(SV *arg, const COP *cop)
{
    SV *const work = Tarn_newSV(0);
    Tarn_emulate_cop_io(cop, work);
    if (S_defined(work))
        make_temp_object(arg, Tarn_newSVsv(work));
    else
        S_make_object(arg, "Innards::SPECIAL", 0);
    Tarn_sv_free(work);
    return arg;
}

/* An object made here for a record that is no value (a magic record, a hints node) carries, beside the
   record's address, the address of what holds the record: an accessor finds the record there again before it
   reads it, so a record that has gone, or an address the module never handed out, is refused. The mark is a
   record of this module's own table, which no script can attach. */
static const MGVTBL S_owner_vtbl = {};

// Two addresses travel with the object: the record's as the integer of its scalar, and the owner's
// in the mark's mg_ptr, where innards_owner finds it.
static SV *S_make_owned_object(SV *arg, const char *classname, const void *record, const void *owner)
{
    S_make_object(arg, classname, ADDRESS_OF(record));
    Tarn_sv_magicext(SvRV(arg), nullptr, TARN_MAGIC_ext, &S_owner_vtbl, (const char *)owner, 0);
    return arg;
}

// Returns the owner stored by S_make_owned_object, or null if arg is no reference or its scalar
// does not bear the mark. Callers must treat null as a refusal.
const void *innards_owner(SV *arg)
{
    SV *const obj = SvROK(arg) ? SvRV(arg) : nullptr;
    // Types below SVt_PVMG have no magic chain, so the type has to be checked before SvMAGIC is
    // read.
    if (!obj || SvTYPE(obj) < SVt_PVMG)
        return nullptr;
    // The mark is recognised by the address of its table, not by its magic type, so other records
    // of type TARN_MAGIC_ext on the same scalar are passed over.
    for (const MAGIC *mg = SvMAGIC(obj); mg; mg = mg->mg_moremagic)
        if (mg->mg_virtual == &S_owner_vtbl)
            return mg->mg_ptr;
    return nullptr;
}

SV *make_mg_object(SV *arg, MAGIC *mg, SV *owner)
{
    return S_make_owned_object(arg, "Innards::MAGIC", mg, owner);
}

// The hints node is owned by the cop it was read from, so the cop's address is stored as the
// owner.
SV *make_rhe_object(SV *arg, const COP *cop)
{
    return S_make_owned_object(arg, "Innards::RHE", cop->cop_hints_hash, cop);
}

/* ---- Object arguments. ---- */

IV innards_address(SV *arg, const char *param)
{
    // param is the argument's name as the caller knows it and serves only for the message.
    if (!SvROK(arg))
        Tarn_croak("%s is not a reference", param);
    SV *const obj = SvRV(arg);
    // An integer already present is read directly; anything else goes through the numeric
    // conversion, including get magic. The number is returned as it is: checking that it points at
    // something real is left to innards_sv_arg and innards_op_arg.
    return SvIOK(obj) ? SvIVX(obj) : Tarn_sv_2iv_flags(obj, SVarg_GET_MAGIC);
}

/* Every value head lives in a head arena (head 0 of each is its header, counting the heads) or is one of the
   immortals; an address elsewhere is no value's, and a head of type SVTYPE_FREE was freed. The arenas are
   kept sorted by address for a binary search, sorted again only when the chain has grown (new arenas go to
   its front, and none goes before the interpreter ends). */
static struct {
    SV **starts;
    size_t count, room;
    SV *root; /* the chain's front when the list was made */
} S_arenas;

// The addresses are compared, not subtracted, because the difference of two pointers may not fit
// the int that qsort expects.
static int S_address_order(const void *a, const void *b)
{
    const uintptr_t x = (uintptr_t)*(SV *const *)a, y = (uintptr_t)*(SV *const *)b;
    return x < y ? -1 : x > y;
}

// Rebuilds the sorted list in two passes over the chain, in which each header's SvANY links to the
// next arena: the first pass counts and the second fills. An unchanged front means an unchanged
// chain, so the usual call returns at once.
static void S_arenas_refresh(void)
{
    if (S_arenas.root == TL_sv_arenaroot)
        return;
    size_t count = 0;
    for (SV *sva = TL_sv_arenaroot; sva; sva = (SV *)SvANY(sva))
        count++;
    // Room is made for twice the count, so that the block is not reallocated for each new arena:
    // with 5 arenas and room for 4, it grows to 10.
    if (count > S_arenas.room) {
        S_arenas.room = count * 2;
        S_arenas.starts = (SV **)Tarn_safesysrealloc(S_arenas.starts, S_arenas.room * sizeof(SV *));
    }
    count = 0;
    for (SV *sva = TL_sv_arenaroot; sva; sva = (SV *)SvANY(sva))
        S_arenas.starts[count++] = sva;
    qsort(S_arenas.starts, count, sizeof(SV *), S_address_order);
    S_arenas.count = count;
    S_arenas.root = TL_sv_arenaroot;
}

/* The arena that holds sv, or null. */
static SV *S_arena_of(const SV *sv)
{
    S_arenas_refresh();
    // With arenas at 0x1000 and 0x3000 and sv at 0x2000, mid is 1 and 0x3000 lies above, so hi
    // becomes 1; then mid is 0 and lo becomes 1. The search ends with lo at 1, and arena 0 is the
    // only candidate.
    size_t lo = 0, hi = S_arenas.count;
    while (lo < hi) { /* the first arena that starts above sv */
        const size_t mid = lo + (hi - lo) / 2;
        if ((uintptr_t)S_arenas.starts[mid] <= (uintptr_t)sv)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Every arena starts above sv, or there are none, so starts[lo - 1] would be out of bounds.
    if (lo == 0)
        return nullptr;
    SV *const sva = S_arenas.starts[lo - 1];
    // The search only proves that the arena starts at or below sv. Its end follows from the head
    // count in the header's reference count, and an address in the gap behind it belongs to no
    // arena.
    return (uintptr_t)sv < (uintptr_t)(sva + SvREFCNT(sva)) ? sva : nullptr;
}

/* Whether sv is a value's head: one of the immortals, or a head slot of an arena, not counting the arena's own
   header. Freed heads count: the caller tells them apart. */
static bool S_is_head(const SV *sv)
{
    // The immortals are compared by address because they do not live in an arena.
    if (sv == &TL_sv_undef || sv == &TL_sv_yes || sv == &TL_sv_no || sv == &TL_sv_placeholder)
        return true;
    SV *const sva = S_arena_of(sv);
    // The remainder test refuses an address that points into the middle of a head, whose fields
    // would be read from the wrong offsets.
    return sva && sv != sva && ((uintptr_t)sv - (uintptr_t)sva) % sizeof(SV) == 0;
}

// The head test must come first: SvIS_FREED reads the head, which is only possible once the
// address is known to be one.
bool innards_live_sv(const SV *sv)
{
    return S_is_head(sv) && !SvIS_FREED(sv);
}

// Turns an object argument back into its value, or croaks. The two failures are kept apart so that
// the message tells a wrong address from a value that has been freed since the object was made.
SV *innards_sv_arg(SV *arg, const char *param)
{
    SV *const sv = POINTER_AT(SV *, innards_address(arg, param));
    if (!S_is_head(sv))
        Tarn_croak("%s holds no value's address", param);
    if (SvIS_FREED(sv))
        Tarn_croak("%s points at a freed value", param);
    return sv;
}

// Turns an object argument back into its op. A null op croaks unless allow_null is set, in which
// case the caller must be ready for a null result.
OP *innards_op_arg(SV *arg, bool allow_null)
{
    OP *const o = POINTER_AT(OP *, innards_address(arg, "o"));
    if (!o && !allow_null)
        Tarn_croak("o is a null op");
    /* ops are separate blocks that no arena check can tell: only an op this module handed out and that
       still lives is read */
    if (o && Tarn_ptr_table_fetch(innards_my_cxt.ops_handed_out, o) != o)
        Tarn_croak("o holds no live op's address");
    return o;
}

SV *innards_precomp(REGEXP *rx)
{
    const struct regexp *const body = RX_BODY(rx);
    const STRLEN prefix = body->prefix_len;
    const STRLEN cur = SvCUR(rx);
    // The body's text starts after the prefix, and one closing byte at the end is dropped: a
    // string of 12 bytes with a prefix of 8 leaves 12 - 8 - 1 = 3. When nothing follows the prefix
    // the length is set to 0, since the unsigned subtraction would wrap round.
    return Tarn_newSVpvn(SvPVX(rx) + prefix, cur > prefix ? cur - prefix - 1 : 0);
}

/* ---- Quoting. ---- */

/* The display flags of Tarn_sv_uni_display: backslash escapes for the controls, printable ASCII as itself. */
#define S_UNI_DISPLAY_QQ 3

/* The letter of a control's backslash escape, or 0; the vertical tab has one only where with_vt says so. */
static char S_control_letter(unsigned char c, bool with_vt)
{
    // The two strings run in parallel: a tab is found at index 2, and letters[2] is 't'.
    static const char controls[] = "\n\r\t\a\b\f\v";
    static const char letters[] = "nrtabfv";
    const char *const at = c ? strchr(controls, c) : nullptr;
    if (!at || (c == '\v' && !with_vt))
        return 0;
    return letters[at - controls];
}

static void S_cat_control(SV *sstr, unsigned char c, bool with_vt)
{
    // The two bytes have no terminator, hence the append with an explicit length. The caller must
    // have checked that the letter is not 0, or a NUL byte would follow the backslash.
    const char esc[2] = {'\\', S_control_letter(c, with_vt)};
    Tarn_sv_catpvn(sstr, esc, 2);
}

// Returns a new value holding sv as a double-quoted literal, for C or, with tarnstyle, for the
// interpreter's own language, where $ and @ are escaped too. The caller owns the result; the
// package functions make it mortal.
SV *cstring(SV *sv, bool tarnstyle)
{
    SV *const sstr = Tarn_newSVpvn("", 0);
    // An undefined value gives a bare 0 without quotes, which differs from the quoted "" of an
    // empty string.
    if (!S_defined(sv)) {
        sv_setpvs(sstr, "0");
        return sstr;
    }
    // Wide characters are first turned into printable escapes by the display function, and the
    // loop then works on that text. Quotes and sigils still need a backslash, but the escapes
    // already made must not be escaped again.
    if (tarnstyle && SvUTF8(sv)) {
        SV *const tmp = Tarn_sv_newmortal();
        const char *s = Tarn_sv_uni_display(tmp, sv, 8 * SvCUR(sv), S_UNI_DISPLAY_QQ);
        sv_setpvs(sstr, "\"");
        for (; *s; s++) {
            if (*s == '"' || *s == '$' || *s == '@') {
                Tarn_sv_catpvn(sstr, "\\", 1);
                Tarn_sv_catpvn(sstr, s, 1);
            } else if (*s == '\\') {
                // A backslash that begins an escape is copied together with its next character,
                // and s moves past both, so the second half of a double backslash is not taken for
                // a new escape. The test of s[1] is needed because strchr would also match the
                // terminating NUL.
                if (s[1] && strchr("nrftax\\", s[1])) {
                    Tarn_sv_catpvn(sstr, s, 2);
                    s++;
                } else {
                    sv_catpvs(sstr, "\\\\");
                }
            } else {
                Tarn_sv_catpvn(sstr, s, 1);
            }
        }
        sv_catpvs(sstr, "\"");
        return sstr;
    }
    STRLEN len;
    const char *s = SvPV(sv, len);
    sv_setpvs(sstr, "\"");
    // Counts bytes instead of stopping at a NUL, so embedded NULs are kept and come out as \000.
    for (; len; len--, s++) {
        const unsigned char c = (unsigned char)*s;
        char esc[8];
        if (c == '"')
            sv_catpvs(sstr, "\\\"");
        else if (c == '\\')
            sv_catpvs(sstr, "\\\\");
        else if (!tarnstyle && c == '?' && len >= 3 && s[1] == '?')
            sv_catpvs(sstr, "\\077"); /* no trigraph can form */
        else if (tarnstyle && c == '$')
            sv_catpvs(sstr, "\\$");
        else if (tarnstyle && c == '@')
            sv_catpvs(sstr, "\\@");
        else if (c >= ' ' && c <= '~')
            Tarn_sv_catpvn(sstr, s, 1);
        else if (S_control_letter(c, !tarnstyle))
            S_cat_control(sstr, c, !tarnstyle);
        else {
            // Three digits are always written, so a digit that follows in the text cannot be read
            // as part of the escape: byte 1 before the character 2 gives \0012. The longest
            // result, \377, fits the buffer with its terminator.
            Tarn_my_snprintf(esc, sizeof esc, "\\%03o", (unsigned)c);
            Tarn_sv_catpv(sstr, esc);
        }
    }
    sv_catpvs(sstr, "\"");
    return sstr;
}

// Quotes the first byte only, as a C character constant: "abc" gives 'a'. The single quote is
// escaped here and the double quote is not, the reverse of cstring. The caller owns the result.
SV *cchar(SV *sv)
{
    SV *const sstr = Tarn_newSVpvn("'", 1);
    const char *const s = SvPV_nolen(sv);
    const unsigned char c = (unsigned char)*s;
    char esc[8];
    if (c == '\'')
        sv_catpvs(sstr, "\\'");
    else if (c == '\\')
        sv_catpvs(sstr, "\\\\");
    else if (c >= ' ' && c <= '~')
        Tarn_sv_catpvn(sstr, s, 1);
    else if (S_control_letter(c, true))
        S_cat_control(sstr, c, true);
    else {
        Tarn_my_snprintf(esc, sizeof esc, "\\%03o", (unsigned)c);
        Tarn_sv_catpv(sstr, esc);
    }
    sv_catpvs(sstr, "'");
    return sstr;
}

/* ---- Walking and listing. ---- */

static void S_call_on(SV *ref, const char *method)
{
    dSP;
    // The usual order for calling into the interpreter: mark the stack, push the one argument,
    // then publish the local stack pointer with PUTBACK so that the call sees it. G_DISCARD drops
    // whatever the method returns.
    PUSHMARK(sp);
    XPUSHs(ref);
    PUTBACK;
    Tarn_call_method(method, G_DISCARD);
}

// Calls the method on an op before its children, which are taken from first to last: a root with
// children a and b gives root, a, everything below a, then b. A null op still gets its one call.
void walkoptree(SV *opsv, const char *method)
{
    if (!SvROK(opsv))
        Tarn_croak("opsv is not a reference");
    // The walk works on a copy because the reference is pointed at one child after another; the
    // caller's own variable keeps its object. Each recursive call copies again for the same
    // reason.
    SV *const ref = Tarn_sv_mortalcopy(opsv);
    // The op is read out before the method runs, so what the method does to the reference does not
    // change which children are visited.
    OP *const o = POINTER_AT(OP *, innards_address(ref, "opsv"));
    if (innards_my_cxt.walkoptree_debug)
        S_call_on(ref, "walkoptree_debug");
    S_call_on(ref, method);
    if (!o)
        return;
    if (o->op_flags & OPf_KIDS) {
        for (OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling) {
            make_op_object(ref, kid);
            walkoptree(ref, method);
        }
    }
    // The replacement part of a substitution is not among the children and needs a walk of its
    // own. For OP_PUSHRE that union member is not read as an op.
    if (cc_opclass(o) == OPc_PMOP && o->op_type != OP_PUSHRE && cPMOPx(o)->op_pmreplrootu.op_pmreplroot) {
        make_op_object(ref, cPMOPx(o)->op_pmreplrootu.op_pmreplroot);
        walkoptree(ref, method);
    }
}

// Pushes an object for each op in execution order and returns the new stack pointer. Callers must
// go on with the returned value, because pushing may move the stack.
SV **oplist(OP *o, SV **sp)
{
    for (; o; o = o->op_next) {
        // op_opt serves as the "not yet listed" mark and is cleared as each op is pushed, which
        // ends loops and joined branches. For a logical op with op_other X and op_next Y, the
        // recursion lists X and runs on through Y; back here, Y is already cleared and the chain
        // stops. The marks are not set again afterwards.
        if (!o->op_opt)
            break;
        o->op_opt = 0;
        XPUSHs(make_op_object(Tarn_sv_newmortal(), o));
        if (o->op_type == OP_SUBST) {
            // Side chains are listed before op_next is followed. A null start is harmless: the
            // loop does not run and sp comes back unchanged.
            sp = oplist(cPMOPx(o)->op_pmstashstartu.op_pmreplstart, sp);
        } else if (o->op_type == OP_SORT && (o->op_flags & (OPf_STACKED | OPf_SPECIAL)) == (OPf_STACKED | OPf_SPECIAL)) {
            // The comparison block hangs below the sort op and not on its op_next chain, so its
            // first op has to be reached through the tree. Both flags must be set for the first
            // child to have this shape.
            OP *kid = cLISTOPx(o)->op_first->op_sibling; /* the block's null op */
            kid = cUNOPx(kid)->op_first;                 /* its scope or leave */
            kid = cUNOPx(kid)->op_first;
            sp = oplist(kid->op_next, sp);
        } else if ((TL_opargs[o->op_type] & OA_CLASS_MASK) == OA_CLASS_LOGOP) {
            sp = oplist(cLOGOPx(o)->op_other, sp);
        } else if ((TL_opargs[o->op_type] & OA_CLASS_MASK) == OA_CLASS_LOOP) {
            // The three exits of a loop are separate chains; those that meet ops already listed
            // end there.
            sp = oplist(cLOOPx(o)->op_lastop, sp);
            sp = oplist(cLOOPx(o)->op_nextop, sp);
            sp = oplist(cLOOPx(o)->op_redoop, sp);
        }
    }
    return sp;
}

/* ---- The package functions. ---- */

/* A function without arguments: the usage croak for any. */
#define NOARGS()                          \
    do {                                  \
        if (items != 0)                   \
            Tarn_croak_xs_usage(cv, "");  \
    } while (0)

// Defines a function that returns one interpreter variable as an object. EXTEND is needed because
// a call without arguments guarantees no free stack slot for the result.
#define SV_ROOT(fname, expr)                                          \
    TARN_XS(fname)                                                    \
    {                                                                 \
        NOARGS();                                                     \
        EXTEND(sp, 1);                                                \
        ST(0) = make_sv_object(Tarn_sv_newmortal(), (SV *)(expr));    \
        XSRETURN(1);                                                  \
    }

// Variables that are null come out as special value 0, while sv_undef, sv_yes and sv_no give the
// special indexes 1, 2 and 3. comppadlist takes the main program's pad list and falls back to that
// of the sub being compiled while there is no main one.
SV_ROOT(XS_Innards_init_av, TL_initav)
SV_ROOT(XS_Innards_check_av, TL_checkav_save)
SV_ROOT(XS_Innards_unitcheck_av, TL_unitcheckav_save)
SV_ROOT(XS_Innards_begin_av, TL_beginav_save)
SV_ROOT(XS_Innards_end_av, TL_endav)
SV_ROOT(XS_Innards_inc_gv, TL_incgv)
SV_ROOT(XS_Innards_main_cv, TL_main_cv)
SV_ROOT(XS_Innards_comppadlist, TL_main_cv ? CvPADLIST(TL_main_cv) : TL_compcv ? CvPADLIST(TL_compcv) : nullptr)
SV_ROOT(XS_Innards_sv_undef, &TL_sv_undef)
SV_ROOT(XS_Innards_sv_yes, &TL_sv_yes)
SV_ROOT(XS_Innards_sv_no, &TL_sv_no)
SV_ROOT(XS_Innards_curstash, TL_curstash)
SV_ROOT(XS_Innards_defstash, TL_defstash)
SV_ROOT(XS_Innards_formfeed, TL_formfeed)
SV_ROOT(XS_Innards_warnhook, TL_warnhook)
SV_ROOT(XS_Innards_diehook, TL_diehook)

TARN_XS(XS_Innards_main_root)
{
    NOARGS();
    EXTEND(sp, 1);
    // Going through make_op_object also records the op, which makes the returned object acceptable
    // to innards_op_arg.
    ST(0) = make_op_object(Tarn_sv_newmortal(), TL_main_root);
    XSRETURN(1);
}

TARN_XS(XS_Innards_main_start)
{
    NOARGS();
    EXTEND(sp, 1);
    ST(0) = make_op_object(Tarn_sv_newmortal(), TL_main_start);
    XSRETURN(1);
}

TARN_XS(XS_Innards_amagic_generation)
{
    NOARGS();
    EXTEND(sp, 1);
    XSRETURN_IV((IV)TL_amagic_generation);
}

TARN_XS(XS_Innards_sub_generation)
{
    NOARGS();
    EXTEND(sp, 1);
    XSRETURN_UV((UV)TL_sub_generation);
}

TARN_XS(XS_Innards_dowarn)
{
    NOARGS();
    EXTEND(sp, 1);
    XSRETURN_UV((UV)TL_dowarn);
}

TARN_XS(XS_Innards_walkoptree)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "opsv, method");
    walkoptree(ST(0), SvPV_nolen(ST(1)));
    XSRETURN_EMPTY;
}

TARN_XS(XS_Innards_walkoptree_debug)
{
    // The old setting is read first because it is the return value. Only a true argument changes
    // the flag; a call with none, or with a false one, just reports it.
    const I32 was = innards_my_cxt.walkoptree_debug;
    if (items > 0 && SvTRUE(ST(0)))
        innards_my_cxt.walkoptree_debug = 1;
    EXTEND(sp, 1);
    XSRETURN_IV(was);
}

TARN_XS(XS_Innards_address)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    // This is the address of the scalar passed in, even if it is a reference; svref_2object is the
    // one that follows the reference.
    XSRETURN_IV(ADDRESS_OF(ST(0)));
}

TARN_XS(XS_Innards_svref_2object)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    if (!SvROK(ST(0)))
        Tarn_croak("argument is not a reference");
    // The result goes into a new mortal, so the caller's reference is replaced on the stack but
    // not altered itself.
    ST(0) = make_sv_object(Tarn_sv_newmortal(), SvRV(ST(0)));
    XSRETURN(1);
}

TARN_XS(XS_Innards_opnumber)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "name");
    const char *name = SvPV_nolen(ST(0));
    SV *const result = Tarn_sv_newmortal();
    ST(0) = result;
    // Both spellings are accepted: "pp_const" and "const" are looked up as the same name.
    if (strncmp(name, "pp_", 3) == 0)
        name += 3;
    // Stays -1 for an unknown name, which cannot be mistaken for an op number since those start at
    // 0.
    IV found = -1;
    for (I32 i = 0; i < TL_maxo; i++)
        if (strcmp(name, TL_op_name[i]) == 0) {
            found = i;
            break;
        }
    Tarn_sv_setiv(result, found);
    XSRETURN(1);
}

TARN_XS(XS_Innards_ppname)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "opnum");
    const I32 opnum = (I32)SvIV(ST(0));
    SV *const result = Tarn_sv_newmortal();
    // A number outside the table leaves the result undefined instead of reading past the end of
    // TL_op_name.
    if (opnum >= 0 && opnum < TL_maxo)
        Tarn_sv_setpvf(result, "pp_%s", TL_op_name[opnum]);
    ST(0) = result;
    XSRETURN(1);
}

TARN_XS(XS_Innards_hash)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    STRLEN len;
    const unsigned char *s = (const unsigned char *)SvPV(ST(0), len);
    // The one-at-a-time hash, started from the interpreter's seed, so the same string gives
    // another value under another seed. The arithmetic relies on unsigned wrap-around. An empty
    // string skips the loop and only has the seed mixed by the last three steps.
    U32 h = (U32)TL_hash_seed;
    for (I32 n = (I32)len; n > 0; n--, s++) {
        h += *s;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    ST(0) = Tarn_sv_2mortal(Tarn_newSVpvf("0x%lx", (unsigned long)h));
    XSRETURN(1);
}

TARN_XS(XS_Innards_cast_I32)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "i");
    // Keeps the low 32 bits as a signed number: with 64-bit integers, 4294967295 comes back as -1.
    XSRETURN_IV((I32)SvIV(ST(0)));
}

TARN_XS(XS_Innards_minus_c)
{
    NOARGS();
    // Only sets the interpreter's flag; acting on it is left to the interpreter. The same holds
    // for TL_savebegin below.
    TL_minus_c = true;
    XSRETURN_EMPTY;
}

TARN_XS(XS_Innards_save_BEGINs)
{
    NOARGS();
    TL_savebegin = true;
    XSRETURN_EMPTY;
}

TARN_XS(XS_Innards_cstring)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    ST(0) = Tarn_sv_2mortal(cstring(ST(0), false));
    XSRETURN(1);
}

TARN_XS(XS_Innards_tarnstring)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    ST(0) = Tarn_sv_2mortal(cstring(ST(0), true));
    XSRETURN(1);
}

TARN_XS(XS_Innards_cchar)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    ST(0) = Tarn_sv_2mortal(cchar(ST(0)));
    XSRETURN(1);
}

TARN_XS(XS_Innards_threadsv_names)
{
    NOARGS();
    // Returns an empty list, so scripts can call the name and get no entries.
    XSRETURN_EMPTY;
}

// A function above can be called from scripts only through its row here, under the full package
// name.
static const struct tarn_xs_entry S_package_subs[] = {
    {"Innards::init_av", XS_Innards_init_av, nullptr, 0},
    {"Innards::check_av", XS_Innards_check_av, nullptr, 0},
    {"Innards::unitcheck_av", XS_Innards_unitcheck_av, nullptr, 0},
    {"Innards::begin_av", XS_Innards_begin_av, nullptr, 0},
    {"Innards::end_av", XS_Innards_end_av, nullptr, 0},
    {"Innards::inc_gv", XS_Innards_inc_gv, nullptr, 0},
    {"Innards::main_cv", XS_Innards_main_cv, nullptr, 0},
    {"Innards::main_root", XS_Innards_main_root, nullptr, 0},
    {"Innards::main_start", XS_Innards_main_start, nullptr, 0},
    {"Innards::amagic_generation", XS_Innards_amagic_generation, nullptr, 0},
    {"Innards::sub_generation", XS_Innards_sub_generation, nullptr, 0},
    {"Innards::comppadlist", XS_Innards_comppadlist, nullptr, 0},
    {"Innards::sv_undef", XS_Innards_sv_undef, nullptr, 0},
    {"Innards::sv_yes", XS_Innards_sv_yes, nullptr, 0},
    {"Innards::sv_no", XS_Innards_sv_no, nullptr, 0},
    {"Innards::curstash", XS_Innards_curstash, nullptr, 0},
    {"Innards::defstash", XS_Innards_defstash, nullptr, 0},
    {"Innards::dowarn", XS_Innards_dowarn, nullptr, 0},
    {"Innards::formfeed", XS_Innards_formfeed, nullptr, 0},
    {"Innards::warnhook", XS_Innards_warnhook, nullptr, 0},
    {"Innards::diehook", XS_Innards_diehook, nullptr, 0},
    {"Innards::walkoptree", XS_Innards_walkoptree, nullptr, 0},
    {"Innards::walkoptree_debug", XS_Innards_walkoptree_debug, nullptr, 0},
    {"Innards::address", XS_Innards_address, nullptr, 0},
    {"Innards::svref_2object", XS_Innards_svref_2object, nullptr, 0},
    {"Innards::opnumber", XS_Innards_opnumber, nullptr, 0},
    {"Innards::ppname", XS_Innards_ppname, nullptr, 0},
    {"Innards::hash", XS_Innards_hash, nullptr, 0},
    {"Innards::cast_I32", XS_Innards_cast_I32, nullptr, 0},
    {"Innards::minus_c", XS_Innards_minus_c, nullptr, 0},
    {"Innards::save_BEGINs", XS_Innards_save_BEGINs, nullptr, 0},
    {"Innards::cstring", XS_Innards_cstring, nullptr, 0},
    {"Innards::tarnstring", XS_Innards_tarnstring, nullptr, 0},
    {"Innards::cchar", XS_Innards_cchar, nullptr, 0},
    {"Innards::threadsv_names", XS_Innards_threadsv_names, nullptr, 0},
};

/* ---- The constants, in the order they are defined and exported. ---- */

/* Two exit flags of another platform's shell conventions, kept for the scripts that name them. */
#define OPpHUSH_VMSISH 0x40
#define OPpEXIT_VMSISH 0x80

struct innards_constant {
    const char *name;
    IV value;
};
// The # operator takes the name as written, before macro expansion, while the second use expands
// to its value: C(OPpHUSH_VMSISH) gives "OPpHUSH_VMSISH" and 64.
#define C(name) {#name, (IV)(name)}
static const struct innards_constant S_constants[] = {
    C(CVf_ANON), C(CVf_CLONE), C(CVf_CLONED), C(CVf_CONST), C(CVf_LVALUE), C(CVf_METHOD), C(CVf_NODEBUG),
    C(CVf_UNIQUE), C(CVf_WEAKOUTSIDE),
    C(GVf_IMPORTED_AV), C(GVf_IMPORTED_CV), C(GVf_IMPORTED_HV), C(GVf_IMPORTED_SV),
    C(HEf_SVKEY),
    C(SVTYPEMASK), C(SVf_FAKE), C(SVf_IOK), C(SVf_IVisUV), C(SVf_NOK), C(SVf_POK), C(SVf_READONLY), C(SVf_ROK),
    C(SVp_IOK), C(SVp_NOK), C(SVp_POK), C(SVpad_OUR), C(SVs_RMG), C(SVs_SMG), C(SVt_PVGV), C(SVt_PVHV),
    C(PAD_FAKELEX_ANON), C(PAD_FAKELEX_MULTI),
    C(CVf_ISXSUB),
    C(OPf_WANT), C(OPf_WANT_VOID), C(OPf_WANT_SCALAR), C(OPf_WANT_LIST), C(OPf_KIDS), C(OPf_PARENS), C(OPf_REF),
    C(OPf_MOD), C(OPf_STACKED), C(OPf_SPECIAL),
    C(OPpLVAL_INTRO), C(OPpREFCOUNTED), C(OPpASSIGN_COMMON), C(OPpASSIGN_BACKWARDS), C(OPpASSIGN_CV_TO_GV),
    C(OPpRUNTIME), C(OPpTRANS_FROM_UTF), C(OPpTRANS_TO_UTF), C(OPpTRANS_IDENTICAL), C(OPpTRANS_SQUASH),
    C(OPpTRANS_COMPLEMENT), C(OPpTRANS_GROWS), C(OPpTRANS_DELETE), C(OPpREPEAT_DOLIST), C(OPpDEREF),
    C(OPpDEREF_AV), C(OPpDEREF_HV), C(OPpDEREF_SV), C(OPpENTERSUB_DB), C(OPpENTERSUB_HASTARG),
    C(OPpENTERSUB_NOMOD), C(OPpENTERSUB_AMPER), C(OPpENTERSUB_NOPAREN), C(OPpENTERSUB_INARGS), C(OPpEARLY_CV),
    C(OPpLVAL_DEFER), C(OPpOUR_INTRO), C(OPpMAYBE_LVSUB), C(OPpPAD_STATE), C(OPpDONT_INIT_GV),
    C(OPpMAY_RETURN_CONSTANT), C(OPpTARGET_MY), C(OPpITER_REVERSED), C(OPpITER_DEF), C(OPpCONST_NOVER),
    C(OPpCONST_SHORTCIRCUIT), C(OPpCONST_STRICT), C(OPpCONST_ENTERED), C(OPpCONST_ARYBASE), C(OPpCONST_BARE),
    C(OPpCONST_WARNING), C(OPpFLIP_LINENUM), C(OPpLIST_GUESSED), C(OPpSLICE), C(OPpEXISTS_SUB),
    C(OPpSORT_NUMERIC), C(OPpSORT_INTEGER), C(OPpSORT_REVERSE), C(OPpSORT_INPLACE), C(OPpSORT_DESCEND),
    C(OPpSORT_QSORT), C(OPpSORT_STABLE), C(OPpREVERSE_INPLACE), C(OPpOPEN_IN_RAW), C(OPpOPEN_IN_CRLF),
    C(OPpOPEN_OUT_RAW), C(OPpOPEN_OUT_CRLF), C(OPpHUSH_VMSISH), C(OPpEXIT_VMSISH), C(OPpFT_ACCESS),
    C(OPpFT_STACKED), C(OPpGREP_LEX), C(OPpEVAL_HAS_HH),
    C(PMf_RETAINT), C(PMf_ONCE), C(PMf_UNUSED), C(PMf_MAYBE_CONST), C(PMf_USED), C(PMf_CONST), C(PMf_KEEP),
    C(PMf_GLOBAL), C(PMf_CONTINUE), C(PMf_EVAL), C(PMf_MULTILINE), C(PMf_SINGLELINE), C(PMf_FOLD),
    C(PMf_EXTENDED), C(PMf_KEEPCOPY), C(PMf_LOCALE),
    C(OA_MARK), C(OA_FOLDCONST), C(OA_RETSCALAR), C(OA_TARGET), C(OA_RETINTEGER), C(OA_OTHERINT),
    C(OA_DANGEROUS), C(OA_DEFGV), C(OA_TARGLEX),
    C(OCSHIFT), C(OASHIFT),
    C(OA_SCALAR), C(OA_LIST), C(OA_AVREF), C(OA_HVREF), C(OA_CVREF), C(OA_FILEREF), C(OA_SCALARREF),
    C(OA_OPTIONAL),
    C(TARN_LOADMOD_DENY), C(TARN_LOADMOD_NOIMPORT), C(TARN_LOADMOD_IMPORT_OPS),
    C(CXt_NULL), C(CXt_WHEN), C(CXt_BLOCK), C(CXt_GIVEN), C(CXt_LOOP_FOR), C(CXt_LOOP_PLAIN), C(CXt_LOOP_LAZYSV),
    C(CXt_LOOP_LAZYIV), C(CXt_SUB), C(CXt_FORMAT), C(CXt_EVAL), C(CXt_SUBST),
    C(CXp_MULTICALL), C(CXp_HASARGS), C(CXp_REAL), C(CXp_TRYBLOCK), C(CXp_FOR_DEF), C(CXp_ONCE),
    C(G_SCALAR), C(G_ARRAY), C(G_VOID), C(G_WANT), C(G_DISCARD), C(G_EVAL), C(G_NOARGS), C(G_KEEPERR),
    C(G_NODEBUG), C(G_METHOD), C(G_FAKINGEVAL),
    C(EVAL_NULL), C(EVAL_INEVAL), C(EVAL_WARNONLY), C(EVAL_KEEPERR), C(EVAL_INREQUIRE),
    C(TARNSI_UNDEF), C(TARNSI_MAIN), C(TARNSI_MAGIC), C(TARNSI_SORT), C(TARNSI_SIGNAL), C(TARNSI_OVERLOAD),
    C(TARNSI_DESTROY), C(TARNSI_WARNHOOK), C(TARNSI_DIEHOOK), C(TARNSI_REQUIRE),
    C(RXf_PMf_MULTILINE), C(RXf_PMf_SINGLELINE), C(RXf_PMf_FOLD), C(RXf_PMf_EXTENDED), C(RXf_PMf_KEEPCOPY),
    C(RXf_PMf_LOCALE), C(RXf_PMf_STD_PMMOD_SHIFT), C(RXf_ANCH_BOL), C(RXf_ANCH_MBOL), C(RXf_ANCH_SBOL),
    C(RXf_ANCH_GPOS), C(RXf_GPOS_SEEN), C(RXf_GPOS_FLOAT), C(RXf_LOOKBEHIND_SEEN), C(RXf_EVAL_SEEN),
    C(RXf_CANY_SEEN), C(RXf_NOSCAN), C(RXf_CHECK_ALL), C(RXf_MATCH_UTF8), C(RXf_USE_INTUIT_NOML),
    C(RXf_USE_INTUIT_ML), C(RXf_INTUIT_TAIL), C(RXf_SPLIT), C(RXf_COPY_DONE), C(RXf_TAINTED_SEEN),
    C(RXf_TAINTED), C(RXf_START_ONLY), C(RXf_SKIPWHITE), C(RXf_WHITE), C(RXf_NULL),
};
#undef C
// Adding or removing an entry has to be matched here, so that no constant is lost or gained
// unnoticed.
static_assert(sizeof(S_constants) / sizeof(S_constants[0]) == 218, "the module defines 218 constants");

static void S_register(const struct tarn_xs_entry *table, size_t count)
{
    Tarn_xs_register(table, count, "Innards");
}

TARN_BOOT(Innards)
{
    S_register(S_package_subs, sizeof(S_package_subs) / sizeof(S_package_subs[0]));
    S_register(innards_op_subs.table, innards_op_subs.count);
    S_register(innards_sv_subs.table, innards_sv_subs.count);
    S_register(innards_gv_subs.table, innards_gv_subs.count);
    // The 7 is the length of the package name and must change together with it.
    HV *const stash = Tarn_gv_stashpvn("Innards", 7, GVarg_ADD);
    AV *const export_ok = Tarn_get_av("Innards::EXPORT_OK", GVarg_ADD);
    // Done once only. On a second pass TL_opfreehook would already be S_forget_op, and saving that
    // as the next hook would make it call itself without end.
    if (!innards_my_cxt.ops_handed_out) {
        innards_my_cxt.ops_handed_out = Tarn_ptr_table_new();
        innards_my_cxt.next_opfreehook = TL_opfreehook;
        TL_opfreehook = S_forget_op;
    }
    // The positions are what SPECIAL objects carry, so the order must not change. Null stands at
    // both ends on purpose of the two searches: make_sv_object meets index 0 first and
    // make_warnings_object index 6.
    SV **const specials = innards_my_cxt.specialsv_list;
    specials[0] = nullptr;
    specials[1] = &TL_sv_undef;
    specials[2] = &TL_sv_yes;
    specials[3] = &TL_sv_no;
    specials[4] = (SV *)8; /* the warnings markers "all" and "none" */
    specials[5] = (SV *)16;
    specials[6] = nullptr; /* the marker "standard" */
    // Each constant becomes a sub in the package, and its name is added to the export list, so one
    // table entry serves both.
    for (const struct innards_constant &c : S_constants) {
        Tarn_newCONSTSUB(stash, c.name, Tarn_newSViv(c.value));
        Tarn_av_push(export_ok, Tarn_newSVpvn(c.name, strlen(c.name)));
    }
    TARN_BOOT_DONE;
}
