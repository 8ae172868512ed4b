// test_tarnio_layers.cpp: the unix, buffering, pending, crlf, mmap and stdio layers: buffer boundaries,
// push-back, seek and tell, line-end translation, mappings, FILE exchange and shared descriptor counts.
#include "tarnio_testutil.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

/* ---- The buffering layer. ---- */

TEST_F(TarnIOTest, WritesAcrossBufferBoundariesHandFullBuffersDown)
{
    const std::string data = sample_text(10000, 7);
    TarnIO f = TarnIO_open(path("out").c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Tarn_TarnIO_write(f, data.data(), data.size()), 10000);
    EXPECT_EQ(read_file(path("out")).size(), 8192u) << "4096 and 4096 handed down, 1808 kept";
    // 10000 - 2 * 4096 = 1808.
    EXPECT_EQ(TarnIOSelf(f, TarnIOBuf)->ptr - TarnIOSelf(f, TarnIOBuf)->buf, 1808);
    /* Small writes that straddle the boundary. */
    for (int i = 0; i < 3000; i++)
        ASSERT_EQ(Tarn_TarnIO_write(f, "0123456789", 10), 10);
    EXPECT_EQ(Tarn_TarnIO_tell(f), 40000);
    EXPECT_EQ(Tarn_TarnIO_close(f), 0);
    std::string expect = data;
    for (int i = 0; i < 3000; i++)
        expect += "0123456789";
    EXPECT_EQ(read_file(path("out")), expect);
}

TEST_F(TarnIOTest, ReadsAcrossBufferBoundariesInAnySize)
{
    const std::string data = sample_text(50000, 3);
    write_file(path("f"), data);
    // One below, at and one above the buffer size, where an off-by-one would show, and 65536 to
    // ask for more than the file has.
    for (size_t size : {1u, 7u, 4095u, 4096u, 4097u, 10000u, 65536u}) {
        TarnIO f = TarnIO_open(path("f").c_str(), "r");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(read_all(f, size), data) << size;
        EXPECT_TRUE(Tarn_TarnIO_eof(f));
        EXPECT_FALSE(Tarn_TarnIO_error(f));
        Tarn_TarnIO_close(f);
    }
}

TEST_F(TarnIOTest, LineBufferedOutputFlushesAtTheLastNewline)
{
    TarnIO f = TarnIO_open(path("out").c_str(), "w");
    ASSERT_NE(f, nullptr);
    Tarn_TarnIO_setlinebuf(f);
    EXPECT_EQ(Tarn_TarnIO_write(f, "a\nb", 3), 3);
    EXPECT_EQ(read_file(path("out")), "a\n");
    // The b kept from the first write goes out ahead of the new bytes, and the e after the last
    // newline waits for the close.
    EXPECT_EQ(Tarn_TarnIO_write(f, "c\nd\ne", 5), 5);
    EXPECT_EQ(read_file(path("out")), "a\nbc\nd\n");
    Tarn_TarnIO_close(f);
    EXPECT_EQ(read_file(path("out")), "a\nbc\nd\ne");
}

TEST_F(TarnIOTest, UnbufferedOutputReachesTheDescriptorAtOnce)
{
    const int fd = open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    TarnIO f = TarnIO_fdopen(fd, "w");
    ASSERT_NE(f, nullptr);
    // Set on the frame directly, after the handle is opened, so it has to take effect with the
    // next write.
    f->frame->flags |= LF_UNBUFFERED;
    EXPECT_EQ(Tarn_TarnIO_write(f, "abc", 3), 3);
    // Read before the close, which would flush the bytes in any case.
    EXPECT_EQ(read_file(path("out")), "abc");
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, SeekAndTellThroughTheBuffer)
{
    const std::string data = sample_text(20000, 5);
    write_file(path("f"), data);
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char c;
    ASSERT_EQ(Tarn_TarnIO_read(f, &c, 1), 1);
    EXPECT_EQ(Tarn_TarnIO_tell(f), 1) << "4096 bytes were read ahead";
    const int fd = Tarn_TarnIO_fileno(f);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 4096);
    EXPECT_EQ(Tarn_TarnIO_flush(f), 0);
    // The 4095 bytes not yet consumed are given up by moving the descriptor back, so another user
    // of it would go on from the handle's own position.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1) << "a flush gives the read-ahead back";
    struct Case {
        Off_t offset;
        int whence;
        Off_t at;
    };
    // The cases run in order on one handle: reading 10 bytes at 5000 leaves 5010, and 5010 - 100 =
    // 4910. The last offset falls exactly on a buffer boundary.
    const Case cases[] = {{5000, SEEK_SET, 5000}, {-100, SEEK_CUR, 4910}, {-10, SEEK_END, 19990}, {4096, SEEK_SET, 4096}};
    for (const Case &k : cases) {
        ASSERT_EQ(Tarn_TarnIO_seek(f, k.offset, k.whence), 0);
        EXPECT_EQ(Tarn_TarnIO_tell(f), k.at);
        char buf[10];
        const SSize_t n = Tarn_TarnIO_read(f, buf, sizeof buf);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(buf, (size_t)n), data.substr((size_t)k.at, (size_t)n));
        // Goes by the n bytes returned, since a read may give fewer than asked for.
        EXPECT_EQ(Tarn_TarnIO_tell(f), k.at + n);
    }
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, AppendingHandleTellsTheEndAfterABufferedWrite)
{
    write_file(path("f"), "12345");
    TarnIO f = TarnIO_open(path("f").c_str(), "a");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Tarn_TarnIO_tell(f), 5) << "opening for appending goes to the end";
    EXPECT_EQ(Tarn_TarnIO_write(f, "abc", 3), 3);
    // The three bytes are still to be written out, so the position is the file's end, 5, plus what
    // is buffered.
    EXPECT_EQ(Tarn_TarnIO_tell(f), 8);
    Tarn_TarnIO_close(f);
    EXPECT_EQ(read_file(path("f")), "12345abc");
}

TEST_F(TarnIOTest, WritingAfterReadingOnASeekableHandleWritesAtTheLogicalPosition)
{
    write_file(path("f"), "abcdefghij");
    TarnIO f = TarnIO_open(path("f").c_str(), "r+");
    ASSERT_NE(f, nullptr);
    char buf[3];
    ASSERT_EQ(Tarn_TarnIO_read(f, buf, 3), 3);
    EXPECT_EQ(Tarn_TarnIO_write(f, "XY", 2), 2);
    // No seek separates this from the write: the position is 3 + 2 = 5, where the old file has
    // "fg".
    ASSERT_EQ(Tarn_TarnIO_read(f, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "fg");
    Tarn_TarnIO_close(f);
    EXPECT_EQ(read_file(path("f")), "abcXYfghij");
}

/* A handle over one end of a socket pair: read-write and unable to seek. */
static void socket_pair(int sv[2])
{
    // A failed ASSERT in a helper returns from the helper alone; the calling test goes on.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
}

static std::string drain(int fd)
{
    std::string out;
    char buf[256];
    // Non-blocking, so the loop ends when the socket is empty instead of waiting for more; the
    // descriptor stays that way afterwards.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, (size_t)n);
    return out;
}

TEST_F(TarnIOTest, WritingAfterReadingOnAnUnseekableHandleKeepsInputAndOutputApart)
{
    for (const char *layers : {(const char *)nullptr, "crlf"}) {
        int sv[2];
        socket_pair(sv);
        ASSERT_EQ(write(sv[1], "line1\nline2\n", 12), 12);
        TarnIO f = TarnIO_openn(layers, "r+", sv[0], 0, 0, nullptr, 0, nullptr);
        ASSERT_NE(f, nullptr);
        // Takes one byte, but the layer may have read all 12 from the socket, and a socket cannot
        // be moved back to return the rest.
        EXPECT_EQ(TarnIO_getc(f), 'l');
        // So the 11 bytes of unread input have to be kept aside while the handle writes, and must
        // not be taken for output.
        EXPECT_EQ(Tarn_TarnIO_write(f, "reply\n", 6), 6);
        Tarn_TarnIO_flush(f);
        EXPECT_EQ(drain(sv[1]), layers ? "reply\r\n" : "reply\n")
            << "neither consumed input nor buffer contents go out";
        char buf[32];
        // 12 bytes sent less the one taken, which also shows that the write consumed no input.
        EXPECT_EQ(Tarn_TarnIO_read(f, buf, 11), 11);
        EXPECT_EQ(std::string(buf, 11), "ine1\nline2\n") << "the unread input is still there";
        Tarn_TarnIO_close(f);
        close(sv[1]);
    }
}

/* ---- Push-back and the pending layer. ---- */

TEST_F(TarnIOTest, UnreadOnAFreshHandleMakesTheBufferReadAhead)
{
    write_file(path("f"), "hello");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Tarn_TarnIO_unread(f, "xyz", 3), 3);
    // The empty buffer is treated as 4096 bytes read ahead and wholly consumed at position 0, so
    // it starts at -4096 and has room for a push-back.
    EXPECT_EQ(TarnIOSelf(f, TarnIOBuf)->file_pos, -4096);
    // -4096 + 4093: three bytes before the start of the file, as nothing had been read from it.
    EXPECT_EQ(Tarn_TarnIO_tell(f), -3);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"tarnio", "unix"}));
    EXPECT_EQ(read_all(f), "xyzhello");
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, UnreadThatDoesNotFitGoesToAPendingLayer)
{
    const std::string data = sample_text(9000, 9);
    write_file(path("f"), data);
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[2];
    ASSERT_EQ(Tarn_TarnIO_read(f, buf, 2), 2);
    // After reading two bytes there is room for two in front of the position, so five do not all
    // fit.
    EXPECT_EQ(Tarn_TarnIO_unread(f, "12345", 5), 5);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"pending", "tarnio", "unix"}));
    // Reads of 3 do not match the 5 pushed bytes, so one of them crosses from the pushed bytes to
    // the file's own.
    EXPECT_EQ(read_all(f, 3).substr(0, 5), "12345");
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"tarnio", "unix"})) << "gone once its bytes are read";
    Tarn_TarnIO_close(f);

    f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_EQ(Tarn_TarnIO_read(f, buf, 2), 2);
    const std::string big(10000, 'u');
    EXPECT_EQ(Tarn_TarnIO_unread(f, big.data(), big.size()), (SSize_t)big.size()) << "pending layers stack";
    // The two bytes consumed before the push-back do not come again; the file goes on at offset 2.
    EXPECT_EQ(read_all(f, 777), big + data.substr(2));
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, PendingBytesAreDiscardedBySeekAndClose)
{
    write_file(path("f"), "abcdef");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char c;
    ASSERT_EQ(Tarn_TarnIO_read(f, &c, 1), 1);
    // One byte has been read, so three cannot go back into the buffer and a pending layer appears.
    ASSERT_EQ(Tarn_TarnIO_unread(f, "XYZ", 3), 3);
    EXPECT_EQ(layer_names(f)[0], "pending");
    EXPECT_EQ(Tarn_TarnIO_seek(f, 4, SEEK_SET), 0);
    EXPECT_EQ(layer_names(f)[0], "tarnio");
    // Reading from 4 must not give the XYZ pushed at the old position.
    EXPECT_EQ(read_all(f), "ef");
    ASSERT_EQ(Tarn_TarnIO_seek(f, 1, SEEK_SET), 0);
    ASSERT_EQ(Tarn_TarnIO_read(f, &c, 1), 1);
    // Pushed back again so that the close, too, meets a pending layer.
    ASSERT_EQ(Tarn_TarnIO_unread(f, "XYZ", 3), 3);
    EXPECT_EQ(Tarn_TarnIO_close(f), 0);
    EXPECT_FALSE(TarnIOValid(f));
}

TEST_F(TarnIOTest, UnreadOnTheUnixLayerPushesAPendingLayerAtThePosition)
{
    write_file(path("f"), "abcdef");
    TarnIO f = open_layers("raw", "r", path("f"));
    ASSERT_NE(f, nullptr);
    char buf[2];
    ASSERT_EQ(Tarn_TarnIO_read(f, buf, 2), 2);
    EXPECT_EQ(Tarn_TarnIO_unread(f, "b", 1), 1);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"pending", "unix"}));
    // The pending layer's state is read as a TarnIOBuf, the same as the buffering layer's.
    TarnIOBuf *p = TarnIOSelf(f, TarnIOBuf);
    // Two bytes were read and one pushed back, so the layer must place its next byte at 2 - 1 = 1.
    EXPECT_EQ(p->file_pos + (p->ptr - p->buf), 1);
    EXPECT_EQ(Tarn_TarnIO_tell(f), 1);
    EXPECT_EQ(read_all(f), "bcdef");
    Tarn_TarnIO_close(f);
}

/* ---- Descriptor counts, duplication and closing. ---- */

TEST_F(TarnIOTest, DuplicatedHandlesShareADescriptorUntilTheLastCloses)
{
    write_file(path("f"), "shared");
    TarnIO a = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(a, nullptr);
    const int fd = Tarn_TarnIO_fileno(a);
    EXPECT_EQ(fd_count(fd), 1);
    TarnIO b = TarnIO_fdupopen(a, nullptr, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Tarn_TarnIO_fileno(b), fd);
    EXPECT_EQ(fd_count(fd), 2);
    EXPECT_EQ(layer_names(b), layer_names(a));
    EXPECT_EQ(Tarn_TarnIO_close(a), 0);
    EXPECT_TRUE(fd_open(fd)) << "another handle still holds it";
    EXPECT_EQ(fd_count(fd), 1);
    // The two handles share the descriptor's offset; a never read from it, so b still gets the
    // whole file.
    EXPECT_EQ(read_all(b), "shared");
    EXPECT_EQ(Tarn_TarnIO_close(b), 0);
    EXPECT_FALSE(fd_open(fd));
    EXPECT_EQ(fd_count(fd), 0);

    TarnIO c = TarnIO_open(path("f").c_str(), "r");
    TarnIO d = TarnIO_fdupopen(c, nullptr, 2);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(Tarn_TarnIO_fileno(d), Tarn_TarnIO_fileno(c)) << "bit 2 asks for a descriptor of its own";
    EXPECT_EQ(fd_count(Tarn_TarnIO_fileno(d)), 1);
    Tarn_TarnIO_close(c);
    Tarn_TarnIO_close(d);
}

TEST_F(TarnIOTest, UnixLayerPushedOverAStackSharesItsDescriptor)
{
    write_file(path("f"), "abc");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    const int fd = Tarn_TarnIO_fileno(f);
    // Pushed without a descriptor of its own, the new layer takes a second hold on the one below,
    // hence the count of 2.
    ASSERT_NE(TarnIO_push(f, &TarnIO_unix, "r", nullptr), nullptr);
    EXPECT_EQ(fd_count(fd), 2);
    EXPECT_EQ(Tarn_TarnIO_fileno(f), fd);
    Tarn_TarnIO_close(f);
    EXPECT_FALSE(fd_open(fd)) << "the close goes down the stack: both holds are given back";
    EXPECT_EQ(fd_count(fd), 0);
}

TEST_F(TarnIOTest, AFailedCloseLeavesTheDescriptorClosedAndCountedOnce)
{
    write_file(path("f"), "abc");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    const int fd = Tarn_TarnIO_fileno(f);
    close(fd); /* closed behind the library's back: close(2) will fail with EBADF */
    errno = 0;
    // The count has to be given up even though close(2) fails, or the next file to get this number
    // would start with a count too many.
    EXPECT_EQ(Tarn_TarnIO_close(f), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(TarnIOValid(f)) << "the slot is freed whatever the close returned";
    EXPECT_EQ(fd_count(fd), 0);
    /* The number comes back for the next open and is counted afresh without complaint. */
    TarnIO g = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(fd_count(Tarn_TarnIO_fileno(g)), 1);
    EXPECT_EQ(Tarn_TarnIO_close(g), 0);
}

TEST_F(TarnIOTest, CountArrayGrowsByRoundedSteps)
{
    int fd = 37;
    // A number in use may already be counted, so the search goes on to a free one.
    while (fd_open(fd))
        fd++;
    // The array does not have to grow for a number it already covers, so there would be nothing to
    // measure.
    if (fd < TL_tarnio_fd_refcnt_size)
        GTEST_SKIP() << "the count array already covers descriptor " << fd;
    ASSERT_EQ(dup2(0, fd), fd);
    TarnIOUnix_refcnt_inc(fd);
    // The new size is the next multiple of 16 above fd: for 37, 16 + 32 = 48.
    EXPECT_EQ(TL_tarnio_fd_refcnt_size, 16 + (fd & ~15));
    EXPECT_EQ(TarnIOUnix_refcnt_dec(fd), 0);
    close(fd);
}

TEST_F(TarnIOTest, CountCorruptionCroaks)
{
    std::string out;
    TARN_CROAK_TEXT(out, TarnIOUnix_refcnt_inc(-1));
    EXPECT_EQ(out, "refcnt_inc: fd -1 < 0\n");
    TARN_CROAK_TEXT(out, TarnIOUnix_refcnt_dec(-2));
    EXPECT_EQ(out, "refcnt_dec: fd -2 < 0\n");
    TARN_CROAK_TEXT(out, TarnIOUnix_refcnt_dec(1 << 20));
    // The message goes on with the size of the array, which varies from run to run, so just its
    // beginning is compared.
    EXPECT_NE(out.find("refcnt_dec: fd 1048576 >= refcnt_size"), std::string::npos) << out;
    static int fd;
    fd = 3;
    // Needs a number that is neither counted nor open: giving up a hold that some handle has would
    // upset that handle.
    while (fd_count(fd) != 0 || fd_open(fd))
        fd++;
    // A number past the array would give the refcnt_size message tested above instead.
    if (fd < TL_tarnio_fd_refcnt_size) {
        TARN_CROAK_TEXT(out, TarnIOUnix_refcnt_dec(fd));
        EXPECT_EQ(out, "refcnt_dec: fd " + std::to_string(fd) + ": 0 <= 0\n");
    }
}

TEST_F(TarnIOTest, ReadAtEndOfFileSetsEofOnlyForACount)
{
    write_file(path("f"), "");
    TarnIO f = open_layers("raw", "r", path("f"));
    ASSERT_NE(f, nullptr);
    char buf[10];
    // A read of 0 bytes returns 0 too, but says nothing about where the file ends.
    EXPECT_EQ(Tarn_TarnIO_read(f, buf, 0), 0);
    EXPECT_FALSE(Tarn_TarnIO_eof(f));
    EXPECT_EQ(Tarn_TarnIO_read(f, buf, 10), 0);
    EXPECT_TRUE(Tarn_TarnIO_eof(f));
    // Reaching the end is no error, so errno must not suggest one.
    EXPECT_EQ(errno, 0);
    Tarn_TarnIO_clearerr(f);
    EXPECT_FALSE(Tarn_TarnIO_eof(f));
    Tarn_TarnIO_close(f);
}

/* ---- The crlf layer. ---- */

TEST_F(TarnIOTest, CrlfWritesLineEndsAsPairsUnlessBinary)
{
    struct Case {
        const char *mode;
        const char *expect;
    };
    const Case cases[] = {{"w", "a\r\nb\r\n\r\nc"}, {"wb", "a\nb\n\nc"}};
    for (const Case &c : cases) {
        TarnIO f = open_layers("crlf", c.mode, path("out"));
        ASSERT_NE(f, nullptr);
        // The result counts the caller's 6 bytes, though 9 reach the file in text mode.
        EXPECT_EQ(Tarn_TarnIO_write(f, "a\nb\n\nc", 6), 6);
        Tarn_TarnIO_close(f);
        EXPECT_EQ(read_file(path("out")), c.expect) << c.mode;
    }
    /* A long text: pairs that straddle the buffer's end. */
    std::string text = sample_text(30000, 11), expect;
    // Builds the expected text independently of the layer: a carriage return goes before each
    // newline.
    for (char ch : text) {
        if (ch == '\n')
            expect += '\r';
        expect += ch;
    }
    TarnIO f = open_layers("crlf", "w", path("out"));
    // 333 does not divide 4096, so the pieces end at changing places in the buffer; the last one
    // is 30 bytes long.
    for (size_t i = 0; i < text.size(); i += 333)
        Tarn_TarnIO_write(f, text.data() + i, std::min<size_t>(333, text.size() - i));
    Tarn_TarnIO_close(f);
    EXPECT_EQ(read_file(path("out")), expect);
}

TEST_F(TarnIOTest, CrlfReadsPairsAsLineEnds)
{
    struct Case {
        std::string file;
        std::string expect;
    };
    // The carriage return is the last byte of the first 4096 and the newline the first of the
    // next, so the layer must look past its buffer before deciding.
    std::string edge = std::string(4095, 'x') + "\r\nyy";
    std::string edge_expect = std::string(4095, 'x') + "\nyy";
    // A carriage return counts as part of a line end only when a newline follows directly:
    // "\r\r\n" keeps its first, and one at the very end of the file stays.
    const Case cases[] = {
        {"\r\n\r\n", "\n\n"},
        {"a\rb\r\n", "a\rb\n"},
        {"end\r", "end\r"},
        {"\r", "\r"},
        {"\r\r\n", "\r\n"},
        {edge, edge_expect},
        {std::string(4094, 'x') + "\r\r\n", std::string(4094, 'x') + "\r\n"},
    };
    for (const Case &c : cases) {
        write_file(path("f"), c.file);
        // Reads of one byte stop after every character, which includes the middle of each
        // "\r\r\n".
        for (size_t size : {1u, 5u, 4096u}) {
            TarnIO f = open_layers("crlf", "r", path("f"));
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(read_all(f, size), c.expect) << "size " << size << " file of " << c.file.size();
            Tarn_TarnIO_close(f);
        }
    }
}

TEST_F(TarnIOTest, CrlfTellAndFlushSeeTheRealBytes)
{
    write_file(path("f"), "ab\r\ncd\r\nef");
    TarnIO f = open_layers("crlf", "r", path("f"));
    ASSERT_NE(f, nullptr);
    char buf[3];
    ASSERT_EQ(Tarn_TarnIO_read(f, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "ab\n");
    // Three characters were delivered but four bytes of the file used up, and the position is in
    // bytes of the file.
    EXPECT_EQ(Tarn_TarnIO_tell(f), 4);
    EXPECT_EQ(Tarn_TarnIO_flush(f), 0);
    // The descriptor must go back to 4, not 3, or the next fill would begin with the newline of a
    // pair already delivered.
    EXPECT_EQ(lseek(Tarn_TarnIO_fileno(f), 0, SEEK_CUR), 4);
    EXPECT_EQ(read_all(f), "cd\nef");
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, CrlfPushBackKeepsWhatDoesNotFit)
{
    write_file(path("f"), "ab\r\ncd");
    TarnIO f = open_layers("crlf", "r", path("f"));
    ASSERT_NE(f, nullptr);
    char buf[3];
    ASSERT_EQ(Tarn_TarnIO_read(f, buf, 3), 3);
    /* Four bytes of room before the position: "\n" takes two of them. */
    EXPECT_EQ(Tarn_TarnIO_unread(f, "12\n", 3), 3);
    EXPECT_EQ(read_all(f), "12\ncd");
    Tarn_TarnIO_close(f);

    f = open_layers("crlf", "r", path("f"));
    ASSERT_EQ(Tarn_TarnIO_read(f, buf, 3), 3);
    // The newline goes back as a pair, which makes eight bytes against the four of room.
    EXPECT_EQ(Tarn_TarnIO_unread(f, "123456\n", 7), 7) << "the bytes that do not fit go to a pending layer";
    EXPECT_EQ(layer_names(f)[0], "pending");
    EXPECT_EQ(read_all(f), "123456\ncd");
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, OneCrlfLayerPerStackAndBinmodeRemovesATranslatingOne)
{
    write_file(path("f"), "a\r\n");
    TarnIO f = open_layers("crlf", "rb", path("f"));
    ASSERT_NE(f, nullptr);
    // The b in the mode leaves the layer on the stack with its translation off.
    EXPECT_FALSE(f->frame->flags & LF_CRLF);
    ASSERT_NE(TarnIO_push(f, &TarnIO_tarnio, "r", nullptr), nullptr);
    // Returns success without adding a layer: it finds the crlf layer further down and turns its
    // translation on.
    ASSERT_NE(TarnIO_push(f, &TarnIO_crlf, "r", nullptr), nullptr);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"tarnio", "crlf", "tarnio", "unix"}));
    TarnIO lower = TarnIONext(f);
    EXPECT_TRUE(lower->frame->flags & LF_CRLF) << "the lower layer translates again";
    // Takes off the upper tarnio, so that the crlf layer is on top when binmode looks at the
    // stack.
    TarnIO_pop(f);
    EXPECT_EQ(TarnIO_binmode(f, '<', 0, nullptr), 1);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"tarnio", "unix"}));
    Tarn_TarnIO_close(f);
    f = open_layers("crlf", "rb", path("f"));
    EXPECT_EQ(TarnIO_binmode(f, '<', 0, nullptr), 1);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"crlf", "tarnio", "unix"})) << "one not translating stays";
    // Both bytes of the pair come through, since the layer is present but not translating.
    EXPECT_EQ(read_all(f), "a\r\n");
    Tarn_TarnIO_close(f);
}

/* ---- The mmap layer. ---- */

TEST_F(TarnIOTest, MmapReadsTheSameBytesAsTheBufferingLayer)
{
    const long page = sysconf(_SC_PAGESIZE);
    // An empty file cannot be mapped at all, page - 1 and page lie on either side of a full page,
    // and the last size ends within a fourth page.
    for (size_t n : {(size_t)0, (size_t)200, (size_t)page - 1, (size_t)page, (size_t)(3 * page + 123)}) {
        const std::string data = sample_text(n, (unsigned)n + 1);
        write_file(path("f"), data);
        for (size_t size : {1u, 100u, 5000u}) {
            TarnIO f = open_layers("mmap", "r", path("f"));
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(layer_names(f)[0], "mmap");
            EXPECT_EQ(read_all(f, size), data) << n << " bytes read " << size << " at a time";
            EXPECT_TRUE(Tarn_TarnIO_eof(f));
            Tarn_TarnIO_close(f);
        }
        /* From the middle of a page. */
        if (n > 300) {
            TarnIO f = open_layers("mmap", "r", path("f"));
            // A mapping has to start on a page boundary, so the layer must map from 0 and begin
            // 150 bytes in.
            ASSERT_EQ(Tarn_TarnIO_seek(f, 150, SEEK_SET), 0);
            EXPECT_EQ(read_all(f), data.substr(150));
            Tarn_TarnIO_close(f);
        }
    }
}

TEST_F(TarnIOTest, MmapReadsAPipeThroughTheHeapBuffer)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const std::string data = sample_text(6000, 2);
    ASSERT_EQ(write(p[1], data.data(), data.size()), (ssize_t)data.size());
    // With the writer closed, read_all finds an end instead of waiting for more.
    close(p[1]);
    TarnIO f = TarnIO_openn("mmap", "r", p[0], 0, 0, nullptr, 0, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f, 1000), data);
    // A pipe cannot be mapped, so no mapping may be recorded for it.
    EXPECT_EQ(TarnIOSelf(f, TarnIOMmap)->map_len, 0u);
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, MmapPushBackOfWhatWasJustReadNeedsNoCopy)
{
    write_file(path("f"), "0123456789");
    TarnIO f = open_layers("mmap", "r", path("f"));
    ASSERT_NE(f, nullptr);
    char buf[4];
    ASSERT_EQ(Tarn_TarnIO_read(f, buf, 4), 4);
    TarnIOMmap *m = TarnIOSelf(f, TarnIOMmap);
    ASSERT_NE(m->map_len, 0u);
    // The byte before the position already is a 3, so stepping back is enough and the mapping need
    // not be written to.
    EXPECT_EQ(Tarn_TarnIO_unread(f, "3", 1), 1);
    EXPECT_NE(m->map_len, 0u) << "still mapped";
    // The position is now 3 and the byte before it a 2, so Z has to be stored, which needs a
    // buffer that is not the mapped file.
    EXPECT_EQ(Tarn_TarnIO_unread(f, "Z", 1), 1);
    EXPECT_EQ(m->map_len, 0u) << "a foreign byte gives the mapping up";
    // Z is read in place of the 2; the file itself is not changed.
    EXPECT_EQ(read_all(f), "Z3456789");
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, MmapWriteAfterReadUnmapsAndWritesAtThePosition)
{
    write_file(path("f"), "0123456789");
    TarnIO f = open_layers("mmap", "r+", path("f"));
    ASSERT_NE(f, nullptr);
    char buf[4];
    ASSERT_EQ(Tarn_TarnIO_read(f, buf, 4), 4);
    // The mapping has served the read; the write needs the heap buffer, and its bytes belong at 4,
    // where the reading stopped.
    EXPECT_EQ(Tarn_TarnIO_write(f, "ab", 2), 2);
    EXPECT_EQ(TarnIOSelf(f, TarnIOMmap)->map_len, 0u);
    EXPECT_EQ(Tarn_TarnIO_tell(f), 6);
    Tarn_TarnIO_close(f);
    EXPECT_EQ(read_file(path("f")), "0123ab6789");
}

/* ---- The stdio layer and FILE exchange. ---- */

TEST_F(TarnIOTest, StdioHandlesReadAndWriteTheSameBytes)
{
    const std::string data = sample_text(12000, 4);
    TarnIO f = open_layers("stdio", "w", path("out"));
    ASSERT_NE(f, nullptr);
    // Opened by name, stdio is the whole stack: it has no unix layer under it.
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"stdio"}));
    EXPECT_EQ(Tarn_TarnIO_write(f, data.data(), data.size()), (SSize_t)data.size());
    EXPECT_EQ(Tarn_TarnIO_tell(f), (Off_t)data.size());
    EXPECT_EQ(Tarn_TarnIO_close(f), 0);
    EXPECT_EQ(read_file(path("out")), data);
    f = open_layers("stdio", "r", path("out"));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(Tarn_TarnIO_seek(f, 100, SEEK_SET), 0);
    EXPECT_EQ(Tarn_TarnIO_tell(f), 100);
    // The cast matches what getc returns: a plain char could be negative for bytes above 127.
    EXPECT_EQ(TarnIO_getc(f), (unsigned char)data[100]);
    EXPECT_EQ(TarnIO_ungetc(f, 'Q'), 'Q');
    // Q takes the place of byte 100, which was consumed, so the file's own bytes go on from 101.
    EXPECT_EQ(read_all(f, 333), "Q" + data.substr(101));
    Tarn_TarnIO_close(f);
    // A null mode leaves the layer to use that of the handle it is pushed on.
    ASSERT_NE(TarnIO_push(f = TarnIO_open(path("out").c_str(), "r"), &TarnIO_stdio, nullptr, nullptr), nullptr);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"stdio", "tarnio", "unix"}));
    ASSERT_NE(TarnIO_push(f, &TarnIO_stdio, nullptr, nullptr), nullptr);
    EXPECT_EQ(layer_names(f).size(), 3u) << "stdio on stdio leaves the stack as it is";
    EXPECT_EQ(read_all(f), data);
    const int fd = Tarn_TarnIO_fileno(f);
    // The stream and the unix layer both hold the descriptor, so a single close has to give back
    // both.
    EXPECT_EQ(Tarn_TarnIO_close(f), 0);
    EXPECT_FALSE(fd_open(fd));
    EXPECT_EQ(fd_count(fd), 0);
}

TEST_F(TarnIOTest, ImportedStreamGetsTheModeOfTheFirstProbe)
{
    write_file(path("f"), "imported");
    FILE *fp = fopen(path("f").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    TarnIO f = TarnIO_importFILE(fp, nullptr);
    ASSERT_NE(f, nullptr);
    char buf[8];
    // No mode was given to the import, so the layer had to find out that the stream can be read
    // and not written.
    EXPECT_STREQ(TarnIO_modestr(f, buf), "r");
    EXPECT_EQ(fd_count(fileno(fp)), 1);
    EXPECT_EQ(read_all(f), "imported");
    EXPECT_EQ(Tarn_TarnIO_close(f), 0);
    EXPECT_EQ(TarnIO_importFILE(nullptr, nullptr), nullptr);
}

TEST_F(TarnIOTest, ExportAndReleaseGiveTheHandleBack)
{
    write_file(path("f"), "exported");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    const int fd = Tarn_TarnIO_fileno(f);
    const std::vector<std::string> before = layer_names(f);
    FILE *fp = TarnIO_exportFILE(f, nullptr);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"stdio", "tarnio", "unix"}));
    // One hold for the unix layer and one for the exported stream.
    EXPECT_EQ(fd_count(fd), 2);
    EXPECT_EQ(TarnIO_findFILE(f), fp);
    char buf[4];
    // Reads through the stream, whose buffer may move the shared descriptor further than these 4
    // bytes.
    ASSERT_EQ(fread(buf, 1, 4, fp), 4u);
    TarnIO_releaseFILE(f, fp);
    EXPECT_EQ(layer_names(f), before);
    EXPECT_EQ(fd_count(fd), 1);
    /* The stream stays the caller's; the handle reads on where the stream's buffer left the descriptor. */
    EXPECT_EQ(Tarn_TarnIO_close(f), 0);
    EXPECT_EQ(fd_count(fd), 0);
    EXPECT_FALSE(fd_open(fd));
}

TEST_F(TarnIOTest, FailedExportKeepsTheHandleWhole)
{
    write_file(path("f"), "data");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    const int fd = Tarn_TarnIO_fileno(f);
    const std::vector<std::string> before = layer_names(f);
    // The failure must come with nothing changed: no stdio layer left on the stack, no extra hold
    // and no byte consumed.
    EXPECT_EQ(TarnIO_exportFILE(f, "rw"), nullptr) << "a mode the layer refuses fails the export";
    EXPECT_EQ(layer_names(f), before);
    EXPECT_EQ(fd_count(fd), 1);
    EXPECT_TRUE(fd_open(fd));
    EXPECT_EQ(read_all(f), "data");
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, PoppingAStdioLayerReleasesItsStream)
{
    write_file(path("f"), "abcdef");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    const int fd = Tarn_TarnIO_fileno(f);
    ASSERT_NE(TarnIO_exportFILE(f, nullptr), nullptr);
    EXPECT_EQ(fd_count(fd), 2);
    TarnIO_pop(f);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"tarnio", "unix"}));
    EXPECT_EQ(fd_count(fd), 1) << "the stream's hold is given back";
    EXPECT_TRUE(fd_open(fd));
    // Nothing was read through the stream, so the descriptor is still at 0 and the handle gets the
    // whole file.
    EXPECT_EQ(read_all(f), "abcdef");
    Tarn_TarnIO_close(f);
    EXPECT_FALSE(fd_open(fd));
}

TEST_F(TarnIOTest, ClosingAnExportedHandleClosesItsDescriptor)
{
    write_file(path("f"), "abc");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    const int fd = Tarn_TarnIO_fileno(f);
    ASSERT_NE(TarnIO_exportFILE(f, nullptr), nullptr);
    EXPECT_EQ(Tarn_TarnIO_close(f), 0);
    EXPECT_FALSE(fd_open(fd));
    EXPECT_EQ(fd_count(fd), 0);
}

TEST_F(TarnIOTest, ClosingAStdioHandleSharingADescriptorKeepsItForTheOther)
{
    write_file(path("f"), "shared");
    TarnIO u = open_layers("raw", "r", path("f"));
    ASSERT_NE(u, nullptr);
    const int fd = Tarn_TarnIO_fileno(u);
    // Puts a stream over the descriptor the unix layer already holds, so two owners now depend on
    // one number.
    FILE *fp = fdopen(fd, "r");
    ASSERT_NE(fp, nullptr);
    TarnIO s = TarnIO_importFILE(fp, "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(fd_count(fd), 2);
    // Closing a stream closes its descriptor as well, so the layer has to keep the number alive
    // for u, which still has a hold on it.
    EXPECT_EQ(Tarn_TarnIO_close(s), 0);
    EXPECT_TRUE(fd_open(fd)) << "moved back under its number for the unix layer";
    EXPECT_EQ(read_all(u), "shared");
    Tarn_TarnIO_close(u);
    EXPECT_FALSE(fd_open(fd));
}

/* ---- Reopening and interrupted calls. ---- */

TEST_F(TarnIOTest, ReopenPutsTheHandleOverTheNewFile)
{
    write_file(path("a"), "first file");
    write_file(path("b"), "second");
    TarnIO f = TarnIO_open(path("a").c_str(), "r");
    ASSERT_NE(f, nullptr);
    const int fd = Tarn_TarnIO_fileno(f);
    char buf[5];
    ASSERT_EQ(Tarn_TarnIO_read(f, buf, 5), 5);
    // The same handle comes back, so pointers to it that the program has kept stay usable.
    EXPECT_EQ(TarnIO_reopen(path("b").c_str(), "r", f), f);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"tarnio", "unix"}));
    EXPECT_EQ(read_all(f), "second") << "no read-ahead of the old file is left";
    EXPECT_EQ(fd_count(Tarn_TarnIO_fileno(f)), 1);
    // The new file may have been given the old number, and then that number is rightly open.
    if (Tarn_TarnIO_fileno(f) != fd) {
        EXPECT_FALSE(fd_open(fd)) << "the old descriptor was closed";
    }
    Tarn_TarnIO_close(f);
}

static int interrupt_pipe_fd = -1;
// A signal handler gets no argument of the test's choosing, hence the static descriptor; write is
// among the calls allowed in one.
static void S_feed_pipe(int)
{
    if (write(interrupt_pipe_fd, "x", 1) != 1) {
        /* The read would then wait for the test's own timeout. */
    }
}

TEST_F(TarnIOTest, InterruptedReadIsTriedAgain)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    interrupt_pipe_fd = p[1];
    struct sigaction sa {}, old {};
    sa.sa_handler = S_feed_pipe;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; /* no restart: read(2) fails with EINTR */
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    // The unix layer alone, so the request goes to read(2) without a buffer between.
    TarnIO f = TarnIO_openn("raw", "r", p[0], 0, 0, nullptr, 0, nullptr);
    ASSERT_NE(f, nullptr);
    struct itimerval it {};
    // 50 milliseconds, and once: it_interval stays zero, so a single byte is sent.
    it.it_value.tv_usec = 50000;
    setitimer(ITIMER_REAL, &it, nullptr);
    char c = 0;
    // The pipe is empty, so the read blocks until the alarm. The handler writes x, read(2) fails
    // with EINTR, and the second try finds the byte.
    EXPECT_EQ(Tarn_TarnIO_read(f, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    EXPECT_FALSE(Tarn_TarnIO_error(f));
    // Put back before the pipe's write end is closed, since the handler writes to that descriptor.
    sigaction(SIGALRM, &old, nullptr);
    Tarn_TarnIO_close(f);
    close(p[1]);
}

TEST_F(TarnIOTest, ATerminalIsLineBufferedAndItsReadsFlushPrompts)
{
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_EQ(grantpt(master), 0);
    // The other end cannot be opened until it is unlocked.
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    TarnIO tty = TarnIO_fdopen(slave, "r+");
    ASSERT_NE(tty, nullptr);
    EXPECT_TRUE(tty->frame->flags & LF_TTY);
    // No setlinebuf was called for this handle: being on a terminal is enough.
    EXPECT_TRUE(tty->frame->flags & LF_LINE_BUFFERED);

    TarnIO prompt = TarnIO_open(path("prompt").c_str(), "w");
    ASSERT_NE(prompt, nullptr);
    // Without this the prompt's handle would be fully buffered, and filling from the terminal
    // would pass it over.
    Tarn_TarnIO_setlinebuf(prompt);
    EXPECT_EQ(Tarn_TarnIO_write(prompt, "name? ", 6), 6);
    EXPECT_EQ(read_file(path("prompt")), "") << "no newline yet";
    // A terminal hands over its input by whole lines by default, so the newline is needed for the
    // x to arrive.
    ASSERT_EQ(write(master, "x\n", 2), 2);
    // The input is already waiting, so this fill does not block; the prompt must be written out on
    // the way.
    EXPECT_EQ(TarnIO_getc(tty), 'x');
    EXPECT_EQ(read_file(path("prompt")), "name? ") << "filling from a terminal flushes line-buffered output first";
    Tarn_TarnIO_close(prompt);
    Tarn_TarnIO_close(tty);
    close(master);
}
