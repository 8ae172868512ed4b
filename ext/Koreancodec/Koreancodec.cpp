// Koreancodec.cpp: the tables of the Korean sets (EUC-KR, code page 949, Johab and raw KS X 1001), registered with Encode at boot.
#include "encode.h"

#define TARN_XS_VERSION "2.03"

#include "Koreancodec_tables.inc"

ENCODE_TABLE_MODULE(Koreancodec)
