// regcomp_study.h: the study of a pattern program and its start-class sets, for the compile driver and
// the tests.
#ifndef TARN_REGCOMP_STUDY_H
#define TARN_REGCOMP_STUDY_H

#include "regcomp_class.h"
#include "regcomp_trie.h"

struct scan_data;

/* regcomp_study.cpp: start-class sets are ANYOF nodes of ANYOF_SKIP units */
void Tarn_study_cl_anything(RExC_state_t *st, regnode *cl);
bool Tarn_study_cl_is_anything(const regnode *cl);
void Tarn_study_cl_init(RExC_state_t *st, regnode *cl);
void Tarn_study_scan_commit(RExC_state_t *st, struct scan_data *data, I32 *minlenp, int is_inf);

#endif
