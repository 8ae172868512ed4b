// driver.cpp: the command line, the fixed script header, tidying, line wrapping and the doubt marks.
#include "awkconv.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

// Turns an awk script into a script in the target language on standard output. awkconv_main reads
// the switches and opens the input; awkconv_run then has the parser build a tree, prewalk analyse
// it and walk write its text, and sends header and text through fixup and putlines. prewalk has to
// come before walk because it changes the tree and the marks in symtab. putlines and putone share
// one line buffer, and awkconv_reset puts the globals back for another run in the same process.
int old_awk, fswitch;
char *namelist;

/* The header puts leading NAME=value arguments into variables. The value is assigned as a string and the
   name must be an identifier, so that no argument is ever run as code. */
static const char S_header[] =
    "#!/usr/local/bin/tarn"
    "\neval 'exec "
    "/usr/local/bin"
    "/tarn -S $0 ${1+\"$@\"}'\n    if $running_under_some_shell;\n\t\t\t# this emulates #! processing on NIH "
    "machines.\n\t\t\t# (remove #! line above if indigestible)\n\n"
    "${$1} = $2 while $ARGV[0] =~ /^([A-Za-z_][A-Za-z_0-9]*)=(.*)/s && shift;\n"
    "\t\t\t# process any FOO=bar switches\n\n";

// The high bit is dropped before the test, so a blank or newline that carries it still counts as
// white space; putone drops the same bit on output.
static int S_white(int c)
{
    c &= 0x7F;
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Works in place, and each memmove takes the closing NUL along.
void fixup(strbuf *str)
{
    str_2ptr(str);
    char *buf = str->buffer;
    int len = str->length;
    int i = 0;
    while (i < len) {
        if (buf[i] == ';' && i + 2 < len + 1 && buf[i + 1] == ' ' && buf[i + 2] == '\n') {
            memmove(buf + i + 1, buf + i + 2, len - (i + 2) + 1);
            len--;
            i += 2;
            continue;
        }
        if (buf[i] == '\n') {
            int last = i;
            int t = i + 1;
            while (t < len && S_white((unsigned char)buf[t])) {
                if ((buf[t] & 0x7F) == '\n')
                    last = t;
                t++;
            }
            // last is the final newline in the white space after i. For "a\n\n\nb", i is 1 and
            // last is 3, so the tail moves to 2 and one blank line stays. After an opening brace
            // the tail moves to i itself and none stays.
            if (last - i > 1) {
                int from = i + 1;
                if (i > 0 && buf[i - 1] == '{')
                    from = i;
                memmove(buf + from, buf + last, len - last + 1);
                len -= last - from;
                i = from + 1;
            } else
                i += 2;
            continue;
        }
        i++;
    }
    str->length = len;
}

static strbuf *S_outline;

void putone(void)
{
    static const char *const awklines[] = {"#!/bin/awk", "#! /bin/awk", "#!/usr/bin/awk", "#! /usr/bin/awk"};
    char *s = S_outline->buffer;
    int len = S_outline->length;
    char start[20];
    int n = len < 19 ? len : 19;
    for (int i = 0; i < n; i++)
        start[i] = (char)(s[i] & 0x7F);
    start[n] = '\0';
    // An awk interpreter line is dropped whole, newline included, since the script header brings
    // its own.
    for (const char *a : awklines)
        if (strncmp(start, a, strlen(a)) == 0)
            return;
    int marks = 0;
    for (int i = 0; i < len; i++) {
        int c = (unsigned char)s[i];
        // The newline is held back so that the marks land on the same line as their text.
        if (i == len - 1 && c == '\n')
            break;
        if ((c & 0x7F) == 0x7F) {
            putchar(' ');
            marks++;
        } else
            putchar(c & 0x7F);
    }
    checkers += marks;
    for (int i = 0; i < marks; i++)
        fputs("\t#???", stdout);
    if (len && s[len - 1] == '\n')
        putchar('\n');
}

static int S_width(const char *s, int n)
{
    int w = 0;
    for (int i = 0; i < n; i++)
        w += s[i] == '\t' ? 8 : 1;
    return w;
}

/* Where a line that has grown past 78 columns may be broken: after "; ", "|| ", "&& " or ", " at least
   ten characters into the text, else at the nearest blank. -1 when there is none. */
static int S_breakpoint(const char *s, int cur, int indent)
{
    static const char *const after[] = {";", "||", "&&", ","};
    // Separators are tried in turn, so a "; " further back wins over a nearer ", ". A blank with
    // its high bit set does not equal ' ' and is never chosen.
    for (const char *a : after) {
        int n = (int)strlen(a);
        for (int p = cur; p >= indent + 10; p--)
            if (s[p] == ' ' && p >= n && strncmp(s + p - n, a, n) == 0)
                return p;
    }
    for (int p = cur; p >= 0; p--)
        if (s[p] == ' ')
            return p;
    return -1;
}

void putlines(strbuf *str)
{
    char *text = str_2ptr(str);
    if (!S_outline)
        S_outline = str_new(0);
    str_set(S_outline, "");
    int col = 0;
    for (int i = 0; i < str->length; i++) {
        char c = text[i];
        str_ncat(S_outline, &c, 1);
        if (c == '\n') {
            putone();
            str_set(S_outline, "");
            col = 0;
            continue;
        }
        col += c == '\t' ? 8 : 1;
        if (col <= 78)
            continue;
        char *s = S_outline->buffer;
        int cur = S_outline->length - 1;
        int indent = 0;
        while (indent < cur && (s[indent] == ' ' || s[indent] == '\t'))
            indent++;
        int bp = S_breakpoint(s, cur, indent);
        // Breaking this close to the indentation would leave next to nothing on the first line, so
        // the line grows on and is tried again at the next character.
        if (bp < 0 || bp - indent <= 3)
            continue;
        strbuf *tail = str_make(s + bp + 1);
        int semi = bp > 0 && s[bp - 1] == ';';
        s[bp] = '\n';
        S_outline->length = bp + 1;
        s[bp + 1] = '\0';
        putone();
        putchar('\n');
        int width = S_width(s, indent);
        str_nset(S_outline, s, indent);
        // A continuation gets two more blanks, unless the break follows a semicolon, where a new
        // statement starts. An indentation of 8 becomes 10; breaking that line again keeps 10,
        // which is not a multiple of 4.
        if (!semi && width % 4 == 0) {
            str_cat(S_outline, "  ");
            width += 2;
        }
        str_scat(S_outline, tail);
        col = width + tail->length;
        str_free(tail);
    }
}

int awkconv_main(int argc, char **argv)
{
    argc--, argv++;
    while (argc > 0 && argv[0][0] == '-') {
        const char *a = argv[0];
        if (!a[1])
            break;
        if (a[1] == '-') {
            argc--, argv++;
            break;
        }
        if (isdigit((unsigned char)a[1])) {
            long n = strtol(a + 1, 0, 10);
            // Anything above the limit becomes 201, which still compares as greater than
            // FIELDLIST_MAX.
            maxfld = n > FIELDLIST_MAX ? FIELDLIST_MAX + 1 : (int)n;
            absmaxfld = 1;
        } else if (a[1] == 'F')
            fswitch = (unsigned char)a[2];
        else if (a[1] == 'n') {
            safefree(namelist);
            namelist = savestr(a + 2);
        } else if (a[1] == 'o')
            old_awk = 1;
        else
            Myfatal("Unrecognized switch: %s\n", a);
        argc--, argv++;
    }
    if (argc == 0 || strcmp(argv[0], "-") == 0) {
        filename = "-";
        rsfp = stdin;
    } else {
        filename = argv[0];
        rsfp = fopen(filename, "r");
        if (!rsfp)
            Myfatal("Awk script \"%s\" doesn't seem to exist.\n", filename);
    }
    return awkconv_run();
}

int awkconv_run(void)
{
    // Starting with an empty line makes the first yylex call read line one.
    linestr = str_new(80);
    str_set(linestr, "");
    bufptr = linestr->buffer;
    symtab = hnew();
    curarghash = hnew();
    if (yyparse())
        Myfatal("Translation aborted due to syntax errors.\n");
    int numeric;
    prewalk(0, 0, root, &numeric);
    strbuf *prog = walk(0, 0, root, &numeric, 0);
    strbuf *out = str_make(S_header);
    if (do_opens && opens) {
        str_scat(out, opens);
        str_cat(out, "\n");
    }
    str_scat(out, prog);
    str_free(prog);
    fixup(out);
    putlines(out);
    str_free(out);
    if (checkers) {
        fprintf(errstream(), "Please check my work on the %d line%s I've marked with \"#???\".\n", checkers,
                checkers == 1 ? "" : "s");
        fprintf(errstream(), "The operation I've selected may be wrong for the operand types.\n");
    }
    fflush(stdout);
    return 0;
}

void awkconv_reset(void)
{
    // A run that stopped early can leave the script open; at end of file yylex has already cleared
    // rsfp.
    if (rsfp && rsfp != stdin)
        fclose(rsfp);
    rsfp = 0;
    // Nodes lie end to end, a header slot and then the operands, so the length plus one leads to
    // the next header.
    for (int i = 1; i < mop;) {
        int n = len_of(i);
        if (type_of(i) == OSTRING)
            safefree(ops[i + 1].cval);
        i += n + 1;
    }
    mop = 1;
    hfree(symtab);
    hfree(curarghash);
    symtab = curarghash = 0;
    walk_reset();
    scan_reset();
    // The pointers into the buffer pool are cleared right after this, or the next run would use
    // released buffers.
    str_release_all();
    S_outline = 0;
    linestr = 0;
    bufptr = 0;
    safefree(namelist);
    namelist = 0;
    old_awk = fswitch = 0;
    root = begins = ends = lval_field = do_opens = 0;
    in_begin = 1;
    subretnum = 0;
}
