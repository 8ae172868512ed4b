// regcomp_parse.cpp: the pattern parser's upper levels: groups and the whole pattern (alternatives, group
// kinds, verbs, flag groups, recursion, code groups, conditionals), alternatives, quantified pieces, group
// names and named sequences. Both passes run the same code; the emitters tell them apart.
#include "regengine.h"

// Declared ahead because parsing is recursive: Tarn_reg and S_reg_conditional both call it while
// being defined before it. A null result is an error or a refused parse for those two callers;
// they pass the null straight up.
static regnode *S_regbranch(RExC_state_t *state, I32 *flagp, I32 first, U32 depth);

/* The character at the parse position, or NUL at the end of the text. */
static char S_peek(const RExC_state_t *state)
{
    // A NUL inside the pattern gives the same result as the end of the text, so code that must
    // tell them apart compares parse with end itself, as the steps before Tarn_nextchar in
    // S_reg_conditional do.
    return state->parse < state->end ? *state->parse : '\0';
}

/* A decimal number at the parse position, moved past. */
static I32 S_scan_decimal(RExC_state_t *state)
{
    // Tarn_reg_decimal takes the position by value and cannot move it, so the loop does the
    // moving. With no digit at the position nothing is consumed, and the caller's next check of
    // the following character sees it unchanged.
    const I32 n = Tarn_reg_decimal(state->parse, state->end);
    while (state->parse < state->end && isDIGIT(*state->parse))
        state->parse++;
    return n;
}


/* The first group number recorded under a name (its number-list scalar). */
static I32 S_first_group_of(SV *sv_dat)
{
    // The scalar's string buffer is an array of I32 and its integer value is the count of entries.
    // S_record_group_name appends in opening order, so entry 0 is the group that opened first. A
    // null scalar or an empty list gives 0.
    return sv_dat && SvIVX(sv_dat) > 0 ? ((const I32 *)(const void *)SvPVX(sv_dat))[0] : 0;
}

/* A new "S" slot holding one more reference to sv; its index. Emit pass only. */
static U32 S_add_sv_slot(RExC_state_t *state, SV *sv)
{
    // The slot owns the reference added here, so a mortal passed in may die at the end of its
    // scope without leaving the program with a dangling pointer. A null sv leaves a null slot.
    const U32 n = Tarn_add_data(state, 1, "S");
    state->rxi->data_slots->data[n] = sv ? SvREFCNT_inc(sv) : nullptr;
    return n;
}

// The name is scanned in every mode, so even REG_RSN_RETURN_NULL moves the parse position past it.
// If no identifier starts here the position stays put, and callers detect an empty name by
// comparing parse with the start they saved. References use REG_RSN_RETURN_DATA in the emit pass
// alone, since a name may be defined later in the pattern and the table is complete only after
// sizing.
SV *Tarn_reg_scan_name(RExC_state_t *state, U32 mode)
{
    char *const name_start = state->parse;
    const char *const e = state->end;
    if (UTF(state) && !IN_BYTES) {
        if (state->parse < e) {
            const U8 *const p = (const U8 *)state->parse;
            // A byte that passes isIDFIRST starts a name directly. A multi-byte character may
            // start one if it can continue an identifier and is not a digit, which keeps names
            // from beginning with a non-ASCII digit.
            if (isIDFIRST(*p) || (!UTF8_IS_INVARIANT(*p) && Tarn_is_utf8_idcont(p) && !Tarn_is_utf8_digit(p))) {
                do {
                    const STRLEN skip = UTF8SKIP(state->parse);
                    // The step is cut to the bytes left, so a character whose lead byte promises
                    // more than the text holds cannot carry parse beyond end.
                    state->parse += (STRLEN)(e - state->parse) < skip ? (STRLEN)(e - state->parse) : skip;
                } while (state->parse < e
                         && (UTF8_IS_INVARIANT(*state->parse) ? isALNUM(*state->parse)
                                                              : Tarn_is_utf8_alnum((const U8 *)state->parse)));
            }
        }
    } else if (state->parse < e && isIDFIRST(*state->parse)) {
        do
            state->parse++;
        while (state->parse < e && isALNUM(*state->parse));
    }
    switch (mode) {
    case REG_RSN_RETURN_NULL:
        return nullptr;
    case REG_RSN_RETURN_NAME:
        return Tarn_sv_2mortal(
            Tarn_newSVpvn_flags(name_start, (STRLEN)(state->parse - name_start), UTF(state) ? SVf_UTF8 : 0));
    case REG_RSN_RETURN_DATA: {
        if (!state->paren_names)
            Tarn_reg_fail_marked(state, state->parse, "Reference to nonexistent named group");
        // A negative key length is the hash interface's way to mark a UTF-8 key.
        // S_record_group_name uses the same convention when it stores, and the two must agree or a
        // non-ASCII name would not be found.
        SV **const svp = hv_fetch(state->paren_names, name_start,
                                  UTF(state) ? -(I32)(state->parse - name_start) : (I32)(state->parse - name_start), 0);
        // The integer flag is what marks a usable number list, so S_record_group_name must leave
        // it set on each scalar it fills.
        if (!svp || !*svp || !SvIOK(*svp))
            Tarn_reg_fail_marked(state, state->parse, "Reference to nonexistent named group");
        return *svp;
    }
    default:
        Tarn_croak("panic: bad flag in reg_scan_name");
    }
}

/* Records group parno under the name (sizing pass): once per number, in opening order. */
static void S_record_group_name(RExC_state_t *state, SV *svname, I32 parno)
{
    // A list scalar holds the group numbers as raw I32 values in its string part and their count
    // in its integer part. For (?<a>x)(?<a>y) as the first two groups, the entry for "a" ends as
    // the numbers 1 and 2 with count 2.
    if (!svname)
        Tarn_croak("panic: reg_scan_name returned NULL");
    if (!state->paren_names)
        state->paren_names = (HV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVHV));
    STRLEN len;
    const char *const name = Tarn_sv_2pv_flags(svname, &len, 0);
    // The last argument asks for the entry to be created if absent; a fresh entry is recognized
    // just below by its null type.
    SV **const svp = hv_fetch(state->paren_names, name, SvUTF8(svname) ? -(I32)len : (I32)len, 1);
    if (!svp)
        Tarn_croak("panic: paren_name hash element allocation failed");
    SV *const sv_dat = *svp;
    if (SvTYPE(sv_dat) == SVt_NULL) {
        // The type must hold a string and an integer at once. The integer flag is switched on
        // after the string is stored, because storing a string makes the scalar string-only.
        SvUPGRADE(sv_dat, SVt_PVNV);
        Tarn_sv_setpvn(sv_dat, (const char *)&parno, sizeof(I32));
        SvIOK_on(sv_dat);
        SvIV_set(sv_dat, 1);
        return;
    }
    const I32 count = (I32)SvIVX(sv_dat);
    const I32 *const nums = (const I32 *)(const void *)SvPVX(sv_dat);
    // The same name can meet the same number twice under a branch reset: in (?|(?<a>x)|(?<a>y))
    // both groups have one number, which must be listed once.
    for (I32 i = 0; i < count; i++)
        if (nums[i] == parno)
            return;
    // Growing may move the buffer, so nums must not be used after this call. With count 2 the new
    // number goes to bytes 8 to 11 and the length becomes 12; the extra byte requested is room for
    // a terminator.
    char *const buf = Tarn_sv_grow(sv_dat, (STRLEN)(count + 1) * sizeof(I32) + 1);
    memcpy(buf + (STRLEN)count * sizeof(I32), &parno, sizeof(I32));
    SvCUR_set(sv_dat, (STRLEN)(count + 1) * sizeof(I32));
    SvIV_set(sv_dat, count + 1);
}

/* (*VERB) and (*VERB:ARG); the parse position is at the "*". */
static regnode *S_reg_verb(RExC_state_t *state, I32 *flagp)
{
    // The name runs to ":" or ")", and an argument runs to the first ")" after it, with no escapes
    // or nesting, so an argument cannot contain ")". Both texts stay in the pattern and are
    // delimited by length, not by a NUL.
    char *const start_verb = ++state->parse;
    while (state->parse < state->end && *state->parse != ':' && *state->parse != ')')
        state->parse++;
    const int verb_len = (int)(state->parse - start_verb);
    char *start_arg = nullptr;
    int arg_len = 0;
    if (S_peek(state) == ':') {
        start_arg = ++state->parse;
        while (state->parse < state->end && *state->parse != ')')
            state->parse++;
        if (state->parse >= state->end)
            Tarn_reg_fail_marked(state, state->parse, "Unterminated verb pattern argument");
        arg_len = (int)(state->parse - start_arg);
        // An empty argument, as in (*PRUNE:), counts as none, so (*MARK:) is refused for want of
        // its mandatory argument.
        if (!arg_len)
            start_arg = nullptr;
    } else if (state->parse >= state->end) {
        Tarn_reg_fail_marked(state, state->parse, "Unterminated verb pattern");
    }
    // The empty name is the short form of MARK: (*:here) has verb_len 0 and selects it. It also
    // catches "(*)", which then fails because the argument is mandatory.
    static const struct {
        const char *name;
        U8 op;
        bool mandatory;
    } verbs[] = {
        {"ACCEPT", ACCEPT, false}, {"COMMIT", COMMIT, false}, {"F", OPFAIL, false},   {"FAIL", OPFAIL, false},
        {"MARK", MARKPOINT, true}, {"", MARKPOINT, true},     {"PRUNE", PRUNE, false}, {"SKIP", SKIP, false},
        {"THEN", CUTGROUP, false},
    };
    int which = -1;
    // The lengths are compared first, so memcmp stays within both strings and "F" does not match
    // "FAIL". The names are distinct, so at most one entry matches.
    for (int i = 0; i < (int)(sizeof verbs / sizeof verbs[0]); i++)
        if ((int)strlen(verbs[i].name) == verb_len && !memcmp(verbs[i].name, start_verb, (size_t)verb_len))
            which = i;
    if (which < 0)
        Tarn_reg_fail_markedf(state, state->parse + 1, "Unknown verb pattern '%.*s'", verb_len, start_verb);
    const U8 op = verbs[which].op;
    regnode *ret;
    if (op == OPFAIL) {
        if (start_arg)
            Tarn_reg_fail_markedf(state, state->parse, "Verb pattern '%.*s' may not have an argument", verb_len,
                                  start_verb);
        ret = Tarn_reg_node(state, OPFAIL);
    } else {
        // Inside capture groups ACCEPT carries the number of the outermost open one. In
        // ((a)(*ACCEPT)b) that is 1: closing group 2 leaves nestroot alone. Since nestroot is set
        // in the emit pass, the sizing pass sees 0 here, and an argument to such an ACCEPT is
        // refused in the emit pass.
        const U32 internal = op == ACCEPT ? (U32)state->nestroot : 0;
        if (op == CUTGROUP)
            state->seen |= SEEN_CUTGROUP;
        if (start_arg && internal)
            Tarn_reg_fail_markedf(state, state->parse, "Verb pattern '%.*s' may not have an argument", verb_len,
                                  start_verb);
        if (verbs[which].mandatory && !start_arg)
            Tarn_reg_fail_markedf(state, state->parse, "Verb pattern '%.*s' has a mandatory argument", verb_len,
                                  start_verb);
        ret = Tarn_reganode(state, op, internal);
        if (!internal) {
            if (PASS2(state)) {
                if (start_arg) {
                    // The node's argument becomes the slot index of a private copy of the text,
                    // and flags 0 says that the index is valid. Flags 1 in the other branch says
                    // there is no argument, so the 0 already in the node must not be taken for
                    // slot 0.
                    ARG_SET(ret, S_add_sv_slot(state, Tarn_sv_2mortal(Tarn_newSVpvn(start_arg, (STRLEN)arg_len))));
                    ret->flags = 0;
                } else {
                    ret->flags = 1;
                }
            }
            state->seen |= SEEN_VERBARG;
        }
    }
    *flagp = 0;
    Tarn_nextchar(state);
    return ret;
}

/* (?N) (?+N) (?-N), and the named forms once their number is known: a GOSUB to the group. */
static regnode *S_reg_recursion(RExC_state_t *state, I32 num, I32 *flagp)
{
    // The node takes one unit beyond what Tarn_reganode reserves, for a second argument. The
    // sizing branch counts it with size++ and the emit branch steps over it with emit++; the two
    // must stay equal or the nodes that follow would not fit the space measured.
    regnode *const ret = Tarn_reganode(state, GOSUB, (U32)num);
    if (SIZE_ONLY(state)) {
        state->size++;
        state->recurse_seen++;
    } else {
        // The check waits for the emit pass because the pattern may call a group that opens later,
        // and the total is known only after sizing.
        if (num > (I32)state->rx->group_count)
            Tarn_reg_fail_marked(state, state->parse, "Reference to nonexistent group");
        if (state->emit >= state->emit_bound)
            Tarn_croak("panic: reg_node overrun trying to emit %d", (int)GOSUB);
        // The second argument is this call's index in state->recurse, the list of GOSUB nodes. The
        // sizing pass counts the calls in recurse_seen, and the emit pass fills the list in order.
        ARG2L_SET(ret, state->recurse_count);
        state->recurse[state->recurse_count++] = ret;
        state->emit++;
    }
    // Tarn_reg looks at this bit when deciding whether to record the opening and closing nodes of
    // groups. F_POSTPONED tells S_regpiece that the width is unknown here, which suppresses its
    // null-string warning.
    state->seen |= SEEN_RECURSE;
    *flagp |= F_POSTPONED;
    Tarn_nextchar(state);
    return ret;
}

/* The slot of names that holds the variable name visible at seq: its own, or else one captured from outside. */
static SSize_t S_unit_slot_of(AV *names, SV *name, U32 seq)
{
    // Slot 0 is never examined, so 0 can mean "not found". The scan goes from the newest slot
    // down, so an inner redeclaration of a name is met before the outer one.
    SSize_t captured = 0;
    for (SSize_t j = AvFILLp(names); j > 0; j--) {
        SV *const n = AvARRAY(names)[j];
        if (!n || n == &TL_sv_undef || !SvPOK(n) || SvCUR(n) != SvCUR(name) ||
            memcmp(SvPVX(n), SvPVX(name), SvCUR(n)) != 0)
            continue;
        // A captured name has no visibility range to test, so the first one met is kept as a
        // fallback while the search goes on for a variable of the unit's own.
        if (SvFAKE(n)) {
            if (!captured)
                captured = j;
        } else if (seq > COP_SEQ_RANGE_LOW(n) && seq <= COP_SEQ_RANGE_HIGH(n)) {
            // Visibility is open at the low end and closed at the high end: a name with range 5 to
            // 9 is found for seq 6 through 9, but not for 5. It wins even if a captured name was
            // met earlier.
            return j;
        }
    }
    return captured;
}

/* The variables of the enclosing unit that a code block uses (the captured names of its pad), as triples:
   the block's slot, the unit's slot and the unit's name of it. When the block runs, these slots take the
   instances of the running call of the unit, so that the block sees the variables of the call, loop pass or
   closure it runs in. */
static AV *S_code_block_lexicals(AV *block_names)
{
    // The caller owns the returned array, which is empty when there is no enclosing unit or
    // nothing is captured. While source is being compiled, the unit is the one under construction
    // and the sequence is the compiler's current maximum; at run time both come from the code now
    // running.
    AV *const map = Tarn_newAV();
    const bool compiling = TL_curcop == &TL_compiling;
    CV *const unit = compiling ? TL_compcv : Tarn_find_runcv(nullptr);
    if (!unit || !CvPADLIST(unit))
        return map;
    AV *const names = PadlistNAMES(CvPADLIST(unit));
    const U32 seq = compiling ? TL_cop_seqmax : TL_curcop->cop_seq;
    for (SSize_t i = 1; i <= AvFILLp(block_names); i++) {
        SV *const name = AvARRAY(block_names)[i];
        // Unused slots, the block's own variables and "our" names are skipped. An "our" name
        // stands for a package variable, so it has no per-call instance to hand over.
        if (!name || name == &TL_sv_undef || !SvPOK(name) || !SvFAKE(name) || SvPAD_OUR(name))
            continue;
        const SSize_t j = S_unit_slot_of(names, name, seq);
        if (!j)
            continue;
        Tarn_av_push(map, Tarn_newSViv((IV)i));
        Tarn_av_push(map, Tarn_newSViv((IV)j));
        // The name is shared with the unit's pad, so the array takes its own reference; the two
        // integers before it are new scalars that the array takes over.
        Tarn_av_push(map, SvREFCNT_inc(AvARRAY(names)[j]));
    }
    return map;
}

/* A code block takes the variables of the enclosing code when it runs, not when it is compiled: the closure
   warnings of its compile ("not available", "will not stay shared") would be false, so the category is off
   for it until the scope ends. */
static void S_quiet_closure_warnings(void)
{
    // The warnings field may hold a special marker instead of a bit field, so the markers are
    // sorted out before anything is read through it. With the default marker and the global
    // warnings switch off, or with no warnings at all, there is nothing to silence. The caller
    // must have opened a scope, since the change is undone when that scope ends.
    WARNBITS *const w = TL_compiling.cop_warnings;
    if (w == pWARN_NONE || (w == pWARN_STD && !(TL_dowarn & 1)))
        return;
    const bool all = w == pWARN_STD || w == pWARN_ALL;
    const STRLEN len = all ? WARNsize : WARNBITS_LEN(w);
    // A fresh copy is changed rather than the current bit field, which other code compiled under
    // the same settings may share. For the two "everything on" markers the copy starts from the
    // full set.
    WARNBITS *const quiet =
        Tarn_new_warnings_bitfield(pWARN_NONE, all ? WARN_ALLstring : (const char *)WARNBITS_BYTES(w), len);
    // Each category has two adjacent bits, and both are cleared. For a category numbered 5 the bit
    // is 10, so byte 1 is masked with the inverse of 3 << 2. The bytes begin after the leading
    // element of the block, hence quiet + 1.
    const unsigned bit = 2 * (unsigned)WARN_CLOSURE;
    // A copied field can be shorter than the category's position; then there is no bit to clear,
    // and writing would run past the allocation.
    if (bit / 8 < len)
        ((U8 *)(quiet + 1))[bit / 8] &= (U8) ~(3u << (bit % 8));
    // The old pointer must be saved before it is replaced, so that the LEAVE in S_reg_code brings
    // it back.
    SAVECOPWARNINGS(&TL_compiling);
    TL_compiling.cop_warnings = quiet;
}

/* (?{code}) and (??{code}); the parse position is just after the "{". */
static regnode *S_reg_code(RExC_state_t *state, bool is_logical, I32 *flagp)
{
    // The end of the code is found by counting braces, not by parsing the code. A backslash hides
    // the next character from the count, but braces in strings or comments do count, so an
    // unbalanced one there must be escaped.
    char *const code_start = state->parse;
    int count = 1;
    while (count && state->parse < state->end) {
        const char c = *state->parse;
        if (c == '\\' && state->parse + 1 < state->end)
            state->parse++;
        else if (c == '{')
            count++;
        else if (c == '}')
            count--;
        state->parse++;
    }
    if (count || S_peek(state) != ')')
        Tarn_reg_fail_marked(state, state->parse, "Sequence (?{...}) not terminated or not {}-balanced");
    // The loop stops just after the closing brace, so one is taken off. In (?{ab}) parse ends 3
    // past code_start and the length is 2.
    const STRLEN code_len = (STRLEN)(state->parse - 1 - code_start);
    U32 n = 0;
    /* zero-width: the code must run, so no check substring may decide the match alone */
    state->seen_zerolen++;
    state->seen |= SEEN_EVAL;
    // The permission and taint checks run in the sizing pass, before the other branch compiles any
    // of the code. At run time a code group is refused once their number exceeds TL_reginterp_cnt;
    // in source being compiled that limit does not apply.
    if (SIZE_ONLY(state)) {
        state->seen_evals++;
        if (state->seen_evals > TL_reginterp_cnt && TL_curcop != &TL_compiling)
            Tarn_reg_fail_short(state, "Eval-group not allowed at runtime, use matchkit 'eval'");
        if (TL_tainting && TL_tainted)
            Tarn_reg_fail_short(state, "Eval-group in insecure regular expression");
        if (TL_curcop == &TL_compiling)
            TL_cv_has_eval = true;
    } else {
        SV *const code = Tarn_sv_2mortal(Tarn_newSVpvn(code_start, code_len));
        OP *rop;
        AV *pad;
        // The scope bounds the saved matching context and the silenced warnings, so both are back
        // in place before the parser goes on with the pattern.
        ENTER;
        Tarn_save_matchkit_context();
        S_quiet_closure_warnings();
        /* The compile gives the first op and hands the root (made a null op) back through its second
           argument. */
        AV *block_names;
        OP *const sop = Tarn_sv_compile_2op_names(code, &rop, "matchkit", &pad, &block_names);
        OpREFCNT_set(rop, 1);
        LEAVE;
        // The four letters match the four slots filled below, in order: first op, root, pad,
        // variable map. The EVAL node keeps the index of the first, and the rest are found by
        // offset, so the order must not change. In the sizing pass n stays 0, as the argument's
        // value does not affect the size.
        n = Tarn_add_data(state, 4, "nopS");
        state->rxi->data_slots->data[n] = sop;
        state->rxi->data_slots->data[n + 1] = rop;
        state->rxi->data_slots->data[n + 2] = pad;
        state->rxi->data_slots->data[n + 3] = S_code_block_lexicals(block_names);
        // The map refers to the unit's names and to plain integers, not to this array, so the
        // array can be released once the map is built.
        SvREFCNT_dec(block_names);
    }
    Tarn_nextchar(state);
    if (is_logical) {
        regnode *const ret = Tarn_reg_node(state, LOGICAL);
        if (PASS2(state))
            ret->flags = 2;
        Tarn_regtail(state, ret, Tarn_reganode(state, EVAL, n));
        *flagp |= F_POSTPONED;
        return ret;
    }
    return Tarn_reganode(state, EVAL, n);
}

/* The condition and branches of (?(condition)yes|no); the parse position is after "(?(". */
static regnode *S_reg_conditional(RExC_state_t *state, I32 *flagp, U32 depth)
{
    // The nodes come out as condition, IFTHEN, yes branch, LONGJMP, then for a two-way switch a
    // second IFTHEN with the no branch, then TAIL. The first IFTHEN links to the second one, or to
    // TAIL, which is where a false condition goes.
    regnode *ret;
    bool is_define = false;
    bool check_paren = true;
    const char c = S_peek(state);
    if (c == '<' || c == '\'') {
        state->parse++;
        char *const name_start = state->parse;
        SV *const sv_dat = Tarn_reg_scan_name(state, SIZE_ONLY(state) ? REG_RSN_RETURN_NULL : REG_RSN_RETURN_DATA);
        // An empty name and a wrong closing mark are refused alike. The mark is ">" after "<" and
        // a quote after a quote.
        if (state->parse == name_start || S_peek(state) != (c == '<' ? '>' : c))
            Tarn_reg_fail_markedf(state, state->parse, "Sequence (?(%c... not terminated", c);
        state->parse++;
        ret = Tarn_reganode(state, NGROUPP, PASS2(state) ? S_add_sv_slot(state, sv_dat) : 0);
    } else if (c == '?') {
        const char d = state->parse + 1 < state->end ? state->parse[1] : '\0';
        if (d != '{' && d != '=' && d != '!' && d != '<')
            Tarn_reg_fail_marked(state, state->parse, "Sequence (? incomplete");
        ret = Tarn_reg_node(state, LOGICAL);
        if (PASS2(state))
            ret->flags = 1;
        I32 flag;
        // The parse position is at the "?", and the "(" before it is already consumed, so the
        // condition is parsed as an ordinary group with paren 1. That call also consumes the
        // condition's ")", which is why check_paren is turned off.
        regnode *const cond = Tarn_reg(state, 1, &flag, depth + 1);
        if (!cond)
            return nullptr;
        Tarn_regtail(state, ret, cond);
        check_paren = false;
    } else if (state->end - state->parse >= 6 && !memcmp(state->parse, "DEFINE", 6)) {
        ret = Tarn_reganode(state, DEFINEP, 0);
        state->parse += 6;
        is_define = true;
    } else if (c == 'R') {
        state->parse++;
        I32 parno = 0;
        if (S_peek(state) == '&') {
            state->parse++;
            SV *const sv_dat =
                Tarn_reg_scan_name(state, SIZE_ONLY(state) ? REG_RSN_RETURN_NULL : REG_RSN_RETURN_DATA);
            // Names are not resolved while sizing, so 0 stands in there; the node has the same
            // size whatever the number.
            parno = SIZE_ONLY(state) ? 0 : S_first_group_of(sv_dat);
        } else {
            parno = S_scan_decimal(state);
        }
        ret = Tarn_reganode(state, INSUBP, (U32)parno);
    } else if (c >= '1' && c <= '9') {
        ret = Tarn_reganode(state, GROUPP, (U32)S_scan_decimal(state));
    } else {
        Tarn_reg_fail_markedf(state, state->parse, "Unknown switch condition (?(%.2s", state->parse);
    }
    if (check_paren) {
        if (S_peek(state) != ')')
            Tarn_reg_fail_marked(state, state->parse, "Switch condition not recognized");
        Tarn_nextchar(state);
    }
    I32 flags;
    Tarn_regtail(state, ret, Tarn_reganode(state, IFTHEN, 0));
    regnode *br = S_regbranch(state, &flags, 1, depth + 1);
    if (!br)
        return nullptr;
    // The yes branch must end in a jump, because the no branch is laid out right behind it and
    // would otherwise be run next.
    Tarn_regtail(state, br, Tarn_reganode(state, LONGJMP, 0));
    if (flags & F_HASWIDTH)
        *flagp |= F_HASWIDTH;
    regnode *lastbr = nullptr;
    // The character is kept before parse moves on, since the decision between "|" and ")" is made
    // after the move. At the end of the text it is NUL, which falls through to the error below.
    char ch = S_peek(state);
    if (state->parse < state->end)
        Tarn_nextchar(state);
    if (ch == '|') {
        // A DEFINE body holds definitions to be called and is not run in place, so a second branch
        // would have no meaning.
        if (is_define)
            Tarn_reg_fail_marked(state, state->parse, "(?(DEFINE)....) does not allow branches");
        lastbr = Tarn_reganode(state, IFTHEN, 0);
        if (!S_regbranch(state, &flags, 1, depth + 1))
            return nullptr;
        Tarn_regtail(state, ret, lastbr);
        if (flags & F_HASWIDTH)
            *flagp |= F_HASWIDTH;
        ch = S_peek(state);
        if (state->parse < state->end)
            Tarn_nextchar(state);
    }
    if (ch != ')')
        Tarn_reg_fail_marked(state, state->parse, "Switch (?(condition)... contains too many branches");
    regnode *const ender = Tarn_reg_node(state, TAIL);
    Tarn_regtail(state, br, ender);
    if (lastbr) {
        Tarn_regtail(state, lastbr, ender);
        // The link of the second IFTHEN does not cover its contents, which start a chain of their
        // own; both must reach the common TAIL.
        Tarn_regtail(state, REGNODE_AFTER(lastbr), ender);
    } else {
        Tarn_regtail(state, ret, ender);
    }
    if (SIZE_ONLY(state))
        state->size++;
    return ret;
}

/* A flag group after "(?": the letters to set, "-", the letters to clear, then ":" or ")". Returns true for
   ":" (the rest is a non-capturing group); for ")" the flags hold for the rest of the enclosing group. */
static bool S_reg_flags(RExC_state_t *state, char *seqstart, char *after_paren)
{
    // The letters are collected first and applied together at the end, with clearing last, so
    // (?i-i) leaves case folding off. The parse position is on the first letter or on "-", as the
    // callers step back one character before the call.
    U32 posflags = 0, negflags = 0;
    U32 *flagsp = &posflags;
    // One bit per useless letter, so that a repeated letter warns once. "c" sets the "g" bit too,
    // because its message already names both. The bits are reset at "-", where the wording of the
    // message changes.
    enum { WASTED_O = 1, WASTED_G = 2, WASTED_C = 4 };
    U32 wasted = 0;
    for (;;) {
        if (state->parse >= state->end)
            Tarn_reg_fail_marked(state, after_paren, "Unmatched (");
        const char c = *state->parse;
        const bool neg = flagsp == &negflags;
        switch (c) {
        case 'i': *flagsp |= RXf_PMf_FOLD; break;
        case 'm': *flagsp |= RXf_PMf_MULTILINE; break;
        case 's': *flagsp |= RXf_PMf_SINGLELINE; break;
        case 'x': *flagsp |= RXf_PMf_EXTENDED; break;
        case 'p':
            if (neg) {
                if (SIZE_ONLY(state))
                    Tarn_reg_warn_marked(state, packWARN(WARN_REGEXP), state->parse + 1, "Useless use of (?-p)");
            } else {
                *flagsp |= RXf_PMf_KEEPCOPY;
            }
            break;
        case 'o':
        case 'g':
            // Warnings are given in the sizing pass alone; the emit pass reads the same letters
            // again and would repeat them.
            if (SIZE_ONLY(state) && !(wasted & (c == 'o' ? WASTED_O : WASTED_G))) {
                Tarn_reg_warn_marked(state, packWARN(WARN_REGEXP), state->parse + 1,
                                     "Useless (%s%c) - %suse /%c modifier", neg ? "?-" : "?", c, neg ? "don't " : "",
                                     c);
                wasted |= c == 'o' ? WASTED_O : WASTED_G;
            }
            break;
        case 'c':
            if (SIZE_ONLY(state) && !(wasted & WASTED_C)) {
                Tarn_reg_warn_marked(state, packWARN(WARN_REGEXP), state->parse + 1,
                                     "Useless (%sc) - %suse /gc modifier", neg ? "?-" : "?", neg ? "don't " : "");
                wasted |= WASTED_C | WASTED_G;
            }
            break;
        case '-':
            if (neg) {
                state->parse++;
                Tarn_reg_fail_markedf(state, state->parse, "Sequence (%.*s...) not recognized",
                                      (int)(state->parse - seqstart), seqstart);
            }
            flagsp = &negflags;
            wasted = 0;
            break;
        case ':':
        case ')':
            // For (?im-s) the first two bits are added and the third removed. The change lasts
            // until Tarn_reg restores the flags it saved on entry, at the ")" of the enclosing
            // group.
            state->flags = (state->flags | posflags) & ~negflags;
            Tarn_nextchar(state);
            return c == ':';
        default:
            state->parse++;
            Tarn_reg_fail_markedf(state, state->parse, "Sequence (%.*s...) not recognized",
                                  (int)(state->parse - seqstart), seqstart);
        }
        state->parse++;
    }
}

/* An alternation of single literal characters, as in "(?:a|b|c)", read from the parse position up to its
   ")" and written as the members of a bracketed class (closed by "]") into buf, so that it compiles to one
   class node instead of branches or a trie. Only characters that stand for themselves both in a pattern
   and in a class qualify; under /i, k and s stay out, since a class does not fold the two wide characters
   that fold to them. Returns where the ")" is, or null. */
#define SINGLE_ALT_MAX 64
// Alphanumerics are written first, then the other characters, then a hyphen, so that the hyphen
// cannot form a range. From "b|-|\.|a)" the buffer becomes "ba\.-]". Order among alternatives does
// not matter, since each matches exactly one character. On null the parse position is untouched
// and the group is parsed the usual way.
static char *S_single_char_alternation(const RExC_state_t *state, char *buf)
{
    const bool extended = (state->flags & RXf_PMf_EXTENDED) != 0;
    const bool fold = FOLD(state) != 0;
    // Under locale the case pairs are not known until run time, so such an alternation is left to
    // the ordinary branches.
    if (fold && LOC(state))
        return nullptr;
    char word[SINGLE_ALT_MAX], other[2 * SINGLE_ALT_MAX];
    int nword = 0, nother = 0, alternatives = 0;
    bool hyphen = false;
    char *p = state->parse;
    for (;;) {
        if (p >= state->end || alternatives >= SINGLE_ALT_MAX)
            return nullptr;
        const U8 c = (U8)*p;
        bool escaped = false;
        U8 ch = c;
        if (c == '\\') {
            if (p + 1 >= state->end)
                return nullptr;
            ch = (U8)p[1];
            // Just punctuation may follow a backslash: an escaped letter or digit can be a class,
            // an assertion or a back-reference. The backslash is kept in the output, so "\^" or
            // "\]" stays literal in the class.
            if (ch < 0x21 || ch > 0x7E || isALNUM(ch))
                return nullptr;
            escaped = true;
        } else if (isALNUM(c)) {
            if (fold && ((c | 0x20) == 'k' || (c | 0x20) == 's'))
                return nullptr;
        } else if (c == ' ' || c == '#') {
            // Under /x a space is skipped and "#" opens a comment, so neither stands for itself
            // there.
            if (extended)
                return nullptr;
        } else if (!strchr("!\"%',/;<>@`~&=:-", c) || c == 0) {
            // Metacharacters and bytes outside the list end the attempt. NUL has its own test
            // because strchr would find the string's terminator and accept it.
            return nullptr;
        }
        p += escaped ? 2 : 1;
        alternatives++;
        if (escaped) {
            other[nother++] = '\\';
            other[nother++] = (char)ch;
        } else if (isALNUM(ch)) {
            word[nword++] = (char)ch;
        } else if (ch == '-') {
            hyphen = true;
        } else {
            other[nother++] = (char)ch;
        }
        if (p < state->end && *p == ')')
            break;
        // Anything after the single character other than "|" or ")" means a longer alternative or
        // a quantifier, as in "ab|c" or "a*|b". An empty alternative is refused on the next round,
        // where ")" is not an accepted character.
        if (p >= state->end || *p != '|')
            return nullptr;
        p++;
    }
    // One character alone, as in (?:a), gains nothing from a class and is left to compile as a
    // literal.
    if (alternatives < 2)
        return nullptr;
    int n = 0;
    memcpy(buf + n, word, (size_t)nword);
    n += nword;
    memcpy(buf + n, other, (size_t)nother);
    n += nother;
    if (hyphen)
        buf[n++] = '-';
    /* a class opening with one of these would be read as a POSIX class */
    if (buf[0] == ':' || buf[0] == '=' || buf[0] == '.')
        return nullptr;
    buf[n++] = ']';
    buf[n] = 0;
    // At most two bytes are written per alternative, plus "]" and NUL: 130 for 64 escaped ones,
    // within the 194 that Tarn_reg provides.
    return p;
}

// Called with paren 0 for the whole pattern and 1 just after a "(". The group's opening then
// rewrites paren to its kind: ":" plain, "t" independent, "=" and "!" lookahead, "<" and ","
// lookbehind, 1 capturing. That value later selects the closing node and the wrapper. Null
// together with F_TRYAGAIN means the construct produced no node, as for a comment or (?i), and
// parsing goes on after it.
regnode *Tarn_reg(RExC_state_t *state, I32 paren, I32 *flagp, U32 depth)
{
    regnode *ret = nullptr;
    I32 parno = 0;
    I32 flags;
    const U32 oregflags = state->flags;
    bool have_branch = false, is_open = false;
    I32 freeze_paren = 0, after_freeze = 0;
    char *const after_paren = state->parse;
    *flagp = 0;
    REG_TRACE(0x1, my_trace_parse(state, depth, "reg ", nullptr));
    // The parser uses the C stack for each nested group, so the depth is bounded before a deeply
    // nested pattern can exhaust it.
    if (depth > REG_MAX_DEPTH)
        Tarn_reg_fail_marked(state, state->parse, "Pattern too complex: groups nested too deeply");

    if (paren) {
        if (S_peek(state) == '*')
            return S_reg_verb(state, flagp);
        if (S_peek(state) == '?') {
            char *const seqstart = state->parse;
            state->parse++;
            if (state->parse >= state->end)
                Tarn_reg_fail_marked(state, state->parse, "Sequence (? incomplete");
            const char c = *state->parse++;
            char term = 0;
            bool named_recursion = false;
            switch (c) {
            case '#':
                while (state->parse < state->end && *state->parse != ')')
                    state->parse++;
                if (state->parse >= state->end)
                    Tarn_reg_fail_short(state, "Sequence (?#... not terminated");
                Tarn_nextchar(state);
                *flagp = F_TRYAGAIN;
                return nullptr;
            case '$':
            case '@':
                Tarn_reg_fail_markedf(state, state->parse, "Sequence (?%c...) not implemented", c);
            case ':':
                paren = ':';
                break;
            case '>':
                paren = 't';
                break;
            case '=':
                paren = '=';
                state->seen_zerolen++;
                break;
            case '!':
                paren = '!';
                state->seen_zerolen++;
                // (?!) has an empty body, which always matches, so its negation always fails; one
                // OPFAIL node replaces the whole lookahead.
                if (S_peek(state) == ')') {
                    ret = Tarn_reg_node(state, OPFAIL);
                    Tarn_nextchar(state);
                    return ret;
                }
                break;
            case '<':
                if (S_peek(state) == '=' || S_peek(state) == '!') {
                    // The two lookbehinds share node types with the lookaheads; these codes keep
                    // them apart until the wrapper's flags are set near the end.
                    paren = *state->parse == '=' ? '<' : ',';
                    state->seen |= SEEN_LOOKBEHIND;
                    state->seen_zerolen++;
                    state->parse++;
                    break;
                }
                term = '>';
                break;
            case '\'':
                term = '\'';
                break;
            case 'P': {
                const char d = S_peek(state);
                // This steps over the character even when the text ended at the "P", so parse can
                // be one past end; the error branch brings it back before it quotes the text.
                state->parse++;
                if (d == '<')
                    term = '>';
                else if (d == '>')
                    named_recursion = true;
                else if (d == '=') {
                    /* (?P=name): a named back-reference */
                    char *const name_start = state->parse;
                    SV *const sv_dat =
                        Tarn_reg_scan_name(state, SIZE_ONLY(state) ? REG_RSN_RETURN_NULL : REG_RSN_RETURN_DATA);
                    if (state->parse == name_start || S_peek(state) != ')')
                        Tarn_reg_fail_markedf(state, state->parse, "Sequence %.3s... not terminated", seqstart);
                    const U32 num = PASS2(state) ? S_add_sv_slot(state, sv_dat) : 0;
                    state->sawback = 1;
                    ret = Tarn_reganode(state, (U8)(FOLD(state) ? (LOC(state) ? NREFFL : NREFF) : NREF), num);
                    *flagp |= F_HASWIDTH;
                    Tarn_nextchar(state);
                    return ret;
                } else {
                    if (state->parse > state->end)
                        state->parse = state->end;
                    Tarn_reg_fail_markedf(state, state->parse, "Sequence (%.*s...) not recognized",
                                          (int)(state->parse - seqstart), seqstart);
                }
                break;
            }
            case '&':
                named_recursion = true;
                break;
            case 'R':
            case '0':
                if (S_peek(state) != ')')
                    Tarn_reg_fail_short(state, "Sequence (?R) not terminated");
                ret = Tarn_reg_node(state, GOSTART);
                *flagp |= F_POSTPONED;
                Tarn_nextchar(state);
                return ret;
            case '+':
                if (!(S_peek(state) >= '1' && S_peek(state) <= '9'))
                    Tarn_reg_fail_marked(state, state->parse, "Illegal pattern");
                break;
            case '-':
                if (S_peek(state) >= '1' && S_peek(state) <= '9')
                    break;
                // A "-" not followed by a digit starts a flag group such as (?-i). Stepping back
                // lets S_reg_flags read the "-" itself.
                state->parse--;
                if (S_reg_flags(state, seqstart, after_paren)) {
                    paren = ':';
                    break;
                }
                *flagp = F_TRYAGAIN;
                return nullptr;
            case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
                state->parse--;
                break;
            case '?':
                if (S_peek(state) != '{')
                    Tarn_reg_fail_markedf(state, state->parse + 1, "Sequence (%.*s...) not recognized",
                                          (int)(state->parse + 1 - seqstart), seqstart);
                state->parse++;
                return S_reg_code(state, true, flagp);
            case '{':
                return S_reg_code(state, false, flagp);
            case '(':
                return S_reg_conditional(state, flagp, depth);
            case '|':
                paren = ':';
                // Branch reset: the alternatives all start numbering at freeze_paren, and
                // after_freeze keeps the highest value reached. With npar 1 at (?|(a)(b)|(c)), the
                // groups are 1, 2 and 1, and the next group after it is 3.
                after_freeze = freeze_paren = state->npar;
                break;
            default:
                state->parse--;
                if (S_reg_flags(state, seqstart, after_paren)) {
                    paren = ':';
                    break;
                }
                *flagp = F_TRYAGAIN;
                return nullptr;
            }
            if (paren != ':' && (c == '+' || c == '-' || (c >= '1' && c <= '9'))) {
                /* Recursion by number, absolute or relative (a "-" that began a flag group is none). */
                I32 num = S_scan_decimal(state);
                if (c == '+')
                    num = state->npar + num - 1;
                else if (c == '-') {
                    // npar is the number the next group will get. With two groups opened so far it
                    // is 3, so (?-1) is 2, the latest opened, and (?+1) is 3, the next to open.
                    num = state->npar - num;
                    if (num < 1)
                        Tarn_reg_fail_marked(state, state->parse + 1, "Reference to nonexistent group");
                }
                if (S_peek(state) != ')')
                    Tarn_reg_fail_marked(state, state->parse, "Expecting close bracket");
                return S_reg_recursion(state, num, flagp);
            }
            if (named_recursion) {
                SV *const sv_dat =
                    Tarn_reg_scan_name(state, SIZE_ONLY(state) ? REG_RSN_RETURN_NULL : REG_RSN_RETURN_DATA);
                const I32 num = SIZE_ONLY(state) ? 0 : S_first_group_of(sv_dat);
                /* The construct ends at the name: anything but ")" there, or the end, is refused. */
                if (S_peek(state) != ')')
                    Tarn_reg_fail_marked(state, state->parse, "Expecting close bracket");
                return S_reg_recursion(state, num, flagp);
            }
            if (term) {
                /* A named capture group. */
                char *const name_start = state->parse;
                // The name is needed in the sizing pass, where it is recorded; the emit pass calls
                // the scanner just to move past it.
                SV *const svname =
                    Tarn_reg_scan_name(state, SIZE_ONLY(state) ? REG_RSN_RETURN_NAME : REG_RSN_RETURN_NULL);
                if (state->parse == name_start) {
                    if (state->parse < state->end)
                        state->parse++;
                    Tarn_reg_fail_markedf(state, state->parse, "Sequence (%.*s...) not recognized",
                                          (int)(state->parse - seqstart), seqstart);
                }
                if (S_peek(state) != term)
                    Tarn_reg_fail_markedf(state, state->parse, "Sequence (?%c... not terminated",
                                          term == '>' ? '<' : term);
                // Recorded before the capture code advances npar, so the number stored is the one
                // this group is about to take.
                if (SIZE_ONLY(state))
                    S_record_group_name(state, svname, state->npar);
                Tarn_nextchar(state);
                paren = 1;
                goto capture;
            }
        } else {
        capture:
            // Both passes count here in the same order, so a group has the same number in each,
            // and the numbers recorded by name while sizing hold for the emitted nodes.
            parno = state->npar++;
            ret = Tarn_reganode(state, OPEN, (U32)parno);
            if (PASS2(state)) {
                // Set by the outermost capture group alone, as inner ones find it nonzero; the
                // CLOSE of the same number clears it.
                if (!state->nestroot)
                    state->nestroot = parno;
                // Under branch reset several OPEN nodes can share a number. The first one emitted
                // is kept.
                if ((state->seen & SEEN_RECURSE) && state->open_parens && !state->open_parens[parno - 1])
                    state->open_parens[parno - 1] = ret;
            }
            is_open = true;
            paren = 1;
        }
    }

    /* The alternatives. */
    regnode *br;
    char single_alt[3 * SINGLE_ALT_MAX + 2];
    char *const close_paren =
        (paren == ':' || paren == 1) ? S_single_char_alternation(state, single_alt) : nullptr;
    if (close_paren) {
        char *const pattern_end = state->end;
        // Tarn_regclass reads from the parse position, so the position and the end are pointed at
        // the local buffer for this one call. Both must be put back before anything else reads the
        // pattern; parse resumes at the group's ")".
        state->parse = single_alt;
        state->end = single_alt + strlen(single_alt);
        br = Tarn_regclass(state);
        state->parse = close_paren;
        state->end = pattern_end;
        flags = F_HASWIDTH | F_SIMPLE;
    } else {
        br = S_regbranch(state, &flags, 1, depth + 1);
    }
    if (!br)
        return nullptr;
    // A branch node is put in front of the first alternative once a "|" shows that there are
    // several, so a group without alternatives costs none. In the emit pass a nonzero extralen
    // selects the long forms, BRANCHJ and LONGJMP. The sizing pass adds up what they take beyond
    // the short forms: 1 unit per branch node and 2 per LONGJMP.
    if (S_peek(state) == '|') {
        if (PASS2(state) && state->extralen)
            Tarn_reginsert(state, BRANCHJ, br);
        else
            Tarn_reginsert(state, BRANCH, br);
        have_branch = true;
        if (SIZE_ONLY(state))
            state->extralen += 1;
    } else if (paren == ':') {
        *flagp |= flags & F_SIMPLE;
    }
    if (is_open)
        Tarn_regtail(state, ret, br);
    else
        ret = br;
    *flagp |= flags & (F_SPSTART | F_HASWIDTH | F_POSTPONED);
    regnode *lastbr = br;
    while (S_peek(state) == '|') {
        // A long-form alternative ends in its own LONGJMP, tied to the contents behind the branch
        // node, since those form a separate chain from the branch nodes themselves.
        if (PASS2(state) && state->extralen)
            Tarn_regtail(state, REGNODE_AFTER(lastbr), Tarn_reganode(state, LONGJMP, 0));
        if (SIZE_ONLY(state))
            state->extralen += 2;
        Tarn_nextchar(state);
        if (freeze_paren) {
            if (state->npar > after_freeze)
                after_freeze = state->npar;
            state->npar = freeze_paren;
        }
        br = S_regbranch(state, &flags, 0, depth + 1);
        if (!br)
            return nullptr;
        // The branch nodes are linked to one another, so that a failed alternative leads to the
        // next one.
        Tarn_regtail(state, lastbr, br);
        lastbr = br;
        *flagp |= flags & (F_SPSTART | F_HASWIDTH | F_POSTPONED);
    }
    if (freeze_paren) {
        if (state->npar > after_freeze)
            after_freeze = state->npar;
        state->npar = after_freeze;
    }

    /* The closing node. */
    if (have_branch || paren != ':') {
        regnode *ender;
        switch (paren) {
        case ':':
            ender = Tarn_reg_node(state, TAIL);
            break;
        case 1:
            ender = Tarn_reganode(state, CLOSE, (U32)parno);
            if (PASS2(state) && (state->seen & SEEN_RECURSE) && state->close_parens)
                state->close_parens[parno - 1] = ender;
            if (state->nestroot == parno)
                state->nestroot = 0;
            break;
        case '<':
        case ',':
        case '=':
        case '!':
            *flagp &= ~F_HASWIDTH;
            // SUCCEED ends the inner match on its own, without running on into the nodes after the
            // group. Lookaround consumes nothing, hence the width flag is dropped; the independent
            // group below keeps it.
            ender = Tarn_reg_node(state, SUCCEED);
            break;
        case 't':
            ender = Tarn_reg_node(state, SUCCEED);
            break;
        default: /* the whole pattern */
            ender = Tarn_reg_node(state, END);
            if (PASS2(state))
                state->opend = ender;
            break;
        }
        Tarn_regtail(state, lastbr, ender);
        if (have_branch && PASS2(state)) {
            if (depth == 1)
                state->seen |= TOP_LEVEL_BRANCHES;
            // Linking the last branch to the closing node leaves the contents of the branches open
            // ended. This walk ties each one's contents to the closing node too; for a capture
            // group it starts at OPEN, which the type test passes over.
            for (regnode *b = ret; b && b != ender; b = Tarn_regnext(b)) {
                if (b->type == BRANCH || b->type == BRANCHJ)
                    Tarn_regtail(state, REGNODE_AFTER(b), ender);
            }
        }
    }

    /* Lookaround and independent groups wrap what was built. */
    if (paren == '=' || paren == '!' || paren == '<' || paren == ',' || paren == 't') {
        // Lookahead and lookbehind use the same two nodes, IFMATCH and UNLESSM, and flags 1 marks
        // lookbehind. Tarn_reginsert places the wrapper where ret points, so ret then names the
        // wrapper and the contents follow it.
        const U8 node = paren == 't' ? SUSPEND : (paren == '=' || paren == '<') ? IFMATCH : UNLESSM;
        Tarn_reginsert(state, node, ret);
        if (PASS2(state))
            ret->flags = (paren == '<' || paren == ',') ? 1 : 0;
        Tarn_regtail(state, ret, Tarn_reg_node(state, TAIL));
    }

    if (paren) {
        // Inline flags such as (?i) end with the group that contains them, so the entry flags come
        // back here.
        state->flags = oregflags;
        // The error points to just after the group's "(" rather than to the end of the text, where
        // the missing ")" was noticed.
        if (state->parse >= state->end || *Tarn_nextchar(state) != ')')
            Tarn_reg_fail_marked(state, after_paren, "Unmatched (");
    } else if (state->parse < state->end) {
        if (*state->parse == ')') {
            state->parse++;
            Tarn_reg_fail_marked(state, state->parse, "Unmatched )");
        }
        Tarn_reg_fail_short(state, "Junk on end of regexp");
    }
    return ret;
}

static regnode *S_regpiece(RExC_state_t *state, I32 *flagp, U32 depth);

// With first set no branch node is made, as Tarn_reg inserts one in front if a "|" follows; later
// alternatives make their own here. The pieces are linked in order, and the result is the branch
// node or else the first piece.
static regnode *S_regbranch(RExC_state_t *state, I32 *flagp, I32 first, U32 depth)
{
    regnode *ret = nullptr, *chain = nullptr;
    I32 flags = 0, pieces = 0;
    REG_TRACE(0x1, my_trace_parse(state, depth, "brnc", nullptr));
    if (!first) {
        ret = PASS2(state) && state->extralen ? Tarn_reganode(state, BRANCHJ, 0) : Tarn_reg_node(state, BRANCH);
        if (SIZE_ONLY(state))
            state->extralen += 1;
    }
    *flagp = 0;
    // Stepping back one and calling Tarn_nextchar consumes nothing, but applies its skipping to
    // what stands at the start of the alternative.
    state->parse--;
    Tarn_nextchar(state);
    while (state->parse < state->end && *state->parse != '|' && *state->parse != ')') {
        // flags lives across the loop, so a retry mark left by one piece must be cleared, or a
        // later failure would be taken for a retry.
        flags &= ~F_TRYAGAIN;
        regnode *const latest = S_regpiece(state, &flags, depth + 1);
        if (!latest) {
            if (flags & F_TRYAGAIN)
                continue;
            return nullptr;
        }
        if (!ret)
            ret = latest;
        *flagp |= flags & (F_HASWIDTH | F_POSTPONED);
        if (!chain) {
            *flagp |= flags & F_SPSTART;
        } else {
            REG_ADD_NAUGHTY(state, 1);
            Tarn_regtail(state, chain, latest);
        }
        chain = latest;
        pieces++;
    }
    // An empty alternative, as the second one in "a|", still needs a node to link to; NOTHING
    // matches the empty string.
    if (!chain) {
        chain = Tarn_reg_node(state, NOTHING);
        if (!ret)
            ret = chain;
    }
    // Several pieces in a row cannot be repeated by the simple operators. Comments and flag groups
    // yield no piece, so they do not spoil the count.
    if (pieces == 1)
        *flagp |= flags & F_SIMPLE;
    return ret;
}

// The operand is emitted before its quantifier is seen, so each operator is inserted in front of
// it afterwards. Simple operands get STAR, PLUS or CURLY; others get a CURLYX and WHILEM loop.
// Null with F_TRYAGAIN is passed on for an atom that made no node.
static regnode *S_regpiece(RExC_state_t *state, I32 *flagp, U32 depth)
{
    char *const origparse = state->parse;
    I32 flags = 0;
    REG_TRACE(0x1, my_trace_parse(state, depth, "piec", nullptr));
    regnode *ret = Tarn_regatom(state, &flags, depth + 1);
    if (!ret) {
        if (flags & F_TRYAGAIN)
            *flagp |= F_TRYAGAIN;
        return nullptr;
    }
    const char op = S_peek(state);
    I32 min = 0, max = REG_INFTY;
    if (op == '{' && Tarn_regcurly(state->parse)) {
        char *next = state->parse + 1;
        char *maxpos = nullptr;
        // The scan leaves next on the closing brace and maxpos on the comma, if there is one. So
        // {3} gives 3 and 3, {2,} gives 2 and REG_INFTY, and {2,5} gives 2 and 5.
        while (isDIGIT(*next) || *next == ',') {
            if (*next == ',') {
                if (maxpos)
                    break;
                maxpos = next;
            }
            next++;
        }
        char *const numbers = state->parse + 1;
        min = Tarn_reg_decimal(numbers, state->end);
        if (maxpos) {
            max = isDIGIT(maxpos[1]) ? Tarn_reg_decimal(maxpos + 1, state->end) : REG_INFTY;
            if (isDIGIT(maxpos[1]) && max >= REG_INFTY)
                Tarn_reg_fail_markedf(state, numbers, "Quantifier in {,} bigger than %d", REG_INFTY - 1);
        } else {
            max = min;
            if (max >= REG_INFTY)
                Tarn_reg_fail_markedf(state, numbers, "Quantifier in {,} bigger than %d", REG_INFTY - 1);
        }
        state->parse = next;
        Tarn_nextchar(state);
        *flagp = 0;
    } else if (op == '*' || op == '+' || op == '?') {
        Tarn_nextchar(state);
        *flagp = op == '+' ? F_HASWIDTH : F_HASWIDTH | F_SPSTART;
        min = op == '+' ? 1 : 0;
        max = op == '?' ? 1 : REG_INFTY;
    } else {
        *flagp = flags;
        return ret;
    }

    if (op == '*' && (flags & F_SIMPLE)) {
        Tarn_reginsert(state, STAR, ret);
        ret->flags = 0;
        REG_ADD_NAUGHTY(state, 4);
    } else if (op == '+' && (flags & F_SIMPLE)) {
        Tarn_reginsert(state, PLUS, ret);
        ret->flags = 0;
        REG_ADD_NAUGHTY(state, 3);
    } else {
        if (flags & F_SIMPLE) {
            REG_ADD_NAUGHTY(state, 2 + state->naughty / 2);
            Tarn_reginsert(state, CURLY, ret);
        } else {
            // WHILEM goes after the operand and leads back into the loop, while CURLYX goes in
            // front and holds the counts. The closing NOTHING is where CURLYX links to when the
            // loop is done.
            regnode *const w = Tarn_reg_node(state, WHILEM);
            if (PASS2(state))
                w->flags = 0;
            Tarn_regtail(state, ret, w);
            if (PASS2(state) && state->extralen) {
                // Each insertion goes to the front, so these are made in reverse: the result is
                // CURLYX, NOTHING, LONGJMP, operand, WHILEM, NOTHING. The first NOTHING skips 3
                // units, itself and the two of LONGJMP, to reach the operand. CURLYX also skips 3,
                // its own two and the NOTHING, to reach LONGJMP, whose wide offset then spans the
                // loop.
                Tarn_reginsert(state, LONGJMP, ret);
                Tarn_reginsert(state, NOTHING, ret);
                ret->next_offset = 3;
            }
            Tarn_reginsert(state, CURLYX, ret);
            if (PASS2(state) && state->extralen)
                ret->next_offset = 3;
            Tarn_regtail(state, ret, Tarn_reg_node(state, NOTHING));
            if (SIZE_ONLY(state)) {
                state->whilem_seen++;
                // The long form's extra units: one for NOTHING and two for LONGJMP.
                state->extralen += 3;
            }
            REG_ADD_NAUGHTY(state, 4 + (I64)state->naughty);
        }
        ret->flags = 0;
        // A required first pass rules out F_SPSTART. F_HASWIDTH is then set again if at least one
        // pass is allowed, so {0} alone reports no width.
        if (min > 0)
            *flagp = 0;
        if (max > 0)
            *flagp |= F_HASWIDTH;
        if (max < min)
            Tarn_reg_fail_marked(state, state->parse, "Can't do {n,m} with n > m");
        if (PASS2(state)) {
            // The counts are stored in 16 bits each, which is why explicit limits of REG_INFTY or
            // more are refused above.
            ARG1(ret) = (U16)min;
            ARG2(ret) = (U16)max;
        }
    }

    // The test uses the operand's flags, not those of the quantified piece: (?=a)* can repeat
    // without ever moving. Recursion and postponed code are left out, since their width is not
    // known at compile time.
    if (PASS2(state) && !(flags & (F_HASWIDTH | F_POSTPONED)) && max > REG_INFTY / 3)
        Tarn_reg_warn_marked(state, packWARN(WARN_REGEXP), state->parse, "%.*s matches null string many times",
                             (int)(state->parse - origparse), origparse);

    if (S_peek(state) == '?') {
        Tarn_nextchar(state);
        // MINMOD is put in front and linked to the unit behind it, the quantifier it makes
        // minimal.
        Tarn_reginsert(state, MINMOD, ret);
        Tarn_regtail(state, ret, ret + 1);
    } else if (S_peek(state) == '+') {
        Tarn_nextchar(state);
        // A possessive quantifier is built as an independent group, so a++ gets the same SUCCEED,
        // SUSPEND and TAIL nodes as (?>a+).
        Tarn_regtail(state, ret, Tarn_reg_node(state, SUCCEED));
        Tarn_reginsert(state, SUSPEND, ret);
        if (PASS2(state))
            ret->flags = 0;
        Tarn_regtail(state, ret, Tarn_reg_node(state, TAIL));
    }
    // Checked after the "?" or "+" suffix, so "a+?" passes while "a**" and "a{2}{3}" are refused.
    if (Tarn_reg_quantifier_at(state, state->parse)) {
        state->parse++;
        Tarn_reg_fail_marked(state, state->parse, "Nested quantifiers");
    }
    return ret;
}

// Called with the parse position just after "\N". A non-null valuep means a bracketed class is
// asking: it gets one code point through valuep and a null result. Otherwise a node is returned.
regnode *Tarn_reg_namedseq(RExC_state_t *state, UV *valuep, I32 *flagp)
{
    char *const brace = state->parse;
    char *const next = (state->flags & RXf_PMf_EXTENDED) ? Tarn_regwhite(state, brace) : brace;
    // Braces that read as a quantifier are not a name: \N{3} is "not a newline" three times, and
    // the {3} is left for S_regpiece.
    if (next >= state->end || *next != '{' || Tarn_regcurly(next)) {
        /* \N alone: any character but a newline */
        if (valuep)
            Tarn_reg_fail_marked(state, state->parse,
                                 "\\N in a character class must be a named character: \\N{...}");
        state->parse--;
        Tarn_nextchar(state);
        *flagp |= F_HASWIDTH | F_SIMPLE;
        REG_ADD_NAUGHTY(state, 1);
        return Tarn_reg_node(state, REG_ANY);
    }
    if (next != brace)
        Tarn_reg_fail_marked(state, state->parse, "Missing braces on \\N{}");
    char *const endbrace = (char *)memchr(brace, '}', (size_t)(state->end - brace));
    char *const text = brace + 1;
    // Two forms are accepted: empty braces and text starting with "U+". A name in words must have
    // been turned into code points before the pattern gets here.
    if (!endbrace || (endbrace > text && !(endbrace - text >= 2 && text[0] == 'U' && text[1] == '+'))) {
        if (endbrace)
            state->parse = endbrace;
        Tarn_reg_fail_marked(state, state->parse, "\\N{NAME} must be resolved by the lexer");
    }
    if (endbrace == text) {
        /* \N{}: nothing */
        state->parse = endbrace + 1;
        if (valuep) {
            if (SIZE_ONLY(state))
                Tarn_reg_warn_marked(state, packWARN(WARN_REGEXP), state->parse,
                                     "Ignoring zero length \\N{} in character class");
            *valuep = 0;
            *flagp |= F_TRYAGAIN; /* the code point is absent */
            return nullptr;
        }
        state->parse--;
        Tarn_nextchar(state);
        return Tarn_reg_node(state, NOTHING);
    }
    // The node's text is written as UTF-8 below, so the pattern as a whole must be treated as
    // UTF-8.
    state->utf8 = 1;
    /* The code points: hexadecimal, separated by ".", up to the "}". */
    char *p = text + 2;
    regnode *ret = nullptr;
    char *s = nullptr;
    STRLEN len = 0;
    if (!valuep) {
        // The node is emitted with no text, and the characters are placed behind it as they are
        // decoded; its length and the space it takes are settled at the end. While sizing, nothing
        // is written through s.
        ret = Tarn_reg_node(state, (U8)(FOLD(state) ? (LOC(state) ? EXACTFL : EXACTF) : EXACT));
        s = STRING(ret);
    }
    bool first = true, left_over = false;
    while (p < endbrace) {
        char *const e = (char *)memchr(p, '.', (size_t)(endbrace - p));
        char *const stop = e ? e : endbrace;
        STRLEN numlen = (STRLEN)(stop - p);
        I32 gflags = SCANf_UNDERSCORES | SCANf_NO_PREFIX | SCANf_QUIET_DIGITS;
        const UV cp = Tarn_grok_hex(p, &numlen, &gflags, nullptr);
        // A count shorter than the text means a bad digit. In "U+4G" one digit is read, and the
        // error position is set just past the "G".
        if (numlen != (STRLEN)(stop - p) && PASS2(state)) {
            state->parse = p + numlen + 1;
            Tarn_reg_fail_marked(state, state->parse, "Invalid hexadecimal number in \\N{U+...}");
        }
        if (valuep) {
            if (first)
                *valuep = cp;
            else {
                left_over = true;
                break;
            }
        } else {
            // Folding can turn one code point into several characters, U+00DF into "ss" for
            // example, so the buffer has room for three of the longest.
            U8 fold[UTF8_MAXBYTES * 3 + 1];
            STRLEN foldlen = 0;
            if (FOLD(state))
                Tarn_to_uni_fold(cp, fold, &foldlen);
            else
                foldlen = (STRLEN)(Tarn_uvuni_to_utf8_flags(fold, cp, 0) - fold);
            // The length is kept in the node's one-byte flags field, so the text is bounded. The
            // check covers the whole folded character, so the text is cut between code points and
            // not inside one.
            if (len + foldlen > PREGf_MAX_EXACT) {
                left_over = true;
                break;
            }
            if (PASS2(state))
                memcpy(s + len, fold, foldlen);
            len += foldlen;
        }
        first = false;
        // Without a further "." this lands on the closing brace and ends the loop.
        p = stop + (e ? 1 : 0);
    }
    if (left_over && SIZE_ONLY(state))
        Tarn_reg_warn_marked(state, packWARN(WARN_REGEXP), endbrace + 1,
                             valuep ? "Using just the first character returned by \\N{} in character class"
                                    : "Using just the first characters returned by \\N{}");
    state->parse = endbrace;
    Tarn_nextchar(state);
    if (valuep)
        return nullptr;
    // Text takes whole units of 4 bytes: 5 bytes give (5 + 3) / 4 = 2 units. Both branches must
    // use the same rounding, as the emit pass relies on the space that sizing measured.
    if (SIZE_ONLY(state))
        state->size += (I32)((len + 3) / 4);
    else {
        ret->flags = (U8)len;
        state->emit += (len + 3) / 4;
    }
    *flagp |= F_HASWIDTH;
    return ret;
}

// Converts one byte from the encoding in *encp to a code point. On failure the result is U+FFFD
// and *encp is set to null, which is how the caller can tell a failed conversion from a byte that
// really maps to U+FFFD.
UV Tarn_reg_recode(const char value, SV **encp)
{
    SV *const sv = Tarn_sv_2mortal(Tarn_newSVpvn(&value, 1));
    const char *const s = *encp ? Tarn_sv_recode_to_utf8(sv, *encp) : nullptr;
    // The length is read after the conversion because that call rewrites the scalar in place.
    const STRLEN len = SvCUR(sv);
    UV uv = 0xFFFD;
    STRLEN numlen = 0;
    if (s && len)
        uv = Tarn_utf8n_to_uvuni((const U8 *)s, len, &numlen, UTF8dec_OK_ANY | UTF8dec_QUIET);
    // Decoding must use up the whole converted text; a byte that became more than one character
    // has no single code point and counts as a failure.
    if (!s || !len || numlen != len) {
        *encp = nullptr;
        uv = 0xFFFD;
    }
    return uv;
}
