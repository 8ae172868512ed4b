// matchkit_names.h: the names of the tracing build's engine entries, read before every source of the module so
// that the engine's own sources, compiled again here, define and call these instead of the built-in ones.
#ifndef TARN_MATCHKIT_NAMES_H
#define TARN_MATCHKIT_NAMES_H

#define Tarn_matchkit_compile my_matchkit_compile
#define Tarn_regexec_flags my_regexec
#define Tarn_matchkit_intuit_start my_matchkit_intuit_start
#define Tarn_matchkit_intuit_string my_matchkit_intuit_string
#define Tarn_regfree my_regfree
#define Tarn_reg_numbered_buff_fetch my_reg_numbered_buff_fetch
#define Tarn_reg_numbered_buff_store my_reg_numbered_buff_store
#define Tarn_reg_numbered_buff_length my_reg_numbered_buff_length
#define Tarn_reg_named_buff my_reg_named_buff
#define Tarn_reg_named_buff_iter my_reg_named_buff_iter
#define Tarn_reg_qr_package my_reg_qr_package
/* the table every pattern of this build records */
#define TL_core_reg_engine my_reg_engine

#endif
