// startup.h: the start-up of the interpreter that only the core drives: the module search path, the taint
// and set-id checks, the argv and debugger symbols, and the switches read from the command line and #! lines.
#ifndef TARN_STARTUP_H
#define TARN_STARTUP_H

#include "tarn/ext.h"

/* ---- The functions of this area, by the file that defines them. ---- */
extern "C" {

/* tarn_parse.cpp: start-up and the compile phase */
void Tarn_init_debugger(void);
void Tarn_incpush_front(const char *dir, STRLEN len);
void Tarn_forbid_setid(char flag, bool suidscript);
bool Tarn_doing_taint(int argc, char **argv, char **env);
void Tarn_init_argv_symbols(int argc, char **argv);
void Tarn_init_dbargs(void);

/* run.cpp: what every op loop does on entry and on its way out: the nesting guard, the destruction depth
   (handed from one to the other) and the taint of the last statement */
I32 Tarn_runops_enter(void);
void Tarn_runops_leave(I32 free_depth);
/* the native stack: the bytes left below the caller's frame (the largest size when the stack has no size
   limit), and whether that is too little to go one level deeper into anything that nests natively */
size_t Tarn_stack_room(void);
bool Tarn_stack_short(void);

/* switches.cpp: the command-line switches */
char *Tarn_moreswitches(const char *s);
void Tarn_my_unexec(void);
}

#endif
