// encode_int.h: what Encode's own files share: the CHECK bits, the reading of a CHECK argument, the
// driver, the fallback call and the UTF-8 codec's native subs.
#ifndef TARN_EXT_ENCODE_INT_H
#define TARN_EXT_ENCODE_INT_H

#include "encode.h"

#define ENCODE_DIE_ON_ERR 0x0001
#define ENCODE_WARN_ON_ERR 0x0002
#define ENCODE_RETURN_ON_ERR 0x0004
#define ENCODE_LEAVE_SRC 0x0008
#define ENCODE_TARNQQ 0x0100
#define ENCODE_HTMLCREF 0x0200
#define ENCODE_XMLCREF 0x0400
#define ENCODE_STOP_AT_PARTIAL 0x0800
#define ENCODE_FB_TARNQQ (ENCODE_TARNQQ | ENCODE_LEAVE_SRC)

/* The CHECK bits of an argument (get magic run once): a reference is TARNQQ|LEAVE_SRC with the reference as
   the fallback sub; anything else its integer, with the undefined value as the fallback. */
int Encode_check_of(SV *check_sv, SV **fallback_cb);

/* Calls the fallback sub with the code point or byte; returns a new mortal holding its one result. */
SV *do_fallback_cb(UV ch, SV *fallback_cb);

/* Converts src through dir (the record's to_utf8 or from_utf8 page) as CHECK asks; returns a new mortal
   byte string. offset (in/out) starts the conversion inside src; term stops it after the terminator. */
SV *encode_method(const struct encoding_record *enc, const struct encoding_page_entry *dir, SV *src, int check,
                  STRLEN *offset, SV *term, int *retcode, SV *fallback_cb);

/* encutf8.cpp: the UTF-8 codec's two subs, and the five flag utilities, in registration order */
extern const struct tarn_xs_entry Encode_codec_subs[2];
extern const struct tarn_xs_entry Encode_flag_subs[5];

#endif
