// streambuf.h: what the two compression modules share: resolving input and output buffer arguments,
// growing an output buffer around a library's next_out/avail_out pair, removing consumed input, the
// dual-valued status, the object check and the hex dump. One source, compiled into each module.
#ifndef TARN_STREAMBUF_H
#define TARN_STREAMBUF_H

#include <stdint.h>

#include "tarn/ext.h"

/* Stream flags, built by the script halves. */
#define STREAM_APPEND 1    /* output is added after the output buffer's content */
#define STREAM_CRC32 2     /* keep a running CRC-32 of the uncompressed data */
#define STREAM_ADLER32 4   /* keep a running Adler-32 of the uncompressed data */
#define STREAM_CONSUME 8   /* decompression removes consumed input from the input buffer */
#define STREAM_LIMIT 0x10  /* decompression takes one library step per call */

/* An address as the dumps print it, after "0x". */
#define STREAM_ADDR(p) ((unsigned long)(uintptr_t)(p))

/* An output buffer being filled: everything up to cur + increment - avail is the buffer's content; the
   bytes before prefix were there before the call. The allocation always keeps one byte after the
   writable room, for the terminating NUL. */
struct streambuf_out {
    SV *buf;
    STRLEN cur;
    STRLEN prefix;
    STRLEN increment;
    STRLEN step;
};

/* The input buffer's scalar (the argument or the one it refers to; an undefined one is replaced by a new
   mortal empty string). Croaks "<word>: buffer parameter is not a SCALAR reference" or "... is a reference
   to a reference". */
SV *deRef(SV *sv, const char *word);
/* The output buffer's scalar, made a string-only value ready for bytes; an undefined one becomes empty.
   Croaks as deRef does, and "<word>: buffer parameter is read-only". */
SV *deRef_l(SV *sv, const char *word);
/* Prints each of the count bytes as " %02x" on the process's standard output. */
void DispHex(const void *ptr, size_t count);

/* The input buffer to read from: a copy (a new mortal) when it is also the output argument's scalar, since
   filling the output would move or overwrite the bytes the library is reading. */
SV *streambuf_unshare(SV *buf, SV *outarg);
/* The input's bytes: a character string is downgraded unless `use bytes` is in force (croaking widemsg
   when a character is above 255); with force the scalar is made a plain byte string in place, so that a
   read-only one fails with the core's modification error. A buffer longer than the libraries' 32-bit
   count croaks rather than lose its end. */
char *streambuf_input(SV *buf, const char *widemsg, bool force, STRLEN *lenp);
/* Starts filling out->buf at its current length with growth step `step`; with limit the allocation first
   grows to hold at least step more bytes. Sets *avail and returns the output position. */
char *streambuf_start(struct streambuf_out *out, STRLEN step, bool limit, unsigned *avail);
/* Called when *avail is 0: grows the allocation by the step (which then doubles) and returns the new
   output position, setting *avail. */
char *streambuf_grow(struct streambuf_out *out, unsigned *avail);
/* The bytes produced since streambuf_start, given what room is left. */
STRLEN streambuf_produced(const struct streambuf_out *out, unsigned avail);
/* Sets the buffer's length to prefix + produced, writes the NUL after it and runs set magic. */
void streambuf_finish(struct streambuf_out *out, unsigned avail);
/* Keeps only the avail unread bytes at next in the input buffer. */
void streambuf_consume(SV *buf, const char *next, size_t avail);
/* A new mortal whose number is status and whose string is text ("" for status 0). */
SV *streambuf_dual_status(int status, const char *text);
/* The record behind a stream object argument; croaks "<sub>: <argname> is not of type <classname>". */
void *streambuf_record(CV *cv, SV *arg, const char *argname, const char *classname);
/* The record behind DESTROY's argument; croaks "<sub>: s is not a reference". */
void *streambuf_destroy_record(CV *cv, SV *arg);
/* Writes the constructor's results from ST(0): the object (or undef) and, when the call is in list
   context, the dual status; returns how many there are. */
I32 streambuf_constructed(I32 ax, SV *obj, SV *status);
/* The message argument of DispStream (null when absent or undefined). */
const char *streambuf_message(I32 ax, I32 items);

#endif
