// tarnio.cpp: the layered I/O library's core: the handle table, layer lists, the layer registry, pushing and
// popping layers, the trace channel, layer strings, the default layers, the general open and the library's life.
#include "tarn.h"
#include "op_build.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

/* Word 0 of a chunk links the next chunk; slots 1 to 63 hold handles. */
#define TARNIO_CHUNK_WORDS 64

// Slot 0 of a chunk never holds a handle; its frame field is cast to carry the address of the next
// chunk. That is why the loops over a chunk start at index 1.
static TarnIOl *S_chunk_next(TarnIOl *chunk)
{
    return reinterpret_cast<TarnIOl *>(chunk[0].frame);
}

static void S_chunk_set_next(TarnIOl *chunk, TarnIOl *next)
{
    chunk[0].frame = reinterpret_cast<TarnIO_frame *>(next);
}

/* ---- The trace channel. ---- */

static const char *S_cop_file(void)
{
    const COP *cop = TL_curcop;
    if (cop && CopFILEGV(cop) && GvGP(CopFILEGV(cop)) && GvSV(CopFILEGV(cop)) && SvPOK(GvSV(CopFILEGV(cop))))
        return SvPVX(GvSV(CopFILEGV(cop)));
    return "(none)";
}

// Writes one line to the trace, prefixed with the script file and line now running. The descriptor
// has three states: 0 means the environment has not been looked at yet, -1 means tracing is off,
// and a positive value is the open trace file.
void TarnIO_debug(const char *fmt, ...)
{
    if (!TL_tarnio_debug_fd) {
        // Set before the environment is read, so that a refused or unset trace is remembered and
        // later calls skip the lookup.
        TL_tarnio_debug_fd = -1;
        // The variable names a file to be created or appended to, so it is ignored under tainting
        // and when the real and effective user or group differ.
        if (!TL_tainting && getuid() == geteuid() && getgid() == getegid()) {
            const char *s = getenv("TARNIO_DEBUG");
            if (s && *s)
                TL_tarnio_debug_fd = open(s, O_WRONLY | O_CREAT | O_APPEND, 0666);
        }
    }
    if (TL_tarnio_debug_fd > 0) {
        // Trace calls sit between a failing operation and the code that reads errno, so the value
        // is put back after the write.
        const int saved_errno = errno;
        SV *sv = Tarn_newSVpvf("%s:%ld ", S_cop_file(), TL_curcop ? (long)CopLINE(TL_curcop) : 0L);
        va_list ap;
        va_start(ap, fmt);
        Tarn_sv_vcatpvf(sv, fmt, &ap);
        va_end(ap);
        if (write(TL_tarnio_debug_fd, SvPVX(sv), SvCUR(sv)) < 0) {
            /* A trace that cannot be written is dropped. */
        }
        SvREFCNT_dec(sv);
        errno = saved_errno;
    }
}


/* ---- The handle table. ---- */

TarnIO TarnIO_allocate(void)
{
    /* The standard streams take slots 1 to 3 before any other handle is made. */
    if (!TL_tarnio)
        TarnIO_stdstreams();
    // Takes the first empty slot, so slots freed by closed handles are used again before the table
    // grows. Chunks are linked and not reallocated, because a handle is the address of its slot
    // and must not move.
    TarnIOl *chunk = TL_tarnio;
    TarnIOl *last = nullptr;
    while (chunk) {
        for (int i = 1; i < TARNIO_CHUNK_WORDS; i++)
            if (!chunk[i].frame)
                return &chunk[i];
        last = chunk;
        chunk = S_chunk_next(chunk);
    }
    // Zeroed memory gives 63 empty slots and a null link in slot 0, which marks the end of the
    // chain.
    Newxz(chunk, TARNIO_CHUNK_WORDS, TarnIOl);
    if (last)
        S_chunk_set_next(last, chunk);
    else
        TL_tarnio = chunk;
    return &chunk[1];
}

SV *TarnIO_clone(SV *proto)
{
    return proto;
}

/* Calls fn on every slot of every chunk that holds a handle. */
static int S_for_each_handle(int (*fn)(TarnIO f))
{
    // One failure turns the result to -1 but does not stop the walk, so the remaining handles
    // still get their call.
    int code = 0;
    for (TarnIOl *chunk = TL_tarnio; chunk; chunk = S_chunk_next(chunk))
        for (int i = 1; i < TARNIO_CHUNK_WORDS; i++)
            if (chunk[i].frame && fn(&chunk[i]) != 0)
                code = -1;
    return code;
}

int TarnIO_flush_all(void)
{
    return S_for_each_handle(Tarn_TarnIO_flush);
}

// Flushes a handle when both flags are set; one that is line buffered but not writable is left
// alone. It returns 0 whatever the flush gives, as the caller has no use for a result.
static int S_flush_if_linebuf(TarnIO f)
{
    const U32 want = LF_LINE_BUFFERED | LF_CAN_WRITE;
    if ((f->frame->flags & want) == want)
        Tarn_TarnIO_flush(f);
    return 0;
}

void TarnIOBase_flush_linebuf(void)
{
    S_for_each_handle(S_flush_if_linebuf);
}

/* ---- Layer lists. ---- */

TarnIO_list *TarnIO_list_alloc(void)
{
    // The new list belongs to the caller, whose claim is the count of 1; TarnIO_list_free gives it
    // back.
    TarnIO_list *list;
    Newxz(list, 1, TarnIO_list);
    list->refcnt = 1;
    return list;
}

// Drops one claim on the list. The entries and their arguments go when the last claim does, so a
// list shared by several holders survives the first release. Null is accepted.
void TarnIO_list_free(TarnIO_list *list)
{
    if (!list)
        return;
    if (--list->refcnt > 0)
        return;
    for (IV i = 0; i < list->count; i++)
        if (list->entries[i].arg)
            SvREFCNT_dec(list->entries[i].arg);
    Safefree(list->entries);
    Safefree(list);
}

// Appends a layer and takes its own reference to the argument, so the caller keeps, and must still
// release, the one it has. A null argument is stored as null.
void TarnIO_list_push(TarnIO_list *list, TarnIO_tab *tab, SV *arg)
{
    // Room grows eight entries at a time: pushes 1 to 8 fit the first allocation and push 9 raises
    // it to 16. Renew may move the array, so a pointer to an entry must not be held across a push.
    if (list->count >= list->allocated) {
        const IV want = list->allocated + 8;
        Renew(list->entries, want, TarnIO_pair);
        list->allocated = want;
    }
    TarnIO_pair *p = &list->entries[list->count++];
    p->tab = tab;
    p->arg = arg ? SvREFCNT_inc(arg) : nullptr;
}

TarnIO_list *TarnIO_clone_list(TarnIO_list *proto)
{
    if (!proto)
        return nullptr;
    // The copy has its own entries and a count of 1, so layers can be added to it without changing
    // the original. The argument values are shared, with one more reference taken on each non-null
    // one.
    TarnIO_list *list = TarnIO_list_alloc();
    for (IV i = 0; i < proto->count; i++)
        TarnIO_list_push(list, proto->entries[i].tab, proto->entries[i].arg);
    return list;
}

// Returns the layer at index n. Outside the list it falls back to def, and with a null def it
// croaks, so callers that pass null must keep n in range. An entry inside the list may itself be
// null.
TarnIO_tab *TarnIO_layer_fetch(TarnIO_list *list, IV n, TarnIO_tab *def)
{
    if (n >= 0 && n < list->count) {
        TarnIO_tab *tab = list->entries[n].tab;
        if (TARNIO_TRACING)
            TarnIO_debug("Layer %ld is %s\n", (long)n, tab && tab->name ? tab->name : "(Null)");
        return tab;
    }
    if (def)
        return def;
    Tarn_croak("panic: TarnIO layer array corrupt");
}

SV *TarnIO_arg_fetch(TarnIO_list *list, IV n)
{
    /* Callers pass valid indexes; one just outside, from a layer opening the entry below the first, has none. */
    if (n < 0 || n >= list->count)
        return nullptr;
    return list->entries[n].arg;
}

/* ---- The registry. ---- */

void TarnIO_define_layer(TarnIO_tab *tab)
{
    // The registry is made on first use, so a layer can be registered before the default layers
    // are set up. Names are not checked for duplicates: the search runs from the front, so the
    // earliest registration of a name wins.
    if (!TL_known_layers)
        TL_known_layers = TarnIO_list_alloc();
    TarnIO_list_push(TL_known_layers, tab, nullptr);
    if (TARNIO_TRACING)
        TarnIO_debug("define %s %p\n", tab->name, (void *)tab);
}

static TarnIO_tab *S_find_registered(const char *name, STRLEN len)
{
    if (TL_known_layers) {
        for (IV i = 0; i < TL_known_layers->count; i++) {
            TarnIO_tab *tab = TL_known_layers->entries[i].tab;
            // The name given need not end at len, so both tests are needed. Looking for "uni" with
            // length 3 matches the first three characters of "unix", but the character at index 3
            // is 'x' and not the terminator, so it is no match.
            if (tab->name && strncmp(tab->name, name, len) == 0 && tab->name[len] == '\0') {
                if (TARNIO_TRACING)
                    TarnIO_debug("%.*s => %p\n", (int)len, name, (void *)tab);
                return tab;
            }
        }
    }
    return nullptr;
}

/* Loads the script module TarnIO with the layer name as its import argument; warnings raised while the
   layer module compiles go to the trace. A die unwinds the scope, which restores both saved values. */
static void S_load_layer_module(const char *name, STRLEN len)
{
    // Loading a module runs code that may ask for a further unknown layer. The counter stops that
    // from starting a second load inside the first.
    if (TL_in_load_module)
        Tarn_croak("Recursive call to Tarn_load_module in TarnIO_find_layer");
    SV *pkgsv = Tarn_newSVpvn("TarnIO", 6);
    SV *layer = Tarn_newSVpvn(name, len);
    CV *cv = Tarn_get_cvn_flags("TarnIO::Layer::NoWarnings", 25, 0);
    Tarn_push_scope();
    Tarn_save_I32(&TL_in_load_module);
    // The hook is replaced only when the sub is defined. The extra reference is for TL_warnhook,
    // which holds the sub until the scope ends.
    if (cv) {
        Tarn_save_generic_svref(&TL_warnhook);
        TL_warnhook = SvREFCNT_inc(MUTABLE_SV(cv));
    }
    TL_in_load_module++;
    Tarn_load_module(0, pkgsv, nullptr, layer, nullptr);
    TL_in_load_module--;
    Tarn_pop_scope();
}

// Finds a layer by name, first in the registry and then, if load is set, by loading a module that
// may register it. Returns null when neither works. A length of zero or below means that the name
// is a terminated string.
TarnIO_tab *TarnIO_find_layer(const char *name, STRLEN len, int load)
{
    if ((SSize_t)len <= 0)
        len = strlen(name);
    TarnIO_tab *tab = S_find_registered(name, len);
    if (tab)
        return tab;
    // Loading waits until the default list holds at least two layers. While TarnIO_default_layers
    // is still parsing its string with "unix" alone in the list, an unknown name therefore fails
    // and does not start a load.
    if (load && TL_subname && TL_def_layerlist && TL_def_layerlist->count >= 2) {
        S_load_layer_module(name, len);
        // The load itself returns nothing useful here: success is judged by whether the module has
        // registered the name.
        if ((tab = S_find_registered(name, len)))
            return tab;
    }
    if (TARNIO_TRACING)
        TarnIO_debug("Cannot find %.*s\n", (int)len, name);
    return nullptr;
}

// Wraps the table's address as an integer in a blessed reference. The reference takes over the
// integer value's one count, so releasing the object frees the integer and leaves the table
// untouched.
SV *TarnIO_tab_sv(TarnIO_tab *tab)
{
    HV *stash = Tarn_gv_stashpvn("TarnIO::Layer", 13, 1);
    SV *sv = Tarn_newSViv((IV)(intptr_t)tab);
    return Tarn_sv_bless(Tarn_newRV_noinc(sv), stash);
}

/* ---- Stacks. ---- */

TarnIO TarnIO_push(TarnIO f, TarnIO_tab *tab, const char *mode, SV *arg)
{
    // A table built against another layout has a different size. This is checked before the
    // table's other fields are used, since they could lie at different offsets.
    if (tab->table_size != sizeof(TarnIO_tab))
        Tarn_croak("Layer does not match this tarn");
    if (tab->frame_size) {
        // A layer's own frame begins with the common TarnIO_frame, so a smaller size could not
        // hold the fields set below.
        if (tab->frame_size < sizeof(TarnIO_frame))
            Tarn_croak("Layer does not match this tarn");
        if (!f)
            return nullptr;
        TarnIO_frame *l = (TarnIO_frame *)Tarn_safesyscalloc(tab->frame_size, 1);
        // The frame is linked in before the hook runs, so the hook finds its own frame on top and
        // the older stack through the next field.
        l->tab = tab;
        l->next.frame = f->frame;
        f->frame = l;
        if (TARNIO_TRACING)
            TarnIO_debug("TarnIO_push f=%p %s %s %p\n", (void *)f, tab->name, mode ? mode : "(Null)", (void *)arg);
        if (tab->pushed && tab->pushed(f, mode, arg, tab) != 0) {
            // The hook refused, so the new frame is taken off again. This goes through TarnIO_pop,
            // so the layer's popped hook runs even after a failed push and must cope with a
            // half-prepared frame.
            TarnIO_pop(f);
            return nullptr;
        }
        return f;
    }
    if (!f)
        return nullptr;
    if (TARNIO_TRACING)
        TarnIO_debug("TarnIO_push f=%p %s %s %p\n", (void *)f, tab->name, mode ? mode : "(Null)", (void *)arg);
    if (tab->pushed && tab->pushed(f, mode, arg, tab) != 0)
        return nullptr;
    return f;
}

// Takes the top layer off and frees its frame. An invalid handle is ignored.
void TarnIO_pop(TarnIO f)
{
    if (!TarnIOValid(f))
        return;
    TarnIO_frame *l = f->frame;
    if (TARNIO_TRACING)
        TarnIO_debug("TarnIO_pop f=%p %s\n", (void *)f, l->tab->name ? l->tab->name : "(Null)");
    // A nonzero result from the hook means that the frame is not to be unlinked or freed here.
    // Callers that loop must therefore check whether the top frame has changed, as TarnIO_destruct
    // does.
    if (l->tab->popped && l->tab->popped(f) != 0)
        return;
    f->frame = l->next.frame;
    Safefree(l);
}

// Lists the stack from the top down, three values to a layer: name, argument and flags. A missing
// name or argument becomes an undefined value, which keeps the groups of three aligned. An invalid
// handle gives an empty array.
AV *TarnIO_get_layers(TarnIO f)
{
    AV *av = Tarn_newAV();
    if (!TarnIOValid(f))
        return av;
    for (TarnIO h = f; h->frame; h = TarnIONext(h)) {
        TarnIO_tab *tab = h->frame->tab;
        SV *name = tab && tab->name ? Tarn_newSVpv(tab->name, 0) : Tarn_newSV(0);
        SV *arg = tab && tab->getarg ? tab->getarg(h, nullptr, 0) : nullptr;
        Tarn_av_push(av, name);
        Tarn_av_push(av, arg ? arg : Tarn_newSV(0));
        Tarn_av_push(av, Tarn_newSVuv((UV)h->frame->flags));
    }
    return av;
}

/* ---- Layer strings. ---- */

static bool S_is_layer_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ':';
}


// Reads a string such as ":crlf:name(arg)" and appends its layers to the list in order. Returns 0,
// or -1 at the first error. Entries added before the error stay in the list, so a caller that
// wants all or nothing must discard it.
int TarnIO_parse_layers(TarnIO_list *list, const char *names)
{
    if (!names)
        return 0;
    const char *s = names;
    while (*s) {
        while (S_is_layer_separator(*s))
            s++;
        if (!*s)
            break;
        if (!isIDFIRST(*s)) {
            // The offending character is shown in single quotes, or in double quotes when it is
            // itself a single quote.
            const char q = (*s == '\'') ? '"' : '\'';
            if (Tarn_ckwarn(WARN_LAYER))
                Tarn_warner(WARN_LAYER,
                            "Invalid separator character %c%c%c in TarnIO layer specification %s", q, *s, q, s);
            errno = EINVAL;
            return -1;
        }
        const char *e = s;
        do
            e++;
        while (isALNUM(*e));
        const STRLEN llen = (STRLEN)(e - s);
        const char *as = nullptr;
        STRLEN alen = 0;
        if (*e == '(') {
            // Parentheses inside the argument are counted. For "enc(a(b))" the depth goes 1, 2, 1,
            // 0, and the argument is the four characters "a(b)". A backslash skips the character
            // after it, so "\)" does not close the list; the backslash stays in the argument.
            int nesting = 1;
            as = ++e;
            while (nesting) {
                const char c = *e;
                // A backslash as the last character counts as an unclosed list too, since skipping
                // the character after it would step over the terminator.
                if (c == '\0' || (c == '\\' && e[1] == '\0')) {
                    if (Tarn_ckwarn(WARN_LAYER))
                        Tarn_warner(WARN_LAYER, "Argument list not closed for TarnIO layer \"%.*s\"",
                                    (int)strlen(s), s);
                    return -1;
                }
                e++;
                if (c == '\\')
                    e++;
                else if (c == '(')
                    nesting++;
                else if (c == ')' && --nesting == 0)
                    alen = (STRLEN)(e - 1 - as);
            }
        }
        // Loading is allowed here, so parsing a layer string can run script code.
        TarnIO_tab *tab = TarnIO_find_layer(s, llen, 1);
        if (!tab) {
            if (Tarn_ckwarn(WARN_LAYER))
                Tarn_warner(WARN_LAYER, "Unknown TarnIO layer \"%.*s\"", (int)llen, s);
            return -1;
        }
        if (as) {
            SV *arg = Tarn_newSVpvn(as, alen);
            TarnIO_list_push(list, tab, arg);
            // The list holds its own reference by now; this drops the one from creation.
            SvREFCNT_dec(arg);
        } else {
            TarnIO_list_push(list, tab, &TL_sv_undef);
        }
        s = e;
    }
    return 0;
}

// Adds the buffering layer that sits above "unix" by default: the stdio layer if its table has a
// set_ptrcnt entry, otherwise the library's own.
void TarnIO_default_buffer(TarnIO_list *list)
{
    TarnIO_tab *tab = TarnIO_stdio.set_ptrcnt ? &TarnIO_stdio : &TarnIO_tarnio;
    if (TARNIO_TRACING)
        TarnIO_debug("Pushing %s\n", tab->name);
    TarnIO_list_push(list, tab, &TL_sv_undef);
}

// Builds the default list on first use and registers the built-in layers. The caller gets the
// shared list without a claim of its own: to keep it, raise the count, and to add to it, clone it,
// as TarnIO_resolve_layers does.
TarnIO_list *TarnIO_default_layers(void)
{
    if (!TL_def_layerlist) {
        const char *s = TL_tainting ? nullptr : getenv("TARNIO");
        // Stored before the registering and parsing below, so a nested call made from there finds
        // the list and does not start over.
        TL_def_layerlist = TarnIO_list_alloc();
        TarnIO_define_layer(&TarnIO_unix);
        TarnIO_define_layer(&TarnIO_raw);
        TarnIO_define_layer(&TarnIO_tarnio);
        TarnIO_define_layer(&TarnIO_stdio);
        TarnIO_define_layer(&TarnIO_crlf);
        TarnIO_define_layer(&TarnIO_mmap);
        TarnIO_define_layer(&TarnIO_utf8);
        TarnIO_define_layer(&TarnIO_remove);
        TarnIO_define_layer(&TarnIO_byte);
        // The registrations above must come first, as this lookup does not load modules. "unix"
        // goes in first and so is the bottom layer.
        TarnIO_list_push(TL_def_layerlist, TarnIO_find_layer("unix", 4, 0), &TL_sv_undef);
        if (s)
            TarnIO_parse_layers(TL_def_layerlist, s);
        else
            TarnIO_default_buffer(TL_def_layerlist);
    }
    // Covers a TARNIO string that added nothing, for example one holding just separators or
    // beginning with an unknown layer. The list then still gets a layer above "unix".
    if (TL_def_layerlist->count < 2)
        TarnIO_default_buffer(TL_def_layerlist);
    return TL_def_layerlist;
}

TarnIO_tab *TarnIO_default_layer(IV n)
{
    TarnIO_list *list = TarnIO_default_layers();
    // Negative indexes count from the top. With two layers, -1 becomes 1, the top one, while -3
    // becomes -1, which is out of range and gives the stdio layer.
    if (n < 0)
        n += list->count;
    return TarnIO_layer_fetch(list, n, &TarnIO_stdio);
}

/* The layer that opens a reference: the in-memory layer "scalar" for a scalar (loaded when it is not yet
   registered); "Array", "Hash" or "Code" for the other kinds. A reference names no file, so when its layer
   is missing the open fails: that is said by default, not only under -w. */
TarnIO_tab *TarnIO_layer_from_ref(SV *sv)
{
    const char *name;
    int load = 0;
    // The type codes are ordered, so one comparison takes in the scalar kinds that lie below
    // arrays. Of the four names, "scalar" alone may be loaded on demand.
    if (SvTYPE(sv) < SVt_PVAV) {
        name = "scalar";
        load = 1;
    }
    else if (SvTYPE(sv) == SVt_PVAV)
        name = "Array";
    else if (SvTYPE(sv) == SVt_PVHV)
        name = "Hash";
    else if (SvTYPE(sv) == SVt_PVCV)
        name = "Code";
    else
        return nullptr;
    TarnIO_tab *tab = TarnIO_find_layer(name, strlen(name), load);
    if (!tab && Tarn_ckwarn_d(WARN_LAYER))
        Tarn_warner(WARN_LAYER, "Unknown TarnIO layer \"%s\"", name);
    return tab;
}

// Works out the layers for an open: the defaults, or the handler of a reference argument, followed
// by those named in layers or, if none are named, by the context's. The caller owns one claim on
// the result and releases it with TarnIO_list_free. Null means failure.
TarnIO_list *TarnIO_resolve_layers(const char *layers, const char *mode, int narg, SV **args)
{
    TarnIO_list *def = TarnIO_default_layers();
    // True while def is the common default list, which must not be changed or freed here; false
    // once def is a private list made for a reference.
    bool shared = true;
    if (!TL_tarnio)
        TarnIO_stdstreams();
    if (narg > 0) {
        SV *arg = args[0];
        // A blessed reference is not taken here; it goes on as an ordinary argument with the
        // default layers.
        if (SvROK(arg) && !SvOBJECT(SvRV(arg))) {
            /* Never the file named by the reference's string form. */
            TarnIO_tab *handler = TarnIO_layer_from_ref(SvRV(arg));
            if (!handler) {
                errno = EINVAL;
                return nullptr;
            }
            def = TarnIO_list_alloc();
            TarnIO_list_push(def, handler, &TL_sv_undef);
            shared = false;
        }
    }
    if (!layers || !*layers)
        layers = Tarn_TarnIO_context_layers(mode);
    if (layers && *layers) {
        // Parsing appends to the list, so the shared defaults are copied first; a private list can
        // be extended in place. In both cases the list is ours to free if the parse fails.
        TarnIO_list *list = shared ? TarnIO_clone_list(def) : def;
        if (TarnIO_parse_layers(list, layers) == 0)
            return list;
        TarnIO_list_free(list);
        return nullptr;
    }
    if (shared)
        def->refcnt++;
    return def;
}

// Pushes entries n up to but not including max, lowest first, so the last one ends on top. It
// stops at the first failure and leaves the layers already pushed in place. Null entries are
// skipped.
int TarnIO_apply_layera(TarnIO f, const char *mode, TarnIO_list *layers, IV n, IV max)
{
    for (; n < max; n++) {
        TarnIO_tab *tab = TarnIO_layer_fetch(layers, n, nullptr);
        if (tab && !TarnIO_push(f, tab, mode, TarnIO_arg_fetch(layers, n)))
            return -1;
    }
    return 0;
}

int TarnIO_apply_layers(TarnIO f, const char *mode, const char *names)
{
    if (!f || !names)
        return 0;
    // The whole string is parsed before anything is pushed, so a bad name leaves the handle's
    // stack as it was.
    TarnIO_list *layers = TarnIO_list_alloc();
    int code = TarnIO_parse_layers(layers, names);
    if (code == 0)
        code = TarnIO_apply_layera(f, mode, layers, 0, layers->count);
    TarnIO_list_free(layers);
    return code;
}

// Returns 1 for success and 0 for failure, the reverse of TarnIO_apply_layers. Without names it
// pushes the raw layer; iotype and mode serve the trace alone.
int TarnIO_binmode(TarnIO f, int iotype, int mode, const char *names)
{
    if (TARNIO_TRACING)
        TarnIO_debug("TarnIO_binmode f=%p %s %c %x %s\n", (void *)f,
                     TarnIOValid(f) && f->frame->tab->name ? f->frame->tab->name : "(Null)", iotype, mode,
                     names ? names : "(Null)");
    if (names)
        return TarnIO_apply_layers(f, nullptr, names) == 0;
    return TarnIO_push(f, &TarnIO_raw, nullptr, nullptr) != nullptr;
}

/* Closes a handle that an open is giving up, keeping the error number of the failure. */
static void S_close_keep_errno(TarnIO f)
{
    // Closing flushes and calls the system, which can overwrite errno; the caller wants the reason
    // why the open failed.
    const int saved_errno = errno;
    Tarn_TarnIO_close(f);
    errno = saved_errno;
}

// The general open behind the path, descriptor and reopen calls. It settles the layer list, lets
// the highest layer with an open function do the opening, and pushes the layers above that one
// afterwards.
TarnIO TarnIO_openn(const char *layers, const char *mode, int fd, int imode, int perm, TarnIO f, int narg,
                    SV **args)
{
    // The test is on the address of the shared undefined value, so a variable that merely holds
    // undef does not ask for a temporary file.
    if (!f && narg == 1 && args[0] == &TL_sv_undef) {
        f = TarnIO_tmpfile();
        if (f) {
            if (!layers || !*layers)
                layers = Tarn_TarnIO_context_layers(mode);
            /* A temporary file whose layers cannot be applied is not the handle that was asked for. */
            if (layers && *layers && TarnIO_apply_layers(f, mode, layers) != 0) {
                S_close_keep_errno(f);
                return nullptr;
            }
        }
        return f;
    }

    TarnIO_list *layera;
    if (TarnIOValid(f)) {
        /* A reopen rebuilds the handle's own stack: the list runs from the bottom frame up, so that the top
           layer's open is found first and reopens what lies below it. */
        layera = TarnIO_list_alloc();
        IV depth = 0;
        for (TarnIO h = f; h->frame; h = TarnIONext(h))
            depth++;
        // The frames are linked from the top down, so the walk to depth i is repeated with i
        // falling. With crlf over unix, i = 1 reaches unix and i = 0 reaches crlf, which gives the
        // list unix, crlf.
        for (IV i = depth - 1; i >= 0; i--) {
            TarnIO h = f;
            for (IV j = 0; j < i; j++)
                h = TarnIONext(h);
            TarnIO_tab *tab = h->frame->tab;
            SV *arg = tab->getarg ? tab->getarg(h, nullptr, 0) : nullptr;
            TarnIO_list_push(layera, tab, arg ? arg : &TL_sv_undef);
            // The value from getarg belongs to this function, and the list has taken its own
            // reference.
            if (arg)
                SvREFCNT_dec(arg);
        }
    } else {
        layera = TarnIO_resolve_layers(layers, mode, narg, args);
        if (!layera)
            return nullptr;
    }

    // The search runs from the top. If entry 2 of four is the highest with an open function, that
    // function gets n = 2 and is answerable for entries 0 to 2; entry 3 is pushed after it
    // returns.
    IV n = layera->count - 1;
    TarnIO_tab *tab = nullptr;
    for (; n >= 0; n--) {
        TarnIO_tab *t = TarnIO_layer_fetch(layera, n, nullptr);
        if (t && t->open) {
            tab = t;
            break;
        }
    }
    if (!tab) {
        TarnIO_list_free(layera);
        return f;
    }
    if (narg > 1 && !(tab->kind & LK_MULTIARG)) {
        // Freed before the croak, which does not come back here.
        TarnIO_list_free(layera);
        Tarn_croak("More than one argument to open(,':%s')", tab->name);
    }
    if (TARNIO_TRACING)
        TarnIO_debug("openn(%s,'%s','%s',%d,%x,%o,%p,%d,%p)\n", tab->name, layers ? layers : "(Null)",
                     mode ? mode : "(Null)", fd, imode, perm, (void *)f, narg, (void *)args);
    f = tab->open(tab, layera, n, mode, fd, imode, perm, f, narg, args);
    // Layers above the opener may still refuse. The handle is then closed as a whole, so that
    // callers do not get one with part of its layers.
    if (f && n + 1 < layera->count && TarnIO_apply_layera(f, mode, layera, n + 1, layera->count) != 0) {
        S_close_keep_errno(f);
        f = nullptr;
    }
    TarnIO_list_free(layera);
    return f;
}

// Turns open flags into a mode string and returns '<', '>' or '+'. The buffer needs three bytes.
// For example, O_WRONLY | O_APPEND gives "a" and '>', and O_RDWR gives "r+" and '+'. The writing
// pointer may be null.
char TarnIO_intmode2str(int rawmode, char *mode, int *writing)
{
    const int result = rawmode & O_ACCMODE;
    int ix = 0;
    char ptype;
    switch (result) {
    case O_RDONLY:
        ptype = '<';
        mode[ix++] = 'r';
        break;
    case O_WRONLY:
        ptype = '>';
        mode[ix++] = (rawmode & O_APPEND) ? 'a' : 'w';
        break;
    default:
        ptype = '+';
        mode[ix++] = (rawmode & O_APPEND) ? 'a' : 'r';
        mode[ix++] = '+';
        break;
    }
    mode[ix] = '\0';
    if (writing)
        *writing = (result != O_RDONLY);
    return ptype;
}

// Rebuilds a mode string from the top frame's flags, into a buffer of at least three bytes. Append
// is tested first because it decides the letter: append with read gives "a+". An invalid handle
// gives an empty string.
char *TarnIO_modestr(TarnIO f, char *buf)
{
    char *s = buf;
    if (TarnIOValid(f)) {
        const U32 flags = f->frame->flags;
        if (flags & LF_APPEND) {
            *s++ = 'a';
            if (flags & LF_CAN_READ)
                *s++ = '+';
        } else if (flags & LF_CAN_READ) {
            *s++ = 'r';
            if (flags & LF_CAN_WRITE)
                *s++ = '+';
        } else if (flags & LF_CAN_WRITE) {
            *s++ = 'w';
        }
    }
    *s = '\0';
    return buf;
}

void TarnIO_stdstreams(void)
{
    if (TL_tarnio)
        return;
    // The table must exist before the opens below: they come back through TarnIO_resolve_layers
    // and TarnIO_allocate, which would call this function again if it were still null.
    Newxz(TL_tarnio, TARNIO_CHUNK_WORDS, TarnIOl);
    // The order matters. Slots are handed out from 1 upwards, and the stdin, stdout and stderr
    // functions return slots 1, 2 and 3 by position.
    TarnIO_fdopen(0, "Ir");
    TarnIO_fdopen(1, "Iw");
    TarnIO_fdopen(2, "Iw");
}

/* ---- The library's life. ---- */

void TarnIO_init(void)
{
}

// Pops the layers marked LK_DESTRUCT from every handle, wherever they sit in the stack, and leaves
// the other layers in place. x points at the link that holds the current frame, so a frame can be
// removed from the middle.
void TarnIO_destruct(void)
{
    for (TarnIOl *chunk = TL_tarnio; chunk; chunk = S_chunk_next(chunk)) {
        for (int i = 1; i < TARNIO_CHUNK_WORDS; i++) {
            TarnIO x = &chunk[i];
            while (x->frame) {
                TarnIO_frame *l = x->frame;
                if (l->tab->kind & LK_DESTRUCT) {
                    if (TARNIO_TRACING)
                        TarnIO_debug("Destruct popping %s\n", l->tab->name);
                    // Buffered data is pushed down while the layer can still process it.
                    Tarn_TarnIO_flush(x);
                    TarnIO_pop(x);
                    // After a successful pop x already holds the next lower frame, so it is
                    // examined without moving on. If the layer kept its frame, x must step past it
                    // or the loop would not end.
                    if (x->frame != l)
                        continue;
                }
                x = TarnIONext(x);
            }
        }
    }
}

// Closes the handles of this chunk and the chunks after it, then frees them and clears the
// caller's pointer. Later chunks go first and slots run from 63 down to 1, so the standard streams
// in the first chunk are closed last.
void TarnIO_cleantable(TarnIOl **tablep)
{
    TarnIOl *table = *tablep;
    if (!table)
        return;
    TarnIOl *next = S_chunk_next(table);
    if (next) {
        TarnIO_cleantable(&next);
        // The chunks beyond are freed by now. The link is cleared before the closes below, so that
        // code walking the table during a close does not reach them.
        S_chunk_set_next(table, nullptr);
    }
    for (int i = TARNIO_CHUNK_WORDS - 1; i > 0; i--)
        if (table[i].frame)
            Tarn_TarnIO_close(&table[i]);
    Safefree(table);
    *tablep = nullptr;
}

void TarnIO_cleanup(void)
{
    if (TARNIO_TRACING)
        TarnIO_debug("Cleanup layers\n");
    /* The standard descriptors outlive the handles on them: their counts reach 0 only after the closes. */
    for (int fd = 0; fd < 3; fd++)
        TarnIOUnix_refcnt_inc(fd);
    TarnIO_cleantable(&TL_tarnio);
    for (int fd = 0; fd < 3; fd++)
        TarnIOUnix_refcnt_dec(fd);
    // The layer lists are released after the handles, since closing still runs layer code that may
    // look them up.
    TarnIO_list_free(TL_known_layers);
    TL_known_layers = nullptr;
    TarnIO_list_free(TL_def_layerlist);
    TL_def_layerlist = nullptr;
}

void TarnIO_teardown(void)
{
    /* Output still buffered when the process ends (no clean-up ran) is written out, not lost. */
    if (TL_tarnio)
        TarnIO_flush_all();
    if (TL_tarnio_fd_refcnt_size) {
        free(TL_tarnio_fd_refcnt);
        TL_tarnio_fd_refcnt = nullptr;
        TL_tarnio_fd_refcnt_size = 0;
    }
}

/* ---- Stdio-like functions. ---- */

TarnIO Tarn_TarnIO_stdin(void)
{
    if (!TL_tarnio)
        TarnIO_stdstreams();
    return &TL_tarnio[1];
}

TarnIO Tarn_TarnIO_stdout(void)
{
    if (!TL_tarnio)
        TarnIO_stdstreams();
    return &TL_tarnio[2];
}

TarnIO Tarn_TarnIO_stderr(void)
{
    if (!TL_tarnio)
        TarnIO_stdstreams();
    return &TL_tarnio[3];
}

TarnIO TarnIO_fdopen(int fd, const char *mode)
{
    return TarnIO_openn(nullptr, mode, fd, 0, 0, nullptr, 0, nullptr);
}

// Opens by path; the descriptor of -1 says that there is none to adopt. The name is a mortal
// value, so it is released later without a call here.
TarnIO TarnIO_open(const char *path, const char *mode)
{
    SV *name = sv_2mortal(Tarn_newSVpv(path, 0));
    return TarnIO_openn(nullptr, mode, -1, 0, 0, nullptr, 1, &name);
}

// Same as TarnIO_open, but f is passed on, so a valid handle is opened again with the layers
// already on it.
TarnIO TarnIO_reopen(const char *path, const char *mode, TarnIO f)
{
    SV *name = sv_2mortal(Tarn_newSVpv(path, 0));
    return TarnIO_openn(nullptr, mode, -1, 0, 0, f, 1, &name);
}

// Makes a temporary file in one directory. The made flag tells whether the file was created, apart
// from whether a handle could be opened on it, so the caller can tell a bad directory from a later
// failure.
static TarnIO S_tmpfile_in(const char *dir, STRLEN dirlen, bool *made)
{
    static const char tail[] = "/TarnIO_XXXXXX";
    char *path;
    // sizeof(tail) counts the terminator: for "/tmp" this is 4 + 15 = 19 bytes.
    Newx(path, dirlen + sizeof(tail), char);
    Copy(dir, path, dirlen, char);
    Copy(tail, path + dirlen, sizeof(tail), char);
    TarnIO f = nullptr;
    const int fd = mkstemp(path);
    *made = fd >= 0;
    if (fd >= 0) {
        f = TarnIO_fdopen(fd, "w+");
        if (f)
            f->frame->flags |= LF_TEMP;
        else
            close(fd);
        // The name is removed at once; the file itself lives on until its descriptor is closed, so
        // nothing is left behind if the process dies.
        unlink(path);
    }
    Safefree(path);
    return f;
}

TarnIO TarnIO_tmpfile(void)
{
    bool made = false;
    // Under tainting the environment is not consulted and /tmp is used.
    const char *tmpdir = TL_tainting ? nullptr : getenv("TMPDIR");
    if (tmpdir && *tmpdir) {
        TarnIO f = S_tmpfile_in(tmpdir, strlen(tmpdir), &made);
        // The fallback to /tmp is for a directory where no file could be made. If the file was
        // made but the handle failed, that failure is returned.
        if (made)
            return f;
    }
    return S_tmpfile_in("/tmp", 4, &made);
}

void TarnIO_getname(TarnIO f, char *buf)
{
    TARN_UNUSED(f);
    TARN_UNUSED(buf);
    Tarn_croak("Don't know how to get file name");
}

int TarnIO_getc(TarnIO f)
{
    STDCHAR buf[1];
    if (Tarn_TarnIO_read(f, buf, 1) == 1)
        return buf[0];
    return -1;
}

int TarnIO_ungetc(TarnIO f, int ch)
{
    // -1 is the end marker that TarnIO_getc returns, so it is refused and not pushed back as a
    // byte.
    if (ch != -1) {
        const STDCHAR buf = (STDCHAR)ch;
        if (Tarn_TarnIO_unread(f, &buf, 1) == 1)
            return ch;
    }
    return -1;
}

// Returns what the write returns, a count of bytes, and not the character as the C library's putc
// does.
int TarnIO_putc(TarnIO f, int ch)
{
    const STDCHAR buf = (STDCHAR)ch;
    return (int)Tarn_TarnIO_write(f, &buf, 1);
}

int TarnIO_puts(TarnIO f, const char *s)
{
    return (int)Tarn_TarnIO_write(f, s, strlen(s));
}

void TarnIO_rewind(TarnIO f)
{
    Tarn_TarnIO_seek(f, 0, SEEK_SET);
    Tarn_TarnIO_clearerr(f);
}

// Formats into a temporary value and writes it by length, so the output may hold zero bytes and
// has no fixed limit. The argument list is copied, which leaves the caller's own usable.
int TarnIO_vprintf(TarnIO f, const char *fmt, va_list ap)
{
    va_list apc;
    va_copy(apc, ap);
    SV *sv = Tarn_vnewSVpvf(fmt, &apc);
    va_end(apc);
    const SSize_t wrote = Tarn_TarnIO_write(f, SvPVX(sv), SvCUR(sv));
    SvREFCNT_dec(sv);
    return (int)wrote;
}

int TarnIO_printf(TarnIO f, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int result = TarnIO_vprintf(f, fmt, ap);
    va_end(ap);
    return result;
}

int TarnIO_stdoutf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int result = TarnIO_vprintf(Tarn_TarnIO_stdout(), fmt, ap);
    va_end(ap);
    return result;
}

int TarnIO_vsprintf(char *s, int n, const char *fmt, va_list ap)
{
    va_list apc;
    va_copy(apc, ap);
    // A negative size becomes 0; cast directly, it would turn into a huge limit.
    const int result = Tarn_my_vsnprintf(s, n < 0 ? 0 : (size_t)n, fmt, apc);
    va_end(apc);
    return result;
}

int TarnIO_sprintf(char *s, int n, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int result = TarnIO_vsprintf(s, n, fmt, ap);
    va_end(ap);
    return result;
}

// Stores the offset as its raw bytes, which TarnIO_setpos takes back. The value is opaque to
// scripts and is written even when the tell fails and -1 is returned.
int TarnIO_getpos(TarnIO f, SV *pos)
{
    const Off_t posn = Tarn_TarnIO_tell(f);
    Tarn_sv_setpvn(pos, (const char *)&posn, sizeof(posn));
    return posn == (Off_t)-1 ? -1 : 0;
}

int TarnIO_setpos(TarnIO f, SV *pos)
{
    if (SvOK(pos)) {
        STRLEN len;
        const char *p = SvPV(pos, len);
        // A value of another length did not come from TarnIO_getpos and ends in EINVAL.
        if (f && len == sizeof(Off_t)) {
            Off_t posn;
            // Copied out because the bytes of a string need not be aligned for an Off_t.
            memcpy(&posn, p, sizeof(posn));
            return Tarn_TarnIO_seek(f, posn, SEEK_SET);
        }
    }
    errno = EINVAL;
    return -1;
}

/* Hint bits of the open pragma: input and output layers are set in the hint chain. */
#define HINT_OPEN_IN 0x40000
#define HINT_OPEN_OUT 0x80000

const char *Tarn_TarnIO_context_layers(const char *mode)
{
    const COP *cop = TL_curcop;
    if (!cop)
        return nullptr;
    const bool out = mode && mode[0] != 'r';
    if (!(CopHINTS(cop) & (out ? HINT_OPEN_OUT : HINT_OPEN_IN)))
        return nullptr;
    SV *layers = Tarn_refcounted_he_fetch(cop->cop_hints_hash, nullptr, out ? "open>" : "open<", 5, 0, 0);
    if (layers && layers != &TL_sv_placeholder && SvOK(layers))
        return SvPV_nolen(layers);
    return nullptr;
}

// Has nothing to change on a stdio stream and reports success.
int tarnsio_binmode(FILE *fp, int iotype, int mode)
{
    TARN_UNUSED(fp);
    TARN_UNUSED(iotype);
    TARN_UNUSED(mode);
    return 1;
}

/* ---- The library's built-in subs. ---- */

TARN_XS(XS_TarnIO__Layer__find)
{
    // The class name is argument 0 and the layer name argument 1. The result is a blessed wrapper
    // from TarnIO_tab_sv, or undef when the layer is not found; a third, true argument permits
    // loading.
    if (items < 2)
        Tarn_croak("Usage class->find(name[,load])");
    STRLEN len;
    const char *const name = Tarn_sv_2pv_flags(ST(1), &len, SVarg_GET_MAGIC);
    const bool load = items > 2 && SvTRUE(ST(2));
    TarnIO_tab *const layer = TarnIO_find_layer(name, len, load);
    ST(0) = layer ? Tarn_sv_2mortal(TarnIO_tab_sv(layer)) : &TL_sv_undef;
    XSRETURN(1);
}

/* The warn hook while a layer module loads: its warnings go to the trace. */
TARN_XS(XS_TarnIO__Layer__NoWarnings)
{
    if (items)
        TarnIO_debug("warning:%s\n", Tarn_sv_2pv_flags(ST(0), nullptr, SVarg_GET_MAGIC));
    XSRETURN(0);
}

// Registers the two subs by name. S_load_layer_module looks up NoWarnings under this same name, so
// the two spellings must agree; without a match, warnings would keep their usual hook.
void Tarn_boot_core_TarnIO(void)
{
    static const struct tarn_xs_entry subs[] = {
        {"TarnIO::Layer::NoWarnings", XS_TarnIO__Layer__NoWarnings, nullptr, 0},
        {"TarnIO::Layer::find", XS_TarnIO__Layer__find, nullptr, 0},
    };
    TARN_XS_REGISTER(subs, "tarnio");
}
