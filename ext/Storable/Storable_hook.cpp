// Storable_hook.cpp: class hooks: the per-operation method cache, the calls into STORABLE_freeze,
// STORABLE_thaw and STORABLE_attach, and the writing and reading of the frames that hooked objects take.
#include "Storable.h"

// Leaves the calling function with -1 when a write fails, so these write macros fit only functions
// that have a cxt in scope and report failure as -1. Anything allocated before such a line must
// already be mortal or owned by the context, because no clean-up runs on that exit.
#define PUTC(c)                                   \
    do {                                          \
        if (storable_putc(cxt, (c)) < 0)          \
            return -1;                            \
    } while (0)
#define WRITE_I32(v)                              \
    do {                                          \
        if (storable_write_i32(cxt, (I32)(v)) < 0) \
            return -1;                            \
    } while (0)
#define WRITE(p, n)                               \
    do {                                          \
        if (storable_write(cxt, (p), (n)) < 0)    \
            return -1;                            \
    } while (0)
// The read macros need a signed target, since failure shows as a negative value, and they make the
// calling function return null, which callers of the readers take as a failed read.
#define GETC(x)                               \
    do {                                      \
        if (((x) = storable_getc(cxt)) < 0)   \
            return nullptr;                   \
    } while (0)
#define READ_I32(x)                           \
    do {                                      \
        if (storable_read_i32(cxt, &(x)) < 0) \
            return nullptr;                   \
    } while (0)

/* ---- The method cache ---- */

static SV *pkg_fetchmeth(HV *cache, HV *stash, const char *method)
{
    // The outcome is cached either way: a reference to the code when the method exists, an undef
    // value when it does not, so a class without the hook is looked up once.
    GV *const gv = Tarn_gv_fetchmethod_autoload(stash, method, 0);
    SV *const sv = gv && SvTYPE(gv) == SVt_PVGV && GvCV(gv) ? Tarn_newRV(MUTABLE_SV(GvCV(gv))) : Tarn_newSV(0);
    const char *const name = HvNAME_get(stash);
    (void)Tarn_hv_common_key_len(cache, name, (I32)strlen(name), HVACT_STORE, sv, 0);
    // The cache owns the value. The caller gets a borrowed pointer that lasts until the class's
    // entry is replaced or deleted.
    return SvOK(sv) ? sv : nullptr;
}

// An entry has three states: missing means not looked up yet, undef means known to have no hook,
// and a reference is the hook. The key is the class name alone, without the method, so one cache
// must serve a single method.
SV *pkg_can(HV *cache, HV *stash, const char *method)
{
    const char *const name = HvNAME_get(stash);
    SV **const svp = (SV **)Tarn_hv_common_key_len(cache, name, (I32)strlen(name), HVACT_SLOT, nullptr, 0);
    if (svp)
        return SvOK(*svp) ? *svp : nullptr;
    return pkg_fetchmeth(cache, stash, method);
}

// Overwrites the entry with undef, so that later pkg_can calls answer null without a lookup, even
// though the class does define the method.
void pkg_hide(HV *cache, HV *stash, const char *)
{
    const char *const name = HvNAME_get(stash);
    (void)Tarn_hv_common_key_len(cache, name, (I32)strlen(name), HVACT_STORE, Tarn_newSV(0), 0);
}

// Drops the entry altogether, which makes the next pkg_can look the method up again instead of
// trusting an earlier negative answer.
void pkg_uncache(HV *cache, HV *stash, const char *)
{
    const char *const name = HvNAME_get(stash);
    (void)Tarn_hv_common_key_len(cache, name, (I32)strlen(name), HVACT_DELETE | HVACT_DISCARD, nullptr, 0);
}

/* A method of the class found without autoloading, or null. */
static CV *S_class_method(HV *stash, const char *method)
{
    // Looked up afresh rather than through hook_cache: that cache is keyed by class only and
    // already holds the answer for the freeze or thaw hook.
    GV *const gv = Tarn_gv_fetchmethod_autoload(stash, method, 0);
    return gv && SvTYPE(gv) == SVt_PVGV ? GvCV(gv) : nullptr;
}

/* ---- Calls ---- */

/* The freeze hook's results in list context, each copied into a new array (mortal). */
static AV *array_call(SV *obj, SV *hook, int cloning)
{
    // Made before SAVETMPS, so the FREETMPS below does not release the array along with the call's
    // temporaries.
    AV *const av = MUTABLE_AV(Tarn_sv_2mortal(MUTABLE_SV(Tarn_newAV())));
    dSP;
    ENTER;
    SAVETMPS;
    PUSHMARK(sp);
    XPUSHs(obj);
    // The hook sees the flag bit itself, so cloning arrives as 4 and a plain store as 0.
    XPUSHs(Tarn_sv_2mortal(Tarn_newSViv(cloning)));
    PUTBACK;
    const I32 count = Tarn_call_sv(hook, G_ARRAY);
    SPAGAIN;
    if (count > 0)
        Tarn_av_extend(av, count - 1);
    // Results come off the stack last first, so the index runs down to keep their order: three
    // results are popped into slots 2, 1 and 0. They are copied because FREETMPS may free the
    // originals.
    for (I32 i = count - 1; i >= 0; i--) {
        SV *const sv = POPs;
        Tarn_av_store(av, i, Tarn_newSVsv(sv));
    }
    PUTBACK;
    FREETMPS;
    LEAVE;
    return av;
}

/* A thaw or attach call: the object, the cloning flag, then the frozen string itself and a reference to
   each sub-object. The top result, when one is wanted, comes back mortal. */
static SV *scalar_call(SV *obj, SV *hook, int cloning, AV *av, I32 flags)
{
    SV *result = nullptr;
    dSP;
    ENTER;
    SAVETMPS;
    PUSHMARK(sp);
    XPUSHs(obj);
    XPUSHs(Tarn_sv_2mortal(Tarn_newSViv(cloning)));
    if (av) {
        // Slot 0 is the frozen string and slots 1 to n - 1 are sub-objects. The stack is extended
        // for all n at once because PUSHs does not check for room.
        const I32 n = AvFILLp(av) + 1;
        EXTEND(sp, n);
        SV **const ary = AvARRAY(av);
        PUSHs(ary[0] ? ary[0] : &TL_sv_undef);
        for (I32 i = 1; i < n; i++)
            PUSHs(Tarn_sv_2mortal(Tarn_newRV(ary[i] ? ary[i] : &TL_sv_undef)));
    }
    PUTBACK;
    const I32 count = Tarn_call_sv(hook, flags);
    SPAGAIN;
    // The extra reference carries the result past FREETMPS; it is made mortal only after LEAVE, so
    // it belongs to the caller's scope. With G_DISCARD there is nothing to pop.
    if (count > 0 && !(flags & G_DISCARD))
        result = SvREFCNT_inc(POPs);
    PUTBACK;
    FREETMPS;
    LEAVE;
    return result ? Tarn_sv_2mortal(result) : nullptr;
}

/* ---- Writing a hook frame ---- */

int store_hook(struct storable_cxt *cxt, SV *sv, int type, HV *pkg, SV *hook)
{
    // Runs the freeze hook first, then writes the sub-objects not yet in the image, then the frame
    // proper: flags, class, frozen string and tag list, followed by the tie object for a tied
    // value. retrieve_hook reads in exactly this order, so the two must change together. Returns
    // 0, or nonzero when a write fails.
    int obj_type;
    int eflags = 0;
    switch (type) {
    case KIND_SCALAR:
        obj_type = 0;
        break;
    case KIND_ARRAY:
        obj_type = 1;
        break;
    case KIND_HASH:
        obj_type = 2;
        break;
    case KIND_TIED:
        obj_type = 3;
        // The two kind bits can only say "tied" (3), so a separate byte tells the reader which
        // container to build.
        eflags = SvTYPE(sv) == SVt_PVHV ? HOOK_TIED_HASH : SvTYPE(sv) == SVt_PVAV ? HOOK_TIED_ARRAY : HOOK_TIED_SCALAR;
        break;
    default:
        storable_croak(cxt, "Unexpected object type (%d) in store_hook()", type);
    }
    const char *const classname = HvNAME_get(pkg);
    const STRLEN len = strlen(classname);
    const int cloning = (int)(cxt->operation & CXT_CLONING);

    AV *const av = array_call(Tarn_sv_2mortal(Tarn_newRV(sv)), hook, cloning);
    const I32 count = AvFILLp(av) + 1;
    // An empty list means the class declines its hook: the object is stored as an ordinary blessed
    // value, and hiding the hook makes the rest of the operation treat the class alike. Once the
    // class has a number in this image that switch is refused.
    if (count == 0) {
        if (Tarn_hv_common_key_len(cxt->class_ids, classname, (I32)len, HVACT_EXISTS, nullptr, 0))
            storable_croak(cxt, "Too late to ignore hooks for %s class \"%s\"", cloning ? "cloning" : "storing",
                           classname);
        pkg_hide(cxt->hook_cache, pkg, "STORABLE_freeze");
        return store_blessed(cxt, sv, type, pkg);
    }

    STRLEN len2;
    // Points into slot 0 of av. The loop below replaces slots from 1 up only, so the pointer stays
    // good while sub-objects are being stored.
    const char *const frozen = SvPV(AvARRAY(av)[0], len2);
    // The length is written as a signed 4-byte number, so 2147483647 bytes is the most a frame can
    // describe.
    if (len2 > 0x7fffffff)
        storable_croak(cxt, "Can't store a frozen string of %lu bytes", (unsigned long)len2);
    // retrieve_hook croaks when an attach class comes with a list, so the store refuses to write
    // such an image.
    if (count > 1 && S_class_method(pkg, "STORABLE_attach"))
        storable_croak(cxt, "Freeze cannot return references if %s class is using STORABLE_attach", classname);

    // Each unseen sub-object is written inline behind a flags byte with HOOK_SUBOBJECT. For a hash
    // with two new ones the bytes are STO_HOOK, 0x42, first value, 0x42, second value, then the
    // final flags without 0x40, which end the reader's loop. The opcode and the tied kind byte go
    // out once, before the first.
    bool recursed = false;
    for (I32 i = 1; i < count; i++) {
        SV *const rsv = AvARRAY(av)[i];
        if (!SvROK(rsv))
            storable_croak(cxt, "Item #%d returned by STORABLE_freeze for %s is not a reference", (int)i, classname);
        SV *const xsv = SvRV(rsv);
        UV fetched = storable_seen_fetch(cxt, xsv);
        if (!fetched) {
            if (!recursed) {
                PUTC(STO_HOOK);
                PUTC(obj_type | HOOK_SUBOBJECT);
                if (obj_type == 3)
                    PUTC(eflags);
                recursed = true;
            } else {
                PUTC(obj_type | HOOK_SUBOBJECT);
            }
            const int ret = store(cxt, xsv);
            if (ret)
                return ret;
            // store() should have entered the value in the seen table; without an entry there is
            // no tag to put in the list.
            fetched = storable_seen_fetch(cxt, xsv);
            if (!fetched)
                storable_croak(cxt, "Could not serialize item #%d from hook in %s", (int)i, classname);
            // The seen table is keyed by address and holds no references. If a value the hook made
            // just for this call were freed, a later value could reuse its address and be taken
            // for it.
            Tarn_av_push(cxt->hook_kept, SvREFCNT_inc(xsv));
        }
        // The slot now holds the tag instead of the reference. The table keeps tag + 1, so a
        // fetched 5 becomes tag 4.
        Tarn_av_store(av, i, Tarn_newSViv((IV)fetched - 1));
    }

    I32 classnum;
    int flags = obj_type;
    // Must come after the sub-objects, because storing them can number classes too and the reader
    // assigns numbers in the order the names appear. A new class gets its number here but is
    // written by name; HOOK_LONG_CLASS then describes the name's length, otherwise the size of the
    // number.
    if (known_class(cxt, classname, len, &classnum)) {
        flags |= HOOK_CLASS_BY_INDEX;
        if (classnum > 255)
            flags |= HOOK_LONG_CLASS;
    } else if (len > 255) {
        flags |= HOOK_LONG_CLASS;
    }
    if (len2 > 255)
        flags |= HOOK_LONG_STRING;
    if (count > 1)
        flags |= HOOK_HAS_LIST;
    // The list holds count - 1 tags, so a count of 256 means 255 tags and still fits the one-byte
    // form.
    if (count > 256)
        flags |= HOOK_LONG_LIST;

    // After sub-objects the opcode and the tied kind byte are already out, so only the closing
    // flags byte is left to write.
    if (recursed) {
        PUTC(flags);
    } else {
        PUTC(STO_HOOK);
        PUTC(flags);
        if (obj_type == 3)
            PUTC(eflags);
    }
    if (flags & HOOK_CLASS_BY_INDEX) {
        if (flags & HOOK_LONG_CLASS)
            WRITE_I32(classnum);
        else
            PUTC(classnum);
    } else {
        if (flags & HOOK_LONG_CLASS)
            WRITE_I32(len);
        else
            PUTC((int)len);
        WRITE(classname, len);
    }
    if (flags & HOOK_LONG_STRING)
        WRITE_I32(len2);
    else
        PUTC((int)len2);
    WRITE(frozen, len2);
    if (flags & HOOK_HAS_LIST) {
        if (flags & HOOK_LONG_LIST)
            WRITE_I32(count - 1);
        else
            PUTC(count - 1);
        for (I32 i = 1; i < count; i++)
            WRITE_I32(SvIVX(AvARRAY(av)[i]));
    }

    // The object behind the tie follows the frame as a value of its own. The magic letter depends
    // on the container, matching the choice made for eflags; magic without an object is stored as
    // a fresh undef.
    if (obj_type == 3) {
        const int letter = SvTYPE(sv) == SVt_PVHV || SvTYPE(sv) == SVt_PVAV ? TARN_MAGIC_tied : TARN_MAGIC_tiedscalar;
        MAGIC *const mg = Tarn_mg_find(sv, letter);
        if (!mg)
            storable_croak(cxt, "No magic '%c' found while storing ref to tied %s with hook", letter,
                           SvTYPE(sv) == SVt_PVHV ? "hash" : SvTYPE(sv) == SVt_PVAV ? "array" : "scalar");
        return store(cxt, mg->mg_obj ? mg->mg_obj : Tarn_sv_2mortal(Tarn_newSV(0)));
    }
    return 0;
}

/* ---- Reading a hook frame ---- */

SV *retrieve_hook(struct storable_cxt *cxt, const char *)
{
    int flags;
    GETC(flags);
    // The kind comes from the first flags byte and is kept, while flags itself is read again after
    // each sub-object.
    const int obj_type = flags & HOOK_KIND_MASK;
    int tie_letter = 0;
    SV *sv;
    switch (obj_type) {
    case 0:
        sv = Tarn_newSV(0);
        break;
    case 1:
        sv = MUTABLE_SV(Tarn_newAV());
        break;
    case 2:
        sv = MUTABLE_SV(Tarn_newHV());
        break;
    default: {
        int extra;
        GETC(extra);
        if (extra == HOOK_TIED_SCALAR) {
            sv = Tarn_newSV(0);
            tie_letter = TARN_MAGIC_tiedscalar;
        } else if (extra == HOOK_TIED_ARRAY) {
            sv = MUTABLE_SV(Tarn_newAV());
            tie_letter = TARN_MAGIC_tied;
        } else if (extra == HOOK_TIED_HASH) {
            sv = MUTABLE_SV(Tarn_newHV());
            tie_letter = TARN_MAGIC_tied;
        } else {
            // A kind byte other than the three tied ones goes to the error reader before any value
            // has been made or given a tag.
            return sv_retrieve[STO_ERROR](cxt, nullptr);
        }
        break;
    }
    }
    // The empty value takes its tag before the sub-objects take theirs, so that they can refer
    // back to it. No class is passed because the name has not been read yet; blessing happens
    // further down. From here on seen_values owns sv, and the early returns need not free it.
    if (!storable_seen(cxt, sv, nullptr))
        return nullptr;

    // The values read here are not used directly: seen_values keeps them, and the tag list below
    // picks them out. The byte that ends the loop carries the class, string and list bits.
    while (flags & HOOK_SUBOBJECT) {
        if (!retrieve(cxt, nullptr))
            return nullptr;
        GETC(flags);
    }

    const char *classname;
    if (flags & HOOK_CLASS_BY_INDEX) {
        I32 idx;
        if (flags & HOOK_LONG_CLASS) {
            READ_I32(idx);
        } else {
            int c;
            GETC(c);
            idx = c;
        }
        // The number comes from the image, so a negative or unknown one must croak rather than
        // yield a name.
        SV **const svp = idx >= 0 ? Tarn_av_fetch(cxt->class_names, idx, 0) : nullptr;
        if (!svp)
            storable_croak(cxt, "Class name #%ld should have been seen already", (long)idx);
        classname = SvPVX(*svp);
    } else {
        I32 len;
        if (flags & HOOK_LONG_CLASS) {
            READ_I32(len);
        } else {
            int c;
            GETC(c);
            len = c;
        }
        SV *const name = storable_read_name(cxt, len);
        if (!name)
            return nullptr;
        // Names are numbered in order of appearance, in step with the writer's known_class. On
        // success class_names owns the string, which keeps classname valid to the end of the
        // function; on failure it is released here.
        const I64 idx = cxt->class_count++;
        if (idx > (I64)I32_MAX || !Tarn_av_store(cxt->class_names, (I32)idx, name)) {
            SvREFCNT_dec(name);
            return nullptr;
        }
        classname = SvPVX(name);
    }

    I32 len2;
    if (flags & HOOK_LONG_STRING) {
        READ_I32(len2);
    } else {
        int c;
        GETC(c);
        len2 = c;
    }
    if (!storable_count_ok(cxt, len2, 1, "frozen string length"))
        return nullptr;
    SV *const frozen = storable_read_string(cxt, len2);
    if (!frozen)
        return nullptr;
    // Mortal from here on, so the many returns and croaks below do not leak it.
    Tarn_sv_2mortal(frozen);

    AV *av = nullptr;
    if (flags & HOOK_HAS_LIST) {
        I32 n;
        if (flags & HOOK_LONG_LIST) {
            READ_I32(n);
        } else {
            int c;
            GETC(c);
            n = c;
        }
        // Each tag takes 4 bytes: in a memory image a count of 1000 needs 4000 bytes left.
        // Checking first keeps a bogus count from sizing the array.
        if (!storable_count_ok(cxt, n, 4, "hook list count"))
            return nullptr;
        if (n > 0) {
            av = MUTABLE_AV(Tarn_sv_2mortal(MUTABLE_SV(Tarn_newAV())));
            Tarn_av_extend(av, n);
            // Tags go to slots 1 to n, leaving slot 0 for the frozen string, which is the layout
            // scalar_call expects.
            for (I32 i = 1; i <= n; i++) {
                I32 tag;
                READ_I32(tag);
                SV *xsv;
                // The tag recorded for undef stands for the shared undef value, so it is answered
                // without going through seen_values.
                if (tag == cxt->undef_tag) {
                    xsv = &TL_sv_undef;
                } else {
                    SV **const svp = tag >= 0 ? Tarn_av_fetch(cxt->seen_values, tag, 0) : nullptr;
                    if (!svp)
                        storable_croak(cxt, "Object #%ld should have been retrieved already", (long)tag);
                    xsv = *svp;
                }
                // The array releases its elements when it is freed, so it needs a reference of its
                // own beside the one seen_values holds.
                Tarn_av_store(av, i, SvREFCNT_inc(xsv));
            }
        }
    }

    HV *const stash = Tarn_gv_stashpv(classname, GVarg_ADD);
    {
        // Blessing works through a reference, so a temporary one is made without counting it. It
        // must be emptied before it is freed, or freeing it would drop the reference that
        // seen_values owns.
        SV *const rv = Tarn_newRV_noinc(sv);
        Tarn_sv_bless(rv, stash);
        SvRV_set(rv, nullptr);
        SvROK_off(rv);
        SvREFCNT_dec(rv);
    }
    const int cloning = (int)(cxt->operation & CXT_CLONING);

    // Attach takes precedence over thaw. It is called with the class name instead of an object and
    // must build the object itself; anything but a reference to an object of that class or a
    // derived one croaks.
    CV *const attach = S_class_method(stash, "STORABLE_attach");
    if (attach) {
        if (av)
            storable_croak(cxt, "STORABLE_attach called with unexpected references");
        AV *const args = MUTABLE_AV(Tarn_sv_2mortal(MUTABLE_SV(Tarn_newAV())));
        Tarn_av_store(args, 0, SvREFCNT_inc(frozen));
        SV *const attached = scalar_call(Tarn_sv_2mortal(Tarn_newSVpv(classname, 0)),
                                         Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(attach))), cloning, args, G_SCALAR);
        if (attached && SvROK(attached) && Tarn_sv_derived_from(attached, classname)) {
            /* Not a value of the image: the context holds it until the retrieve is done. */
            Tarn_av_push(cxt->hook_kept, SvREFCNT_inc(SvRV(attached)));
            return SvRV(attached);
        }
        storable_croak(cxt, "STORABLE_attach did not return a %s object", classname);
    }

    SV *hook = pkg_can(cxt->hook_cache, stash, "STORABLE_thaw");
    if (!hook) {
        /* A class name from an image is loaded as a module only when it is a package name, never a path. */
        if (!storable_valid_package(classname))
            storable_croak(cxt, "No STORABLE_thaw defined for objects of class %s (not a package name to require)",
                           classname);
        Tarn_load_module(TARN_LOADMOD_NOIMPORT, Tarn_newSVpv(classname, 0), nullptr);
        // The failed lookup above left an undef entry in the cache. Without removing it, the
        // second pkg_can would answer null even if the module just loaded defines the hook.
        pkg_uncache(cxt->hook_cache, stash, "STORABLE_thaw");
        hook = pkg_can(cxt->hook_cache, stash, "STORABLE_thaw");
        if (!hook)
            storable_croak(cxt, "No STORABLE_thaw defined for objects of class %s (even after a \"require %s;\")",
                           classname, classname);
    }
    if (!av)
        av = MUTABLE_AV(Tarn_sv_2mortal(MUTABLE_SV(Tarn_newAV())));
    // Thaw gets a reference to the blessed, still empty value and fills it in place, so its return
    // value is discarded.
    Tarn_av_store(av, 0, SvREFCNT_inc(frozen));
    (void)scalar_call(Tarn_sv_2mortal(Tarn_newRV(sv)), hook, cloning, av, G_SCALAR | G_DISCARD);

    // The tie object comes last in the image and is attached only after thaw has run, so the hook
    // works on the plain container. A scalar is upgraded first so that it can carry magic.
    if (obj_type == 3) {
        SV *const obj = retrieve(cxt, nullptr);
        if (!obj)
            return nullptr;
        if (tie_letter == TARN_MAGIC_tiedscalar)
            SvUPGRADE(sv, SVt_PVMG);
        else if (SvTYPE(sv) == SVt_PVAV)
            AvREAL_off(MUTABLE_AV(sv));
        Tarn_sv_magic(sv, obj, tie_letter, nullptr, 0);
    }
    return sv;
}
