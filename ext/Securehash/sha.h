// sha.h: the SHA engine's record and functions (SHA-1, -224, -256, -384, -512 over bit strings), the state
// text that saves and restores a record, and the HMAC construction over three records.
#ifndef TARN_SECUREHASH_SHA_H
#define TARN_SECUREHASH_SHA_H

#include <stdint.h>

struct sha_state;
typedef void (*sha_compress_t)(struct sha_state *s, const unsigned char *block);

struct sha_state {
    int32_t alg;            /* 1, 224, 256, 384 or 512 */
    sha_compress_t sha;     /* the block compression of the algorithm */
    union {
        uint32_t w32[8];    /* algorithms 1, 224, 256 (SHA-1 uses five) */
        uint64_t w64[8];    /* algorithms 384, 512 */
    } H;
    unsigned char block[128]; /* message bits in order, most significant bit of each byte first */
    uint32_t blockcnt;      /* bits held in block, below blocksize between operations */
    uint32_t blocksize;     /* 512 or 1024 */
    uint32_t lenhh, lenhl, lenlh, lenll; /* the 128-bit message bit count, most significant word first */
    unsigned char digestbuf[64];
    int32_t digestlen;      /* 20, 28, 32, 48 or 64 */
    char hex[129];
    char base64[87];
};

struct hmac_state {
    struct sha_state *ksha; /* hashes a key longer than a block; closed before hmacopen returns */
    struct sha_state *isha; /* key XOR 0x36, then the message */
    struct sha_state *osha; /* key XOR 0x5c, then the inner digest */
    unsigned char key[128]; /* wiped before hmacopen returns */
};

/* sha.cpp: the engine */
struct sha_state *shaopen(int alg);
struct sha_state *sharewind(struct sha_state *s);
uint64_t shawrite(const unsigned char *bitstr, uint64_t bitcnt, struct sha_state *s);
void shafinish(struct sha_state *s);
unsigned char *shadigest(struct sha_state *s);
char *shahex(struct sha_state *s);
char *shabase64(struct sha_state *s);
int shadsize(const struct sha_state *s);
struct sha_state *shadup(const struct sha_state *s);
int shaclose(struct sha_state *s);
bool sha_alg_known(int alg);

/* shatext.cpp: the state text and HMAC */
int shadump(const char *file, struct sha_state *s);
struct sha_state *shaload(const char *file);
struct hmac_state *hmacopen(int alg, const unsigned char *key, unsigned int keylen);
uint64_t hmacwrite(const unsigned char *bitstr, uint64_t bitcnt, struct hmac_state *h);
void hmacfinish(struct hmac_state *h);
unsigned char *hmacdigest(struct hmac_state *h);
char *hmachex(struct hmac_state *h);
char *hmacbase64(struct hmac_state *h);
int hmacclose(struct hmac_state *h);

#endif
