// regcomp.cpp: the pattern compiler's shared services: data slots of the program, and the release of the
// engine-private block of a pattern the built-in engine compiled.
#include "regcomp_trie.h"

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
            case REG_DATA_TRIE:
                Tarn_trie_free((struct trie_record *)d->data[n]);
                break;
            case REG_DATA_AHOCORASICK:
                Tarn_trie_free_ac((struct ac_record *)d->data[n], ri);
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

/* ---- Emitters. In the sizing pass they only count units; in the emit pass they write at the emit
   position and move it on. ---- */
regnode *Tarn_reg_node(RExC_state_t *state, U8 type)
{
    regnode *const ret = state->emit;
    if (SIZE_ONLY(state)) {
        state->size += 1;
        return ret;
    }
    if (ret >= state->emit_bound)
        Tarn_croak("panic: reg_node overrun trying to emit %d", type);
    ret->flags = 0xDE;
    ret->type = type;
    ret->next_offset = 0;
    state->emit = ret + 1;
    return ret;
}

regnode *Tarn_reganode(RExC_state_t *state, U8 type, U32 arg)
{
    regnode *const ret = state->emit;
    if (SIZE_ONLY(state)) {
        state->size += 2;
        return ret;
    }
    if (ret + 1 >= state->emit_bound)
        Tarn_croak("panic: reg_node overrun trying to emit %d", type);
    ret->flags = 0xDE;
    ret->type = type;
    ret->next_offset = 0;
    ARG_SET(ret, arg);
    state->emit = ret + 2;
    return ret;
}

/* ---- Error forms. The short form shows the pattern (cut to 117 characters and "..." when longer than 127);
   the marked form shows it whole with the marker at the given place. The message keeps its whole text. ---- */
#define REG_SHOWN_MAX 127
#define REG_SHOWN_CUT 117

void Tarn_reg_fail_short(RExC_state_t *state, const char *msg)
{
    const IV len = state->end - state->start;
    const bool cut = len > REG_SHOWN_MAX;
    Tarn_croak("%s in regex m/%.*s%s/", msg, (int)(cut ? REG_SHOWN_CUT : len), state->start, cut ? "..." : "");
}

/* The message with the pattern and the marker, as a mortal value. */
static SV *S_marked_message(RExC_state_t *state, const char *at, const char *fmt, va_list *args)
{
    SV *const msv = sv_2mortal(Tarn_newSVpvn("", 0));
    Tarn_sv_vsetpvf(msv, fmt, args);
    if (at < state->start)
        at = state->start;
    if (at > state->end)
        at = state->end;
    Tarn_sv_catpvf(msv, " in regex; marked by <-- HERE in m/%.*s <-- HERE %.*s/", (int)(at - state->start),
                   state->start, (int)(state->end - at), at);
    return msv;
}

void Tarn_reg_fail_markedf(RExC_state_t *state, const char *at, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    SV *const msv = S_marked_message(state, at, fmt, &args);
    va_end(args);
    Tarn_croak("%s", SvPVX(msv));
}

void Tarn_reg_fail_marked(RExC_state_t *state, const char *at, const char *msg)
{
    Tarn_reg_fail_markedf(state, at, "%s", msg);
}

void Tarn_reg_warn_marked(RExC_state_t *state, U32 category, const char *at, const char *fmt, ...)
{
    if (!Tarn_ckwarn(category))
        return;
    va_list args;
    va_start(args, fmt);
    SV *const msv = S_marked_message(state, at, fmt, &args);
    va_end(args);
    Tarn_warner(category, "%s", SvPVX(msv));
}
