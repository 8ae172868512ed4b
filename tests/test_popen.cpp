// test_popen.cpp: pipes to and from child processes, their close with the child's status, waiting, and the
// glob operator's external glob.
#include "tarnio_testutil.h"
#include "pp.h"

#include <sys/wait.h>

// Drives the process-opening calls end to end with real children: a test starts a shell command or
// argument list, moves data through the returned handle, then closes it and checks the wait
// status. Other tests check waiting and the status rule directly, or run a glob through a handle
// of its own. The interpreter's globals carry results between steps: the last forked pid, the
// table of pids by descriptor, and the last status. Descriptor checks rely on nothing else opening
// a descriptor between the probe and the call.
static std::string S_read_all(TarnIO fp)
{
    std::string out;
    char buf[512];
    SSize_t n;
    // A read error ends the loop just as end of file does, so callers see only the shorter text.
    while ((n = Tarn_TarnIO_read(fp, buf, sizeof buf)) > 0)
        out.append(buf, (size_t)n);
    return out;
}

/* The lowest descriptor free now: what the next pipe's lower end will be. */
static int S_lowest_free_fd(void)
{
    const int fd = dup(0);
    close(fd);
    return fd;
}

class PopenTest : public TarnIOTest {
protected:
    void SetUp() override
    {
        TarnIOTest::SetUp();
        tarn_test_main_stash();
        // Set only when null, and left set for later tests.
        if (!TL_curcop)
            TL_curcop = &TL_compiling;
    }
};

TEST_F(PopenTest, ReadPipeGivesOutputAndCloseGivesWaitStatus)
{
    const int lowest = S_lowest_free_fd();
    const TarnIO fp = Tarn_my_popen("echo hi; exit 3", "r");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(Tarn_TarnIO_fileno(fp), lowest) << "the parent keeps the lower of the two pipe descriptors";
    EXPECT_GT(TL_forkprocess, 0);
    EXPECT_EQ(S_read_all(fp), "hi\n");
    // A non-zero value beforehand makes the later zero prove that the close reset it.
    errno = EBADF;
    EXPECT_EQ(Tarn_my_pclose(fp), 3 << 8);
    EXPECT_EQ(errno, 0) << "a non-zero status clears the error number";
}

TEST_F(PopenTest, WritePipeFeedsTheChildsInput)
{
    const int lowest = S_lowest_free_fd();
    const TarnIO fp = Tarn_my_popen("read x; test \"$x\" = abc", "w");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(Tarn_TarnIO_fileno(fp), lowest);
    // The newline lets the shell's read succeed; the status is then that of test, so 0 shows the
    // child got exactly abc.
    ASSERT_EQ(Tarn_TarnIO_write(fp, "abc\n", 4), 4);
    EXPECT_EQ(Tarn_my_pclose(fp), 0);
}

TEST_F(PopenTest, MissingProgramGivesNullWithTheExecErrorAndIsReaped)
{
    ::testing::internal::CaptureStderr();
    const TarnIO fp = Tarn_my_popen("/nonexistent/prog_zz arg", "r");
    // Saved at once, since fetching the captured output may change errno.
    const int err = errno;
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fp, nullptr);
    EXPECT_EQ(err, ENOENT);
    int status;
    EXPECT_EQ(waitpid(TL_forkprocess, &status, WNOHANG), -1) << "the child was waited for already";
    // With both pipe ends closed again, this is the number the parent's end would have had, and so
    // the index of any leftover entry.
    const int fd = S_lowest_free_fd();
    SV **const svp = Tarn_av_fetch(TL_fdpid, fd, 0);
    EXPECT_TRUE(!svp || !SvIOK(*svp)) << "a failed exec leaves no process entry behind";
}

TEST_F(PopenTest, ArgumentListRunsWithoutAShell)
{
    SV *args[4];
    // A shell would split or expand these words. printf reuses its format for each remaining
    // argument, giving "a b|" and then "c*;$x|".
    const char *words[4] = {"printf", "%s|", "a b", "c*;$x"};
    for (int i = 0; i < 4; i++)
        args[i] = Tarn_newSVpvn_flags(words[i], strlen(words[i]), SVs_TEMP);
    const TarnIO fp = Tarn_my_popen_list("r", 4, args);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(S_read_all(fp), "a b|c*;$x|");
    EXPECT_EQ(Tarn_my_pclose(fp), 0);
}

TEST_F(PopenTest, CloseOfAHandleWithoutAChildWaitsForNoOtherChild)
{
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0)
        _exit(5);
    const TarnIO fp = TarnIO_fdopen(open("/dev/null", O_WRONLY), "w");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(Tarn_my_pclose(fp), -1);
    int status = 0;
    // Had the close reaped this child, waitpid would give -1 here.
    EXPECT_EQ(waitpid(other, &status, 0), other) << "the unrelated child is still there to be waited for";
    EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST_F(PopenTest, WaitForProcessZeroReturnsAtOnce)
{
    int status = 0;
    EXPECT_EQ(Tarn_wait4pid(0, &status, 0), -1);
}

TEST_F(PopenTest, StatusRuleCoversExitSignalCoreAndStop)
{
    const struct {
        // Exit 3 is 3 << 8 = 768; signal 11 with the core bit is 11 + 128 = 139; 0x137f, a stop by
        // signal 0x13, counts as 0.
        int wait_status, dollar_query;
    } cases[] = {{0, 0}, {3 << 8, 768}, {9, 9}, {11 | 0x80, 139}, {0x137f, 0}};
    for (const auto &c : cases) {
        Tarn_do_setstatus(c.wait_status);
        EXPECT_EQ(TL_statusvalue, c.dollar_query) << c.wait_status;
        EXPECT_EQ(TL_statusvalue_posix, c.wait_status);
    }
    Tarn_do_setstatus(-1);
    EXPECT_EQ(TL_statusvalue, -1);
    EXPECT_EQ(TL_statusvalue_posix, -1);
    // Resets the shared status so that later tests don't start from -1.
    TL_statusvalue = TL_statusvalue_posix = 0;
}

/* ---- The glob operator's names. ---- */

/* What the external glob prints for the pattern, read through the handle of a glob of its own; the child's
   status goes to *status. */
static std::string S_glob(const std::string &pattern, int *status)
{
    GV *const gv = Tarn_gv_fetchpvn_flags("main::popen_glob", 16, GVarg_ADD, SVt_PVIO);
    IO *const io = GvIOn(gv);
    GV *const saved = TL_last_in_gv;
    TL_last_in_gv = gv;
    SV *const pat = Tarn_newSVpvn_flags(pattern.data(), pattern.size(), SVs_TEMP);
    const TarnIO fp = Tarn_start_glob(pat, io);
    TL_last_in_gv = saved;
    std::string out = fp ? S_read_all(fp) : "<failed>";
    if (fp) {
        EXPECT_EQ(IoIFP(io), fp);
        EXPECT_EQ(IoTYPE(io), '|') << "the handle reads a command";
        (void)Tarn_do_close(gv, true);
        *status = TL_statusvalue;
    }
    return out;
}

TEST_F(PopenTest, GlobRunsCshOverAPipe)
{
    for (const char *name : {"a.txt", "b.txt"})
        write_file(path(name), "");
    int status = -1;
    const std::string out = S_glob(dir + "/*.txt", &status);
    if (access("/bin/csh", X_OK) == 0) {
        using namespace std::string_literals;
        // The s suffix keeps the embedded NUL; a plain literal would be cut off before it.
        EXPECT_EQ(out, dir + "/a.txt\0"s + dir + "/b.txt\0"s) << "NUL after each name";
        EXPECT_EQ(status, 0);
    }
    else {
        EXPECT_EQ(out, "") << "without csh nothing is printed";
        EXPECT_NE(status, 0) << "and the child fails";
    }
}

TEST_F(PopenTest, GlobPatternWithQuotesRunsNothing)
{
    // The file appears only if the touch runs. Put between bare single quotes, the first pattern
    // would close the quote after x and run it.
    const std::string mark = path("ran");
    int status = -1;
    (void)S_glob("x';touch " + mark + ";'", &status);
    (void)S_glob("x'\\'';touch " + mark + ";'", &status);
    EXPECT_EQ(read_file(mark), "<missing>") << "a quote in the pattern never ends the shell's quoting";
}
