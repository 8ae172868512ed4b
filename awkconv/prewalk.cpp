// prewalk.cpp: the analysis pass: which variables and functions hold numbers, and which call arguments are
// arrays passed by reference.
#include "awkconv.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Walks the syntax tree before any code is written and leaves marks in symtab under a variable's
// name, a function's name with "(" or an array's name with "[]". prewalk recurses by node type:
// numit tells a child that its parent wants a number, and numericptr hands back whether the node
// yields one. Calls go through fixrargs, which rewrites by-reference arguments in the tree itself.
// subretnum carries the result of return statements up to the enclosing function definition.
int subretnum;

// Operand k of the local variable node, counted from 1; slot 0 is the header word.
#define OP(k) ops[node + (k)].ival

// An absent entry, "" and "0" all read as false.
static int S_mark(const char *key)
{
    strbuf *s = (strbuf *)hfetch(symtab, key);
    return s && atoi(str_2ptr(s)) != 0;
}

/* The mark of a user function: does it return a number. */
static int S_funcmark(const char *name)
{
    size_t n = strlen(name);
    char *key = (char *)safemalloc(n + 2);
    memcpy(key, name, n);
    // The "(" keeps a function f apart from a variable f in the same table.
    strcpy(key + n, "(");
    int mark = S_mark(key);
    safefree(key);
    return mark;
}

void numericize(int node)
{
    // Length 1 means a plain variable; an array element has a subscript in slot 2 and stays
    // unmarked. OP(1) is the number of a STRING node, and the slot after that node's header holds
    // the name.
    if (type_of(node) == OVAR && len_of(node) == 1)
        hstore(symtab, ops[OP(1) + 1].cval, str_make("1"));
}

/* An array that a function reaches by reference is a hash there, so it is one everywhere: a split
   into it fills the hash rather than a list. ARGV stays the target's list. */
static void S_hash_array(const char *name)
{
    if (strcmp(name, "ARGV") == 0)
        return;
    size_t n = strlen(name);
    char *key = (char *)safemalloc(n + 3);
    memcpy(key, name, n);
    strcpy(key + n, "[]");
    // An existing entry, such as the "1" that numary stores, turns into "0"; an array without an
    // entry stays without one.
    if (hfetch(symtab, key))
        hstore(symtab, key, str_make("0"));
    safefree(key);
}

/* The array parameters of a function definition, as hashes. */
static void S_hash_params(int arg)
{
    if (!arg)
        return;
    if (type_of(arg) == OCOMMA) {
        S_hash_params(ops[arg + 1].ival);
        S_hash_params(ops[arg + 3].ival);
    } else if (type_of(arg) == OSTAR)
        S_hash_array(ops[ops[arg + 1].ival + 1].cval);
}

// Numbers the arguments from left to right and returns the running count, so the right side of a
// comma goes on where the left stopped. For f(a, b) the keys looked up are "f:0" and "f:1", and a
// "*" stored there means by reference.
int fixrargs(const char *name, int arg, int prevargs)
{
    if (!arg)
        return prevargs;
    if (type_of(arg) == OCOMMA) {
        prevargs = fixrargs(name, ops[arg + 1].ival, prevargs);
        return fixrargs(name, ops[arg + 3].ival, prevargs);
    }
    size_t n = strlen(name);
    char *key = (char *)safemalloc(n + 16);
    snprintf(key, n + 16, "%s:%d", name, prevargs);
    // Raised before the error message, which counts arguments from 1.
    prevargs++;
    strbuf *mark = (strbuf *)hfetch(curarghash, key);
    safefree(key);
    if (mark && strcmp(str_2ptr(mark), "*") == 0) {
        int type = type_of(arg);
        if (type != OVAR && type != OSTAR)
            Myfatal("Can't pass expression by reference as arg %d of %s\n", prevargs, name);
        // The type changes in place and the length is kept, so later walks see OSTAR with the same
        // operands.
        ops[arg].ival = OSTAR + len_of(arg) * 256;
        S_hash_array(ops[ops[arg + 1].ival + 1].cval);
    }
    return prevargs;
}

// Returns 0 for node number 0 and 1 otherwise. The numeric answer goes through numericptr, which
// is written without a check and so must not be null.
int prewalk(int numit, int level, int node, int *numericptr)
{
    int numarg, numeric = 0;
    if (!node) {
        *numericptr = 0;
        return 0;
    }
    int type = type_of(node);
    int len = len_of(node);
    switch (type) {
    case OPROG:
        prewalk(0, level, OP(1), &numarg);
        if (OP(2))
            prewalk(0, level, OP(2), &numarg);
        prewalk(0, level + 1, OP(3), &numarg);
        if (OP(4))
            prewalk(0, level, OP(4), &numarg);
        break;
    case OHUNKS:
        prewalk(0, level, OP(1), &numarg);
        prewalk(0, level, OP(2), &numarg);
        if (len == 3)
            prewalk(0, level, OP(3), &numarg);
        break;
    case ORANGE:
        // Passing 1 marks a bare variable as a number when it is either end of a range.
        prewalk(1, level, OP(1), &numarg);
        prewalk(1, level, OP(2), &numarg);
        break;
    case OHUNK:
        if (len == 1)
            prewalk(0, level, OP(1), &numarg);
        else {
            prewalk(0, level, OP(1), &numarg);
            prewalk(0, OP(1) ? level + 1 : level, OP(2), &numarg);
        }
        break;
    case OSTATES:
    case OWHILE:
    case OCONCAT:
        prewalk(0, level, OP(1), &numarg);
        prewalk(0, level, OP(2), &numarg);
        break;
    case OINDEX:
    case OMATCH:
        prewalk(0, level, OP(1), &numarg);
        prewalk(0, level, OP(2), &numarg);
        numeric = 1;
        break;
    case OSTATE:
    case OIF:
    case OFOR:
    case OCOMMA:
        for (int i = 1; i <= len; i++)
            prewalk(0, level, OP(i), &numarg);
        break;
    case OFORIN:
        prewalk(0, level, OP(2), &numarg);
        prewalk(0, level, OP(1), &numarg);
        break;
    case OBLOCK:
        if (len == 2)
            prewalk(0, level, OP(2), &numarg);
        prewalk(0, level + 1, OP(1), &numarg);
        break;
    case OEXIT:
        if (len == 1)
            prewalk(1, level, OP(1), &numarg);
        break;
    case ORETURN:
        if (len == 1) {
            prewalk(0, level, OP(1), &numarg);
            // One numeric return is enough to mark the whole function.
            if (numarg)
                subretnum = 1;
        }
        break;
    case OPRINT:
    case OPRINTF:
        if (len == 3) {
            prewalk(0, level, OP(3), &numarg);
            prewalk(0, level, OP(2), &numarg);
        }
        // OPRINT asks for a number and OPRINTF does not. An OVAR directly in slot 1 of OPRINT gets
        // marked, but one below an OCOMMA does not, since that node passes 0 down.
        prewalk(type == OPRINT, level, OP(1), &numarg);
        break;
    // numeric stays 0 even for a variable already marked, so in y = x the mark of x does not pass
    // to y.
    case OVAR:
    case ODELETE:
    case ODEFINED:
    case OSTAR:
        prewalk(0, level, OP(1), &numarg);
        if (len >= 2)
            prewalk(0, level, OP(2), &numarg);
        else if (numit)
            numericize(node);
        break;
    case OFLD:
    case OVFLD:
    case OSTR:
    case OREGEX:
    case OSPRINTF:
    case OCLOSE:
        if (len >= 1)
            prewalk(0, level, OP(1), &numarg);
        break;
    case ONUM:
        prewalk(0, level, OP(1), &numarg);
        numeric = 1;
        break;
    case OCPAREN:
    case ORPAREN:
    case OMPAREN:
    case OPAREN:
        // Parentheses pass the answer up but do not pass numit down: x is marked in x + 1 but not
        // in (x) + 1.
        prewalk(0, level, OP(1), &numarg);
        numeric = numarg;
        break;
    case OCANDAND:
    case OCOROR:
        prewalk(0, level, OP(1), &numarg);
        prewalk(0, level, OP(2), &numarg);
        prewalk(0, level, OP(3), &numarg);
        numeric = 1;
        break;
    case OCNOT:
        prewalk(0, level, OP(1), &numarg);
        numeric = 1;
        break;
    case ORELOP:
    case OMATCHOP:
        prewalk(0, level, OP(2), &numarg);
        prewalk(0, level, OP(1), &numarg);
        prewalk(0, level, OP(3), &numarg);
        numeric = 1;
        break;
    case OADD:
    case OSUBTRACT:
    case OMULT:
    case ODIV:
    case OMOD:
    case OPOW:
        prewalk(1, level, OP(1), &numarg);
        prewalk(1, level, OP(2), &numarg);
        numeric = 1;
        break;
    case OPOSTINCR:
    case OPOSTDECR:
    case OPREINCR:
    case OPREDECR:
    case OUMINUS:
    case OUPLUS:
        prewalk(1, level, OP(1), &numarg);
        numeric = 1;
        break;
    case OLENGTH:
    case OSYSTEM:
        if (len >= 1)
            prewalk(0, level, OP(1), &numarg);
        numeric = 1;
        break;
    case OLOG:
    case OEXP:
    case OSQRT:
    case OINT:
    case OATAN2:
    case OSIN:
    case OCOS:
    case OSRAND:
        if (len >= 1)
            prewalk(1, level, OP(1), &numarg);
        numeric = 1;
        break;
    case OSUBSTR:
        prewalk(0, level, OP(1), &numarg);
        prewalk(1, level, OP(2), &numarg);
        if (len == 3)
            prewalk(1, level, OP(3), &numarg);
        break;
    case OSPLIT:
        prewalk(0, level, OP(2), &numarg);
        if (len == 3)
            prewalk(0, level, OP(3), &numarg);
        prewalk(0, level, OP(1), &numarg);
        numeric = 1;
        break;
    case OSUB:
    case OGSUB:
        if (len == 3)
            prewalk(0, level, OP(3), &numarg);
        if (len_of(OP(2)) >= 1)
            prewalk(0, level, ops[OP(2) + 1].ival, &numarg);
        prewalk(0, level, OP(1), &numarg);
        numeric = 1;
        break;
    case OASSIGN: {
        int numval;
        prewalk(0, level, OP(2), &numarg);
        prewalk(0, level, OP(1), &numarg);
        prewalk(0, level, OP(3), &numval);
        // A compound operator has a text longer than "=". x += y marks both x and y, since a plain
        // y gives numval 0; x = 3 marks x because of the value. In a = b = 3 the inner assignment
        // passes 1 up, so a and b are both marked.
        int compound = strlen(ops[OP(1) + 1].cval) > 1;
        if (numval || compound) {
            numericize(OP(2));
            if (!numval)
                numericize(OP(3));
        }
        numeric = numval;
        break;
    }
    case OUSERFUN: {
        const char *name = ops[OP(1) + 1].cval;
        // Done before the arguments are walked, so by-reference arrays are already OSTAR by then.
        fixrargs(name, OP(2), 0);
        numeric = S_funcmark(name);
        prewalk(0, level, OP(2), &numarg);
        break;
    }
    case OUSERDEF: {
        // Cleared here and read after the body, so the flag serves one definition at a time.
        subretnum = 0;
        const char *name = ops[OP(1) + 1].cval;
        S_hash_params(OP(2));
        prewalk(0, level, OP(2), &numarg);
        prewalk(0, level, OP(4), &numarg);
        prewalk(0, level, OP(5), &numarg);
        size_t n = strlen(name);
        char *key = (char *)safemalloc(n + 2);
        memcpy(key, name, n);
        strcpy(key + n, "(");
        // An entry is stored for a non-numeric function too; its empty text makes atoi give 0.
        hstore(symtab, key, str_make(subretnum ? "1" : ""));
        safefree(key);
        break;
    }
    // These types end the descent. OSTRING has to be listed, because its slot holds a text pointer
    // that the default case would follow as a node number.
    case OGETLINE:
    case OSTRING:
    case OSNEWLINE:
    case ONEWLINE:
    case OCOMMENT:
    case OSEMICOLON:
    case OSCOMMENT:
    case OBREAK:
    case ONEXT:
    case OCONTINUE:
    case ORAND:
        break;
    default:
        // S_oper builds nodes of at most five operands, so a greater length means that node does
        // not point at a real header.
        if (len > 5)
            Myfatal("Garbage length in prewalk");
        for (int i = 1; i <= len; i++)
            prewalk(0, level, OP(i), &numarg);
        break;
    }
    *numericptr = numeric;
    return 1;
}
