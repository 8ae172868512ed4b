// encode.h: the table form every table-driven encoding is compiled into (records, pages and their entries),
// the engine's result codes, and the registration routine that Encode and each table module build in.
#ifndef TARN_EXT_ENCODE_H
#define TARN_EXT_ENCODE_H

#include "tarn/ext.h"

/* One range of input byte values of a page. The entries of a page ascend by max and the last one ends at
   0xff, so that every byte finds its entry by walking forward. */
struct encoding_page_entry {
    const U8 *seq;                          /* dlen output bytes per input byte, from min up; null when dlen is 0 */
    const struct encoding_page_entry *next; /* the page for the next byte; the start page after a whole character */
    U8 min;
    U8 max;
    U8 dlen;                                /* output bytes per input byte of the range */
    U8 slen;                                /* low 7 bits: bytes still needed, this one counted (0: unmapped) */
    /* The number of entries after this one in its page, in what would be padding: lets the engine search a
       long page by halves. 0 in a table that does not say (the engine then walks). */
    U8 rest;
};

/* The approximate-mapping bit of slen: usable only when approximation is allowed. */
#define ENCODE_SLEN_APPROX 0x80

/* One encoding: its two graphs (to UTF-8 and from UTF-8) and its replacement bytes. Never freed. */
struct encoding_record {
    const struct encoding_page_entry *to_utf8;
    const struct encoding_page_entry *from_utf8;
    const U8 *rep;     /* NUL-terminated */
    I32 replen;
    U8 min_el;
    U8 max_el;
    const char *const *names; /* one name, then a null pointer */
};

#define CONV_OK 0
#define CONV_NO_SPACE 1
#define CONV_PARTIAL 2
#define CONV_NO_MAPPING 3
#define CONV_FALLBACK_USED 4
#define CONV_FOUND_TERM 5

/* encengine.cpp (Encode only): walks one graph over src; *slen in: bytes to convert, out: bytes of whole
   characters consumed; *dout: bytes written (or counted with a null dst). Never allocates, never fails.
   fast (or null) holds the graph's flat tables, used where they give the walk's own result. */
struct encode_fast;
int do_encode(const struct encoding_page_entry *enc, const U8 *src, STRLEN *slen, U8 *dst, STRLEN dlen,
              STRLEN *dout, int approx, const U8 *term, STRLEN tlen, const struct encode_fast *fast);

/* The flat tables of a graph (encoding: its input is UTF-8), made on first use and kept until the
   interpreter ends; null when memory is short. */
const struct encode_fast *Encode_fast_of(const struct encoding_page_entry *root, bool encoding);

/* encreg.cpp (built into Encode and each table module): wraps the record in an Encode::XS object and hands
   it, with the record's names, to Encode::define_encoding. */
void Encode_XSEncoding(const struct encoding_record *enc);

/* The boot function of a module that carries nothing but tables (its generated include defines
   S_enc_records): each record is registered, in the order of the module's table list. */
#define ENCODE_TABLE_MODULE(Name)                                            \
    TARN_BOOT(Name)                                                          \
    {                                                                        \
        for (const struct encoding_record *const rec_ : S_enc_records)       \
            Encode_XSEncoding(rec_);                                         \
        TARN_BOOT_DONE;                                                      \
    }

#endif
