// av.h: arrays as the rest of the interpreter reads them: the highest index as the language sees it.
#ifndef TARN_AV_H
#define TARN_AV_H

#include "sv.h"

/* The highest index as the language sees it: a tied or otherwise magical array answers through its magic. */
#define AvFILL(av) (SvRMAGICAL((const SV *)(av)) ? Tarn_mg_size(MUTABLE_SV(av)) : AvFILLp(av))

#endif
