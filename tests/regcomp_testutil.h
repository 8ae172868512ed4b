// regcomp_testutil.h: running the pattern compiler's pieces by hand in unit tests: both passes of the class
// parser over a bracketed class, with a program block of the size the sizing pass counted.
#ifndef TARN_REGCOMP_TESTUTIL_H
#define TARN_REGCOMP_TESTUTIL_H

#include <string.h>

#include <string>

#include "regcomp_class.h"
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

#endif
