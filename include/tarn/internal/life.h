// internal/life.h: the interpreter's life as the program drives it: making, starting, running and ending the
// interpreter, and the process's start and end. Only the program's main, the test hosts and the core use it.
#ifndef TARN_INTERNAL_LIFE_H
#define TARN_INTERNAL_LIFE_H

#include "../interp.h"

/* Exit flags: END blocks run inside tarn_destruct rather than at the end of tarn_run. */
#define TARN_EXIT_EXPECTED 0x01
#define TARN_EXIT_DESTRUCT_END 0x02

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* tarn.cpp: lifecycle */
U8 *tarn_alloc(void);
void tarn_construct(U8 *my_tarn);
int tarn_destruct(U8 *my_tarn);
void tarn_free(U8 *my_tarn);
void Tarn_sys_init3(int *argc, char ***argv, char ***env);
void Tarn_sys_init(int *argc, char ***argv);
void Tarn_sys_term(void);
void Tarn_init_stacks(void);

/* tarn_parse.cpp: start-up and the compile phase */
int tarn_parse(U8 *my_tarn, void (*xsinit)(void), int argc, char **argv, char **env);

/* run.cpp: the run phase */
int tarn_run(U8 *my_tarn);
TARN_API_END

#endif
