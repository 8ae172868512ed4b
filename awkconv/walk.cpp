// walk.cpp: the emitter: the script text of every node, built bottom up from the texts of its children.
#include "awkconv.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

// Walks the parse tree held in ops and returns text in the target language. walk dispatches on the
// node type, reaches the children through S_add and hands larger constructs to helpers such as
// S_print, S_getline and S_substitute; its caller owns and frees the returned buffer. S_prog
// translates BEGIN, the rules and END first, while static flags note which settings and helper
// subs that text relies on, and only then puts the settings in front and the helpers behind.
// Function definitions gather in subs, open statements in opens. walk_reset must run between two
// programs.
strbuf *opens;
strbuf *subs;
int checkers;
static int saw_FNR, saw_argv0, realexit, exitval, saw_getline, saw_fh, saw_subst, saw_char, saw_split_hash;
/* The printf and sprintf arguments that a %c directive takes: awk prints a string's first character
   there, the target's %c only the character of a number's code. */
static int charargs[64], ncharargs;
/* Set while the BEGIN part of a program without an END part is translated: there is no input loop to
   leave yet, so an exit ends the script at once. */
static int begin_exit;
/* An exit in BEGIN when there is an END part: it leaves the BEGIN block (labelled begin) and skips
   the input, so that END still runs; saw_begin_jump tells that one was written. */
static int begin_jump, saw_begin_jump;
// Filled from index 1, so that the index is the field number; slot 0 stays unused.
static char *nameary[100];
static int arymax;

// Reads child k of node, which is itself an index into ops, with 0 for an absent child. An OSTRING
// node keeps its text in the slot where others keep their first child, which is why names are read
// as ops[OP(1) + 1].cval.
#define OP(k) ops[node + (k)].ival
// Flips the high bit of characters that come from the source program's literals, patterns and
// comments. Code here that searches emitted text for a plain ; or } or $ then passes over them;
// code that wants the character itself masks with 0x7F.
#define PROTECT(c) ((char)((unsigned char)(c) ^ 0x80))
// Stands in place of the space before a comparison operator when the choice between a string and a
// numeric comparison is uncertain. S_relop writes it, and the OFOR case of walk may turn it back
// into a space.
#define DOUBT '\377'

/* At the end of a file with another to come, FNR starts again; after the last file it keeps its count
   (an END part reads the last file's). */
#define FNR_NEXT_FILE "$FNRbase = $. if eof && @ARGV;\n"

// Characters that need a backslash when a one-character separator becomes a pattern. strchr also
// finds the terminator, so a zero character must be ruled out before the lookup.
static const char S_metachars[] = "*+?.[]()|^$\\";

// A mark is a symtab entry whose text reads as a nonzero number; a missing entry or an empty text
// counts as unmarked.
static int S_mark(const char *key)
{
    strbuf *s = (strbuf *)hfetch(symtab, key);
    return s && atoi(str_2ptr(s)) != 0;
}

// The suffix keeps different facts about one name apart: name[] marks an array translated to a
// list, and name( a function whose result is numeric.
static int S_mark2(const char *name, const char *suffix)
{
    size_t n = strlen(name), m = strlen(suffix);
    char *key = (char *)safemalloc(n + m + 1);
    memcpy(key, name, n);
    memcpy(key + n, suffix, m + 1);
    int mark = S_mark(key);
    safefree(key);
    return mark;
}

/* The text of a child, appended to s and released. */
static void S_add(strbuf *s, int useval, int level, int node, int *numericptr, int minprec)
{
    int numarg;
    // walk writes through its pointer unconditionally, so a caller that passes null gets a local
    // to absorb the answer.
    strbuf *t = walk(useval, level, node, numericptr ? numericptr : &numarg, minprec);
    str_scat(s, t);
    str_free(t);
}

/* One character of a string literal's body as the scanner keeps it: the character a backslash pair
   stands for when that is a plain character (\\ \" \$ \/), else -1 with the pair copied to pair
   (an escape such as \n that the target writes alike); 0 at the end. */
static int S_repl_char(const char **pp, char *pair)
{
    const char *p = *pp;
    if (!*p)
        return 0;
    // A backslash that is the last character has no partner and falls through to be returned as a
    // plain character.
    if (*p == '\\' && p[1]) {
        *pp = p + 2;
        if (strchr("\\\"$/", p[1]))
            return (unsigned char)p[1];
        pair[0] = p[0], pair[1] = p[1], pair[2] = 0;
        return -1;
    }
    *pp = p + 1;
    return (unsigned char)*p;
}

/* Whether the subtree at node holds a node of which is says so. */
static int S_holds(int node, int (*is)(int))
{
    // An OSTRING slot holds a text pointer and not a child index, so the search must stop there.
    if (!node || type_of(node) == OSTRING)
        return 0;
    if (is(node))
        return 1;
    for (int i = 1; i <= len_of(node); i++)
        if (S_holds(OP(i), is))
            return 1;
    return 0;
}

static int S_is_exit(int node)
{
    return type_of(node) == OEXIT;
}

static int S_is_fnr(int node)
{
    return type_of(node) == OVAR && strcmp(ops[OP(1) + 1].cval, "FNR") == 0;
}

/* A getline that reads the main input (no file or command). */
static int S_is_input_getline(int node)
{
    return type_of(node) == OGETLINE && len_of(node) < 2;
}

/* Whether node is the plain variable NF, which the record's field array stands for. */
static int S_is_nf(int node)
{
    return node && type_of(node) == OVAR && len_of(node) == 1 && strcmp(ops[OP(1) + 1].cval, "NF") == 0;
}

/* The arguments of a printf or sprintf in order: the format, then the values. */
static int S_args(int node, int *out, int max, int n)
{
    // Lists nest to the left, so the recursion stores the left part first. For f, a, b the tree is
    // ((f, a), b): f goes to out[0], a to out[1], b to out[2], and the result is 3. Child 2 of a
    // comma node is not an argument.
    if (node && type_of(node) == OCOMMA) {
        n = S_args(OP(1), out, max, n);
        node = OP(3);
    }
    // Arguments beyond max are counted but not stored, so the caller can tell from the result that
    // the list did not fit.
    if (n < max)
        out[n] = node;
    return n + 1;
}

/* Marks the arguments of a literal format's %c directives (a * width or precision takes one too). */
static void S_mark_char_args(int argsnode)
{
    int args[64];
    int n = S_args(argsnode, args, 64, 0);
    if (n < 2 || n > 64 || type_of(args[0]) != OSTR)
        return;
    // Two steps lead to the format's text: from the OSTR node to its OSTRING child, then to that
    // child's cval.
    const char *p = ops[ops[args[0] + 1].ival + 1].cval;
    int k = 1;
    // k is the argument the next directive takes, and args[0] is the format. In "%5d %c" the d
    // moves k from 1 to 2, so the c marks args[2]; in "%*c" the star uses args[1] and the c again
    // marks args[2].
    while ((p = strchr(p, '%')) && k < n) {
        p++;
        if (*p == '%') {
            p++;
            continue;
        }
        p += strspn(p, "-+ #0");
        // The first pass reads the width and the second the precision, which is entered only after
        // a dot.
        for (int part = 0; part < 2; part++) {
            if (*p == '*')
                k++, p++;
            else
                p += strspn(p, "0123456789");
            if (part == 0 && *p == '.')
                p++;
            else
                break;
        }
        // The node index is recorded, not its text, so S_add_arg recognises exactly this argument
        // when the list is walked later.
        if (*p == 'c' && k < n && ncharargs < 64)
            charargs[ncharargs++] = args[k];
        if (*p)
            k++, p++;
    }
}

/* The text of a printf or sprintf argument: one that a %c takes and that is not a number gives the
   code of its first character, or, when it may hold a number read as text, goes through Char. */
static void S_add_arg(strbuf *s, int level, int node, int minprec)
{
    int i = 0, numarg = 0;
    while (i < ncharargs && charargs[i] != node)
        i++;
    if (i == ncharargs) {
        S_add(s, 1, level, node, 0, minprec);
        return;
    }
    strbuf *t = walk(1, level, node, &numarg, 0);
    // For a %c, the constant 65 stays 65 and the literal "A" becomes ord('A'). A field becomes
    // &Char(...), which decides at run time whether it holds a number, and saw_char then makes
    // S_prog write that helper.
    if (numarg)
        str_scat(s, t);
    else {
        int literal = type_of(node) == OSTR || type_of(node) == OCONCAT;
        str_cat(s, literal ? "ord(" : "&Char(");
        str_scat(s, t);
        str_cat(s, ")");
        saw_char |= !literal;
    }
    str_free(t);
}

static void S_addprotected(strbuf *s, const char *text)
{
    for (; *text; text++) {
        char c = PROTECT(*text);
        str_ncat(s, &c, 1);
    }
}

// A level is four columns and two levels make a tab, so level 3 gives one tab and four spaces. A
// negative level gives four spaces.
void tab(strbuf *s, int lvl)
{
    if (lvl < 0) {
        str_cat(s, "    ");
        return;
    }
    for (int i = 0; i < lvl / 2; i++)
        str_cat(s, "\t");
    if (lvl & 1)
        str_cat(s, "    ");
}

void fixtab(strbuf *s, int lvl)
{
    str_2ptr(s);
    // strchr would also match a zero byte against its own terminator, hence the second test on the
    // character.
    while (s->length && strchr(" \t\n", s->buffer[s->length - 1]) && s->buffer[s->length - 1])
        s->buffer[--s->length] = '\0';
    // Text that is empty after trimming gets no newline, so a block does not open with a blank
    // line.
    if (s->length)
        str_cat(s, "\n");
    tab(s, lvl);
}

void addsemi(strbuf *s)
{
    str_2ptr(s);
    int i = s->length - 1;
    while (i >= 0 && (s->buffer[i] == ' ' || s->buffer[i] == '\t' || s->buffer[i] == '\n'))
        i--;
    // Text ending in a plain } is a finished block and gets no semicolon. The closing brace of a
    // hash subscript is written with its high bit set, so a statement that ends in one still gets
    // its semicolon here.
    if (i >= 0 && s->buffer[i] != ';' && s->buffer[i] != '}')
        str_cat(s, ";");
}

/* The variable that holds field n: a name from -n, or $Fld<n>. */
static void S_fieldvar(strbuf *s, int n)
{
    char buf[32];
    // With the names id and name from -n, field 2 is $name and field 3 is $Fld3.
    if (n > arymax) {
        snprintf(buf, sizeof buf, "$Fld%d", n);
        str_cat(s, buf);
    } else {
        str_cat(s, "$");
        str_cat(s, nameary[n]);
    }
}

static void S_fieldlist(strbuf *s, const char *sep)
{
    for (int i = 1; i <= maxfld; i++) {
        if (i > 1)
            str_cat(s, sep);
        S_fieldvar(s, i);
    }
}

void emit_split(strbuf *s, int level)
{
    if (split_to_array)
        str_cat(s, "@Fld");
    else {
        str_cat(s, "(");
        S_fieldlist(s, ",");
        str_cat(s, ")");
    }
    // A constant separator : gives split(/[:\n]/, $_, -1), where the newline in the class takes
    // off the line end. The limit -1 keeps empty fields at the end: a:b:: gives four fields, the
    // last two empty.
    if (const_FS) {
        char buf[64];
        snprintf(buf, sizeof buf, " = split(/[%c\\n]/, $_, -1);\n", const_FS);
        str_cat(s, buf);
    } else if (saw_FS)
        str_cat(s, " = split($FS, $_, -1);\n");
    else
        /* No limit: a whitespace split has no empty fields at the end, even after trailing blanks. */
        str_cat(s, " = split(' ', $_);\n");
    tab(s, level);
}

/* The whole record rebuilt from the fields, for a program that assigns fields. */
static void S_whole_record(strbuf *s, int for_print)
{
    const char *sep = saw_OFS ? "$," : "' '";
    // print takes a bare list of fields, while other uses need a single string and therefore a
    // join.
    if (split_to_array) {
        str_cat(s, "join(");
        str_cat(s, sep);
        str_cat(s, ",@Fld)");
    } else if (for_print)
        S_fieldlist(s, ", ");
    else {
        str_cat(s, "join(");
        str_cat(s, sep);
        str_cat(s, ", ");
        S_fieldlist(s, ",");
        str_cat(s, ")");
    }
}

/* The handle name made from a quoted file or command name: DATA_FH, OUT_TXT. The bare name, still
   protected, is left in name. */
static void S_handle(strbuf *h, strbuf *name, const char *literal)
{
    char *copy = (char *)safemalloc(strlen(literal) + 1);
    // The literal arrives with its quotes. Its body was protected by S_string_literal, so a quote
    // character within the name does not match the delimiter and the copy runs to the real closing
    // quote.
    cpytill(copy, (char *)literal + 1, literal[0]);
    str_set(name, copy);
    str_set(h, "");
    int underscore = 0;
    for (char *p = copy; *p; p++) {
        // The high bit is removed first, because the character tests need the real character. A
        // name like out.txt becomes OUT_TXT, the dot turning into an underscore.
        int c = (unsigned char)*p & 0x7F;
        c = islower(c) ? toupper(c) : c;
        if (!isalnum(c))
            c = '_';
        if (c == '_')
            underscore = 1;
        char ch = (char)c;
        str_ncat(h, &ch, 1);
    }
    if (!underscore)
        str_cat(h, "_FH");
    safefree(copy);
}

// The first call for a handle records it in symtab and returns 0, later ones return 1, so one open
// statement is written however often the file is used.
static int S_opened(const char *handle)
{
    if (hfetch(symtab, handle))
        return 1;
    hstore(symtab, handle, str_make("x"));
    return 0;
}

/* The open statement collected ahead of the program for a file named by a literal. */
static void S_open_stmt(strbuf *h, const char *literal, const char *mode_before, const char *mode_after,
                        const char *what, strbuf *name)
{
    // The mode goes between the opening quote and the name, or after the name for a command to
    // read from. For '>' and 'out.txt' the result is open(OUT_TXT, '>out.txt') || die 'Cannot
    // create file "out.txt".';
    int len = (int)strlen(literal);
    str_cat(opens, "open(");
    str_scat(opens, h);
    str_cat(opens, ", ");
    str_ncat(opens, literal, 1);
    str_cat(opens, mode_before);
    str_ncat(opens, literal + 1, len - 2);
    str_cat(opens, mode_after);
    str_ncat(opens, literal, 1);
    str_cat(opens, ") || die 'Cannot ");
    str_cat(opens, what);
    str_cat(opens, " \"");
    // A double-quoted name is spliced into the message as a double-quoted piece of its own, so
    // that its escapes are still interpreted; within the surrounding single quotes they would be
    // printed as written.
    if (literal[0] == '"')
        str_cat(opens, "'.\"");
    str_scat(opens, name);
    if (literal[0] == '"')
        str_cat(opens, "\".'");
    str_cat(opens, "\".';\n");
}

static void S_string_literal(strbuf *s, const char *body)
{
    // The body goes to a side buffer because the quote that opens the literal is known only after
    // the whole body has been read: single quotes by default, double as soon as a ' or a backslash
    // occurs.
    strbuf *t = str_new(0);
    char delim = '\'';
    str_set(t, "");
    for (const char *p = body; *p; p++) {
        char c;
        if (*p == '\'')
            delim = '"';
        else if (*p == '\\') {
            delim = '"';
            c = PROTECT('\\');
            str_ncat(t, &c, 1);
            p++;
            if (!*p)
                break;
            if (!strchr("nt\"$\\", *p))
                str_ncat(t, &c, 1);
        }
        c = PROTECT(*p);
        str_ncat(t, &c, 1);
    }
    str_ncat(s, &delim, 1);
    str_scat(s, t);
    str_ncat(s, &delim, 1);
    str_free(t);
}

static void S_pattern(strbuf *s, const char *pat)
{
    for (const char *p = pat; *p; p++) {
        // A three-digit escape is put in a bracket class, so \056 becomes [\056]; within a class
        // it cannot be read as a back reference.
        if (p[0] == '\\' && isdigit((unsigned char)p[1]) && isdigit((unsigned char)p[2]) &&
            isdigit((unsigned char)p[3])) {
            char buf[5] = {p[0], p[1], p[2], p[3], 0};
            str_cat(s, "[");
            S_addprotected(s, buf);
            str_cat(s, "]");
            p += 3;
        } else {
            char c = PROTECT(*p);
            str_ncat(s, &c, 1);
        }
    }
}

// Gives the string form of a comparison operator; an operator not in the table is returned
// unchanged.
static const char *S_strcmp_op(const char *op)
{
    static const char *const map[][2] = {
        {"==", "eq"}, {"!=", "ne"}, {"<", "lt"}, {"<=", "le"}, {">", "gt"}, {">=", "ge"},
    };
    for (auto &m : map)
        if (strcmp(op, m[0]) == 0)
            return m[1];
    return op;
}

static int S_hasquote(const char *s)
{
    for (; *s; s++) {
        int c = (unsigned char)*s & 0x7F;
        if (c == '\'' || c == '"')
            return 1;
    }
    return 0;
}

static void S_relop(strbuf *str, int node, int *numericptr)
{
    int l, r;
    // A comparison itself has precedence 55, so asking for 56 puts parentheses around an operand
    // that is a comparison.
    strbuf *left = walk(1, 0, OP(2), &l, 56);
    strbuf *right = walk(1, 0, OP(3), &r, 56);
    int f = l | r;
    const char *op = ops[OP(1) + 1].cval;
    str_2ptr(right);
    int rq = right->length && ((right->buffer[0] & 0x7F) == '"' || (right->buffer[0] & 0x7F) == '\'');
    // Bit 1 of f means that a side is surely numeric, bit 2 that it may be. With two fields f is
    // 0, the operator becomes a string one and f turns into 2, so a doubt mark is written. A field
    // against the literal "x" gives eq with no mark, because the quoted right side settles it. A
    // field against 3 has f equal to 1 and keeps ==.
    if (f == 0 || (r == 0 && rq)) {
        op = S_strcmp_op(op);
        if (!S_hasquote(op) && !S_hasquote(right->buffer))
            f |= 2;
    }
    str_scat(str, left);
    if (f == 2)
        str_cat(str, "\377");
    else
        str_cat(str, " ");
    str_cat(str, op);
    str_cat(str, " ");
    str_scat(str, right);
    str_free(left);
    str_free(right);
    *numericptr = 1;
}

static void S_variable(strbuf *str, int node, int type, int *numericptr)
{
    static const char *const prefix[] = {"$", "*", "delete $", "defined $"};
    int which = type == OVAR ? 0 : type == OSTAR ? 1 : type == ODELETE ? 2 : 3;
    const char *name = ops[OP(1) + 1].cval;
    str_cat(str, prefix[which]);
    /* awk's environment array is the target's. */
    str_cat(str, strcmp(name, "ENVIRON") == 0 ? "ENV" : name);
    *numericptr = 0;
    if (len_of(node) == 1) {
        // The value 2 means possibly numeric, in contrast to 1 for certain; S_relop treats the two
        // differently.
        if (S_mark(name))
            *numericptr = 2;
        static const char *const special[][2] = {
            {"$FNR", "($.-$FNRbase)"}, {"$NR", "$."}, {"$NF", "($#Fld+1)"}, {"$0", "$_"}, {"$ARGC", "($#ARGV+2)"},
        };
        // The comparison covers the prefix as well, so only the plain $ form is replaced and not a
        // * or delete form. awk's ARGC counts the command name, which the target's @ARGV leaves
        // out: with two arguments $#ARGV is 1 and the result is 3.
        for (auto &sp : special)
            if (strcmp(str->buffer, sp[0]) == 0) {
                str_set(str, sp[1]);
                if (sp[0][1] == 'F' && sp[0][2] == 'N')
                    saw_FNR = 1;
                if (strcmp(sp[0], "$0") != 0 && strcmp(sp[0], "$ARGC") != 0)
                    *numericptr = 1;
            }
        return;
    }
    strbuf *sub = walk(1, 0, OP(2), numericptr, 0);
    *numericptr = 0;
    // The target's @ARGV starts at the first argument, so ARGV[0] gets a variable of its own, and
    // saw_argv0 makes S_prog set it from $0.
    if (strcmp(name, "ARGV") == 0 && strcmp(str_2ptr(sub), "0") == 0) {
        str_set(str, prefix[which]);
        str_cat(str, "ARGV0");
        saw_argv0 = 1;
    } else if (S_mark2(name, "[]")) {
        str_cat(str, "[(");
        str_scat(str, sub);
        // \251 is a closing parenthesis with its high bit set. It lets S_forin tell this added
        // shift from a ")-1" written in the source program. The shift turns a subscript counted
        // from 1 into one counted from 0.
        str_cat(str, "\251-1]");
    } else {
        str_cat(str, "{");
        str_scat(str, sub);
        // \375 is a closing brace with its high bit set, which addsemi and S_strip_return do not
        // mistake for the end of a block.
        str_cat(str, "\375");
    }
    str_free(sub);
}

/* The argument of a built-in function called without one: the record. */
static void S_default_arg(strbuf *s)
{
    if (lval_field)
        S_whole_record(s, 0);
    else
        str_cat(s, "$_");
}

static void S_function(strbuf *str, int node, int type)
{
    static const struct {
        int type;
        const char *name;
    } names[] = {
        {OLENGTH, "length("}, {OLOG, "log("}, {OEXP, "exp("}, {OSQRT, "sqrt("}, {OINT, "int("},
        {OSIN, "sin("}, {OCOS, "cos("}, {OATAN2, "atan2("}, {OSRAND, "srand("}, {OSYSTEM, "system("},
    };
    strbuf *arg = str_new(0);
    str_set(arg, "");
    if (len_of(node) >= 1 && OP(1))
        S_add(arg, 1, 0, OP(1), 0, 0);
    if (!str_len(arg))
        S_default_arg(arg);
    // Without chomp the record still ends in its newline, which awk's length does not count. An
    // explicit $0 argument yields the same text and so is treated alike.
    if (type == OLENGTH && strcmp(arg->buffer, "$_") == 0 && !do_chop)
        str_cat(str, "(length($_) - 1)");
    else {
        for (auto &n : names)
            if (n.type == type)
                str_cat(str, n.name);
        str_scat(str, arg);
        str_cat(str, ")");
    }
    str_free(arg);
}

static void S_split(strbuf *str, int useval, int node)
{
    const char *limit = ", -1)";
    strbuf *sep = str_new(0);
    str_set(sep, "");
    if (len_of(node) == 3) {
        S_add(sep, 1, 0, OP(3), 0, 11);
        const char *t = sep->buffer;
        // A separator of exactly one plain character becomes a pattern: ',' turns into /,/ and '|'
        // into /\|/. Longer separators and double-quoted ones pass through as walked.
        if (type_of(OP(3)) == OSTR && sep->length == 3 && t[0] == '\'' && t[2] == '\'') {
            int c = (unsigned char)t[1] & 0x7F;
            char buf[16];
            if (c && strchr(S_metachars, c))
                snprintf(buf, sizeof buf, "/\\%c/", c);
            else if (c == ' ') {
                /* The whitespace split, with no empty fields at the end, as for the record. */
                snprintf(buf, sizeof buf, "' '");
                limit = ")";
            }
            else
                snprintf(buf, sizeof buf, "/%c/", c);
            str_set(sep, buf);
        }
    } else if (const_FS) {
        char buf[16];
        snprintf(buf, sizeof buf, "/[%c\\n]/", const_FS);
        str_set(sep, buf);
    } else if (saw_FS)
        str_set(sep, "$FS");
    else {
        str_set(sep, "' '");
        limit = ")";
    }
    const char *name = ops[OP(2) + 1].cval;
    int list = S_mark2(name, "[]");
    if (list) {
        // When the count is wanted, the parenthesised list assignment supplies it as the number of
        // pieces split off; the &Split helper returns its own count in either case.
        str_cat(str, useval ? "(@" : "@");
        str_cat(str, name);
        str_cat(str, " = split(");
    } else {
        /* An array a function reaches by reference is a hash keyed from 1. */
        str_cat(str, "&Split(*");
        str_cat(str, name);
        str_cat(str, ", split(");
        saw_split_hash = 1;
    }
    str_scat(str, sep);
    str_cat(str, ", ");
    S_add(str, 1, 0, OP(1), 0, 11);
    str_cat(str, limit);
    // The limit text already closes the inner split, so this closes the wrapper: the parenthesis
    // around the list assignment or the call of &Split.
    if (useval || !list)
        str_cat(str, ")");
    str_free(sep);
}

static void S_substitute(strbuf *str, int useval, int node, int type)
{
    int n = 0;
    strbuf *target = str_new(0), *prefix = str_new(0), *repl = str_new(0), *pat;
    str_set(target, "s");
    str_set(prefix, "");
    str_set(repl, "");
    if (len_of(node) == 3) {
        strbuf *t = walk(1, 0, OP(3), &n, 86);
        n = 0;
        // A target of $0 needs no binding, because a bare s/// already works on $_. Anything else
        // is bound with =~, and n notes that the result needs parentheses when its value is used.
        if (strcmp(str_2ptr(t), "$_") != 0) {
            str_sset(target, t);
            str_cat(target, " =~ s");
            n++;
        }
        str_free(t);
    }
    if (type_of(OP(2)) == OSTR) {
        /* The body as the scanner keeps it (an awk $ already stands as \$) read as the string's value:
           there \& is a plain &, \\ one backslash and & the matched text. */
        const char *p = ops[ops[OP(2) + 1].ival + 1].cval;
        char pair[3], next[3];
        int c = S_repl_char(&p, pair);
        while (c) {
            // Reading one character ahead is needed to tell a backslash before & or another
            // backslash from a lone one. Thus "<&>" becomes <$&>, while "\\&", whose value is \&,
            // becomes a plain &.
            int d = S_repl_char(&p, next);
            if (c == '\\' && (d == '\\' || d == '&')) {
                S_addprotected(repl, d == '&' ? "&" : "\\\\");
                // The character read ahead has been used up together with the backslash, so the
                // next one is fetched.
                d = S_repl_char(&p, next);
            } else if (c == '\\')
                S_addprotected(repl, "\\\\");
            else if (c == '&')
                S_addprotected(repl, "$&");
            else if (c == '$' || c == '/' || c == '@') {
                char esc[3] = {'\\', (char)c, 0};
                S_addprotected(repl, esc);
            } else if (c == -1)
                S_addprotected(repl, pair);
            else {
                char b = PROTECT((char)c);
                str_ncat(repl, &b, 1);
            }
            c = d;
            // When d was -1 its escape stands in next, so the pair has to move along with the
            // character.
            memcpy(pair, next, sizeof pair);
        }
        str_cat(repl, type == OGSUB ? "/g" : "/");
    } else {
        /* The replacement's value is data: the Subst helper reads its & and backslashes at run time,
           so that nothing in it is ever taken for code. */
        str_set(prefix, "$s_ = ");
        // The value is stored in $s_ ahead of the substitution, so its expression is evaluated
        // once and not again for each match.
        S_add(prefix, 1, 0, OP(2), 0, 11);
        str_cat(prefix, ", ");
        str_set(repl, type == OGSUB ? "&Subst($s_, $&)/ge" : "&Subst($s_, $&)/e");
        saw_subst = 1;
        n++;
    }
    int numarg;
    pat = walk(1, 0, OP(1), &numarg, 0);
    int ptype = type_of(OP(1));
    strbuf *body = str_new(0);
    str_set(body, "");
    // A regex node brings its own two slashes. A plain variable is interpolated between slashes
    // added here. Any other expression cannot stand inside a pattern, so it is first assigned to
    // $s and the pattern becomes /$s/.
    if (ptype == OREGEX) {
        str_scat(body, prefix);
        str_scat(body, target);
        str_scat(body, pat);
        str_scat(body, repl);
    } else if ((ptype == OFLD && !split_to_array) || (ptype == OVAR && len_of(OP(1)) == 1)) {
        str_scat(body, prefix);
        str_scat(body, target);
        str_cat(body, "/");
        str_scat(body, pat);
        str_cat(body, "/");
        str_scat(body, repl);
    } else {
        if (useval)
            str_cat(body, "(");
        str_cat(body, "$s = ");
        str_scat(body, pat);
        str_cat(body, ", ");
        str_scat(body, prefix);
        str_scat(body, target);
        str_cat(body, "/$s/");
        str_scat(body, repl);
        if (useval)
            str_cat(body, ")");
        n++;
    }
    // More than a bare s/// has been built, so parentheses keep the assignments and commas
    // together as one value.
    if (useval && n) {
        str_cat(str, "(");
        str_scat(str, body);
        str_cat(str, ")");
    } else
        str_scat(str, body);
    str_free(body);
    str_free(pat);
    str_free(target);
    str_free(prefix);
    str_free(repl);
}

static void S_print(strbuf *str, int level, int argsnode, int redir, int file, int type)
{
    const char *lparen = "", *rparen = "";
    strbuf *handle = str_new(0), *pre = str_new(0);
    str_set(handle, "");
    str_set(pre, "");
    int redirected = redir != 0;
    if (redirected) {
        int numarg;
        strbuf *f = walk(1, 0, file, &numarg, 0);
        strbuf *d = walk(1, 0, redir, &numarg, 0);
        if (do_fancy_opens) {
            // The result reads &Pick('>', name) && (print $fh ...). The parentheses make the whole
            // print the right side of &&, and $fh is the global that Pick sets.
            str_cat(pre, "&Pick('");
            str_scat(pre, d);
            str_cat(pre, "', ");
            str_scat(pre, f);
            str_cat(pre, ") &&\n");
            tab(pre, level + 1);
            str_set(handle, "$fh");
            lparen = "(";
            rparen = ")";
        } else {
            strbuf *name = str_new(0);
            S_handle(handle, name, str_2ptr(f));
            // The open statement goes to opens the first time this handle is met; the print itself
            // just names the handle.
            if (!S_opened(handle->buffer)) {
                int pipe = strcmp(str_2ptr(d), "|") == 0;
                S_open_stmt(handle, f->buffer, d->buffer, "", pipe ? "pipe to" : "create file", name);
            }
            str_free(name);
        }
        str_free(f);
        str_free(d);
    }
    str_scat(str, pre);
    str_cat(str, lparen);
    str_cat(str, type == OPRINTF ? "printf" : "print");
    saw_fh = 0;
    if ((redirected || do_fancy_opens) && str_len(handle)) {
        str_cat(str, " ");
        str_scat(str, handle);
        saw_fh = 1;
    }
    strbuf *args = str_new(0);
    str_set(args, "");
    if (argsnode) {
        // This must come before the arguments are walked, because S_add_arg looks each of them up
        // in charargs as it goes.
        if (type == OPRINTF)
            S_mark_char_args(argsnode);
        S_add(args, 1, level, argsnode, 0, 0);
    }
    if (!str_len(args) && lval_field)
        S_whole_record(args, 1);
    if (str_len(args)) {
        str_cat(str, " ");
        // The target would take a parenthesis right after print as its whole argument list, so
        // print (a)(b) would lose its second part. An outer pair prevents this; with a handle in
        // between it is not needed.
        if (args->buffer[0] == '(' && !saw_fh) {
            str_cat(str, "(");
            str_scat(str, args);
            str_cat(str, ")");
        } else
            str_scat(str, args);
    } else
        str_cat(str, " $_");
    str_cat(str, rparen);
    str_free(args);
    str_free(handle);
    str_free(pre);
}

static void S_getline(strbuf *str, int useval, int node)
{
    // k is read as two bits: 1 for a variable to read into, 2 for a file or command. A node with
    // children but an empty first one has no variable, so k drops from 3 to 2; the number also
    // names the helper, Getline0 to Getline3.
    int k = len_of(node), numarg;
    if (useval)
        str_cat(str, "(");
    if (!k)
        str_cat(str, "$_");
    else {
        strbuf *t = walk(1, 0, OP(1), &numarg, 0);
        if (!str_len(t)) {
            str_cat(str, "$_");
            k = 2;
        } else
            str_scat(str, t);
        str_free(t);
    }
    strbuf *g = str_new(0);
    str_set(g, "");
    if (k >= 2) {
        strbuf *f = walk(1, 0, OP(3), &numarg, 0);
        strbuf *m = walk(1, 0, OP(2), &numarg, 0);
        int pipe = strcmp(str_2ptr(m), "|") == 0;
        if (!do_fancy_opens) {
            strbuf *h = str_new(0), *name = str_new(0);
            S_handle(h, name, str_2ptr(f));
            if (!S_opened(h->buffer)) {
                do_opens = 1;
                /* The open takes the literal's text without its closing quote, then the mode. */
                strbuf *lit = str_new(0);
                str_nset(lit, f->buffer, f->length - 1);
                str_ncat(lit, f->buffer + f->length - 1, 1);
                S_open_stmt(h, lit->buffer, "", pipe ? "|" : "", pipe ? "pipe from" : "open file", name);
                str_free(lit);
            }
            str_cat(g, "'");
            str_scat(g, h);
            str_cat(g, "'");
            str_free(h);
            str_free(name);
        } else
            str_scat(g, f);
        // The extra argument arrives in Pick as $pipe and makes it run a command instead of
        // opening a file.
        if (pipe)
            str_cat(g, ", '|'");
        str_free(f);
        str_free(m);
    }
    char buf[32];
    snprintf(buf, sizeof buf, " = &Getline%d(", k);
    /* A variable read into is passed too: at the end of the input it keeps its value, as in awk. */
    strbuf *old = str_new(0);
    str_set(old, "");
    if (k & 1) {
        // At this point str holds just the destination, after the opening parenthesis if there is
        // one. For x the call becomes $x = &Getline1($x).
        str_cat(old, str->buffer + (useval ? 1 : 0));
        if (str_len(g))
            str_cat(old, ", ");
    }
    str_cat(str, buf);
    str_scat(str, old);
    str_free(old);
    str_scat(str, g);
    str_cat(str, ")");
    // The last item of the comma list is the value of the whole, so a condition sees whether a
    // line was read and not the line's text.
    if (useval)
        str_cat(str, ",$getline_ok)");
    saw_getline |= 1 << k;
    str_free(g);
}

/* Does the text after the last "return " hold exactly one statement end. */
static void S_strip_return(strbuf *y)
{
    char *last = 0, *p = y->buffer;
    // Literal text has its high bit set, so a string that contains the word return does not match
    // here.
    while ((p = strstr(p, "return ")) != 0)
        last = p++;
    if (!last)
        return;
    char *rest = last + 7;
    if (!*rest)
        return;
    int ends = 0;
    for (p = rest; *p; p++)
        if (*p == ';' || *p == '}')
            ends++;
    // One end means that the return is the closing statement, whose value a sub yields anyway:
    // "return $x;" becomes "$x;". In "if (c) {return 1;}" the semicolon and the brace make two,
    // and the word stays, since the sub must be left from there.
    if (ends == 1)
        memmove(last, rest, strlen(rest) + 1), y->length -= 7;
}

static void S_userdef(int level, int node)
{
    int numarg;
    // The ORETURN case of walk sets this while the body is walked, so it has to be cleared first
    // and read only afterwards.
    subretnum = 0;
    strbuf *params = walk(1, level - 1, OP(2), &numarg, 0);
    strbuf *body = walk(1, level, OP(5), &numarg, 0);
    if (numarg)
        subretnum = 1;
    str_2ptr(body);
    S_strip_return(body);
    strbuf *def = str_new(0);
    str_set(def, "\n");
    tab(def, level - 1);
    str_cat(def, "sub ");
    S_add(def, 1, level, OP(1), 0, 0);
    str_cat(def, " {\n");
    tab(def, level);
    if (str_len(params)) {
        str_cat(def, "local(");
        str_scat(def, params);
        // Parameters become local copies of the argument list @_; a function without any gets no
        // such line.
        str_cat(def, ") = @_;");
    }
    S_add(def, 1, level, OP(3), 0, 0);
    fixtab(def, level);
    S_add(def, 1, level, OP(4), 0, 0);
    fixtab(def, level);
    str_scat(def, body);
    fixtab(def, level - 1);
    str_cat(def, "}\n");
    tab(def, level - 1);
    // Nothing is emitted where the definition stood; S_prog appends the collected subs after the
    // main program.
    str_scat(subs, def);
    const char *name = ops[OP(1) + 1].cval;
    size_t n = strlen(name);
    char *key = (char *)safemalloc(n + 2);
    memcpy(key, name, n);
    strcpy(key + n, "(");
    // Calls walked after this point find the mark under name( and know whether the result is
    // numeric; the empty text counts as unmarked.
    hstore(symtab, key, str_make(subretnum ? "1" : ""));
    safefree(key);
    str_free(def);
    str_free(params);
    str_free(body);
}

static void S_forin(strbuf *str, int level, int node)
{
    int numarg;
    // The array and the key come back as one subscripted element, such as $a{$k}, which is taken
    // apart here: a is the text between the dollar and the bracket, $k the text up to the closing
    // bracket.
    strbuf *d = walk(0, level, OP(1), &numarg, 0);
    char *text = str_2ptr(d);
    char *dollar = strchr(text, '$');
    if (!dollar)
        Myfatal("Illegal for loop: %s", text);
    char *bracket = strchr(dollar, '{');
    if (!bracket)
        bracket = strchr(dollar, '[');
    if (!bracket)
        Myfatal("Illegal for loop: %s", dollar);
    char *key = bracket + 1, *end = key;
    // The closing brace was written with its high bit set, hence the mask.
    while (*end && (*end & 0x7F) != '}' && (*end & 0x7F) != ']')
        end++;
    strbuf *name = str_new(0), *k = str_new(0);
    str_nset(name, dollar + 1, (int)(bracket - dollar - 1));
    str_nset(k, key, (int)(end - key));
    if (S_mark2(name->buffer, "[]")) {
        /* The key came wrapped for a subscript counted from 1: "(" key ")-1"; the loop runs over the
           awk subscripts 1..n, which the body shifts back down. */
        if (k->length >= 4 && k->buffer[0] == '(' && strcmp(k->buffer + k->length - 3, "\251-1") == 0)
            str_nset(k, key + 1, k->length - 4);
        str_cat(str, "foreach ");
        str_scat(str, k);
        str_cat(str, " (1 .. $#");
        str_scat(str, name);
        str_cat(str, "+1) ");
    } else {
        str_cat(str, "foreach ");
        str_scat(str, k);
        str_cat(str, " (keys %");
        str_scat(str, name);
        str_cat(str, ") ");
    }
    S_add(str, 0, level, OP(2), 0, 0);
    str_free(name);
    str_free(k);
    str_free(d);
}

static void S_prog(strbuf *str, int level, int node)
{
    int numarg;
    if (namelist && isalpha((unsigned char)namelist[0])) {
        char *p = namelist;
        // Cuts the list into identifiers, so id,name fills slots 1 and 2; the array of 100 entries
        // ends it at 99 names.
        while (*p && arymax < 99) {
            char *e = p;
            while (isalnum((unsigned char)*e) || *e == '_')
                e++;
            if (e == p)
                break;
            nameary[++arymax] = (char *)safemalloc(e - p + 1);
            memcpy(nameary[arymax], p, e - p);
            nameary[arymax][e - p] = '\0';
            p = e;
            while (*p && !isalpha((unsigned char)*p))
                p++;
        }
        // The field list of a split has to reach as far as the last name given.
        if (maxfld < arymax)
            maxfld = arymax;
    }
    // Both buffers must exist before anything is walked, because S_open_stmt and S_userdef append
    // to them.
    opens = str_new(0);
    str_set(opens, "");
    subs = str_new(0);
    str_set(subs, "");
    /* FNR counts from where the current file began; the input loops keep that base even when only a
       later part reads FNR. */
    saw_FNR = S_holds(node, S_is_fnr);
    strbuf *lead = walk(0, level, OP(1), &numarg, 0);
    // Settled before BEGIN, the rules and END are walked, because the text of a field depends on
    // it: $3 becomes $Fld[(3)-1] with an array and a variable of its own without.
    if ((do_split && need_entire && !absmaxfld) || maxfld > FIELDLIST_MAX)
        split_to_array = 1;
    if (fswitch && !const_FS)
        const_FS = fswitch;
    if (saw_FS > 1 || saw_RS)
        const_FS = 0;
    // With ORS in use the target's print adds a line end itself, so a record that kept its newline
    // would be printed with two.
    if (saw_ORS && need_entire)
        do_chop = 1;

    strbuf *rest = str_new(0);
    str_set(rest, "");
    if (OP(2)) {
        // These flags steer the OEXIT case and hold only while BEGIN is walked. Without END an
        // exit ends the script; with END it leaves the labelled block through last begin.
        begin_exit = !OP(4);
        begin_jump = saw_begin_jump = OP(4) && S_holds(OP(2), S_is_exit);
        if (begin_jump) {
            str_cat(rest, "begin: {\n");
            tab(rest, level + 1);
        }
        S_add(rest, 0, level + begin_jump, OP(2), 0, 0);
        if (begin_jump) {
            fixtab(rest, level);
            str_cat(rest, "}");
        }
        begin_exit = begin_jump = 0;
        str_cat(rest, "\n\n");
    }
    /* Once a getline has met the end of the input, the loop reads no more: a further read would go
       on to the standard input. */
    int input_getline = S_holds(node, S_is_input_getline);
    // The target assigns a line to $_ and tests it for being defined only when <> stands alone in
    // the condition. As soon as another test joins it, both have to be written out.
    const char *loop = saw_begin_jump
                           ? (input_getline ? "while (!$BeginExit && !$InputDone && defined($_ = <>))"
                                            : "while (!$BeginExit && defined($_ = <>))")
                           : (input_getline ? "while (!$InputDone && defined($_ = <>))" : "while (<>)");
    strbuf *r = walk(0, level + 1, OP(3), &numarg, 0);
    if (str_len(r)) {
        if (saw_line_op)
            str_cat(rest, "line: ");
        str_cat(rest, loop);
        str_cat(rest, " {\n");
        tab(rest, level + 1);
        // A split on $FS has no newline in its pattern, unlike the constant form, so the line end
        // must be taken off beforehand.
        if (saw_FS && !const_FS)
            do_chop = 1;
        if (do_chop) {
            str_cat(rest, "chomp;\t# strip record separator\n");
            tab(rest, level + 1);
        }
        if (do_split)
            emit_split(rest, level + 1);
        str_scat(rest, r);
        fixtab(rest, level);
        str_cat(rest, "}\n");
        // A continue block also runs when a rule leaves by next, so the base for FNR moves at the
        // end of a file in that case too.
        if (saw_FNR)
            str_cat(rest, "continue {\n    " FNR_NEXT_FILE "}\n");
    } else if (old_awk || OP(4))
        /* An END part still sees all the input (NR, the last record). */
    {
        str_cat(rest, loop);
        str_cat(rest, " { }\t\t# (no line actions)\n");
        if (saw_FNR)
            str_cat(rest, "continue {\n    " FNR_NEXT_FILE "}\n");
    }
    // Set after the loop as well, so that a getline in END finds the input finished and does not
    // start reading again.
    if (input_getline && (str_len(r) || old_awk || OP(4)))
        str_cat(rest, "$InputDone = 1;\n");
    str_free(r);
    if (OP(4)) {
        // From here on an exit is a real one: END runs after the loop, so there is no line loop
        // left to leave.
        realexit = 1;
        str_cat(rest, "\n");
        tab(rest, level);
        S_add(rest, 0, level, OP(4), 0, 0);
        str_cat(rest, "\n");
    }
    // Exits in the rules only stored their status and left the loop; the script passes it on here,
    // after END has run.
    if (exitval)
        str_cat(rest, "exit $ExitValue;\n");
    if (str_len(subs)) {
        str_cat(rest, "\n");
        str_scat(rest, subs);
    }
    // Each bit that S_getline set asks for one helper, so a program gets just the variants that it
    // calls.
    for (int k = 0; k < 4; k++) {
        if (!(saw_getline & (1 << k)))
            continue;
        char buf[32];
        snprintf(buf, sizeof buf, "\nsub Getline%d {\n", k);
        str_cat(rest, buf);
        /* At the end of the input awk keeps the record, or the variable read into, that it had: it
           is replaced only by a line read. */
        if (k & 1)
            str_cat(rest, "    local($_) = shift;\n");
        if (k >= 2) {
            str_cat(rest, do_fancy_opens ? "    &Pick('',@_);\n" : "    ($fh) = @_;\n");
            str_cat(rest, "    if ($getline_ok = (($getline_line = <$fh>) ne ''))");
        } else {
            if (saw_FNR)
                str_cat(rest, "    " FNR_NEXT_FILE);
            // The line is read into $getline_line first, because assigning it to $_ directly would
            // wipe out the record when nothing was read.
            str_cat(rest, "    if ($getline_ok = (!$InputDone && ($getline_line = <>) ne ''))");
        }
        str_cat(rest, " {\n");
        tab(rest, 2);
        str_cat(rest, "$_ = $getline_line;\n");
        tab(rest, 2);
        /* A line read into a variable loses its newline as every input line does in awk. */
        if (do_chop || (k & 1)) {
            str_cat(rest, "chomp;\t# strip record separator\n");
            tab(rest, 2);
            // Reading a new record changes the fields as well, so they are split again; reading
            // into a variable leaves them alone.
            if (!(k & 1) && do_split)
                emit_split(rest, 2);
        } else if (!(k & 1) && do_split)
            emit_split(rest, 2);
        fixtab(rest, 1);
        str_cat(rest, k >= 2 ? "}\n" : "}\n    $InputDone = 1 unless $getline_ok;\n");
        str_cat(rest, "    $_;\n}\n");
    }
    // The helper resolves a backslash pair to its second character and a bare & to the match: with
    // the match ab, the value [\&=&] gives [&=ab].
    if (saw_subst)
        str_cat(rest, "\nsub Subst {\n    local($repl, $match) = @_;\n"
                      "    $repl =~ s/\\\\([\\\\&])|&/defined $1 ? $1 : $match/ge;\n    $repl;\n}\n");
    // The array is emptied first, so elements of an earlier, longer split do not remain; the
    // pieces get the keys 1, 2 and so on, and the count is returned.
    if (saw_split_hash)
        str_cat(rest, "\nsub Split {\n    local(*Split_array) = shift;\n    local($Split_k) = 0;\n"
                      "    %Split_array = ();\n    $Split_array{++$Split_k} = shift while @_;\n"
                      "    $Split_k;\n}\n");
    if (saw_char)
        /* A value that reads as a number is one, as a field or variable holding digits is in awk. */
        str_cat(rest, "\nsub Char {\n    local($c) = @_;\n"
                      "    return $c if $c =~ /^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?\\s*$/;\n"
                      "    ord($c);\n}\n");
    if (do_fancy_opens)
        /* The mode is an argument of its own, so that a name read from the data is only ever a name. */
        str_cat(rest, "\nsub Pick {\n    local($mode,$name,$pipe) = @_;\n    $fh = $name;\n"
                      "    $mode = $pipe ? '-|' : $mode eq '|' ? '|-' : $mode eq '' ? '<' : $mode;\n"
                      "    open($name, $mode, $name) unless $opened{$name}++;\n}\n");

    // The opening lines come last in time but first in the text, because the flags they depend on
    // are complete only after everything has been walked.
    str_scat(str, lead);
    if (fswitch) {
        char buf[80];
        snprintf(buf, sizeof buf, "$FS = '%s%c';\t\t# field separator from -F switch\n",
                 strchr(S_metachars, fswitch) ? "\\" : "", fswitch);
        str_cat(str, buf);
    } else if (saw_FS && !const_FS)
        str_cat(str, "$FS = ' ';\t\t# set field separator\n");
    if (saw_OFS)
        str_cat(str, "$, = ' ';\t\t# set output field separator\n");
    if (saw_ORS)
        str_cat(str, "$\\ = \"\\n\";\t\t# set output record separator\n");
    if (saw_argv0)
        str_cat(str, "$ARGV0 = $0;\t\t# remember what we ran as\n");
    // A blank line sets the opening lines apart, but only when more than 20 characters of them
    // exist.
    if (str_len(str) > 20)
        str_cat(str, "\n");
    str_scat(str, rest);
    str_free(rest);
    str_free(lead);
}

// Returns a new buffer even for node 0, where it is empty, and the caller frees it. numericptr
// must not be null; it receives nonzero when the value is numeric or may be. A larger precedence
// binds tighter, from 10 for a comma to 100 for ++, and the starting 999 marks text that needs no
// parentheses.
strbuf *walk(int useval, int level, int node, int *numericptr, int minprec)
{
    int numarg, numeric = 0, prec = 999;
    strbuf *str = str_new(0);
    str_set(str, "");
    if (!node) {
        *numericptr = 0;
        return str;
    }
    int type = type_of(node);
    int len = len_of(node);
    switch (type) {
    case OPROG:
        S_prog(str, level, node);
        break;
    case OHUNKS:
        S_add(str, 0, level, OP(1), 0, 0);
        S_add(str, 0, level, OP(2), 0, 0);
        if (len == 3)
            S_add(str, 0, level, OP(3), 0, 0);
        break;
    case OHUNK:
        if (len == 1) {
            /* A pattern without action prints the record. */
            S_print(str, level, 0, 0, 0, OPRINT);
            str_cat(str, " if ");
            S_add(str, 0, level, OP(1), 0, 0);
            str_cat(str, ";");
        } else {
            strbuf *t = walk(0, level, OP(1), &numarg, 0);
            // An empty pattern means that the action applies to every record, so it is written
            // without an if.
            if (str_len(t)) {
                str_cat(str, "if (");
                str_scat(str, t);
                str_cat(str, ") {\n");
                tab(str, level + 1);
                S_add(str, 0, level + 1, OP(2), 0, 0);
                fixtab(str, level);
                str_cat(str, "}\n");
                tab(str, level);
            } else
                S_add(str, 0, level, OP(2), 0, 0);
            str_free(t);
        }
        break;
    case OSTATES:
        S_add(str, 0, level, OP(1), 0, 0);
        S_add(str, 0, level, OP(2), 0, 0);
        break;
    case OSTATE: {
        if (OP(1))
            S_add(str, 0, level, OP(1), 0, 0);
        strbuf *t = walk(0, level, OP(2), &numarg, 0);
        // addsemi writes the semicolon only where one is needed, so a statement that ends in a
        // block does not get an extra one; the rest of the separator, its newline and indentation,
        // is then copied.
        if (str_2ptr(t)[0] == ';') {
            addsemi(str);
            str_cat(str, t->buffer + 1);
        }
        str_free(t);
        break;
    }
    case OSEMICOLON:
    case OSNEWLINE:
        str_cat(str, ";\n");
        tab(str, level);
        break;
    case ONEWLINE:
        str_cat(str, "\n");
        tab(str, level);
        break;
    case OCOMMENT:
    case OSCOMMENT: {
        if (type == OSCOMMENT)
            str_cat(str, ";");
        const char *c = ops[OP(1) + 1].cval;
        // The comment text is protected but its newline is not, so fixtab can still recognise and
        // trim the line end.
        for (; *c && *c != '\n'; c++) {
            char ch = PROTECT(*c);
            str_ncat(str, &ch, 1);
        }
        str_cat(str, c);
        tab(str, level);
        break;
    }
    case OBLOCK:
        str_cat(str, "{");
        if (len >= 2 && OP(2))
            S_add(str, 0, level, OP(2), 0, 0);
        fixtab(str, level + 1);
        S_add(str, 0, level + 1, OP(1), 0, 0);
        addsemi(str);
        fixtab(str, level);
        str_cat(str, "}\n");
        tab(str, level);
        if (len == 3)
            S_add(str, 0, level, OP(3), 0, 0);
        break;
    case OIF:
        str_cat(str, "if (");
        S_add(str, 1, level, OP(1), 0, 0);
        str_cat(str, ") ");
        S_add(str, 0, level, OP(2), 0, 0);
        if (len == 3) {
            int e = OP(3);
            // An else block that starts directly with an if is flattened: "els" followed by the
            // inner "if (" reads elsif (, which avoids one level of nesting.
            if (e && type_of(e) == OBLOCK && type_of(ops[e + 1].ival) == OIF) {
                str_cat(str, "els");
                S_add(str, 0, level, ops[e + 1].ival, 0, 0);
            } else {
                str_cat(str, "else ");
                S_add(str, 0, level, e, 0, 0);
            }
        }
        break;
    case OWHILE:
        str_cat(str, "while (");
        S_add(str, 1, level, OP(1), 0, 0);
        str_cat(str, ") ");
        S_add(str, 0, level, OP(2), 0, 0);
        break;
    case ODO: {
        str_cat(str, "do ");
        S_add(str, 1, level, OP(1), 0, 0);
        // A block ends with a newline, which is dropped so that the while follows the brace on the
        // same line.
        if (str->length && str->buffer[str->length - 1] == '\n')
            str->buffer[--str->length] = '\0';
        str_cat(str, " while (");
        S_add(str, 0, level, OP(2), 0, 0);
        str_cat(str, ");");
        break;
    }
    case OFOR: {
        int ni;
        strbuf *i = walk(1, level, OP(1), &ni, 0);
        strbuf *k = walk(1, level, OP(2), &numarg, 0);
        str_2ptr(i);
        str_2ptr(k);
        // A numeric start value settles what type the loop variable has. For i = 1 and i < n the
        // leading $i is two characters long and the condition starts with it too, so the first
        // doubt mark there becomes a space.
        if (ni) {
            int run = 0;
            while (i->buffer[run] && (isalnum((unsigned char)i->buffer[run]) || i->buffer[run] == '$' ||
                                      i->buffer[run] == '_'))
                run++;
            if (run >= 2 && strncmp(i->buffer, k->buffer, run) == 0) {
                char *mark = strchr(k->buffer, DOUBT);
                if (mark)
                    *mark = ' ';
            }
        }
        str_cat(str, "for (");
        str_scat(str, i);
        str_cat(str, "; ");
        str_scat(str, k);
        str_cat(str, "; ");
        S_add(str, 1, level, OP(3), 0, 0);
        str_cat(str, ") ");
        S_add(str, 0, level, OP(4), 0, 0);
        str_free(i);
        str_free(k);
        break;
    }
    case OFORIN:
        S_forin(str, level, node);
        break;
    case OBREAK:
        str_cat(str, "last");
        break;
    case ONEXT:
        // The label is needed because the statement may stand inside a while or for, where a bare
        // next would only continue that inner loop.
        str_cat(str, "next line");
        break;
    case OCONTINUE:
        str_cat(str, "next");
        break;
    case OEXIT:
        if (realexit || (begin_exit && !begin_jump)) {
            str_cat(str, "exit");
            if (len == 1) {
                str_cat(str, " ");
                S_add(str, 1, level, OP(1), 0, 61);
                exitval = 1;
            } else if (realexit && exitval)
                /* An exit without a value in END keeps the status an earlier exit gave. */
                str_cat(str, " $ExitValue");
            prec = 60;
        } else {
            /* Leave the loop (or the BEGIN block) that stands for the rest of the program. */
            if (len == 1) {
                // In a rule, exit 3 becomes $ExitValue = 3; last line, and the script ends with
                // that status after END has run.
                str_cat(str, "$ExitValue = ");
                S_add(str, 1, level, OP(1), 0, 15);
                str_cat(str, "; ");
                exitval = 1;
            }
            str_cat(str, begin_jump ? "$BeginExit = 1; last begin" : "last line");
        }
        break;
    case ORETURN:
        if (len == 1) {
            str_cat(str, "return ");
            S_add(str, 1, level, OP(1), &numarg, 61);
            if (numarg)
                subretnum = 1;
        } else
            str_cat(str, "return");
        break;
    case OUSERDEF:
        S_userdef(level, node);
        break;
    case OPRINT:
    case OPRINTF:
        S_print(str, level, OP(1), len == 3 ? OP(2) : 0, len == 3 ? OP(3) : 0, type);
        break;
    case OGETLINE:
        S_getline(str, useval, node);
        break;
    case OCLOSE: {
        strbuf *a = walk(1, level, len >= 1 ? OP(1) : 0, &numarg, 0);
        // Removing the entry from %opened also lets Pick open the same name again later; close
        // runs only when there was an entry.
        str_cat(str, "delete $opened{");
        str_scat(str, a);
        str_cat(str, "} && close(");
        str_scat(str, a);
        str_cat(str, ")");
        str_free(a);
        break;
    }
    case ONUM:
        S_add(str, 1, level, OP(1), 0, 0);
        numeric = 1;
        break;
    case OSTRING:
        str_cat(str, ops[node + 1].cval);
        break;
    case OSTR:
        S_string_literal(str, ops[OP(1) + 1].cval);
        break;
    case OREGEX:
        str_cat(str, "/");
        S_pattern(str, ops[OP(1) + 1].cval);
        str_cat(str, "/");
        break;
    case OPAREN:
    case OCPAREN:
    case ORPAREN:
    case OMPAREN:
        str_cat(str, "(");
        // Parentheses pass on whether their content is numeric. They ask for no minimum precedence
        // and leave prec at 999, so no second pair is added.
        S_add(str, useval, level, OP(1), &numeric, 0);
        str_cat(str, ")");
        break;
    case OCNOT:
        str_cat(str, "!");
        S_add(str, 1, level, OP(1), 0, 90);
        prec = 90;
        numeric = 1;
        break;
    case OCANDAND:
    case OCOROR: {
        int p = type == OCANDAND ? 35 : 30;
        S_add(str, 1, level, OP(1), 0, p);
        str_cat(str, type == OCANDAND ? " && " : " || ");
        // Child 2 holds what stood between the operator and its right side, and is written out in
        // that place.
        S_add(str, 1, level, OP(2), 0, p + 1);
        S_add(str, 1, level, OP(3), 0, p + 1);
        prec = p;
        numeric = 1;
        break;
    }
    case OCOND:
        S_add(str, 1, level, OP(1), 0, 20);
        str_cat(str, " ? ");
        S_add(str, 1, level, OP(2), 0, 21);
        str_cat(str, " : ");
        S_add(str, 1, level, OP(3), 0, 21);
        prec = 20;
        break;
    case ORANGE:
        S_add(str, 1, level, OP(1), 0, 26);
        str_cat(str, " .. ");
        S_add(str, 1, level, OP(2), 0, 26);
        prec = 25;
        break;
    case ORELOP:
        S_relop(str, node, &numeric);
        prec = 55;
        break;
    case OMATCHOP: {
        S_add(str, 1, level, OP(2), 0, 86);
        const char *op = ops[OP(1) + 1].cval;
        str_cat(str, " ");
        str_cat(str, strcmp(op, "~") == 0 ? "=~" : op);
        str_cat(str, " ");
        S_add(str, 1, level, OP(3), 0, 86);
        prec = 85;
        numeric = 1;
        break;
    }
    case OCONCAT:
        // The target gives . and + the same precedence, so a sum must be wrapped and asks for 76.
        // A nested concatenation gives the same result in either grouping and gets by with 75.
        S_add(str, 1, level, OP(1), 0, type_of(OP(1)) == OCONCAT ? 75 : 76);
        str_cat(str, " . ");
        S_add(str, 1, level, OP(2), 0, type_of(OP(2)) == OCONCAT ? 75 : 76);
        prec = 75;
        break;
    case OASSIGN: {
        const char *op = ops[OP(1) + 1].cval;
        if (S_is_nf(OP(2)) && (strcmp(op, "=") == 0 || strcmp(op, "+=") == 0 || strcmp(op, "-=") == 0)) {
            /* NF counts the fields, one more than the last index of @Fld. */
            str_cat(str, useval ? "(($#Fld " : "$#Fld ");
            str_cat(str, op);
            str_cat(str, " ");
            // NF = 3 becomes $#Fld = 3 - 1, and NF += 2 stays $#Fld += 2 because a difference
            // needs no shift. Used as a value, the first becomes (($#Fld = 3 - 1) + 1), which is 3
            // again. The 76 wraps a sum or difference on the right before the - 1 is added.
            S_add(str, 1, level, OP(3), 0, op[1] ? 15 : 76);
            str_cat(str, op[1] ? "" : " - 1");
            str_cat(str, useval ? ") + 1)" : "");
            numeric = 1;
            break;
        }
        S_add(str, 0, level, OP(2), 0, 16);
        str_cat(str, " ");
        str_cat(str, op);
        str_cat(str, " ");
        S_add(str, 1, level, OP(3), &numeric, 15);
        if (strcmp(str->buffer, "$/ = ''") == 0)
            str_set(str, "$/ = \"\\n\\n\"");
        // An operator of two or more characters, such as +=, yields a number whatever stands on
        // the right; a plain = takes the answer from its right side.
        if (strlen(op) > 1)
            numeric |= 1;
        prec = 15;
        break;
    }
    case OADD:
    case OSUBTRACT:
    case OMULT:
    case ODIV:
    case OMOD: {
        int p = type == OADD || type == OSUBTRACT ? 75 : 80;
        // Indexed by type - OADD, so the five operator codes have to stay consecutive and in this
        // order.
        static const char *const optext[] = {" + ", " - ", " * ", " / ", " % "};
        S_add(str, 1, level, OP(1), 0, p);
        str_cat(str, optext[type - OADD]);
        // Asking for one more on the right keeps the grouping: a - (b - c) needs its parentheses
        // because 75 is below 76, while (a - b) - c does without them.
        S_add(str, 1, level, OP(2), 0, p + 1);
        prec = p;
        numeric = 1;
        break;
    }
    case OPOW:
        // Powers group to the right, so here it is the left operand that asks for more: (a ** b)
        // ** c keeps its parentheses.
        S_add(str, 1, level, OP(1), 0, 96);
        str_cat(str, " ** ");
        S_add(str, 1, level, OP(2), 0, 95);
        prec = 95;
        numeric = 1;
        break;
    case OPOSTINCR:
    case OPOSTDECR:
    case OPREINCR:
    case OPREDECR:
        if (S_is_nf(OP(1))) {
            int post = type == OPOSTINCR || type == OPOSTDECR;
            const char *step = type == OPOSTINCR || type == OPREINCR ? "++" : "--";
            str_cat(str, "(");
            str_cat(str, post ? "$#Fld" : step);
            str_cat(str, post ? step : "$#Fld");
            // With three fields $#Fld is 2: NF++ gives 2 + 1 = 3 and leaves four fields, while
            // ++NF gives 3 + 1 = 4.
            str_cat(str, " + 1)");
            numeric = 1;
            break;
        }
        if (type == OPREINCR || type == OPREDECR) {
            str_cat(str, type == OPREINCR ? "++" : "--");
            S_add(str, 1, level, OP(1), 0, 101);
            prec = 100;
            numeric = 1;
            break;
        }
        S_add(str, 1, level, OP(1), 0, 101);
        str_cat(str, type == OPOSTINCR ? "++" : "--");
        prec = 100;
        numeric = 1;
        break;
    case OUMINUS:
        str_cat(str, "-");
        S_add(str, 1, level, OP(1), 0, 90);
        prec = 90;
        numeric = 1;
        break;
    case OUPLUS:
        S_add(str, 0, level, OP(1), 0, 0);
        numeric = 1;
        break;
    case OCOMMA:
        // A nested comma node is part of the list and not an argument, so it is walked as such;
        // the single arguments go through S_add_arg, which handles those that a %c takes.
        if (type_of(OP(1)) == OCOMMA)
            S_add(str, 1, level, OP(1), 0, 10);
        else
            S_add_arg(str, level, OP(1), 10);
        str_cat(str, ", ");
        S_add(str, 1, level, OP(2), 0, 0);
        S_add_arg(str, level, OP(3), 11);
        prec = 10;
        break;
    case OVAR:
    case OSTAR:
    case ODELETE:
    case ODEFINED:
        S_variable(str, node, type, &numeric);
        if (type == ODEFINED)
            prec = 60;
        break;
    case OFLD: {
        const char *digits = ops[OP(1) + 1].cval;
        if (split_to_array) {
            str_cat(str, "$Fld[(");
            str_cat(str, digits);
            str_cat(str, ")-1]");
        } else
            S_fieldvar(str, atoi(digits));
        break;
    }
    case OVFLD: {
        int e = OP(1);
        // The parentheses around a computed field number are dropped, since the subscript adds its
        // own: $(i+1) becomes $Fld[($i + 1)-1].
        if (type_of(e) == OPAREN)
            e = ops[e + 1].ival;
        str_cat(str, "$Fld[(");
        S_add(str, 1, level, e, 0, 0);
        str_cat(str, ")-1]");
        break;
    }
    case OLENGTH:
    case OLOG:
    case OEXP:
    case OSQRT:
    case OINT:
    case OSIN:
    case OCOS:
    case OATAN2:
    case OSRAND:
    case OSYSTEM:
        S_function(str, node, type);
        numeric = 1;
        break;
    case ORAND:
        str_cat(str, "rand(1)");
        break;
    case OSPRINTF:
        S_mark_char_args(OP(1));
        str_cat(str, "sprintf(");
        S_add(str, 1, level, OP(1), 0, 0);
        str_cat(str, ")");
        break;
    case OSUBSTR:
        str_cat(str, "substr(");
        S_add(str, 1, level, OP(1), 0, 11);
        // awk counts characters from 1 and the target from 0, so substr(s, 2, 3) becomes
        // substr($s, (2)-1, 3).
        str_cat(str, ", (");
        S_add(str, 1, level, OP(2), 0, 11);
        str_cat(str, ")-1");
        if (len == 3) {
            str_cat(str, ", ");
            S_add(str, 1, level, OP(3), 0, 11);
        }
        str_cat(str, ")");
        break;
    case OINDEX:
        // The target returns -1 when nothing is found and a position counted from 0 otherwise, so
        // adding 1 gives awk's 0 and its positions from 1.
        str_cat(str, "(1+index(");
        S_add(str, 1, level, OP(1), 0, 11);
        str_cat(str, ", ");
        S_add(str, 1, level, OP(2), 0, 11);
        str_cat(str, "))");
        numeric = 1;
        break;
    case OMATCH:
        S_add(str, 1, level, OP(1), 0, 86);
        str_cat(str, " =~ ");
        S_add(str, 1, level, OP(2), 0, 86);
        /* A failed match sets RSTART to 0 and RLENGTH to -1, as awk does; the value is then 0. */
        str_cat(str, " ? scalar($RLENGTH = length($&), $RSTART = length($`)+1) : scalar($RLENGTH = -1, $RSTART = 0)");
        prec = 35;
        numeric = 1;
        break;
    case OSPLIT:
        S_split(str, useval, node);
        numeric = 1;
        break;
    case OSUB:
    case OGSUB:
        S_substitute(str, useval, node, type);
        numeric = 1;
        break;
    case OUSERFUN: {
        const char *name = ops[OP(1) + 1].cval;
        /* awk's case functions are built in (a program may not define them): the target's own. */
        if (strcmp(name, "toupper") == 0 || strcmp(name, "tolower") == 0)
            str_cat(str, name[2] == 'u' ? "uc(" : "lc(");
        else {
            str_cat(str, "&");
            str_cat(str, name);
            str_cat(str, "(");
        }
        S_add(str, 1, level, OP(2), 0, 0);
        str_cat(str, ")");
        numeric = S_mark2(name, "(");
        break;
    }
    default:
        // Node types without a case of their own are translated as their children in order; a
        // length above 5 is treated as a damaged tree and ends the run.
        if (len > 5)
            Myfatal("Garbage length in walk");
        for (int i = 1; i <= len; i++)
            S_add(str, 0, level, OP(i), 0, 0);
        break;
    }
    // Parentheses are added when the text binds more loosely than its surroundings ask: a sum with
    // 75 as an operand of *, which asks for at least 80, gets them. Text whose value is not used
    // stays bare.
    if (useval && prec < minprec) {
        strbuf *wrapped = str_make("(");
        str_scat(wrapped, str);
        str_cat(wrapped, ")");
        str_free(str);
        str = wrapped;
    }
    *numericptr = numeric;
    return str;
}

// Gives back the names from -n and clears the state kept in this file, so that nothing carries
// over into the next program. opens and subs are merely forgotten here: str_new listed their
// records, and str_release_all frees them.
void walk_reset(void)
{
    for (int i = 1; i <= arymax; i++)
        safefree(nameary[i]);
    arymax = 0;
    saw_FNR = saw_argv0 = realexit = exitval = saw_getline = saw_fh = saw_subst = begin_exit = 0;
    saw_char = ncharargs = saw_split_hash = 0;
    begin_jump = saw_begin_jump = 0;
    opens = subs = 0;
    checkers = 0;
}
