// test_ck.cpp: the generic operand check of the built-in functions, the checks of constants and of
// globals named by a constant, and the check of sub calls with their prototypes, on op trees built
// by hand.
#include "opbuild_testutil.h"

namespace {

// Builds small op trees by hand with one of the check functions installed in TL_check, then
// asserts on the resulting tree, its flags or the error text. The table entry must be set before
// an op is constructed, because construction is what triggers the check; two helper functions of
// the checker are called directly instead. A check may wrap, replace or add kids, so the tests
// read the tree again from the returned root. Operands belong to that root once it is built, so it
// is freed once, after the last look at its kids. A derived fixture adds subs with prototypes and
// calls to them.
class CkTest : public OpBuildTest {
  protected:
    /* A list of the given ops, as the grammar builds an argument list. */
    static OP *List(std::initializer_list<OP *> ops)
    {
        // Starting from null means that no ops give a null list rather than an empty list op.
        OP *list = nullptr;
        for (OP *o : ops)
            list = Tarn_append_elem(OP_LIST, list, o);
        return list;
    }
    /* A bareword as the lexer makes it. */
    static OP *Bareword(const char *name, U8 extra = 0)
    {
        OP *const o = ConstPV(name);
        // The bits are added to those the constant already has. Passing OPpCONST_STRICT as extra
        // makes the word one that strict subs would refuse.
        o->op_private |= (U8)(OPpCONST_BARE | extra);
        return o;
    }
    /* The operands of a list op after its leading pushmark (or ex-pushmark). */
    static std::vector<OP *> Operands(const OP *o)
    {
        std::vector<OP *> kids = Kids(o);
        // A pushmark that has been nulled keeps its old type in op_targ, so both forms are
        // recognised. The emptiness test has to come first because kids[0] is read after it.
        if (!kids.empty()
            && (kids[0]->op_type == OP_PUSHMARK || (kids[0]->op_type == OP_NULL && kids[0]->op_targ == OP_PUSHMARK)))
            kids.erase(kids.begin());
        return kids;
    }
    static std::string PadText(PADOFFSET ix)
    {
        SV *const sv = AvARRAY(TL_comppad)[ix];
        return SvPOK(sv) ? std::string(SvPVX(sv), SvCUR(sv)) : std::string("<none>");
    }
};

/* ---- Constants and globals named by a constant. ---- */

TEST_F(CkTest, ConstantsAreMadeReadOnly)
{
    TL_check[OP_CONST] = Tarn_ck_svconst;
    OP *const o = Const(42);
    EXPECT_TRUE(SvREADONLY(cSVOPx(o)->op_sv));
    Tarn_op_free(o);
}

TEST_F(CkTest, AGlobalNamedByAConstantBecomesAGlobOp)
{
    TL_check[OP_RV2SV] = TL_check[OP_RV2AV] = TL_check[OP_RV2CV] = Tarn_ck_rvconst;
    struct {
        I32 type;
        const char *name;
    } const cases[] = {{OP_RV2SV, "ck_scalar"}, {OP_RV2AV, "ck_array"}, {OP_RV2CV, "ck_sub"}};
    for (const auto &c : cases) {
        // The hint is in force while the op is built, so its bit must show up in the op's private
        // flags. A quoted name is still accepted here; only a bareword is refused at this stage,
        // as the next test shows.
        TL_hints = HINT_STRICT_REFS;
        OP *const o = Tarn_newUNOP(c.type, 0, ConstPV(c.name));
        // The kid is fetched only after construction, because the check puts a glob op where the
        // constant was.
        OP *const kid = cUNOPx(o)->op_first;
        // This has to be fatal: the next line casts op_sv to a GV, which would be wrong for a
        // constant that was left in place.
        ASSERT_EQ(kid->op_type, OP_GV) << c.name;
        EXPECT_STREQ(GvNAME((GV *)cSVOPx(kid)->op_sv), c.name);
        EXPECT_EQ(kid->op_private, 0);
        // Type and run function must change together, or an op marked as a glob would still
        // execute as a constant.
        EXPECT_EQ(kid->op_ppaddr, TL_ppaddr[OP_GV]);
        EXPECT_TRUE(o->op_private & HINT_STRICT_REFS) << c.name;
        if (c.type == OP_RV2CV) {
            EXPECT_FALSE(o->op_private & 1) << "rv2cv's bit 0x01 is cleared";
        }
        Tarn_op_free(o);
    }
    // No GVarg_ADD is passed, so this lookup does not create anything. Finding the name shows that
    // the check itself entered it in the symbol table and that it outlives the freed ops.
    GV *const gv = Tarn_gv_fetchpvn_flags("ck_array", 8, 0, SVt_PVAV);
    ASSERT_NE(gv, nullptr);
}

TEST_F(CkTest, StrictRefsRefusesABarewordButNotAStash)
{
    TL_check[OP_RV2SV] = TL_check[OP_RV2HV] = TL_check[OP_RV2CV] = Tarn_ck_rvconst;
    // The hint stays set for all three parts, so the differing results come from the op type and
    // the name alone.
    TL_hints = HINT_STRICT_REFS;
    std::string out;
    OPBUILD_CROAK_TEXT(out, Tarn_newUNOP(OP_RV2SV, 0, Bareword("ck_bare")));
    EXPECT_NE(out.find("Can't use bareword (\"ck_bare\") as a SCALAR ref while \"strict refs\" in use"),
              std::string::npos)
        << out;

    /* a package's symbol table is looked up without the stricture */
    OP *const stash = Tarn_newUNOP(OP_RV2HV, 0, Bareword("ck_pkg::"));
    // The trailing "::" makes the name that of a stash, and the strict bit must then be left off
    // although the hint is on.
    EXPECT_FALSE(stash->op_private & HINT_STRICT_REFS);
    EXPECT_EQ(cUNOPx(stash)->op_first->op_type, OP_GV);
    Tarn_op_free(stash);

    /* a sub named by a bareword is no symbolic reference */
    OP *const sub = Tarn_newUNOP(OP_RV2CV, 0, Bareword("ck_bare_sub"));
    EXPECT_EQ(cUNOPx(sub)->op_first->op_type, OP_GV);
    Tarn_op_free(sub);
}

TEST_F(CkTest, AConstantSubsValueMustBeOfTheKindDereferenced)
{
    TL_check[OP_RV2AV] = TL_check[OP_RV2SV] = Tarn_ck_rvconst;
    // The referent is a plain integer, which a scalar dereference accepts and an array dereference
    // does not. The reference takes over the only count of the new value, and it is marked
    // read-only as the value of a constant would be.
    SV *const ref = Tarn_newRV_noinc(Tarn_newSViv(1));
    SvREADONLY_on(ref);
    std::string out;
    OPBUILD_CROAK_TEXT(out, Tarn_newUNOP(OP_RV2AV, 0, ConstSV(ref)));
    EXPECT_NE(out.find("Constant is not an ARRAY reference"), std::string::npos) << out;

    // A fresh reference is made because the first one was handed to the tree whose construction
    // croaked.
    SV *const ref2 = Tarn_newRV_noinc(Tarn_newSViv(2));
    SvREADONLY_on(ref2);
    OP *const o = Tarn_newUNOP(OP_RV2SV, 0, ConstSV(ref2));
    EXPECT_EQ(cUNOPx(o)->op_first->op_type, OP_CONST) << "a scalar constant stays a constant";
    Tarn_op_free(o);
}

TEST_F(CkTest, AStrictBarewordIsAQueuedError)
{
    OP *const word = Bareword("ck_word", OPpCONST_STRICT);
    ASSERT_NE(TL_errors, nullptr);
    // TL_errors collects messages, so the old length is kept and only the text added after it is
    // compared.
    const STRLEN before = SvCUR(TL_errors);
    Tarn_ck_no_bareword_allowed(word);
    const std::string queued(SvPVX(TL_errors) + before, SvCUR(TL_errors) - before);
    // The queued error is cut off again so that it does not remain as a pending compile error. The
    // terminating NUL is rewritten because setting the length alone leaves the old text in the
    // buffer.
    SvCUR_set(TL_errors, before);
    SvPVX(TL_errors)[before] = '\0';
    // Searching backwards from position 0 matches only at the start, so this is a prefix test; the
    // file and line that follow are not compared.
    EXPECT_EQ(queued.rfind("Bareword \"ck_word\" not allowed while \"strict subs\" in use at ", 0), 0u) << queued;
    Tarn_op_free(word);
}

/* ---- The generic operand check. ---- */

TEST_F(CkTest, AMissingOperandIsTheDefaultTopic)
{
    TL_check[OP_LENGTH] = TL_check[OP_ORD] = Tarn_ck_fun;
    // The lexical $_ must exist before the ops are built, so that the default operand resolves to
    // this pad slot and can be recognised by its op_targ.
    const PADOFFSET topic = Lexical("$_");

    /* without operands: rebuilt as a unary op over $_ */
    OP *const o = Tarn_newOP(OP_LENGTH, 0);
    ASSERT_EQ(o->op_type, OP_LENGTH);
    // Without this flag op_first would not be a valid kid to read, so the test stops here if the
    // op was not rebuilt.
    ASSERT_TRUE(o->op_flags & OPf_KIDS);
    OP *const kid = cUNOPx(o)->op_first;
    EXPECT_EQ(kid->op_type, OP_PADSV);
    EXPECT_EQ(kid->op_targ, topic);
    EXPECT_EQ(Want(kid), OPf_WANT_SCALAR);
    Tarn_op_free(o);

    /* empty parentheses: $_ is put after the pushmark, and is the list's last */
    OP *const l = Tarn_convert(OP_ORD, 0, nullptr);
    const std::vector<OP *> ops = Operands(l);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]->op_targ, topic);
    // If op_last still pointed at the pushmark, a later append to the list would cut the inserted
    // operand out of the chain.
    EXPECT_EQ(cLISTOPx(l)->op_last, ops[0]);
    // The low four bits of op_private hold the count; here the inserted $_ alone makes it 1.
    EXPECT_EQ(l->op_private & 0x0f, 1) << "the operands checked are counted";
    Tarn_op_free(l);
}

/* Operand counts and the errors they give. */
TEST_F(CkTest, OperandCounts)
{
    struct Case {
        const char *what;
        I32 type;
        int operands;
        bool parenthesised_list; /* the single operand is a list written in parentheses */
        const char *error;       /* null: none */
    } const cases[] = {
        {"a list where one value is wanted", OP_LENGTH, 0, true, "Too many arguments for length"},
        {"scalar() of a list", OP_SCALAR, 0, true, nullptr},
        {"operands left over", OP_CRYPT, 3, false, "Too many arguments for crypt"},
        {"a required operand missing", OP_VEC, 1, false, "Not enough arguments for vec"},
        {"all operands given", OP_VEC, 3, false, nullptr},
        {"an empty list", OP_DIE, 0, false, nullptr},
        {"a list left empty after a scalar", OP_JOIN, 1, false, nullptr},
        {"optional operands left out", OP_SPLICE, 1, false, nullptr},
    };
    for (const Case &c : cases) {
        TL_check[c.type] = Tarn_ck_fun;
        const PADOFFSET x = Lexical("$x"), y = Lexical("$y"), a = Lexical("@a");
        OP *args = nullptr;
        // The parentheses flag is what tells ($x, $y) as one operand from two separate operands.
        // Such a list goes through Tarn_newUNOP below, while separate operands are converted as an
        // argument list.
        if (c.parenthesised_list)
            args = Tarn_sawparens(List({Pad(OP_PADSV, x), Pad(OP_PADSV, y)}));
        // The first operand is $x and later ones are $y, so crypt with 3 operands gets $x, $y, $y.
        // Splice is given an array because its first operand has to be one.
        for (int i = 0; i < c.operands; i++)
            args = Tarn_append_elem(OP_LIST, args,
                                    c.type == OP_SPLICE ? Pad(OP_PADAV, a) : Pad(OP_PADSV, i ? y : x));
        std::string out;
        OP *volatile o = nullptr;
        if (c.parenthesised_list)
            OPBUILD_SYNTAX_ERRORS(out, o = Tarn_newUNOP(c.type, 0, args));
        else
            OPBUILD_SYNTAX_ERRORS(out, o = Tarn_convert(c.type, 0, args));
        // The rows without an error look only for the wording shared by the two count messages, so
        // other messages do not decide the result.
        if (c.error)
            EXPECT_NE(out.find(c.error), std::string::npos) << c.what << ": " << out;
        else
            EXPECT_EQ(out.find("arguments for"), std::string::npos) << c.what << ": " << out;
        Tarn_op_free(o);
    }
}

TEST_F(CkTest, OperandsGetTheirContexts)
{
    TL_check[OP_JOIN] = TL_check[OP_READ] = Tarn_ck_fun;
    const PADOFFSET x = Lexical("$x"), a = Lexical("@a"), b = Lexical("@b");
    OP *const sep = Pad(OP_PADSV, x), *const l1 = Pad(OP_PADAV, a), *const l2 = Pad(OP_PADAV, b);
    OP *const o = Tarn_convert(OP_JOIN, 0, List({sep, l1, l2}));
    EXPECT_EQ(Want(sep), OPf_WANT_SCALAR);
    EXPECT_EQ(Want(l1), OPf_WANT_LIST);
    EXPECT_EQ(Want(l2), OPf_WANT_LIST);
    // Three ops are passed, but the separator counts as 1 and the two arrays together as 1 more,
    // which gives 2.
    EXPECT_EQ(o->op_private & 0x0f, 2) << "the list counts as one operand";
    Tarn_op_free(o);

    /* a scalar reference operand is modified */
    const PADOFFSET buf = Lexical("$buf"), n = Lexical("$n");
    OP *const target = Pad(OP_PADSV, buf);
    OP *const r = Tarn_convert(OP_READ, 0, List({Bareword("CKIN"), target, Pad(OP_PADSV, n)}));
    // Reading stores into the buffer, so the operand must be marked as modified even though it is
    // evaluated in scalar context.
    EXPECT_TRUE(target->op_flags & OPf_MOD);
    EXPECT_EQ(Want(target), OPf_WANT_SCALAR);
    EXPECT_EQ(Operands(r)[0]->op_type, OP_GV) << "the bareword handle";
    Tarn_op_free(r);
}

TEST_F(CkTest, ArrayOperands)
{
    TL_check[OP_PUSH] = Tarn_ck_fun;
    const PADOFFSET a = Lexical("@a"), x = Lexical("$x");

    OP *const arr = Pad(OP_PADAV, a);
    std::string out;
    OP *volatile o = nullptr;
    // An array without values is only warned about; the op is still built, and its array is still
    // marked as modified.
    TARN_WARNINGS(out, o = Tarn_convert(OP_PUSH, 0, List({arr})));
    EXPECT_NE(out.find("Useless use of push with no values"), std::string::npos) << out;
    EXPECT_TRUE(arr->op_flags & OPf_MOD);
    Tarn_op_free(o);

    TARN_WARNINGS(out, o = Tarn_convert(OP_PUSH, 0, List({Pad(OP_PADAV, a), Pad(OP_PADSV, x)})));
    EXPECT_EQ(out, "");
    Tarn_op_free(o);

    // The message describes the operand by its op, so a lexical scalar appears as "private
    // variable".
    OPBUILD_SYNTAX_ERRORS(out, o = Tarn_convert(OP_PUSH, 0, List({Pad(OP_PADSV, x), Pad(OP_PADSV, x)})));
    EXPECT_NE(out.find("Type of arg 1 to push must be array (not private variable)"), std::string::npos) << out;
    Tarn_op_free(o);
}

TEST_F(CkTest, ABlockOperandIsKeptFromRunningWhereItStands)
{
    TL_check[OP_GREPSTART] = Tarn_ck_fun;
    const PADOFFSET x = Lexical("$x"), a = Lexical("@a");
    // A negation of $x serves as the block: it has a kid of its own, so there is a small execution
    // chain to look at.
    OP *const block = Tarn_newUNOP(OP_NEGATE, 0, Pad(OP_PADSV, x));
    OP *const list = Pad(OP_PADAV, a);
    OP *const o = Tarn_convert(OP_GREPSTART, 0, List({block, list}));
    const std::vector<OP *> ops = Operands(o);
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0]->op_type, OP_NULL);
    EXPECT_EQ(cUNOPx(ops[0])->op_first, block);
    // The block now hangs under a nulled op whose next op is itself, so following the wrapper's
    // link does not lead into the block.
    EXPECT_EQ(ops[0]->op_next, ops[0]);
    // The sibling link must move from the block to its wrapper; a link left on the block would
    // make the list a kid of the wrapper too.
    EXPECT_EQ(block->op_sibling, nullptr);
    EXPECT_EQ(cUNOPx(block)->op_first->op_next, block) << "the block's own chain is threaded";
    EXPECT_EQ(ops[1], list);
    EXPECT_EQ(cLISTOPx(o)->op_last, list);
    Tarn_op_free(o);
}

TEST_F(CkTest, AStackedFirstOperandMustBeOptional)
{
    TL_check[OP_VEC] = TL_check[OP_SORT] = Tarn_ck_fun;
    const PADOFFSET x = Lexical("$x"), a = Lexical("@a");
    std::string out;
    OP *volatile o = nullptr;
    // The first operand of vec is required, so the stacked flag cannot mean an extra leading block
    // and is reported as a missing comma. Sort, below, has an optional first operand and accepts
    // the same flag.
    OPBUILD_SYNTAX_ERRORS(out, o = Tarn_convert(OP_VEC, OPf_STACKED, List({Pad(OP_PADSV, x), Pad(OP_PADSV, x)})));
    EXPECT_NE(out.find("Missing comma after first argument to vec function"), std::string::npos) << out;
    Tarn_op_free(o);

    OP *const block = Tarn_newUNOP(OP_NEGATE, 0, Pad(OP_PADSV, x));
    OPBUILD_SYNTAX_ERRORS(out, o = Tarn_convert(OP_SORT, OPf_STACKED, List({block, Pad(OP_PADAV, a)})));
    EXPECT_EQ(out, "");
    EXPECT_EQ(Operands(o)[0]->op_type, OP_NULL) << "the block is taken as the first operand";
    Tarn_op_free(o);
}

/* Handle operands: which are kept, which are dereferenced, and the names of handles created. */
TEST_F(CkTest, HandleOperands)
{
    TL_check[OP_OPEN] = TL_check[OP_CLOSE] = TL_check[OP_PIPE_OP] = Tarn_ck_fun;
    const PADOFFSET fh = Lexical("$fh"), lex = Lexical("@lex"), i = Lexical("$i");

    struct Case {
        const char *what;
        // The pad offsets are passed in because only lambdas without captures convert to a plain
        // function pointer.
        OP *(*make)(PADOFFSET fh, PADOFFSET lex, PADOFFSET i);
        const char *name; /* the name given to the handle; null: no target */
    } const cases[] = {
        {"a lexical scalar", [](PADOFFSET f, PADOFFSET, PADOFFSET) { return Pad(OP_PADSV, f); }, "$fh"},
        {"a package scalar", [](PADOFFSET, PADOFFSET, PADOFFSET) { return Package(OP_RV2SV, "ckfh"); }, "$ckfh"},
        {"a package array element",
         [](PADOFFSET, PADOFFSET, PADOFFSET i) {
             // The name is made from the array's name with an element's sigil and a fixed "[...]",
             // so the actual index does not appear in it.
             return Tarn_newBINOP(OP_AELEM, 0, Package(OP_RV2AV, "ckarr"), Pad(OP_PADSV, i));
         },
         "$ckarr[...]"},
        {"a lexical hash element's name drops its sigil",
         [](PADOFFSET, PADOFFSET l, PADOFFSET i) {
             // The pad name @lex becomes $lex[...]: the container's own sigil is dropped before
             // the element's is put in front.
             return Tarn_newBINOP(OP_AELEM, 0, Pad(OP_PADAV, l), Pad(OP_PADSV, i));
         },
         "$lex[...]"},
        {"an element of an array reached through an expression",
         [](PADOFFSET f, PADOFFSET, PADOFFSET i) {
             // The array has no name of its own here, so the handle gets the general name. The
             // plain expression in the next row gets no name at all.
             return Tarn_newBINOP(OP_AELEM, 0, Tarn_newUNOP(OP_RV2AV, 0, Pad(OP_PADSV, f)), Pad(OP_PADSV, i));
         },
         "$__ANONIO__"},
        {"an expression", [](PADOFFSET f, PADOFFSET, PADOFFSET) { return Tarn_newUNOP(OP_NEGATE, 0, Pad(OP_PADSV, f)); },
         nullptr},
    };
    for (const Case &c : cases) {
        OP *const operand = c.make(fh, lex, i);
        OP *const o = Tarn_convert(OP_OPEN, 0, List({operand, ConstPV("<x")}));
        OP *const h = Operands(o)[0];
        ASSERT_EQ(h->op_type, OP_RV2GV) << c.what;
        EXPECT_EQ(cUNOPx(h)->op_first, operand) << c.what;
        // The masked value is compared with the whole mask, so all of its bits must be set, not
        // just one.
        EXPECT_EQ(h->op_private & OPpDEREF, OPpDEREF) << c.what << ": a handle is vivified";
        EXPECT_FALSE(h->op_flags & OPf_SPECIAL) << c.what;
        if (c.name) {
            // A target of 0 means no name was stored, so the test must stop before using it as a
            // pad index.
            ASSERT_NE(h->op_targ, 0u) << c.what;
            EXPECT_EQ(PadText(h->op_targ), c.name) << c.what;
        }
        else {
            EXPECT_EQ(h->op_targ, 0u) << c.what;
        }
        // The element is marked as modified because a handle created by open has to be stored into
        // it.
        if (operand->op_type == OP_AELEM) {
            EXPECT_TRUE(operand->op_flags & OPf_MOD) << c.what;
        }
        Tarn_op_free(o);
    }

    /* a bareword is the handle of that name; the glob op becomes the list's last */
    OP *o = Tarn_convert(OP_CLOSE, 0, List({Bareword("CKFH")}));
    OP *h = Operands(o)[0];
    ASSERT_EQ(h->op_type, OP_GV);
    EXPECT_STREQ(GvNAME((GV *)cSVOPx(h)->op_sv), "CKFH");
    EXPECT_EQ(cLISTOPx(o)->op_last, h);
    Tarn_op_free(o);

    /* not a handle constructor: a plain dereference */
    o = Tarn_newUNOP(OP_CLOSE, 0, Pad(OP_PADSV, fh));
    h = cUNOPx(o)->op_first;
    ASSERT_EQ(h->op_type, OP_RV2GV);
    // These are the opposite of the values expected for open: close works on a handle that already
    // exists, so it must neither create one nor reserve a name for it.
    EXPECT_TRUE(h->op_flags & OPf_SPECIAL);
    EXPECT_EQ(h->op_private & OPpDEREF, 0);
    EXPECT_EQ(h->op_targ, 0u);
    Tarn_op_free(o);

    /* both ends of a pipe are created; the replaced last kid is the list's last */
    const PADOFFSET w = Lexical("$w");
    o = Tarn_convert(OP_PIPE_OP, 0, List({Pad(OP_PADSV, fh), Pad(OP_PADSV, w)}));
    const std::vector<OP *> ends = Operands(o);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(PadText(ends[0]->op_targ), "$fh");
    EXPECT_EQ(PadText(ends[1]->op_targ), "$w");
    EXPECT_EQ(cLISTOPx(o)->op_last, ends[1]);
    Tarn_op_free(o);

    /* a line read is no handle */
    std::string out;
    // This is the tree of a close applied to a line read from CKFH, which yields text rather than
    // a handle.
    OPBUILD_SYNTAX_ERRORS(out, o = Tarn_newUNOP(OP_CLOSE, 0, Tarn_newUNOP(OP_READLINE, 0, Package(OP_RV2GV, "CKFH"))));
    EXPECT_NE(out.find("Type of arg 1 to close must be HANDLE (not <HANDLE>)"), std::string::npos) << out;
    Tarn_op_free(o);
}

TEST_F(CkTest, HandleConstructorOperands)
{
    const OP *open = Op(OP_OPEN), *pipe = Op(OP_PIPE_OP), *close = Op(OP_CLOSE);
    // Operand numbers start at 1. Open creates a handle in its first operand only, a pipe in its
    // first two, and close in none.
    EXPECT_TRUE(Tarn_ck_is_handle_constructor(open, 1));
    EXPECT_FALSE(Tarn_ck_is_handle_constructor(open, 2));
    EXPECT_TRUE(Tarn_ck_is_handle_constructor(pipe, 2));
    EXPECT_FALSE(Tarn_ck_is_handle_constructor(pipe, 3));
    EXPECT_FALSE(Tarn_ck_is_handle_constructor(close, 1));
    Tarn_op_free((OP *)open);
    Tarn_op_free((OP *)pipe);
    Tarn_op_free((OP *)close);
}

/* ---- Sub calls. ---- */

class CkSubrTest : public CkTest {
  protected:
    void SetUp() override
    {
        // The base fixture is set up first, so the sub call check is added on top of its state.
        CkTest::SetUp();
        TL_check[OP_ENTERSUB] = Tarn_ck_subr;
    }
    /* A sub of the given name, defined with a prototype (null: none) or left undefined. */
    static GV *Sub(const char *name, const char *proto, bool defined = true)
    {
        GV *const gv = Tarn_gv_fetchpvn_flags(name, strlen(name), GVarg_ADD, SVt_PVCV);
        // An existing sub is reused, so tests that loop over prototypes with one name only replace
        // the prototype. A null prototype does not clear one set earlier.
        if (defined && !GvCV(gv)) {
            CV *const cv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
            // The link back to the glob gives the sub a name for messages, even when a call
            // reaches it through a reference only.
            CvGV(cv) = gv;
            GvCV(gv) = cv;
        }
        // The prototype is kept as the string value of the sub itself. An empty string is a
        // prototype that allows no arguments, unlike null, which sets none.
        if (defined && proto)
            Tarn_sv_setpv(MUTABLE_SV(GvCV(gv)), proto);
        return gv;
    }
    /* A call as the grammar builds it: the arguments, then the rv2cv naming the sub. */
    static OP *Call(GV *gv, std::initializer_list<OP *> args, U8 rv2cv_private = 0)
    {
        OP *const cvop = Tarn_newUNOP(OP_RV2CV, 0, Tarn_newGVOP(OP_GV, 0, gv));
        // These bits must be on the rv2cv before the entersub is built, because the check runs
        // during that construction and reads them from there.
        cvop->op_private |= rv2cv_private;
        OP *list = nullptr;
        for (OP *a : args)
            list = Tarn_append_elem(OP_LIST, list, a);
        // The sub op goes in last, after the arguments; Args and the tests that use back() rely on
        // this position.
        return Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarn_append_elem(OP_LIST, list, cvop));
    }
    /* The arguments of a call, without the pushmark and the sub op. */
    static std::vector<OP *> Args(const OP *call)
    {
        std::vector<OP *> ops = Operands(cUNOPx(call)->op_first);
        // The last operand is the sub op, which Call appends even when there are no arguments, so
        // there is an element to remove.
        ops.pop_back();
        return ops;
    }
    /* The op a refgen takes a reference to. */
    static OP *Referent(const OP *ref)
    {
        EXPECT_EQ(ref->op_type, OP_REFGEN);
        return Operands(cUNOPx(ref)->op_first)[0];
    }
};

TEST_F(CkSubrTest, CallFlags)
{
    GV *const f = Sub("ck_flags", "$");
    const PADOFFSET x = Lexical("$x"), a = Lexical("@a");

    /* with & the prototype is bypassed */
    TL_hints = HINT_STRICT_REFS;
    // With the prototype "$" applied, two arguments would be one too many and the array would get
    // scalar context. No error and list context together show that it was bypassed.
    OP *const x1 = Pad(OP_PADAV, a), *const x2 = Pad(OP_PADSV, x);
    std::string out;
    OP *volatile o = nullptr;
    OPBUILD_SYNTAX_ERRORS(out, o = Call(f, {x1, x2}, OPpENTERSUB_AMPER));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(o->op_private & OPpENTERSUB_AMPER);
    EXPECT_TRUE(o->op_private & OPpENTERSUB_HASTARG);
    EXPECT_TRUE(o->op_private & HINT_STRICT_REFS);
    EXPECT_EQ(Want(x1), OPf_WANT_LIST);
    const std::vector<OP *> ops = Operands(cUNOPx(o)->op_first);
    EXPECT_EQ(ops.back()->op_type, OP_NULL) << "the rv2cv does not run";
    // A nulled op keeps its former type in op_targ, which shows that this is the rv2cv and not
    // some other op.
    EXPECT_EQ(ops.back()->op_targ, (PADOFFSET)OP_RV2CV);
    Tarn_op_free(o);

    /* a sub not yet defined: its glob op is marked, its arguments are a list */
    GV *const later = Sub("ck_later", nullptr, false);
    TL_hints = 0;
    // The debugger flags are saved and put back right after the call is built, so only this one
    // construction sees them.
    const U32 db = TL_tarndb;
    TL_tarndb = TARNDB_SUB;
    OP *const y = Pad(OP_PADAV, a);
    o = Call(later, {y});
    TL_tarndb = db;
    EXPECT_EQ(Want(y), OPf_WANT_LIST);
    EXPECT_FALSE(o->op_private & HINT_STRICT_REFS);
    EXPECT_TRUE(o->op_private & OPpENTERSUB_DB) << "the debugger traces the call";
    const OP *const gvop = cUNOPx(Operands(cUNOPx(o)->op_first).back())->op_first;
    // The flag sits on the glob op below the nulled rv2cv and records that the sub was named
    // before it had a body.
    EXPECT_TRUE(gvop->op_private & OPpEARLY_CV);
    Tarn_op_free(o);
}

TEST_F(CkSubrTest, ArgumentCountsAgainstThePrototype)
{
    const PADOFFSET x = Lexical("$x"), a = Lexical("@a");
    // A semicolon makes what follows optional, so "$;$" accepts 1 argument. Spaces are skipped, so
    // "$ $ " wants 2. A trailing @ or % may match nothing, so "$@" is content with 1.
    struct Case {
        const char *proto;
        int scalars;
        const char *error; /* null: none */
    } const cases[] = {
        {"$$", 3, "Too many arguments for main::ck_count"},
        {"$$", 1, "Not enough arguments for main::ck_count"},
        {"$$", 2, nullptr},
        {"$;$", 1, nullptr},
        {"$ $ ", 2, nullptr},
        {"$@", 1, nullptr},
        {"$%", 1, nullptr},
        {"", 1, "Too many arguments for main::ck_count"},
    };
    for (const Case &c : cases) {
        GV *const f = Sub("ck_count", c.proto);
        // The call is put together here rather than with Call, because the number of arguments
        // varies at run time and an initializer list has a fixed length.
        OP *cvop = Tarn_newUNOP(OP_RV2CV, 0, Tarn_newGVOP(OP_GV, 0, f));
        OP *volatile list = nullptr;
        for (int i = 0; i < c.scalars; i++)
            list = Tarn_append_elem(OP_LIST, list, Pad(OP_PADSV, x));
        list = Tarn_append_elem(OP_LIST, list, cvop);
        std::string out;
        OP *volatile o = nullptr;
        OPBUILD_SYNTAX_ERRORS(out, o = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED, list));
        if (c.error)
            EXPECT_NE(out.find(c.error), std::string::npos) << c.proto << ": " << out;
        else
            EXPECT_EQ(out, "") << c.proto;
        Tarn_op_free(o);
    }

    /* a list operand takes the rest in list context, the scalars before it scalar context */
    GV *const g = Sub("ck_ctx", "$@");
    const PADOFFSET b = Lexical("@b");
    // Arrays are used in all three places because the context makes a visible difference for them:
    // the "$" forces the first to scalar, and "@" leaves the other two as lists.
    OP *const s = Pad(OP_PADAV, b), *const l = Pad(OP_PADAV, a), *const l2 = Pad(OP_PADAV, b);
    OP *const o = Call(g, {s, l, l2});
    EXPECT_EQ(Want(s), OPf_WANT_SCALAR);
    EXPECT_EQ(Want(l), OPf_WANT_LIST);
    EXPECT_EQ(Want(l2), OPf_WANT_LIST);
    Tarn_op_free(o);
}

TEST_F(CkSubrTest, ReferencePrototypes)
{
    const PADOFFSET x = Lexical("$x"), a = Lexical("@a"), h = Lexical("%h");
    // In the C++ strings "\\@" is the prototype \@. A bracket group such as \[$@%] stands for one
    // argument of any listed kind, and in "\\[@%];$" the one hash is enough because the scalar is
    // optional.
    struct Case {
        const char *proto;
        int kind; /* 0 scalar, 1 array, 2 hash, 3 sub call */
        const char *error; /* null: passed as a reference */
    } const cases[] = {
        {"\\@", 1, nullptr},
        {"\\@", 0, "Type of arg 1 to main::ck_ref must be array (not private variable)"},
        {"\\$", 0, nullptr},
        {"\\%", 1, "Type of arg 1 to main::ck_ref must be hash (not private array)"},
        {"\\&", 0, "Type of arg 1 to main::ck_ref must be subroutine entry (not private variable)"},
        {"\\*", 0, "Type of arg 1 to main::ck_ref must be symbol (not private variable)"},
        {"\\[$@%]", 2, nullptr},
        {"\\[$@%]", 0, nullptr},
        {"\\[$@%]", 3, "Type of arg 1 to main::ck_ref must be one of [$@%] (not subroutine entry)"},
        {"\\[@%];$", 2, nullptr},
    };
    GV *const other = Sub("ck_other", nullptr);
    for (const Case &c : cases) {
        GV *const f = Sub("ck_ref", c.proto);
        OP *const arg = c.kind == 0   ? Pad(OP_PADSV, x)
                        : c.kind == 1 ? Pad(OP_PADAV, a)
                        : c.kind == 2 ? Pad(OP_PADHV, h)
                                      : Call(other, {});
        std::string out;
        OP *volatile o = nullptr;
        OPBUILD_SYNTAX_ERRORS(out, o = Call(f, {arg}));
        const std::vector<OP *> args = Args(o);
        ASSERT_EQ(args.size(), 1u) << c.proto;
        // A refused argument stays in the list as it was, while an accepted one is wrapped in a
        // refgen, so the original op is then found one level further down.
        if (c.error) {
            EXPECT_NE(out.find(c.error), std::string::npos) << c.proto << ": " << out;
            EXPECT_EQ(args[0], arg) << c.proto;
        }
        else {
            EXPECT_EQ(out, "") << c.proto;
            EXPECT_EQ(Referent(args[0]), arg) << c.proto;
        }
        Tarn_op_free(o);
    }
}

TEST_F(CkSubrTest, MalformedPrototypesCroak)
{
    const PADOFFSET x = Lexical("$x");
    // Among these are brackets without a backslash, a backslash with nothing or an unknown
    // character after it, groups that are empty, unclosed or nested, and a required argument after
    // an underscore. "_;$" is valid in the next test because the scalar there is optional.
    const char *const protos[] = {"[", "]", "\\", "\\x", "\\[]", "\\[$", "\\[$[@]]", "_$", "#"};
    for (const char *proto : protos) {
        GV *const f = Sub("ck_bad", proto);
        std::string out;
        OPBUILD_CROAK_TEXT(out, Call(f, {Pad(OP_PADSV, x)}));
        // The message must quote the whole prototype, not just the part where parsing stopped.
        const std::string want = std::string("Malformed prototype for main::ck_bad: ") + proto;
        EXPECT_NE(out.find(want), std::string::npos) << proto << ": " << out;
    }
}

TEST_F(CkSubrTest, TheDefaultTopicFillsAnUnderscore)
{
    const PADOFFSET topic = Lexical("$_"), x = Lexical("$x");
    // With "$_" and 1 argument the result is 2 arguments, the second being $_. An underscore is
    // filled even after a semicolon, as in "$;_", but a plain optional scalar, as in "$;$", is
    // simply left out.
    struct Case {
        const char *proto;
        int given;
        bool topic_added;
    } const cases[] = {
        {"_", 0, true}, {"_", 1, false}, {"$_", 1, true}, {"$;_", 1, true}, {"_;$", 0, true}, {"$;$", 1, false},
    };
    for (const Case &c : cases) {
        GV *const f = Sub("ck_topic", c.proto);
        OP *const o = c.given ? Call(f, {Pad(OP_PADSV, x)}) : Call(f, {});
        const std::vector<OP *> args = Args(o);
        ASSERT_EQ(args.size(), (size_t)c.given + (c.topic_added ? 1 : 0)) << c.proto;
        if (c.topic_added) {
            EXPECT_EQ(args.back()->op_type, OP_PADSV) << c.proto;
            EXPECT_EQ(args.back()->op_targ, topic) << c.proto;
        }
        Tarn_op_free(o);
    }
}

TEST_F(CkSubrTest, GlobPrototypes)
{
    GV *const f = Sub("ck_glob", "*");

    /* a bareword: a string, no longer refused under strict subs */
    OP *const bare = Bareword("CKFH", OPpCONST_STRICT);
    OP *o = Call(f, {bare});
    EXPECT_EQ(Args(o)[0], bare);
    // The strict mark must be cleared here, or the word would later be reported as a bareword
    // although the prototype permits it.
    EXPECT_FALSE(bare->op_private & OPpCONST_STRICT);
    EXPECT_EQ(Want(bare), OPf_WANT_SCALAR);
    Tarn_op_free(o);

    /* a glob: passed as a reference to it */
    OP *const glob = Package(OP_RV2GV, "CKFH");
    o = Call(f, {glob});
    EXPECT_EQ(Referent(Args(o)[0]), glob);
    Tarn_op_free(o);

    /* a word taken for a call of a sub without parentheses: its full name */
    GV *const g = Sub("ck_word", nullptr);
    // The flag is placed on the inner call's sub op and marks a call written as a bare word. The
    // outer check then replaces that whole call with a constant holding the sub's name.
    o = Call(f, {Call(g, {}, OPpENTERSUB_NOPAREN)});
    const OP *const name = Args(o)[0];
    ASSERT_EQ(name->op_type, OP_CONST);
    EXPECT_STREQ(SvPVX(cSVOPx(name)->op_sv), "ck_word") << "main's prefix is left out";
    Tarn_op_free(o);

    /* the same call written with parentheses stays a call */
    OP *const call = Call(g, {});
    o = Call(f, {call});
    EXPECT_EQ(Args(o)[0], call);
    Tarn_op_free(o);
}

TEST_F(CkSubrTest, BlockPrototypes)
{
    const PADOFFSET x = Lexical("$x");
    // Only a first argument can be written as a bare block, so the message for position 1 offers
    // "block or sub {}" and the one for position 2 only "sub {}".
    struct Case {
        const char *proto;
        int position; /* where the scalar is */
        const char *error;
    } const cases[] = {
        {"&", 1, "Type of arg 1 to main::ck_block must be block or sub {} (not private variable)"},
        {"$&", 2, "Type of arg 2 to main::ck_block must be sub {} (not private variable)"},
    };
    for (const Case &c : cases) {
        GV *const f = Sub("ck_block", c.proto);
        std::string out;
        OP *volatile o = nullptr;
        if (c.position == 1)
            OPBUILD_SYNTAX_ERRORS(out, o = Call(f, {Pad(OP_PADSV, x)}));
        else
            OPBUILD_SYNTAX_ERRORS(out, o = Call(f, {Pad(OP_PADSV, x), Pad(OP_PADSV, x)}));
        EXPECT_NE(out.find(c.error), std::string::npos) << c.proto << ": " << out;
        Tarn_op_free(o);
    }

    /* undef stands for no sub */
    GV *const f = Sub("ck_block", "&");
    std::string out;
    OP *volatile o = nullptr;
    OPBUILD_SYNTAX_ERRORS(out, o = Call(f, {Op(OP_UNDEF)}));
    EXPECT_EQ(out, "");
    Tarn_op_free(o);
}

TEST_F(CkSubrTest, ASubNamedByAConstantReferenceIsChecked)
{
    GV *const f = Sub("ck_constref", "$");
    // The new reference takes over one count, so the sub's count is raised first; otherwise
    // freeing the op tree would release the sub while its glob still points to it.
    SV *const ref = Tarn_newRV_noinc(SvREFCNT_inc(MUTABLE_SV(GvCV(f))));
    OP *const cvop = Tarn_newUNOP(OP_RV2CV, 0, ConstSV(ref));
    const PADOFFSET x = Lexical("$x");
    std::string out;
    OP *volatile o = nullptr;
    // There is no glob op to name the sub, so the check has to follow the constant reference to
    // reach the prototype "$", which 2 arguments exceed.
    OPBUILD_SYNTAX_ERRORS(out, o = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED,
                                                 List({Pad(OP_PADSV, x), Pad(OP_PADSV, x), cvop})));
    EXPECT_NE(out.find("Too many arguments for main::ck_constref"), std::string::npos) << out;
    Tarn_op_free(o);
}

TEST_F(CkSubrTest, AMethodsInvocantMayBeABareword)
{
    OP *const cls = Bareword("CkClass", OPpCONST_STRICT);
    OP *const meth = Tarn_newUNOP(OP_METHOD, 0, ConstPV("new"));
    // The method op takes the last place, where an ordinary call has its rv2cv, and the class name
    // comes first as the invocant. Its strict mark is cleared just as for a bareword passed to a
    // "*" prototype.
    OP *const o = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED, List({cls, meth}));
    EXPECT_FALSE(cls->op_private & OPpCONST_STRICT);
    Tarn_op_free(o);
}

} // namespace
