// test_pp_print.cpp: print, say and readline through real handles on temporary files: the field and
// record separators, autoflush, closed handles, scalar and list reads, slurping and appending reads.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "pp_testutil.h"

/* Whether the expression was tainted when the op after the read ran (the op loop clears it at its end). */
static bool tainted_after_read;
// Runs as the op right after the read, while the loop is still going, and returns op_next so that
// the chain carries on normally.
static OP *note_taint(void)
{
    tainted_after_read = TL_tainted;
    return TL_op->op_next;
}

// Gives each test a temporary file, the handle main::PPFH and private separator values. A test
// opens the file with open_out or open_in, runs chains through print or readline, and calls
// close_handles before file_text when it needs buffered output to be in the file. The globals
// changed here are put back in TearDown.
struct PrintOps : PPChain {
    char path[64] = {};
    GV *gv = nullptr;
    IO *io = nullptr;
    SV *saved_ofs = nullptr;
    SV *saved_ors = nullptr;
    SV *saved_rs = nullptr;

    void SetUp() override
    {
        PPChain::SetUp();
        strcpy(path, "/tmp/tarn_pp_print_XXXXXX");
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        // Only the unique name is wanted; open_out and open_in open the file again by path.
        close(fd);
        tarn_test_main_stash();
        gv = Tarn_gv_fetchpv("main::PPFH", GVarg_ADD, SVt_PVIO);
        Tarn_gv_add_by_type(gv, SVt_PVIO);
        io = GvIOp(gv);
        if (!TL_ofsgv)
            TL_ofsgv = Tarn_gv_fetchpv(",", GVarg_ADD, SVt_PV);
        Tarn_gv_add_by_type(TL_ofsgv, SVt_NULL);
        saved_ofs = GvSV(TL_ofsgv);
        // A fresh undefined scalar stands in for $, so that tests can set it without touching the
        // saved one.
        GvSV(TL_ofsgv) = Tarn_newSV(0);
        saved_ors = TL_ors_sv;
        TL_ors_sv = nullptr;
        saved_rs = TL_rs;
        TL_rs = Tarn_newSVpvn("\n", 1);
    }
    // The test's own separator values are released before the saved pointers go back, because
    // overwriting the pointers first would leak them. Flags and line count belong to the io and
    // not to the open file, so closing does not reset them.
    void TearDown() override
    {
        close_handles();
        SvREFCNT_dec(GvSV(TL_ofsgv));
        GvSV(TL_ofsgv) = saved_ofs;
        SvREFCNT_dec(TL_ors_sv);
        TL_ors_sv = saved_ors;
        SvREFCNT_dec(TL_rs);
        TL_rs = saved_rs;
        IoFLAGS(io) = 0;
        IoLINES(io) = 0;
        unlink(path);
        PPChain::TearDown();
    }
    void close_handles()
    {
        // Both slots may hold the same handle, which must be closed once only.
        if (IoOFP(io) && IoOFP(io) != IoIFP(io))
            Tarn_TarnIO_close(IoOFP(io));
        if (IoIFP(io))
            Tarn_TarnIO_close(IoIFP(io));
        // Cleared slots make a second call do nothing; tests close early to flush, and TearDown
        // closes again.
        IoOFP(io) = IoIFP(io) = nullptr;
    }
    // Only the output slot is filled. A failed ASSERT leaves just this helper, not the test that
    // called it.
    void open_out() { IoOFP(io) = TarnIO_open(path, "w"); ASSERT_TRUE(IoOFP(io)); }
    void open_in(const char *content)
    {
        // The stream is a temporary, destroyed at the end of the statement, so the content is
        // written out before the file is opened for reading.
        std::ofstream(path, std::ios::binary) << content;
        IoIFP(io) = TarnIO_open(path, "r");
        ASSERT_TRUE(IoIFP(io));
    }
    // Reads through a stream of its own and so sees only what the handle has already flushed; the
    // autoflush test depends on that.
    std::string file_text()
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    /* print or say of the items to the test handle (or, with no handle, the selected one). */
    void print_chain(I32 type, std::initializer_list<SV *> items, bool to_handle = true)
    {
        nops = 0;
        pushmark();
        if (to_handle)
            push(MUTABLE_SV(gv));
        for (SV *sv : items)
            push(sv);
        // print and say share one function and are told apart by op_type. OPf_STACKED says that
        // the glob lies first after the mark, ahead of the items.
        op(Tarn_pp_print, nullptr, to_handle ? OPf_STACKED : 0)->op_type = type;
    }
    SV *print(I32 type, std::initializer_list<SV *> items, bool to_handle = true)
    {
        print_chain(type, items, to_handle);
        return run1();
    }

    /* One readline op on the test handle in the given context. */
    SSize_t readline(U8 want)
    {
        nops = 0;
        push(MUTABLE_SV(gv));
        // Slot 1 of the pad is the target, which is why scalar reads are checked in pad[1].
        op(Tarn_pp_readline, nullptr, want, 0, 1)->op_type = OP_READLINE;
        op(note_taint);
        // Cleared before the run, so that a value left by an earlier read cannot pass for this
        // one's.
        tainted_after_read = false;
        return run();
    }
};

TEST_F(PrintOps, SeparatorsGoBetweenItemsAndAtTheEnd)
{
    open_out();
    /* $, undefined: back to back */
    EXPECT_EQ(print(OP_PRINT, {pv("a"), iv(-7), uv(UV_MAX), nv(0.5)}), &TL_sv_yes);
    /* $, = "," writes the separator between each two items only */
    Tarn_sv_setpvn(GvSV(TL_ofsgv), ",", 1);
    EXPECT_EQ(print(OP_PRINT, {pv("x"), pv("y"), pv("z")}), &TL_sv_yes);
    /* $\ follows the items of print */
    TL_ors_sv = Tarn_newSVpvn("|\n", 2);
    EXPECT_EQ(print(OP_PRINT, {pv("p")}), &TL_sv_yes);
    /* say writes a newline in place of $\ */
    EXPECT_EQ(print(OP_SAY, {pv("s"), pv("t")}), &TL_sv_yes);
    // The scalar stays in place but is undefined, a different case from the null pointer the test
    // began with.
    SvOK_off(TL_ors_sv);
    SvOK_off(GvSV(TL_ofsgv));
    EXPECT_EQ(print(OP_PRINT, {pv("u"), pv("v")}), &TL_sv_yes) << "an undefined $\\ writes nothing";
    close_handles();
    // The first print accounts for "a", "-7", "18446744073709551615" and "0.5" run together; the
    // separators appear from the second print on.
    EXPECT_EQ(file_text(), "a-7184467440737095516150.5x,y,zp|\ns,t\nuv");
}

TEST_F(PrintOps, CharactersGoToAByteHandleAsLatin1WhereTheyFit)
{
    open_out();
    SV *const cafe = pv("caf\xc3\xa9");
    SvUTF8_on(cafe);
    EXPECT_EQ(print(OP_PRINT, {cafe}), &TL_sv_yes);

    /* a character above 0xff cannot: its UTF-8 bytes go out unchanged, with a warning */
    SV *const euro = pv("\xe2\x82\xac");
    SvUTF8_on(euro);
    print_chain(OP_PRINT, {euro});
    std::string err;
    // run_caught is used here because the print succeeds and the warning text is needed as well.
    ASSERT_TRUE(run_caught(&err)) << err;
    EXPECT_NE(err.find("Wide character in print"), std::string::npos) << err;
    close_handles();
    // The flagged e-acute shrinks from two bytes to the single byte e9, while the euro sign keeps
    // its three.
    EXPECT_EQ(file_text(), "caf\xe9\xe2\x82\xac");
    EXPECT_EQ(show(cafe), "pv 'caf\xc3\xa9'") << "the printed value keeps its characters";
}

TEST_F(PrintOps, TheResultTakesTheSlotAfterTheMark)
{
    open_out();
    nops = 0;
    push(pv("below"));
    pushmark();
    push(MUTABLE_SV(gv));
    push(pv("one"));
    push(pv("two"));
    op(Tarn_pp_print, nullptr, OPf_STACKED)->op_type = OP_PRINT;
    // The glob and both items collapse into one result, leaving it and "below" on the stack.
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(TL_stack_sp[0], &TL_sv_yes);
    EXPECT_EQ(show(TL_stack_sp[-1]), "pv 'below'");
}

TEST_F(PrintOps, WithoutAHandleThePrintGoesToTheSelectedOne)
{
    open_out();
    GV *const old = TL_defoutgv;
    TL_defoutgv = gv;
    EXPECT_EQ(print(OP_SAY, {pv("default")}, false), &TL_sv_yes);
    // Restored before the file is checked; the EXPECT above does not return on failure, so this
    // line is still reached.
    TL_defoutgv = old;
    close_handles();
    EXPECT_EQ(file_text(), "default\n");
}

TEST_F(PrintOps, AutoflushWritesThroughAfterEachPrint)
{
    open_out();
    TL_ors_sv = Tarn_newSVpvn(";", 1);
    EXPECT_EQ(print(OP_PRINT, {pv("held")}), &TL_sv_yes);
    EXPECT_EQ(file_text(), "") << "buffered until a flush";
    IoFLAGS(io) |= IOf_FLUSH;
    EXPECT_EQ(print(OP_PRINT, {pv("now")}), &TL_sv_yes);
    // "held;" was still in the buffer, so the flush after the second print writes both records.
    EXPECT_EQ(file_text(), "held;now;") << "the items and the record separator are flushed";
}

TEST_F(PrintOps, UnopenedAndInputOnlyHandlesGiveUndefAndEbadf)
{
    errno = 0;
    EXPECT_EQ(print(OP_PRINT, {pv("lost")}), &TL_sv_undef);
    EXPECT_EQ(errno, EBADF);
    // This fills the input slot only, so say finds no output handle and the file must keep its
    // content.
    open_in("data\n");
    errno = 0;
    EXPECT_EQ(print(OP_SAY, {pv("lost")}), &TL_sv_undef);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(file_text(), "data\n");
    /* a glob without any handle */
    GV *const bare = Tarn_gv_fetchpv("main::PPNOIO", GVarg_ADD, SVt_PV);
    nops = 0;
    pushmark();
    push(MUTABLE_SV(bare));
    push(pv("x"));
    op(Tarn_pp_print, nullptr, OPf_STACKED)->op_type = OP_PRINT;
    // Cleared after the chain is built, so that EBADF has to come from the run itself.
    errno = 0;
    EXPECT_EQ(run1(), &TL_sv_undef);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(PrintOps, ScalarReadsGiveOneLineEachThenUndef)
{
    // The last line has no newline; it is still returned and counted as the third.
    open_in("one\ntwo\nlast");
    const char *const expect[] = {"pv 'one\n'", "pv 'two\n'", "pv 'last'"};
    for (const char *e : expect) {
        ASSERT_EQ(readline(OPf_WANT_SCALAR), 1);
        EXPECT_EQ(*TL_stack_sp, pad[1]);
        EXPECT_EQ(show(pad[1]), e);
        EXPECT_TRUE(tainted_after_read) << "lines from a file are tainted data";
    }
    EXPECT_EQ(IoLINES(io), 3);
    EXPECT_TRUE(IoFLAGS(io) & IOf_NOLINE);
    ASSERT_EQ(readline(OPf_WANT_SCALAR), 1);
    EXPECT_EQ(show(*TL_stack_sp), "undef");
    // The read that met the end of the file must not raise the line count.
    EXPECT_EQ(IoLINES(io), 3);
}

TEST_F(PrintOps, ListReadGivesEveryLineAsItsOwnValue)
{
    open_in("a\nbb\nccc\n");
    ASSERT_EQ(readline(OPf_WANT_LIST), 3);
    SV *const first = TL_stack_base[1];
    EXPECT_EQ(show(first), "pv 'a\n'");
    EXPECT_EQ(show(TL_stack_base[2]), "pv 'bb\n'");
    EXPECT_EQ(show(TL_stack_base[3]), "pv 'ccc\n'");
    // Each line needs an SV of its own; one reused target would show the last line in all three
    // places.
    EXPECT_NE(first, TL_stack_base[2]);
    // For "a\n" the length is 2, so the buffer may hold at most 23 bytes.
    EXPECT_LE(SvLEN(first), SvCUR(first) + 21) << "the buffer of a kept line is trimmed";
    EXPECT_EQ(IoLINES(io), 3);
    EXPECT_EQ(readline(OPf_WANT_LIST), 0) << "at the end a list read gives nothing";
}

TEST_F(PrintOps, SlurpingAnEmptyFileGivesOneEmptyString)
{
    SvREFCNT_dec(TL_rs);
    // An undefined record separator makes one read take the whole file. TearDown releases this
    // value in place of the one freed above.
    TL_rs = Tarn_newSV(0);
    open_in("");
    ASSERT_EQ(readline(OPf_WANT_SCALAR), 1);
    EXPECT_EQ(show(pad[1]), "pv ''");
    // The empty string comes once and then undef, so a loop that reads until undef still ends.
    ASSERT_EQ(readline(OPf_WANT_SCALAR), 1);
    EXPECT_EQ(show(pad[1]), "undef");

    close_handles();
    open_in("all\nof\nit");
    // The io is reused for the second file and close_handles leaves its flags alone, so they are
    // reset by hand.
    IoFLAGS(io) = 0;
    ASSERT_EQ(readline(OPf_WANT_SCALAR), 1);
    EXPECT_EQ(show(pad[1]), "pv 'all\nof\nit'");
}

TEST_F(PrintOps, RcatlineAppendsAndKeepsTheTargetAtTheEnd)
{
    open_in("more\n");
    SV *const x = pad[5];
    Tarn_sv_setpvn(x, "start:", 6);
    // Tarn_do_readline is run directly with only the target on the stack, so the handle has to be
    // named here.
    TL_last_in_gv = gv;
    // The first pass appends the line; the second meets the end of the file and must leave the
    // same text.
    for (int i = 0; i < 2; i++) {
        nops = 0;
        push(x);
        op(Tarn_do_readline, nullptr, OPf_WANT_SCALAR | OPf_STACKED)->op_type = OP_RCATLINE;
        ASSERT_EQ(run(), 1);
        EXPECT_EQ(*TL_stack_sp, x);
        EXPECT_EQ(show(x), "pv 'start:more\n'") << (i ? "at the end the target is left alone" : "");
    }
}

TEST_F(PrintOps, ReadlineFindsTheGlobThroughAReference)
{
    open_in("via ref\n");
    nops = 0;
    push(Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(gv))));
    op(Tarn_pp_readline, nullptr, OPf_WANT_SCALAR, 0, 1)->op_type = OP_READLINE;
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(show(pad[1]), "pv 'via ref\n'");
    // The glob itself is remembered, not the reference that led to it.
    EXPECT_EQ(TL_last_in_gv, gv);
}

TEST_F(PrintOps, ReadingAClosedHandleGivesUndefOrNothing)
{
    ASSERT_EQ(readline(OPf_WANT_SCALAR), 1);
    EXPECT_EQ(show(*TL_stack_sp), "undef");
    // The same closed handle gives one undef in scalar context but no values at all in list
    // context.
    EXPECT_EQ(readline(OPf_WANT_LIST), 0);
}

TEST_F(PrintOps, AnUntaintingHandleGivesUntaintedLines)
{
    open_in("clean\n");
    // Set before the read, since the flag decides how the incoming line is marked; without it the
    // scalar reads above were tainted.
    IoFLAGS(io) |= IOf_UNTAINT;
    ASSERT_EQ(readline(OPf_WANT_SCALAR), 1);
    EXPECT_EQ(show(pad[1]), "pv 'clean\n'");
    EXPECT_FALSE(tainted_after_read);
}
