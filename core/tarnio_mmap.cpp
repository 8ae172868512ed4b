// tarnio_mmap.cpp: the mmap layer, a buffering layer that reads regular files through a read-only mapping of
// the rest of the file, falling back to a heap buffer for writing, for foreign push-back and for other files.
#include "tarn.h"

#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>

// Keeps one set of buffer pointers, buf, ptr and end, that refers either to mapped file pages or
// to heap memory; a nonzero map_len means the pages are in use. A fill flushes first, which drops
// the old mapping, then maps again from file_pos or lets the heap buffer do the read. Flushing or
// writing unmaps and moves the layer below to the offset reached. Meanwhile saved_buf remembers
// the heap buffer, so switching back need not allocate another.
#define MmapFlags(m) ((m)->base.base.flags)

// A return of 0 does not promise a mapping: non-regular files and a failed mmap also give 0, so
// callers look at b->buf or LF_READ_BUFFERED to choose the heap path.
IV TarnIOMmap_map(TarnIO f)
{
    TarnIOMmap *m = TarnIOSelf(f, TarnIOMmap);
    TarnIOBuf *b = &m->base;
    if (!(MmapFlags(m) & LF_CAN_READ) || m->map_len)
        return 0;
    const int fd = Tarn_TarnIO_fileno(f);
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode))
        return 0;
    if ((Off_t)st.st_size - b->file_pos <= 0) {
        /* At the end already: nothing to map, and nothing to read. */
        MmapFlags(m) |= LF_READ_BUFFERED | LF_EOF;
        b->buf = b->ptr = b->end = nullptr;
        return -1;
    }
    // The size is a divisor below, so zero must not get past here.
    if (TL_mmap_page_size <= 0)
        Tarn_croak("panic: bad pagesize %ld", (long)TL_mmap_page_size);
    if (b->file_pos < 0)
        b->file_pos = Tarn_TarnIO_tell(TarnIONext(f));
    const Off_t page = (Off_t)TL_mmap_page_size;
    // mmap accepts only page-aligned offsets, so the start is rounded down and ptr skips the
    // excess. With 4096-byte pages, file_pos 5000 and size 10000, start is 4096, len is 5904 and
    // ptr begins 904 bytes in, leaving 5000 to read.
    const Off_t start = (b->file_pos / page) * page;
    const Size_t len = (Size_t)((Off_t)st.st_size - start);
    void *map = mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, (off_t)start);
    if (map == MAP_FAILED) {
        b->buf = nullptr;
        return 0;
    }
    m->map_base = map;
    m->map_len = len;
    b->buf = b->ptr = (STDCHAR *)map + (b->file_pos - start);
    b->end = (STDCHAR *)map + len;
    MmapFlags(m) &= ~(U32)LF_EOF;
    MmapFlags(m) |= LF_READ_BUFFERED;
    return 0;
}

IV TarnIOMmap_unmap(TarnIO f)
{
    TarnIOMmap *m = TarnIOSelf(f, TarnIOMmap);
    TarnIOBuf *b = &m->base;
    IV code = 0;
    if (!m->map_len)
        return 0;
    if (b->buf) {
        /* What was read from the mapping moves the position on, so that a write lands after it. */
        if (MmapFlags(m) & LF_READ_BUFFERED)
            b->file_pos += (Off_t)(b->ptr - b->buf);
        // The consumed count above had to be taken while ptr and buf still pointed into the
        // mapping.
        code = munmap(m->map_base, m->map_len);
        m->map_base = nullptr;
        m->map_len = 0;
        b->buf = nullptr;
        // Reading mapped memory does not move the descriptor's offset, so the layer below must be
        // told. Mapped at 5000 with 100 bytes consumed, it is sent to 5100.
        if (Tarn_TarnIO_seek(TarnIONext(f), b->file_pos, SEEK_SET) != 0)
            code = -1;
    }
    b->ptr = b->end = nullptr;
    MmapFlags(m) &= ~(U32)(LF_READ_BUFFERED | LF_WRITE_BUFFERED);
    return code;
}

/* Brings the heap buffer back in place of a mapping, allocating one when there is none. */
static void S_heap_buffer(TarnIO f)
{
    TarnIOMmap *m = TarnIOSelf(f, TarnIOMmap);
    TarnIOBuf *b = &m->base;
    if (!b->buf) {
        b->buf = m->saved_buf;
        b->ptr = b->end = b->buf;
        if (!b->buf) {
            TarnIOBuf_get_base(f);
            m->saved_buf = b->buf;
        }
    }
}

STDCHAR *TarnIOMmap_get_base(TarnIO f)
{
    TarnIOMmap *m = TarnIOSelf(f, TarnIOMmap);
    TarnIOBuf *b = &m->base;
    if (b->buf && (MmapFlags(m) & LF_READ_BUFFERED))
        return b->buf;
    // The heap buffer is set aside so that mapping can be tried, and comes back if no mapping
    // results.
    if (b->buf && !m->map_len) {
        m->saved_buf = b->buf;
        b->buf = nullptr;
    }
    if (!b->buf) {
        TarnIOMmap_map(f);
        if (!b->buf)
            b->buf = m->saved_buf;
    }
    b->ptr = b->end = b->buf;
    if (b->buf)
        return b->buf;
    TarnIOBuf_get_base(f);
    m->saved_buf = b->buf;
    return b->buf;
}

IV TarnIOMmap_fill(TarnIO f)
{
    TarnIOMmap *m = TarnIOSelf(f, TarnIOMmap);
    TarnIOBuf *b = &m->base;
    IV code = Tarn_TarnIO_flush(f);
    // After the flush a mapping is gone and buf is null, so mapping is tried afresh; a heap buffer
    // stays in buf and keeps being used. At end of file the map returns -1, which skips the heap
    // read too.
    if (code == 0 && !b->buf)
        code = TarnIOMmap_map(f);
    if (code == 0 && !(MmapFlags(m) & LF_READ_BUFFERED)) {
        S_heap_buffer(f);
        code = TarnIOBuf_fill(f);
    }
    return code;
}

IV TarnIOMmap_flush(TarnIO f)
{
    TarnIOMmap *m = TarnIOSelf(f, TarnIOMmap);
    TarnIOBuf *b = &m->base;
    IV code = TarnIOBuf_flush(f);
    if (b->buf) {
        // Only a heap pointer may enter saved_buf, since that is later passed to Safefree; mapped
        // pages go to munmap.
        if (m->map_len) {
            if (TarnIOMmap_unmap(f) != 0)
                code = -1;
        } else {
            m->saved_buf = b->buf;
        }
    }
    return code;
}

SSize_t TarnIOMmap_unread(TarnIO f, const void *vbuf, Size_t count)
{
    TarnIOMmap *m = TarnIOSelf(f, TarnIOMmap);
    TarnIOBuf *b = &m->base;
    if (MmapFlags(m) & LF_WRITE_BUFFERED)
        Tarn_TarnIO_flush(f);
    // The length test comes before memEQ so the comparison cannot start ahead of buf. After
    // reading "abc", unreading "bc" just moves ptr back 2.
    if (b->ptr && (Size_t)(b->ptr - b->buf) >= count && memEQ(b->ptr - count, vbuf, count)) {
        /* The bytes just read: stepping back writes nothing, which a read-only mapping needs. */
        b->ptr -= count;
        MmapFlags(m) &= ~(U32)LF_EOF;
        return (SSize_t)count;
    }
    // Different bytes cannot be stored in PROT_READ pages, so the position is settled and a heap
    // buffer takes over first.
    if (m->map_len) {
        Tarn_TarnIO_flush(f);
        S_heap_buffer(f);
    }
    return TarnIOBuf_unread(f, vbuf, count);
}

SSize_t TarnIOMmap_write(TarnIO f, const void *vbuf, Size_t count)
{
    TarnIOMmap *m = TarnIOSelf(f, TarnIOMmap);
    TarnIOBuf *b = &m->base;
    if ((MmapFlags(m) & LF_WRITE_BUFFERED) || (b->buf && !m->map_len))
        return TarnIOBuf_write(f, vbuf, count);
    // If unmapping or its seek fails, nothing is written, as the data could land at the wrong
    // offset.
    if (m->map_len && TarnIOMmap_unmap(f) != 0)
        return 0;
    S_heap_buffer(f);
    return TarnIOBuf_write(f, vbuf, count);
}

IV TarnIOMmap_close(TarnIO f)
{
    TarnIOMmap *m = TarnIOSelf(f, TarnIOMmap);
    TarnIOBuf *b = &m->base;
    IV code = Tarn_TarnIO_flush(f);
    // Flushing a mapping leaves buf null, so the heap buffer is handed back for TarnIOBuf_close to
    // free.
    if (m->saved_buf && !b->buf) {
        b->buf = m->saved_buf;
        b->ptr = b->end = b->buf;
    }
    m->saved_buf = nullptr;
    if (TarnIOBuf_close(f) != 0)
        code = -1;
    m->saved_buf = nullptr; /* the close freed it */
    return code;
}

/* Popped without a close: the mapping and the set-aside heap buffer go with the frame. */
static IV S_mmap_popped(TarnIO f)
{
    TarnIOMmap *m = TarnIOSelf(f, TarnIOMmap);
    TarnIOBuf *b = &m->base;
    // Unmapping first nulls buf, so TarnIOBuf_popped never sees a pointer into the mapping.
    if (m->map_len)
        TarnIOMmap_unmap(f);
    // Both pointers often name one block, as after S_heap_buffer; freeing it here would leave
    // b->buf dangling.
    if (m->saved_buf && m->saved_buf != b->buf)
        Safefree(m->saved_buf);
    m->saved_buf = nullptr;
    return TarnIOBuf_popped(f);
}

TarnIO TarnIOMmap_dup(TarnIO f, TarnIO o, void *param, int flags)
{
    return TarnIOBase_dup(f, o, param, flags);
}

TarnIO_tab TarnIO_mmap = {
    .table_size = sizeof(TarnIO_tab),
    .name = "mmap",
    .frame_size = sizeof(TarnIOMmap),
    .kind = LK_RAW | LK_BUFFERED,
    .pushed = TarnIOBuf_pushed,
    .popped = S_mmap_popped,
    .open = TarnIOBuf_open,
    .binmode = TarnIOBase_binmode,
    .getarg = nullptr,
    .fileno = TarnIOBase_fileno,
    .dup = TarnIOMmap_dup,
    .read = TarnIOBuf_read,
    .unread = TarnIOMmap_unread,
    .write = TarnIOMmap_write,
    .seek = TarnIOBuf_seek,
    .tell = TarnIOBuf_tell,
    .close = TarnIOMmap_close,
    .flush = TarnIOMmap_flush,
    .fill = TarnIOMmap_fill,
    .eof = TarnIOBase_eof,
    .error = TarnIOBase_error,
    .clearerr = TarnIOBase_clearerr,
    .setlinebuf = TarnIOBase_setlinebuf,
    .get_base = TarnIOMmap_get_base,
    .bufsiz = TarnIOBuf_bufsiz,
    .get_ptr = TarnIOBuf_get_ptr,
    .get_cnt = TarnIOBuf_get_cnt,
    .set_ptrcnt = TarnIOBuf_set_ptrcnt,
};
