// scan.cpp: the node store and the scanner that cuts the awk program into tokens for the parser.
#include "awkconv.h"
#include "awkgram.tab.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

// Cuts the awk program into tokens and stores the tree nodes that scanner and parser build. A
// yylex call resumes at bufptr, works through the line held in linestr, refills it from rsfp when
// it meets the NUL, and puts the token's value, if it has one, in yylval. expectterm is set by one
// token and read at a later "/", to choose between a pattern and a division. Along the way the
// scanner records which features the program uses, such as fields or FS, in shared flags. Nodes
// stay in ops until awkconv_reset empties it.
union opslot ops[OPSMAX];
// The next free slot. It starts at 1 so that node number 0 can mean no node.
int mop = 1;
int depth;

// dump indexes this by node type, so the order must follow the enum in awkconv.h: OSTRING is 36,
// and entry 36 is "STRING".
const char *opname[] = {
    "0", "PROG", "JUNK", "HUNKS", "RANGE", "PAT", "HUNK", "PPAREN", "PANDAND", "POROR", "PNOT", "CPAREN",
    "CANDAND", "COROR", "CNOT", "RELOP", "RPAREN", "MATCHOP", "MPAREN", "CONCAT", "ASSIGN", "ADD", "SUBTRACT",
    "MULT", "DIV", "MOD", "POSTINCR", "POSTDECR", "PREINCR", "PREDECR", "UMINUS", "UPLUS", "PAREN", "GETLINE",
    "SPRINTF", "SUBSTR", "STRING", "SPLIT", "SNEWLINE", "INDEX", "NUM", "STR", "VAR", "FLD", "NEWLINE",
    "COMMENT", "COMMA", "SEMICOLON", "SCOMMENT", "STATES", "STATE", "PRINT", "PRINTF", "BREAK", "NEXT", "EXIT",
    "CONTINUE", "REDIR", "IF", "WHILE", "FOR", "FORIN", "VFLD", "BLOCK", "REGEX", "LENGTH", "LOG", "EXP",
    "SQRT", "INT", "DO", "POW", "SUB", "GSUB", "MATCH", "USERFUN", "USERDEF", "CLOSE", "ATAN2", "SIN", "COS",
    "RAND", "SRAND", "DELETE", "SYSTEM", "COND", "RETURN", "DEFINED", "STAR", "89",
};

strbuf *linestr;
char *bufptr;
int line;
// Null once the script has been read to its end.
FILE *rsfp;
const char *filename;
// Non-zero where an operand may come next. It starts at 1 because a program can begin with a
// pattern.
int expectterm = 1;
int idtype;
char tokenbuf[TOKENBUFSIZE];
int do_split, split_to_array, do_chop, need_entire, saw_line_op, do_fancy_opens;
int saw_FS, saw_OFS, saw_ORS, saw_RS, const_FS, maxfld, absmaxfld;
hashtab *symtab;
hashtab *curarghash;

/* Scratch space for one token: sized from what is left of the line, since a string body or a pattern
   can grow (a $ or a / gains a backslash) past any fixed buffer. */
static char *S_scratch;
static int S_scratchcap;

static char *S_scratch_for(const char *rest)
{
    // Doubling covers the case where each byte gains a backslash: 10 bytes left on the line give
    // room for 28. The next token reuses the space, so a result has to be copied with string()
    // before then.
    int need = 2 * (int)strlen(rest) + 8;
    growstr(&S_scratch, &S_scratchcap, need);
    return S_scratch;
}

static void S_node_room(int slots)
{
    // Called before anything is written, so a full store ends the run instead of overrunning ops.
    if (mop + slots > OPSMAX - 1)
        Myfatal("Recompile awkconv with larger OPSMAX\n");
}

static int S_oper(int type, int n, int a1, int a2, int a3, int a4, int a5)
{
    // type_of keeps just the low 8 bits, so a larger type would spill into the length.
    if (type > 255)
        Myfatal("type > 255 (%d)\n", type);
    S_node_room(n + 1);
    int node = mop;
    int args[5] = {a1, a2, a3, a4, a5};
    // The type goes in the low byte and the operand count above it: OADD is 21, so with two
    // operands the word is 21 + 512 = 533.
    ops[mop++].ival = type + n * 256;
    for (int i = 0; i < n; i++)
        ops[mop++].ival = args[i];
    return node;
}

int oper0(int type) { return S_oper(type, 0, 0, 0, 0, 0, 0); }
int oper1(int type, int a1) { return S_oper(type, 1, a1, 0, 0, 0, 0); }
int oper2(int type, int a1, int a2) { return S_oper(type, 2, a1, a2, 0, 0, 0); }
int oper3(int type, int a1, int a2, int a3) { return S_oper(type, 3, a1, a2, a3, 0, 0); }
int oper4(int type, int a1, int a2, int a3, int a4) { return S_oper(type, 4, a1, a2, a3, a4, 0); }
int oper5(int type, int a1, int a2, int a3, int a4, int a5) { return S_oper(type, 5, a1, a2, a3, a4, a5); }

// An n of 0 means up to the NUL. With any other n the text needs no NUL after it, which lets yylex
// pass a slice of the input line. The node owns its copy until awkconv_reset frees it.
int string(const char *text, int n)
{
    S_node_room(2);
    if (!n)
        n = (int)strlen(text);
    int node = mop;
    ops[mop++].ival = OSTRING + 256;
    char *copy = (char *)safemalloc(n + 1);
    memcpy(copy, text, n);
    copy[n] = '\0';
    ops[mop++].cval = copy;
    return node;
}

void dump(int branch)
{
    // The slot of a STRING node holds a pointer, so it is printed here and not followed as a node
    // number.
    if (type_of(branch) == OSTRING) {
        printf("%*s%-5d\"%s\"\n", depth, "", branch, ops[branch + 1].cval);
        return;
    }
    int n = len_of(branch);
    printf("%*s(%-5d%s %d\n", depth, "", branch, opname[type_of(branch)], n);
    // depth is shared by the recursive calls and doubles as the number of blanks printed in front.
    depth++;
    for (int i = 1; i <= n; i++)
        if (ops[branch + i].ival)
            dump(ops[branch + i].ival);
    depth--;
    printf("%*s)\n", depth, "");
}

// Reports and returns, so the scanner can go on after a stray backslash.
void yyerror(const char *message)
{
    fprintf(errstream(), "%s in file %s at line %d\n", message, filename, line);
}

// arg must be a STRING node, since its text is read without a check. It comes back unchanged, so
// the call can be wrapped around string(), as S_ident does for ARGV.
int numary(int arg)
{
    size_t n = strlen(ops[arg + 1].cval);
    char *key = (char *)safemalloc(n + 3);
    memcpy(key, ops[arg + 1].cval, n);
    strcpy(key + n, "[]");
    hstore(symtab, key, str_make("1"));
    safefree(key);
    return arg;
}

/* The word table: keywords and built-in functions with their token, the value the token carries (a node
   type for the built-in functions) and whether an operand is expected after them. */
struct S_keyword {
    const char *word;
    int token;
    int value;
    int term;
};

static const S_keyword S_keywords[] = {
    {"BEGIN", TK_BEGIN, 0, 1}, {"END", TK_END, 0, 1}, {"atan2", TK_FUNC2, OATAN2, 1},
    {"break", TK_BREAK, 0, 1}, {"close", TK_FUNC1, OCLOSE, 1}, {"continue", TK_CONTINUE, 0, 1},
    {"cos", TK_FUNC1, OCOS, 1}, {"delete", TK_DELETE, 0, 1}, {"do", TK_DO, 0, 1}, {"else", TK_ELSE, 0, 1},
    {"exit", TK_EXIT, 0, 1}, {"exp", TK_FUNC1, OEXP, 1}, {"for", TK_FOR, 0, 1},
    {"function", TK_FUNCTION, 0, 1}, {"getline", TK_GETLINE, 0, 1}, {"gsub", TK_GSUB, 0, 1},
    {"if", TK_IF, 0, 1}, {"in", TK_IN, 0, 1}, {"index", TK_INDEX, 0, 1}, {"int", TK_FUNC1, OINT, 1},
    {"length", TK_FUNC1, OLENGTH, 1}, {"log", TK_FUNC1, OLOG, 1}, {"match", TK_MATCH, 0, 1},
    {"next", TK_NEXT, 0, 1}, {"print", TK_PRINT, 0, 1}, {"printf", TK_PRINTF, 0, 1},
    {"rand", TK_FUNC1, ORAND, 1}, {"return", TK_RETURN, 0, 1}, {"sin", TK_FUNC1, OSIN, 1},
    {"split", TK_SPLIT, 0, 0}, {"sprintf", TK_SPRINTF, 0, 1}, {"sqrt", TK_FUNC1, OSQRT, 1},
    {"srand", TK_FUNC1, OSRAND, 1}, {"sub", TK_SUB, 0, 1}, {"substr", TK_SUBSTR, 0, 1},
    {"system", TK_FUNC1, OSYSTEM, 1}, {"while", TK_WHILE, 0, 1},
};

/* Words of the target language that an awk program may use as plain names; they get a capital first
   letter. "localtime" is among them (an older list carried it misspelt, which let it through). */
static const char *const S_reserved[] = {
    "chdir", "chmod", "chop", "chown", "crypt", "die", "each", "elsif", "eof", "eq", "eval", "exec", "fh",
    "foreach", "fork", "format", "ge", "gmtime", "goto", "gt", "hex", "join", "keys", "kill", "last", "le",
    "link", "local", "localtime", "lt", "m", "ne", "oct", "open", "ord", "pop", "push", "redo", "rename",
    "reset", "s", "seek", "select", "shift", "sleep", "sort", "stat", "study", "symlink", "tell", "time",
    "times", "tr", "umask", "unless", "unlink", "unshift", "until", "utime", "values", "wait", "write", "x",
    "y",
};

// c has to be an unsigned char value, as isalnum requires, which is why the callers cast.
static int S_isword(int c)
{
    return isalnum(c) || c == '_';
}

// Takes s at the opening slash and returns the place after the closing one; the node gets the text
// between them. The pattern must end on the same line.
static char *S_scanpat(char *s)
{
    if (*s != '/')
        Myfatal("Search pattern not found:\n%s", linestr->buffer);
    char *d = S_scratch_for(s);
    char *start = d;
    s++;
    while (*s && *s != '\n' && *s != '/') {
        if (*s == '\\') {
            // These pairs are copied together, so an escaped slash does not end the pattern and an
            // escaped bracket does not open a class.
            if (s[1] == '/' || s[1] == '[' || s[1] == '\\')
                *d++ = *s++;
            *d++ = *s++;
        } else if (*s == '[') {
            *d++ = *s++;
            // Inside a class a slash does not end the pattern, but it gains a backslash, as does a
            // "-" right before the closing bracket: [/] becomes [\/] and [a-] becomes [a\-].
            while (*s && *s != '\n' && *s != ']') {
                // The test of the next byte keeps the pair copy from running over the end of the
                // line.
                if (*s == '\\' && s[1] && s[1] != '\n') {
                    *d++ = *s++;
                    *d++ = *s++;
                } else if (*s == '/' || (*s == '-' && s[1] == ']')) {
                    *d++ = '\\';
                    *d++ = *s++;
                } else
                    *d++ = *s++;
            }
            if (*s != ']')
                Myfatal("Search pattern not terminated:\n%s", linestr->buffer);
            *d++ = *s++;
        } else
            *d++ = *s++;
    }
    if (*s != '/')
        Myfatal("Search pattern not terminated:\n%s", linestr->buffer);
    *d = '\0';
    yylval = string(start, 0);
    return s + 1;
}

static char *S_scannum(char *s)
{
    char *d = S_scratch_for(s);
    char *start = d;
    while (isdigit((unsigned char)*s))
        *d++ = *s++;
    // A point is kept if a digit follows and dropped otherwise, so "1.5" stays and "1." gives "1".
    if (*s == '.') {
        if (isdigit((unsigned char)s[1])) {
            *d++ = *s++;
            while (isdigit((unsigned char)*s))
                *d++ = *s++;
        } else
            s++;
    }
    // An "e" starts an exponent if a sign or a digit follows; in "3else" it is left for the next
    // token.
    if ((*s == 'e' || *s == 'E') && (s[1] == '+' || s[1] == '-' || isdigit((unsigned char)s[1]))) {
        *d++ = *s++;
        if (*s == '+' || *s == '-')
            *d++ = *s++;
        while (isdigit((unsigned char)*s))
            *d++ = *s++;
    }
    *d = '\0';
    yylval = string(start, 0);
    return s;
}

/* FS = "c" in a BEGIN block, with a one-character string, fixes the field separator. */
static void S_look_for_const_FS(char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    if (*s != '=')
        return;
    s++;
    while (*s == ' ' || *s == '\t')
        s++;
    // A separator written as an escape, such as "\t", does not match, because the character after
    // the backslash is not a quote. Testing s[1] first keeps s[2] from being read past the NUL.
    if (*s == '"' && s[1] && s[2] == '"')
        const_FS = (unsigned char)s[1];
}

static int S_ident(char *s, char **after)
{
    char *e = s;
    while (S_isword((unsigned char)*e))
        e++;
    int n = (int)(e - s);
    char *word = S_scratch_for(s);
    memcpy(word, s, n);
    word[n] = '\0';
    *after = e;
    // The "(" has to touch the name to give TK_FUNCNAME; with a blank between them the name is
    // TK_NAME.
    idtype = *e == '(' ? TK_FUNCNAME : TK_NAME;
    for (const S_keyword &k : S_keywords)
        if (strcmp(word, k.word) == 0) {
            expectterm = k.term;
            if (k.token == TK_FUNC1 || k.token == TK_FUNC2)
                yylval = k.value;
            if (k.token == TK_FUNC1 && k.value == OCLOSE)
                do_fancy_opens = 1;
            if (k.token == TK_EXIT || k.token == TK_NEXT)
                saw_line_op = 1;
            if (k.token == TK_SPRINTF && old_awk)
                return TK_SPRINTF_BARE;
            return k.token;
        }
    // A name is an operand, so a slash after it divides.
    expectterm = 0;
    const char *name = word;
    if (strcmp(word, "ARGV") == 0) {
        // numary also records ARGV as an array. FILENAME, below, takes the same name without that
        // record.
        yylval = numary(string("ARGV", 0));
        return TK_NAME;
    } else if (strcmp(word, "FILENAME") == 0)
        name = "ARGV";
    else if (strcmp(word, "FS") == 0) {
        // The assignment is examined just at the first FS met, and if in_begin is set; saw_FS
        // counts later ones as well.
        if (!saw_FS && in_begin)
            S_look_for_const_FS(e);
        saw_FS++;
    } else if (strcmp(word, "NF") == 0)
        split_to_array = do_split = do_chop = 1;
    else if (strcmp(word, "OFS") == 0) {
        // The node gets a punctuation name in place of awk's: a comma for OFS, a backslash for ORS
        // and a slash for RS.
        name = ",";
        saw_OFS = 1;
    } else if (strcmp(word, "ORS") == 0) {
        name = "\\";
        saw_ORS = 1;
    } else if (strcmp(word, "RS") == 0) {
        name = "/";
        saw_RS = 1;
    } else if (strcmp(word, "OFMT") == 0)
        name = "#";
    else if (strcmp(word, "SUBSEP") == 0)
        name = ";";
    else
        for (const char *r : S_reserved)
            if (strcmp(word, r) == 0) {
                // This changes the scratch copy, so sort becomes Sort in the node while the input
                // line stays as it was.
                word[0] = (char)toupper((unsigned char)word[0]);
                break;
            }
    yylval = string(name, 0);
    return idtype;
}

/* A token with a STRING node as its value. */
static int S_tok(int token, const char *text, int term)
{
    yylval = string(text, 0);
    expectterm = term;
    return token;
}

// s is the working position. Each path that returns stores bufptr first, or the next call would
// scan the same text again.
int yylex(void)
{
    char *s = bufptr;
    for (;;) {
        switch (*s) {
        case '\0':
            // The line is emptied before the read, so no old text is left to scan when the input
            // ends.
            if (linestr->buffer)
                linestr->buffer[0] = '\0';
            linestr->length = 0;
            // Once the end has been reached, further calls give 0 again without reading.
            if (!rsfp) {
                bufptr = s = linestr->buffer ? linestr->buffer : (char *)"";
                return 0;
            }
            line++;
            if (!str_gets(linestr, rsfp)) {
                if (rsfp != stdin)
                    fclose(rsfp);
                // Cleared so that awkconv_reset does not close the file a second time.
                rsfp = 0;
                bufptr = linestr->buffer;
                return 0;
            }
            s = linestr->buffer;
            continue;
        case ' ':
        case '\t':
            s++;
            continue;
        // Putting a NUL over the newline makes the next call fetch another line.
        case '\n':
            *s = '\0';
            bufptr = s;
            expectterm = 1;
            return TK_NEWLINE;
        case '\\':
            // A backslash at the end of a line joins it to the next: the NUL sends the loop on to
            // read more, and no TK_NEWLINE is given.
            if (!s[1] || s[1] == '\n') {
                *s = '\0';
                continue;
            }
            yyerror("Ignoring spurious backslash");
            s++;
            continue;
        case '#':
            // The comment takes the rest of the buffer, any newline included, so no TK_NEWLINE
            // follows it.
            yylval = string(s, 0);
            *s = '\0';
            bufptr = s;
            expectterm = 1;
            return TK_COMMENT;
        case ';':
            expectterm = 1;
            // A semicolon right before the newline takes the newline with it, as one token.
            if (s[1] == '\n') {
                bufptr = s + 2;
                return TK_SEMI_NL;
            }
            bufptr = s + 1;
            return ';';
        // A closing brace gives two tokens, ";" and then "}", so the last statement in a block
        // needs no semicolon of its own. Byte 127 is left in the line to stand for the brace at
        // the second call.
        case '}': {
            char *t = s + 1;
            while (*t == ' ' || *t == '\t' || *t == '\n' || *t == '\r' || *t == '\f')
                t++;
            // If just white space follows the brace, 127 replaces the last byte of it, so the
            // newline is used up too: in "}\n" the mark lands on the newline.
            if (!*t)
                s = t - 1;
            *s = 127;
            bufptr = s;
            expectterm = 1;
            return ';';
        }
        case 127:
            bufptr = s + 1;
            expectterm = 1;
            return '}';
        case '"': {
            char *d = S_scratch_for(s);
            char *end = cpy2(d, s + 1, '"');
            if (*end != '"')
                Myfatal("String not terminated:\n%s", linestr->buffer);
            yylval = string(d, 0);
            bufptr = end + 1;
            expectterm = 0;
            return TK_STRING;
        }
        case '/':
            // In a / b the name a has set expectterm to 0, so the slash divides; after "(" or ","
            // it is 1 and a pattern starts.
            if (expectterm) {
                bufptr = S_scanpat(s);
                return TK_REGEX;
            }
            expectterm = 1;
            if (s[1] == '=') {
                bufptr = s + 2;
                return S_tok(TK_ASSIGNOP, "/=", 1);
            }
            bufptr = s + 1;
            return '/';
        case '.':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            bufptr = S_scannum(s);
            expectterm = 0;
            return TK_NUMBER;
        case '$':
            s++;
            if (*s == '0') {
                // $0 is the whole record, so it becomes a plain name "0" and does not ask for a
                // split.
                do_chop = need_entire = 1;
                bufptr = s + 1;
                return S_tok(TK_NAME, "0", 0);
            }
            do_split = 1;
            if (isdigit((unsigned char)*s)) {
                char *e = s;
                while (isdigit((unsigned char)*e))
                    e++;
                yylval = string(s, (int)(e - s));
                // The number is read back from the node's own copy, which ends after the digits.
                // $7 raises maxfld to at least 7, while $250 is over the limit of 200 and asks for
                // the array instead.
                long n = strtol(ops[yylval + 1].cval, 0, 10);
                if (n > FIELDLIST_MAX)
                    split_to_array = 1;
                else if (n > maxfld)
                    maxfld = (int)n;
                bufptr = e;
                expectterm = 0;
                return TK_FIELD;
            }
            // From here on the field number is not a constant in the source, so the fields have to
            // be in an array that can be indexed.
            split_to_array = 1;
            if (isalpha((unsigned char)*s) || *s == '_') {
                char *e = s;
                while (S_isword((unsigned char)*e))
                    e++;
                yylval = string(s, (int)(e - s));
                /* $NF reads the last field, which must not be the empty one after the newline. */
                if (e - s == 2 && strncmp(s, "NF", 2) == 0)
                    do_chop = 1;
                bufptr = e;
                /* An operator follows a named field ($NF / 2 divides). */
                expectterm = 0;
                return TK_NAMEDFIELD;
            }
            bufptr = s;
            expectterm = 0;
            return TK_VFIELD;
        case '+':
        case '-':
            if (s[1] == s[0]) {
                bufptr = s + 2;
                expectterm = 1;
                return s[0] == '+' ? TK_INCR : TK_DECR;
            }
            /* fall through */
        case '*':
        case '%':
        case '^':
            expectterm = 1;
            if (s[1] == '=') {
                bufptr = s + 2;
                if (s[0] == '^')
                    return S_tok(TK_ASSIGNOP, "**=", 1);
                // The operator's text goes into the node, where prewalk takes a text longer than
                // one character as a compound assignment.
                char op[3] = {s[0], '=', '\0'};
                return S_tok(TK_ASSIGNOP, op, 1);
            }
            bufptr = s + 1;
            return s[0];
        case '&':
            expectterm = 1;
            if (s[1] == '&') {
                bufptr = s + 2;
                return TK_ANDAND;
            }
            bufptr = s + 1;
            return '&';
        case '|': {
            expectterm = 1;
            if (s[1] == '|') {
                bufptr = s + 2;
                return TK_OROR;
            }
            // Looks past blanks for getline. bufptr stops in front of the word, which is then
            // scanned as a token of its own. The test of the eighth character keeps a name like
            // getlines from matching.
            char *t = s + 1;
            while (*t == ' ' || *t == '\t')
                t++;
            bufptr = t;
            if (strncmp(t, "getline", 7) == 0 && !S_isword((unsigned char)t[7]))
                return TK_PIPE_GETLINE;
            return '|';
        }
        case '=':
            bufptr = s + (s[1] == '=' ? 2 : 1);
            return s[1] == '=' ? S_tok(TK_RELOP, "==", 1) : S_tok(TK_ASSIGNOP, "=", 1);
        case '!':
            if (s[1] == '=' || s[1] == '~') {
                bufptr = s + 2;
                return s[1] == '=' ? S_tok(TK_RELOP, "!=", 1) : S_tok(TK_MATCHOP, "!~", 1);
            }
            bufptr = s + 1;
            expectterm = 1;
            return TK_NOT;
        case '~':
            bufptr = s + 1;
            return S_tok(TK_MATCHOP, "~", 1);
        case '<':
            expectterm = 1;
            if (s[1] == '=') {
                bufptr = s + 2;
                return S_tok(TK_RELOP, "<=", 1);
            }
            bufptr = s + 1;
            // Unlike "<=", this comes back as a bare character with no node, since awk also uses
            // it to redirect input.
            return '<';
        case '>':
            expectterm = 1;
            if (s[1] == '>' || s[1] == '=') {
                bufptr = s + 2;
                return s[1] == '>' ? S_tok(TK_APPEND, ">>", 1) : S_tok(TK_RELOP, ">=", 1);
            }
            bufptr = s + 1;
            return '>';
        case '(':
        case ',':
            expectterm = 1;
            bufptr = s + 1;
            return s[0];
        // A value may have just ended at ")" or "]", so a slash after either one divides.
        case ')':
        case ']':
        case '[':
        case '{':
        case '?':
        case ':':
            expectterm = 0;
            bufptr = s + 1;
            return s[0];
        default:
            if (isalpha((unsigned char)*s)) {
                char *after;
                int token = S_ident(s, &after);
                bufptr = after;
                return token;
            }
            fprintf(errstream(), "Unrecognized character %c in file %s line %d--ignoring.\n", *s, filename, line);
            s++;
            continue;
        }
    }
}

// rsfp, linestr and the two tables are left to awkconv_reset, which calls this.
void scan_reset(void)
{
    safefree(S_scratch);
    S_scratch = 0;
    // Has to go to 0 along with the pointer, since it gives the size of the buffer just freed.
    S_scratchcap = 0;
    line = 0;
    filename = 0;
    expectterm = 1;
    idtype = yylval = 0;
    depth = 0;
    do_split = split_to_array = do_chop = need_entire = saw_line_op = do_fancy_opens = 0;
    saw_FS = saw_OFS = saw_ORS = saw_RS = const_FS = maxfld = absmaxfld = 0;
}
