// Legacyhash.cpp: MD5 digests for scripts: digest objects fed from strings and handles, and one-shot digests
// of lists of strings, as raw bytes, hexadecimal or base64.
#include "tarn/ext.h"
#include "livereg.h"

#include <string.h>

// Computes MD5 digests for scripts, either piecemeal through an object or in one call over a list
// of strings. An object is a reference to an integer holding the address of a heap context, and
// S_live lists those addresses, so the methods that take an object pass through get_md5_ctx before
// touching memory. Data flows through MD5Update into MD5Transform a block at a time, then MD5Final
// pads and writes 16 bytes, which make_mortal_sv turns into the form picked by the sub's index. A
// context needs MD5Init before its first update and again after MD5Final.
#define TARN_XS_VERSION "2.39"

/* Marks a context made by new or clone. */
#define MD5_CTX_SIGNATURE 0x4d443521u

// The low six bits of bytes_low double as the count of message bytes waiting in buffer, so no
// separate fill field is kept. The two byte counters together form one 64-bit length.
struct MD5Context {
    U32 signature;
    U32 chain[4];
    U32 bytes_low;
    U32 bytes_high;
    // Updates use only the first 64 bytes. The second half is room for MD5Final, whose padding and
    // length can spill into a second block.
    unsigned char buffer[128];
};

/* Every context an object of this interpreter holds: the object check is membership here, so an integer a
   script wrote is never taken for an address. */
static void S_free_ctx(void *p)
{
    memset(p, 0, sizeof(struct MD5Context));
    Safefree(p);
}
// The set starts with size 0, and the first S_livereg_add allocates its slots. S_free_ctx is
// handed over for the records still listed when the interpreter ends.
static struct livereg S_live = {nullptr, 0, 0, 0, S_free_ctx};

/* ---- The MD5 computation. ---- */

static void MD5Init(struct MD5Context *ctx)
{
    ctx->chain[0] = 0x67452301;
    ctx->chain[1] = 0xefcdab89;
    ctx->chain[2] = 0x98badcfe;
    ctx->chain[3] = 0x10325476;
    ctx->bytes_low = ctx->bytes_high = 0;
}

// The count n must lie between 1 and 31, since 0 would shift a 32-bit value by 32, which is
// undefined. The steps below use 4 to 23.
static inline U32 S_rotl(U32 x, int n) { return (x << n) | (x >> (32 - n)); }

// Building the word from single bytes gives the same result on any host byte order and needs no
// alignment of p.
static inline U32 S_le32(const unsigned char *p)
{
    return (U32)p[0] | ((U32)p[1] << 8) | ((U32)p[2] << 16) | ((U32)p[3] << 24);
}

// A bitwise choice without a branch: where a bit of x is 1 the result takes y, where it is 0 it
// takes z. F2 reuses it with z as the selector between x and y.
#define F1(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define F2(x, y, z) F1(z, x, y)
#define F3(x, y, z) ((x) ^ (y) ^ (z))
#define F4(x, y, z) ((y) ^ ((x) | ~(z)))
// Only a changes in a step. The calls rotate the argument order A, D, C, B instead of moving
// values between variables, so the order of the calls matters: each reads what the one before
// wrote.
#define STEP(f, a, b, c, d, x, t, s) ((a) = S_rotl((a) + f(b, c, d) + (x) + (t), s) + (b))

// Takes a count of whole 64-byte blocks, not bytes. The chain is kept in locals across the blocks
// and stored back once after the last, so a count of 0 leaves it unchanged.
static void MD5Transform(struct MD5Context *ctx, const unsigned char *buf, STRLEN blocks)
{
    U32 A = ctx->chain[0], B = ctx->chain[1], C = ctx->chain[2], D = ctx->chain[3];
    for (; blocks; blocks--, buf += 64) {
        U32 X[16];
        for (int i = 0; i < 16; i++)
            X[i] = S_le32(buf + 4 * i);
        // The chain as it stood before this block, added back after the 64 steps.
        const U32 a = A, b = B, c = C, d = D;
        STEP(F1, A, B, C, D, X[0], 0xd76aa478, 7);
        STEP(F1, D, A, B, C, X[1], 0xe8c7b756, 12);
        STEP(F1, C, D, A, B, X[2], 0x242070db, 17);
        STEP(F1, B, C, D, A, X[3], 0xc1bdceee, 22);
        STEP(F1, A, B, C, D, X[4], 0xf57c0faf, 7);
        STEP(F1, D, A, B, C, X[5], 0x4787c62a, 12);
        STEP(F1, C, D, A, B, X[6], 0xa8304613, 17);
        STEP(F1, B, C, D, A, X[7], 0xfd469501, 22);
        STEP(F1, A, B, C, D, X[8], 0x698098d8, 7);
        STEP(F1, D, A, B, C, X[9], 0x8b44f7af, 12);
        STEP(F1, C, D, A, B, X[10], 0xffff5bb1, 17);
        STEP(F1, B, C, D, A, X[11], 0x895cd7be, 22);
        STEP(F1, A, B, C, D, X[12], 0x6b901122, 7);
        STEP(F1, D, A, B, C, X[13], 0xfd987193, 12);
        STEP(F1, C, D, A, B, X[14], 0xa679438e, 17);
        STEP(F1, B, C, D, A, X[15], 0x49b40821, 22);
        // Round two takes the words five apart, modulo 16, starting at 1: 1, 6, 11, 0 and so on.
        STEP(F2, A, B, C, D, X[1], 0xf61e2562, 5);
        STEP(F2, D, A, B, C, X[6], 0xc040b340, 9);
        STEP(F2, C, D, A, B, X[11], 0x265e5a51, 14);
        STEP(F2, B, C, D, A, X[0], 0xe9b6c7aa, 20);
        STEP(F2, A, B, C, D, X[5], 0xd62f105d, 5);
        STEP(F2, D, A, B, C, X[10], 0x02441453, 9);
        STEP(F2, C, D, A, B, X[15], 0xd8a1e681, 14);
        STEP(F2, B, C, D, A, X[4], 0xe7d3fbc8, 20);
        STEP(F2, A, B, C, D, X[9], 0x21e1cde6, 5);
        STEP(F2, D, A, B, C, X[14], 0xc33707d6, 9);
        STEP(F2, C, D, A, B, X[3], 0xf4d50d87, 14);
        STEP(F2, B, C, D, A, X[8], 0x455a14ed, 20);
        STEP(F2, A, B, C, D, X[13], 0xa9e3e905, 5);
        STEP(F2, D, A, B, C, X[2], 0xfcefa3f8, 9);
        STEP(F2, C, D, A, B, X[7], 0x676f02d9, 14);
        STEP(F2, B, C, D, A, X[12], 0x8d2a4c8a, 20);
        // Round three starts at word 5 and moves by three: 5, 8, 11, 14, 1.
        STEP(F3, A, B, C, D, X[5], 0xfffa3942, 4);
        STEP(F3, D, A, B, C, X[8], 0x8771f681, 11);
        STEP(F3, C, D, A, B, X[11], 0x6d9d6122, 16);
        STEP(F3, B, C, D, A, X[14], 0xfde5380c, 23);
        STEP(F3, A, B, C, D, X[1], 0xa4beea44, 4);
        STEP(F3, D, A, B, C, X[4], 0x4bdecfa9, 11);
        STEP(F3, C, D, A, B, X[7], 0xf6bb4b60, 16);
        STEP(F3, B, C, D, A, X[10], 0xbebfbc70, 23);
        STEP(F3, A, B, C, D, X[13], 0x289b7ec6, 4);
        STEP(F3, D, A, B, C, X[0], 0xeaa127fa, 11);
        STEP(F3, C, D, A, B, X[3], 0xd4ef3085, 16);
        STEP(F3, B, C, D, A, X[6], 0x04881d05, 23);
        STEP(F3, A, B, C, D, X[9], 0xd9d4d039, 4);
        STEP(F3, D, A, B, C, X[12], 0xe6db99e5, 11);
        STEP(F3, C, D, A, B, X[15], 0x1fa27cf8, 16);
        STEP(F3, B, C, D, A, X[2], 0xc4ac5665, 23);
        // Round four starts at word 0 and moves by seven: 0, 7, 14, 5.
        STEP(F4, A, B, C, D, X[0], 0xf4292244, 6);
        STEP(F4, D, A, B, C, X[7], 0x432aff97, 10);
        STEP(F4, C, D, A, B, X[14], 0xab9423a7, 15);
        STEP(F4, B, C, D, A, X[5], 0xfc93a039, 21);
        STEP(F4, A, B, C, D, X[12], 0x655b59c3, 6);
        STEP(F4, D, A, B, C, X[3], 0x8f0ccc92, 10);
        STEP(F4, C, D, A, B, X[10], 0xffeff47d, 15);
        STEP(F4, B, C, D, A, X[1], 0x85845dd1, 21);
        STEP(F4, A, B, C, D, X[8], 0x6fa87e4f, 6);
        STEP(F4, D, A, B, C, X[15], 0xfe2ce6e0, 10);
        STEP(F4, C, D, A, B, X[6], 0xa3014314, 15);
        STEP(F4, B, C, D, A, X[13], 0x4e0811a1, 21);
        STEP(F4, A, B, C, D, X[4], 0xf7537e82, 6);
        STEP(F4, D, A, B, C, X[11], 0xbd3af235, 10);
        STEP(F4, C, D, A, B, X[2], 0x2ad7d2bb, 15);
        STEP(F4, B, C, D, A, X[9], 0xeb86d391, 21);
        A += a;
        B += b;
        C += c;
        D += d;
    }
    ctx->chain[0] = A;
    ctx->chain[1] = B;
    ctx->chain[2] = C;
    ctx->chain[3] = D;
}

// Completes a partly filled block first, then hashes whole blocks straight from the caller's
// memory, and copies only the tail into the buffer. With 60 bytes waiting and 10 arriving, 4
// complete the block and 6 start the next.
static void MD5Update(struct MD5Context *ctx, const unsigned char *buf, STRLEN len)
{
    // Must be read before bytes_low is advanced, because it is the position of the old data's end
    // in the buffer.
    const STRLEN fill = ctx->bytes_low & 0x3f;
    const U32 old_low = ctx->bytes_low;
    ctx->bytes_low += (U32)len;
    ctx->bytes_high += (U32)((U64)len >> 32);
    // An unsigned sum smaller than its old value has wrapped: 0xfffffff0 plus 0x20 gives 0x10, so
    // one is carried into the high word.
    if (ctx->bytes_low < old_low)
        ctx->bytes_high++;
    if (fill) {
        const STRLEN missing = 64 - fill;
        if (len < missing) {
            memcpy(ctx->buffer + fill, buf, len);
            return;
        }
        memcpy(ctx->buffer + fill, buf, missing);
        MD5Transform(ctx, ctx->buffer, 1);
        buf += missing;
        len -= missing;
    }
    const STRLEN blocks = len >> 6;
    if (blocks)
        MD5Transform(ctx, buf, blocks);
    if (len & 0x3f)
        memcpy(ctx->buffer, buf + (blocks << 6), len & 0x3f);
}

static void u2s(U32 u, unsigned char *s)
{
    s[0] = (unsigned char)u;
    s[1] = (unsigned char)(u >> 8);
    s[2] = (unsigned char)(u >> 16);
    s[3] = (unsigned char)(u >> 24);
}

// Leaves the padded tail in the buffer and the byte counts untouched, so the context must go
// through MD5Init before it can take another message.
static void MD5Final(unsigned char *digest, struct MD5Context *ctx)
{
    static const unsigned char PADDING[64] = {0x80};
    const STRLEN fill = ctx->bytes_low & 0x3f;
    // Padding is at least one byte and ends 8 short of a block boundary. A fill of 55 takes 1 byte
    // and one block; a fill of 56 takes 64 bytes, all of PADDING, and two blocks.
    const STRLEN padlen = (fill < 56 ? 56 : 120) - fill;
    memcpy(ctx->buffer + fill, PADDING, padlen);
    const STRLEN at = fill + padlen;
    u2s(ctx->bytes_low << 3, ctx->buffer + at);
    // The length is stored in bits, so the byte count is multiplied by 8, and the three bits
    // shifted out of the low word move into the high one. For a 3-byte message the low word is 24.
    u2s((ctx->bytes_high << 3) | (ctx->bytes_low >> 29), ctx->buffer + at + 4);
    MD5Transform(ctx, ctx->buffer, (at + 8) >> 6);
    for (int i = 0; i < 4; i++)
        u2s(ctx->chain[i], digest + 4 * i);
}

/* ---- Digest forms. ---- */

static void hex_16(const unsigned char *from, char *to)
{
    static const char hexdigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; i++) {
        *to++ = hexdigits[from[i] >> 4];
        *to++ = hexdigits[from[i] & 15];
    }
    *to = '\0';
}

// Writes 22 characters and a NUL, without the usual "=" padding.
static void base64_16(const unsigned char *from, char *to)
{
    static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const unsigned char *const end = from + 16;
    for (;;) {
        const unsigned char c1 = *from++;
        *to++ = b64[c1 >> 2];
        // Sixteen bytes are five groups of three plus one, so the end can only be met after the
        // first byte of a group. That last byte yields two characters.
        if (from == end) {
            *to++ = b64[(c1 & 0x3) << 4];
            break;
        }
        const unsigned char c2 = *from++;
        const unsigned char c3 = *from++;
        *to++ = b64[((c1 & 0x3) << 4) | ((c2 & 0xF0) >> 4)];
        *to++ = b64[((c2 & 0xF) << 2) | ((c3 & 0xC0) >> 6)];
        *to++ = b64[c3 & 0x3F];
    }
    *to = '\0';
}

static SV *make_mortal_sv(const unsigned char *src, int type)
{
    // Sized for the longest form, 32 hexadecimal digits and the NUL that hex_16 writes.
    char result[33];
    STRLEN len;
    switch (type) {
    case 0:
        memcpy(result, src, 16);
        len = 16;
        break;
    case 1:
        hex_16(src, result);
        len = 32;
        break;
    case 2:
        base64_16(src, result);
        len = 22;
        break;
    default: Tarn_croak("Bad convertion type (%d)", type);
    }
    return Tarn_sv_2mortal(Tarn_newSVpvn(result, len));
}

/* ---- Objects. ---- */

static struct MD5Context *get_md5_ctx(SV *sv)
{
    if (sv && SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (sv && SvROK(sv)) {
        SV *const inner = SvRV(sv);
        if (SvIOK(inner)) {
            void *const p = (void *)(intptr_t)SvIVX(inner);
            // Membership is tested first, so the signature is read only from memory known to be a
            // live context.
            if (S_livereg_has(&S_live, p) && ((struct MD5Context *)p)->signature == MD5_CTX_SIGNATURE)
                return (struct MD5Context *)p;
        }
    }
    Tarn_croak("Not a reference to a Legacyhash object");
}

// Takes over ctx: from here it is freed by DESTROY or, failing that, by S_livereg_end.
static SV *S_new_object(struct MD5Context *ctx, const char *classname)
{
    S_livereg_add(&S_live, ctx);
    SV *const obj = Tarn_sv_setref_pv(Tarn_sv_newmortal(), classname, ctx);
    // Marks the integer holding the address read-only, so ordinary assignment through the
    // reference can't change it.
    SvREADONLY_on(SvRV(obj));
    return obj;
}

TARN_XS(XS_Legacyhash_new)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "xclass");
    SV *const xclass = ST(0);
    // Called on an existing object, new restarts its digest and returns that same object instead
    // of allocating.
    if (SvROK(xclass)) {
        MD5Init(get_md5_ctx(xclass));
        XSRETURN(1);
    }
    const char *const classname = SvPV_nolen(xclass);
    struct MD5Context *ctx;
    Newxz(ctx, 1, struct MD5Context);
    ctx->signature = MD5_CTX_SIGNATURE;
    MD5Init(ctx);
    ST(0) = S_new_object(ctx, classname);
    XSRETURN(1);
}

TARN_XS(XS_Legacyhash_clone)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "self");
    const struct MD5Context *const from = get_md5_ctx(ST(0));
    const char *const classname = Tarn_sv_reftype(SvRV(ST(0)), 1);
    struct MD5Context *ctx;
    Newx(ctx, 1, struct MD5Context);
    // Copies the signature, counters and buffered bytes too, so both objects continue
    // independently from the same point in the message.
    memcpy(ctx, from, sizeof(*ctx));
    ST(0) = S_new_object(ctx, classname);
    XSRETURN(1);
}

TARN_XS(XS_Legacyhash_DESTROY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "context");
    struct MD5Context *const ctx = get_md5_ctx(ST(0));
    // Unlisting goes with freeing: an address left in the set would pass get_md5_ctx and be freed
    // again by S_livereg_end.
    S_livereg_remove(&S_live, ctx);
    S_free_ctx(ctx);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Legacyhash_add)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "self, ...");
    struct MD5Context *const ctx = get_md5_ctx(ST(0));
    for (I32 i = 1; i < items; i++) {
        STRLEN len;
        const char *const data = Tarn_sv_2pvbyte(ST(i), &len);
        MD5Update(ctx, (const unsigned char *)data, len);
    }
    // The object is still in ST(0), so it is the return value and calls can be chained.
    XSRETURN(1);
}

TARN_XS(XS_Legacyhash_addfile)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "self, fh");
    IO *const io = Tarn_sv_2io(ST(1));
    TarnIO fh = io ? IoIFP(io) : nullptr;
    struct MD5Context *const ctx = get_md5_ctx(ST(0));
    if (!fh)
        Tarn_croak("No filehandle passed");
    unsigned char buffer[4096];
    SSize_t n;
    // With 10 bytes waiting, the first read asks for 54. The 4096-byte buffer is 64 blocks, so
    // full reads after that bypass the context's buffer.
    const STRLEN fill = ctx->bytes_low & 0x3f;
    if (fill) {
        /* top up the buffered block first, so that the reads after it go whole blocks at a time */
        n = Tarn_TarnIO_read(fh, buffer, 64 - fill);
        if (n <= 0)
            XSRETURN(1);
        MD5Update(ctx, buffer, (STRLEN)n);
    }
    while ((n = Tarn_TarnIO_read(fh, buffer, sizeof(buffer))) > 0)
        MD5Update(ctx, buffer, (STRLEN)n);
    // The loop stops on both end of file and failure, and the handle's error state tells them
    // apart.
    if (Tarn_TarnIO_error(fh))
        Tarn_croak("Reading from filehandle failed");
    XSRETURN(1);
}

TARN_XS(XS_Legacyhash_digest)
{
    dXSI32;
    if (items != 1)
        Tarn_croak_xs_usage(cv, "context");
    struct MD5Context *const ctx = get_md5_ctx(ST(0));
    unsigned char digeststr[16];
    MD5Final(digeststr, ctx);
    // Reading the digest ends the message, so the object starts afresh and a second call gives the
    // digest of no data.
    MD5Init(ctx);
    ST(0) = make_mortal_sv(digeststr, ix);
    XSRETURN(1);
}

// Indexed by ix, so the order must match the md5 entries in S_subs.
static const char *const S_names[] = {"md5", "md5_hex", "md5_base64"};

/* A one-argument call with an object of this class itself, or a class-method-like call: the caller
   probably meant a method (under -w only). */
static void S_method_warning(I32 ix, SV **args, I32 items)
{
    const char *msg = nullptr;
    if (items == 1) {
        if (SvROK(args[0])) {
            SV *const ref = SvRV(args[0]);
            // The class name is compared exactly, so an object of a subclass counts here as a
            // plain reference argument.
            if (SvOBJECT(ref) && strEQ(HvNAME_get(SvSTASH(ref)), "Legacyhash"))
                msg = "probably called as method";
            else
                msg = "called with reference argument";
        }
    } else if (items > 1) {
        STRLEN len;
        const char *const data = Tarn_sv_2pvbyte(args[0], &len);
        if (len == 10 && memcmp(data, "Legacyhash", 10) == 0)
            msg = "probably called as class method";
        else if (SvROK(args[0])) {
            SV *const ref = SvRV(args[0]);
            if (SvOBJECT(ref) && strEQ(HvNAME_get(SvSTASH(ref)), "Legacyhash"))
                msg = "probably called as method";
        }
    }
    if (msg)
        Tarn_warn("&Legacyhash::%s function %s", S_names[ix], msg);
}

TARN_XS(XS_Legacyhash_md5)
{
    dXSI32;
    // Lives on the stack and is never listed in S_live or given a signature, since no object
    // refers to it.
    struct MD5Context ctx;
    MD5Init(&ctx);
    if (TL_dowarn & G_WARN_ON)
        S_method_warning(ix, &ST(0), items);
    for (I32 i = 0; i < items; i++) {
        STRLEN len;
        const char *const data = Tarn_sv_2pvbyte(ST(i), &len);
        MD5Update(&ctx, (const unsigned char *)data, len);
    }
    unsigned char digeststr[16];
    MD5Final(digeststr, &ctx);
    ST(0) = make_mortal_sv(digeststr, ix);
    XSRETURN(1);
}

// The last field is the ix the shared functions receive, and it must agree with the cases of
// make_mortal_sv: 0 raw, 1 hexadecimal, 2 base64.
static const struct tarn_xs_entry S_subs[] = {
    {"Legacyhash::new", XS_Legacyhash_new, nullptr, 0},
    {"Legacyhash::clone", XS_Legacyhash_clone, nullptr, 0},
    {"Legacyhash::DESTROY", XS_Legacyhash_DESTROY, nullptr, 0},
    {"Legacyhash::add", XS_Legacyhash_add, nullptr, 0},
    {"Legacyhash::addfile", XS_Legacyhash_addfile, nullptr, 0},
    {"Legacyhash::digest", XS_Legacyhash_digest, nullptr, 0},
    {"Legacyhash::hexdigest", XS_Legacyhash_digest, nullptr, 1},
    {"Legacyhash::b64digest", XS_Legacyhash_digest, nullptr, 2},
    {"Legacyhash::md5", XS_Legacyhash_md5, nullptr, 0},
    {"Legacyhash::md5_hex", XS_Legacyhash_md5, nullptr, 1},
    {"Legacyhash::md5_base64", XS_Legacyhash_md5, nullptr, 2},
};

TARN_BOOT(Legacyhash)
{
    TARN_XS_REGISTER(S_subs, "Legacyhash");
    // Frees contexts whose DESTROY never ran and empties the set.
    Tarn_call_atexit(S_livereg_end, &S_live);
    TARN_BOOT_DONE;
}
