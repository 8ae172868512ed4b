// Singlebyte.cpp: the tables of the single-byte code pages (Windows, DOS, ISO 8859, Mac OS, KOI8 and others), registered with Encode at boot.
#include "encode.h"

#define TARN_XS_VERSION "2.04"

#include "Singlebyte_tables.inc"

ENCODE_TABLE_MODULE(Singlebyte)
