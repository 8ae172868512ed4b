// Bwtstream.cpp: binds bzip2: compression (Bwtstream) and decompression (Unbwtstream) stream objects that
// take one buffer at a time, the bzip2 constants by name and the library's version.
#include <bzlib.h>
#include <stdio.h>
#include <string.h>

#include "streambuf.h"
#include "tarn/constant.h"

#define TARN_XS_VERSION "2.024"

#include "Bwtstream_switch.inc"

#define COMPRESS_CLASS "Bwtstream"
#define DECOMPRESS_CLASS "Unbwtstream"

// One record backs one object of either class. InitStream allocates it, a constructor opens the
// bzip2 stream inside it, each data call sets the stream's buffer positions afresh, and DESTROY
// closes the stream and frees the record. Between calls it holds bzip2's state, the flags and the
// counters, but no buffer of its own.
struct bzip2_stream_record {
    I32 flags;
    bz_stream stream;               /* allocator fields null: bzip2's own allocator */
    // Passed to streambuf_start at the beginning of each data call as the size for the output
    // space.
    U32 bufsize;
    // Result of the latest data call, stored on failure too; 0 until the first one.
    I32 last_status;
    // Bytes produced by the latest bzinflate call alone, not a running total; 0 if that call
    // failed.
    unsigned long inflateCount;
    // Running total on the compressed side: output for a compressor, input used up for a
    // decompressor. uncompressedBytes is the mirror image.
    unsigned long compressedBytes;
    unsigned long uncompressedBytes;
};

/* Status texts, indexed by 4 - status. */
static const char my_z_errmsg[][32] = {
    "End of Stream", "Finish OK", "Flush OK", "Run OK", "", "Sequence Error", "Param Error", "Memory Error",
    "Data Error", "Magic Error", "IO Error", "Unexpected EOF", "Output Buffer Full", "Config Error", "",
};

static const char *GetErrorString(int status)
{
    // bzip2's codes run from 4 (BZ_STREAM_END) down into the negatives, so subtracting from 4
    // gives an index from zero: 4 gives 0, "End of Stream"; 0 (BZ_OK) gives 4, the empty text; -4
    // (BZ_DATA_ERROR) gives 8, "Data Error". A code outside the table yields an empty text instead
    // of a read past its ends.
    const int i = 4 - status;
    if (i < 0 || i >= (int)(sizeof(my_z_errmsg) / sizeof(my_z_errmsg[0])))
        return "";
    return my_z_errmsg[i];
}

static SV *S_status(int status)
{
    return streambuf_dual_status(status, GetErrorString(status));
}

/* Reached only from a bzip2 built to report its internal errors to its caller. */
extern "C" void bz_internal_error(int errcode)
{
    Tarn_croak("bz_internal_error %d\n", errcode);
}

// The zero fill matters: bzip2's init functions read the allocator fields, and the counters have
// to start at 0. Until the record is tied to an object, the caller must free it.
static bzip2_stream_record *InitStream(void)
{
    bzip2_stream_record *s;
    Newxz(s, 1, bzip2_stream_record);
    return s;
}

// Called only once bzip2's init has succeeded; sets what the zero fill does not already provide.
static void PostInitStream(bzip2_stream_record *s, int flags)
{
    s->bufsize = 16384;
    s->last_status = 0;
    s->flags = flags;
}

// Both classes use the same record type, so the pointer cannot tell a compressor from a
// decompressor. The class name passed on here is what sets them apart, and each method must give
// its own.
static bzip2_stream_record *S_record(CV *cv, SV *arg, const char *classname)
{
    return (bzip2_stream_record *)streambuf_record(cv, arg, "s", classname);
}

/* The positions point into the caller's buffers, which may be gone by the next call. */
static void S_forget_buffers(bzip2_stream_record *s)
{
    s->stream.next_in = nullptr;
    s->stream.next_out = nullptr;
}

static void DispStream(bzip2_stream_record *s, const char *message)
{
    printf("DispStream 0x%lx", STREAM_ADDR(s));
    if (message)
        printf(" - %s \n", message);
    printf("\n");
    if (!s) {
        printf("    stream pointer is NULL\n");
        return;
    }
    printf("    stream           0x%lx\n", STREAM_ADDR(&s->stream));
    printf("           opaque    0x%lx\n", STREAM_ADDR(s->stream.opaque));
    printf("           state     0x%lx\n", STREAM_ADDR(s->stream.state));
    printf("           next_in   0x%lx", STREAM_ADDR(s->stream.next_in));
    // Null on a new stream and after a data call that returned normally, so the bytes are usually
    // left out.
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
    printf("    bufsize          %lu\n", (unsigned long)s->bufsize);
    printf("      total_in_lo32  %u\n", s->stream.total_in_lo32);
    printf("      total_in_hi32  %u\n", s->stream.total_in_hi32);
    printf("      total_out_lo32 %u\n", s->stream.total_out_lo32);
    printf("      total_out_hi32 %u\n", s->stream.total_out_hi32);
    printf("    flags            0x%x\n", (unsigned)s->flags);
    printf("           APPEND    %s\n", (s->flags & STREAM_APPEND) ? "Enabled" : "Disabled");
    printf("           CONSUME   %s\n", (s->flags & STREAM_CONSUME) ? "Enabled" : "Disabled");
    printf("           LIMIT     %s\n", (s->flags & STREAM_LIMIT) ? "Enabled" : "Disabled");
    printf("\n");
    // stdio may hold the text back when stdout is not a terminal; flushing brings the dump out
    // before control returns to the script.
    fflush(stdout);
}

static void S_dispstream(CV *cv, I32 ax, I32 items, const char *classname)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "s, message=NULL");
    DispStream(S_record(cv, ST(0), classname), streambuf_message(ax, items));
}

TARN_XS(XS_Bwtstream_DispStream) { S_dispstream(cv, ax, items, COMPRESS_CLASS); XSRETURN_EMPTY; }
TARN_XS(XS_Unbwtstream_DispStream) { S_dispstream(cv, ax, items, DECOMPRESS_CLASS); XSRETURN_EMPTY; }

/* ---- Accessors: one body per class, the field chosen by the alias index ---- */

enum { ACC_TOTAL_IN, ACC_TOTAL_OUT, ACC_COMPRESSED, ACC_UNCOMPRESSED, ACC_INFLATE_COUNT, ACC_STATUS };

static UV S_accessor(CV *cv, I32 ax, I32 items, const char *classname)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "s");
    bzip2_stream_record *const s = S_record(cv, ST(0), classname);
    // The index is the last column of the S_subs entry through which the script called, so adding
    // an accessor takes an ACC_ value, a case here and a table row.
    switch ((int)XSANY.xcv_xsubany_iv) {
    // Only the low 32 bits of bzip2's count: it wraps to 0 after 4294967295 bytes. The high half
    // appears only in DispStream.
    case ACC_TOTAL_IN: return s->stream.total_in_lo32;
    case ACC_TOTAL_OUT: return s->stream.total_out_lo32;
    case ACC_COMPRESSED: return s->compressedBytes;
    case ACC_UNCOMPRESSED: return s->uncompressedBytes;
    case ACC_INFLATE_COUNT: return s->inflateCount;
    case ACC_STATUS: return (UV)(IV)s->last_status;
    default: return 0;
    }
}

TARN_XS(XS_Bwtstream_get) { XSRETURN_UV(S_accessor(cv, ax, items, COMPRESS_CLASS)); }
TARN_XS(XS_Unbwtstream_get) { XSRETURN_UV(S_accessor(cv, ax, items, DECOMPRESS_CLASS)); }

/* ---- Constants and version ---- */

TARN_XS(XS_Bwtstream_constant) { Tarn_constant_switch_xs(cv, ax, items, "Bzip2", S_bzip2_constant); }

TARN_XS(XS_Bwtstream_bzlibversion)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    XSRETURN_PV(BZ2_bzlibVersion());
}

/* ---- Constructors ---- */

/* The class name the object is blessed into: an undefined one is refused before anything is allocated,
   since an unblessed object would never reach DESTROY and its stream would leak. */
static const char *S_class_name(SV *arg, const char *subname)
{
    if (!SvOK(arg))
        Tarn_croak("%s: className is not defined", subname);
    return SvPV_nolen(arg);
}

TARN_XS(XS_Bwtstream_new)
{
    if (items < 1 || items > 5)
        Tarn_croak_xs_usage(cv, "className, appendOut=1, blockSize100k=1, workfactor=0, verbosity=0");
    const char *const className = S_class_name(ST(0), "Bwtstream::new");
    const int appendOut = items > 1 ? (int)SvIV(ST(1)) : 1;
    const int blockSize100k = items > 2 ? (int)SvIV(ST(2)) : 1;
    const int workfactor = items > 3 ? (int)SvIV(ST(3)) : 0;
    const int verbosity = items > 4 ? (int)SvIV(ST(4)) : 0;
    bzip2_stream_record *const s = InitStream();
    // The script passes workfactor before verbosity, while bzip2 takes verbosity first. Ranges are
    // left to bzip2: a blockSize100k of 0 or 10 comes back as BZ_PARAM_ERROR, and a workfactor of
    // 0 selects the library's default.
    const int err = BZ2_bzCompressInit(&s->stream, blockSize100k, verbosity, workfactor);
    SV *obj = &TL_sv_undef;
    if (err != BZ_OK) {
        // A failed init leaves no open stream to end, so only the record is released, and the
        // object stays undefined beside the error status.
        Safefree(s);
    } else {
        PostInitStream(s, appendOut ? STREAM_APPEND : 0);
        // From here the object owns the record, and its DESTROY will free it.
        obj = Tarn_sv_setref_pv(Tarn_sv_newmortal(), className, s);
    }
    XSRETURN(streambuf_constructed(ax, obj, S_status(err)));
}

TARN_XS(XS_Unbwtstream_new)
{
    if (items < 1 || items > 6)
        Tarn_croak_xs_usage(cv, "className, appendOut=1, consume=1, small=0, verbosity=0, limitOutput=0");
    const char *const className = S_class_name(ST(0), "Unbwtstream::new");
    const int appendOut = items > 1 ? (int)SvIV(ST(1)) : 1;
    const int consume = items > 2 ? (int)SvIV(ST(2)) : 1;
    const int small = items > 3 ? (int)SvIV(ST(3)) : 0;
    const int verbosity = items > 4 ? (int)SvIV(ST(4)) : 0;
    const int limitOutput = items > 5 ? (int)SvIV(ST(5)) : 0;
    bzip2_stream_record *const s = InitStream();
    // Here too the order differs from the script's: small comes before verbosity there. A nonzero
    // small makes bzip2 use less memory at the cost of speed.
    const int err = BZ2_bzDecompressInit(&s->stream, verbosity, small);
    SV *obj = &TL_sv_undef;
    if (err != BZ_OK) {
        Safefree(s);
    } else {
        int flags = 0;
        if (appendOut)
            flags |= STREAM_APPEND;
        if (consume)
            flags |= STREAM_CONSUME;
        // Limited output can stop a call with input left over, so the used part has to be cut from
        // the caller's buffer for the next call to resume at the right byte. Hence limitOutput=1
        // turns consuming on even with consume=0.
        if (limitOutput)
            flags |= STREAM_LIMIT | STREAM_CONSUME;
        PostInitStream(s, flags);
        obj = Tarn_sv_setref_pv(Tarn_sv_newmortal(), className, s);
    }
    XSRETURN(streambuf_constructed(ax, obj, S_status(err)));
}

/* ---- Compression ---- */

static void S_compress_output(bzip2_stream_record *s, struct streambuf_out *out, SV *arg, const char *word)
{
    out->buf = deRef_l(arg, word);
    // Without append, each call starts the output from length 0, replacing the previous call's
    // data. This must come before streambuf_start, which sets the write position.
    if (!(s->flags & STREAM_APPEND))
        SvCUR_set(out->buf, 0);
    s->stream.next_out = streambuf_start(out, s->bufsize, false, &s->stream.avail_out);
}

// Called before every bzip2 call, since bzip2 can make no progress with avail_out at 0. next_out
// is reassigned because growing may move the buffer.
static void S_room(bzip2_stream_record *s, struct streambuf_out *out)
{
    if (s->stream.avail_out == 0)
        s->stream.next_out = streambuf_grow(out, &s->stream.avail_out);
}

TARN_XS(XS_Bwtstream_bzdeflate)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "s, buf, output");
    bzip2_stream_record *const s = S_record(cv, ST(0), COMPRESS_CLASS);
    // The input is settled before S_compress_output, which can cut the output to length 0 or move
    // its memory; that would spoil the input if both arguments named the same scalar.
    SV *const buf = streambuf_unshare(deRef(ST(1), "deflate"), ST(2));
    STRLEN len;
    char *const in = streambuf_input(buf, "Wide character in Bwtstream::bzdeflate input parameter", false, &len);
    s->stream.next_in = in;
    s->stream.avail_in = (unsigned)len;
    struct streambuf_out out;
    S_compress_output(s, &out, ST(2), "deflate");
    // Empty input skips the loop, so the status stays BZ_OK (0) instead of BZ_RUN_OK (1), and
    // streambuf_finish is not called.
    int err = BZ_OK;
    // Ends when bzip2 has taken all the input, not when it has written it all out: data may stay
    // inside the stream until bzflush or bzclose.
    while (s->stream.avail_in != 0) {
        S_room(s, &out);
        err = BZ2_bzCompress(&s->stream, BZ_RUN);
        if (err != BZ_RUN_OK)
            break;
    }
    s->compressedBytes += streambuf_produced(&out, s->stream.avail_out);
    // Counts only what bzip2 accepted, so the total stays right when an error leaves part of the
    // input unread.
    s->uncompressedBytes += len - s->stream.avail_in;
    s->last_status = err;
    if (err == BZ_RUN_OK)
        streambuf_finish(&out, s->stream.avail_out);
    S_forget_buffers(s);
    ST(0) = S_status(err);
    XSRETURN(1);
}

/* bzflush (alias 0) and bzclose (alias 1): repeated until bzip2 has given all it holds. */
TARN_XS(XS_Bwtstream_bzflush)
{
    dXSI32;
    if (items != 2)
        Tarn_croak_xs_usage(cv, "s, output");
    bzip2_stream_record *const s = S_record(cv, ST(0), COMPRESS_CLASS);
    // A flush reports BZ_FLUSH_OK while output remains and BZ_RUN_OK once done, leaving the stream
    // open for more data. A finish reports BZ_FINISH_OK, then BZ_STREAM_END, after which the
    // stream takes no more.
    const int action = ix ? BZ_FINISH : BZ_FLUSH;
    const int done = ix ? BZ_STREAM_END : BZ_RUN_OK;
    // No new input goes in here, and bzip2 answers BZ_SEQUENCE_ERROR if avail_in changes between
    // the steps of one flush or finish.
    s->stream.avail_in = 0;
    struct streambuf_out out;
    S_compress_output(s, &out, ST(1), "close");
    int err;
    for (;;) {
        S_room(s, &out);
        err = BZ2_bzCompress(&s->stream, action);
        // BZ_FLUSH_OK (2) and BZ_FINISH_OK (3) are neither the goal nor negative, so they go round
        // again with room made. A second bzclose gets BZ_SEQUENCE_ERROR (-1) and stops at once.
        if (err == done || err < 0)
            break;
    }
    s->compressedBytes += streambuf_produced(&out, s->stream.avail_out);
    s->last_status = err;
    if (err == done)
        streambuf_finish(&out, s->stream.avail_out);
    S_forget_buffers(s);
    ST(0) = S_status(err);
    XSRETURN(1);
}

TARN_XS(XS_Bwtstream_DESTROY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "s");
    bzip2_stream_record *const s = (bzip2_stream_record *)streambuf_destroy_record(cv, ST(0));
    // Must precede Safefree, because the stream is part of the record. It also releases bzip2's
    // memory when the script never called bzclose.
    BZ2_bzCompressEnd(&s->stream);
    Safefree(s);
    XSRETURN_EMPTY;
}

/* ---- Decompression ---- */

TARN_XS(XS_Unbwtstream_bzinflate)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "s, buf, output");
    bzip2_stream_record *const s = S_record(cv, ST(0), DECOMPRESS_CLASS);
    SV *buf = deRef(ST(1), "bzinflate");
    // Consuming shortens the caller's buffer in place, so a read-only one is refused before any
    // data is decompressed.
    if ((s->flags & STREAM_CONSUME) && SvREADONLY(buf))
        Tarn_croak("Unbwtstream::bzinflate input parameter cannot be read-only when ConsumeInput is specified");
    buf = streambuf_unshare(buf, ST(2));
    STRLEN len;
    char *const in = streambuf_input(buf, "Wide character in Unbwtstream::bzinflate input parameter", true, &len);
    struct streambuf_out out;
    out.buf = deRef_l(ST(2), "bzinflate");
    if (!(s->flags & STREAM_APPEND))
        SvCUR_set(out.buf, 0);
    s->stream.next_out = streambuf_start(&out, s->bufsize, (s->flags & STREAM_LIMIT) != 0, &s->stream.avail_out);
    // Reset first, so that a call that fails reports 0 and not the previous call's count.
    s->inflateCount = 0;
    s->stream.next_in = in;
    s->stream.avail_in = (unsigned)len;
    int err;
    for (;;) {
        S_room(s, &out);
        err = BZ2_bzDecompress(&s->stream);
        // With limited output, one bzip2 call is made per bzinflate, and the script calls again
        // for the rest.
        if (err != BZ_OK || (s->flags & STREAM_LIMIT))
            break;
        // Must be tested before avail_in. A full output can mean that bzip2 still holds data
        // although the input is used up: with 16384 bytes filled and avail_in at 0, another round
        // with more room fetches the rest. Only spare room together with empty input means that
        // bzip2 is waiting for more.
        if (s->stream.avail_out == 0)
            continue;
        if (s->stream.avail_in == 0)
            break;
    }
    s->last_status = err;
    // BZ_OK means the stream wants more input, BZ_STREAM_END that it is complete. On other
    // statuses the totals and the caller's input stay as they were.
    if (err == BZ_OK || err == BZ_STREAM_END) {
        const STRLEN produced = streambuf_produced(&out, s->stream.avail_out);
        s->inflateCount = produced;
        s->uncompressedBytes += produced;
        // Bytes after the end of the stream are not counted: with len 500 and avail_in 120 at
        // BZ_STREAM_END, 380 are added, and the 120 are what streambuf_consume is told remain.
        s->compressedBytes += len - s->stream.avail_in;
        streambuf_finish(&out, s->stream.avail_out);
        if (s->flags & STREAM_CONSUME)
            streambuf_consume(buf, s->stream.next_in, s->stream.avail_in);
    }
    // Has to follow streambuf_consume, which still needs next_in.
    S_forget_buffers(s);
    ST(0) = S_status(err);
    XSRETURN(1);
}

TARN_XS(XS_Unbwtstream_DESTROY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "s");
    bzip2_stream_record *const s = (bzip2_stream_record *)streambuf_destroy_record(cv, ST(0));
    // The end call must match the init: a decompressor's state differs from a compressor's, which
    // is why each class has its own DESTROY.
    BZ2_bzDecompressEnd(&s->stream);
    Safefree(s);
    XSRETURN_EMPTY;
}

/* ---- Registration ---- */

static const struct tarn_xs_entry S_subs[] = {
    {"Bwtstream::constant", XS_Bwtstream_constant, nullptr, 0},
    {"Bwtstream::bzlibversion", XS_Bwtstream_bzlibversion, nullptr, 0},
    {"Bwtstream::new", XS_Bwtstream_new, nullptr, 0},
    {"Unbwtstream::new", XS_Unbwtstream_new, nullptr, 0},
    {"Bwtstream::DispStream", XS_Bwtstream_DispStream, nullptr, 0},
    {"Bwtstream::bzdeflate", XS_Bwtstream_bzdeflate, nullptr, 0},
    {"Bwtstream::DESTROY", XS_Bwtstream_DESTROY, nullptr, 0},
    {"Bwtstream::bzclose", XS_Bwtstream_bzflush, nullptr, 1},
    {"Bwtstream::bzflush", XS_Bwtstream_bzflush, nullptr, 0},
    {"Bwtstream::total_in_lo32", XS_Bwtstream_get, nullptr, ACC_TOTAL_IN},
    {"Bwtstream::total_out_lo32", XS_Bwtstream_get, nullptr, ACC_TOTAL_OUT},
    {"Bwtstream::compressedBytes", XS_Bwtstream_get, nullptr, ACC_COMPRESSED},
    {"Bwtstream::uncompressedBytes", XS_Bwtstream_get, nullptr, ACC_UNCOMPRESSED},
    {"Unbwtstream::DispStream", XS_Unbwtstream_DispStream, nullptr, 0},
    {"Unbwtstream::bzinflate", XS_Unbwtstream_bzinflate, nullptr, 0},
    {"Unbwtstream::inflateCount", XS_Unbwtstream_get, nullptr, ACC_INFLATE_COUNT},
    {"Unbwtstream::DESTROY", XS_Unbwtstream_DESTROY, nullptr, 0},
    {"Unbwtstream::status", XS_Unbwtstream_get, nullptr, ACC_STATUS},
    {"Unbwtstream::total_in_lo32", XS_Unbwtstream_get, nullptr, ACC_TOTAL_IN},
    {"Unbwtstream::total_out_lo32", XS_Unbwtstream_get, nullptr, ACC_TOTAL_OUT},
    {"Unbwtstream::compressedBytes", XS_Unbwtstream_get, nullptr, ACC_COMPRESSED},
    {"Unbwtstream::uncompressedBytes", XS_Unbwtstream_get, nullptr, ACC_UNCOMPRESSED},
};

TARN_BOOT(Bwtstream)
{
    TARN_XS_REGISTER(S_subs, "Bwtstream");
    // Asks the library actually linked in, which may differ from the bzlib.h used to build; a
    // mismatch stops loading before any stream can be made.
    const char *const version = BZ2_bzlibVersion();
    if (version[0] != '1')
        Tarn_croak("Bwtstream needs bzip2 version 1.x, you have %s\n", version);
    TARN_BOOT_DONE;
}
