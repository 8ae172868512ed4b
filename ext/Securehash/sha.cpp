// sha.cpp: the SHA engine: records, writing bit strings of any length in any number of pieces, the padding,
// the compression functions of SHA-1, SHA-256 and SHA-512, and the digest forms.
#include "tarn/ext.h"
#include "sha.h"

#include <stdio.h>
#include <string.h>

// Runs the SHA family as one streaming engine: shaopen allocates a record, shawrite feeds it bit
// strings, shafinish pads, and shadigest, shahex or shabase64 renders the result. The record
// carries all state: the chaining words, a partly filled block with its bit count, the message
// length, and a pointer to the compression function that sharewind picks for the algorithm.
// shawrite sends input down one of three paths, according to whether the pending block is empty,
// ends on a byte boundary or ends inside a byte. The digest forms read the chaining words, so they
// give a message's digest only after shafinish, and the record must be rewound before it takes
// another message.
static const uint32_t H01[8] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0, 0, 0, 0};
// Equal to the low 32 bits of the eight SHA-384 words below, as 0xc1059ed8 is of
// 0xcbbb9d5dc1059ed8.
static const uint32_t H0224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                  0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
static const uint32_t H0256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
static const uint64_t H0384[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                  0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                  0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
static const uint64_t H0512[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                  0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                  0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// One constant per round. The order matters to both SHA-256 routines: the portable one takes one
// entry per round, the instruction-based one loads four neighbours at a time.
static const uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

static const uint64_t K512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

static const char map[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes needed to hold nbits bits: 0 gives 0, 1 to 8 give 1, 9 gives 2. Subtracting before the
// shift, instead of adding 7, cannot overflow, and the test for zero keeps an unsigned 0 from
// wrapping.
#define NBYTES(nbits) ((nbits) > 0 ? 1 + (((nbits) - 1) >> 3) : 0)
// Bit positions count from the most significant bit of byte 0, so position 10 is mask 0x20 in byte
// 1. The padding relies on this order.
#define SETBIT(s, pos) ((s)[(pos) >> 3] |= (unsigned char)(0x80 >> ((pos) & 7)))
#define CLRBIT(s, pos) ((s)[(pos) >> 3] &= (unsigned char)~(0x80 >> ((pos) & 7)))

// In the three rotations n must lie strictly between 0 and the word width: at 0 the opposite shift
// would equal the full width, which is undefined. The callers here pass constants within that
// range.
static inline uint32_t S_rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
static inline uint32_t S_rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
static inline uint64_t S_rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Reads a big-endian word whatever the host's byte order or the pointer's alignment: bytes 61 62
// 63 80 (hexadecimal) give 0x61626380. The casts come before the shifts because a byte promoted to
// int could overflow into the sign bit when shifted by 24.
static inline uint32_t S_load32(const unsigned char *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

static inline uint64_t S_load64(const unsigned char *p)
{
    return ((uint64_t)S_load32(p) << 32) | (uint64_t)S_load32(p + 4);
}

/* ---- Compression. ---- */

static void sha1(struct sha_state *s, const unsigned char *block)
{
    uint32_t W[80];
    for (int t = 0; t < 16; t++)
        W[t] = S_load32(block + 4 * t);
    // The rotation by one bit is what sets this schedule apart from plain XOR feedback; each new
    // word depends on words 3, 8, 14 and 16 places back, so the loop must run upwards.
    for (int t = 16; t < 80; t++)
        W[t] = S_rotl32(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);
    uint32_t *const H = s->H.w32;
    uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];
    for (int t = 0; t < 80; t++) {
        // Four stages of 20 rounds: b selects between c and d, then parity, then the majority of
        // the three, then parity again with another constant.
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }
        const uint32_t T = S_rotl32(a, 5) + f + e + k + W[t];
        e = d;
        d = c;
        c = S_rotl32(b, 30);
        b = a;
        a = T;
    }
    // Adding the result to the old chaining values, instead of replacing them, completes the
    // compression; the sums wrap modulo 2^32 by unsigned arithmetic.
    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
}

#define SIGMA0_256(x) (S_rotr32(x, 2) ^ S_rotr32(x, 13) ^ S_rotr32(x, 22))
#define SIGMA1_256(x) (S_rotr32(x, 6) ^ S_rotr32(x, 11) ^ S_rotr32(x, 25))
#define sigma0_256(x) (S_rotr32(x, 7) ^ S_rotr32(x, 18) ^ ((x) >> 3))
#define sigma1_256(x) (S_rotr32(x, 17) ^ S_rotr32(x, 19) ^ ((x) >> 10))
// CH takes each bit from y where x has a 1 and from z where it has a 0; MAJ takes the value that
// at least two of the three hold. Both work on any word width, so SHA-512 shares them.
#define CH(x, y, z) (((x) & (y)) ^ (~(x) & (z)))
#define MAJ(x, y, z) (((x) & (y)) ^ ((x) & (z)) ^ ((y) & (z)))

static void S_sha256_portable(uint32_t *H, const unsigned char *block)
{
    uint32_t W[64];
    for (int t = 0; t < 16; t++)
        W[t] = S_load32(block + 4 * t);
    for (int t = 16; t < 64; t++)
        W[t] = sigma1_256(W[t - 2]) + W[t - 7] + sigma0_256(W[t - 15]) + W[t - 16];
    uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
    for (int t = 0; t < 64; t++) {
        const uint32_t T1 = h + SIGMA1_256(e) + CH(e, f, g) + K256[t] + W[t];
        const uint32_t T2 = SIGMA0_256(a) + MAJ(a, b, c);
        // The shift runs from h back to a so that each variable is copied before it is
        // overwritten; T1 and T2 were computed beforehand from the old values.
        h = g;
        g = f;
        f = e;
        e = d + T1;
        d = c;
        c = b;
        b = a;
        a = T1 + T2;
    }
    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
    H[5] += f;
    H[6] += g;
    H[7] += h;
}

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>

/* The processor's SHA instructions, when it has them: the same compression, four rounds per instruction
   pair. The chaining words are kept in the record's order and shuffled into the instructions' lanes here. */
__attribute__((target("sha,sse4.1"))) static void S_sha256_shani(uint32_t *H, const unsigned char *block)
{
    // Reverses the bytes inside each 32-bit lane, turning the big-endian message words into native
    // ones as S_load32 does, four at a time.
    const __m128i shuf = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_loadu_si128((const __m128i *)H);      /* a b c d */
    __m128i state1 = _mm_loadu_si128((const __m128i *)(H + 4)); /* e f g h */
    tmp = _mm_shuffle_epi32(tmp, 0xB1);                       /* c d a b -> cdab */
    state1 = _mm_shuffle_epi32(state1, 0x1B);                 /* h g f e */
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);         /* abef */
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);              /* cdgh */
    // The chaining values on entry, kept in the lane order of the working state so that they can
    // be added back after round 63 without another shuffle.
    const __m128i abef_save = state0, cdgh_save = state1;
    __m128i msg, m0, m1, m2, m3;

// Four rounds: the first instruction uses the two low lanes of message plus constant, the shuffle
// brings the two high lanes down for the second. The roles of state0 and state1 swap between the
// two instructions, so after the pair each is back in its own layout.
#define S_RNDS(mv, kidx)                                                                      \
    msg = _mm_add_epi32((mv), _mm_loadu_si128((const __m128i *)&K256[kidx]));                 \
    state1 = _mm_sha256rnds2_epu32(state1, state0, msg);                                      \
    msg = _mm_shuffle_epi32(msg, 0x0E);                                                       \
    state0 = _mm_sha256rnds2_epu32(state0, state1, msg)

    m0 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(block + 0)), shuf);
    m1 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(block + 16)), shuf);
    m2 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(block + 32)), shuf);
    m3 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(block + 48)), shuf);
    S_RNDS(m0, 0);
    S_RNDS(m1, 4);
    m0 = _mm_sha256msg1_epu32(m0, m1);
    S_RNDS(m2, 8);
    m1 = _mm_sha256msg1_epu32(m1, m2);
    S_RNDS(m3, 12);
    // Three passes of 16 rounds, the four vectors serving as a ring of the last 16 schedule words.
    // A new vector is built in three steps: msg1 adds the sigma0 terms, the unaligned pair adds
    // the words seven back, msg2 adds the sigma1 terms. For W[16..19], m2 holds W[8..11] and m3
    // holds W[12..15], and the shift by 4 bytes picks W[9..12].
    for (int k = 16; k < 64; k += 16) {
        m0 = _mm_add_epi32(m0, _mm_alignr_epi8(m3, m2, 4));
        m0 = _mm_sha256msg2_epu32(m0, m3);
        S_RNDS(m0, k);
        // Must follow the step that built m0, because that one reads the plain words of m2 and
        // this one overwrites them.
        m2 = _mm_sha256msg1_epu32(m2, m3);
        m1 = _mm_add_epi32(m1, _mm_alignr_epi8(m0, m3, 4));
        m1 = _mm_sha256msg2_epu32(m1, m0);
        S_RNDS(m1, k + 4);
        m3 = _mm_sha256msg1_epu32(m3, m0);
        m2 = _mm_add_epi32(m2, _mm_alignr_epi8(m1, m0, 4));
        m2 = _mm_sha256msg2_epu32(m2, m1);
        S_RNDS(m2, k + 8);
        m0 = _mm_sha256msg1_epu32(m0, m1);
        m3 = _mm_add_epi32(m3, _mm_alignr_epi8(m2, m1, 4));
        m3 = _mm_sha256msg2_epu32(m3, m2);
        S_RNDS(m3, k + 12);
        m1 = _mm_sha256msg1_epu32(m1, m2);
    }
#undef S_RNDS
    state0 = _mm_add_epi32(state0, abef_save);
    state1 = _mm_add_epi32(state1, cdgh_save);
    tmp = _mm_shuffle_epi32(state0, 0x1B);                    /* feba */
    state1 = _mm_shuffle_epi32(state1, 0xB1);                 /* dchg */
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);              /* dcba */
    state1 = _mm_alignr_epi8(state1, tmp, 8);                 /* hgfe */
    _mm_storeu_si128((__m128i *)H, state0);
    _mm_storeu_si128((__m128i *)(H + 4), state1);
}

// Cached answer of the processor probe: -1 not asked yet, 0 no, 1 yes.
static int S_have_shani = -1;

// Bit 29 of EBX in CPUID leaf 7 reports the SHA instructions. Bits 19 and 9 of ECX in leaf 1
// report SSE4.1 and SSSE3, which the blends and byte shuffles around them need; without all three
// the portable routine is used.
static bool S_shani(void)
{
    if (S_have_shani < 0) {
        unsigned int a, b, c, d;
        bool ok = false;
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 29))) {
            unsigned int a1, b1, c1, d1;
            ok = __get_cpuid(1, &a1, &b1, &c1, &d1) && (c1 & (1u << 19)) && (c1 & (1u << 9));
        }
        S_have_shani = ok ? 1 : 0;
    }
    return S_have_shani == 1;
}
#endif

// Serves SHA-224 as well, which differs only in its starting words and digest length. Both
// routines leave the same chaining words, so the choice can't change a digest.
static void sha256(struct sha_state *s, const unsigned char *block)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (S_shani()) {
        S_sha256_shani(s->H.w32, block);
        return;
    }
#endif
    S_sha256_portable(s->H.w32, block);
}

#define SIGMA0_512(x) (S_rotr64(x, 28) ^ S_rotr64(x, 34) ^ S_rotr64(x, 39))
#define SIGMA1_512(x) (S_rotr64(x, 14) ^ S_rotr64(x, 18) ^ S_rotr64(x, 41))
#define sigma0_512(x) (S_rotr64(x, 1) ^ S_rotr64(x, 8) ^ ((x) >> 7))
#define sigma1_512(x) (S_rotr64(x, 19) ^ S_rotr64(x, 61) ^ ((x) >> 6))

// Same round structure as SHA-256, with 64-bit words, 128-byte blocks, 80 rounds and other
// rotation counts.
static void sha512(struct sha_state *s, const unsigned char *block)
{
    uint64_t W[80];
    for (int t = 0; t < 16; t++)
        W[t] = S_load64(block + 8 * t);
    for (int t = 16; t < 80; t++)
        W[t] = sigma1_512(W[t - 2]) + W[t - 7] + sigma0_512(W[t - 15]) + W[t - 16];
    uint64_t *const H = s->H.w64;
    uint64_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
    for (int t = 0; t < 80; t++) {
        const uint64_t T1 = h + SIGMA1_512(e) + CH(e, f, g) + K512[t] + W[t];
        const uint64_t T2 = SIGMA0_512(a) + MAJ(a, b, c);
        h = g;
        g = f;
        f = e;
        e = d + T1;
        d = c;
        c = b;
        b = a;
        a = T1 + T2;
    }
    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
    H[5] += f;
    H[6] += g;
    H[7] += h;
}

/* ---- Records. ---- */

bool sha_alg_known(int alg) { return alg == 1 || alg == 224 || alg == 256 || alg == 384 || alg == 512; }

// Returns a record to the start of an empty message, keeping nothing but its algorithm, which is
// why alg is read before the memset. A record with an unknown algorithm comes back untouched. The
// wipe also clears the digest buffers, so a caller must copy a digest out before rewinding, as the
// digest binding does.
struct sha_state *sharewind(struct sha_state *s)
{
    const int32_t alg = s->alg;
    if (!sha_alg_known(alg))
        return s;
    memset(s, 0, sizeof(*s));
    s->alg = alg;
    switch (alg) {
    case 1:
        s->sha = sha1;
        // Copies eight words although SHA-1 chains only five; the zeros fill the rest.
        memcpy(s->H.w32, H01, sizeof(H01));
        s->blocksize = 512;
        s->digestlen = 20;
        break;
    case 224:
        s->sha = sha256;
        memcpy(s->H.w32, H0224, sizeof(H0224));
        s->blocksize = 512;
        s->digestlen = 28;
        break;
    case 256:
        s->sha = sha256;
        memcpy(s->H.w32, H0256, sizeof(H0256));
        s->blocksize = 512;
        s->digestlen = 32;
        break;
    case 384:
        s->sha = sha512;
        memcpy(s->H.w64, H0384, sizeof(H0384));
        s->blocksize = 1024;
        s->digestlen = 48;
        break;
    default:
        s->sha = sha512;
        memcpy(s->H.w64, H0512, sizeof(H0512));
        s->blocksize = 1024;
        s->digestlen = 64;
        break;
    }
    return s;
}

// Returns null for an unknown algorithm. The caller owns the record and releases it with shaclose.
struct sha_state *shaopen(int alg)
{
    if (!sha_alg_known(alg))
        return nullptr;
    struct sha_state *s;
    Newxz(s, 1, struct sha_state);
    s->alg = alg;
    return sharewind(s);
}

// Accepts null. The record is zeroed before it is freed, and the result is 0 in either case.
int shaclose(struct sha_state *s)
{
    if (s) {
        memset(s, 0, sizeof(*s));
        Safefree(s);
    }
    return 0;
}

// A flat copy is enough, because the buffers lie inside the record and the compression pointer
// refers to a function. The two records then advance independently, which lets a common prefix be
// hashed once.
struct sha_state *shadup(const struct sha_state *s)
{
    struct sha_state *p;
    Newx(p, 1, struct sha_state);
    memcpy(p, s, sizeof(*p));
    return p;
}

/* ---- Writing. ---- */

static void shadirect(const unsigned char *bitstr, uint64_t bitcnt, struct sha_state *s)
{
    // Requires an empty pending block. Full blocks are compressed straight from the caller's
    // memory; only the tail is copied. With 512-bit blocks, 1100 bits make two compressions and
    // leave 76 bits, stored in 10 bytes.
    while (bitcnt >= s->blocksize) {
        s->sha(s, bitstr);
        bitstr += s->blocksize >> 3;
        bitcnt -= s->blocksize;
    }
    if (bitcnt > 0) {
        memcpy(s->block, bitstr, NBYTES(bitcnt));
        s->blockcnt = (uint32_t)bitcnt;
    }
}

// Requires the pending bit count to be a multiple of 8. With 504 bits pending and 16 arriving, one
// byte completes the block and the other goes to shadirect, which may start only because blockcnt
// was reset first.
static void shabytes(const unsigned char *bitstr, uint64_t bitcnt, struct sha_state *s)
{
    const uint32_t offset = s->blockcnt >> 3;
    if (s->blockcnt + bitcnt >= s->blocksize) {
        const uint32_t numbits = s->blocksize - s->blockcnt;
        memcpy(s->block + offset, bitstr, numbits >> 3);
        bitcnt -= numbits;
        bitstr += numbits >> 3;
        s->sha(s, s->block);
        s->blockcnt = 0;
        shadirect(bitstr, bitcnt, s);
    } else {
        memcpy(s->block + offset, bitstr, NBYTES(bitcnt));
        s->blockcnt += (uint32_t)bitcnt;
    }
}

// Handles a pending block that ends inside a byte: the first bits fill that byte, and the rest is
// shifted left to start on a byte boundary and passed to shabytes. With 3 bits pending, gap is 5:
// the mask 0xe0 keeps the old bits and the top 5 bits of the first input byte go below them.
static void shabits(const unsigned char *bitstr, uint64_t bitcnt, struct sha_state *s)
{
    const unsigned int gap = 8 - (s->blockcnt & 7);
    unsigned char *const partial = s->block + (s->blockcnt >> 3);
    *partial = (unsigned char)(*partial & (0xff << gap));
    *partial = (unsigned char)(*partial | (bitstr[0] >> (8 - gap)));
    // Too few bits to finish the byte. Stray bits may have been merged below the counted ones, but
    // the next write masks them off, or the padding overwrites them.
    if (bitcnt < gap) {
        s->blockcnt += (uint32_t)bitcnt;
        return;
    }
    s->blockcnt += gap;
    if (s->blockcnt == s->blocksize) {
        s->sha(s, s->block);
        s->blockcnt = 0;
    }
    if (bitcnt == gap)
        return;
    uint64_t remaining = bitcnt - gap;
    uint64_t n = NBYTES(bitcnt);
    unsigned char buf[512];
    // Each output byte joins two neighbouring input bytes, so a full buffer reads 513 of them; the
    // strict comparison guarantees that the extra byte exists.
    while (n > 512) {
        for (int k = 0; k < 512; k++)
            buf[k] = (unsigned char)((bitstr[k] << gap) | (bitstr[k + 1] >> (8 - gap)));
        // Less than a full buffer only for the last bits. Input of 4097 bits with gap 7 leaves
        // 4090, so this piece takes them all and nothing is left for the tail. Earlier pieces are
        // whole bytes, which keeps shabytes's precondition.
        const uint64_t now = remaining < 4096 ? remaining : 4096;
        shabytes(buf, now, s);
        remaining -= now;
        bitstr += 512;
        n -= 512;
    }
    for (uint64_t k = 0; k + 1 < n; k++)
        buf[k] = (unsigned char)((bitstr[k] << gap) | (bitstr[k + 1] >> (8 - gap)));
    // The last byte has no successor to borrow from, so its low bits become zero and nothing past
    // the input is read.
    buf[n - 1] = (unsigned char)(bitstr[n - 1] << gap);
    if (remaining)
        shabytes(buf, remaining, s);
}

// Appends bitcnt bits, taken from the top bit of each byte down, and returns that count; zero bits
// change nothing. The pieces may be split anywhere without affecting the digest.
uint64_t shawrite(const unsigned char *bitstr, uint64_t bitcnt, struct sha_state *s)
{
    if (bitcnt < 1)
        return 0;
    /* the 128-bit length, the carry running upwards */
    const uint32_t lo = (uint32_t)bitcnt, hi = (uint32_t)(bitcnt >> 32);
    // The length is held in four 32-bit words. With lenll at 0xffffffff, adding 1 bit leaves lenll
    // at 0 and carries 1 into lenlh.
    uint64_t sum = (uint64_t)s->lenll + lo;
    s->lenll = (uint32_t)sum;
    sum = (uint64_t)s->lenlh + hi + (sum >> 32);
    s->lenlh = (uint32_t)sum;
    if (sum >> 32) {
        if (++s->lenhl == 0)
            ++s->lenhh;
    }
    if (s->blockcnt == 0)
        shadirect(bitstr, bitcnt, s);
    else if (s->blockcnt % 8 == 0)
        shabytes(bitstr, bitcnt, s);
    else
        shabits(bitstr, bitcnt, s);
    return bitcnt;
}

static void S_store32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// Appends a 1 bit, zeros and the message length, then compresses the final block. It doesn't reset
// the block or its count, so a second call would pad again and change the chaining words.
void shafinish(struct sha_state *s)
{
    const uint32_t lenpos = s->blocksize == 512 ? 448 : 896;
    // There is room for this bit, since the write paths compress a block as soon as it fills and
    // so leave blockcnt below blocksize.
    SETBIT(s->block, s->blockcnt);
    s->blockcnt++;
    // Runs when the length field no longer fits after the 1 bit. In a 512-bit block, 447 message
    // bits end exactly at 448 and need no further block, while 448 reach 449, so this block is
    // zero-filled and compressed and the length goes into another.
    while (s->blockcnt > lenpos) {
        if (s->blockcnt < s->blocksize) {
            CLRBIT(s->block, s->blockcnt);
            s->blockcnt++;
        } else {
            s->sha(s, s->block);
            s->blockcnt = 0;
        }
    }
    while (s->blockcnt < lenpos) {
        // The zeros have to be written out, because the block may still hold bytes of earlier
        // data.
        CLRBIT(s->block, s->blockcnt);
        s->blockcnt++;
    }
    if (s->blocksize == 1024) {
        S_store32(s->block + 112, s->lenhh);
        S_store32(s->block + 116, s->lenhl);
        S_store32(s->block + 120, s->lenlh);
        S_store32(s->block + 124, s->lenll);
    } else {
        // The smaller block has a 64-bit length field, so only the two low words of the count are
        // stored.
        S_store32(s->block + 56, s->lenlh);
        S_store32(s->block + 60, s->lenll);
    }
    s->sha(s, s->block);
}

/* ---- Digest forms. ---- */

static void S_digcpy(struct sha_state *s)
{
    unsigned char *d = s->digestbuf;
    // SHA-1 has the number 1, so this test covers it along with 224 and 256, the algorithms with
    // 32-bit words.
    if (s->alg <= 256) {
        for (int i = 0; i < 8; i++, d += 4)
            S_store32(d, s->H.w32[i]);
    } else {
        for (int i = 0; i < 8; i++, d += 8) {
            S_store32(d, (uint32_t)(s->H.w64[i] >> 32));
            S_store32(d + 4, (uint32_t)s->H.w64[i]);
        }
    }
}

// The result points into the record and is not terminated; its length is shadsize. It lasts until
// the record is rewound or closed.
unsigned char *shadigest(struct sha_state *s)
{
    S_digcpy(s);
    return s->digestbuf;
}

char *shahex(struct sha_state *s)
{
    S_digcpy(s);
    static const char digits[] = "0123456789abcdef";
    char *h = s->hex;
    for (int i = 0; i < s->digestlen; i++) {
        *h++ = digits[s->digestbuf[i] >> 4];
        *h++ = digits[s->digestbuf[i] & 15];
    }
    *h = '\0';
    return s->hex;
}

/* Three bytes give four characters; the last one, two or three bytes, zero-extended, give two, three or four.
   No padding. */
static void encbase64(const unsigned char *in, int n, char *out)
{
    while (n > 0) {
        // The zeros supply the low bits of a short last group: the single byte 0x4d gives indexes
        // 19 and 16, the characters "TQ".
        unsigned char b[3] = {0, 0, 0};
        const int take = n < 3 ? n : 3;
        memcpy(b, in, (size_t)take);
        *out++ = map[b[0] >> 2];
        *out++ = map[((b[0] & 3) << 4) | (b[1] >> 4)];
        if (take > 1)
            *out++ = map[((b[1] & 15) << 2) | (b[2] >> 6)];
        if (take > 2)
            *out++ = map[b[2] & 63];
        in += take;
        n -= take;
    }
    *out = '\0';
}

// Terminated text inside the record. The 20 bytes of SHA-1 make six full groups and one of two
// bytes, hence 24 + 3 = 27 characters.
char *shabase64(struct sha_state *s)
{
    S_digcpy(s);
    encbase64(s->digestbuf, s->digestlen, s->base64);
    return s->base64;
}

// In bytes, not bits: 20 for SHA-1, which the script binding multiplies by 8.
int shadsize(const struct sha_state *s) { return s->digestlen; }
