// stackutil.h: helpers shared by the array and scope tests.
#ifndef TARN_STACKUTIL_H
#define TARN_STACKUTIL_H

#include "testutil.h"

/* A glob with a body of its own, as the glob area will make them. It is never freed here: releasing a
   glob body is not built yet. */
inline GV *fake_glob(void)
{
    GV *gv = MUTABLE_GV(Tarn_newSV_type(SVt_PVGV));
    GP *gp;
    Newxz(gp, 1, GP);
    gp->gp_refcnt = 1;
    gp->gp_egv = gv;
    GvGP(gv) = gp;
    SvFLAGS_on(gv, SVp_SCREAM);
    SvREFCNT_inc(gv);
    return gv;
}

/* Growing arrays and stacks offer their old blocks for the next head arena; the suites that follow expect
   to start without one held. */
struct ForgetOfferedBlock : ::testing::Test {
    void TearDown() override
    {
        Safefree(TL_nice_chunk);
        TL_nice_chunk = nullptr;
        TL_nice_chunk_size = 0;
    }
};

#endif
