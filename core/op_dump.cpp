// op_dump.cpp: the op-tree dumper: numbering ops in execution order, one indented block per op with its
// flags and kind-specific fields, and the dumps of every sub and format of the program.
#include "tarn.h"
#include "op_build.h"
#include "dump.h"

/* ---- Op trees. ---- */

/* Numbers of the ops of the dump being written, by op address in decimal. Every outermost dump starts them
   afresh: an op freed since an earlier dump may have left its address to a new op, which must not show the
   old op's number. */
static int S_op_dump_depth;

// The hash is emptied rather than freed, so later dumps reuse it. The counter must go back with
// it, so that the first op of an outermost dump is number 1 again.
static void S_op_sequence_reset(void)
{
    if (TL_op_sequence)
        Tarn_hv_clear(TL_op_sequence);
    TL_op_seq = 0;
}

// TL_op_sequence must already exist here; callers test or create it first. With add false an
// unnumbered op gives null; with add true an empty slot is made for it.
static SV **S_seq_slot(const OP *o, bool add)
{
    // An op at 0x1000 gets the key "4096". The largest 64-bit address takes 20 digits, so 32 bytes
    // hold it with its terminator.
    char key[32];
    const int len = Tarn_my_snprintf(key, sizeof key, "%lu", (unsigned long)(UV)o);
    return hv_fetch(TL_op_sequence, key, len, add);
}

// Returns 0 for a null op, for an op without a number, and before anything has been numbered. 0
// cannot be mistaken for a real number, because S_number increments before it stores.
UV Tarn_op_sequence_num(const OP *o)
{
    if (!o || !TL_op_sequence)
        return 0;
    SV *const *const svp = S_seq_slot(o, false);
    return svp ? SvUV(*svp) : 0;
}

static void S_sequence(const OP *o);

/* An op a walk passes without a number is remembered for that walk, so that a loop of such ops ends the
   walk instead of going round for ever. */
static bool S_passed_again(struct ptr_tbl **passed, const OP *o)
{
    // The table is made on first use, so a walk that numbers all its ops allocates nothing. The
    // walk that owns the pointer frees the table when it ends.
    if (!*passed)
        *passed = Tarn_ptr_table_new();
    if (Tarn_ptr_table_fetch(*passed, o))
        return true;
    // The op's own address is stored as the value because it is not null, which lets the fetch
    // above tell a stored op from an absent one.
    Tarn_ptr_table_store(*passed, o, (void *)o);
    return false;
}

/* The first op of a branch that is not a null op. */
static void S_sequence_branch(const OP *o)
{
    // This table is separate from the one of the calling walk, so null ops that the caller has
    // passed do not end the search here.
    struct ptr_tbl *passed = nullptr;
    while (o && o->op_type == OP_NULL && !S_passed_again(&passed, o))
        o = o->op_next;
    if (passed)
        Tarn_ptr_table_free(passed);
    // The loop can also stop on a null op seen before. Such a ring holds nothing to number, so the
    // branch is dropped.
    if (o && o->op_type != OP_NULL)
        S_sequence(o);
}

// Gives o the next number. An op that already has one would be renumbered, so S_sequence looks for
// an existing slot before it calls this.
static void S_number(const OP *o)
{
    SV **const svp = S_seq_slot(o, true);
    Tarn_sv_setuv(*svp, ++TL_op_seq);
}

/* Numbers the ops in execution order from o on, with the branches of the ops that have them. */
static void S_sequence(const OP *o)
{
    // A null start is allowed and does nothing.
    if (!o)
        return;
    if (!TL_op_sequence)
        TL_op_sequence = (HV *)Tarn_newSV_type(SVt_PVHV);
    // Only whether oldop is null matters; it is never followed. Once set, it says that this walk
    // has met an op before the current one.
    const OP *oldop = nullptr;
    struct ptr_tbl *passed = nullptr;
    for (; o; o = o->op_next) {
        // An op with a number ends the walk. This stops loops in the chain, and it joins branches:
        // a branch walk runs on past the point where the paths meet, and the outer walk then halts
        // at the first op it finds numbered.
        if (S_seq_slot(o, false))
            break;
        switch (o->op_type) {
        case OP_NULL:
            if (S_passed_again(&passed, o))
                goto done;
            // A null op never gets a number, but a leading one still sets oldop, so a SCALAR,
            // LINESEQ or SCOPE right after it is passed over as if it had a predecessor.
            if (!oldop || !o->op_next)
                oldop = o;
            continue;
        case OP_STUB:
            // A stub outside list context is numbered like an ordinary op. In list context it
            // shares the rule of the grouping ops below.
            if ((o->op_flags & OPf_WANT) != OPf_WANT_LIST) {
                S_number(o);
                break;
            }
            [[fallthrough]];
        case OP_SCALAR:
        case OP_LINESEQ:
        case OP_SCOPE:
            // A grouping op is passed without a number when ops stand on both sides of it. At the
            // start or the end of a chain it gets one, so that the chain has a numbered end to
            // show.
            if (oldop && o->op_next) {
                if (S_passed_again(&passed, o))
                    goto done;
                continue;
            }
            S_number(o);
            break;
        case OP_MAPWHILE: case OP_GREPWHILE: case OP_AND: case OP_OR: case OP_DOR: case OP_ANDASSIGN:
        case OP_ORASSIGN: case OP_DORASSIGN: case OP_COND_EXPR: case OP_RANGE:
            // The op takes its number before its branch does, so if it is 3, the first op numbered
            // in the branch is 4. The op_next path is numbered after the branch returns.
            S_number(o);
            S_sequence_branch(cLOGOPx(o)->op_other);
            break;
        case OP_ENTERLOOP:
        case OP_ENTERITER:
            S_number(o);
            // All three targets are walked because a dump prints each of them as a number. Targets
            // that share ops cost nothing extra, since the second walk stops at the first numbered
            // op.
            S_sequence_branch(cLOOPx(o)->op_redoop);
            S_sequence_branch(cLOOPx(o)->op_nextop);
            S_sequence_branch(cLOOPx(o)->op_lastop);
            break;
        case OP_SUBST:
            S_number(o);
            // The ops that compute the replacement are reached through this pointer, so they are
            // numbered as a branch of their own.
            S_sequence_branch(cPMOPx(o)->op_pmstashstartu.op_pmreplstart);
            break;
        case OP_QR:
        case OP_MATCH:
        case OP_HELEM:
            // These ops stay without a number and show a blank number column. Since no slot marks
            // them, they are remembered in the table, or a loop made only of such ops would never
            // end.
            if (S_passed_again(&passed, o))
                goto done;
            break;
        default:
            S_number(o);
            break;
        }
        oldop = o;
    }
// Both ways out of the loop come here, so the table is freed even when a repeated op cuts the walk
// short.
done:
    if (passed)
        Tarn_ptr_table_free(passed);
}

/* One label per bit of a private-flag row. */
struct op_private_label {
    // A zero bit is only a filler in the closing row; the null label is what ends a table.
    U8 bit;
    // Each label brings its own comma, so labels can be appended without regard to position. The
    // code that prints the text skips the first character.
    const char *label;
};

static const struct op_private_label S_refcounted_labels[] = {{0x40, ",REFCOUNTED"}, {0, nullptr}};
static const struct op_private_label S_aassign_labels[] = {{0x40, ",COMMON"}, {0, nullptr}};
static const struct op_private_label S_sassign_labels[] = {{0x40, ",BACKWARDS"}, {0, nullptr}};
// Labels appear in row order, not bit order. Read through this row, 0xA8 is 0x8, 0x80 and 0x20 and
// gives "SQUASH,DELETE,COMPLEMENT".
static const struct op_private_label S_trans_labels[] = {
    {0x8, ",SQUASH"}, {0x80, ",DELETE"}, {0x20, ",COMPLEMENT"}, {0x4, ",IDENTICAL"}, {0x40, ",GROWS"}, {0, nullptr}};
static const struct op_private_label S_repeat_labels[] = {{0x40, ",DOLIST"}, {0, nullptr}};
/* 0x10 is the debugger's call here, never an "our" introduction. */
static const struct op_private_label S_entersub_labels[] = {
    {0x8, ",AMPER"}, {0x10, ",DB"},     {0x20, ",HASTARG"},     {0x80, ",NOPAREN"},
    {0x4, ",INARGS"}, {0x40, ",NOMOD"}, {0x2, ",STRICT_REFS"}, {0, nullptr}};
// The 0x60 bits are missing from this row because S_private_text decodes them first as a field of
// their own.
static const struct op_private_label S_rv2_labels[] = {
    {0x8, ",MAYBE_LVSUB"}, {0x2, ",STRICT_REFS"}, {0x10, ",OUR_INTRO"}, {0, nullptr}};
static const struct op_private_label S_elem_labels[] = {{0x8, ",MAYBE_LVSUB"}, {0x10, ",LVAL_DEFER"}, {0, nullptr}};
static const struct op_private_label S_const_labels[] = {
    {0x40, ",BARE"}, {0x8, ",STRICT"}, {0x20, ",ARYBASE"}, {0x80, ",WARNING"}, {0x10, ",ENTERED"}, {0, nullptr}};
static const struct op_private_label S_linenum_labels[] = {{0x40, ",LINENUM"}, {0, nullptr}};
static const struct op_private_label S_intro_labels[] = {{0x80, ",INTRO"}, {0, nullptr}};
static const struct op_private_label S_gv_labels[] = {{0x20, ",EARLY_CV"}, {0, nullptr}};
static const struct op_private_label S_list_labels[] = {{0x40, ",GUESSED"}, {0, nullptr}};
static const struct op_private_label S_delete_labels[] = {{0x40, ",SLICE"}, {0, nullptr}};
static const struct op_private_label S_exists_labels[] = {{0x40, ",EXISTS_SUB"}, {0, nullptr}};
static const struct op_private_label S_sort_labels[] = {
    {0x1, ",NUMERIC"}, {0x2, ",INTEGER"}, {0x4, ",REVERSE"}, {0, nullptr}};
static const struct op_private_label S_open_labels[] = {
    {0x10, ",IN_RAW"}, {0x20, ",IN_CRLF"}, {0x40, ",OUT_RAW"}, {0x80, ",OUT_CRLF"}, {0, nullptr}};
static const struct op_private_label S_exit_labels[] = {{0x80, ",EXIT_VMSISH"}, {0x40, ",HUSH_VMSISH"}, {0, nullptr}};
static const struct op_private_label S_die_labels[] = {{0x40, ",HUSH_VMSISH"}, {0, nullptr}};
static const struct op_private_label S_targlex_labels[] = {{0x10, ",TARGET_MY"}, {0, nullptr}};

/* The label row of an op type, and whether the 0x60 dereference field comes first. */
static const struct op_private_label *S_private_labels(U32 type, bool *deref_field)
{
    *deref_field = false;
    // This test comes before the switch, so an op type with OA_TARGLEX gets this single label even
    // if it also has a case below.
    if (TL_opargs[type] & OA_TARGLEX)
        return S_targlex_labels;
    switch (type) {
    case OP_LEAVESUB: case OP_LEAVE: case OP_LEAVESUBLV: case OP_LEAVEWRITE: return S_refcounted_labels;
    case OP_AASSIGN: return S_aassign_labels;
    case OP_SASSIGN: return S_sassign_labels;
    case OP_TRANS: return S_trans_labels;
    case OP_REPEAT: return S_repeat_labels;
    case OP_ENTERSUB: return S_entersub_labels;
    case OP_RV2SV: case OP_GVSV: case OP_RV2AV: case OP_RV2HV: case OP_RV2GV:
        *deref_field = true;
        return S_rv2_labels;
    case OP_AELEM: case OP_HELEM:
        *deref_field = true;
        return S_elem_labels;
    case OP_CONST: return S_const_labels;
    case OP_FLIP: case OP_FLOP: return S_linenum_labels;
    case OP_RV2CV: return S_intro_labels;
    case OP_GV: return S_gv_labels;
    case OP_LIST: return S_list_labels;
    case OP_DELETE: return S_delete_labels;
    case OP_EXISTS: return S_exists_labels;
    case OP_SORT: return S_sort_labels;
    case OP_OPEN: case OP_BACKTICK: return S_open_labels;
    case OP_EXIT: return S_exit_labels;
    case OP_DIE: return S_die_labels;
    default: return nullptr;
    }
}

/* The private-flag labels of an op into tmp; each bit shows under one label at most. */
static void S_private_text(SV *tmp, const OP *o)
{
    const U8 priv = o->op_private;
    // Bits already shown are collected here. One bit can have several meanings, and without this
    // record the generic INTRO at the end could repeat a bit that the row has named.
    U8 labelled = 0;
    bool deref_field = false;
    const struct op_private_label *row = S_private_labels(o->op_type, &deref_field);
    Tarn_sv_setpvn(tmp, "", 0);
    // File tests are recognised by their check function, not by a list of types. Their bits have
    // meanings of their own, so the row is dropped afterwards.
    if (TL_check[o->op_type] == Tarn_ck_ftst) {
        // The range comparison relies on the access tests having consecutive op numbers from
        // OP_FTRREAD to OP_FTEEXEC.
        if (o->op_type >= OP_FTRREAD && o->op_type <= OP_FTEEXEC && (priv & OPpFT_ACCESS)) {
            Tarn_sv_catpvn(tmp, ",FT_ACCESS", 10);
            labelled |= OPpFT_ACCESS;
        }
        if (priv & OPpFT_STACKED) {
            Tarn_sv_catpvn(tmp, ",FT_STACKED", 11);
            labelled |= OPpFT_STACKED;
        }
        row = nullptr;
    }
    if (deref_field) {
        // The field is compared as a whole, since its value is one choice among SV, AV and HV and
        // not a set of independent bits.
        const U8 deref = priv & OPpDEREF;
        if (deref == OPpDEREF_SV)
            Tarn_sv_catpvn(tmp, ",SV", 3);
        else if (deref == OPpDEREF_AV)
            Tarn_sv_catpvn(tmp, ",AV", 3);
        else if (deref == OPpDEREF_HV)
            Tarn_sv_catpvn(tmp, ",HV", 3);
        labelled |= deref;
    }
    for (; row && row->label; row++) {
        if ((priv & row->bit) && !(labelled & row->bit)) {
            Tarn_sv_catpvn(tmp, row->label, strlen(row->label));
            labelled |= row->bit;
        }
    }
    // INTRO is added only for an op in modifying context whose bit was not named above. An RV2CV,
    // whose own row has INTRO for 0x80, thus does not show the same bit twice.
    if ((o->op_flags & OPf_MOD) && (priv & OPpLVAL_INTRO) && !(labelled & OPpLVAL_INTRO))
        Tarn_sv_catpvn(tmp, ",INTRO", 6);
}

// Prints only the parts that are present: a zero line, a missing or unnamed package and an absent
// label each leave out their line.
static void S_dump_cop_lines(I32 level, TarnIO file, const COP *cop)
{
    if (CopLINE(cop))
        Tarn_dump_indent(level, file, "LINE = %lu\n", (unsigned long)CopLINE(cop));
    if (CopSTASH(cop) && HvNAME_get(CopSTASH(cop)))
        Tarn_dump_indent(level, file, "PACKAGE = \"%s\"\n", HvNAME_get(CopSTASH(cop)));
    STRLEN len = 0;
    U32 flags = 0;
    const char *const label = Tarn_fetch_cop_label(cop->cop_hints_hash, &len, &flags);
    if (label)
        Tarn_dump_indent(level, file, "LABEL = \"%s\"\n", label);
}

/* "===> " has been written: the number of the op it points at, or DONE. */
static void S_dump_target(TarnIO file, const OP *target)
{
    // A target that exists but was left without a number prints 0, which differs from DONE, the
    // mark for no target at all.
    if (target)
        TarnIO_printf(file, "%lu\n", (unsigned long)Tarn_op_sequence_num(target));
    else
        TarnIO_printf(file, "DONE\n");
}

static void S_do_op_dump(I32 level, TarnIO file, const OP *o);

/* Where a pattern-op label's bit is tested. */
enum pm_label_test {
    PM_OP_FLAG,       /* the op's flags word */
    PM_EXT_FLAG,      /* the pattern's extflags */
    PM_CHECK_WITHOUT, /* a check substring, and extflags lacks the bit */
    PM_CHECK_WITH     /* a check substring, and extflags has the bit */
};

// Rows are tested from top to bottom, so their order is the order of the text. The first character
// of each label is a separator that the printing code drops.
static const struct {
    enum pm_label_test test;
    U32 bit;
    const char *label;
} S_pm_labels[] = {
    {PM_OP_FLAG, PMf_ONCE, ",ONCE"},          {PM_OP_FLAG, PMf_USED, ":USED"},
    {PM_EXT_FLAG, RXf_TAINTED, ",TAINTED"},   {PM_CHECK_WITHOUT, RXf_NOSCAN, ",SCANFIRST"},
    {PM_CHECK_WITH, RXf_CHECK_ALL, ",ALL"},   {PM_EXT_FLAG, RXf_SKIPWHITE, ",SKIPWHITE"},
    {PM_OP_FLAG, PMf_CONST, ",CONST"},        {PM_OP_FLAG, PMf_KEEP, ",KEEP"},
    {PM_OP_FLAG, PMf_GLOBAL, ",GLOBAL"},      {PM_OP_FLAG, PMf_CONTINUE, ",CONTINUE"},
    {PM_OP_FLAG, PMf_RETAINT, ",RETAINT"},    {PM_OP_FLAG, PMf_EVAL, ",EVAL"},
};

// False when there is no compiled pattern, when it has no substring data, and when neither the
// byte nor the UTF-8 form of the check substring is set.
static bool S_has_check_substr(const REGEXP *rx)
{
    const struct reg_substr_data *const subs = rx ? RX_BODY(rx)->check_substrings : nullptr;
    return subs && (subs->data[RX_CHECK_SUBSTR].bytes_sv || subs->data[RX_CHECK_SUBSTR].utf8_sv);
}

static void S_pmflags_text(SV *desc, const PMOP *pm)
{
    const REGEXP *const rx = pm->op_pmregexp;
    // Without a compiled pattern extflags counts as 0 and there is no check substring, so only the
    // tests on the op's own flags can succeed.
    const U32 ext = rx ? RX_BODY(rx)->extflags : 0;
    const bool check = S_has_check_substr(rx);
    Tarn_sv_setpvn(desc, "", 0);
    for (const auto &l : S_pm_labels) {
        bool on = false;
        switch (l.test) {
        case PM_OP_FLAG: on = (pm->op_pmflags & l.bit) != 0; break;
        case PM_EXT_FLAG: on = (ext & l.bit) != 0; break;
        // With a check substring exactly one of RXf_NOSCAN's two states gives a label: SCANFIRST
        // when the bit is clear, nothing when it is set.
        case PM_CHECK_WITHOUT: on = check && !(ext & l.bit); break;
        case PM_CHECK_WITH: on = check && (ext & l.bit); break;
        }
        if (on)
            Tarn_sv_catpvn(desc, l.label, strlen(l.label));
    }
}

void Tarn_do_pmop_dump(I32 level, TarnIO file, const PMOP *pm)
{
    if (!pm) {
        Tarn_dump_indent(level, file, "{}\n");
        return;
    }
    Tarn_dump_indent(level, file, "{\n");
    level++;
    const REGEXP *const rx = pm->op_pmregexp;
    if (rx) {
        // A pattern that matches only once is shown between question marks, as it is written in
        // source; others are shown between slashes.
        const char ch = (pm->op_pmflags & PMf_ONCE) ? '?' : '/';
        // The length is passed explicitly, so the print is bounded by the pattern's recorded
        // length and not by a terminator.
        Tarn_dump_indent(level, file, "PMf_PRE %c%.*s%c%s\n", ch, (int)RX_PRELEN(rx), RX_PRECOMP(rx), ch,
                         (pm->op_private & OPpRUNTIME) ? " (RUNTIME)" : "");
    }
    else {
        Tarn_dump_indent(level, file, "PMf_PRE (RUNTIME)\n");
    }
    // For PUSHRE the replacement field is not followed as an op tree.
    if (pm->op_type != OP_PUSHRE && pm->op_pmreplrootu.op_pmreplroot) {
        Tarn_dump_indent(level, file, "PMf_REPL = ");
        // The replacement starts at level 0, on the same line as its heading. Inside an op dump
        // the depth counter is above zero, so the numbers continue; when a pattern is dumped on
        // its own, they start afresh.
        Tarn_do_op_dump(0, file, pm->op_pmreplrootu.op_pmreplroot);
    }
    // A check substring is reason enough for the line even with no op flags, since SCANFIRST and
    // ALL come from the pattern.
    if (pm->op_pmflags || S_has_check_substr(rx)) {
        SV *const desc = Tarn_sv_newmortal();
        S_pmflags_text(desc, pm);
        Tarn_dump_indent(level, file, "PMFLAGS = (%s)\n", SvCUR(desc) ? SvPVX_const(desc) + 1 : "");
    }
    Tarn_dump_indent(level - 1, file, "}\n");
}

void Tarn_pmop_dump(const PMOP *pm)
{
    Tarn_do_pmop_dump(0, Tarn_TarnIO_stderr(), pm);
}

static void S_do_op_dump(I32 level, TarnIO file, const OP *o)
{
    // This runs for each op of the tree, not just the root, because the root's chain need not
    // reach its kids. For ops that are already numbered it returns at once.
    S_sequence(o);
    const UV seq = Tarn_op_sequence_num(o);
    const I32 inner = level + 1;
    // One scratch string serves the flags, the private text and the glob name in turn, each
    // overwriting the last, so each must be printed before the next is built.
    SV *const tmp = Tarn_sv_newmortal();

    Tarn_dump_indent(level, file, "{\n");
    // The number fills a column of four, and the padding of the TYPE line is four shorter to
    // match. With an indent of 4, level 0 pads by 0 and level 2 by 8.
    if (seq)
        TarnIO_printf(file, "%-4lu", (unsigned long)seq);
    else
        TarnIO_printf(file, "    ");
    TarnIO_printf(file, "%*sTYPE = %s  ===> ", (int)(TL_dumpindent * inner - 4), "",
                  o->op_type == OP_CUSTOM ? Tarn_custom_op_name(o) : TL_op_name[o->op_type]);
    // Parentheses around the next number show that this op has no number itself and only passes
    // control on.
    if (o->op_next)
        TarnIO_printf(file, seq ? "%lu\n" : "(%lu)\n", (unsigned long)Tarn_op_sequence_num(o->op_next));
    else
        TarnIO_printf(file, "DONE\n");
    /* an op that the optimizer gave a fast form keeps its type; the form that runs it is shown beside it */
    if (const char *const fast = Tarn_op_fast_name(o))
        Tarn_dump_indent(inner, file, "FAST = %s\n", fast);

    if (o->op_targ) {
        if (o->op_type == OP_NULL) {
            // A nulled op keeps its former type in op_targ, so the field is an op type here and
            // not a pad offset. A nulled statement can still show its line, package and label.
            Tarn_dump_indent(inner, file, "  (was %s)\n", TL_op_name[o->op_targ]);
            if (o->op_targ == OP_NEXTSTATE)
                S_dump_cop_lines(inner, file, (const COP *)o);
        }
        else {
            Tarn_dump_indent(inner, file, "TARG = %ld\n", (long)o->op_targ);
        }
    }

    if (o->op_flags || o->op_latefree || o->op_latefreed || o->op_attached) {
        static const char *const want_labels[] = {",UNKNOWN", ",VOID", ",SCALAR", ",LIST"};
        static const struct op_private_label flag_labels[] = {
            {OPf_KIDS, ",KIDS"}, {OPf_PARENS, ",PARENS"}, {OPf_STACKED, ",STACKED"}, {OPf_REF, ",REF"},
            {OPf_MOD, ",MOD"},   {OPf_SPECIAL, ",SPECIAL"}, {0, nullptr}};
        // The context bits index the table directly and must lie between 0 and 3. Index 3 with
        // OPf_KIDS builds ",LIST,KIDS", printed as "LIST,KIDS".
        Tarn_sv_setpv(tmp, want_labels[o->op_flags & OPf_WANT]);
        for (const struct op_private_label *l = flag_labels; l->label; l++)
            if (o->op_flags & l->bit)
                Tarn_sv_catpvn(tmp, l->label, strlen(l->label));
        if (o->op_latefree)
            Tarn_sv_catpvn(tmp, ",LATEFREE", 9);
        if (o->op_latefreed)
            Tarn_sv_catpvn(tmp, ",LATEFREED", 10);
        if (o->op_attached)
            Tarn_sv_catpvn(tmp, ",ATTACHED", 9);
        Tarn_dump_indent(inner, file, "FLAGS = (%s)\n", SvPVX_const(tmp) + 1);
    }

    if (o->op_private) {
        S_private_text(tmp, o);
        // Private bits for which there is no label leave the text empty, and then no PRIVATE line
        // is written.
        if (SvCUR(tmp))
            Tarn_dump_indent(inner, file, "PRIVATE = (%s)\n", SvPVX_const(tmp) + 1);
    }

    switch (o->op_type) {
    case OP_AELEMFAST:
    case OP_GVSV:
    case OP_GV:
        // With OPf_SPECIAL set, op_sv is not read as a glob and no GV line appears.
        if (!(o->op_flags & OPf_SPECIAL)) {
            const GV *const gv = (const GV *)cSVOPx(o)->op_sv;
            if (gv) {
                Tarn_gv_fullname4(tmp, gv, nullptr, true);
                Tarn_dump_indent(inner, file, "GV = %s\n", SvPVX_const(tmp));
            }
            else {
                Tarn_dump_indent(inner, file, "GV = NULL\n");
            }
        }
        break;
    case OP_CONST:
    case OP_METHOD_NAMED:
    case OP_HINTSEVAL:
        Tarn_dump_indent(inner, file, "SV = %s\n", Tarn_sv_peek(cSVOPx(o)->op_sv));
        break;
    case OP_NEXTSTATE:
    case OP_DBSTATE:
        S_dump_cop_lines(inner, file, (const COP *)o);
        break;
    case OP_ENTERLOOP:
        Tarn_dump_indent(inner, file, "REDO ===> ");
        S_dump_target(file, cLOOPx(o)->op_redoop);
        Tarn_dump_indent(inner, file, "NEXT ===> ");
        S_dump_target(file, cLOOPx(o)->op_nextop);
        Tarn_dump_indent(inner, file, "LAST ===> ");
        S_dump_target(file, cLOOPx(o)->op_lastop);
        break;
    case OP_COND_EXPR:
    case OP_RANGE:
    case OP_MAPWHILE:
    case OP_GREPWHILE:
    case OP_OR:
    case OP_AND:
        Tarn_dump_indent(inner, file, "OTHER ===> ");
        S_dump_target(file, cLOGOPx(o)->op_other);
        break;
    case OP_PUSHRE:
    case OP_MATCH:
    case OP_QR:
    case OP_SUBST:
        Tarn_do_pmop_dump(inner, file, cPMOPx(o));
        break;
    case OP_LEAVE:
    case OP_LEAVEEVAL:
    case OP_LEAVESUB:
    case OP_LEAVESUBLV:
    case OP_LEAVEWRITE:
    case OP_SCOPE:
        // An op that carries a reference count keeps it in op_targ, so the same value also appears
        // as TARG above.
        if (o->op_private & OPpREFCOUNTED)
            Tarn_dump_indent(inner, file, "REFCNT = %lu\n", (unsigned long)o->op_targ);
        break;
    default:
        break;
    }

    // op_first is read only when OPf_KIDS says that the op has kids. They are printed in tree
    // order inside the parent's braces, while the numbers give the order of execution.
    if (o->op_flags & OPf_KIDS)
        for (const OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling)
            S_do_op_dump(inner, file, kid);
    Tarn_dump_indent(level, file, "}\n");
}

void Tarn_do_op_dump(I32 level, TarnIO file, const OP *o)
{
    if (!o)
        return;
    // Only the outermost call clears the numbers. A nested call, such as the one for a
    // substitution's replacement, must keep them or its arrows would disagree with the blocks
    // around it.
    if (S_op_dump_depth++ == 0)
        S_op_sequence_reset();
    S_do_op_dump(level, file, o);
    S_op_dump_depth--;
}

void Tarn_op_dump(const OP *o)
{
    Tarn_do_op_dump(0, Tarn_TarnIO_stderr(), o);
}

void Tarn_dump_eval(void)
{
    Tarn_op_dump(TL_eval_root);
}

void Tarn_dump_sub_tarn(const GV *gv, bool justtarn)
{
    CV *const cv = GvCV(gv);
    // With justtarn set, a sub without an op tree is left out altogether: no CV, an external sub,
    // or one declared but not defined.
    if (justtarn && (!cv || (CvFLAGS(cv) & CVf_ISXSUB) || !CvROOT(cv)))
        return;
    TarnIO file = Tarn_TarnIO_stderr();
    SV *const name = Tarn_sv_newmortal();
    Tarn_gv_fullname4(name, gv, nullptr, true);
    Tarn_dump_indent(0, file, "\nSUB %s = ", SvOK(name) ? SvPVX_const(name) : "");
    // The external case comes first, so CvROOT is consulted only for a sub that is not an xsub.
    if (cv && (CvFLAGS(cv) & CVf_ISXSUB))
        Tarn_dump_indent(0, file, "(xsub 0x%lx %d)\n", (unsigned long)(UV)CvXSUB(cv),
                         (int)CvXSUBANY(cv).xcv_xsubany_iv);
    else if (cv && CvROOT(cv))
        Tarn_op_dump(CvROOT(cv));
    else
        Tarn_dump_indent(0, file, "<undef>\n");
}

void Tarn_dump_sub(const GV *gv)
{
    Tarn_dump_sub_tarn(gv, false);
}

void Tarn_dump_form(const GV *gv)
{
    TarnIO file = Tarn_TarnIO_stderr();
    SV *const name = Tarn_sv_newmortal();
    Tarn_gv_fullname4(name, gv, nullptr, true);
    Tarn_dump_indent(0, file, "\nFORMAT %s = ", SvOK(name) ? SvPVX_const(name) : "");
    CV *const form = GvFORM(gv);
    if (form && CvROOT(form))
        Tarn_op_dump(CvROOT(form));
    else
        Tarn_dump_indent(0, file, "<undef>\n");
}

void Tarn_dump_packsubs_tarn(const HV *stash, bool justtarn)
{
    // A stash whose bucket array was never allocated has nothing to list.
    if (!HvARRAY(stash))
        return;
    // HvMAX is the highest bucket index and not a count, hence the inclusive bound.
    for (I32 i = 0; i <= (I32)HvMAX(stash); i++) {
        for (const HE *entry = HvARRAY(stash)[i]; entry; entry = HeNEXT(entry)) {
            const GV *const gv = (const GV *)HeVAL(entry);
            // A stash can hold values that are not full globs; these, and globs without a body,
            // have no slots to look into.
            if (SvTYPE(gv) != SVt_PVGV || !GvGP(gv))
                continue;
            if (GvCVu(gv))
                Tarn_dump_sub_tarn(gv, justtarn);
            if (GvFORM(gv))
                Tarn_dump_form(gv);
            const I32 klen = HeKLEN(entry);
            // A key ending in a colon, such as "Foo::", names a nested package. The main stash is
            // excluded because it contains an entry for itself, and following that would recurse
            // without end.
            if (klen > 0 && HeKEY(entry)[klen - 1] == ':' && GvHV(gv) && GvHV(gv) != TL_defstash)
                Tarn_dump_packsubs_tarn(GvHV(gv), justtarn);
        }
    }
}

void Tarn_dump_packsubs(const HV *stash)
{
    Tarn_dump_packsubs_tarn(stash, false);
}

void Tarn_dump_all_tarn(bool justtarn)
{
    // Line buffering is set before the first dump, so that each finished line is passed on as it
    // is written.
    Tarn_TarnIO_setlinebuf(Tarn_TarnIO_stderr());
    if (TL_main_root)
        Tarn_op_dump(TL_main_root);
    Tarn_dump_packsubs_tarn(TL_defstash, justtarn);
}

void Tarn_dump_all(void)
{
    Tarn_dump_all_tarn(false);
}
