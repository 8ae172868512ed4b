// test_pp_slice.cpp: the list op, slices, the anonymous constructors, each, keys, values, delete, exists,
// once and lock, each run-time function driven directly on a prepared stack.
#include <vector>

#include "pp_testutil.h"

/* Stands for a mark in a stack layout. */
static SV *const M = (SV *)&M;

/* Runs one op's function on a stack laid out as given (bottom first, M for a mark) and keeps what it
   leaves above the stack's base. */
struct SliceOps : PPChain {
    OP o = {};
    OP after = {};
    std::vector<SV *> out;

    /* A stack that grew offers its old block for the next head arena; the suites after this one expect
       none to be held. */
    void TearDown() override
    {
        PPChain::TearDown();
        Safefree(TL_nice_chunk);
        TL_nice_chunk = nullptr;
        TL_nice_chunk_size = 0;
    }

    OP *call(Tarn_ppaddr_t fn, I32 type, std::initializer_list<SV *> layout, U8 flags = 0, U8 priv = 0)
    {
        I32 *const marks = TL_markstack_ptr;
        TL_stack_sp = TL_stack_base;
        for (SV *sv : layout) {
            if (sv == M)
                PUSHMARK(TL_stack_sp);
            else {
                SV **sp = TL_stack_sp;
                XPUSHs(sv);
                TL_stack_sp = sp;
            }
        }
        o = OP{};
        o.op_type = type;
        o.op_flags = flags;
        o.op_private = priv;
        o.op_targ = 1;
        o.op_next = &after;
        TL_op = &o;
        OP *const next = fn();
        EXPECT_EQ(TL_markstack_ptr, marks) << "the op takes the marks it is given";
        out.assign(TL_stack_base + 1, TL_stack_sp + 1);
        return next;
    }
    /* The results as one line: "iv 1, undef, pv 'a'". */
    std::string shown()
    {
        std::string s;
        for (SV *sv : out)
            s += (s.empty() ? "" : ", ") + show(sv);
        return s;
    }
};

/* ---- The list op. ---- */

TEST_F(SliceOps, ListYieldsItsItemsOrItsLastValue)
{
    SV *const a = iv(1), *const b = pv("two");
    call(Tarn_pp_list, OP_LIST, {M, a, b}, OPf_WANT_LIST);
    EXPECT_EQ(out, (std::vector<SV *>{a, b})) << "the items stay, not copied";
    for (U8 want : {(U8)OPf_WANT_SCALAR, (U8)OPf_WANT_VOID, (U8)0}) {
        call(Tarn_pp_list, OP_LIST, {M, a, b}, want);
        EXPECT_EQ(out, (std::vector<SV *>{b})) << "want " << (int)want;
        call(Tarn_pp_list, OP_LIST, {M}, want);
        EXPECT_EQ(out, (std::vector<SV *>{&TL_sv_undef})) << "an empty list in scalar context is undef";
    }
    call(Tarn_pp_list, OP_LIST, {M}, OPf_WANT_LIST);
    EXPECT_TRUE(out.empty());
}

TEST_F(SliceOps, ListWorksAboveItsMarkOnly)
{
    SV *const below = pv("below");
    EXPECT_EQ(call(Tarn_pp_list, OP_LIST, {below, M, iv(1), iv(2)}, OPf_WANT_SCALAR), &after);
    EXPECT_EQ(shown(), "pv 'below', iv 2");
    call(Tarn_pp_list, OP_LIST, {below, M}, OPf_WANT_SCALAR);
    EXPECT_EQ(shown(), "pv 'below', undef");
}

TEST_F(SliceOps, ScalarListGrowsTheStackForItsUndef)
{
    /* An empty list whose mark sits on the stack's last usable slot still has room for its result. */
    const SSize_t room = TL_stack_max - TL_stack_base;
    std::vector<SV *> layout(room, &TL_sv_no);
    TL_stack_sp = TL_stack_base;
    for (SV *sv : layout)
        *++TL_stack_sp = sv;
    PUSHMARK(TL_stack_sp);
    o = OP{};
    o.op_type = OP_LIST;
    o.op_flags = OPf_WANT_SCALAR;
    TL_op = &o;
    (void)Tarn_pp_list();
    EXPECT_EQ(TL_stack_sp - TL_stack_base, room + 1);
    EXPECT_EQ(*TL_stack_sp, &TL_sv_undef);
    EXPECT_LE(TL_stack_sp, TL_stack_max);
}
