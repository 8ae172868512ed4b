/* olddbm.h: the system's old dbm interface as Classicdbm calls it. dbm.h declares a function named
   delete, which C++ cannot name, so olddbm.c reaches the interface from C. */
#ifndef OLDDBM_H
#define OLDDBM_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    char *dptr; /* null: no data */
    int dsize;
} olddbm_datum;

int olddbm_init(const char *file);
int olddbm_close(void);
olddbm_datum olddbm_fetch(olddbm_datum key);
int olddbm_store(olddbm_datum key, olddbm_datum value);
int olddbm_delete(olddbm_datum key);
olddbm_datum olddbm_firstkey(void);
olddbm_datum olddbm_nextkey(olddbm_datum key);

#ifdef __cplusplus
}
#endif

#endif
