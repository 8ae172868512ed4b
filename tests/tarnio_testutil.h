// tarnio_testutil.h: files in a scratch directory and handle helpers for the I/O library's unit tests.
#ifndef TARN_TARNIO_TESTUTIL_H
#define TARN_TARNIO_TESTUTIL_H

#include "testutil.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

/* A scratch directory, removed with what it holds when the test ends. */
class TarnIOTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        char tmpl[] = "/tmp/tarnio_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }

    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        Tarn_free_tmps();
    }

    std::string path(const char *name) const { return dir + "/" + name; }

    static void write_file(const std::string &p, const std::string &data)
    {
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, data.data(), data.size()), (ssize_t)data.size());
        close(fd);
    }

    static std::string read_file(const std::string &p)
    {
        std::string out;
        const int fd = open(p.c_str(), O_RDONLY);
        if (fd < 0)
            return "<missing>";
        char buf[8192];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            out.append(buf, (size_t)n);
        close(fd);
        return out;
    }

    /* Opens a path with a layer string (null: the default layers) through the general open. */
    static TarnIO open_layers(const char *layers, const char *mode, const std::string &p)
    {
        SV *name = sv_2mortal(Tarn_newSVpvn(p.data(), p.size()));
        return TarnIO_openn(layers, mode, -1, 0, 0, nullptr, 1, &name);
    }

    /* Reads everything left, count bytes at a time. */
    static std::string read_all(TarnIO f, size_t count = 1000)
    {
        std::string out;
        std::vector<char> buf(count);
        SSize_t n;
        while ((n = Tarn_TarnIO_read(f, buf.data(), count)) > 0)
            out.append(buf.data(), (size_t)n);
        return out;
    }

    /* The names of a handle's layers from the top down. */
    static std::vector<std::string> layer_names(TarnIO f)
    {
        std::vector<std::string> out;
        if (!TarnIOValid(f))
            return out;
        for (TarnIO h = f; h->frame; h = TarnIONext(h))
            out.push_back(h->frame->tab->name);
        return out;
    }

    static int fd_count(int fd) { return fd < TL_tarnio_fd_refcnt_size ? TL_tarnio_fd_refcnt[fd] : 0; }
    static bool fd_open(int fd) { return fcntl(fd, F_GETFD) != -1; }
};

/* A pseudo-random text of the given length with newlines every so often. */
static inline std::string sample_text(size_t n, unsigned seed = 1)
{
    std::string s;
    s.reserve(n);
    unsigned x = seed;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        const unsigned r = (x >> 16) % 64;
        s.push_back(r == 0 ? '\n' : (char)('a' + r % 26));
    }
    return s;
}

#endif
