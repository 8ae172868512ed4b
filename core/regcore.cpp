// regcore.cpp: the pattern-engine glue of the core: the node tables, the choice of the engine that compiles a
// pattern, freeing patterns and their lightweight copies, and the small services both engines share (the node
// walk, the quantifier brace, the trace colours) with the older exec entry kept for extensions.
#include "regengine.h"

#include "regnodes_tables.inc"

regnode TL_regdummy;

const char *const TL_reg_extflags_name[32] = {
    "MULTILINE",   "SINGLELINE",  "FOLD",          "EXTENDED",    "KEEPCOPY",        "LOCALE",
    "UNUSED_BIT_6", "UNUSED_BIT_7", "ANCH_BOL",    "ANCH_MBOL",   "ANCH_SBOL",       "ANCH_GPOS",
    "GPOS_SEEN",   "GPOS_FLOAT",  "LOOKBEHIND_SEEN", "EVAL_SEEN", "CANY_SEEN",       "NOSCAN",
    "CHECK_ALL",   "UNUSED_BIT_19", "MATCH_UTF8",  "USE_INTUIT_NOML", "USE_INTUIT_ML", "INTUIT_TAIL",
    "SPLIT",       "COPY_DONE",   "TAINTED_SEEN",  "TAINTED",     "START_ONLY",      "SKIPWHITE",
    "WHITE",       "NULL",
};

/* The built-in engine. The slots the matcher and the capture accessors fill are stand-ins until they exist. */
const struct reg_engine TL_core_reg_engine = {
    Tarn_matchkit_compile,        Tarn_regexec_flags,          Tarn_matchkit_intuit_start,
    Tarn_matchkit_intuit_string,  Tarn_regfree,                Tarn_reg_numbered_buff_fetch,
    Tarn_reg_numbered_buff_store, Tarn_reg_numbered_buff_length, Tarn_reg_named_buff,
    Tarn_reg_named_buff_iter,     Tarn_reg_qr_package,
};

/* The engines a pattern may be compiled by: the core's own and those registered by the modules that carry
   one. An integer under "regcomp" in the hints hash is only a claim to be such an engine's address. */
#define REG_ENGINES_MAX 8
static const struct reg_engine *S_engines[REG_ENGINES_MAX] = {&TL_core_reg_engine};

void Tarn_reg_engine_register(const struct reg_engine *engine)
{
    for (const struct reg_engine *&slot : S_engines) {
        if (slot == engine)
            return;
        if (!slot) {
            slot = engine;
            return;
        }
    }
    Tarn_croak("panic: too many pattern engines registered");
}

bool Tarn_reg_engine_known(const struct reg_engine *engine)
{
    for (const struct reg_engine *slot : S_engines)
        if (slot && slot == engine)
            return true;
    return false;
}

REGEXP *Tarn_pregcomp(SV *pattern, U32 flags)
{
    HV *const hints = TL_hintgv ? GvHV(TL_hintgv) : nullptr;
    if (hints) {
        SV **const svp = hv_fetch(hints, "regcomp", 7, 0);
        if (svp && *svp && SvIOK(*svp) && SvIV(*svp) != 0) {
            const struct reg_engine *const engine = (const struct reg_engine *)(uintptr_t)SvIV(*svp);
            /* Any other integer is no engine: calling through it would jump to an arbitrary address. */
            if (Tarn_reg_engine_known(engine))
                return engine->compile(pattern, flags);
        }
    }
    return Tarn_matchkit_compile(pattern, flags);
}

void Tarn_pregfree(REGEXP *rx)
{
    SvREFCNT_dec(rx);
}

void Tarn_pregfree2(REGEXP *rx)
{
    struct regexp *const r = RX_BODY(rx);
    if (r->parent) {
        SvREFCNT_dec(r->parent);
    } else {
        if (r->engine_table && r->program)
            r->engine_table->free(rx);
        SvREFCNT_dec(RX_GROUP_NAMES(rx));
    }
    RX_GROUP_NAMES_set(rx, nullptr);
    r->program = nullptr;
    r->parent = nullptr;
    if (struct reg_substr_data *const s = r->check_substrings) {
        for (int i = RX_ANCHORED_SUBSTR; i <= RX_FLOAT_SUBSTR; i++) {
            SvREFCNT_dec(s->data[i].bytes_sv);
            SvREFCNT_dec(s->data[i].utf8_sv);
        }
        Safefree(s);
        r->check_substrings = nullptr;
    }
    if (r->extflags & RXf_COPY_DONE) {
        Safefree(r->subbeg);
        r->subbeg = nullptr;
        r->extflags &= ~(U32)RXf_COPY_DONE;
    }
    Safefree(r->offs);
    r->offs = nullptr;
}

REGEXP *Tarn_reg_temp_copy(REGEXP *ret_x, REGEXP *rx)
{
    REGEXP *const ret = ret_x ? ret_x : (REGEXP *)Tarn_newSV_type(SVt_REGEXP);
    struct regexp *const r = RX_BODY(rx);
    struct regexp *const c = RX_BODY(ret);
    SvREFCNT_inc_simple_void_NN(rx);
    if (ret_x && SvLEN(ret) && SvPVX(ret)) {
        /* A target that was a string until now gives up its own buffer for the shared one. */
        if (SvOOK(ret))
            Tarn_sv_backoff((SV *)ret);
        Safefree(SvPVX(ret));
    }
    SvPV_set(ret, SvPVX(rx));
    SvFLAGS(ret) |= SvFLAGS(rx) & (SVf_UTF8 | SVp_POK | SVf_POK);
    /* The whole body but its first word, the slot a pattern does not use. */
    memcpy((char *)c + sizeof(union _xnvu), (const char *)r + sizeof(union _xnvu),
           sizeof(struct regexp) - sizeof(union _xnvu));
    SvLEN_set(ret, 0);
    c->xmg_u.xmg_magic = nullptr;
    c->xmg_stash = nullptr;
    Newx(c->offs, (size_t)r->group_count + 1, regexp_paren_pair);
    Copy(r->offs, c->offs, (size_t)r->group_count + 1, regexp_paren_pair);
    if (r->check_substrings) {
        Newx(c->check_substrings, 1, struct reg_substr_data);
        *c->check_substrings = *r->check_substrings;
        for (int i = RX_ANCHORED_SUBSTR; i <= RX_FLOAT_SUBSTR; i++) {
            if (SV *const b = c->check_substrings->data[i].bytes_sv)
                SvREFCNT_inc_simple_void_NN(b);
            if (SV *const u = c->check_substrings->data[i].utf8_sv)
                SvREFCNT_inc_simple_void_NN(u);
        }
    }
    c->extflags &= ~(U32)RXf_COPY_DONE;
    c->parent = rx;
    return ret;
}

regnode *Tarn_regnext(regnode *p)
{
    if (!p)
        return nullptr;
    const I32 offset = reg_off_by_arg[p->type] ? (I32)ARG(p) : (I32)p->next_offset;
    return offset ? p + offset : nullptr;
}

I32 Tarn_regcurly(const char *s)
{
    if (*s++ != '{' || !isDIGIT(*s))
        return 0;
    while (isDIGIT(*s))
        s++;
    if (*s == ',')
        for (s++; isDIGIT(*s); s++) {
        }
    return *s == '}';
}

void Tarn_reginitcolors(void)
{
    const char *const env = getenv("TARN_MATCHKIT_COLORS");
    int i = 0;
    if (env) {
        /* the copy is kept for as long as the colours are in use: the whole run */
        char *s = Tarn_savepv(env);
        TL_colors[i++] = s;
        while (i < 6 && (s = strchr(s, '\t')) != nullptr) {
            *s++ = '\0';
            TL_colors[i++] = s;
        }
    }
    while (i < 6)
        TL_colors[i++] = (char *)"";
    TL_colorset = 1;
}

I32 Tarn_pregexec(REGEXP *rx, char *stringarg, char *strend, char *strbeg, I32 minend, SV *screamer, U32 nosave)
{
    return Tarn_regexec_flags(rx, stringarg, strend, strbeg, minend, screamer, nullptr,
                              nosave ? 0 : EXECf_SAVE_SUBJECT);
}
