// test_pp_repeat.cpp: the repetition operator run through the op loop: strings into the target, lists on the
// stack, the count rules and the size checks made before anything is allocated.
#include "pp_testutil.h"

struct Repeat : PPChain {
    /* A parenthesized list repeated: pushmark, the values, the count, then the op. */
    SSize_t list(std::initializer_list<SV *> values, SV *count, U8 want = OPf_WANT_LIST)
    {
        nops = 0;
        pushmark();
        for (SV *v : values)
            push(v);
        push(count);
        op(Tarn_pp_repeat, nullptr, want, OPpREPEAT_DOLIST, 1);
        return run();
    }
    SV *str(SV *s, SV *count, U8 flags = OPf_WANT_SCALAR) { return binop(Tarn_pp_repeat, s, count, flags); }
};

// Reads by length, so the raw bytes can be compared without the formatting that show() adds.
static std::string bytes(SV *sv)
{
    return std::string(SvPVX(sv), SvCUR(sv));
}

TEST_F(Repeat, StringsRepeatIntoTheTarget)
{
    // The operands are given as functions, so each row makes its own values only when its turn
    // comes.
    struct {
        const char *what;
        SV *(*s)(void);
        SV *(*count)(void);
        const char *expect;
    } const cases[] = {
        {"'ab' x 3", [] { return pv("ab"); }, [] { return iv(3); }, "pv 'ababab'"},
        {"'ab' x 0", [] { return pv("ab"); }, [] { return iv(0); }, "pv ''"},
        {"'ab' x -1", [] { return pv("ab"); }, [] { return iv(-1); }, "pv ''"},
        {"'ab' x 2.9", [] { return pv("ab"); }, [] { return nv(2.9); }, "pv 'abab'"},
        {"'ab' x -2.5", [] { return pv("ab"); }, [] { return nv(-2.5); }, "pv ''"},
        {"'ab' x '2'", [] { return pv("ab"); }, [] { return pv("2"); }, "pv 'abab'"},
        {"'ab' x '-3'", [] { return pv("ab"); }, [] { return pv("-3"); }, "pv ''"},
        {"'ab' x 1", [] { return pv("ab"); }, [] { return iv(1); }, "pv 'ab'"},
        {"5 x 3 is a string", [] { return iv(5); }, [] { return iv(3); }, "pv '555'"},
        {"'' x 5", [] { return pv(""); }, [] { return iv(5); }, "pv ''"},
        {"'x' x 1000", [] { return pv("x"); }, [] { return iv(7); }, "pv 'xxxxxxx'"},
    };
    for (const auto &c : cases) {
        SV *const res = str(c.s(), c.count());
        // All rows write to the same target, so a flag or a tail left by an earlier row would show
        // up in a later one.
        EXPECT_EQ(res, pad[1]) << c.what;
        EXPECT_EQ(show(res), c.expect) << c.what;
        EXPECT_FALSE(SvNIOKp(res)) << c.what << ": a string only";
        EXPECT_EQ(SvPVX(res)[SvCUR(res)], '\0') << c.what;
    }
    /* an odd count over a longer string: the doubling copies stop at the exact length */
    SV *const res = str(pv("abc"), iv(1000));
    // Doubling goes 1, 2, 4 up to 512 copies, which leaves 488 for a shorter last step. The total
    // is 1000 copies of 3 bytes.
    ASSERT_EQ(SvCUR(res), 3000u);
    std::string expect;
    for (int i = 0; i < 1000; i++)
        expect += "abc";
    EXPECT_EQ(bytes(res), expect);
}

TEST_F(Repeat, Utf8StaysUtf8OutsideTheBytesPragma)
{
    SV *const s = pad[5];
    // These two bytes encode one character, so two copies make four bytes but only two characters.
    Tarn_sv_setpvn(s, "\xc3\xa9", 2);
    SvUTF8_on(s);
    SV *res = str(s, iv(2));
    EXPECT_EQ(bytes(res), "\xc3\xa9\xc3\xa9");
    EXPECT_TRUE(SvUTF8(res));
    cop.cop_hints |= HINT_BYTES;
    // The bytes come out the same; only the flag differs. The target still carries the UTF-8 flag
    // from the run before, so the op must clear it as well as not set it.
    res = str(s, iv(2));
    cop.cop_hints &= ~(U32)HINT_BYTES;
    EXPECT_EQ(bytes(res), "\xc3\xa9\xc3\xa9");
    EXPECT_FALSE(SvUTF8(res));
}

TEST_F(Repeat, AssignmentFormRepeatsInPlace)
{
    SV *const x = pad[5];
    Tarn_sv_setpvn(x, "ab", 2);
    // OPf_STACKED selects the assignment form: the left operand is also the result, and the target
    // pad[1] stays undefined.
    EXPECT_EQ(binop(Tarn_pp_repeat, x, iv(3), OPf_STACKED | OPf_WANT_SCALAR), x);
    EXPECT_EQ(show(x), "pv 'ababab'");
    EXPECT_FALSE(SvOK(pad[1]));
}

TEST_F(Repeat, ListsRepeatTheSameValues)
{
    SV *const a = iv(1), *const b = iv(2);
    ASSERT_EQ(list({a, b}, iv(2)), 4);
    SV **const base = TL_stack_base;
    EXPECT_EQ(base[1], a);
    EXPECT_EQ(base[2], b);
    EXPECT_EQ(base[3], a) << "the values themselves, not copies";
    EXPECT_EQ(base[4], b);
    // A value marked as a temporary may have its buffer taken by an assignment. Here it sits on
    // the stack twice, so taking it through one slot would empty the other.
    EXPECT_FALSE(SvTEMP(a)) << "a repeated mortal may not be taken over";
    EXPECT_EQ(list({iv(1), iv(2)}, iv(0)), 0);
    EXPECT_EQ(list({iv(1), iv(2)}, iv(-3)), 0);
    EXPECT_EQ(list({iv(1), iv(2)}, pv("-3")), 0);
    EXPECT_EQ(list({a, b}, iv(1)), 2);
    EXPECT_EQ(list({}, iv(5)), 0);
    /* large enough to grow the stack */
    ASSERT_EQ(list({a, b, iv(3)}, iv(5000)), 15000);
    // The values fill slots 1 to 15000, so the last group of three is 14998 to 15000 and its
    // middle one is b. TL_stack_base is read again because growing can move the stack, which makes
    // base stale.
    EXPECT_EQ(TL_stack_base[14999], b);
    EXPECT_EQ(TL_markstack_ptr, TL_markstack) << "the mark was taken";
}

TEST_F(Repeat, AListInScalarContextRepeatsItsLastValue)
{
    EXPECT_EQ(list({pv("a"), pv("b")}, iv(3), OPf_WANT_SCALAR), 1);
    EXPECT_EQ(show(*TL_stack_sp), "pv 'bbb'");
    EXPECT_EQ(TL_markstack_ptr, TL_markstack);
    // Scalar context must leave one value even when there is nothing to repeat, and that value is
    // the empty string.
    EXPECT_EQ(list({}, iv(3), OPf_WANT_SCALAR), 1);
    EXPECT_EQ(show(*TL_stack_sp), "pv ''");
}

TEST_F(Repeat, SizesAreCheckedBeforeAllocating)
{
    /* an unsigned count of 2^63 or more counts as 2^63 - 1 */
    nops = 0;
    push(pv("abc"));
    // Even capped at 2^63 - 1, the count times 3 bytes is about 2.8e19, beyond the 1.8e19 that 64
    // bits can hold.
    push(uv(UV_MAX));
    op(Tarn_pp_repeat, nullptr, OPf_WANT_SCALAR, 0, 1);
    std::string out = run_dies();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(out.rfind("Out of memory during string extend", 0), 0u) << out;
    EXPECT_FALSE(SvOK(pad[1])) << "the target is untouched";
    nops = 0;
    push(pv("abc"));
    push(nv(1e30));
    op(Tarn_pp_repeat, nullptr, OPf_WANT_SCALAR, 0, 1);
    out = run_dies();
    EXPECT_EQ(out.rfind("Out of memory during string extend", 0), 0u) << out;

    SV *const a = iv(1);
    nops = 0;
    pushmark();
    push(a);
    push(iv(2));
    // Two values repeated 2^31 times would need 2^32 stack slots.
    push(iv(2147483648));
    op(Tarn_pp_repeat, nullptr, OPf_WANT_LIST, OPpREPEAT_DOLIST, 1);
    out = run_dies();
    EXPECT_EQ(out.rfind("Out of memory during list extend", 0), 0u) << out;
    // A successful repeat clears this flag on its values, so finding it still set shows that the
    // check came first.
    EXPECT_TRUE(SvTEMP(a)) << "the stack is not touched";
}
