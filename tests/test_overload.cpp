// Operator overloading: building a class's table, the destructor lookup, and the dispatcher's decisions
// that need no method call.
#include "testutil.h"

namespace {

void ovl_method(CV *cv)
{
    TARN_UNUSED(cv);
}

/* A class named pkg with the given operator methods (native subs) and, unless fallback is null, a "()"
   glob whose scalar is the fallback value (an empty string for undefined). */
HV *make_class(const char *pkg, std::initializer_list<const char *> methods, const char *fallback)
{
    tarn_test_main_stash();
    for (const char *m : methods) {
        std::string name = std::string(pkg) + "::" + m;
        Tarn_newXS(name.c_str(), ovl_method, __FILE__);
    }
    if (fallback) {
        std::string name = std::string(pkg) + "::()";
        Tarn_newXS(name.c_str(), ovl_method, __FILE__);
        GV *gv = Tarn_gv_fetchpv(name.c_str(), GVarg_ADD, SVt_PV);
        if (*fallback)
            Tarn_sv_setpv(GvSV(gv) ? GvSV(gv) : GvSV(Tarn_gv_add_by_type(gv, SVt_NULL)), fallback);
    }
    TL_amagic_generation++;
    return Tarn_gv_stashpv(pkg, GVarg_ADD);
}

SV *object_of(HV *stash)
{
    return Tarn_sv_2mortal(Tarn_sv_bless(Tarn_newRV_noinc(Tarn_newSViv(5)), stash));
}

} // namespace

class OverloadTest : public TarnTemporaries {};

TEST_F(OverloadTest, TheTableSaysWhetherAClassOverloads)
{
    HV *plus = make_class("OvlPlus", {"(+"}, "");
    HV *no_carrier = make_class("OvlNoCarrier", {"(+"}, nullptr);
    HV *dtor = make_class("OvlDtorOnly", {"DESTROY"}, nullptr);
    EXPECT_EQ(Tarn_Gv_AMupdate(plus, false), 1);
    EXPECT_EQ(Tarn_Gv_AMupdate(no_carrier, false), 0);
    EXPECT_EQ(Tarn_Gv_AMupdate(dtor, false), 0);
    /* the destructor-only class does not overload, but its destructor is found */
    EXPECT_TRUE(SvFLAGS(SvRV(object_of(plus))) & SVf_OVERLOAD);
    CV *d = Tarn_gv_handler(dtor, OVL_DESTROY);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(GvNAME(CvGV(d)), "DESTROY");
    EXPECT_EQ(Tarn_gv_handler(no_carrier, 30), nullptr);
    EXPECT_EQ(Tarn_gv_handler(nullptr, OVL_DESTROY), nullptr);
}

TEST_F(OverloadTest, AMethodAddedLaterRebuildsTheTable)
{
    HV *stash = make_class("OvlLater", {}, "");
    EXPECT_EQ(Tarn_Gv_AMupdate(stash, false), 0);
    Tarn_newXS("OvlLater::(-", ovl_method, __FILE__);
    EXPECT_EQ(Tarn_Gv_AMupdate(stash, false), 1);
    EXPECT_NE(Tarn_gv_handler(stash, 32), nullptr);
}

TEST_F(OverloadTest, MissingMethodsCroakOrFallBackByPolicy)
{
    struct Case {
        const char *pkg;
        const char *fallback;  /* "" undefined, "0" never, "1" yes */
        int method, flags;
        const char *croak;     /* null: dispatch gives null */
    } cases[] = {
        {"OvlUndefFb", "", 32, 0,
         "Operation \"-\": no method found,\n\tleft argument in overloaded package OvlUndefFb,\n\tright argument has no overloaded magic"},
        {"OvlYesFb", "1", 32, 0, nullptr},
        {"OvlNeverFb", "0", 30, OVLcall_ASSIGN, "Operation \"+=\": no method found"},
        {"OvlUnary", "", 54, OVLcall_UNARY | OVLcall_NORIGHT,
         "Operation \"~\": no method found, argument in overloaded package OvlUnary"},
        {"OvlStrCmp", "", 23, 0, "Operation \"lt\": no method found"},
    };
    for (const Case &c : cases) {
        HV *stash = make_class(c.pkg, {"(+", "(<=>"}, c.fallback);
        SV *obj = object_of(stash);
        SV *one = Tarn_sv_2mortal(Tarn_newSViv(1));
        if (!c.croak) {
            EXPECT_EQ(Tarn_amagic_call(obj, one, c.method, c.flags), nullptr) << c.pkg;
            continue;
        }
        std::string err;
        TARN_CROAK_TEXT(err, Tarn_amagic_call(obj, one, c.method, c.flags));
        EXPECT_NE(err.find(c.croak), std::string::npos) << c.pkg << ": " << err;
    }
}

TEST_F(OverloadTest, ConversionsAndDereferencesOfPlainValuesNeedNoMethod)
{
    HV *stash = make_class("OvlDeref", {"(+"}, "");
    SV *obj = object_of(stash);
    /* a dereference the class does not overload gives the operand itself */
    EXPECT_EQ(Tarn_amagic_call(obj, &TL_sv_undef, 2, OVLcall_NORIGHT | OVLcall_UNARY), obj);
    /* int, <>, -X and qr are left to the ordinary behaviour */
    for (int m : {15, 16, 66, 67})
        EXPECT_EQ(Tarn_amagic_call(obj, &TL_sv_undef, m, OVLcall_NORIGHT | OVLcall_UNARY), nullptr) << m;
    /* the copy constructor of a plain referent is a blessed copy */
    SV *copy = Tarn_amagic_call(obj, &TL_sv_undef, 12, OVLcall_NORIGHT | OVLcall_UNARY);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, SvRV(obj));
    EXPECT_EQ(SvSTASH(copy), stash);
    EXPECT_EQ(SvIV(copy), 5);
    SvREFCNT_dec(copy);
}

TEST_F(OverloadTest, OverloadingSwitchedOffLexicallyGivesNull)
{
    HV *stash = make_class("OvlLexOff", {"(+"}, "");
    SV *obj = object_of(stash);
    COP cop = TL_compiling;
    COP *old = TL_curcop;
    cop.cop_hints |= HINT_NO_AMAGIC;
    cop.cop_hints_hash = nullptr;
    TL_curcop = &cop;
    EXPECT_EQ(Tarn_amagic_call(obj, obj, 32, 0), nullptr);
    TL_curcop = old;
}
