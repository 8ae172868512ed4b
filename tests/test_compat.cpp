// test_compat.cpp: the older entry points kept for extensions: each group against the function it forwards to.
#include "pp_testutil.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>

#include <string>

namespace {

// Copies by SvCUR and not up to the first NUL, so a NUL inside the string survives into the
// comparison. Nothing is converted here: the value must already hold a string buffer, which is why
// callers that may have something else check SvPOK first.
std::string str(SV *sv)
{
    return std::string(SvPVX(sv), SvCUR(sv));
}

/* A set-magic hook that counts its calls. */
int S_sets;
// Reads nothing from the value or its magic: the only effect is the count. Tests set S_sets back
// to 0 once the magic is attached, so that the count covers only the calls that follow.
int S_count_set(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    TARN_UNUSED(mg);
    S_sets++;
    return 0;
}
// Only the second entry, the set hook, is filled in, so reading, clearing or freeing a value that
// carries this table calls nothing here.
const MGVTBL S_counting = {nullptr, S_count_set, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

class CompatValues : public TarnTemporaries {};

TEST_F(CompatValues, ConversionsTakeTheirOldFlags)
{
    SV *const sv = Tarn_sv_2mortal(Tarn_newSVpvn("42", 2));
    EXPECT_EQ(Tarn_sv_2iv(sv), 42);
    EXPECT_EQ(Tarn_sv_2uv(sv), 42u);
    SV *const num = Tarn_sv_2mortal(Tarn_newSViv(-7));
    STRLEN len = 0;
    EXPECT_STREQ(Tarn_sv_2pv(num, &len), "-7");
    EXPECT_EQ(len, 2u);
    EXPECT_STREQ(Tarn_sv_2pv_nolen(Tarn_sv_2mortal(Tarn_newSVnv(1.5))), "1.5");
    // The bytes c3 a9 are the UTF-8 form of U+00E9. The flag has to be turned on before the call,
    // because without it the value is two separate Latin-1 characters and there would be nothing
    // to downgrade to the single byte e9.
    SV *const wide = Tarn_sv_2mortal(Tarn_newSVpvn("\xc3\xa9", 2));
    SvUTF8_on(wide);
    EXPECT_STREQ(Tarn_sv_2pvbyte_nolen(wide), "\xe9");
    SV *const latin = Tarn_sv_2mortal(Tarn_newSVpvn("\xe9", 1));
    EXPECT_STREQ(Tarn_sv_2pvutf8_nolen(latin), "\xc3\xa9");
    // Forcing changes the value itself: the integer 12 becomes the string "12", and SvPOK
    // afterwards shows that the string was kept in the value and not only returned.
    SV *const forced = Tarn_sv_2mortal(Tarn_newSViv(12));
    EXPECT_STREQ(Tarn_sv_pvn_force(forced, &len), "12");
    EXPECT_TRUE(SvPOK(forced));
    // The "a" stays one byte and e9 grows to c3 a9, so two bytes become three.
    SV *const up = Tarn_sv_2mortal(Tarn_newSVpvn("a\xe9", 2));
    EXPECT_EQ(Tarn_sv_utf8_upgrade(up), 3u) << "the new byte length";
    EXPECT_TRUE(SvUTF8(up));
}

TEST_F(CompatValues, AssignmentConcatenationAndSetMagic)
{
    SV *const dst = Tarn_sv_2mortal(Tarn_newSVpvn("ab", 2));
    Tarn_sv_setsv(dst, Tarn_sv_2mortal(Tarn_newSVpvn("xy", 2)));
    EXPECT_EQ(str(dst), "xy");
    // The appended value is an integer, so the call has to turn 3 into text before joining it to
    // "xy".
    Tarn_sv_catsv(dst, Tarn_sv_2mortal(Tarn_newSViv(3)));
    EXPECT_EQ(str(dst), "xy3");
    // The hook goes on only after the plain assignments. From here each call either leaves S_sets
    // alone or raises it by one, and the counter is not reset between the two _mg calls, hence 1
    // and then 2.
    Tarn_sv_magicext(dst, nullptr, TARN_MAGIC_ext, &S_counting, nullptr, 0);
    S_sets = 0;
    Tarn_sv_catpvn(dst, "!", 1);
    EXPECT_EQ(S_sets, 0) << "the plain form runs no set magic";
    Tarn_sv_catpvn_mg(dst, "?", 1);
    EXPECT_EQ(S_sets, 1);
    Tarn_sv_catsv_mg(dst, Tarn_sv_2mortal(Tarn_newSVpvn("z", 1)));
    EXPECT_EQ(S_sets, 2);
    EXPECT_EQ(std::string(SvPVX(dst), SvCUR(dst)), "xy3!?z");

    SV *const big = Tarn_sv_2mortal(Tarn_newSVpvn("hello", 5));
    // Replaces three bytes from offset 1 with two: "h" + "EY" + "o", so the length goes from 5 to
    // 4 and the tail has to move down.
    Tarn_sv_insert(big, 1, 3, "EY", 2);
    EXPECT_EQ(str(big), "hEYo");

    SV *const owner = Tarn_sv_2mortal(Tarn_newSV(0));
    // The buffer is handed over to the value and never freed here, so it must come from the
    // library's own allocator. Four bytes leave room for a terminating NUL after the three that
    // are copied, and no NUL is written by the test itself.
    char *buf = (char *)Tarn_safesysmalloc(4);
    memcpy(buf, "own", 3);
    Tarn_sv_usepvn(owner, buf, 3);
    EXPECT_EQ(str(owner), "own");
    // Attached after the first handover, so the one call counted below belongs to the _mg form.
    // That second handover also replaces a string the value already owns.
    Tarn_sv_magicext(owner, nullptr, TARN_MAGIC_ext, &S_counting, nullptr, 0);
    S_sets = 0;
    buf = (char *)Tarn_safesysmalloc(4);
    memcpy(buf, "two", 3);
    Tarn_sv_usepvn_mg(owner, buf, 3);
    EXPECT_EQ(S_sets, 1);
    EXPECT_EQ(str(owner), "two");
}

TEST_F(CompatValues, UnrefTaintAndForceNormal)
{
    SV *const target = Tarn_sv_2mortal(Tarn_newSViv(1));
    SV *const rv = Tarn_sv_2mortal(Tarn_newRV(target));
    // Read after the reference was made, so the count includes the one that rv holds. Dropping the
    // reference must lower it by exactly one, and target stays alive through its own mortal
    // reference.
    const U32 count = SvREFCNT(target);
    Tarn_sv_unref(rv);
    EXPECT_FALSE(SvROK(rv));
    EXPECT_EQ(SvREFCNT(target), count - 1);
    SV *const tainted = Tarn_sv_2mortal(Tarn_newSViv(2));
    Tarn_sv_taint(tainted);
    // Taint magic is told by its type alone; the object and name stay null.
    MAGIC *const mg = Tarn_mg_find(tainted, TARN_MAGIC_taint);
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(mg->mg_obj, nullptr);
    EXPECT_EQ(mg->mg_ptr, nullptr);
    SV *const ro = Tarn_sv_2mortal(Tarn_newSVpvn("k", 1));
    // Both flags are off again before the call, so this checks that an ordinary value keeps its
    // string when it is forced to normal.
    SvREADONLY_on(ro);
    SvFAKE_on(ro);
    SvREADONLY_off(ro);
    SvFAKE_off(ro);
    Tarn_sv_force_normal(ro);
    EXPECT_EQ(str(ro), "k");
}

TEST_F(CompatValues, AccessorsReadAValidSlotDirectly)
{
    /* A value whose slots disagree: the fast path reads the slot its flag declares valid. */
    SV *const sv = Tarn_sv_2mortal(Tarn_newSVpvn("5", 1));
    // The body must be large enough for a string, an integer and a double before the slots are
    // written: the setters below store straight into it and allocate nothing.
    Tarn_sv_upgrade(sv, SVt_PVNV);
    // Setting a slot does not declare it valid, so each store is followed by its flag. The three
    // slots hold 5, 7 and 2.5, which makes the source of every answer visible: converting the
    // string would give 5 where 7 is expected.
    SvIV_set(sv, 7);
    SvIOK_on(sv);
    SvNV_set(sv, 2.5);
    SvNOK_on(sv);
    EXPECT_EQ(Tarn_sv_iv(sv), 7);
    EXPECT_EQ(Tarn_sv_uv(sv), 7u);
    EXPECT_EQ(Tarn_sv_nv(sv), 2.5);
    EXPECT_STREQ(Tarn_sv_pv(sv), "5");
    // Only the string is valid here, so the integer comes from parsing its leading digits: "9x"
    // gives 9.
    SV *const other = Tarn_sv_2mortal(Tarn_newSVpvn("9x", 2));
    EXPECT_EQ(Tarn_sv_iv(other), 9) << "without a valid slot the value is converted";
    EXPECT_EQ(Tarn_sv_nv(Tarn_sv_2mortal(Tarn_newSVpvn("0.25", 4))), 0.25);
    STRLEN len = 0;
    EXPECT_STREQ(Tarn_sv_pvn(Tarn_sv_2mortal(Tarn_newSViv(31)), &len), "31");
    EXPECT_EQ(len, 2u);
    EXPECT_STREQ(Tarn_sv_pv(Tarn_sv_2mortal(Tarn_newSViv(8))), "8");
    // Cleared because the previous call also left 2; without this a call that never wrote the
    // length would pass.
    len = 0;
    EXPECT_STREQ(Tarn_sv_pvn(other, &len), "9x");
    EXPECT_EQ(len, 2u);
}

TEST_F(CompatValues, PvnNomgSkipsGetMagic)
{
    SV *const sv = Tarn_sv_2mortal(Tarn_newSViv(4));
    // Gives the value magic, so the last check reads a magical integer through the form that does
    // not run get magic. The value itself is unchanged and still reads as "4".
    Tarn_sv_magic(sv, nullptr, TARN_MAGIC_taint, nullptr, 0);
    // A plain integer in spite of its name: the case without magic, where the number still has to
    // be turned into text.
    SV *const rv = Tarn_sv_2mortal(Tarn_newSViv(6));
    STRLEN len = 0;
    EXPECT_STREQ(Tarn_sv_pvn_nomg(rv, &len), "6");
    EXPECT_EQ(len, 1u);
    EXPECT_STREQ(Tarn_sv_pvn_nomg(sv, &len), "4");
}

TEST_F(CompatValues, ByteAndUtf8FormsConvertTheValueFirst)
{
    SV *const wide = Tarn_sv_2mortal(Tarn_newSVpvn("\xc3\xa9", 2));
    SvUTF8_on(wide);
    STRLEN len = 0;
    // The conversions work on the value in place, so the order of these calls matters: this one
    // turns c3 a9 into e9 and clears the flag, and the next starts from that byte string and turns
    // it back. The two forms without a length then repeat the round trip.
    EXPECT_STREQ(Tarn_sv_pvbyten(wide, &len), "\xe9");
    EXPECT_EQ(len, 1u);
    EXPECT_FALSE(SvUTF8(wide));
    EXPECT_STREQ(Tarn_sv_pvutf8n(wide, &len), "\xc3\xa9");
    EXPECT_EQ(len, 2u);
    EXPECT_TRUE(SvUTF8(wide));
    EXPECT_STREQ(Tarn_sv_pvbyte(wide), "\xe9");
    EXPECT_STREQ(Tarn_sv_pvutf8(wide), "\xc3\xa9");
    /* A character above 0xff has no byte form: the downgrade refuses it. */
    SV *const smiley = Tarn_sv_2mortal(Tarn_newSVpvn("\xe2\x98\xba", 3));
    SvUTF8_on(smiley);
    std::string err;
    // The macro catches the croak and leaves its message in err, so the test goes on afterwards
    // with the same value. The flag check at the end therefore also shows that the refused
    // downgrade left the string as UTF-8.
    TARN_CROAK_TEXT(err, Tarn_sv_pvbyte(smiley));
    EXPECT_NE(err.find("Wide character"), std::string::npos) << err;
    Tarn_sv_nolocking(smiley);
    Tarn_sv_nounlocking(smiley);
    EXPECT_TRUE(SvUTF8(smiley)) << "locking does nothing";
}

TEST_F(CompatValues, UtfHelpersAndHuge)
{
    U8 buf[8] = {};
    // Returns the position after the last byte written, so the difference is the encoded length.
    // U+263A needs three bytes: its bits 0010 011000 111010 fill e2, 98 and ba.
    U8 *const end = Tarn_uvuni_to_utf8(buf, 0x263a);
    EXPECT_EQ(end - buf, 3);
    EXPECT_EQ(std::string((char *)buf, 3), "\xe2\x98\xba");
    const U8 *ep = nullptr;
    EXPECT_TRUE(Tarn_is_utf8_string_loc(buf, 3, &ep));
    // On success the out-pointer is the end of the checked range, the same place a scan that ran
    // to completion would stop.
    EXPECT_EQ(ep, buf + 3);
    // The c3 opens a two-byte character, but the range ends right after it. The "a" is accepted
    // and the pointer stays at index 1, the start of the incomplete character and not the end of
    // the range.
    const U8 bad[] = {'a', 0xc3};
    EXPECT_FALSE(Tarn_is_utf8_string_loc(bad, 2, &ep));
    EXPECT_EQ(ep, bad + 1) << "where the malformed character starts";
    EXPECT_TRUE(isinf(Tarn_huge()) && Tarn_huge() > 0);
}

/* ---- Globs, hashes and new containers. ---- */

class CompatGlobs : public TarnTemporaries {
  protected:
    // The tests below look names up under main:: and use TL_defstash directly, so the main stash
    // has to exist before any of them starts.
    void SetUp() override { tarn_test_main_stash(); }
};

TEST_F(CompatGlobs, FullNamesKeepMainAndMarkTheGlobItself)
{
    // Name lengths are counted by hand throughout and must match the literal: "main::" is 6 and
    // "compat_name" 11, together 17.
    GV *const gv = Tarn_gv_fetchpvn_flags("main::compat_name", 17, GVarg_ADD, SVt_PV);
    SV *const name = Tarn_sv_newmortal();
    Tarn_gv_fullname(name, gv);
    EXPECT_EQ(str(name), "main::compat_name");
    Tarn_gv_efullname(name, gv);
    EXPECT_EQ(str(name), "main::compat_name");
    // The forms ending in 3 take the prefix from the caller: "&" is put in front, and null means
    // no prefix.
    Tarn_gv_fullname3(name, gv, "&");
    EXPECT_EQ(str(name), "&main::compat_name");
    Tarn_gv_efullname3(name, gv, nullptr);
    EXPECT_EQ(str(name), "main::compat_name");
    /* A glob that is not in any package and that gets its own name written into it. */
    GV *const self = (GV *)Tarn_sv_2mortal((SV *)Tarn_newSV(0));
    // Turns the empty value into a glob in place. The length 11 covers "compat_self" alone, since
    // the package is passed separately as the stash.
    Tarn_gv_init(self, TL_defstash, "compat_self", 11, 0);
    // Target and glob are the same value here. That is the one case in this test where the older
    // form adds "*"; with a separate target above it added nothing.
    Tarn_gv_fullname((SV *)self, self);
    ASSERT_TRUE(SvPOK((SV *)self));
    EXPECT_EQ(str((SV *)self), "*main::compat_self");
}

TEST_F(CompatGlobs, SlotsOfEachType)
{
    GV *const gv = Tarn_gv_fetchpvn_flags("main::compat_slots", 18, GVarg_ADD, SVt_PV);
    // The call returns the glob it was given, not the new array, which has to be read back through
    // GvAV. The other slots are filled the same way, on a glob that was made without them.
    EXPECT_EQ(Tarn_gv_AVadd(gv), gv);
    EXPECT_EQ(SvTYPE(GvAV(gv)), SVt_PVAV);
    Tarn_gv_HVadd(gv);
    EXPECT_EQ(SvTYPE(GvHV(gv)), SVt_PVHV);
    Tarn_gv_IOadd(gv);
    EXPECT_EQ(SvTYPE(GvIOp(gv)), SVt_PVIO);
    Tarn_gv_SVadd(gv);
    EXPECT_NE(GvSV(gv), nullptr);
    // A new container starts with one reference owned by the caller. These are not mortal, so each
    // is released by hand.
    HV *const hv = Tarn_newHV();
    EXPECT_EQ(SvTYPE(hv), SVt_PVHV);
    SvREFCNT_dec(hv);
    IO *const io = Tarn_newIO();
    EXPECT_EQ(SvTYPE(io), SVt_PVIO);
    SvREFCNT_dec(io);
}

// Does nothing when called: only its address is used, to recognise which sub the lookup found.
static void S_compat_method(CV *cv)
{
    TARN_UNUSED(cv);
}

TEST_F(CompatGlobs, MethodLookupFindsInheritedSubs)
{
    Tarn_newXS("CompatBase::hello", S_compat_method, "compat.c");
    HV *const derived = Tarn_gv_stashpvn("CompatDerived", 13, GVarg_ADD);
    // The derived package gets no hello of its own, so the lookup can succeed only through this
    // array. It must be the array named ISA in that very package.
    AV *const isa = GvAV(Tarn_gv_fetchpvn_flags("CompatDerived::ISA", 18, GVarg_ADD, SVt_PVAV));
    Tarn_av_push(isa, Tarn_newSVpvn("CompatBase", 10));
    GV *const found = Tarn_gv_fetchmethod(derived, "hello");
    ASSERT_NE(found, nullptr);
    // Compares the native function behind the glob and not the glob's own name or package, so the
    // check holds wherever the lookup found or recorded the method.
    EXPECT_EQ(CvXSUB(GvCV(found)), S_compat_method);
}

TEST_F(CompatGlobs, HashCallsByKeyBytes)
{
    HV *const hv = (HV *)Tarn_sv_2mortal((SV *)Tarn_newHV());
    /* Two characters in three UTF-8 bytes: a negative length says the bytes are UTF-8. */
    SV **slot = Tarn_hv_store(hv, "\xc3\xa9x", -3, Tarn_newSViv(1), 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(SvIV(*slot), 1);
    // Iteration has to be started before the first step. One entry and then null shows that the
    // store made a single key.
    Tarn_hv_iterinit(hv);
    HE *const he = Tarn_hv_iternext(hv);
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(HeKLEN(he), 2) << "stored downgraded to bytes";
    EXPECT_EQ(Tarn_hv_iternext(hv), nullptr);
    // The same UTF-8 spelling must reach the slot stored above even though the key is kept as
    // bytes. The check after it asks with the two bytes e9 78 and a positive length, and finds the
    // same entry.
    SV **const found = Tarn_hv_fetch(hv, "\xc3\xa9x", -3, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, *slot);
    EXPECT_TRUE(Tarn_hv_exists(hv, "\xe9x", 2));
    EXPECT_FALSE(Tarn_hv_exists(hv, "zz", 2));
    EXPECT_EQ(Tarn_hv_fetch(hv, "zz", 2, 0), nullptr);
    // The last argument is 1 here and 0 in the call above. That is all that separates a lookup
    // returning null from one that adds "zz" to the hash.
    SV **const made = Tarn_hv_fetch(hv, "zz", 2, 1);
    ASSERT_NE(made, nullptr) << "an lvalue fetch makes the entry";
    // Here UTF-8 is said by a flag with a positive length, and the check below says it by a
    // negative length; both must name the same key. This character has no one-byte form, so the
    // key cannot be stored downgraded.
    SV **const flagged = Tarn_hv_store_flags(hv, "\xe2\x98\xba", 3, Tarn_newSViv(3), 0, KEYF_UTF8);
    ASSERT_NE(flagged, nullptr);
    EXPECT_TRUE(Tarn_hv_exists(hv, "\xe2\x98\xba", -3));
    // Deletes by the UTF-8 spelling and returns the removed value, which is still readable. The
    // check on the byte spelling then proves that both names led to one entry.
    SV *const gone = Tarn_hv_delete(hv, "\xc3\xa9x", -3, 0);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(SvIV(gone), 1);
    EXPECT_FALSE(Tarn_hv_exists(hv, "\xe9x", 2));
    EXPECT_EQ(Tarn_hv_delete(hv, "nope", 4, 0), nullptr);
}

TEST_F(CompatGlobs, HashCallsByKeyValue)
{
    HV *const hv = (HV *)Tarn_sv_2mortal((SV *)Tarn_newHV());
    SV *const key = Tarn_sv_2mortal(Tarn_newSVpvn("k", 1));
    HE *const stored = Tarn_hv_store_ent(hv, key, Tarn_newSViv(5), 0);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(Tarn_hv_exists_ent(hv, key, 0));
    // The same entry must come back, not an equal one, so the pointer from the store is compared.
    EXPECT_EQ(Tarn_hv_fetch_ent(hv, key, 0, 0), stored);
    SV *const other = Tarn_sv_2mortal(Tarn_newSVpvn("o", 1));
    EXPECT_EQ(Tarn_hv_fetch_ent(hv, other, 0, 0), nullptr);
    // The third argument makes this an lvalue fetch, which adds the absent key "o"; the call just
    // above, with 0, did not.
    EXPECT_NE(Tarn_hv_fetch_ent(hv, other, 1, 0), nullptr);
    SV *const deleted = Tarn_hv_delete_ent(hv, key, 0, 0);
    ASSERT_NE(deleted, nullptr);
    EXPECT_EQ(SvIV(deleted), 5);
    EXPECT_FALSE(Tarn_hv_exists_ent(hv, key, 0));
    EXPECT_EQ(Tarn_hv_delete_ent(hv, key, HVACT_DISCARD, 0), nullptr);

    GV *const gv = Tarn_gv_fetchpvn_flags("main::compat_magic", 18, GVarg_ADD, SVt_PV);
    HV *const tied = (HV *)Tarn_sv_2mortal((SV *)Tarn_newHV());
    Tarn_hv_magic(tied, gv, TARN_MAGIC_ext);
    MAGIC *const mg = Tarn_mg_find((SV *)tied, TARN_MAGIC_ext);
    ASSERT_NE(mg, nullptr);
    // The glob is attached as the magic's object, so the hash can be traced back to the name it
    // belongs to.
    EXPECT_EQ(mg->mg_obj, (SV *)gv);
}

/* ---- Input, output, processes and locale. ---- */

/* A scratch file written through a handle by fill, read back whole and removed. */
template <class Fill> std::string S_written(Fill fill)
{
    // A writable array, because mkstemp replaces the X's in place and the finished name is needed
    // for both later opens.
    char path[] = "/tmp/compat_io_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "<no scratch file>";
    // Only the name is wanted. The file is opened again through TarnIO, so that the text passes
    // through the handle layer under test.
    close(fd);
    TarnIO f = TarnIO_open(path, "w");
    if (f) {
        fill(f);
        // Closing flushes what the handle still buffers; read before this, the file could be short
        // or empty.
        Tarn_TarnIO_close(f);
    }
    // Opened in binary mode so that a carriage return written by a layer is seen as it is. At most
    // 64 bytes are read back, so fill must write no more than that.
    FILE *const in = fopen(path, "rb");
    char buf[64] = {};
    const size_t got = fread(buf, 1, sizeof buf, in);
    fclose(in);
    unlink(path);
    // The handle is closed by now and serves only as a null test: a failed open yields a marker
    // text that no caller expects.
    return f ? std::string(buf, got) : "<not opened>";
}

TEST_F(CompatValues, FormattedOutputGoesToTheHandle)
{
    // The result is the number of bytes written, 5 for "12-ab".
    EXPECT_EQ(S_written([](TarnIO f) { EXPECT_EQ(Tarn_fprintf_nocontext(f, "%d-%s", 12, "ab"), 5); }), "12-ab");
    // Empties the buffer before the capture starts; otherwise earlier output would be flushed into
    // it. The flush after the print is needed for the opposite reason: "<out>" must leave the
    // buffer before the capture is read.
    Tarn_TarnIO_flush(Tarn_TarnIO_stdout());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Tarn_printf_nocontext("<%s>", "out"), 5);
    Tarn_TarnIO_flush(Tarn_TarnIO_stdout());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "<out>");
}

TEST_F(CompatValues, BinmodeAsksForTheRawLayerWhateverTheMode)
{
    const std::string out = S_written([](TarnIO f) {
        // Puts the translating layer on first. Without it the output would hold no carriage return
        // anyway and the check would prove nothing.
        EXPECT_TRUE(TarnIO_binmode(f, '>', 0, ":crlf"));
        // The mode passed asks for text, yet the result is raw, so "a\nb" comes out as three
        // bytes. The second file below leaves out this call and gets four.
        EXPECT_TRUE(Tarn_do_binmode(f, '>', 0x4000 /* text */));
        Tarn_TarnIO_write(f, "a\nb", 3);
    });
    EXPECT_EQ(out, "a\nb") << "no carriage return once the raw layer is asked for";
    EXPECT_EQ(S_written([](TarnIO f) {
                  EXPECT_TRUE(TarnIO_binmode(f, '>', 0, ":crlf"));
                  Tarn_TarnIO_write(f, "a\nb", 3);
              }),
              "a\r\nb")
        << "the text layer as the check's baseline";
}

TEST_F(CompatGlobs, OpenByTwoAndThreeArgumentForms)
{
    char path[] = "/tmp/compat_open_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    GV *const gv = Tarn_gv_fetchpvn_flags("main::COMPAT_FH", 15, GVarg_ADD, SVt_PVIO);
    ENTER; /* an open saves what it must restore, as the op that runs it would */
    // In the two-argument form the mode and the path are one string, and the open has to split
    // them.
    SV *const name = Tarn_sv_2mortal(Tarn_newSVpvf(">%s", path));
    ASSERT_TRUE(Tarn_do_open(gv, SvPVX(name), (I32)SvCUR(name), 0, 0, 0, nullptr));
    ASSERT_NE(IoOFP(GvIOp(gv)), nullptr);
    Tarn_TarnIO_write(IoOFP(GvIOp(gv)), "one", 3);
    // The first handle must be closed before the glob is opened again, so that "one" is in the
    // file when "two" is appended.
    Tarn_do_close(gv, true);
    /* The value is the file and the name only the mode, whatever count comes with it. */
    SV *const file = Tarn_sv_2mortal(Tarn_newSVpv(path, 0));
    // Append mode keeps the earlier text, so the file ends as "onetwo"; opening with ">" would
    // have left only "two".
    ASSERT_TRUE(Tarn_do_open9(gv, ">>", 2, 0, 0, 0, nullptr, file, 7));
    Tarn_TarnIO_write(IoOFP(GvIOp(gv)), "two", 3);
    Tarn_do_close(gv, true);
    LEAVE;
    FILE *const in = fopen(path, "rb");
    char buf[16] = {};
    // A failed reopen gives a length of 0, so the comparison below fails on an empty string
    // instead of reading through a null pointer.
    const size_t got = in ? fread(buf, 1, sizeof buf, in) : 0;
    if (in)
        fclose(in);
    unlink(path);
    EXPECT_EQ(std::string(buf, got), "onetwo");
}

TEST_F(CompatValues, ExecOfAMissingProgramFails)
{
    ::testing::internal::CaptureStderr();
    // Cleared before each attempt so that ENOENT must come from the call that follows and not from
    // the one before.
    errno = 0;
    // A successful exec would replace the test process and never return, so the path must not
    // exist.
    EXPECT_FALSE(Tarn_do_exec("/nonexistent/compat_prog"));
    EXPECT_EQ(errno, ENOENT);
    // The list follows the stack convention: the first pointer marks the place before the
    // arguments and the second is the last argument itself, so index 0 is never read as one. The
    // length 24 covers the whole path.
    SV *list[2] = {nullptr, Tarn_sv_2mortal(Tarn_newSVpvn("/nonexistent/compat_prog", 24))};
    errno = 0;
    EXPECT_FALSE(Tarn_do_aexec(nullptr, list, list + 1));
    EXPECT_EQ(errno, ENOENT);
    ::testing::internal::GetCapturedStderr();
}

TEST_F(CompatValues, LocaleStartUpAndPacking)
{
    EXPECT_EQ(Tarn_init_i18nl14n(0), Tarn_init_i18nl10n(0));
    SV *const cat = Tarn_sv_2mortal(Tarn_newSVpvn("<", 1));
    SV *list[2] = {Tarn_sv_2mortal(Tarn_newSViv(65)), Tarn_sv_2mortal(Tarn_newSVpvn("xyz", 3))};
    const char pat[] = "CA2";
    SV **next = nullptr;
    // The value already holds "<", which shows that packing appends. "C" turns 65 into "A" and
    // "A2" takes the first two bytes of "xyz", giving "<Axy". Both end pointers are one past the
    // last item, so the pattern's NUL is left out.
    Tarn_pack_cat(cat, pat, pat + 3, list, list + 2, &next, 0);
    EXPECT_EQ(str(cat), "<Axy");
    EXPECT_EQ(next, nullptr) << "the old out-argument is left alone";
    const char upat[] = "C2";
    const char data[] = "AB";
    // Unpacking leaves its results on the argument stack, above this position: 65 in base[1] and
    // 66 in base[2]. The pointer is put back at the end so the two values do not stay on the stack
    // for later tests.
    SV **const base = TL_stack_sp;
    const I32 count = Tarn_unpack_str(upat, upat + 2, data, data, data + 2, nullptr, 0, 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(SvIV(base[1]), 65);
    EXPECT_EQ(SvIV(base[2]), 66);
    TL_stack_sp = base;
}

/* ---- The save stack. ---- */

class CompatSave : public TarnTemporaries {};

TEST_F(CompatSave, LongAndIntegerAreRestored)
{
    long l = 5;
    IV iv = -9;
    ENTER;
    Tarn_save_long(&l);
    Tarn_save_iv(&iv);
    // The type tag is the last slot of a record. With the top tag at -1 and the one below at -4,
    // the newer record takes three slots, and LEAVE meets the integer before the long.
    EXPECT_EQ(TL_savestack[TL_savestack_ix - 1].any_i32, SAVEt_IV);
    EXPECT_EQ(TL_savestack[TL_savestack_ix - 4].any_i32, SAVEt_LONG);
    l = 50;
    iv = 90;
    LEAVE;
    EXPECT_EQ(l, 5);
    EXPECT_EQ(iv, -9);
}

TEST_F(CompatSave, ListSavesFromIndexOne)
{
    SV *vals[3] = {Tarn_sv_2mortal(Tarn_newSViv(0)), Tarn_sv_2mortal(Tarn_newSViv(1)),
                   Tarn_sv_2mortal(Tarn_newSViv(2))};
    ENTER;
    const I32 before = TL_savestack_ix;
    Tarn_save_list(vals, 0);
    EXPECT_EQ(TL_savestack_ix, before) << "a count of 0 saves nothing";
    Tarn_save_list(vals, 2);
    // Items 1 and 2 are saved in three slots each, hence 6.
    EXPECT_EQ(TL_savestack_ix, before + 6);
    // Changes the values through their pointers and leaves the array alone, so what LEAVE gives
    // back is their contents.
    for (SV *sv : vals)
        Tarn_sv_setiv(sv, 100);
    LEAVE;
    EXPECT_EQ(SvIV(vals[0]), 100) << "index 0 is not saved";
    EXPECT_EQ(SvIV(vals[1]), 1);
    EXPECT_EQ(SvIV(vals[2]), 2);
}

TEST_F(CompatSave, PointerKindsAndTheCurrentOp)
{
    // Never run; only its address is used, to tell which op pointer was saved.
    OP marker{};
    OP *const saved_op = TL_op;
    SV *const freed = Tarn_newSViv(1);
    SV *const mortal = Tarn_newSViv(2);
    // A second reference for the test. One goes to the save stack and passes to the temporaries at
    // LEAVE; the other keeps the value readable for the count and is dropped below.
    SvREFCNT_inc(mortal);
    char *const pv = Tarn_savepvn("p", 1);
    ENTER;
    // The current op is recorded at the moment of the call, so it must be the marker before
    // Tarn_save_op and something else before LEAVE, or the restore could not be seen.
    TL_op = &marker;
    Tarn_save_op();
    Tarn_save_freesv(freed);
    Tarn_save_mortalizesv(mortal);
    Tarn_save_freepv(pv);
    Tarn_save_freeop(nullptr);
    // Saving a null op tree still pushes a record. Each of these records is a pointer followed by
    // its tag, so the tags sit at -1 and -3 and the string pointer at -4.
    EXPECT_EQ(TL_savestack[TL_savestack_ix - 1].any_i32, SAVEt_FREEOP);
    EXPECT_EQ(TL_savestack[TL_savestack_ix - 3].any_i32, SAVEt_FREEPV);
    EXPECT_EQ(TL_savestack[TL_savestack_ix - 4].any_ptr, (void *)pv);
    TL_op = nullptr;
    const U32 count = SvREFCNT(mortal);
    LEAVE;
    EXPECT_EQ(TL_op, &marker);
    EXPECT_EQ(SvREFCNT(mortal), count) << "mortalized, not yet freed";
    TL_op = saved_op;
    SvREFCNT_dec(mortal);

    GV *const gv = (GV *)Tarn_sv_2mortal(Tarn_newSV(0));
    const I32 ix = TL_savestack_ix;
    Tarn_save_nogv(gv);
    EXPECT_EQ(TL_savestack_ix, ix + 2);
    EXPECT_EQ(TL_savestack[ix].any_ptr, (void *)gv);
    EXPECT_EQ(TL_savestack[ix + 1].any_i32, SAVEt_NOGV);
    // Drops the record by moving the index back by hand, so its restore action is never run.
    TL_savestack_ix = ix;
}

/* ---- Op run-time entry points. ---- */

class CompatOps : public PPChain {};

TEST_F(CompatOps, AliasRunsTheSharedFunctionForItsOp)
{
    push(Tarn_sv_2mortal(Tarn_newSVpvn("ff", 2)));
    OP *const hex = op(Tarn_pp_hex, nullptr, 0, 0, 1);
    // The older entry point leads to a function shared by several ops, which tells them apart by
    // the op's type. It is therefore set by hand before each run; "ff" read as hexadecimal is 255.
    hex->op_type = OP_HEX;
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(SvIV(*TL_stack_sp), 255);

    // Starts a new chain, so the op of the previous case is not run again.
    nops = 0;
    push(Tarn_sv_2mortal(Tarn_newSVpvn("a", 1)));
    push(Tarn_sv_2mortal(Tarn_newSVpvn("b", 1)));
    OP *const sgt = op(Tarn_pp_sgt);
    sgt->op_type = OP_SGT;
    ASSERT_EQ(run(), 1);
    EXPECT_FALSE(SvTRUE(*TL_stack_sp));
    // Entry point and type change together: the first chooses what is called, the second which
    // comparison the shared function makes.
    sgt->op_ppaddr = Tarn_pp_slt;
    sgt->op_type = OP_SLT;
    ASSERT_EQ(run(), 1);
    EXPECT_TRUE(SvTRUE(*TL_stack_sp));

    nops = 0;
    push(Tarn_sv_2mortal(Tarn_newSViv(0)));
    OP *const cosine = op(Tarn_pp_cos, nullptr, 0, 0, 1);
    cosine->op_type = OP_COS;
    ASSERT_EQ(run(), 1);
    // The cosine of 0 is exactly 1, so no tolerance is needed.
    EXPECT_EQ(SvNV(*TL_stack_sp), 1.0);
}

TEST_F(CompatOps, NullOpsPassOnAndTheUnbuiltOnesDie)
{
    OP next{};
    OP o{};
    o.op_next = &next;
    OP *const saved = TL_op;
    // These functions take no argument and find their op here. The real pointer is put back at the
    // end, since the marker op lives only in this test.
    TL_op = &o;
    for (Tarn_ppaddr_t fn : {Tarn_pp_scalar, Tarn_pp_regcmaybe, Tarn_pp_lineseq, Tarn_pp_scope})
        EXPECT_EQ(fn(), &next);
    std::string err;
    TARN_CROAK_TEXT(err, Tarn_pp_padany());
    // Only the first 19 characters are compared, so the rest of the message is free to change.
    EXPECT_EQ(err.substr(0, 19), "NOT IMPL LINE 686 a");
    TARN_CROAK_TEXT(err, Tarn_pp_mapstart());
    EXPECT_EQ(err.substr(0, 15), "panic: mapstart");
    TL_op = saved;
}

} // namespace
