// Ebcdiccodec.cpp: the tables of the EBCDIC code pages, registered with Encode at boot.
#include "encode.h"

#define TARN_XS_VERSION "2.02"

#include "Ebcdiccodec_tables.inc"

ENCODE_TABLE_MODULE(Ebcdiccodec)
