// sig.cpp: signals: the platform's signal table and the tables of handlers and pending counts.
#include <signal.h>

#include "tarn.h"

/* ---- The signal table: numbers in order, then the aliases, then the end. ---- */

extern "C" {
const char *const TL_sig_name[] = {
    "ZERO", "HUP", "INT", "QUIT", "ILL", "TRAP", "ABRT", "BUS", "FPE", "KILL", "USR1", "SEGV", "USR2", "PIPE",
    "ALRM", "TERM", "STKFLT", "CHLD", "CONT", "STOP", "TSTP", "TTIN", "TTOU", "URG", "XCPU", "XFSZ", "VTALRM",
    "PROF", "WINCH", "IO", "PWR", "SYS", "NUM32", "NUM33", "RTMIN", "NUM35", "NUM36", "NUM37", "NUM38", "NUM39",
    "NUM40", "NUM41", "NUM42", "NUM43", "NUM44", "NUM45", "NUM46", "NUM47", "NUM48", "NUM49", "NUM50", "NUM51",
    "NUM52", "NUM53", "NUM54", "NUM55", "NUM56", "NUM57", "NUM58", "NUM59", "NUM60", "NUM61", "NUM62", "NUM63",
    "RTMAX", "IOT", "CLD", "POLL", nullptr,
};
const int TL_sig_num[] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
    46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 6,  17, 29, 0,
};
}
static_assert(sizeof(TL_sig_name) / sizeof(TL_sig_name[0]) == sizeof(TL_sig_num) / sizeof(TL_sig_num[0]),
              "names and numbers in step");


int Tarn_whichsig(const char *sig)
{
    for (int i = 0; TL_sig_name[i]; i++)
        if (strEQ(sig, TL_sig_name[i]))
            return TL_sig_num[i];
    if (strEQ(sig, "CHLD") || strEQ(sig, "CLD"))
        return SIGCHLD;
    return -1;
}

/* The tables of handlers, their names and pending counts, made with the glob SIG. */
void Tarn_sig_tables_init(void)
{
    if (!TL_psig_name) {
        Newxz(TL_psig_name, (size_t)(2 * TARN_NSIG), SV *);
        TL_psig_ptr = TL_psig_name + TARN_NSIG;
        Newxz(TL_psig_pend, TARN_NSIG, int);
    } else {
        Zero(TL_psig_name, 2 * TARN_NSIG, SV *);
        Zero(TL_psig_pend, TARN_NSIG, int);
    }
}

