// test_scope.cpp: the interpreter's stacks and their growth, stack sets, context records, the temporaries
// floor, and the save stack: every kind of entry put back by the unwinder, newest first.
#include "stackutil.h"

#include <vector>

// Drives the interpreter's save stack, scope stack, context records, temporaries and stack sets
// through their macros and functions, then compares the global state with what it was. Most
// save-stack tests follow one path: ENTER marks a scope, a save call pushes entries, the state is
// changed, and LEAVE unwinds the entries newest first. Reference counts and TL_sv_count are
// sampled around the scope, so a value leaked or released twice shows up as a difference. Many
// tests change interpreter globals, so they put those back by hand for the tests that follow. The
// later groups check how each stack grows, how sizes that do not fit panic, and how nested stack
// sets are linked and reused.
static AV *new_av(void)
{
    return MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
}

struct Stacks : ForgetOfferedBlock {};

/* ---- Plain locations. ---- */

TEST(SaveStack, PlainLocationsComeBack)
{
    // Most starting values differ, so an entry restored to the wrong variable or with the wrong
    // width fails the checks after LEAVE.
    int i = 1;
    I32 i32 = 2;
    I16 i16 = 3;
    I8 i8 = 4;
    bool b = true;
    long l = 5;
    IV iv = 6;
    SV *sv_a = Tarn_newSViv(1), *sv_b = Tarn_newSViv(2);
    SV *sptr = sv_a;
    // The casts only give the pointers the types the macros need. Nothing here uses sv_a as an
    // array or a hash; the restored addresses are all that is compared.
    AV *aptr = (AV *)sv_a;
    HV *hptr = (HV *)sv_a;
    char buf[2] = "x";
    char *pptr = buf;
    void *vptr = buf;

    const I32 base = TL_savestack_ix;
    ENTER;
    SAVEINT(i);
    SAVEI32(i32);
    SAVEI16(i16);
    SAVEI8(i8);
    SAVEBOOL(b);
    /* The 64-bit kinds are pushed as their compatibility entry points push them. */
    SSCHECK(3);
    // An entry is laid out as old value, address, kind. The kind goes on last so that it comes off
    // first and tells the unwinder how to take the cells below it.
    SSPUSHLONG(l);
    SSPUSHPTR(&l);
    SSPUSHINT(SAVEt_LONG);
    SSCHECK(3);
    SSPUSHIV(iv);
    SSPUSHPTR(&iv);
    SSPUSHINT(SAVEt_IV);
    SAVESPTR(sptr);
    SAVEAPTR(aptr);
    SAVEHPTR(hptr);
    SAVEPPTR(pptr);
    SAVEVPTR(vptr);
    i = i32 = i16 = i8 = 0;
    b = false;
    l = iv = 0;
    sptr = sv_b;
    aptr = nullptr;
    hptr = nullptr;
    pptr = nullptr;
    vptr = nullptr;
    LEAVE;
    // Being back at base shows that each restore took off exactly as many cells as its save had
    // pushed; one cell too many or too few would misread the next entry.
    EXPECT_EQ(TL_savestack_ix, base);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(i32, 2);
    EXPECT_EQ(i16, 3);
    EXPECT_EQ(i8, 4);
    EXPECT_TRUE(b);
    EXPECT_EQ(l, 5);
    EXPECT_EQ(iv, 6);
    EXPECT_EQ(sptr, sv_a);
    EXPECT_EQ((SV *)aptr, sv_a);
    EXPECT_EQ((SV *)hptr, sv_a);
    EXPECT_EQ(pptr, buf);
    EXPECT_EQ(vptr, (void *)buf);
    EXPECT_EQ(SvREFCNT(sv_a), 1u) << "pointer kinds do no counting";
    SvREFCNT_dec(sv_a);
    SvREFCNT_dec(sv_b);
}

TEST(SaveStack, NarrowKindsStoreOnlyTheirLowBits)
{
    I16 i16 = 0;
    I8 i8 = 0;
    ENTER;
    // The value to restore is given directly rather than read from the variable. 0x12345 cut to 16
    // bits is 0x2345, and 0x1ff cut to 8 bits is 0xff, which reads as -1 in a signed I8.
    Tarn_save_pushi32ptr(0x12345, &i16, SAVEt_I16);
    Tarn_save_pushi32ptr(0x1ff, &i8, SAVEt_I8);
    LEAVE;
    EXPECT_EQ(i16, 0x2345);
    EXPECT_EQ(i8, -1);
}

static std::vector<int> g_order;
// The number travels in the pointer argument itself and is cast back here; the pointer is never
// dereferenced.
static void record_order(void *p)
{
    g_order.push_back((int)(intptr_t)p);
}

// Used as a destructor to make the unwinding itself croak halfway through a scope.
static void croaking_restore(void *p)
{
    TARN_UNUSED(p);
    Tarn_croak("a restore that fails");
}

TEST(SaveStack, EntriesAreRestoredNewestFirst)
{
    int x = 1;
    g_order.clear();
    ENTER;
    // Two entries cover x, holding 1 and then 2. Newest first, x goes from 3 to 2 and then to 1;
    // unwinding in push order would leave it at 2.
    SAVEINT(x);
    SAVEDESTRUCTOR(record_order, 1);
    x = 2;
    SAVEINT(x);
    SAVEDESTRUCTOR_X(record_order, 2);
    x = 3;
    SAVEDESTRUCTOR(record_order, 3);
    LEAVE;
    EXPECT_EQ(x, 1) << "the older entry is put back last";
    EXPECT_EQ(g_order, (std::vector<int>{3, 2, 1}));
}

TEST(SaveStack, ScopesUnwindOnlyTheirOwnEntries)
{
    int outer = 1, inner = 10;
    ENTER;
    SAVEINT(outer);
    outer = 2;
    ENTER;
    SAVEINT(inner);
    inner = 20;
    // The inner LEAVE stops at the save stack index its own ENTER recorded, so outer still holds 2
    // until the second LEAVE.
    LEAVE;
    EXPECT_EQ(inner, 10);
    EXPECT_EQ(outer, 2);
    LEAVE;
    EXPECT_EQ(outer, 1);
}

/* ---- Values and their counts. ---- */

TEST(SaveStack, SvrefPutsTheOldValueBackAndReleasesTheNewOne)
{
    const IV count = TL_sv_count;
    SV *old = Tarn_newSViv(7);
    SV *slot = old;
    ENTER;
    // The call puts a new undefined value in the slot and returns that same value. The old value
    // rises to two counts, one of them the entry's, and comes back to one when the entry is
    // consumed.
    SV *fresh = Tarn_save_svref(&slot);
    EXPECT_EQ(slot, fresh);
    EXPECT_NE(fresh, old);
    EXPECT_FALSE(SvOK(fresh));
    EXPECT_EQ(SvREFCNT(old), 2u) << "the entry holds the old value";
    Tarn_sv_setiv(fresh, 8);
    LEAVE;
    EXPECT_EQ(slot, old);
    EXPECT_EQ(SvREFCNT(old), 1u);
    EXPECT_EQ(SvIVX(old), 7);
    SvREFCNT_dec(old);
    EXPECT_EQ(TL_sv_count, count) << "the localised value was freed";
}

TEST(SaveStack, GenericSvrefRestoresWithoutMagic)
{
    const IV count = TL_sv_count;
    SV *a = Tarn_newSViv(1);
    SV *slot = a;
    ENTER;
    // Unlike Tarn_save_svref, this leaves the slot's value in place and only adds a count for the
    // entry. The slot can then be overwritten without a release: a stands at 2, the restore frees
    // the replacement, and a ends at 1.
    SAVEGENERICSV(slot);
    EXPECT_EQ(SvREFCNT(a), 2u);
    slot = Tarn_newSViv(2); /* the slot's count on a now belongs to the entry */
    LEAVE;
    EXPECT_EQ(slot, a);
    EXPECT_EQ(SvREFCNT(a), 1u);
    SvREFCNT_dec(a);
    EXPECT_EQ(TL_sv_count, count);

    // A null slot is a legal thing to save: the restore frees the value 3 put there meanwhile and
    // writes null back.
    SV *none = nullptr;
    ENTER;
    SAVEGENERICSV(none);
    none = Tarn_newSViv(3);
    LEAVE;
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(TL_sv_count, count);
}

TEST(SaveStack, BufferKindsFreeWhatReplacedTheSavedBuffer)
{
    char *keep = Tarn_savepv("old");
    char *p = keep;
    ENTER;
    // The entry remembers the old buffer, so p may be overwritten without freeing it. On LEAVE the
    // buffer found in p is freed and the old one put back.
    SAVEGENERICPV(p);
    p = Tarn_savepv("new");
    LEAVE;
    EXPECT_EQ(p, keep);
    ENTER;
    // Nothing replaces the buffer this time, so the saved and current pointers are equal. Freeing
    // the current one here would leave p dangling and make the Safefree below a second free.
    SAVEGENERICPV(p);
    LEAVE;
    EXPECT_EQ(p, keep) << "the same buffer is neither freed nor replaced";
    Safefree(keep);

    char *shared = strdup("old");
    char *q = shared;
    ENTER;
    // The shared kind is fed strings from strdup and the survivor is released with free, where the
    // previous kind pairs Tarn_savepv with Safefree. The two allocators must not be mixed.
    SAVESHAREDPV(q);
    q = strdup("new");
    LEAVE;
    EXPECT_EQ(q, shared);
    free(shared);

    ENTER;
    // This entry has no variable to restore: it takes over the buffer and releases it at the end
    // of the scope, so the test keeps no pointer to it.
    SAVEFREEPV(Tarn_savepv("freed at scope end"));
    LEAVE;
}

TEST(SaveStack, FreeAndMortaliseTakeTheirCount)
{
    SV *sv = Tarn_newSViv(1);
    SvREFCNT_inc(sv);
    ENTER;
    // The entry takes over one of the two counts without adding its own, so LEAVE brings the value
    // from 2 to 1.
    SAVEFREESV(sv);
    LEAVE;
    EXPECT_EQ(SvREFCNT(sv), 1u);

    const I32 tmps = TL_tmps_ix;
    ENTER;
    // Here the count taken over is not dropped at LEAVE but handed to the temporaries stack, where
    // the value appears as the new top entry with its SvTEMP flag set.
    SAVEMORTALIZESV(sv);
    LEAVE;
    EXPECT_TRUE(SvTEMP(sv));
    EXPECT_EQ(TL_tmps_ix, tmps + 1);
    EXPECT_EQ(TL_tmps_stack[TL_tmps_ix], sv);
    // A count for the test keeps the value alive through the release, which takes it from 2 to 1
    // and clears the temporary mark, so it can still be examined.
    SvREFCNT_inc(sv);
    Tarn_free_tmps();
    EXPECT_EQ(SvREFCNT(sv), 1u);
    EXPECT_FALSE(SvTEMP(sv));
    SvREFCNT_dec(sv);
}

TEST(SaveStack, FlagsStackPositionAndOp)
{
    SV *sv = Tarn_newSViv(1);
    const U32 flags = SvFLAGS(sv);
    ENTER;
    // The second argument is a mask of flags to clear and the third the flags to set, both applied
    // at LEAVE: the integer flags go and the read-only flag appears, whatever the value held in
    // between.
    SAVESETSVFLAGS(sv, SVf_IOK | SVp_IOK, SVf_READONLY);
    LEAVE;
    EXPECT_EQ(SvFLAGS(sv), (flags & ~(U32)(SVf_IOK | SVp_IOK)) | SVf_READONLY);
    SvREADONLY_off(sv);
    SvREFCNT_dec(sv);

    dSP;
    SV **const start = sp;
    ENTER;
    // The position is recorded before the pushes. PUTBACK is needed after them, since PUSHs moves
    // only the local sp and LEAVE would otherwise find TL_stack_sp unmoved and have nothing to
    // undo.
    SAVESTACK_POS();
    EXTEND(SP, 3);
    PUSHs(&TL_sv_yes);
    PUSHs(&TL_sv_no);
    PUTBACK;
    LEAVE;
    EXPECT_EQ(TL_stack_sp, start);

    OP fake{};
    OP *const old = TL_op;
    ENTER;
    // The entry needs only the old pointer and its kind, because this kind itself implies that
    // TL_op is the place to restore.
    Tarn_save_pushptr(TL_op, SAVEt_OP);
    TL_op = &fake;
    LEAVE;
    EXPECT_EQ(TL_op, old);
}

TEST(SaveStack, ItemTakesBackTheCopiedContents)
{
    const IV count = TL_sv_count;
    SV *sv = Tarn_newSVpvn("old", 3);
    ENTER;
    // The contents are saved, not the pointer. sv stays the same value throughout, so other
    // holders of it see "old" with length 3 again after LEAVE, and its own count stays at 1.
    Tarn_save_item(sv);
    Tarn_sv_setpvn(sv, "new value", 9);
    LEAVE;
    EXPECT_STREQ(SvPVX(sv), "old") << "the same value holds the saved contents again";
    EXPECT_EQ(SvCUR(sv), 3u);
    EXPECT_EQ(SvREFCNT(sv), 1u);
    SvREFCNT_dec(sv);
    EXPECT_EQ(TL_sv_count, count) << "the copy's head went with the restore";
}

/* ---- Pads. ---- */

/* A pad of four slots made current, each slot a lexical. */
struct PadFixture : ::testing::Test {
    AV *pad = nullptr;
    AV *oldpad = nullptr;
    SV **oldcurpad = nullptr;
    // Makes a pad current by setting TL_comppad and TL_curpad together, since the second must
    // point at the first one's slots. The previous pair is kept for TearDown, as both are globals
    // shared with other tests.
    void SetUp() override
    {
        oldpad = TL_comppad;
        oldcurpad = TL_curpad;
        pad = new_av();
        for (int i = 0; i < 4; i++) {
            SV *sv = Tarn_newSV(0);
            // The mark makes the value a lexical. The store then hands its single count to the
            // pad, so in the tests below an untouched slot counts as unshared.
            SvFLAGS_on(sv, SVs_PADMY);
            Tarn_av_store(pad, i, sv);
        }
        TL_comppad = pad;
        TL_curpad = AvARRAY(pad);
    }
    void TearDown() override
    {
        TL_comppad = oldpad;
        TL_curpad = oldcurpad;
    }
};

TEST_F(PadFixture, ComppadRestoresThePadAndItsSlots)
{
    AV *other = new_av();
    Tarn_av_push(other, Tarn_newSV(0));
    ENTER;
    SAVECOMPPAD();
    TL_comppad = other;
    // The slot pointer has to follow every change of TL_comppad. After LEAVE both are checked,
    // because a pad restored without its slots would leave TL_curpad pointing into other.
    TL_curpad = AvARRAY(other);
    LEAVE;
    EXPECT_EQ(TL_comppad, pad);
    EXPECT_EQ(TL_curpad, AvARRAY(pad));
    ENTER;
    // TL_comppad is cleared before the save so that null is what gets recorded, while TL_curpad
    // still points at the old slots. The restore must reset both.
    TL_comppad = nullptr;
    SAVECOMPPAD();
    TL_comppad = other;
    LEAVE;
    EXPECT_EQ(TL_comppad, nullptr);
    EXPECT_EQ(TL_curpad, nullptr) << "a null pad has no slots";
    SvREFCNT_dec(other);
}

TEST_F(PadFixture, PadsvAndMortalizePutsTheOldValueBack)
{
    SV *const old = TL_curpad[1];
    ENTER;
    SAVEPADSVANDMORTALIZE(1);
    SV *const fresh = Tarn_newSViv(5);
    TL_curpad[1] = fresh; /* the slot's count on old now belongs to the entry */
    SvREFCNT_dec(old);
    LEAVE;
    EXPECT_EQ(TL_curpad[1], old);
    EXPECT_EQ(SvREFCNT(old), 1u);
    // The replaced value has moved to the temporaries stack rather than being freed, so its flags
    // may still be read here. The release below is what ends it.
    EXPECT_TRUE(SvTEMP(fresh));
    Tarn_free_tmps();
}

TEST_F(PadFixture, ClearsvClearsAnUnsharedLexicalInPlace)
{
    SV *const sv = TL_curpad[0];
    // The lexical starts out stale so that the check after the save has a flag to see cleared.
    SvFLAGS_on(sv, SVs_PADSTALE);
    ENTER;
    SAVECLEARSV(TL_curpad[0]);
    EXPECT_FALSE(SvPADSTALE(sv)) << "saving marks the lexical live";
    Tarn_sv_setpvn(sv, "text", 4);
    SvREADONLY_on(sv);
    LEAVE;
    // With the pad as its only holder, the same head is reused: contents and the read-only flag
    // go, the stale mark comes back and the lexical mark stays.
    EXPECT_EQ(TL_curpad[0], sv);
    EXPECT_FALSE(SvOK(sv));
    EXPECT_FALSE(SvREADONLY(sv));
    EXPECT_TRUE(SvPADSTALE(sv));
    EXPECT_TRUE(SvPADMY(sv));
}

TEST_F(PadFixture, ClearsvReplacesALexicalSomeoneElseHolds)
{
    /* A closure still holds the lexical: it keeps the old one, the pad gets a fresh stale one. */
    SV *const sv = TL_curpad[0];
    SvREFCNT_inc(sv);
    ENTER;
    SAVECLEARSV(TL_curpad[0]);
    Tarn_sv_setiv(sv, 42);
    // The count is 2 on arrival, so clearing in place would wipe the closure's 42. The pad gives
    // up its count instead, leaving 1, and puts a new value in the slot.
    LEAVE;
    EXPECT_NE(TL_curpad[0], sv);
    EXPECT_EQ(SvREFCNT(sv), 1u);
    EXPECT_EQ(SvIVX(sv), 42);
    EXPECT_FALSE(SvOK(TL_curpad[0]));
    // The replacement needs both marks: it is a lexical like the one it replaces, and stale until
    // a scope makes it live again.
    EXPECT_EQ(SvFLAGS(TL_curpad[0]) & (SVs_PADMY | SVs_PADSTALE), (U32)(SVs_PADMY | SVs_PADSTALE));
    SvREFCNT_dec(sv);
}

TEST_F(PadFixture, ClearsvOnArraysAndHashes)
{
    /* An unshared array is emptied in place, a shared one replaced by a new array. */
    AV *lex = new_av();
    SvFLAGS_on(lex, SVs_PADMY);
    Tarn_av_push(lex, Tarn_newSViv(1));
    // The pad owned the scalar in this slot, so it is released before the slot is overwritten; the
    // array's first count then belongs to the pad.
    SvREFCNT_dec(TL_curpad[1]);
    TL_curpad[1] = MUTABLE_SV(lex);
    ENTER;
    SAVECLEARSV(TL_curpad[1]);
    LEAVE;
    EXPECT_EQ(TL_curpad[1], MUTABLE_SV(lex));
    // The length call gives the index of the last element, so -1 means empty.
    EXPECT_EQ(Tarn_av_len(lex), -1);
    SvREFCNT_inc(lex);
    ENTER;
    SAVECLEARSV(TL_curpad[1]);
    LEAVE;
    EXPECT_NE(TL_curpad[1], MUTABLE_SV(lex));
    EXPECT_EQ(SvTYPE(TL_curpad[1]), SVt_PVAV);
    SvREFCNT_dec(lex);

    HV *hlex = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
    SvREFCNT_dec(TL_curpad[2]);
    TL_curpad[2] = MUTABLE_SV(hlex);
    // The extra count makes the hash shared, which forces a replacement. The new value has to be a
    // hash as well, because code using this slot expects the type it had.
    SvREFCNT_inc(hlex);
    ENTER;
    SAVECLEARSV(TL_curpad[2]);
    LEAVE;
    EXPECT_EQ(SvTYPE(TL_curpad[2]), SVt_PVHV);
    EXPECT_NE(TL_curpad[2], MUTABLE_SV(hlex));
    SvREFCNT_dec(hlex);
}

TEST_F(PadFixture, ClearsvRefusesCode)
{
    SV *code = Tarn_newSV_type(SVt_PVCV);
    SvREFCNT_dec(TL_curpad[1]);
    TL_curpad[1] = code;
    ENTER;
    SAVECLEARSV(TL_curpad[1]);
    std::string out;
    // Clearing happens when the scope is left, not when the entry is pushed, so the LEAVE itself
    // is run under the macro that collects the croak's text.
    TARN_CROAK_TEXT(out, LEAVE);
    EXPECT_NE(out.find("panic: leave_scope pad code"), std::string::npos) << out;
}

/* ---- Elements and globs. ---- */

TEST(SaveStack, ArrayElementComesBackAndAdeleteRemovesAgain)
{
    AV *av = new_av();
    SV *old = Tarn_newSViv(1);
    Tarn_av_store(av, 1, old);
    ENTER;
    // Saving puts a new value at index 1 and also takes a count on the array, which keeps it alive
    // until the restore has written the old element back.
    Tarn_save_aelem_flags(av, 1, Tarn_av_fetch(av, 1, 1), SAVEarg_SETMAGIC);
    SV *const fresh = *Tarn_av_fetch(av, 1, 0);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(SvREFCNT(av), 2u);
    Tarn_sv_setiv(fresh, 99);
    LEAVE;
    EXPECT_EQ(*Tarn_av_fetch(av, 1, 0), old);
    EXPECT_EQ(SvREFCNT(old), 1u);
    EXPECT_EQ(SvREFCNT(av), 1u);

    ENTER;
    // The store stretches the array to a last index of 5. Indexes 2 to 4 were never filled, so
    // deleting 5 again shrinks the array back to its last real element, index 1.
    Tarn_av_store(av, 5, Tarn_newSViv(5));
    SAVEADELETE(av, 5);
    LEAVE;
    EXPECT_EQ(Tarn_av_len(av), 1) << "the element made in the scope is deleted again";
    EXPECT_EQ(SvREFCNT(av), 1u);
    SvREFCNT_dec(av);
}

TEST(SaveStack, ElementOfABorrowingArrayKeepsItsCountsBalanced)
{
    SV *elem = Tarn_newSViv(3);
    AV *av = new_av();
    // In this mode the array borrows its elements: elem has one count, the test's own. A restore
    // that treated the array as an owner would leave elem with a count too many or too few.
    AvREIFY_only(av);
    Tarn_av_extend(av, 3);
    AvARRAY(av)[0] = elem;
    AvFILLp(av) = 0;
    ENTER;
    Tarn_save_aelem_flags(av, 0, &AvARRAY(av)[0], SAVEarg_SETMAGIC);
    EXPECT_NE(AvARRAY(av)[0], elem);
    LEAVE;
    EXPECT_EQ(AvARRAY(av)[0], elem);
    EXPECT_FALSE(AvREAL(av));
    EXPECT_EQ(SvREFCNT(elem), 1u);
    // The borrowed element is taken out of the array by hand before the array is released, so that
    // elem is left to its one owner.
    AvFILLp(av) = -1;
    SvREFCNT_dec(av);
    SvREFCNT_dec(elem);
}

TEST(SaveStack, KeepOldRecordsWithoutReplacing)
{
    AV *av = new_av();
    SV *old = Tarn_newSViv(1);
    Tarn_av_store(av, 0, old);
    ENTER;
    // With this flag the old value is recorded but stays in the array. The increment at the
    // deletion below makes up for the array's own count, given up with the element, so that after
    // the restore old has one count, held by the array.
    Tarn_save_aelem_flags(av, 0, Tarn_av_fetch(av, 0, 1), SAVEarg_KEEPOLD);
    EXPECT_EQ(*Tarn_av_fetch(av, 0, 0), old);
    /* delete local: the element goes, its value kept for the restore, which brings it back. */
    SvREFCNT_inc(Tarn_av_delete(av, 0, 0));
    EXPECT_EQ(Tarn_av_len(av), -1);
    Tarn_free_tmps();
    LEAVE;
    EXPECT_EQ(*Tarn_av_fetch(av, 0, 0), old);
    EXPECT_EQ(SvREFCNT(old), 1u);
    SvREFCNT_dec(av);
}

TEST(SaveStack, GlobScalarArrayAndHashAreLocalised)
{
    GV *gv = fake_glob();
    SV *sv = Tarn_newSViv(1);
    AV *av = new_av();
    HV *hv = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
    GvSV(gv) = sv;
    GvAV(gv) = av;
    GvHV(gv) = hv;
    const U32 gvcount = SvREFCNT(gv);
    const IV count = TL_sv_count;

    ENTER;
    // Each call installs an empty replacement in its slot and returns it. All three are pushed in
    // one scope, so the three kinds must unwind side by side on the same glob.
    SV *const nsv = Tarn_save_scalar(gv);
    AV *const nav = Tarn_save_ary(gv);
    HV *const nhv = Tarn_save_hash(gv);
    EXPECT_EQ(GvSV(gv), nsv);
    EXPECT_EQ(GvAV(gv), nav);
    EXPECT_EQ(GvHV(gv), nhv);
    EXPECT_NE(nsv, sv);
    EXPECT_NE(nav, av);
    EXPECT_NE(nhv, hv);
    EXPECT_EQ(SvREFCNT(gv), gvcount + 1) << "only the scalar entry counts the glob";
    // The replacement array gets an element so that the count check after LEAVE covers its
    // contents as well as the array itself.
    Tarn_av_push(nav, Tarn_newSViv(2));
    LEAVE;
    EXPECT_EQ(GvSV(gv), sv);
    EXPECT_EQ(GvAV(gv), av);
    EXPECT_EQ(GvHV(gv), hv);
    EXPECT_EQ(SvREFCNT(sv), 1u);
    EXPECT_EQ(SvREFCNT(av), 1u);
    EXPECT_EQ(SvREFCNT(hv), 1u);
    EXPECT_EQ(SvREFCNT(gv), gvcount);
    EXPECT_EQ(TL_sv_count, count) << "the values installed for the scope are gone";

    /* A borrowing array is made real before it is set aside. */
    SV *elem = Tarn_newSViv(4);
    AV *args = new_av();
    AvREIFY_only(args);
    Tarn_av_extend(args, 3);
    AvARRAY(args)[0] = elem;
    AvFILLp(args) = 0;
    GvAV(gv) = args;
    ENTER;
    Tarn_save_ary(gv);
    // Becoming real means the array now owns a count on its element, which is why elem goes from 1
    // to 2. Set aside without it, the array could be left with a freed element.
    EXPECT_TRUE(AvREAL(args));
    EXPECT_EQ(SvREFCNT(elem), 2u);
    LEAVE;
    EXPECT_EQ(GvAV(gv), args);
    // The glob is pointed back at av first, so that it does not keep a pointer to args once args
    // is released.
    GvAV(gv) = av;
    SvREFCNT_dec(args);
    SvREFCNT_dec(elem);
}

/* A magic kind of the test's own that records each get and set with the localising phase it saw. */
static std::vector<std::pair<char, int>> g_magic_calls;
static int record_get(SV *, MAGIC *)
{
    // TL_localizing is captured at the moment of the call. The test below expects 1 while a new
    // value is being installed and 2 while the old one is put back.
    g_magic_calls.push_back({'g', TL_localizing});
    return 0;
}
static int record_set(SV *, MAGIC *)
{
    g_magic_calls.push_back({'s', TL_localizing});
    return 0;
}
static const MGVTBL record_vtbl = {record_get, record_set, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(SaveStack, LocalisedMagicalScalarRunsSetMagicOnceEachWay)
{
    GV *gv = fake_glob();
    SV *sv = Tarn_newSViv(5);
    // The vtable's get and set slots record their calls, so saving and restoring this scalar
    // leaves a trace in g_magic_calls.
    Tarn_sv_magicext(sv, nullptr, '~', &record_vtbl, nullptr, 0);
    ASSERT_TRUE(SvSMAGICAL(sv));
    GvSV(gv) = sv;
    g_magic_calls.clear();
    ENTER;
    SV *const nsv = Tarn_save_scalar(gv);
    EXPECT_NE(nsv, sv);
    EXPECT_NE(Tarn_mg_find(nsv, '~'), nullptr) << "the variable's magic stays with the variable";
    EXPECT_EQ(g_magic_calls, (std::vector<std::pair<char, int>>{{'g', 1}, {'s', 1}}))
        << "the old value is read once, the new one set once, both while localising";
    EXPECT_EQ(TL_localizing, 0);
    // Emptied between the phases so that the calls made by LEAVE are compared on their own.
    g_magic_calls.clear();
    LEAVE;
    EXPECT_EQ(GvSV(gv), sv);
    Tarn_free_tmps(); /* the read held the value as a temporary */
    EXPECT_EQ(SvREFCNT(sv), 1u);
    EXPECT_EQ(g_magic_calls, (std::vector<std::pair<char, int>>{{'s', 2}}))
        << "putting the old value back sets it once, marked as a restore";
    EXPECT_EQ(TL_localizing, 0);
}

TEST(SaveStack, HashElementComesBackAndDeleteRemovesAgain)
{
    HV *hv = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
    SV *old = Tarn_newSViv(1);
    hv_store(hv, "k", 1, old, 0);
    SV *key = Tarn_newSVpvn("k", 1);
    ENTER;
    // The fetch asks for the slot itself, which the save call needs in order to put a new value in
    // it. As with arrays, the entry also counts its container until the restore.
    Tarn_save_helem_flags(hv, key, hv_fetch(hv, "k", 1, 1), SAVEarg_SETMAGIC);
    SV *const fresh = *hv_fetch(hv, "k", 1, 0);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(SvREFCNT(hv), 2u);
    Tarn_sv_setiv(fresh, 5);
    LEAVE;
    EXPECT_EQ(*hv_fetch(hv, "k", 1, 0), old);
    EXPECT_EQ(SvREFCNT(old), 1u);
    EXPECT_EQ(SvREFCNT(hv), 1u);
    SvREFCNT_dec(key);

    /* A key made inside the scope goes again, by bytes or by a key value. */
    ENTER;
    hv_store(hv, "new", 3, Tarn_newSViv(2), 0);
    // The entry takes over the copied key bytes, so the test does not free them. The key value
    // used for the second entry keeps the test's own count, released at the end.
    SAVEDELETE(hv, Tarn_savepv("new"), 3);
    SV *keysv = Tarn_newSVpvn("other", 5);
    hv_store_ent(hv, keysv, Tarn_newSViv(3), 0);
    SAVEHDELETE(hv, keysv);
    EXPECT_TRUE(hv_exists(hv, "new", 3));
    EXPECT_TRUE(hv_exists_ent(hv, keysv, 0));
    LEAVE;
    EXPECT_FALSE(hv_exists(hv, "new", 3));
    EXPECT_FALSE(hv_exists_ent(hv, keysv, 0));
    EXPECT_TRUE(hv_exists(hv, "k", 1));
    EXPECT_EQ(SvREFCNT(hv), 1u);
    SvREFCNT_dec(keysv);
    SvREFCNT_dec(hv);
}

TEST(SaveStack, HintsHashAndChainComeBack)
{
    GV *const oldhintgv = TL_hintgv;
    const U32 oldhints = TL_hints;
    struct refcounted_he *const oldchain = TL_compiling.cop_hints_hash;
    TL_hintgv = fake_glob();
    HV *hh = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
    hv_store(hh, "pragma", 6, Tarn_newSViv(1), 0);
    GvHV(TL_hintgv) = hh;
    // This bit is what makes SAVEHINTS set the hash aside and install a copy. HintBitsComeBack
    // saves without it and finds the same hash still in place.
    TL_hints = HINT_LOCALIZE_HH;
    SV *key = Tarn_sv_2mortal(Tarn_newSVpvn("pragma", 6));
    struct refcounted_he *const chain =
        Tarn_refcounted_he_new(nullptr, key, Tarn_sv_2mortal(Tarn_newSViv(1)));
    TL_compiling.cop_hints_hash = chain;

    ENTER;
    SAVEHINTS();
    EXPECT_EQ(chain->refcounted_he_refcnt, 2u) << "the entry holds the chain too";
    HV *const copy = GvHV(TL_hintgv);
    EXPECT_NE(copy, hh) << "the block works on a copy of the hints hash";
    EXPECT_TRUE(hv_exists(copy, "pragma", 6));
    /* The block adds a hint: a new node in front, taking over the compiling statement's count. */
    TL_compiling.cop_hints_hash = Tarn_refcounted_he_new(
        chain, Tarn_sv_2mortal(Tarn_newSVpvn("more", 4)), Tarn_sv_2mortal(Tarn_newSViv(2)));
    TL_hints |= HINT_INTEGER;
    LEAVE;
    EXPECT_EQ(TL_hints, (U32)HINT_LOCALIZE_HH);
    EXPECT_EQ(GvHV(TL_hintgv), hh);
    EXPECT_EQ(TL_compiling.cop_hints_hash, chain);
    // Inside the block the chain had two counts, the entry's and that of the new node in front of
    // it. Freeing the node drops one; the other passes back to TL_compiling.
    EXPECT_EQ(chain->refcounted_he_refcnt, 1u) << "the block's node is gone, the saved chain back as it was";

    Tarn_refcounted_he_free(chain);
    Tarn_free_tmps();
    TL_compiling.cop_hints_hash = oldchain;
    TL_hints = oldhints;
    TL_hintgv = oldhintgv;
}

TEST(SaveStack, ArrayBaseComesBackIntoTheHints)
{
    /* Another statement gets a "$[" node in front of its chain. */
    COP cop{};
    ENTER;
    // The entry is pushed directly with a base of 1 that the statement never had, so the restore
    // has to build the node and set the hint bit from nothing.
    Tarn_save_pushi32ptr(1, &cop, SAVEt_ARYBASE);
    LEAVE;
    EXPECT_TRUE(cop.cop_hints & HINT_ARYBASE);
    // A missing key comes back as the placeholder rather than null, so that is tested before the
    // value is read.
    SV *base = Tarn_refcounted_he_fetch(cop.cop_hints_hash, nullptr, "$[", 2, 0, 0);
    ASSERT_NE(base, &TL_sv_placeholder);
    EXPECT_EQ(SvIV(base), 1);
    Tarn_refcounted_he_free(cop.cop_hints_hash);

    /* The statement being compiled keeps it in the hints hash. */
    GV *const oldhintgv = TL_hintgv;
    const U32 oldhints = TL_hints;
    const U32 oldcophints = TL_compiling.cop_hints;
    TL_hintgv = fake_glob();
    GvHV(TL_hintgv) = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
    TL_hints = 0;
    ENTER;
    // Passing the address of TL_compiling selects the other path, where the base goes into the
    // hash of TL_hintgv and the bit is set in TL_hints as well as in the statement.
    Tarn_save_pushi32ptr(3, &TL_compiling, SAVEt_ARYBASE);
    LEAVE;
    EXPECT_TRUE(TL_hints & HINT_ARYBASE);
    EXPECT_TRUE(TL_compiling.cop_hints & HINT_ARYBASE);
    SV **svp = hv_fetch(GvHV(TL_hintgv), "$[", 2, 0);
    ASSERT_NE(svp, nullptr);
    EXPECT_EQ(SvIV(*svp), 3);
    Tarn_free_tmps();
    TL_compiling.cop_hints = oldcophints;
    TL_hints = oldhints;
    TL_hintgv = oldhintgv;
}

/* A glob of no package, as the glob area makes them. */
static GV *named_glob(const char *name)
{
    // An empty scalar head is turned into a glob with no stash. The caller owns its one count.
    GV *gv = MUTABLE_GV(Tarn_newSV(0));
    Tarn_gv_init(gv, nullptr, name, strlen(name), 0);
    return gv;
}

TEST(SaveStack, GlobBodyIsSharedOrReplacedForTheScope)
{
    GV *gv = named_glob("scope_gp");
    SV *sv = Tarn_newSViv(1);
    GvSV(gv) = sv;
    GP *const gp = GvGP(gv);
    const U32 gvcount = SvREFCNT(gv);

    /* Shared: the entry holds one more count on the same body, and the glob is marked as localised. */
    ENTER;
    Tarn_save_gp(gv, 0);
    EXPECT_EQ(GvGP(gv), gp);
    EXPECT_EQ(gp->gp_refcnt, 2u);
    EXPECT_TRUE(GvFLAGS(gv) & GVf_INTRO);
    LEAVE;
    EXPECT_EQ(GvGP(gv), gp);
    EXPECT_EQ(gp->gp_refcnt, 1u);
    EXPECT_EQ(SvREFCNT(gv), gvcount);
    // The mark is cleared by hand so that the emptied case below starts from a plain glob.
    GvFLAGS(gv) &= ~(U32)GVf_INTRO;

    /* Emptied: a new body for the scope, whose contents go with it. */
    const IV count = TL_sv_count;
    ENTER;
    // The second argument asks for a new, empty body. It names this glob as its own through GvEGV,
    // and LEAVE releases it together with the scalar stored in it, which is why TL_sv_count comes
    // out even.
    Tarn_save_gp(gv, 1);
    EXPECT_NE(GvGP(gv), gp);
    EXPECT_EQ(GvSV(gv), nullptr);
    EXPECT_EQ(GvEGV(gv), gv);
    GvSV(gv) = Tarn_newSViv(2);
    LEAVE;
    EXPECT_EQ(GvGP(gv), gp);
    EXPECT_EQ(GvSV(gv), sv);
    EXPECT_EQ(SvREFCNT(sv), 1u);
    EXPECT_EQ(TL_sv_count, count);
    EXPECT_EQ(SvREFCNT(gv), gvcount);
    SvREFCNT_dec(gv);
}

TEST(SaveStack, NogvDestroysTheGlobsContents)
{
    GV *gv = named_glob("scope_nogv");
    SV *sv = Tarn_newSViv(1);
    // The scalar holds two counts, the glob's and the test's, so that it outlives the glob's body
    // and the drop from 2 to 1 can be seen.
    GvSV(gv) = SvREFCNT_inc(sv);
    ENTER;
    Tarn_save_pushptr(gv, SAVEt_NOGV);
    LEAVE;
    EXPECT_EQ(SvREFCNT(sv), 1u) << "the body went, and with it its count on the scalar";
    EXPECT_TRUE(SvIS_FREED(gv)) << "the head is left ready to be freed";
    SvREFCNT_dec(sv);
}

/* ---- Stacks switched and recorded. ---- */

TEST(SaveStack, CurstackSwitchesBackAndKeepsTheDepthReached)
{
    AV *const from = TL_curstack;
    dSP;
    // The depth is kept as a distance from the base, since a pointer into one stack means nothing
    // once another is current.
    const SSize_t depth = sp - TL_stack_base;
    AV *to = new_av();
    // An argument stack does not own what is pushed on it. Slot 0 holds an undefined value as a
    // base, so a fill of 0 means an empty stack.
    AvREAL_off(to);
    Tarn_av_extend(to, 7);
    AvARRAY(to)[0] = &TL_sv_undef;
    AvFILLp(to) = 0;

    ENTER;
    SAVESWITCHSTACK(from, to);
    EXPECT_EQ(TL_curstack, to);
    EXPECT_EQ(TL_curstackinfo->args, to);
    EXPECT_EQ(AvFILLp(from), depth);
    // The local sp still points into the old stack after the switch and must be reloaded, or the
    // pushes would land in the wrong array.
    SPAGAIN;
    PUSHs(&TL_sv_yes);
    PUSHs(&TL_sv_no);
    PUTBACK;
    LEAVE;
    EXPECT_EQ(TL_curstack, from);
    EXPECT_EQ(TL_curstackinfo->args, from);
    EXPECT_EQ(TL_stack_sp - TL_stack_base, depth);
    // Slot 0 plus two pushes gives a fill of 2, written when the scope switched back.
    EXPECT_EQ(AvFILLp(to), 2) << "the depth reached stays as the fill of the array switched to";
    AvFILLp(to) = -1;
    SvREFCNT_dec(to);
}

TEST(SaveStack, ContextStackFloorIsLocalised)
{
    const I32 ix = CXINC;
    cxstack[ix].cx_blk.saved_sp = 5;
    ENTER;
    SAVECXSTACKPOS(ix);
    cxstack[ix].cx_blk.saved_sp = 9;
    LEAVE;
    EXPECT_EQ(cxstack[ix].cx_blk.saved_sp, 5);
    cxstack_ix--;
}

TEST(SaveStack, MatchStateComesBackWhole)
{
    const struct match_state before = TL_reg_state;
    char **starts;
    Newx(starts, 4, char *);
    TL_reg_state.open_starts = starts;
    TL_reg_state.pos_cache = nullptr;
    TL_reg_state.match_flags = 1;
    TL_reg_state.paren_count = 3;

    ENTER;
    // Room is made for the whole structure plus one cell for the kind. The structure is copied raw
    // into the cells and the index moved past it by hand before the kind is pushed on top.
    SSCHECK(SAVESTACK_ALLOC_FOR_RE_SAVE_STATE + 1);
    Copy(&TL_reg_state, TL_savestack + TL_savestack_ix, 1, struct match_state);
    TL_savestack_ix += (I32)SAVESTACK_ALLOC_FOR_RE_SAVE_STATE;
    SSPUSHINT(SAVEt_REG_STATE);
    /* The engine runs again meanwhile and allocates buffers of its own. */
    Newx(TL_reg_state.open_starts, 8, char *);
    // The pointer to the first buffer can be overwritten because the copy on the save stack still
    // holds it; LEAVE brings it back and the test frees it.
    Newx(TL_reg_state.pos_cache, 16, char);
    TL_reg_state.match_flags = 8;
    TL_reg_state.paren_count = 7;
    LEAVE;
    EXPECT_EQ(TL_reg_state.open_starts, starts);
    EXPECT_EQ(TL_reg_state.pos_cache, nullptr);
    EXPECT_EQ(TL_reg_state.match_flags, 1u);
    EXPECT_EQ(TL_reg_state.paren_count, 3u);
    Safefree(starts);
    TL_reg_state = before;
}

TEST(SaveStack, CompilingWarningsBitsComeBack)
{
    STRLEN *const before = TL_compiling.cop_warnings;
    // The markers are small integers stored as pointers, not memory. The two scopes cover both
    // directions: a marker saved and a real block in its place, then a real block saved and a
    // marker in its place.
    TL_compiling.cop_warnings = (STRLEN *)8; /* the "all" marker */
    ENTER;
    SAVECOPWARNINGS(&TL_compiling);
    TL_compiling.cop_warnings = (STRLEN *)malloc(16);
    LEAVE;
    EXPECT_EQ(TL_compiling.cop_warnings, (STRLEN *)8);

    STRLEN *const bits = (STRLEN *)malloc(16);
    TL_compiling.cop_warnings = bits;
    ENTER;
    SAVECOPWARNINGS(&TL_compiling);
    TL_compiling.cop_warnings = (STRLEN *)16; /* the "none" marker, never freed */
    LEAVE;
    EXPECT_EQ(TL_compiling.cop_warnings, bits);
    free(bits);
    TL_compiling.cop_warnings = before;
}

TEST(SaveStack, HintBitsComeBack)
{
    GV *const oldhintgv = TL_hintgv;
    TL_hintgv = fake_glob();
    HV *hh = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
    GvHV(TL_hintgv) = hh;
    const U32 oldhints = TL_hints;
    TL_hints = 0x100;
    ENTER;
    SAVEHINTS();
    TL_hints = 0x2;
    LEAVE;
    EXPECT_EQ(TL_hints, 0x100u);
    EXPECT_EQ(GvHV(TL_hintgv), hh) << "the hints hash stays when it was not localised";
    EXPECT_EQ(TL_compiling.cop_hints_hash, nullptr);
    TL_hints = oldhints;
    TL_hintgv = oldhintgv;
}

TEST(SaveStack, ArrayBaseZeroWithoutTheHintChangesNothing)
{
    COP cop{};
    cop.cop_hints = 0x100;
    ENTER;
    // A base of zero on a statement without the hint is already the default, so the restore adds
    // no node and sets no bit.
    Tarn_save_pushi32ptr(0, &cop, SAVEt_ARYBASE);
    LEAVE;
    EXPECT_EQ(cop.cop_hints, 0x100u);
    EXPECT_EQ(cop.cop_hints_hash, nullptr);
}

TEST(SaveStack, ReservedAndEngineBlocksAreSkippedWhole)
{
    g_order.clear();
    ENTER;
    SAVEDESTRUCTOR(record_order, 1);
    const I32 ix = TL_savestack_ix;
    // The reservation is returned as a byte offset, not a pointer, because the save stack may move
    // when it grows. SSPTR turns the offset into an address at the time of use.
    const I32 off = SSNEW(20);
    EXPECT_EQ(off, ix * (I32)sizeof(ANY));
    EXPECT_EQ(TL_savestack_ix, ix + 3 + 2) << "20 bytes take three cells, then the count and the kind";
    memset(SSPTR(off, char *), 0x55, 20);
    const I32 aligned = SSNEWa(24, 16);
    EXPECT_EQ(aligned % 16, 0);
    memset(SSPTR(aligned, char *), 0x66, 24);
    /* An engine block: cells the scope unwinder never reads, then their count and the kind. */
    SSCHECK(7);
    // The filler cells hold a valid kind on purpose. An unwinder that stepped into the block
    // instead of skipping five cells would take them for destructor entries.
    for (int i = 0; i < 5; i++)
        SSPUSHINT(SAVEt_DESTRUCTOR);
    SSPUSHINT(5);
    SSPUSHINT(SAVEt_REGCONTEXT);
    SAVEDESTRUCTOR(record_order, 2);
    LEAVE;
    EXPECT_EQ(g_order, (std::vector<int>{2, 1}));
}

/* Pushes an entry in a scope of its own and leaves it; returns what the croak said. */
static std::string croak_of_scope(void (*push)(void))
{
    // A croak leaves by a jump, past the rest of LEAVE, so the scope depth is noted first and put
    // back for the next caller.
    const I32 scopes = TL_scopestack_ix;
    std::string out;
    TARN_CROAK_TEXT(out, {
        ENTER;
        push();
        LEAVE;
    });
    TL_scopestack_ix = scopes;
    return out;
}

/* ---- The unwinder itself. ---- */

/* An entry that is nothing but a kind cell. */
static int g_kind;
static void push_kind(void)
{
    SSCHECK(1);
    SSPUSHINT(g_kind);
}

TEST(LeaveScope, CorruptIndexAndUnknownKindsPanic)
{
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_leave_scope(-2));
    EXPECT_NE(out.find("panic: corrupt saved stack index"), std::string::npos) << out;

    // The kinds tried are one past the last, one far beyond it and a negative one, so both ends of
    // the range are covered.
    for (int kind : {SAVEt_LAST + 1, 1000, -1}) {
        g_kind = kind;
        out = croak_of_scope(push_kind);
        EXPECT_NE(out.find("panic: leave_scope inconsistency"), std::string::npos) << kind << ": " << out;
    }
    // The bad cell is gone even though it caused a panic; left on the stack, it would panic again
    // at the next unwinding.
    EXPECT_EQ(TL_savestack_ix, 0);
}

static bool g_seen_tainted;
// Records the flag as the restore finds it, then leaves it set or clear according to whether the
// argument is null.
static void see_taint(void *set)
{
    g_seen_tainted = TL_tainted;
    TL_tainted = set != nullptr;
}

TEST(LeaveScope, TaintFlagIsClearedPerEntryAndRememberedAcross)
{
    TL_tainted = true;
    ENTER;
    SAVEDESTRUCTOR(see_taint, nullptr);
    LEAVE;
    EXPECT_FALSE(g_seen_tainted) << "each restore starts untainted";
    EXPECT_TRUE(TL_tainted) << "the caller's taint comes back";

    TL_tainted = false;
    ENTER;
    SAVEDESTRUCTOR(see_taint, (void *)1);
    LEAVE;
    EXPECT_FALSE(TL_tainted) << "a restore's taint does not leak out";

    TL_tainted = true;
    Tarn_leave_scope(TL_savestack_ix);
    // The current index, or one above it, asks for nothing to be unwound, so the caller's flag
    // must come through untouched.
    Tarn_leave_scope(TL_savestack_ix + 5);
    EXPECT_TRUE(TL_tainted) << "nothing to unwind keeps the flag";
    TL_tainted = false;
}

static int g_nested;
static void nested_scope(void *p)
{
    /* Code run by a restore localises and leaves a scope of its own. */
    ENTER;
    // This scope uses the same save stack that is being unwound around it. g_nested goes from 7 to
    // 100 and back, and the value written through p after LEAVE is therefore 7.
    SAVEINT(g_nested);
    g_nested = 100;
    LEAVE;
    *(int *)p = g_nested;
}

TEST(LeaveScope, DestructorMayUseScopesOfItsOwn)
{
    int seen = 0, below = 1;
    g_nested = 7;
    ENTER;
    // Pushed before the destructor, this entry is reached only after the nested scope has pushed
    // and popped on the same stack, so the outer unwinding must still find its place.
    SAVEINT(below);
    SAVEDESTRUCTOR_X(nested_scope, &seen);
    below = 2;
    LEAVE;
    EXPECT_EQ(seen, 7) << "the nested scope unwound only its own entry";
    EXPECT_EQ(g_nested, 7);
    EXPECT_EQ(below, 1) << "the entry below the destructor was still restored";
}

TEST(LeaveScope, AFailingRestoreLeavesTheRestForTheNextUnwinding)
{
    int below = 1, above = 10;
    g_order.clear();
    const I32 scopes = TL_scopestack_ix;
    std::string out;
    // Newest first, above is restored, then the second destructor croaks. Its entry must already
    // be off the stack by then, or the unwinding started by the croak would run it again and fail
    // again.
    TARN_CROAK_TEXT(out, {
        ENTER;
        SAVEINT(below);
        SAVEDESTRUCTOR(record_order, 1);
        SAVEDESTRUCTOR(croaking_restore, 0);
        SAVEINT(above);
        below = 2;
        above = 20;
        LEAVE;
    });
    EXPECT_NE(out.find("a restore that fails"), std::string::npos) << out;
    /* The croak's own unwinding went on from the entry below the failing one. */
    EXPECT_EQ(above, 10);
    EXPECT_EQ(below, 1);
    EXPECT_EQ(g_order, (std::vector<int>{1}));
    TL_scopestack_ix = scopes;
}

/* ---- Growth of the stacks. ---- */

TEST_F(Stacks, MarkStackGrowsByHalfAndSkipsItsFirstEntry)
{
    ASSERT_EQ(TL_markstack_ptr, TL_markstack);
    const IV size = TL_markstack_max - TL_markstack;
    dSP;
    // Entry 0 is skipped, so a stack of 32 is full after 31 marks. The next push grows it to 48
    // and lands at index 32.
    for (IV i = 1; i < size; i++)
        PUSHMARK(SP);
    EXPECT_EQ(TL_markstack_max - TL_markstack, size) << "the first entry is never used";
    PUSHMARK(SP);
    EXPECT_EQ(TL_markstack_max - TL_markstack, size * 3 / 2);
    EXPECT_EQ(TL_markstack_ptr - TL_markstack, size);
    EXPECT_EQ(TOPMARK, (I32)(SP - TL_stack_base));
    // One mark was pushed for each of the size - 1 free entries and one more after growth, so size
    // pops bring the stack back to empty.
    for (IV i = 0; i < size; i++)
        (void)POPMARK;
    EXPECT_EQ(TL_markstack_ptr, TL_markstack);
    if (size == 32) {
        EXPECT_EQ(TL_markstack_max - TL_markstack, 48);
    }
}

TEST_F(Stacks, ContextRecordsGrowByHalfPlusOneAndReadAsAB)
{
    ASSERT_EQ(cxstack_ix, -1);
    const I32 records = cxstack_max + 1;
    // cxstack_max is the last usable index, hence the + 1 for a count. With 101 records, indexes 0
    // to 100 fit without growth; the next gives 100 * 3 / 2 + 1 = 151.
    for (I32 i = 0; i < records; i++)
        EXPECT_EQ(CXINC, i);
    EXPECT_EQ(cxstack_max + 1, records);
    EXPECT_EQ(CXINC, records);
    EXPECT_EQ(cxstack_max + 1, (records - 1) * 3 / 2 + 1);
    if (records == 101) {
        EXPECT_EQ(cxstack_max + 1, 151);
    }
    // Record number records has just been handed out, so the one after it is the first untouched
    // one. New records are filled with 0xAB rather than zero, so a field must be set before it is
    // read.
    const U8 *bytes = (const U8 *)&cxstack[records + 1];
    for (size_t i = 0; i < sizeof(CX_FRAME); i++)
        EXPECT_EQ(bytes[i], 0xAB);
    cxstack_ix = -1;
}

TEST_F(Stacks, TemporariesGrowInStepsOf128Then512)
{
    if (TL_tmps_max < 512) {
        Tarn_tmps_grow(1);
        EXPECT_EQ(TL_tmps_max, TL_tmps_ix + 128 + 1) << "room for 128 more";
    }
    // A request larger than the step is met exactly. The limit is worked out from the index in
    // use, not from the old limit, so the small request that follows gives index + 513 although
    // the limit stood at index + 601.
    Tarn_tmps_grow(600);
    EXPECT_EQ(TL_tmps_max, TL_tmps_ix + 601);
    Tarn_tmps_grow(1);
    EXPECT_EQ(TL_tmps_max, TL_tmps_ix + 512 + 1) << "once 512 are in use, each growth adds 512";
}

TEST_F(Stacks, SaveAndScopeStacksGrowByHalf)
{
    const I32 max = TL_savestack_max;
    Tarn_savestack_grow();
    EXPECT_EQ(TL_savestack_max, max * 3 / 2 + 4);
    // With an explicit count the limit is the current index plus that count, whatever it was
    // before.
    Tarn_savestack_grow_cnt(10);
    EXPECT_EQ(TL_savestack_max, TL_savestack_ix + 10);

    /* Entries beyond the end grow the stack as they are pushed. */
    std::vector<int> ints(2000, 1);
    ENTER;
    for (int &i : ints) {
        SAVEINT(i);
        i = 0;
    }
    EXPECT_GE(TL_savestack_max, TL_savestack_ix);
    LEAVE;
    for (int i : ints)
        ASSERT_EQ(i, 1);

    const I32 scopes = TL_scopestack_ix;
    I32 smax = TL_scopestack_max;
    for (int i = 0; i < 200; i++) {
        // Whether the stack is full is noted before ENTER, because the growth happens inside it. A
        // limit of 32, for instance, becomes 48.
        const bool full = TL_scopestack_ix == TL_scopestack_max;
        ENTER;
        if (full) {
            EXPECT_EQ(TL_scopestack_max, smax * 3 / 2);
            smax = TL_scopestack_max;
        }
    }
    for (int i = 0; i < 200; i++)
        LEAVE;
    EXPECT_EQ(TL_scopestack_ix, scopes);
}

TEST_F(Stacks, ArgumentStackGetsHeadroomBeyondTheRequest)
{
    dSP;
    const SSize_t depth = sp - TL_stack_base;
    // The stack may move here, so the macro also reloads the local SP; positions are compared as
    // depths from the base. The array gets at least 128 slots more than were asked for.
    EXTEND(SP, 1000);
    EXPECT_EQ(SP - TL_stack_base, depth);
    EXPECT_EQ(TL_stack_sp, SP);
    EXPECT_GE(AvMAX(TL_curstack), depth + 1000 + 128);
    EXPECT_EQ(TL_stack_max, TL_stack_base + AvMAX(TL_curstack));
    SV **const base = TL_stack_base;
    EXTEND(SP, 10);
    EXPECT_EQ(TL_stack_base, base) << "enough room: nothing moves";

    /* Room counted from a position below the top: the top keeps its depth when the stack moves. */
    PUSHs(&TL_sv_yes);
    PUSHs(&TL_sv_no);
    // The request exceeds the whole capacity, so the stack has to grow wherever the counting
    // starts.
    const SSize_t need = AvMAX(TL_curstack) + 5000;
    EXTEND(SP - 2, need);
    EXPECT_NE(TL_stack_base, base);
    EXPECT_EQ(SP - TL_stack_base, depth + 2);
    EXPECT_EQ(*SP, &TL_sv_no);
    EXPECT_GE(TL_stack_max - (SP - 2), need);
    // The two pushed values are dropped by depth, since a pointer taken before the move would be
    // stale.
    TL_stack_sp = TL_stack_base + depth;
}

TEST_F(Stacks, SizesThatDoNotFitPanic)
{
    const I32 scopes = TL_scopestack_ix;
    std::string out;
    dSP;
    // A negative count and counts too large for the index or the byte size end in the same panic,
    // here and for the save stack, the temporaries and block reservations.
    TARN_CROAK_TEXT(out, Tarn_stack_grow(sp, sp, -1));
    EXPECT_NE(out.find("panic: memory wrap"), std::string::npos) << out;
    TARN_CROAK_TEXT(out, Tarn_stack_grow(sp, sp, (SSize_t)I32_MAX));
    EXPECT_NE(out.find("panic: memory wrap"), std::string::npos) << out;
    TARN_CROAK_TEXT(out, {
        int x = 0;
        ENTER;
        SAVEINT(x);
        Tarn_savestack_grow_cnt(I32_MAX);
    });
    EXPECT_NE(out.find("panic: memory wrap"), std::string::npos) << out;
    TARN_CROAK_TEXT(out, Tarn_tmps_grow((SSize_t)IV_MAX / 2));
    EXPECT_NE(out.find("panic: memory wrap"), std::string::npos) << out;
    TARN_CROAK_TEXT(out, Tarn_save_alloc(-1, 0));
    EXPECT_NE(out.find("panic: memory wrap"), std::string::npos) << out;
    // The ENTER above the failing growth was never matched by a LEAVE, so the depth is reset by
    // hand.
    TL_scopestack_ix = scopes;
}

/* ---- Temporaries. ---- */

TEST(Temporaries, FloorIsRaisedForAScopeAndRestored)
{
    const I32 floor = TL_tmps_floor;
    SV *outer = Tarn_sv_2mortal(Tarn_newSViv(1));
    // The extra count belongs to the test, so the value stays readable after its temporary is
    // released: 2 means not yet released, 1 means released.
    SvREFCNT_inc(outer);
    ENTER;
    SAVETMPS;
    EXPECT_EQ(TL_tmps_floor, TL_tmps_ix);
    SV *inner = Tarn_sv_2mortal(Tarn_newSViv(2));
    SvREFCNT_inc(inner);
    // Only entries above the raised floor are released, so inner drops to 1 while outer stays at
    // 2. Without SAVETMPS a callee would free temporaries its caller still uses.
    FREETMPS;
    EXPECT_EQ(SvREFCNT(inner), 1u) << "the scope's own temporary is released";
    EXPECT_EQ(SvREFCNT(outer), 2u) << "the caller's temporary survives";
    LEAVE;
    EXPECT_EQ(TL_tmps_floor, floor);
    Tarn_free_tmps();
    EXPECT_EQ(SvREFCNT(outer), 1u);
    SvREFCNT_dec(inner);
    SvREFCNT_dec(outer);
}

TEST(Temporaries, ReleaseSkipsEmptyAndImmortalEntries)
{
    const I32 ix = TL_tmps_ix;
    // The two stores below write straight into the array and do not grow it, so room for them and
    // for the mortal is made first.
    if (TL_tmps_ix + 3 >= TL_tmps_max)
        Tarn_tmps_grow(3);
    TL_tmps_stack[++TL_tmps_ix] = nullptr;
    TL_tmps_stack[++TL_tmps_ix] = &TL_sv_undef;
    SV *sv = Tarn_sv_2mortal(Tarn_newSViv(1));
    SvREFCNT_inc(sv);
    const U32 undefcount = SvREFCNT(&TL_sv_undef);
    Tarn_free_tmps();
    EXPECT_EQ(TL_tmps_ix, TL_tmps_floor);
    EXPECT_LE(TL_tmps_ix, ix);
    EXPECT_EQ(SvREFCNT(&TL_sv_undef), undefcount);
    EXPECT_FALSE(SvTEMP(sv));
    EXPECT_EQ(SvREFCNT(sv), 1u);
    SvREFCNT_dec(sv);
}

static SV *g_made_in_free;
// Runs while a value is being freed and pushes a new mortal, so the temporaries stack grows in the
// middle of its own release.
static int make_mortal_on_free(SV *, MAGIC *)
{
    g_made_in_free = Tarn_sv_2mortal(Tarn_newSViv(1));
    return 0;
}
static const MGVTBL mortal_maker_vtbl = {nullptr, nullptr, nullptr, nullptr, make_mortal_on_free, nullptr, nullptr,
                                         nullptr};

TEST(Temporaries, MortalsMadeDuringTheReleaseAreReleasedToo)
{
    Tarn_free_tmps();
    const IV count = TL_sv_count;
    SV *sv = Tarn_sv_2mortal(Tarn_newSViv(0));
    Tarn_sv_magicext(sv, nullptr, '~', &mortal_maker_vtbl, nullptr, 0);
    g_made_in_free = nullptr;
    // The release has to look at the index again after each value it frees. A bound fixed at the
    // start would miss the mortal pushed meanwhile and leave TL_sv_count one too high.
    Tarn_free_tmps();
    EXPECT_NE(g_made_in_free, nullptr) << "releasing the value ran code that made a mortal";
    EXPECT_EQ(TL_tmps_ix, TL_tmps_floor);
    EXPECT_EQ(TL_sv_count, count) << "that mortal went in the same release";
}

/* ---- Stack sets and context records. ---- */

TEST(StackSets, NestedCallsUseSuccessiveSetsAndReuseThem)
{
    STACK_SET *const main_set = TL_curstackinfo;
    ASSERT_EQ(main_set->type, TARNSI_MAIN);
    dSP;
    const SSize_t depth = SP - TL_stack_base;
    XPUSHs(&TL_sv_yes);
    PUTBACK;

    PUSHSTACKi(TARNSI_MAGIC);
    STACK_SET *const first = TL_curstackinfo;
    EXPECT_NE(first, main_set);
    EXPECT_EQ(first->prev, main_set);
    EXPECT_EQ(main_set->next, first);
    EXPECT_EQ(first->type, TARNSI_MAGIC);
    EXPECT_EQ(first->cx_top, -1);
    // Both limits are last indexes: 23 stands for 24 context records and 31 for 32 argument slots.
    EXPECT_EQ(first->cx_max, 23);
    EXPECT_EQ(AvMAX(first->args), 31);
    EXPECT_FALSE(AvREAL(first->args));
    EXPECT_EQ(TL_curstack, first->args);
    EXPECT_EQ(TL_stack_sp, TL_stack_base) << "the new set starts empty";
    EXPECT_EQ(TL_stack_base[0], &TL_sv_undef);
    EXPECT_EQ(AvFILLp(main_set->args), depth + 1) << "the depth left behind is kept as the fill";
    SPAGAIN;
    XPUSHs(&TL_sv_no);
    PUTBACK;

    PUSHSTACKi(TARNSI_SORT);
    STACK_SET *const second = TL_curstackinfo;
    EXPECT_NE(second, first);
    EXPECT_EQ(second->prev, first);
    // The sets are left in reverse order, and each return finds the stack pointer from the fill
    // stored when that set was left.
    POPSTACK;
    EXPECT_EQ(TL_curstackinfo, first);
    EXPECT_EQ(TL_stack_sp - TL_stack_base, 1) << "the first set's own value is still there";
    EXPECT_EQ(*TL_stack_sp, &TL_sv_no);
    POPSTACK;
    EXPECT_EQ(TL_curstackinfo, main_set);
    EXPECT_EQ(TL_curstack, TL_mainstack);
    EXPECT_EQ(TL_stack_sp - TL_stack_base, depth + 1);
    EXPECT_EQ(*TL_stack_sp, &TL_sv_yes);

    // A set stays linked through next after it is popped. The next push from the main set takes it
    // up again with a new type and an empty stack instead of allocating another.
    PUSHSTACKi(TARNSI_DESTROY);
    EXPECT_EQ(TL_curstackinfo, first) << "a later call reuses the first nested set";
    EXPECT_EQ(first->type, TARNSI_DESTROY);
    EXPECT_EQ(TL_stack_sp, TL_stack_base);
    POPSTACK;
    TL_stack_sp = TL_stack_base + depth;
}

TEST(StackSetsDeathTest, ReturningFromTheMainSetEndsTheProgram)
{
    /* The message goes out through the I/O library. */
    int level;
    ::testing::internal::CaptureStderr();
    // The output path is tried first under a catch, so a failure there is reported as such and not
    // as a wrong message from the child process below.
    TARN_CATCH(level, TarnIO_printf(Tarn_TarnIO_stderr(), "%s", ""));
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(level, 0) << err;
    EXPECT_EXIT(
        {
            while (TL_curstackinfo->prev)
                POPSTACK;
            POPSTACK;
        },
        ::testing::ExitedWithCode(1), "panic: POPSTACK\n");
}

TEST(StackSets, NewSetShape)
{
    // Asking for no context records gives a limit of 0 - 1 = -1, so the first push must grow the
    // array. The argument array still has four slots, and slot 0 is already in use.
    STACK_SET *si = Tarn_new_stackinfo(0, 0);
    EXPECT_EQ(AvFILLp(si->args), 0);
    EXPECT_EQ(AvMAX(si->args), 3) << "at least the first block of an array";
    EXPECT_EQ(si->cx_max, -1);
    EXPECT_EQ(si->type, TARNSI_UNDEF);
    EXPECT_EQ(si->prev, nullptr);
    EXPECT_EQ(si->next, nullptr);

    STACK_SET *big = Tarn_new_stackinfo(128, 101);
    EXPECT_EQ(AvMAX(big->args), 127);
    EXPECT_EQ(big->cx_max, 100);
    const U8 *bytes = (const U8 *)big->contexts;
    // A step of 97 samples the bytes across all the records without comparing each one.
    for (size_t i = 0; i < 101 * sizeof(CX_FRAME); i += 97)
        EXPECT_EQ(bytes[i], 0xAB);
}

TEST(StackSets, TinyContextArraysStillGrow)
{
    /* By the half-again rule one or two records would stay as they are; each push still finds room. */
    STACK_SET *const saved = TL_curstackinfo;
    // For one record the rule gives 0 * 3 / 2 + 1 = 1 and for two it gives 1 * 3 / 2 + 1 = 2, so
    // neither would gain room; from three on, it grows by itself.
    for (I32 records : {0, 1, 2}) {
        STACK_SET *si = Tarn_new_stackinfo(4, records);
        TL_curstackinfo = si;
        for (I32 i = 0; i < 5; i++) {
            const I32 ix = CXINC;
            ASSERT_EQ(ix, i);
            ASSERT_LE(ix, cxstack_max) << records << " records at first";
            // Writing to the record makes sure the index stands for usable memory, not just a
            // number below the limit.
            cxstack[ix].cx_blk.type = CXt_BLOCK;
        }
    }
    TL_curstackinfo = saved;
}

TEST(ContextRecords, PushAndPopTheHead)
{
    COP here{}, elsewhere{};
    COP *const oldcop = TL_curcop;
    TL_curcop = &here;
    const U8 gimme_in = 3;
    // PUSHBLOCK and POPBLOCK work on locals of the calling function by name, so gimme, the stack
    // pointer and newsp must exist here under these names.
    U8 gimme = gimme_in;
    dSP;
    PUSHMARK(SP);
    const I32 markix = (I32)(TL_markstack_ptr - TL_markstack);
    ENTER;
    const I32 scopeix = TL_scopestack_ix;
    CX_FRAME *cx;
    PUSHBLOCK(cx, CXt_BLOCK, SP);
    EXPECT_EQ(CxTYPE(cx), CXt_BLOCK);
    EXPECT_EQ(cx->cx_blk.gimme, gimme_in);
    EXPECT_EQ(cx->cx_blk.saved_sp, (I32)(SP - TL_stack_base));
    EXPECT_EQ(cx->cx_blk.saved_cop, &here);
    EXPECT_EQ(cx->cx_blk.saved_markix, markix);
    EXPECT_EQ(cx->cx_blk.saved_scopeix, scopeix);
    EXPECT_EQ(cxstack_ix, 0);

    // The statement, mark depth, scope depth and gimme are all changed on purpose, so that
    // POPBLOCK has something to put back in each.
    TL_curcop = &elsewhere;
    PUSHMARK(SP);
    ENTER;
    gimme = 1;
    SV **newsp;
    PMOP *pm;
    POPBLOCK(cx, pm);
    EXPECT_EQ(TL_curcop, &here);
    EXPECT_EQ(TL_markstack_ptr - TL_markstack, markix);
    EXPECT_EQ(TL_scopestack_ix, scopeix);
    EXPECT_EQ(gimme, gimme_in);
    EXPECT_EQ(newsp, SP);
    EXPECT_EQ(pm, TL_curpm);
    EXPECT_EQ(cxstack_ix, -1);
    // POPBLOCK returned to the depths at the time of PUSHBLOCK, which still include the first
    // ENTER and the first mark; these two are undone here.
    LEAVE;
    (void)POPMARK;
    TL_curcop = oldcop;
}

TEST(ContextRecords, PrintableNames)
{
    EXPECT_STREQ(TL_context_name[CXt_NULL], "pseudo-block");
    EXPECT_STREQ(TL_context_name[CXt_SUB], "subroutine");
    EXPECT_STREQ(TL_context_name[CXt_FORMAT], "format");
    EXPECT_STREQ(TL_context_name[CXt_EVAL], "eval");
    EXPECT_STREQ(TL_context_name[CXt_SUBST], "substitution");
    // These types have no printable name, so code that prints a name must be ready for null.
    for (int t = CXt_WHEN; t <= CXt_LOOP_LAZYIV; t++)
        EXPECT_EQ(TL_context_name[t], nullptr);
}
