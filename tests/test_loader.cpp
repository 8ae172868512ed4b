// test_loader.cpp: the dynamic loader's primitive that installs a native sub as a named sub, with the file
// the sub is recorded under, which no script can see.
#include "testutil.h"
#include "startup.h"

static void xs_installed(CV *cv)
{
    TARN_UNUSED(cv);
    dXSARGS;
    TARN_UNUSED(items);
    XSRETURN_EMPTY;
}

class Loader : public TarnTemporaries {
  protected:
    void SetUp() override
    {
        tarn_test_main_stash();
        dSP;
        PUSHMARK(sp);
        XPUSHs(Tarn_sv_2mortal(Tarn_newSVpvn("ZuveDuzeva", 10)));
        PUTBACK;
        boot_ZuveDuzeva(nullptr);
        TL_stack_sp--;
    }

    void TearDown() override
    {
        (void)hv_delete(TL_defstash, "LoaderTest::", 12, HVACT_DISCARD);
        (void)hv_delete(TL_defstash, "ZuveDuzeva::", 12, HVACT_DISCARD);
        TarnTemporaries::TearDown();
    }

    /* ZuveDuzeva::dl_install_xsub with the name, the function's address and, when given, the file. */
    static CV *install(const char *name, const char *file)
    {
        ENTER;
        dSP;
        PUSHMARK(sp);
        XPUSHs(Tarn_sv_2mortal(Tarn_newSVpv(name, 0)));
        XPUSHs(Tarn_sv_2mortal(Tarn_newSViv((IV)(intptr_t)xs_installed)));
        if (file)
            XPUSHs(Tarn_sv_2mortal(Tarn_newSVpv(file, 0)));
        PUTBACK;
        const I32 count = Tarn_call_sv((SV *)Tarn_get_cv("ZuveDuzeva::dl_install_xsub", 0), G_SCALAR);
        SPAGAIN;
        SV *const rv = count == 1 ? POPs : nullptr;
        PUTBACK;
        CV *const cv = rv && SvROK(rv) ? (CV *)SvRV(rv) : nullptr;
        LEAVE;
        return cv;
    }
};

TEST_F(Loader, AnInstalledSubIsRecordedUnderTheLoadersNameByDefault)
{
    CV *const cv = install("LoaderTest::plain", nullptr);
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(Tarn_get_cv("LoaderTest::plain", 0), cv);
    EXPECT_STREQ(CvFILE(cv), "ZuveDuzeva");
}

TEST_F(Loader, AnInstalledSubKeepsItsOwnCopyOfTheFileName)
{
    CV *const cv = install("LoaderTest::named", "/some/where/Module.so");
    ASSERT_NE(cv, nullptr);
    /* the argument was a temporary, gone by now */
    Tarn_free_tmps();
    EXPECT_STREQ(CvFILE(cv), "/some/where/Module.so");
}
