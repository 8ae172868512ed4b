// regcomp.cpp: the pattern compiler's shared services: data slots of the program, and the release of the
// engine-private block of a pattern the built-in engine compiled.
#include "regengine.h"

U32 Tarn_add_data(RExC_state_t *state, U32 n, const char *letters)
{
    struct pattern_program *const ri = state->rxi;
    struct reg_data *d = ri->data_slots;
    const U32 count = d ? d->count : 0;
    if (!d) {
        Newxz(d, 1, struct reg_data);
        ri->data_slots = d;
    }
    Renew(d->data, (size_t)count + n, void *);
    Renew(d->what, (size_t)count + n, U8);
    Copy(letters, d->what + count, n, U8);
    Zero(d->data + count, n, void *);
    d->count = count + n;
    return count;
}

void Tarn_regfree(REGEXP *rx)
{
    struct regexp *const r = RX_BODY(rx);
    struct pattern_program *const ri = r->program;
    if (!ri)
        return;
    if (struct reg_data *const d = ri->data_slots) {
        /* A code group's pad is current while its op tree is freed, and is released after it. */
        AV *const saved_pad = TL_comppad;
        SV **const saved_curpad = TL_curpad;
        for (U32 n = 0; n < d->count; n++) {
            switch (d->what[n]) {
            case REG_DATA_SV:
            case REG_DATA_CLASS:
            case REG_DATA_TRIE_TRACE:
                SvREFCNT_dec((SV *)d->data[n]);
                break;
            case REG_DATA_BLOCK:
                Safefree(d->data[n]);
                break;
            case REG_DATA_CODE_START:
                break;
            case REG_DATA_CODE_ROOT: {
                OP *const root = (OP *)d->data[n];
                AV *const pad = n + 1 < d->count && d->what[n + 1] == REG_DATA_CODE_PAD ? (AV *)d->data[n + 1]
                                                                                      : nullptr;
                if (root && OpREFCNT_dec(root) == 0) {
                    if (pad) {
                        TL_comppad = pad;
                        TL_curpad = AvARRAY(pad);
                    }
                    Tarn_op_free(root);
                    TL_comppad = saved_pad;
                    TL_curpad = saved_curpad;
                }
                break;
            }
            case REG_DATA_CODE_PAD:
                SvREFCNT_dec((SV *)d->data[n]);
                break;
            default:
                Tarn_croak("panic: regfree data code '%c'", d->what[n]);
            }
        }
        Safefree(d->what);
        Safefree(d->data);
        Safefree(d);
    }
    Safefree(ri);
    r->program = nullptr;
}
