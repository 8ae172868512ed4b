// test_tarnio_direct.cpp: reads and writes of a buffer's worth or more pass the buffering layer's buffer by,
// in as few calls to the layer below as the data allows, and leave the buffer and the position as copying
// buffer by buffer would. A counting layer between the buffering layer and the unix layer sees the calls.
#include "tarnio_testutil.h"

namespace {

// Filled in call order, so a test compares the sequence of requests and not just their sum.
struct Calls {
    std::vector<size_t> reads; /* the count asked for by each read */
    // The counts offered, whatever number of bytes the layer below then accepts.
    std::vector<size_t> writes;
};
// One record for the whole file, since the table's functions are given the handle and no context
// of the test's; open_counted empties it, so finish with one handle's figures before opening the
// next.
Calls calls;

SSize_t counting_read(TarnIO f, void *vbuf, Size_t count)
{
    // Recorded before the call goes down, so a short or failing read is counted too.
    calls.reads.push_back(count);
    return Tarn_TarnIO_read(TarnIONext(f), vbuf, count);
}

SSize_t counting_write(TarnIO f, const void *vbuf, Size_t count)
{
    calls.writes.push_back(count);
    return Tarn_TarnIO_write(TarnIONext(f), vbuf, count);
}

IV counting_seek(TarnIO f, Off_t offset, int whence)
{
    return Tarn_TarnIO_seek(TarnIONext(f), offset, whence);
}

Off_t counting_tell(TarnIO f)
{
    return Tarn_TarnIO_tell(TarnIONext(f));
}

IV counting_flush(TarnIO f)
{
    return Tarn_TarnIO_flush(TarnIONext(f));
}

// The frame is the plain TarnIO_frame because the layer keeps nothing per handle: its record is in
// calls, and its transfer functions pass straight on to the next layer down.
TarnIO_tab counting_tab = {
    .table_size = sizeof(TarnIO_tab),
    .name = "counting",
    .frame_size = sizeof(TarnIO_frame),
    .kind = LK_RAW,
    .pushed = TarnIOBase_pushed,
    .popped = nullptr,
    .open = nullptr,
    .binmode = nullptr,
    .getarg = nullptr,
    .fileno = TarnIOBase_fileno,
    .dup = nullptr,
    .read = counting_read,
    .unread = nullptr,
    .write = counting_write,
    .seek = counting_seek,
    .tell = counting_tell,
    .close = nullptr,
    .flush = counting_flush,
    .fill = nullptr,
    .eof = TarnIOBase_eof,
    .error = TarnIOBase_error,
    .clearerr = TarnIOBase_clearerr,
    .setlinebuf = TarnIOBase_setlinebuf,
    .get_base = nullptr,
    .bufsiz = nullptr,
    .get_ptr = nullptr,
    .get_cnt = nullptr,
    .set_ptrcnt = nullptr,
};

} // namespace

class TarnIODirectTest : public TarnIOTest {
protected:
    /* unix, counting, tarnio from the bottom up. */
    TarnIO open_counted(const char *mode, const std::string &p)
    {
        TarnIO f = open_layers(":unix", mode, p);
        if (!f)
            return nullptr;
        // The order of the pushes matters: counting has to lie under tarnio, or it would see the
        // test's own calls and not those the buffering layer makes.
        if (!TarnIO_push(f, &counting_tab, mode, nullptr) || !TarnIO_push(f, &TarnIO_tarnio, mode, nullptr)) {
            Tarn_TarnIO_close(f);
            return nullptr;
        }
        // Emptied after the pushes, so nothing done while opening is in the figures.
        calls = Calls();
        return f;
    }

    // Moving by 0 from SEEK_CUR changes nothing and asks the kernel directly, so the answer
    // includes what the buffer has read ahead.
    static off_t descriptor_offset(TarnIO f) { return lseek(Tarn_TarnIO_fileno(f), 0, SEEK_CUR); }

    // Means waiting output only while the top layer is a buffering one last used for writing;
    // after a read the same difference is input already consumed.
    static size_t buffered_output(TarnIO f) { return (size_t)(TarnIOSelf(f, TarnIOBuf)->ptr - TarnIOSelf(f, TarnIOBuf)->buf); }
};

TEST_F(TarnIODirectTest, ReadsOfAnySizeGiveTheBytesTheDescriptorOffsetAndTheReadsBelow)
{
    const std::string data = sample_text(200000, 5);
    write_file(path("f"), data);
    struct Case {
        // A second of 0 leaves the second read out.
        size_t first, second;           /* two reads from a fresh handle */
        std::vector<size_t> reads;      /* what the layer below is asked for */
        off_t offset;                   /* the descriptor afterwards */
    } cases[] = {
        {65536, 0, {65536}, 65536},
        {5000, 0, {4096, 4096}, 8192},
        {4096, 4096, {4096, 4096}, 8192},
        {10, 65536, {4096, 61440, 4096}, 69632},
        {4095, 8193, {4096, 8192}, 12288},
        {100, 3000, {4096}, 4096},
    };
    // Take {10, 65536}: the first read fills the buffer with 4096 bytes and leaves 4086. The
    // second copies those and still needs 61450, of which 15 whole buffers, 61440, are read
    // directly. The last 10 bytes take another fill of 4096, so the descriptor ends at 4096 +
    // 61440 + 4096 = 69632.
    for (const Case &c : cases) {
        TarnIO f = open_counted("r", path("f"));
        ASSERT_NE(f, nullptr);
        std::string got(c.first + c.second, '\0');
        ASSERT_EQ(Tarn_TarnIO_read(f, got.data(), c.first), (SSize_t)c.first) << c.first;
        if (c.second) {
            ASSERT_EQ(Tarn_TarnIO_read(f, got.data() + c.first, c.second), (SSize_t)c.second) << c.first;
        }
        EXPECT_EQ(got, data.substr(0, got.size())) << c.first << "+" << c.second;
        // For {4095, 8193} one byte is left in the buffer, so exactly 8192 remain and go down as
        // one request with no fill after it.
        EXPECT_EQ(calls.reads, c.reads) << c.first << "+" << c.second;
        EXPECT_EQ(descriptor_offset(f), c.offset) << c.first << "+" << c.second;
        // The position counts what the caller got, not what was read ahead: after {5000, 0} it is
        // 5000 while the descriptor stands at 8192.
        EXPECT_EQ(Tarn_TarnIO_tell(f), (Off_t)got.size()) << c.first << "+" << c.second;
        /* What was read ahead is read next. */
        char next[20];
        // Comes after the comparisons because it may itself call the layer below, as after {65536,
        // 0}, which leaves the buffer empty.
        ASSERT_EQ(Tarn_TarnIO_read(f, next, sizeof next), (SSize_t)sizeof next);
        EXPECT_EQ(std::string(next, sizeof next), data.substr(got.size(), sizeof next));
        Tarn_TarnIO_close(f);
    }
}

TEST_F(TarnIODirectTest, ADirectReadRunningIntoTheEndSetsEofAndGivesWhatWasThere)
{
    const std::string data = sample_text(5000, 2);
    write_file(path("f"), data);
    TarnIO f = open_counted("r", path("f"));
    ASSERT_NE(f, nullptr);
    std::string got(65536, '\0');
    ASSERT_EQ(Tarn_TarnIO_read(f, got.data(), got.size()), 5000);
    EXPECT_EQ(got.substr(0, 5000), data);
    EXPECT_TRUE(Tarn_TarnIO_eof(f));
    EXPECT_FALSE(Tarn_TarnIO_error(f));
    // The first request gets 5000 bytes, which does not yet prove the end; the second asks for the
    // missing 65536 - 5000 = 60536 and gets nothing, which does.
    EXPECT_EQ(calls.reads, (std::vector<size_t>{65536, 60536}));
    EXPECT_EQ(Tarn_TarnIO_tell(f), 5000);
    EXPECT_EQ(Tarn_TarnIO_read(f, got.data(), got.size()), 0);
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIODirectTest, WritesHandWholeBuffersDownAtOnceAndKeepTheRest)
{
    const std::string data = sample_text(80000, 9);
    struct Case {
        size_t first, second;
        std::vector<size_t> writes; /* handed down by the two writes */
        size_t kept;                /* left in the buffer */
    } cases[] = {
        {65536, 0, {65536}, 0},
        {10000, 0, {8192}, 1808},
        {100, 10000, {4096, 4096}, 1908},
        {4096, 0, {4096}, 0},
        {4095, 0, {}, 4095},
        {3000, 70000, {4096, 65536}, 3368},
    };
    // Take {3000, 70000}: 1096 bytes top up the buffer, which goes down as 4096. Of the 68904
    // left, 16 whole buffers, 65536, go down directly, and 3368 stay in the buffer.
    for (const Case &c : cases) {
        TarnIO f = open_counted("w", path("out"));
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(Tarn_TarnIO_write(f, data.data(), c.first), (SSize_t)c.first);
        if (c.second) {
            ASSERT_EQ(Tarn_TarnIO_write(f, data.data() + c.first, c.second), (SSize_t)c.second);
        }
        const size_t total = c.first + c.second;
        EXPECT_EQ(calls.writes, c.writes) << c.first << "+" << c.second;
        EXPECT_EQ(buffered_output(f), c.kept) << c.first << "+" << c.second;
        // Read while the handle is still open, so the file must lack exactly the bytes kept in the
        // buffer; the close below adds them.
        EXPECT_EQ(read_file(path("out")), data.substr(0, total - c.kept)) << c.first << "+" << c.second;
        EXPECT_EQ(Tarn_TarnIO_tell(f), (Off_t)total);
        EXPECT_EQ(Tarn_TarnIO_close(f), 0);
        EXPECT_EQ(read_file(path("out")), data.substr(0, total));
    }
}

TEST_F(TarnIODirectTest, LineBufferedWritesHandDownThroughTheLastNewline)
{
    std::string data(10000, 'x');
    // The newline is byte 9000 of the text, so 9000 bytes are due at once although that is no
    // multiple of the buffer size.
    data[8999] = '\n';
    TarnIO f = open_counted("w", path("out"));
    ASSERT_NE(f, nullptr);
    Tarn_TarnIO_setlinebuf(f);
    ASSERT_EQ(Tarn_TarnIO_write(f, data.data(), data.size()), 10000);
    EXPECT_EQ(calls.writes, (std::vector<size_t>{9000}));
    EXPECT_EQ(buffered_output(f), 1000u);
    EXPECT_EQ(read_file(path("out")), data.substr(0, 9000));
    /* A newline less than a buffer ahead goes through the buffer. */
    calls = Calls();
    std::string more(5000, 'y');
    more[2000] = '\n';
    // The 1000 bytes kept from before and the 2001 through the newline go down together as 3001;
    // the other 2999 wait.
    ASSERT_EQ(Tarn_TarnIO_write(f, more.data(), more.size()), 5000);
    EXPECT_EQ(calls.writes, (std::vector<size_t>{3001}));
    EXPECT_EQ(buffered_output(f), 2999u);
    EXPECT_EQ(Tarn_TarnIO_close(f), 0);
    EXPECT_EQ(read_file(path("out")), data + more);
}

TEST_F(TarnIODirectTest, AWriteAfterReadingGoesWhereTheReadStopped)
{
    const std::string data = sample_text(30000, 4);
    write_file(path("f"), data);
    TarnIO f = open_counted("r+", path("f"));
    ASSERT_NE(f, nullptr);
    char head[10];
    ASSERT_EQ(Tarn_TarnIO_read(f, head, sizeof head), 10);
    const std::string block(8192, '#');
    // The read left the descriptor at 4096 with 4086 bytes unread. The position has to go back to
    // 10 before this direct write, or the block would land at 4096.
    ASSERT_EQ(Tarn_TarnIO_write(f, block.data(), block.size()), 8192);
    EXPECT_EQ(Tarn_TarnIO_tell(f), 8202);
    std::string rest(4096, '\0');
    // Follows the write with no seek between, so the layer itself must change from writing to
    // reading at 8202.
    ASSERT_EQ(Tarn_TarnIO_read(f, rest.data(), rest.size()), 4096);
    EXPECT_EQ(rest, data.substr(8202, 4096));
    EXPECT_EQ(Tarn_TarnIO_close(f), 0);
    EXPECT_EQ(read_file(path("f")), data.substr(0, 10) + block + data.substr(8202));
}

TEST_F(TarnIODirectTest, ANonBlockingPipeEndsALargeReadWithWhatIsThere)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(fcntl(p[0], F_SETFL, O_NONBLOCK), 0);
    TarnIO f = TarnIO_fdopen(p[0], "r");
    ASSERT_NE(f, nullptr);
    std::string buf(65536, '\0');
    // Cleared so that the EAGAIN below can come from this read alone.
    errno = 0;
    // An empty pipe gives 0, just as the end of a file does; the error and eof flags checked next
    // tell the two apart.
    EXPECT_EQ(Tarn_TarnIO_read(f, buf.data(), buf.size()), 0) << "nothing there yet";
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_TRUE(Tarn_TarnIO_error(f));
    EXPECT_FALSE(Tarn_TarnIO_eof(f));
    Tarn_TarnIO_clearerr(f);
    const std::string data = sample_text(5000, 6);
    ASSERT_EQ(write(p[1], data.data(), data.size()), (ssize_t)data.size());
    // The would-block after the 5000 bytes does not cost the caller the count; it sets the error
    // flag, which is cleared before the last read.
    EXPECT_EQ(Tarn_TarnIO_read(f, buf.data(), buf.size()), 5000) << "what the pipe holds, then the would-block";
    EXPECT_EQ(buf.substr(0, 5000), data);
    Tarn_TarnIO_clearerr(f);
    ASSERT_EQ(write(p[1], data.data(), 100), 100);
    // With no writer left, the read that finds the pipe empty gets end of file in place of EAGAIN.
    close(p[1]);
    EXPECT_EQ(Tarn_TarnIO_read(f, buf.data(), buf.size()), 100);
    EXPECT_TRUE(Tarn_TarnIO_eof(f));
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIODirectTest, AFullNonBlockingPipeTakesWhatFitsAndReportsTheError)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
    const int room = fcntl(p[1], F_GETPIPE_SZ);
    ASSERT_GT(room, 0);
    TarnIO f = TarnIO_fdopen(p[1], "w");
    ASSERT_NE(f, nullptr);
    // Three times the pipe's capacity, so the write must run into a full pipe, and 100 bytes more
    // to leave a remainder.
    const std::string data = sample_text((size_t)room * 3 + 100, 8);
    EXPECT_EQ(Tarn_TarnIO_write(f, data.data(), data.size()), (SSize_t)data.size())
        << "the buffering layer accepts it all; the error is on the handle";
    EXPECT_TRUE(Tarn_TarnIO_error(f));
    // With a capacity of 65536 and a buffer of 4096, 196708 % 4096 = 100: what is left is the tail
    // past the last whole buffer, not the bytes the pipe refused.
    EXPECT_EQ(buffered_output(f), data.size() % TARNIOBUF_DEFAULT_SIZE);
    std::string got(data.size(), '\0');
    // Done before the close, which could otherwise add the buffered tail to what the pipe holds.
    EXPECT_EQ(read(p[0], got.data(), got.size()), room) << "the pipe holds what fitted, from the start";
    EXPECT_EQ(got.substr(0, (size_t)room), data.substr(0, (size_t)room));
    Tarn_TarnIO_close(f);
    close(p[0]);
}
