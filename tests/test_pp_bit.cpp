// test_pp_bit.cpp: the bitwise operators on numbers and strings, the string bit engine and ~, run through
// the op loop.
#include "pp_testutil.h"

struct BitOps : PPChain {
    /* A bit op of the given type on two operands. */
    SV *bitop(I32 type, SV *left, SV *right, U8 flags = 0, U8 priv = 0)
    {
        nops = 0;
        push(left);
        push(right);
        OP *const o = op(type == OP_BIT_AND ? Tarn_pp_bit_and : Tarn_pp_bit_or, nullptr, flags, priv, 1);
        o->op_type = (decltype(o->op_type))type;
        return run1();
    }
};

static SV *utf8(const char *s)
{
    SV *const sv = pv(s);
    SvUTF8_on(sv);
    return sv;
}

static std::string bytes(SV *sv)
{
    return std::string(SvPVX(sv), SvCUR(sv));
}

TEST_F(BitOps, NumbersCombineAsUnsignedOrUnderThePragmaSigned)
{
    EXPECT_EQ(show(bitop(OP_BIT_AND, iv(12), iv(10))), "iv 8");
    EXPECT_EQ(show(bitop(OP_BIT_OR, iv(12), iv(3))), "iv 15");
    EXPECT_EQ(show(bitop(OP_BIT_XOR, iv(12), iv(10))), "iv 6");
    EXPECT_EQ(show(bitop(OP_BIT_AND, iv(-1), iv(0xFF))), "iv 255");
    EXPECT_EQ(show(bitop(OP_BIT_OR, iv(-2), iv(1))), "uv 18446744073709551615");
    EXPECT_EQ(show(bitop(OP_BIT_OR, iv(-2), iv(1), 0, HINT_INTEGER)), "iv -1");
    EXPECT_EQ(show(bitop(OP_BIT_AND, nv(12.7), pv("10"))), "iv 8") << "one numeric operand is enough";
}

TEST_F(BitOps, StringsCombineByteByByte)
{
    struct {
        I32 type;
        const char *left, *right, *expect;
    } const cases[] = {
        {OP_BIT_AND, "12", "3", "1"},   /* cut to the shorter length */
        {OP_BIT_OR, "12", "3", "32"},   /* the longer operand's tail follows */
        {OP_BIT_OR, "3", "12", "32"},
        {OP_BIT_OR, "AB", "  ", "ab"},
        {OP_BIT_XOR, "ab", "  ", "AB"},
        {OP_BIT_XOR, "", "xy", "xy"},
        {OP_BIT_AND, "", "xy", ""},
    };
    for (const auto &c : cases) {
        SV *const res = bitop(c.type, pv(c.left), pv(c.right));
        EXPECT_EQ(show(res), std::string("pv '") + c.expect + "'") << c.left << " op " << c.right;
        EXPECT_FALSE(SvUTF8(res));
        EXPECT_EQ(SvPVX(res)[SvCUR(res)], '\0');
    }
    /* long strings, past any word-at-a-time threshold */
    const std::string a(100, 'A'), sp(90, ' ');
    SV *const res = bitop(OP_BIT_OR, pv(a.c_str()), pv(sp.c_str()));
    EXPECT_EQ(bytes(res), std::string(90, 'a') + std::string(10, 'A'));
}

TEST_F(BitOps, AssignmentFormsWorkInPlace)
{
    SV *const x = pad[5];
    Tarn_sv_setpvn(x, "AB", 2);
    EXPECT_EQ(bitop(OP_BIT_OR, x, pv("    "), OPf_STACKED), x);
    EXPECT_EQ(show(x), "pv 'ab  '");
    /* x ^= x */
    nops = 0;
    push(x);
    push(x);
    OP *const o = op(Tarn_pp_bit_or, nullptr, OPf_STACKED, 0, 1);
    o->op_type = OP_BIT_XOR;
    EXPECT_EQ(run1(), x);
    EXPECT_EQ(bytes(x), std::string(4, '\0'));

    /* an undefined variable |= 5 counts as 0, and |= 'ab' as the empty string */
    SV *const u = pad[6];
    EXPECT_EQ(show(bitop(OP_BIT_OR, u, iv(5), OPf_STACKED)), "iv 5");
    SV *const w = pad[7];
    EXPECT_EQ(show(bitop(OP_BIT_XOR, w, pv("ab"), OPf_STACKED)), "pv 'ab'");
    EXPECT_FALSE(SvOK(pad[1]));
}

TEST_F(BitOps, Utf8StringsCombineByCharacter)
{
    /* U+0100 | 'a' is U+0161; the rest of the longer string is appended unchanged */
    SV *res = bitop(OP_BIT_OR, utf8("\xc4\x80z"), pv("a"));
    EXPECT_TRUE(SvUTF8(res));
    EXPECT_EQ(bytes(res), "\xc5\xa1z");
    /* a byte left operand is upgraded: 0xe9 & U+00FF is U+00E9 */
    res = bitop(OP_BIT_AND, pv("\xe9"), utf8("\xc3\xbf"));
    EXPECT_TRUE(SvUTF8(res));
    EXPECT_EQ(bytes(res), "\xc3\xa9");
    /* under the bytes pragma the encoded bytes combine */
    cop.cop_hints |= HINT_BYTES;
    res = bitop(OP_BIT_AND, pv("\xe9"), utf8("\xc3\xbf"));
    cop.cop_hints &= ~(U32)HINT_BYTES;
    EXPECT_FALSE(SvUTF8(res));
    EXPECT_EQ(bytes(res), "\xc1");
    /* in place on a UTF-8 variable */
    SV *const x = pad[5];
    Tarn_sv_setpvn(x, "\xc4\x80\xc4\x80", 4);
    SvUTF8_on(x);
    EXPECT_EQ(bitop(OP_BIT_XOR, x, utf8("\xc4\x81"), OPf_STACKED), x);
    EXPECT_EQ(bytes(x), std::string("\x01\xc4\x80", 3));
    EXPECT_TRUE(SvUTF8(x));
}

TEST_F(BitOps, ComplementOfNumbersAndStrings)
{
    EXPECT_EQ(show(unop(Tarn_pp_complement, iv(0))), "uv 18446744073709551615");
    EXPECT_EQ(show(unop(Tarn_pp_complement, iv(0), 0, HINT_INTEGER)), "iv -1");
    EXPECT_EQ(show(unop(Tarn_pp_complement, iv(5), 0, HINT_INTEGER)), "iv -6");
    EXPECT_EQ(bytes(unop(Tarn_pp_complement, pv("a"))), "\x9e");
    EXPECT_EQ(bytes(unop(Tarn_pp_complement, pv(""))), "");
    SV *const src = pad[5];
    Tarn_sv_setpvn(src, "ab", 2);
    EXPECT_EQ(bytes(unop(Tarn_pp_complement, src)), "\x9e\x9d");
    EXPECT_EQ(show(src), "pv 'ab'") << "the variable is left alone";
}

TEST_F(BitOps, ComplementOfUtf8Strings)
{
    /* characters up to 0xff give a byte string of complemented low bytes */
    SV *res = unop(Tarn_pp_complement, utf8("a\xc3\xa9"));
    EXPECT_FALSE(SvUTF8(res));
    EXPECT_EQ(bytes(res), "\x9e\x16");
    /* a character above 0xff: every character becomes its 64-bit complement, 13 bytes each */
    res = unop(Tarn_pp_complement, utf8("a\xc4\x80"));
    ASSERT_TRUE(SvUTF8(res));
    ASSERT_EQ(SvCUR(res), 26u);
    STRLEN l;
    EXPECT_EQ(Tarn_utf8n_to_uvuni((const U8 *)SvPVX(res), 26, &l, 0xff), ~(UV)'a');
    EXPECT_EQ(l, 13u);
    EXPECT_EQ(Tarn_utf8n_to_uvuni((const U8 *)SvPVX(res) + 13, 13, &l, 0xff), ~(UV)0x100);
}

TEST_F(BitOps, TheEngineRefusesOtherOps)
{
    std::string out;
    SV *const t = Tarn_sv_newmortal();
    TARN_CROAK_TEXT(out, Tarn_do_vop(OP_ADD, t, pv("a"), pv("b")));
    EXPECT_EQ(out.rfind("panic: do_vop called for op", 0), 0u) << out;
}
