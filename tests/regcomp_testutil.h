// regcomp_testutil.h: running the pattern compiler's pieces by hand in unit tests: both passes of the class
// parser over a bracketed class, with a program block of the size the sizing pass counted.
#ifndef TARN_REGCOMP_TESTUTIL_H
#define TARN_REGCOMP_TESTUTIL_H

#include <string.h>

#include <string>

#include <vector>

#include "regcomp_study.h"
#include "testutil.h"

/* One compile of one class: the compile state, the program block and the class node it emitted. */
struct RegClassRun {
    RExC_state_t st = {};
    struct pattern_program *ri = nullptr;
    regnode *node = nullptr;
    I32 size = 0;
    std::string text;

    void Begin(const std::string &pattern, U32 flags, bool utf8)
    {
        text = pattern;
        st = {};
        st.flags = flags;
        st.precomp = st.start = &text[0];
        st.end = st.start + text.size();
        st.utf8 = st.orig_utf8 = utf8;
        st.npar = 1;
    }
    /* The sizing pass, from the character after the "[" that starts the text. */
    void Size()
    {
        st.parse = st.start + 1;
        st.emit = &TL_regdummy;
        st.size = 0;
        Tarn_regclass(&st);
        size = st.size;
    }
    /* The emitting pass into a block of the counted size. */
    void Emit()
    {
        const size_t bytes = sizeof(struct pattern_program) + (size_t)(size + 1) * sizeof(regnode);
        ri = (struct pattern_program *)Tarn_safesyscalloc(1, bytes);
        ri->program[0].flags = PROGRAM_MAGIC;
        st.rxi = ri;
        st.emit_start = ri->program;
        st.emit = ri->program + 1;
        st.emit_bound = ri->program + size + 1;
        st.parse = st.start + 1;
        st.naughty = 0;
        node = Tarn_regclass(&st);
    }
    /* The class data of the node: element 0 (the list text) of the array its data slot refers to. */
    std::string ListText() const
    {
        if (!ri || !ri->data_slots || node->type != ANYOF)
            return "";
        SV *const rv = (SV *)ri->data_slots->data[ARG(node)];
        AV *const av = (AV *)SvRV(rv);
        SV *const list = AvARRAY(av)[0];
        return std::string(SvPVX(list), SvCUR(list));
    }
    /* The bytes of the bitmap as a string of members, in order. */
    std::string Members() const
    {
        std::string out;
        for (unsigned c = 0; c < 256; c++)
            if (ANYOF_BITMAP_TEST(node, c))
                out += (char)c;
        return out;
    }
    void Release()
    {
        if (ri && ri->data_slots) {
            struct reg_data *const d = ri->data_slots;
            for (U32 n = 0; n < d->count; n++)
                if (d->what[n] == 's')
                    SvREFCNT_dec((SV *)d->data[n]);
            Safefree(d->what);
            Safefree(d->data);
            Safefree(d);
        }
        Safefree(ri);
        ri = nullptr;
    }
    ~RegClassRun() { Release(); }
};

/* A program assembled by hand, node by node, as the parser would emit it, and studied as the compile driver
   studies it. Node numbers are unit indices into the program; unit 0 holds the magic byte. */
struct RegProgram {
    std::vector<regnode> units = std::vector<regnode>(1);
    std::string text;
    REGEXP *rx = nullptr;
    RExC_state_t st = {};

    int Node(U8 type, U8 flags = 0)
    {
        const int n = (int)units.size();
        regnode head = {};
        head.type = type;
        head.flags = flags;
        units.push_back(head);
        for (int i = 0; i < regarglen[type]; i++)
            units.push_back(regnode{});
        return n;
    }
    int Arg(U8 type, U32 arg, U8 flags = 0)
    {
        const int n = Node(type, flags);
        units.resize(n + 2);
        ARG_SET(&units[n], arg);
        return n;
    }
    int Curly(U8 type, U16 min, U16 max)
    {
        const int n = Node(type);
        ARG1(&units[n]) = min;
        ARG2(&units[n]) = max;
        return n;
    }
    int Exact(const char *s, U8 type = EXACT)
    {
        const int n = Node(type);
        const size_t len = strlen(s);
        units[n].flags = (U8)len;
        units.resize(n + 1 + (len + 3) / 4);
        memcpy(&units[n + 1], s, len);
        return n;
    }
    /* A plain ANYOF node over the given bytes, without class data. */
    int Class(const std::string &bytes, U8 flags = 0)
    {
        const int n = Node(ANYOF, flags);
        units.resize(n + ANYOF_SKIP);
        for (unsigned char c : bytes)
            ANYOF_BITMAP_SET(&units[n], c);
        return n;
    }
    void Link(int from, int to)
    {
        if (reg_off_by_arg[units[from].type])
            ARG_SET(&units[from], to - from);
        else
            units[from].next_offset = (U16)(to - from);
    }
    void Chain(std::initializer_list<int> nodes)
    {
        const int *p = nodes.begin();
        for (; p + 1 < nodes.end(); p++)
            Link(p[0], p[1]);
    }
    regnode *At(int n) { return RX_BODY(rx)->program->program + n; }

    /* Puts the program in a new pattern and studies it; the pattern text is what messages show. */
    void Study(const char *pattern, U32 flags = 0, U32 seen = 0, I32 npar = 1)
    {
        text = pattern;
        rx = (REGEXP *)Tarn_newSV_type(SVt_REGEXP);
        struct regexp *const r = RX_BODY(rx);
        r->engine_table = &TL_core_reg_engine;
        const size_t bytes = sizeof(struct pattern_program) + units.size() * sizeof(regnode);
        r->program = (struct pattern_program *)Tarn_safesyscalloc(1, bytes);
        memcpy(r->program->program, units.data(), units.size() * sizeof(regnode));
        r->program->program[0].flags = PROGRAM_MAGIC;
        Newxz(r->check_substrings, 1, struct reg_substr_data);
        st = {};
        st.flags = flags;
        st.precomp = st.start = st.parse = &text[0];
        st.end = st.start + text.size();
        st.rx_sv = rx;
        st.rx = r;
        st.rxi = r->program;
        st.emit_start = r->program->program;
        st.emit = st.emit_bound = r->program->program + units.size();
        st.size = (I32)units.size() - 1;
        st.seen = seen;
        st.npar = npar;
        for (size_t i = 1; i < units.size(); i++)
            if (units[i].type == END && !st.opend)
                st.opend = r->program->program + i;
        /* the compile driver studies inside the caller's scope, which frees the study's blocks */
        Tarn_push_scope();
        Tarn_regcomp_study(&st);
        Tarn_pop_scope();
    }
    /* A check-substring entry's text, or "-" when absent. */
    std::string Substr(int which) const
    {
        const struct reg_substr_datum *const d = &RX_BODY(rx)->check_substrings->data[which];
        SV *const sv = d->bytes_sv ? d->bytes_sv : d->utf8_sv;
        return sv ? std::string(SvPVX(sv), SvCUR(sv)) : "-";
    }
    const struct reg_substr_datum &Entry(int which) const { return RX_BODY(rx)->check_substrings->data[which]; }
    void *Slot(U32 n) const { return RX_BODY(rx)->program->data_slots->data[n]; }
    ~RegProgram()
    {
        if (rx)
            SvREFCNT_dec(rx);
    }
};

#endif
