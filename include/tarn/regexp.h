// regexp.h: the pattern-engine interface: the engine table every compiled pattern points to, and the
// offsets of its capture groups.
#ifndef TARN_REGEXP_H
#define TARN_REGEXP_H

#include "sv.h"

/* Start and end byte offsets of one group, -1 when the group did not take part. */
struct regexp_paren_pair {
    SSize_t start;
    SSize_t end;
};

/* The function table of a pattern engine, in its fixed slot order. */
struct reg_engine {
    REGEXP *(*compile)(SV *pattern, U32 flags);
    I32 (*exec)(REGEXP *rx, char *stringarg, char *strend, char *strbeg, I32 minend, SV *screamer, void *data,
                U32 flags);
    char *(*intuit_start)(REGEXP *rx, SV *sv, char *strpos, char *strend, U32 flags, void *data);
    SV *(*intuit_string)(REGEXP *rx);
    void (*free)(REGEXP *rx);
    void (*numbered_buff_fetch)(REGEXP *rx, I32 paren, SV *sv);
    void (*numbered_buff_store)(REGEXP *rx, I32 paren, SV *value);
    I32 (*numbered_buff_length)(REGEXP *rx, const SV *sv, I32 paren);
    SV *(*named_buff)(REGEXP *rx, SV *key, SV *value, U32 flags);
    SV *(*named_buff_iter)(REGEXP *rx, SV *lastkey, U32 flags);
    SV *(*qr_package)(REGEXP *rx);
};

#define RXf_MATCH_UTF8 0x10000000
#define RXf_COPY_DONE 0x02000000
#define RXf_TAINTED 0x08000000
#define RX_MATCH_UTF8(rx) (RX_BODY(rx)->extflags & RXf_MATCH_UTF8)

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* standin.cpp: stand-ins for parts not yet built */
I32 Tarn_regcurly(const char *s);
void Tarn_save_matchkit_context(void);
void Tarn_pregfree2(REGEXP *rx);
REGEXP *Tarn_reg_temp_copy(REGEXP *ret_x, REGEXP *rx);
TARN_API_END

#endif
