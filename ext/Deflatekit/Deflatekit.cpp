// Deflatekit.cpp: binds zlib: deflate, inflate and inflate-scan stream objects, the CRC-32 and Adler-32
// checksums with their combine forms, the zlib constants by name and the library's version.
#include <errno.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include "streambuf.h"
#include "tarn/constant.h"

// Binds zlib streams to script objects. An init sub allocates one zeroed record around a z_stream,
// sets it up with zlib and hands it out as a blessed pointer; the methods fetch that record back,
// point zlib at the caller's buffers for one call, update counters and checksums, then drop the
// pointers. Deflate, inflate and scan objects share the same record type, and DESTROY ends the
// zlib stream before freeing it. A scan stream inflates into its own window only to find where
// compressed data ends, so that _createDeflateStream can build a deflate stream that continues it.
#define TARN_XS_VERSION "2.024"

#include "Deflatekit_switch.inc"

#define DEFLATE_CLASS "Deflatekit::deflateStream"
#define INFLATE_CLASS "Deflatekit::inflateStream"
#define SCAN_CLASS "Deflatekit::inflateScanStream"

/* The window a scan stream inflates into: the last 32768 uncompressed bytes, the most deflate refers to. */
#define SCAN_WINDOW_SIZE 32768

// One record serves the three classes, so some fields are idle in each: level, method, memLevel
// and strategy are set for deflate streams, and window stays null outside scan streams. The
// blessed object holds the pointer to the record; the class's DESTROY is what releases it.
struct zlib_stream_record {
    I32 flags;
    unsigned long crc32;
    unsigned long adler32;
    z_stream stream;                /* allocator fields null: zlib's own allocator */
    // Handed to streambuf_start as the sizing value when a deflate, flush or inflate call opens
    // its output.
    unsigned long bufsize;
    SV *dictionary;                 /* inflate: owned byte copy, set when the data asks for it */
    // Adler-32 identifying the preset dictionary: copied from stream.adler after a deflate
    // dictionary is set, or when inflate reports Z_NEED_DICT and a dictionary is held.
    unsigned long dict_adler;
    // The zlib status of the latest deflate, flush, inflate, inflateSync or scan call, after any
    // rewriting to Z_OK. Parameter changes and tuning leave it as it was.
    I32 last_status;
    bool zip_mode;
    bool params_byte_pending;       /* a byte made by a parameter change waits to be written */
    Bytef params_byte;
    // windowBits is kept because a reset passes it back to PostInitStream, while level and
    // strategy are kept because _deflateParams may replace one and must give zlib the current
    // value of the other.
    I32 level, method, windowBits, memLevel, strategy;
    // Bytes produced by the latest inflate or scan call alone; both set it to 0 before they start.
    unsigned long inflateCount;
    unsigned long compressedBytes;
    unsigned long uncompressedBytes;
    /* scan streams only */
    bool end_seen;
    Bytef *window;                  /* owned, SCAN_WINDOW_SIZE bytes */
    I32 block_end_bits;             /* bits of the last consumed byte that belong to the next block */
    // Like block_end_bits but for the final block: the count of bits in the last consumed byte
    // that the deflate data did not use. 0 means the data ended exactly on a byte boundary.
    I32 final_block_bits;
    // Set once output has reached the window's end and writing has restarted at index 0. From then
    // on the bytes at window_fill and after are older than those before it.
    I32 window_wrapped;
    // Index in window where the next output byte goes. Without a wrap it is also the count of
    // valid bytes.
    U32 window_fill;
    int64_t last_buffer_offset;
    // Index, within the buffer given to the scan call that met the stream's end, of the last byte
    // consumed.
    int64_t end_in_buffer;
    int64_t end_offset;
    // total_in at the latest boundary of a block that was not the final one. The accessor steps it
    // back by one when the next block starts inside the byte already consumed.
    unsigned long last_block_offset;
    // The last compressed byte consumed. Its used low bits are needed again when a deflate stream
    // continues the data in the middle of that byte.
    Bytef last_byte;
};

/* Status texts, indexed by 2 - status; Z_ERRNO's is the system's text for errno. */
static const char my_z_errmsg[][32] = {
    "need dictionary", "stream end", "", "", "stream error", "data error", "insufficient memory",
    "buffer error", "incompatible version", "",
};

// Turns a zlib status into text. The codes run downwards from Z_NEED_DICT (2), so 2 - status gives
// an ascending index: Z_STREAM_END (1) is entry 1, Z_OK is entry 2 and empty, Z_DATA_ERROR (-3) is
// entry 5.
static const char *GetErrorString(int status)
{
    // Must be tested before the table: Z_ERRNO (-1) would map to entry 3, which is empty.
    if (status == Z_ERRNO)
        return strerror(errno);
    const int i = 2 - status;
    // A status above 2 gives a negative index and one below -7 runs past the table; both yield an
    // empty text instead of an outside read.
    if (i < 0 || i >= (int)(sizeof(my_z_errmsg) / sizeof(my_z_errmsg[0])))
        return "";
    return my_z_errmsg[i];
}

// Pairs the number with its text, so that a caller can use the returned status either way.
static SV *S_status(int status)
{
    return streambuf_dual_status(status, GetErrorString(status));
}

// The zeroing matters: the null allocator fields select zlib's defaults, and the null dictionary
// and window pointers let S_free_record run on a record whose setup stopped halfway.
static zlib_stream_record *InitStream(void)
{
    zlib_stream_record *s;
    Newxz(s, 1, zlib_stream_record);
    return s;
}

// Puts the per-stream settings and running totals into their starting state. The init subs call it
// after zlib has accepted the stream, and the resets call it again with the record's own flags,
// bufsize and windowBits, so those settings survive while counts and checksums start over.
static void PostInitStream(zlib_stream_record *s, int flags, unsigned long bufsize, int windowBits)
{
    s->flags = flags;
    s->bufsize = bufsize;
    s->last_status = 0;
    s->compressedBytes = 0;
    s->uncompressedBytes = 0;
    // zlib takes a negative windowBits as raw deflate data with no header or trailer, so -15 sets
    // zip_mode and 15 does not.
    s->zip_mode = windowBits < 0;
    // A call with a null buffer returns the checksum's starting value: 0 for CRC-32 and 1 for
    // Adler-32. A checksum that was not asked for is left alone.
    if (flags & STREAM_CRC32)
        s->crc32 = crc32(0L, Z_NULL, 0);
    if (flags & STREAM_ADLER32)
        s->adler32 = adler32(0L, Z_NULL, 0);
}

// Frees what the record owns, then the record. It does not touch zlib's internal state, so
// deflateEnd or inflateEnd has to come first on a stream that was initialised; afterwards the
// pointer to that state is gone.
static void S_free_record(zlib_stream_record *s)
{
    if (s->dictionary)
        SvREFCNT_dec(s->dictionary);
    if (s->window)
        Safefree(s->window);
    Safefree(s);
}

/* The library keeps its input and output positions between calls, but they point into buffers the stream
   does not own, which may be gone by the next call: each operation forgets them when it ends. */
static void S_forget_buffers(zlib_stream_record *s)
{
    s->stream.next_in = Z_NULL;
    s->stream.next_out = Z_NULL;
}

// Fetches the record behind a method's first argument, naming that argument "s" and the class
// expected of it.
static zlib_stream_record *S_record(CV *cv, SV *arg, const char *classname)
{
    return (zlib_stream_record *)streambuf_record(cv, arg, "s", classname);
}

/* ---- The debugging dump ---- */

static void DispStream(zlib_stream_record *s, const char *message)
{
    printf("DispStream 0x%lx", STREAM_ADDR(s));
    if (message)
        printf("- %s \n", message);
    printf("\n");
    // The header line above prints only the pointer's value; from here on the record is read, so a
    // null one has to stop here.
    if (!s) {
        printf("    stream pointer is NULL\n");
        return;
    }
    printf("    stream           0x%lx\n", STREAM_ADDR(&s->stream));
    printf("           zalloc    0x%lx\n", STREAM_ADDR(s->stream.zalloc));
    printf("           zfree     0x%lx\n", STREAM_ADDR(s->stream.zfree));
    printf("           opaque    0x%lx\n", STREAM_ADDR(s->stream.opaque));
    printf("           msg       %s\n", s->stream.msg ? s->stream.msg : "");
    printf("           next_in   0x%lx", STREAM_ADDR(s->stream.next_in));
    if (s->stream.next_in) {
        printf(" =>");
        DispHex(s->stream.next_in, 4);
    }
    printf("\n");
    printf("           next_out  0x%lx", STREAM_ADDR(s->stream.next_out));
    if (s->stream.next_out) {
        printf(" =>");
        DispHex(s->stream.next_out, 4);
    }
    printf("\n");
    printf("           avail_in  %lu\n", (unsigned long)s->stream.avail_in);
    printf("           avail_out %lu\n", (unsigned long)s->stream.avail_out);
    printf("           total_in  %ld\n", (long)s->stream.total_in);
    printf("           total_out %ld\n", (long)s->stream.total_out);
    printf("           adler     %ld\n", (long)s->stream.adler);
    printf("    bufsize          %ld\n", (long)s->bufsize);
    printf("    dictionary       0x%lx\n", STREAM_ADDR(s->dictionary));
    printf("    dict_adler       0x%ld\n", (long)s->dict_adler);
    printf("    zip_mode         %d\n", (int)s->zip_mode);
    printf("    crc32            0x%x\n", (unsigned)s->crc32);
    printf("    adler32          0x%x\n", (unsigned)s->adler32);
    printf("    flags            0x%x\n", (unsigned)s->flags);
    printf("           APPEND    %s\n", (s->flags & STREAM_APPEND) ? "Enabled" : "Disabled");
    printf("           CRC32     %s\n", (s->flags & STREAM_CRC32) ? "Enabled" : "Disabled");
    printf("           ADLER32   %s\n", (s->flags & STREAM_ADLER32) ? "Enabled" : "Disabled");
    printf("           CONSUME   %s\n", (s->flags & STREAM_CONSUME) ? "Enabled" : "Disabled");
    printf("           LIMIT     %s\n", (s->flags & STREAM_LIMIT) ? "Enabled" : "Disabled");
    printf("    window           0x%lx\n", STREAM_ADDR(s->window));
    printf("\n");
    // The dump goes through C stdio, whose buffer is separate from other output layers; flushing
    // makes it appear at the time of the call.
    fflush(stdout);
}

// Shared body of the three DispStream methods, which differ only in the class they accept. The
// optional second argument becomes the heading printed beside the record's address.
static void S_dispstream(CV *cv, I32 ax, I32 items, const char *classname)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "s, message=NULL");
    DispStream(S_record(cv, ST(0), classname), streambuf_message(ax, items));
}

TARN_XS(XS_Deflatekit__deflateStream_DispStream) { S_dispstream(cv, ax, items, DEFLATE_CLASS); XSRETURN_EMPTY; }
TARN_XS(XS_Deflatekit__inflateStream_DispStream) { S_dispstream(cv, ax, items, INFLATE_CLASS); XSRETURN_EMPTY; }
TARN_XS(XS_Deflatekit__inflateScanStream_DispStream) { S_dispstream(cv, ax, items, SCAN_CLASS); XSRETURN_EMPTY; }

/* ---- Accessors: one body per class, the field chosen by the alias index ---- */

enum {
    // Each value is stored as the alias index of a registered sub in S_subs and read back in
    // S_accessor, so both places must use these names. Status has three forms: signed for deflate,
    // unsigned for inflate and number with text for scan.
    ACC_LEVEL, ACC_STRATEGY, ACC_BUFSIZE, ACC_STATUS_IV, ACC_STATUS_UV, ACC_STATUS_DUAL, ACC_CRC32,
    ACC_DICT_ADLER, ACC_ADLER32, ACC_COMPRESSED, ACC_UNCOMPRESSED, ACC_TOTAL_IN, ACC_TOTAL_OUT, ACC_MSG,
    ACC_INFLATE_COUNT, ACC_END_OFFSET, ACC_LAST_BLOCK_OFFSET, ACC_LAST_BUFFER_OFFSET,
};

// Reads one field, selected by the alias index of the sub that was called. Cases needing a signed
// number, a string or a dual value return at once; the rest leave their value in u and share the
// unsigned store at the end.
static SV *S_accessor(CV *cv, I32 ax, I32 items, const char *classname)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "s");
    zlib_stream_record *const s = S_record(cv, ST(0), classname);
    SV *const targ = Tarn_xs_target();
    UV u;
    switch ((int)XSANY.xcv_xsubany_iv) {
    case ACC_LEVEL:
        Tarn_sv_setiv_mg(targ, s->level);
        return targ;
    case ACC_STRATEGY:
        Tarn_sv_setiv_mg(targ, s->strategy);
        return targ;
    case ACC_STATUS_IV:
        Tarn_sv_setiv_mg(targ, s->last_status);
        return targ;
    case ACC_STATUS_DUAL:
        return S_status(s->last_status);
    case ACC_MSG:
        // zlib leaves msg null when it has no message, which is reported as undef rather than as
        // an empty string.
        if (!s->stream.msg)
            return &TL_sv_undef;
        Tarn_sv_setpv_mg(targ, s->stream.msg);
        return targ;
    case ACC_BUFSIZE: u = s->bufsize; break;
    // The cast through IV sign-extends first, so a negative status becomes a very large unsigned
    // number: with a 64-bit UV, -3 reads as 2 to the 64th power less 3. Codes from 0 up are
    // unchanged.
    case ACC_STATUS_UV: u = (UV)(IV)s->last_status; break;
    case ACC_CRC32: u = s->crc32; break;
    case ACC_DICT_ADLER: u = s->dict_adler; break;
    case ACC_ADLER32: u = s->adler32; break;
    case ACC_COMPRESSED: u = s->compressedBytes; break;
    case ACC_UNCOMPRESSED: u = s->uncompressedBytes; break;
    case ACC_TOTAL_IN: u = s->stream.total_in; break;
    case ACC_TOTAL_OUT: u = s->stream.total_out; break;
    case ACC_INFLATE_COUNT: u = s->inflateCount; break;
    case ACC_END_OFFSET: u = (UV)s->end_offset; break;
    // With bits left over, the next block begins inside the byte already counted, so the offset
    // steps back to that byte: total_in 500 with 3 bits left gives 499, and with none left 500.
    case ACC_LAST_BLOCK_OFFSET: u = s->last_block_offset - (s->block_end_bits ? 1 : 0); break;
    case ACC_LAST_BUFFER_OFFSET: u = (UV)s->last_buffer_offset; break;
    default: u = 0; break;
    }
    Tarn_sv_setuv_mg(targ, u);
    return targ;
}

TARN_XS(XS_Deflatekit__deflateStream_get) { ST(0) = S_accessor(cv, ax, items, DEFLATE_CLASS); XSRETURN(1); }
TARN_XS(XS_Deflatekit__inflateStream_get) { ST(0) = S_accessor(cv, ax, items, INFLATE_CLASS); XSRETURN(1); }
TARN_XS(XS_Deflatekit__inflateScanStream_get) { ST(0) = S_accessor(cv, ax, items, SCAN_CLASS); XSRETURN(1); }

/* ---- Checksums, version, constants ---- */

typedef uLong (*checksum_fn)(uLong, const Bytef *, z_size_t);

// Common body of adler32 and crc32. The function pointer selects the algorithm and also the usage
// text; word and widemsg carry the caller's name into the error messages.
static UV S_checksum(CV *cv, I32 ax, I32 items, const char *word, const char *widemsg, checksum_fn fn)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, fn == adler32_z ? "buf, adler=adlerInitial" : "buf, crc=crcInitial");
    SV *const buf = deRef(ST(0), word);
    STRLEN len;
    const char *const in = streambuf_input(buf, widemsg, false, &len);
    // The algorithm supplies its own starting value. A missing or undef second argument keeps it,
    // while a given one replaces it, so passing the previous result continues a checksum over data
    // that arrives in pieces.
    uLong start = fn(0L, Z_NULL, 0);
    if (items > 1 && SvOK(ST(1)))
        start = (uLong)SvUV(ST(1));
    return fn(start, (const Bytef *)in, len);
}

TARN_XS(XS_Deflatekit_adler32)
{
    XSRETURN_UV(S_checksum(cv, ax, items, "adler32", "Wide character in Deflatekit::adler32", adler32_z));
}

TARN_XS(XS_Deflatekit_crc32)
{
    XSRETURN_UV(S_checksum(cv, ax, items, "crc32", "Wide character in Deflatekit::crc32", crc32_z));
}

TARN_XS(XS_Deflatekit_adler32_combine)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "adler1, adler2, len2");
    // Given the checksums of two pieces and the length of the second, zlib derives the checksum of
    // the two joined without reading their bytes. The order counts: the length belongs to the
    // second checksum.
    XSRETURN_UV(adler32_combine((uLong)SvUV(ST(0)), (uLong)SvUV(ST(1)), (z_off_t)SvUV(ST(2))));
}

TARN_XS(XS_Deflatekit_crc32_combine)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "crc1, crc2, len2");
    XSRETURN_UV(crc32_combine((uLong)SvUV(ST(0)), (uLong)SvUV(ST(1)), (z_off_t)SvUV(ST(2))));
}

TARN_XS(XS_Deflatekit_zlib_version)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    // Version of the zlib library in use at run time, whereas ZLIB_VERNUM below is fixed by the
    // header this unit was compiled with. The two can differ when zlib is linked dynamically.
    XSRETURN_PV(zlibVersion());
}

TARN_XS(XS_Deflatekit_ZLIB_VERNUM)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    XSRETURN_UV(ZLIB_VERNUM);
}

/* The name switch answers integers; the one string constant, the headers' version, is answered here. */
TARN_XS(XS_Deflatekit_constant)
{
    // The length check comes before memcmp, so the comparison never reads beyond a shorter name
    // and a longer one with the same beginning does not match. A magical argument goes to the
    // general switch instead.
    if (items == 1 && !SvGMAGICAL(ST(0)) && SvPOK(ST(0)) && SvCUR(ST(0)) == 12
        && memcmp(SvPVX(ST(0)), "ZLIB_VERSION", 12) == 0) {
        SV *const targ = Tarn_xs_target();
        // One argument came in but two values go out, undef followed by the string, so the stack
        // needs room for one more.
        EXTEND(sp, 1);
        ST(0) = &TL_sv_undef;
        Tarn_sv_setpv_mg(targ, ZLIB_VERSION);
        ST(1) = targ;
        XSRETURN(2);
    }
    Tarn_constant_switch_xs(cv, ax, items, "Zlib", S_zlib_constant);
}

/* ---- Deflate streams ---- */

/* A dictionary's bytes: a character string is downgraded when it can be. */
static SV *S_dictionary_copy(SV *dictionary)
{
    // Works on a copy so that the downgrade does not alter the caller's scalar, and so that an
    // inflate stream can keep the bytes until the data asks for them, however the caller's
    // variable changes meanwhile.
    SV *const copy = Tarn_newSVsv(dictionary);
    if (SvUTF8(copy))
        (void)Tarn_sv_utf8_downgrade(copy, true);
    return copy;
}

// Builds a deflate stream and returns an object with a status. The record exists before zlib is
// called, so every way out of the sub must either free it or give it to the blessed object.
TARN_XS(XS_Deflatekit__deflateInit)
{
    if (items != 8)
        Tarn_croak_xs_usage(cv, "flags, level, method, windowBits, memLevel, strategy, bufsize, dictionary");
    const int flags = (int)SvIV(ST(0));
    const int level = (int)SvIV(ST(1));
    const int method = (int)SvIV(ST(2));
    const int windowBits = (int)SvIV(ST(3));
    const int memLevel = (int)SvIV(ST(4));
    const int strategy = (int)SvIV(ST(5));
    const unsigned long bufsize = (unsigned long)SvUV(ST(6));
    SV *const dictionary = ST(7);
    zlib_stream_record *const s = InitStream();
    s->level = level;
    s->method = method;
    s->windowBits = windowBits;
    s->memLevel = memLevel;
    s->strategy = strategy;
    int err = deflateInit2(&s->stream, level, method, windowBits, memLevel, strategy);
    // Remembered separately because err is reused for the dictionary: deflateEnd is due when
    // deflateInit2 succeeded, even if a later step failed.
    const bool inited = err == Z_OK;
    STRLEN dlen = 0;
    // Only the length is wanted here. An undef or empty dictionary leaves dlen at 0 and counts as
    // no dictionary.
    if (inited && SvOK(dictionary))
        (void)SvPV(dictionary, dlen);
    if (inited && dlen) {
        /* The croak leaves the sub, so the stream is released before it. */
        if (SvUTF8(dictionary) && !IN_BYTES && !Tarn_sv_utf8_downgrade(dictionary, true)) {
            deflateEnd(&s->stream);
            S_free_record(s);
            Tarn_croak("Wide character in Deflatekit::Deflate::new dicrionary parameter");
        }
        // The pointer and length are read again because the downgrade above can change both: a
        // character stored as two bytes in UTF-8 becomes one.
        const char *const d = SvPV_flags(dictionary, dlen, 0);
        err = deflateSetDictionary(&s->stream, (const Bytef *)d, (uInt)dlen);
        // For a zlib-wrapped stream, deflateSetDictionary leaves the dictionary's Adler-32 in
        // stream.adler. It is saved now because compression later uses that field for the data's
        // own checksum.
        s->dict_adler = s->stream.adler;
    }
    SV *obj = &TL_sv_undef;
    // On failure the object stays undef and the status tells why. No object was made, so no
    // DESTROY will run and the record has to be freed here.
    if (err != Z_OK) {
        if (inited)
            deflateEnd(&s->stream);
        S_free_record(s);
    } else {
        PostInitStream(s, flags, bufsize, windowBits);
        obj = Tarn_sv_setref_pv(Tarn_sv_newmortal(), DEFLATE_CLASS, s);
    }
    XSRETURN(streambuf_constructed(ax, obj, S_status(err)));
}

/* Prepares the output argument for compression; returns its scalar. */
static void S_deflate_output(zlib_stream_record *s, struct streambuf_out *out, SV *arg, const char *word)
{
    out->buf = deRef_l(arg, word);
    // Without append mode the output's old content is dropped by setting its length to 0; with it,
    // new bytes go after what is there. This must precede streambuf_start, which opens the output
    // from the scalar's state.
    if (!(s->flags & STREAM_APPEND))
        SvCUR_set(out->buf, 0);
    s->stream.next_out = (Bytef *)streambuf_start(out, s->bufsize, false, &s->stream.avail_out);
    /* The byte a parameter change produced goes first. */
    if (s->params_byte_pending) {
        // A start with no free space would leave nowhere to put the byte, so the buffer grows
        // first. Clearing the flag afterwards makes sure that the byte is written once.
        if (s->stream.avail_out == 0)
            s->stream.next_out = (Bytef *)streambuf_grow(out, &s->stream.avail_out);
        *s->stream.next_out++ = s->params_byte;
        s->stream.avail_out--;
        s->params_byte_pending = false;
    }
}

// Called before each deflate call: with avail_out at 0 zlib can make no progress, so the buffer
// grows and next_out is taken afresh from streambuf_grow.
static void S_deflate_room(zlib_stream_record *s, struct streambuf_out *out)
{
    if (s->stream.avail_out == 0)
        s->stream.next_out = (Bytef *)streambuf_grow(out, &s->stream.avail_out);
}

// Compresses one piece of input. zlib may hold much of it back internally, so the output can stay
// empty until flush is called; compressedBytes therefore trails behind uncompressedBytes for a
// while.
TARN_XS(XS_Deflatekit__deflateStream_deflate)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "s, buf, output");
    zlib_stream_record *const s = S_record(cv, ST(0), DEFLATE_CLASS);
    SV *const buf = streambuf_unshare(deRef(ST(1), "deflate"), ST(2));
    STRLEN len;
    const char *const in =
        streambuf_input(buf, "Wide character in Deflatekit::Deflate::deflate input parameter", false, &len);
    s->stream.next_in = (Bytef *)in;
    s->stream.avail_in = (uInt)len;
    // These checksums cover the uncompressed data, here the input; inflate computes them over its
    // output, so the two sides can be compared.
    if (s->flags & STREAM_CRC32)
        s->crc32 = crc32_z(s->crc32, (const Bytef *)in, len);
    if (s->flags & STREAM_ADLER32)
        s->adler32 = adler32_z(s->adler32, (const Bytef *)in, len);
    struct streambuf_out out;
    S_deflate_output(s, &out, ST(2), "deflate");
    int err = Z_OK;
    // Ends when zlib has taken the whole input. With empty input deflate is not called at all and
    // err stays Z_OK, where a call without progress would report Z_BUF_ERROR.
    while (s->stream.avail_in != 0) {
        S_deflate_room(s, &out);
        err = deflate(&s->stream, Z_NO_FLUSH);
        if (err != Z_OK)
            break;
    }
    s->compressedBytes += streambuf_produced(&out, s->stream.avail_out);
    // avail_in is what zlib left unread, so the difference is what it took: 100 bytes given and 20
    // left adds 80.
    s->uncompressedBytes += len - s->stream.avail_in;
    s->last_status = err;
    if (err == Z_OK)
        streambuf_finish(&out, s->stream.avail_out);
    // Has to come after the last use of the stream's buffer positions, since it clears them.
    S_forget_buffers(s);
    ST(0) = S_status(err);
    XSRETURN(1);
}

// Pushes out what zlib has held back, using flush mode f. The default Z_FINISH also ends the
// stream; another mode lets deflate calls follow.
TARN_XS(XS_Deflatekit__deflateStream_flush)
{
    if (items < 2 || items > 3)
        Tarn_croak_xs_usage(cv, "s, output, f=Z_FINISH");
    zlib_stream_record *const s = S_record(cv, ST(0), DEFLATE_CLASS);
    const int f = items > 2 ? (int)SvIV(ST(2)) : Z_FINISH;
    // No new input belongs to a flush; zlib works only on what it has already taken in.
    s->stream.avail_in = 0;
    struct streambuf_out out;
    S_deflate_output(s, &out, ST(1), "flush");
    int err;
    for (;;) {
        S_deflate_room(s, &out);
        err = deflate(&s->stream, f);
        // A completely filled output may mean that more is waiting, so the loop repeats with a
        // larger buffer and the same flush mode. A call that leaves, say, 10 bytes free has
        // written everything it had.
        if (s->stream.avail_out != 0 || err != Z_OK)
            break;
    }
    // Z_STREAM_END is the normal result of Z_FINISH, so it is reported as success; the test below
    // then also finishes the output buffer.
    if (err == Z_STREAM_END)
        err = Z_OK;
    s->last_status = err;
    s->compressedBytes += streambuf_produced(&out, s->stream.avail_out);
    if (err == Z_OK)
        streambuf_finish(&out, s->stream.avail_out);
    S_forget_buffers(s);
    ST(0) = S_status(err);
    XSRETURN(1);
}

// Changes level, strategy and bufsize as chosen by bits 1, 2 and 4 of flags. For example, flags 5
// takes the new level and bufsize and keeps the strategy already in the record.
TARN_XS(XS_Deflatekit__deflateStream__deflateParams)
{
    if (items != 5)
        Tarn_croak_xs_usage(cv, "s, flags, level, strategy, bufsize");
    zlib_stream_record *const s = S_record(cv, ST(0), DEFLATE_CLASS);
    const int flags = (int)SvIV(ST(1));
    const int level = (int)SvIV(ST(2));
    const int strategy = (int)SvIV(ST(3));
    const unsigned long bufsize = (unsigned long)SvUV(ST(4));
    if (flags & 1)
        s->level = level;
    if (flags & 2)
        s->strategy = strategy;
    if (flags & 4)
        s->bufsize = bufsize;
    s->stream.avail_in = 0;
    // A parameter change can make zlib emit output, but this sub has no output argument. The
    // record's own byte serves as a one-byte buffer instead.
    s->stream.next_out = &s->params_byte;
    s->stream.avail_out = 1;
    const int err = deflateParams(&s->stream, s->level, s->strategy);
    // avail_out going from 1 to 0 shows that the byte was written. S_deflate_output then places it
    // ahead of the next deflate or flush output, which keeps the compressed bytes in order.
    s->params_byte_pending = err == Z_OK && s->stream.avail_out == 0;
    S_forget_buffers(s);
    ST(0) = S_status(err);
    XSRETURN(1);
}

// Passes the four match-search limits straight to zlib and returns its status as a plain integer,
// unlike the neighbouring methods, which return the number with its text.
TARN_XS(XS_Deflatekit__deflateStream_deflateTune)
{
    if (items != 5)
        Tarn_croak_xs_usage(cv, "s, good_length, max_lazy, nice_length, max_chain");
    zlib_stream_record *const s = S_record(cv, ST(0), DEFLATE_CLASS);
    XSRETURN_IV(deflateTune(&s->stream, (int)SvIV(ST(1)), (int)SvIV(ST(2)), (int)SvIV(ST(3)), (int)SvIV(ST(4))));
}

TARN_XS(XS_Deflatekit__deflateStream_deflateReset)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "s");
    zlib_stream_record *const s = S_record(cv, ST(0), DEFLATE_CLASS);
    const int err = deflateReset(&s->stream);
    // deflateReset keeps zlib's level and other settings, and the same values are passed back
    // here, so only the counters, status and checksums begin again. A failed reset leaves them as
    // they were.
    if (err == Z_OK)
        PostInitStream(s, s->flags, s->bufsize, s->windowBits);
    S_forget_buffers(s);
    ST(0) = S_status(err);
    XSRETURN(1);
}

TARN_XS(XS_Deflatekit__deflateStream_DESTROY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "s");
    zlib_stream_record *const s = (zlib_stream_record *)streambuf_destroy_record(cv, ST(0));
    // zlib's internal state is reached through s->stream, so it must be released while the record
    // still exists.
    deflateEnd(&s->stream);
    S_free_record(s);
    XSRETURN_EMPTY;
}

/* ---- Inflate streams (alias index 1: a scan stream, with its window) ---- */

TARN_XS(XS_Deflatekit__inflateInit)
{
    dXSI32;
    if (items != 4)
        Tarn_croak_xs_usage(cv, "flags, windowBits, bufsize, dictionary");
    const int flags = (int)SvIV(ST(0));
    const int windowBits = (int)SvIV(ST(1));
    const unsigned long bufsize = (unsigned long)SvUV(ST(2));
    SV *const dictionary = ST(3);
    zlib_stream_record *const s = InitStream();
    s->windowBits = windowBits;
    // zlib reads windowBits as a format choice as well as a size: negative for raw data, 8 to 15
    // for zlib data, with 16 added for gzip, or 32 added to detect either header.
    int err = inflateInit2(&s->stream, windowBits);
    const bool inited = err == Z_OK;
    STRLEN dlen = 0;
    if (inited && SvOK(dictionary))
        (void)SvPV(dictionary, dlen);
    if (inited && dlen) {
        SV *const copy = S_dictionary_copy(dictionary);
        // With a header, the data itself says when it needs a dictionary, so the copy is kept in
        // the record for inflate to use on Z_NEED_DICT.
        if (windowBits < 0) {
            /* Raw data never announces its dictionary: it is set now. */
            const char *const d = SvPV_flags(copy, dlen, 0);
            err = inflateSetDictionary(&s->stream, (const Bytef *)d, (uInt)dlen);
            // zlib copies the dictionary into its own window, so this copy has no further use,
            // whether the call succeeded or not.
            SvREFCNT_dec(copy);
        } else {
            s->dictionary = copy;
        }
    }
    SV *obj = &TL_sv_undef;
    // Reached with an error from either the init or the raw dictionary. Freeing the record also
    // drops a dictionary stored in it.
    if (err != Z_OK) {
        if (inited)
            inflateEnd(&s->stream);
        S_free_record(s);
    } else {
        PostInitStream(s, flags, bufsize, windowBits);
        // Allocated only once zlib has accepted the stream, so the failure path has no window to
        // release. The same index picks the class the object is blessed into.
        if (ix == 1)
            s->window = (Bytef *)Tarn_safesysmalloc(SCAN_WINDOW_SIZE);
        obj = Tarn_sv_setref_pv(Tarn_sv_newmortal(), ix == 1 ? SCAN_CLASS : INFLATE_CLASS, s);
    }
    XSRETURN(streambuf_constructed(ax, obj, S_status(err)));
}

/* Updates the running checksums over newly produced output. */
static void S_checksums(zlib_stream_record *s, const Bytef *p, size_t n)
{
    if (s->flags & STREAM_CRC32)
        s->crc32 = crc32_z(s->crc32, p, n);
    if (s->flags & STREAM_ADLER32)
        s->adler32 = adler32_z(s->adler32, p, n);
}

// Decompresses one buffer into the output scalar. Without STREAM_LIMIT it loops, growing the
// output, until input runs out or the stream ends; with STREAM_LIMIT it stops after one productive
// call, leaving the rest of the input for the next.
TARN_XS(XS_Deflatekit__inflateStream_inflate)
{
    if (items < 3 || items > 4)
        Tarn_croak_xs_usage(cv, "s, buf, output, eof=FALSE");
    zlib_stream_record *const s = S_record(cv, ST(0), INFLATE_CLASS);
    if (items > 3)
        (void)SvTRUE(ST(3));
    SV *buf = deRef(ST(1), "inflate");
    // Consuming input changes the caller's scalar, so a read-only one is refused before any data
    // is decompressed.
    if ((s->flags & STREAM_CONSUME) && SvREADONLY(buf))
        Tarn_croak("Deflatekit::Inflate::inflate input parameter cannot be read-only when ConsumeInput is specified");
    buf = streambuf_unshare(buf, ST(2));
    STRLEN len;
    char *const in = streambuf_input(buf, "Wide character in Deflatekit::Inflate::inflate input parameter", true, &len);
    struct streambuf_out out;
    out.buf = deRef_l(ST(2), "inflate");
    if (!(s->flags & STREAM_APPEND))
        SvCUR_set(out.buf, 0);
    s->stream.next_out =
        (Bytef *)streambuf_start(&out, s->bufsize, (s->flags & STREAM_LIMIT) != 0, &s->stream.avail_out);
    s->inflateCount = 0;
    s->stream.next_in = (Bytef *)in;
    s->stream.avail_in = (uInt)len;
    int err;
    for (;;) {
        // Growing at the top of the loop covers both an initial buffer without space and one
        // filled by the previous pass.
        if (s->stream.avail_out == 0)
            s->stream.next_out = (Bytef *)streambuf_grow(&out, &s->stream.avail_out);
        err = inflate(&s->stream, Z_SYNC_FLUSH);
        if (err == Z_NEED_DICT && s->dictionary) {
            STRLEN dlen;
            const char *const d = SvPV_flags(s->dictionary, dlen, 0);
            // Taken now because stream.adler holds the identifier of the wanted dictionary only
            // until inflation goes on and reuses the field for the data's checksum.
            s->dict_adler = s->stream.adler;
            err = inflateSetDictionary(&s->stream, (const Bytef *)d, (uInt)dlen);
            // The dictionary call produces no output itself, so inflate must run again. If the
            // dictionary does not match, zlib answers Z_DATA_ERROR and the tests below end the
            // loop.
            if (err == Z_OK)
                continue;
        }
        // In limited mode one pass is enough, even if it produced nothing. Placed before the
        // Z_BUF_ERROR handling, it lets that status reach the caller unchanged.
        if ((s->flags & STREAM_LIMIT) && (err == Z_OK || err == Z_BUF_ERROR))
            break;
        if (err == Z_STREAM_ERROR || err == Z_MEM_ERROR || err == Z_DATA_ERROR || err == Z_STREAM_END)
            break;
        if (err == Z_BUF_ERROR) {
            // Running out of input while output space remains is the ordinary end of a piece of
            // data, not an error. Empty input takes this path too and gives Z_OK.
            if (s->stream.avail_out > 0 && s->stream.avail_in == 0)
                err = Z_OK;
            break;
        }
        if (err != Z_OK)
            break;
    }
    s->last_status = err;
    // Data errors are included so that what was decompressed before the bad spot still reaches the
    // caller and is counted.
    if (err == Z_OK || err == Z_STREAM_END || err == Z_BUF_ERROR || err == Z_DATA_ERROR) {
        const STRLEN produced = streambuf_produced(&out, s->stream.avail_out);
        s->inflateCount = produced;
        s->uncompressedBytes += produced;
        s->compressedBytes += len - s->stream.avail_in;
        streambuf_finish(&out, s->stream.avail_out);
        // In append mode the scalar begins with older content; skipping out.prefix bytes keeps
        // those out of the checksum, which has covered them already or was never meant to.
        S_checksums(s, (const Bytef *)SvPVX(out.buf) + out.prefix, produced);
        // Uses next_in and avail_in to hand on the unread rest, so it must run before
        // S_forget_buffers clears the position.
        if (s->flags & (STREAM_CONSUME | STREAM_LIMIT))
            streambuf_consume(buf, (const char *)s->stream.next_in, s->stream.avail_in);
    }
    S_forget_buffers(s);
    ST(0) = S_status(err);
    XSRETURN(1);
}

// Skips damaged input up to a point where inflation can resume, a full flush point in zlib's
// terms. It returns Z_OK when one is found and Z_DATA_ERROR when the input holds none.
TARN_XS(XS_Deflatekit__inflateStream_inflateSync)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "s, buf");
    zlib_stream_record *const s = S_record(cv, ST(0), INFLATE_CLASS);
    SV *const buf = deRef(ST(1), "inflateSync");
    STRLEN len;
    char *const in = streambuf_input(buf, "Wide character in Deflatekit::Inflate::inflateSync", true, &len);
    s->stream.next_in = (Bytef *)in;
    s->stream.avail_in = (uInt)len;
    // Searching writes no output, so zlib is given no output space.
    s->stream.next_out = nullptr;
    s->stream.avail_out = 0;
    const int err = inflateSync(&s->stream);
    s->last_status = err;
    // Done whatever the status: the bytes searched without success have been passed over too, and
    // the caller's next piece should follow them.
    streambuf_consume(buf, (const char *)s->stream.next_in, s->stream.avail_in);
    S_forget_buffers(s);
    ST(0) = S_status(err);
    XSRETURN(1);
}

// Shared by both inflate classes. The saved flags, bufsize and windowBits go back in unchanged, so
// the stream restarts with the same settings; the status returned is that of zlib's reset.
static SV *S_inflate_reset(CV *cv, I32 ax, I32 items, const char *classname)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "s");
    zlib_stream_record *const s = S_record(cv, ST(0), classname);
    const int err = inflateReset(&s->stream);
    if (err == Z_OK)
        PostInitStream(s, s->flags, s->bufsize, s->windowBits);
    return S_status(err);
}

TARN_XS(XS_Deflatekit__inflateStream_inflateReset) { ST(0) = S_inflate_reset(cv, ax, items, INFLATE_CLASS); XSRETURN(1); }
TARN_XS(XS_Deflatekit__inflateScanStream_inflateReset) { ST(0) = S_inflate_reset(cv, ax, items, SCAN_CLASS); XSRETURN(1); }

// Switches append mode for later inflate calls and returns the setting that was in force before,
// so that a caller can restore it.
TARN_XS(XS_Deflatekit__inflateStream_set_Append)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "s, mode");
    zlib_stream_record *const s = S_record(cv, ST(0), INFLATE_CLASS);
    const bool was = (s->flags & STREAM_APPEND) != 0;
    if (SvTRUE(ST(1)))
        s->flags |= STREAM_APPEND;
    else
        s->flags &= ~STREAM_APPEND;
    ST(0) = was ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

/* Ends the library stream of an inflate or scan stream and frees the record. */
TARN_XS(XS_Deflatekit__inflateStream_DESTROY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "s");
    zlib_stream_record *const s = (zlib_stream_record *)streambuf_destroy_record(cv, ST(0));
    inflateEnd(&s->stream);
    S_free_record(s);
    XSRETURN_EMPTY;
}

/* ---- Inflate-scan streams ---- */

static size_t S_gcd(size_t a, size_t b)
{
    // Euclid's method: the larger number is reduced by the smaller until one reaches 0, and the
    // sum is then the other. For 12 and 8: 12 becomes 4, then 8 becomes 0, giving 4.
    while (a != 0 && b != 0) {
        if (a > b)
            a %= b;
        else
            b %= a;
    }
    return a + b;
}

/* Rotates list left by count in place: afterwards list[i] is what list[(i + count) % len] was. */
static void S_rotate(Bytef *list, size_t len, size_t count)
{
    if (len < 2)
        return;
    count %= len;
    if (count == 0)
        return;
    // Turning by one place either way needs just one saved byte and a block move, so these two
    // cases skip the cycle walk below.
    if (count == 1) {
        const Bytef first = list[0];
        memmove(list, list + 1, len - 1);
        list[len - 1] = first;
        return;
    }
    if (count == len - 1) {
        const Bytef last = list[len - 1];
        memmove(list + 1, list, len - 1);
        list[0] = last;
        return;
    }
    // Jumping ahead by count returns to its start after len / gcd steps, so gcd separate cycles
    // cover the array. For ABCDEF with count 2 there are two: the first moves C, E and A into
    // places 0, 2 and 4, the second D, F and B into 1, 3 and 5, giving CDEFAB.
    const size_t cycles = S_gcd(len, count);
    for (size_t i = 0; i < cycles; i++) {
        const Bytef first = list[i];
        size_t j = i;
        for (;;) {
            size_t k = j + count;
            // j and count are both below len, so one subtraction brings the index back into range.
            if (k >= len)
                k -= len;
            if (k == i)
                break;
            list[j] = list[k];
            j = k;
        }
        list[j] = first;
    }
}

// Inflates the input into the circular window without handing the output to the caller, noting
// block boundaries on the way. The recorded offsets and bit counts locate the stream's end, and
// the window's final content becomes the dictionary for a continuing stream.
TARN_XS(XS_Deflatekit__inflateScanStream_scan)
{
    if (items < 2 || items > 4)
        Tarn_croak_xs_usage(cv, "s, buf, out=NULL, eof=FALSE");
    zlib_stream_record *const s = S_record(cv, ST(0), SCAN_CLASS);
    if (items > 3)
        (void)SvTRUE(ST(3));
    SV *const buf = deRef(ST(1), "inflateScan");
    STRLEN len;
    char *const in =
        streambuf_input(buf, "Wide character in Deflatekit::InflateScan::scan input parameter", true, &len);
    s->stream.next_in = (Bytef *)in;
    s->stream.avail_in = (uInt)len;
    s->inflateCount = 0;
    int err;
    for (;;) {
        // Checked before inflate, which would report Z_BUF_ERROR without input. Empty or used-up
        // input is thus an ordinary Z_OK.
        if (s->stream.avail_in == 0) {
            err = Z_OK;
            break;
        }
        s->stream.next_out = s->window + s->window_fill;
        // Space only up to the window's end, so that one inflate call never wraps. With
        // window_fill 30000, zlib gets room for 2768 bytes.
        s->stream.avail_out = SCAN_WINDOW_SIZE - s->window_fill;
        const Bytef *const before = s->stream.next_in;
        // Z_BLOCK makes inflate return at block boundaries, which is what allows the offsets below
        // to be recorded for each one.
        err = inflate(&s->stream, Z_BLOCK);
        if (len > 1 && s->stream.next_in != before)
            s->last_byte = s->stream.next_in[-1];
        if (err == Z_STREAM_ERROR || err == Z_MEM_ERROR || err == Z_DATA_ERROR)
            break;
        // New bytes are the space offered less the space left: with window_fill 30000 and 768 left
        // over, 32768 - 30000 - 768 gives 2000. It has to be worked out before window_fill moves.
        const U32 n = SCAN_WINDOW_SIZE - s->window_fill - s->stream.avail_out;
        S_checksums(s, s->window + s->window_fill, n);
        s->inflateCount += n;
        s->uncompressedBytes = s->inflateCount;
        // Leftover space of 768 puts window_fill at 32000. None left means the window is exactly
        // full, so writing restarts at 0 and overwrites the oldest bytes next.
        if (s->stream.avail_out)
            s->window_fill = SCAN_WINDOW_SIZE - s->stream.avail_out;
        else {
            s->window_fill = 0;
            s->window_wrapped = 1;
        }
        // zlib packs its position into data_type: 128 marks a block boundary, 64 the last block,
        // and the low bits count unused bits in the last byte read. So 133 is a boundary with 5
        // bits left over, and 195 the end of the final block with 3.
        if (s->stream.data_type & 128) {
            if (s->stream.data_type & 64)
                s->final_block_bits = s->stream.data_type & 0x1f;
            else {
                s->block_end_bits = s->stream.data_type & 0x1f;
                s->last_block_offset = s->stream.total_in;
            }
        }
        /* Anything but progress ends the call: a status such as Z_NEED_DICT repeats without consuming. */
        if (err != Z_OK)
            break;
    }
    s->last_status = err;
    s->last_buffer_offset = (int64_t)s->stream.total_in;
    s->compressedBytes += len - s->stream.avail_in;
    if (err == Z_STREAM_END) {
        s->end_seen = true;
        // The consumed count less one is the index of the last byte read: 100 bytes given and 20
        // left gives 79.
        s->end_in_buffer = (int64_t)(len - s->stream.avail_in) - 1;
        // If the final block ended inside a byte, that byte is shared with whatever continues the
        // data, so the offset points at it: total_in 500 with 3 unused bits gives 499.
        s->end_offset = (int64_t)s->stream.total_in - (s->final_block_bits ? 1 : 0);
        if (s->window_wrapped) {
            // After a wrap the oldest byte sits at window_fill. Rotating left by that amount puts
            // the bytes in stream order from index 0, the form in which deflateSetDictionary needs
            // them.
            S_rotate(s->window, SCAN_WINDOW_SIZE, s->window_fill);
            s->window_fill = SCAN_WINDOW_SIZE;
        }
        streambuf_consume(buf, (const char *)s->stream.next_in, s->stream.avail_in);
    }
    S_forget_buffers(s);
    ST(0) = S_status(err);
    XSRETURN(1);
}

// Flips one bit in the first byte of the caller's scalar: the one where the next block starts,
// which in deflate data is its final-block flag. Calling it twice with the same state restores the
// byte.
TARN_XS(XS_Deflatekit__inflateScanStream_resetLastBlockByte)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "s, byte");
    zlib_stream_record *const s = S_record(cv, ST(0), SCAN_CLASS);
    SV *const byte = ST(1);
    if (SvOK(byte)) {
        /* Forcing the value refuses a read-only one with the core's message. */
        STRLEN blen;
        char *const p = Tarn_sv_pvbyten_force(byte, &blen);
        // Deflate fills bytes from the low bit up, so with 3 bits belonging to the next block its
        // first bit is bit 5, mask 0x20. With 0 such bits the remainder brings the shift to 0, the
        // low bit of the following byte.
        if (blen)
            p[0] = (char)(p[0] ^ (1 << ((8 - s->block_end_bits) % 8)));
    }
    XSRETURN_EMPTY;
}

// Makes a deflate stream that continues the data a scan stream has read. It expects a scan that
// reached Z_STREAM_END, since only then has the window been put in order from index 0 and the
// final bit count been settled.
TARN_XS(XS_Deflatekit__inflateScanStream__createDeflateStream)
{
    if (items != 8)
        Tarn_croak_xs_usage(cv, "inf_s, flags, level, method, windowBits, memLevel, strategy, bufsize");
    zlib_stream_record *const inf = (zlib_stream_record *)streambuf_record(cv, ST(0), "inf_s", SCAN_CLASS);
    const int flags = (int)SvIV(ST(1));
    const int level = (int)SvIV(ST(2));
    const int method = (int)SvIV(ST(3));
    const int windowBits = (int)SvIV(ST(4));
    const int memLevel = (int)SvIV(ST(5));
    const int strategy = (int)SvIV(ST(6));
    const unsigned long bufsize = (unsigned long)SvUV(ST(7));
    zlib_stream_record *const s = InitStream();
    s->level = level;
    s->method = method;
    s->windowBits = windowBits;
    s->memLevel = memLevel;
    s->strategy = strategy;
    int err = deflateInit2(&s->stream, level, method, windowBits, memLevel, strategy);
    const bool inited = err == Z_OK;
    if (inited) {
        // The scanned data's last bytes become the dictionary, so new matches can refer back to
        // them just as a single uninterrupted stream would.
        err = deflateSetDictionary(&s->stream, inf->window, inf->window_fill);
        s->dict_adler = s->stream.adler;
    }
    if (err == Z_OK) {
        PostInitStream(s, flags, bufsize, windowBits);
        // Copied after PostInitStream, which would otherwise overwrite them with starting values.
        // The checksums and input total then go on from the scanned data.
        s->crc32 = inf->crc32;
        s->adler32 = inf->adler32;
        s->stream.adler = inf->stream.adler;
        s->stream.total_in = inf->stream.total_out;
        /* The used bits of the data's last byte go back into the new stream. */
        if (inf->final_block_bits)
            err = deflatePrime(&s->stream, 8 - inf->final_block_bits, inf->last_byte);
    }
    SV *obj = &TL_sv_undef;
    // Covers failures of init, dictionary and priming alike; inited decides whether zlib has state
    // to release before the record goes.
    if (err != Z_OK) {
        if (inited)
            deflateEnd(&s->stream);
        S_free_record(s);
    } else {
        obj = Tarn_sv_setref_pv(Tarn_sv_newmortal(), DEFLATE_CLASS, s);
    }
    XSRETURN(streambuf_constructed(ax, obj, S_status(err)));
}

/* ---- Registration ---- */

static const struct tarn_xs_entry S_subs[] = {
    {"Deflatekit::constant", XS_Deflatekit_constant, nullptr, 0},
    {"Deflatekit::zlib_version", XS_Deflatekit_zlib_version, nullptr, 0},
    {"Deflatekit::ZLIB_VERNUM", XS_Deflatekit_ZLIB_VERNUM, nullptr, 0},
    {"Deflatekit::adler32", XS_Deflatekit_adler32, nullptr, 0},
    {"Deflatekit::crc32", XS_Deflatekit_crc32, nullptr, 0},
    {"Deflatekit::crc32_combine", XS_Deflatekit_crc32_combine, nullptr, 0},
    {"Deflatekit::adler32_combine", XS_Deflatekit_adler32_combine, nullptr, 0},
    {"Deflatekit::_deflateInit", XS_Deflatekit__deflateInit, nullptr, 0},
    {"Deflatekit::_inflateScanInit", XS_Deflatekit__inflateInit, nullptr, 1},
    {"Deflatekit::_inflateInit", XS_Deflatekit__inflateInit, nullptr, 0},

    {"Deflatekit::deflateStream::DispStream", XS_Deflatekit__deflateStream_DispStream, nullptr, 0},
    {"Deflatekit::deflateStream::deflateReset", XS_Deflatekit__deflateStream_deflateReset, nullptr, 0},
    {"Deflatekit::deflateStream::deflate", XS_Deflatekit__deflateStream_deflate, nullptr, 0},
    {"Deflatekit::deflateStream::DESTROY", XS_Deflatekit__deflateStream_DESTROY, nullptr, 0},
    {"Deflatekit::deflateStream::flush", XS_Deflatekit__deflateStream_flush, nullptr, 0},
    {"Deflatekit::deflateStream::_deflateParams", XS_Deflatekit__deflateStream__deflateParams, nullptr, 0},
    {"Deflatekit::deflateStream::get_Level", XS_Deflatekit__deflateStream_get, nullptr, ACC_LEVEL},
    {"Deflatekit::deflateStream::get_Strategy", XS_Deflatekit__deflateStream_get, nullptr, ACC_STRATEGY},
    {"Deflatekit::deflateStream::get_Bufsize", XS_Deflatekit__deflateStream_get, nullptr, ACC_BUFSIZE},
    {"Deflatekit::deflateStream::status", XS_Deflatekit__deflateStream_get, nullptr, ACC_STATUS_IV},
    {"Deflatekit::deflateStream::crc32", XS_Deflatekit__deflateStream_get, nullptr, ACC_CRC32},
    {"Deflatekit::deflateStream::dict_adler", XS_Deflatekit__deflateStream_get, nullptr, ACC_DICT_ADLER},
    {"Deflatekit::deflateStream::adler32", XS_Deflatekit__deflateStream_get, nullptr, ACC_ADLER32},
    {"Deflatekit::deflateStream::compressedBytes", XS_Deflatekit__deflateStream_get, nullptr, ACC_COMPRESSED},
    {"Deflatekit::deflateStream::uncompressedBytes", XS_Deflatekit__deflateStream_get, nullptr, ACC_UNCOMPRESSED},
    {"Deflatekit::deflateStream::total_in", XS_Deflatekit__deflateStream_get, nullptr, ACC_TOTAL_IN},
    {"Deflatekit::deflateStream::total_out", XS_Deflatekit__deflateStream_get, nullptr, ACC_TOTAL_OUT},
    {"Deflatekit::deflateStream::msg", XS_Deflatekit__deflateStream_get, nullptr, ACC_MSG},
    {"Deflatekit::deflateStream::deflateTune", XS_Deflatekit__deflateStream_deflateTune, nullptr, 0},

    {"Deflatekit::inflateStream::DispStream", XS_Deflatekit__inflateStream_DispStream, nullptr, 0},
    {"Deflatekit::inflateStream::inflateReset", XS_Deflatekit__inflateStream_inflateReset, nullptr, 0},
    {"Deflatekit::inflateStream::inflate", XS_Deflatekit__inflateStream_inflate, nullptr, 0},
    {"Deflatekit::inflateStream::inflateCount", XS_Deflatekit__inflateStream_get, nullptr, ACC_INFLATE_COUNT},
    {"Deflatekit::inflateStream::compressedBytes", XS_Deflatekit__inflateStream_get, nullptr, ACC_COMPRESSED},
    {"Deflatekit::inflateStream::uncompressedBytes", XS_Deflatekit__inflateStream_get, nullptr, ACC_UNCOMPRESSED},
    {"Deflatekit::inflateStream::inflateSync", XS_Deflatekit__inflateStream_inflateSync, nullptr, 0},
    {"Deflatekit::inflateStream::DESTROY", XS_Deflatekit__inflateStream_DESTROY, nullptr, 0},
    {"Deflatekit::inflateStream::status", XS_Deflatekit__inflateStream_get, nullptr, ACC_STATUS_UV},
    {"Deflatekit::inflateStream::crc32", XS_Deflatekit__inflateStream_get, nullptr, ACC_CRC32},
    {"Deflatekit::inflateStream::dict_adler", XS_Deflatekit__inflateStream_get, nullptr, ACC_DICT_ADLER},
    {"Deflatekit::inflateStream::total_in", XS_Deflatekit__inflateStream_get, nullptr, ACC_TOTAL_IN},
    {"Deflatekit::inflateStream::adler32", XS_Deflatekit__inflateStream_get, nullptr, ACC_ADLER32},
    {"Deflatekit::inflateStream::total_out", XS_Deflatekit__inflateStream_get, nullptr, ACC_TOTAL_OUT},
    {"Deflatekit::inflateStream::msg", XS_Deflatekit__inflateStream_get, nullptr, ACC_MSG},
    {"Deflatekit::inflateStream::get_Bufsize", XS_Deflatekit__inflateStream_get, nullptr, ACC_BUFSIZE},
    {"Deflatekit::inflateStream::set_Append", XS_Deflatekit__inflateStream_set_Append, nullptr, 0},

    {"Deflatekit::inflateScanStream::DESTROY", XS_Deflatekit__inflateStream_DESTROY, nullptr, 0},
    {"Deflatekit::inflateScanStream::DispStream", XS_Deflatekit__inflateScanStream_DispStream, nullptr, 0},
    {"Deflatekit::inflateScanStream::inflateReset", XS_Deflatekit__inflateScanStream_inflateReset, nullptr, 0},
    {"Deflatekit::inflateScanStream::scan", XS_Deflatekit__inflateScanStream_scan, nullptr, 0},
    {"Deflatekit::inflateScanStream::getEndOffset", XS_Deflatekit__inflateScanStream_get, nullptr, ACC_END_OFFSET},
    {"Deflatekit::inflateScanStream::inflateCount", XS_Deflatekit__inflateScanStream_get, nullptr, ACC_INFLATE_COUNT},
    {"Deflatekit::inflateScanStream::compressedBytes", XS_Deflatekit__inflateScanStream_get, nullptr, ACC_COMPRESSED},
    {"Deflatekit::inflateScanStream::uncompressedBytes", XS_Deflatekit__inflateScanStream_get, nullptr,
     ACC_UNCOMPRESSED},
    {"Deflatekit::inflateScanStream::getLastBlockOffset", XS_Deflatekit__inflateScanStream_get, nullptr,
     ACC_LAST_BLOCK_OFFSET},
    {"Deflatekit::inflateScanStream::getLastBufferOffset", XS_Deflatekit__inflateScanStream_get, nullptr,
     ACC_LAST_BUFFER_OFFSET},
    {"Deflatekit::inflateScanStream::resetLastBlockByte", XS_Deflatekit__inflateScanStream_resetLastBlockByte,
     nullptr, 0},
    {"Deflatekit::inflateScanStream::_createDeflateStream", XS_Deflatekit__inflateScanStream__createDeflateStream,
     nullptr, 0},
    {"Deflatekit::inflateScanStream::status", XS_Deflatekit__inflateScanStream_get, nullptr, ACC_STATUS_DUAL},
    {"Deflatekit::inflateScanStream::crc32", XS_Deflatekit__inflateScanStream_get, nullptr, ACC_CRC32},
    {"Deflatekit::inflateScanStream::adler32", XS_Deflatekit__inflateScanStream_get, nullptr, ACC_ADLER32},
};

// Registers the subs, then checks the first digit of the run-time zlib version, so loading fails
// with a message when the library has a different major version.
TARN_BOOT(Deflatekit)
{
    TARN_XS_REGISTER(S_subs, "Deflatekit");
    if (zlibVersion()[0] != '1')
        Tarn_croak("Deflatekit needs zlib version 1.x\n");
    Tarn_sv_setiv(Tarn_get_sv("Deflatekit::gzip_os_code", GVarg_ADD), 3);
    TARN_BOOT_DONE;
}
