// standins.cpp: the one list of stand-ins (core/standin.cpp) that a unit test may still reach and skip on,
// because the parts they stand for are built later. Reaching any other stand-in fails the test: its part
// exists, so the stand-in should be gone and the test should pass. Whoever builds a part deletes its
// stand-ins and their lines here.
#include <gtest/gtest-spi.h>

#include "testutil.h"
#include "pp.h"

static const char *const S_later_standins[] = {
    /* matching, substitution, split and the engine glue */
    "Tarn_regexec_flags", "Tarn_matchkit_intuit_start", "Tarn_matchkit_intuit_string",
    "Tarn_reg_numbered_buff_fetch", "Tarn_reg_numbered_buff_store", "Tarn_reg_numbered_buff_length",
    "Tarn_reg_named_buff", "Tarn_reg_named_buff_iter", "Tarn_reg_qr_package",
    /* files, processes, sockets and the system */
    "Tarn_do_openn", "Tarn_nextargv", "Tarn_do_close", "Tarn_io_close", "Tarn_pp_binmode", "Tarn_pp_chdir",
    "Tarn_pp_chown", "Tarn_pp_chroot", "Tarn_pp_close", "Tarn_pp_closedir", "Tarn_pp_eof", "Tarn_pp_fileno",
    "Tarn_pp_flock", "Tarn_pp_ftis", "Tarn_pp_ftlink", "Tarn_pp_ftrowned", "Tarn_pp_ftrread", "Tarn_pp_fttext",
    "Tarn_pp_fttty", "Tarn_pp_getc", "Tarn_pp_ioctl", "Tarn_pp_link", "Tarn_pp_mkdir", "Tarn_pp_open",
    "Tarn_pp_open_dir", "Tarn_pp_pipe_op", "Tarn_pp_rcatline", "Tarn_pp_readdir", "Tarn_pp_readlink",
    "Tarn_pp_rename", "Tarn_pp_rewinddir", "Tarn_pp_rmdir", "Tarn_pp_seekdir", "Tarn_pp_send",
    "Tarn_pp_stat", "Tarn_pp_sysopen", "Tarn_pp_sysread", "Tarn_pp_sysseek", "Tarn_pp_tell", "Tarn_pp_telldir",
    "Tarn_pp_truncate", "Tarn_pp_umask",
};

bool tarn_test_waits_for(const std::string &err)
{
    static const char prefix[] = "panic: ";
    const size_t end = err.find(" is not yet built");
    if (end == std::string::npos)
        return false;
    size_t start = err.rfind(prefix, end);
    start = start == std::string::npos ? 0 : start + sizeof prefix - 1;
    const std::string name = err.substr(start, end - start);
    for (const char *later : S_later_standins)
        if (name == later)
            return true;
    ADD_FAILURE() << "reached the stand-in " << name << ", whose part is built: the stand-in should be gone";
    return false;
}

TEST(StandIns, OnlyThoseOfLaterPartsLetATestWait)
{
    EXPECT_TRUE(tarn_test_waits_for("panic: Tarn_pp_open is not yet built at -e line 1.\n"));
    EXPECT_FALSE(tarn_test_waits_for("Can't locate object method\n"));
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(tarn_test_waits_for("panic: Tarn_newAV is not yet built at  line 1.\n")),
                            "reached the stand-in Tarn_newAV");
}
