// test_hv_keylen.cpp: hash keys longer than the entries' key-length field are refused whole.
#include "testutil.h"

#include <string>

/* The lengths below are only claimed: the refusal must come before a single key byte is read, so the
   buffers behind them stay small. */
class HashKeyLength : public TarnTemporaries {
protected:
    HV *hv = nullptr;

    void SetUp() override
    {
        hv = (HV *)Tarn_newSV_type(SVt_PVHV);
        ASSERT_NE(hv_store(hv, "a", 1, Tarn_newSViv(1), 0), nullptr);
    }

    void TearDown() override
    {
        SvREFCNT_dec(hv);
        TarnTemporaries::TearDown();
    }

    /* What the engine wrote when asked to act on a key of the claimed length given as bytes. */
    std::string bytes_text(STRLEN claimed, int action)
    {
        std::string out;
        SV *const val = (action & HVACT_STORE) ? Tarn_newSViv(2) : nullptr;
        TARN_CROAK_TEXT(out, Tarn_hv_common(hv, nullptr, "a", claimed, 0, action, val, 0));
        SvREFCNT_dec(val);
        return out;
    }
};

TEST_F(HashKeyLength, EveryActionRefusesAKeyBeyondTheField)
{
    const struct {
        STRLEN claimed;
        int action;
        const char *what;
    } cases[] = {
        {(STRLEN)1 << 31, HVACT_STORE, "store of 2^31 bytes"},
        {(STRLEN)1 << 31, HVACT_LVALUE, "lvalue fetch of 2^31 bytes"},
        {((STRLEN)1 << 32) + 1, 0, "fetch of 2^32+1 bytes, which the field would cut to one"},
        {((STRLEN)1 << 32) + 1, HVACT_EXISTS, "exists of 2^32+1 bytes"},
        {((STRLEN)1 << 32) + 1, HVACT_DELETE, "delete of 2^32+1 bytes"},
        {((STRLEN)1 << 32) + 1, HVACT_STORE, "store of 2^32+1 bytes"},
    };
    for (const auto &c : cases) {
        const std::string out = bytes_text(c.claimed, c.action);
        EXPECT_NE(out.find("Hash key too long (" + std::to_string((unsigned long)c.claimed) + " bytes)"),
                  std::string::npos)
            << c.what << ": " << out;
        EXPECT_EQ(HvUSEDKEYS(hv), 1u) << c.what;
        SV **const svp = hv_fetch(hv, "a", 1, 0);
        ASSERT_NE(svp, nullptr) << c.what;
        EXPECT_EQ(SvIV(*svp), 1) << c.what << ": the one-byte key is untouched";
    }
}

TEST_F(HashKeyLength, AKeyValueIsMeasuredByItsString)
{
    SV *const key = Tarn_newSVpvn("a", 1);
    const STRLEN real = SvCUR(key);
    SvCUR_set(key, ((STRLEN)1 << 32) + 1);
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_hv_common(hv, key, nullptr, 0, 0, HVACT_STORE, &TL_sv_undef, 0));
    SvCUR_set(key, real);
    EXPECT_NE(out.find("Hash key too long (4294967297 bytes)"), std::string::npos) << out;
    EXPECT_EQ(SvIV(*hv_fetch(hv, "a", 1, 0)), 1);
    SvREFCNT_dec(key);
}

TEST_F(HashKeyLength, KeysUpToTheFieldStillWork)
{
    const std::string key(100000, 'k');
    ASSERT_NE(hv_store(hv, key.data(), (I32)key.size(), Tarn_newSViv(3), 0), nullptr);
    SV **const svp = hv_fetch(hv, key.data(), (I32)key.size(), 0);
    ASSERT_NE(svp, nullptr);
    EXPECT_EQ(SvIV(*svp), 3);
    EXPECT_EQ(hv_fetch(hv, key.data(), (I32)key.size() - 1, 0), nullptr);
}
