// str.cpp: growable string buffers, recycled through a free list; every piece of emitted text is one.
#include "awkconv.h"

#include <stdlib.h>
#include <string.h>

// Each record carries a text, a number, or both, with text_ok and number_ok telling which form is
// current. Storing text drops the number, storing a number marks the text stale, and str_2ptr
// renders the number when text is asked for. str_free puts a record, buffer and all, on a free
// list linked through next_free, and str_new looks there before it allocates. S_allstr also lists
// the records in use, so str_release_all must come after the last use of any strbuf.
static strbuf *freestrroot;
/* Every record ever made, so that a run inside a longer-lived process can give them all back. */
static strbuf **S_allstr;
static int S_nallstr, S_maxallstr;
static char S_empty[1];

// Grows to exactly n and never shrinks; a zero capacity means there is no buffer yet, so malloc is
// used instead of realloc.
void growstr(char **buf, int *capacity, int n)
{
    if (n > *capacity) {
        *buf = (char *)(*capacity ? saferealloc(*buf, n) : safemalloc(n));
        *capacity = n;
    }
}

strbuf *str_new(int n)
{
    strbuf *s;
    if (freestrroot) {
        s = freestrroot;
        freestrroot = s->next_free;
        s->next_free = 0;
    } else {
        s = (strbuf *)safemalloc(sizeof(strbuf));
        memset(s, 0, sizeof(strbuf));
        if (S_nallstr == S_maxallstr) {
            S_maxallstr = S_maxallstr ? S_maxallstr * 2 : 256;
            S_allstr = (strbuf **)saferealloc(S_allstr, S_maxallstr * sizeof(strbuf *));
        }
        S_allstr[S_nallstr++] = s;
    }
    if (n > 0)
        growstr(&s->buffer, &s->capacity, n + 1);
    return s;
}

strbuf *str_make(const char *text)
{
    strbuf *s = str_new(0);
    str_set(s, text);
    return s;
}

void str_nset(strbuf *s, const char *p, int n)
{
    growstr(&s->buffer, &s->capacity, n + 1);
    memmove(s->buffer, p, n);
    s->buffer[n] = '\0';
    s->length = n;
    s->text_ok = 1;
    s->number_ok = 0;
}

void str_set(strbuf *s, const char *text)
{
    if (!text)
        text = "";
    str_nset(s, text, (int)strlen(text));
}

void str_numset(strbuf *s, double d)
{
    s->number = d;
    s->text_ok = 0;
    s->number_ok = 1;
}

// The number wins when both forms are current, so a number already rendered once is still copied
// as a number; a null src gives empty text.
void str_sset(strbuf *dst, strbuf *src)
{
    if (!src)
        str_set(dst, "");
    else if (src->number_ok)
        str_numset(dst, src->number);
    else if (src->text_ok)
        str_nset(dst, src->buffer, src->length);
    else
        str_set(dst, "");
}

char *str_2ptr(strbuf *s)
{
    if (!s)
        return S_empty;
    growstr(&s->buffer, &s->capacity, 24);
    if (s->number_ok)
        snprintf(s->buffer, s->capacity, "%.20g", s->number);
    else if (!s->text_ok)
        s->buffer[0] = '\0';
    // Counting again with strlen picks up a text that a caller shortened by writing a terminator
    // into the buffer.
    s->length = (int)strlen(s->buffer);
    s->text_ok = 1;
    return s->buffer;
}

void str_ncat(strbuf *s, const char *p, int n)
{
    // A number must become text before anything is appended: 12 followed by "ab" gives "12ab", and
    // the number form is dropped below.
    if (!s->text_ok)
        str_2ptr(s);
    growstr(&s->buffer, &s->capacity, s->length + n + 1);
    memmove(s->buffer + s->length, p, n);
    s->length += n;
    s->buffer[s->length] = '\0';
    s->text_ok = 1;
    s->number_ok = 0;
}

void str_cat(strbuf *s, const char *text)
{
    if (text)
        str_ncat(s, text, (int)strlen(text));
}

void str_scat(strbuf *dst, strbuf *src)
{
    if (!src)
        return;
    str_2ptr(src);
    str_ncat(dst, src->buffer, src->length);
}

int str_len(strbuf *s)
{
    if (!s)
        return 0;
    str_2ptr(s);
    return s->buffer ? s->length : 0;
}

char *str_gets(strbuf *s, FILE *fp)
{
    static char buf[4192];
    if (!fgets(buf, sizeof buf, fp))
        buf[0] = '\0';
    // A line longer than 4191 characters arrives in pieces over several calls; the end of the
    // input gives an empty text and so a null result.
    str_set(s, buf);
    return s->length ? s->buffer : 0;
}

void str_free(strbuf *s)
{
    if (!s)
        return;
    if (s->buffer)
        s->buffer[0] = '\0';
    s->length = 0;
    s->text_ok = s->number_ok = 0;
    s->next_free = freestrroot;
    freestrroot = s;
}

void str_release_all(void)
{
    for (int i = 0; i < S_nallstr; i++) {
        safefree(S_allstr[i]->buffer);
        safefree(S_allstr[i]);
    }
    safefree(S_allstr);
    S_allstr = 0;
    S_nallstr = S_maxallstr = 0;
    freestrroot = 0;
}
