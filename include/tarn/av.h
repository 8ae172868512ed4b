// av.h: arrays as the rest of the interpreter reads them: the highest index as the language sees it.
#ifndef TARN_AV_H
#define TARN_AV_H

#include "sv.h"

/* The highest index as the language sees it: a tied or otherwise magical array answers through its magic. */
#define AvFILL(av) (SvRMAGICAL((const SV *)(av)) ? Tarn_mg_size(MUTABLE_SV(av)) : AvFILLp(av))

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* av.cpp: arrays */
/* room for index key; no magic but a tie's EXTEND; croaks on an absurd size */
void Tarn_av_extend(AV *av, SSize_t key);
IV Tarn_av_subscript(SV *sv);
bool Tarn_av_index(IV subscript, bool lval, I32 *keyp);
/* slot borrowed (tied: of a mortal proxy); lval 1 creates; no get magic; croaks via a tie */
SV **Tarn_av_fetch(AV *av, I32 key, I32 lval);
/* takes val (not on failure); slot borrowed; a tie's STORE runs; croaks if read-only */
SV **Tarn_av_store(AV *av, I32 key, SV *val);
AV *Tarn_av_make(I32 size, SV **strp);
void Tarn_av_clear(AV *av); /* releases each element; a tie's CLEAR runs; croaks if read-only */
void Tarn_av_undef(AV *av); /* releases the elements and the slots; a tie's CLEAR runs */
void Tarn_av_push(AV *av, SV *val); /* takes val; a tie's PUSH runs; croaks if read-only */
SV *Tarn_av_pop(AV *av); /* result's ref given to the caller (undef borrowed when empty); tie's POP runs */
SV *Tarn_av_shift(AV *av); /* result's ref given to the caller (undef borrowed when empty); tie's SHIFT runs */
void Tarn_av_unshift(AV *av, I32 num);
I32 Tarn_av_len(AV *av); /* the last index (-1 when empty); a tie's FETCHSIZE runs; croaks via a tie */
void Tarn_av_fill(AV *av, I32 fill);
SV *Tarn_av_delete(AV *av, I32 key, I32 flags);
bool Tarn_av_exists(AV *av, I32 key);
void Tarn_av_reify(AV *av);
void Tarn_av_create_and_push(AV **avp, SV *val);
SV **Tarn_av_create_and_unshift_one(AV **avp, SV *val);
SV **Tarn_av_arylen_p(AV *av);
IV *Tarn_av_iter_p(AV *av);
AV *Tarn_newAV(void);
TARN_API_END

#endif
