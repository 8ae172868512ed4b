// intrpvar.h: the interpreter's state, one process-wide variable per line: TLVAR(type, name, initial value).
// Each area keeps its own section; tarn.h declares the list, globals.cpp defines it.

/* ---- lifecycle (tarn.cpp) ---- */
TLVAR(U8 *, TL_curinterp, nullptr)
TLVAR(JMPENV, TL_start_env, {})
TLVAR(JMPENV *, TL_top_env, nullptr)
TLVAR(I32, TL_statusvalue, 0)
TLVAR(I32, TL_statusvalue_posix, 0)
TLVAR(U8, TL_exit_flags, 0)
TLVAR(signed char, TL_tarn_destruct_level, 0)
TLVAR(bool, TL_dirty, false)
TLVAR(bool, TL_veto_cleanup, false)
TLVAR(bool, TL_do_undump, false)
TLVAR(bool, TL_use_ruze_putenv, false)
TLVAR(bool, TL_minus_c, false)
TLVAR(struct exitlistentry *, TL_exitlist, nullptr)
TLVAR(I32, TL_exitlistlen, 0)
TLVAR(char **, TL_origenviron, nullptr)
TLVAR(long, TL_clocktick, 0)
TLVAR(IV, TL_mmap_page_size, 0)
TLVAR(char *, TL_osname, nullptr)
TLVAR(SV *, TL_patchlevel, nullptr)
TLVAR(const char *, TL_origargv0, nullptr)
TLVAR(COP, TL_compiling, {})
TLVAR(COP *, TL_curcop, nullptr)
TLVAR(SV *, TL_rs, nullptr)
TLVAR(struct sigaction, TL_sigfpe_saved, {})
TLVAR(Tarn_threadhook_t, TL_threadhook, Tarn_nothreadhook)
TLVAR(Tarn_destroyhook_t, TL_destroyhook, Tarn_sv_destroyable)
TLVAR(Tarn_sharehook_t, TL_sharehook, Tarn_sv_nosharing) /* makes a variable shared between threads */
TLVAR(Tarn_sharehook_t, TL_lockhook, Tarn_sv_nosharing)
/* Scratch space of single-evaluation access forms: a value, its body, a length nobody reads. A signal
   handler run between ops keeps the first two as it found them. */
TLVAR(SV *, TL_Sv, nullptr)
TLVAR(XPV *, TL_Xpv, nullptr)
TLVAR(STRLEN, TL_na, 0)
TLVAR(I32, TL_maxo, MAXO)
TLVAR(U32, TL_generation, 100)
TLVAR(U32, TL_sub_generation, 1)
TLVAR(U32, TL_method_generation, 0) /* counts changes to any class's subs, parents or order and records freed */
TLVAR(I32, TL_dumpindent, 4)
TLVAR(HV *, TL_op_sequence, nullptr) /* dump numbers of ops by address, made at first use */
TLVAR(UV, TL_op_seq, 0)            /* the last dump number handed out */
TLVAR(char **, TL_watchaddr, nullptr) /* the word a debugging loop watches, or null */
TLVAR(char *, TL_watchok, nullptr)    /* its content when the watch was set */
TLVAR(U32 *, TL_profiledata, nullptr) /* ops run by type under the debugging loop, made at first count */
TLVAR(const char *, TL_chopset, " \n-")
TLVAR(const char *, TL_splitstr, " ")
TLVAR(I32, TL_maxsysfd, 2)
TLVAR(I32, TL_maxscream, -1)
/* The studied string's tables: the first place of each byte value (-1: none), and for each place the step
   to the next place of the same byte (a sum of 0: none). */
TLVAR(I32 *, TL_screamfirst, nullptr)
TLVAR(I32 *, TL_screamnext, nullptr)
/* The value those tables are of; one reference is held on it. */
TLVAR(SV *, TL_lastscream, nullptr)
/* The pattern trace colours, read from the environment once they are first needed. */
TLVAR(char *, TL_colors[6], {})
TLVAR(U8, TL_colorset, 0)
TLVAR(I32, TL_laststatval, -1)
TLVAR(I32, TL_laststype, 250)
TLVAR(I32, TL_collxfrm_mult, 2)
TLVAR(bool, TL_collation_standard, true)
TLVAR(bool, TL_numeric_standard, true)
TLVAR(bool, TL_numeric_local, true)
TLVAR(signed char, TL_utf8cache, 1)
TLVAR(Uid_t, TL_uid, 0)
TLVAR(Uid_t, TL_euid, 0)
TLVAR(Gid_t, TL_gid, 0)
TLVAR(Gid_t, TL_egid, 0)
TLVAR(Time_t, TL_basetime, 0)
TLVAR(SV *, TL_bodytarget, nullptr)
TLVAR(SV *, TL_toptarget, nullptr)
TLVAR(SV *, TL_formtarget, nullptr)
TLVAR(U32, TL_debug, 0)
TLVAR(SV *, TL_encoding, nullptr)
TLVAR(char *, TL_inplace, nullptr)
TLVAR(I32, TL_origalen, 0)
TLVAR(int, TL_origargc, 0)
TLVAR(char **, TL_origargv, nullptr)
TLVAR(SV *, TL_ors_sv, nullptr)
TLVAR(bool, TL_taint_warn, false)
TLVAR(U32, TL_unicode, 0)
TLVAR(bool, TL_unsafe, false)
TLVAR(bool, TL_utf8locale, false)
TLVAR(SV *, TL_DBsingle, nullptr)
TLVAR(SV *, TL_DBtrace, nullptr)
TLVAR(SV *, TL_DBsignal, nullptr)
TLVAR(GV *, TL_DBgv, nullptr)
TLVAR(GV *, TL_DBsub, nullptr)
TLVAR(AV *, TL_dbargs, nullptr)
TLVAR(HV *, TL_debstash, nullptr)
TLVAR(HV *, TL_globalstash, nullptr)
TLVAR(SV *, TL_curstname, nullptr)
TLVAR(GV *, TL_defgv, nullptr)
TLVAR(GV *, TL_replgv, nullptr)
TLVAR(GV *, TL_ofsgv, nullptr)
TLVAR(GV *, TL_stdingv, nullptr)
TLVAR(SV *, TL_statname, nullptr)
TLVAR(char *, TL_origfilename, nullptr)
TLVAR(SV *, TL_e_script, nullptr)
TLVAR(AV *, TL_preambleav, nullptr)
TLVAR(bool, TL_minus_E, false)
TLVAR(bool, TL_minus_F, false)
TLVAR(bool, TL_minus_a, false)
TLVAR(bool, TL_minus_l, false)
TLVAR(bool, TL_minus_n, false)
TLVAR(bool, TL_minus_p, false)
TLVAR(bool, TL_doextract, false)
TLVAR(bool, TL_doswitches, false)
TLVAR(bool, TL_rehash_seed_set, false)
TLVAR(AV *, TL_beginav, nullptr)
TLVAR(AV *, TL_unitcheckav, nullptr)
TLVAR(AV *, TL_checkav, nullptr)
TLVAR(AV *, TL_initav, nullptr)
TLVAR(AV *, TL_endav, nullptr)
TLVAR(AV *, TL_beginav_save, nullptr)
TLVAR(AV *, TL_unitcheckav_save, nullptr)
TLVAR(AV *, TL_checkav_save, nullptr)
TLVAR(bool, TL_savebegin, false)
TLVAR(SV *, TL_subname, nullptr)
TLVAR(CV *, TL_main_cv, nullptr)
TLVAR(Tarn_runops_t, TL_runops, Tarn_runops_standard)
TLVAR(I32, TL_runops_depth, 0)
TLVAR(bool, TL_tainting, false)
TLVAR(bool, TL_tainted, false)

/* ---- values: arenas, counts, immortals (sv.cpp) ---- */
TLVAR(SV, TL_sv_undef, {})
TLVAR(SV, TL_sv_no, {})
TLVAR(SV, TL_sv_yes, {})
TLVAR(SV, TL_sv_placeholder, {})
TLVAR(SV *, TL_sv_arenaroot, nullptr)
TLVAR(SV *, TL_sv_root, nullptr)
TLVAR(IV, TL_sv_count, 0)
TLVAR(IV, TL_sv_objcount, 0)
/* While the main program's outermost scope is left with nothing to run after it that could see its
   lexicals: aggregates are then kept whole, in TL_exit_kept, for the process's exit. */
TLVAR(bool, TL_main_leaving, false)
TLVAR(AV *, TL_exit_kept, nullptr)
TLVAR(void *, TL_nice_chunk, nullptr)
TLVAR(U32, TL_nice_chunk_size, 0)
TLVAR(void *, TL_body_roots[SVt_LAST], {})
TLVAR(struct arena_set *, TL_body_arenas, nullptr)
/* Short string buffers: the free slots of each size, the untouched rest of each size's newest block, the
   table of the blocks they lie in (open addressing by the block number, 1 << TL_shortbuf_bits entries) and
   the number of blocks. */
TLVAR(void *, TL_shortbuf_free[2], {})
TLVAR(char *, TL_shortbuf_next[2], {})
TLVAR(char *, TL_shortbuf_end[2], {})
TLVAR(char **, TL_shortbuf_blocks, nullptr)
TLVAR(U32, TL_shortbuf_bits, 0)
TLVAR(U32, TL_shortbuf_nblocks, 0)
TLVAR(bool, TL_in_clean_objs, false)
TLVAR(bool, TL_in_clean_all, false)
TLVAR(SV **, TL_sv_free_stack, nullptr)
TLVAR(SSize_t, TL_sv_free_ix, -1)
TLVAR(SSize_t, TL_sv_free_max, 0)
TLVAR(I32, TL_sv_free_depth, 0)
TLVAR(AV *, TL_fdpid, nullptr)
TLVAR(HV *, TL_strtab, nullptr)
/* The free slots of the string table's entries, one list per slot size (24, 32, ... 64 bytes); the slots lie
   in body arenas, which go when the interpreter ends. */
TLVAR(void *, TL_strtab_slots[6], {})
TLVAR(HV *, TL_modglobal, nullptr)
TLVAR(HV *, TL_stashcache, nullptr)
TLVAR(U32, TL_stashcache_gen, 0) /* counts the times entries left TL_stashcache */
TLVAR(HV *, TL_defstash, nullptr)
TLVAR(GV *, TL_last_in_gv, nullptr)
TLVAR(SV *, TL_errors, nullptr)
TLVAR(SV *, TL_debug_pad[3], {})
TLVAR(SV *, TL_mess_sv, nullptr)

/* ---- character classes and case mapping (utf8_swash.cpp) ---- */
/* The one-entry cache in front of the swatch lookup: the hash, the key (the UTF-8 bytes of a character but
   its last one), and the swatch's bytes, which never change once stored. */
TLVAR(HV *, TL_last_swash_hv, nullptr)
TLVAR(U8, TL_last_swash_key[UTF8_MAXBYTES - 1], {})
TLVAR(U8, TL_last_swash_klen, 0)
TLVAR(const U8 *, TL_last_swash_tmps, nullptr)
TLVAR(STRLEN, TL_last_swash_slen, 0)
/* The swash of each class test and mapping, asked for at first use and kept for the run. */
TLVAR(SV *, TL_utf8_alnum, nullptr)
TLVAR(SV *, TL_utf8_idstart, nullptr)
TLVAR(SV *, TL_utf8_idcont, nullptr)
TLVAR(SV *, TL_utf8_alpha, nullptr)
TLVAR(SV *, TL_utf8_ascii, nullptr)
TLVAR(SV *, TL_utf8_space, nullptr)
TLVAR(SV *, TL_utf8_tarn_space, nullptr)
TLVAR(SV *, TL_utf8_tarn_word, nullptr)
TLVAR(SV *, TL_utf8_digit, nullptr)
TLVAR(SV *, TL_utf8_posix_digit, nullptr)
TLVAR(SV *, TL_utf8_upper, nullptr)
TLVAR(SV *, TL_utf8_lower, nullptr)
TLVAR(SV *, TL_utf8_cntrl, nullptr)
TLVAR(SV *, TL_utf8_graph, nullptr)
TLVAR(SV *, TL_utf8_print, nullptr)
TLVAR(SV *, TL_utf8_punct, nullptr)
TLVAR(SV *, TL_utf8_xdigit, nullptr)
TLVAR(SV *, TL_utf8_mark, nullptr)
TLVAR(SV *, TL_utf8_X_begin, nullptr)
TLVAR(SV *, TL_utf8_X_extend, nullptr)
TLVAR(SV *, TL_utf8_X_prepend, nullptr)
TLVAR(SV *, TL_utf8_X_non_hangul, nullptr)
TLVAR(SV *, TL_utf8_X_L, nullptr)
TLVAR(SV *, TL_utf8_X_LV, nullptr)
TLVAR(SV *, TL_utf8_X_LVT, nullptr)
TLVAR(SV *, TL_utf8_X_T, nullptr)
TLVAR(SV *, TL_utf8_X_V, nullptr)
TLVAR(SV *, TL_utf8_X_LV_LVT_V, nullptr)
TLVAR(SV *, TL_utf8_toupper, nullptr)
TLVAR(SV *, TL_utf8_totitle, nullptr)
TLVAR(SV *, TL_utf8_tolower, nullptr)
TLVAR(SV *, TL_utf8_tofold, nullptr)
/* The globs of the four special-case hashes, kept once found. */
TLVAR(GV *, TL_utf8_spec_upper, nullptr)
TLVAR(GV *, TL_utf8_spec_title, nullptr)
TLVAR(GV *, TL_utf8_spec_lower, nullptr)
TLVAR(GV *, TL_utf8_spec_fold, nullptr)

/* ---- memory (util.cpp) ---- */
TLVAR(bool, TL_nomemok, false)

/* ---- messages and warnings ---- */
TLVAR(GV *, TL_stderrgv, nullptr)
TLVAR(GV *, TL_errgv, nullptr)
TLVAR(SV *, TL_warnhook, nullptr)
TLVAR(SV *, TL_diehook, nullptr)
TLVAR(U8, TL_dowarn, 0)

/* ---- stacks (scope.cpp) ---- */
TLVAR(SV **, TL_tmps_stack, nullptr)
TLVAR(I32, TL_tmps_ix, -1)
TLVAR(I32, TL_tmps_floor, -1)
TLVAR(I32, TL_tmps_max, 0)
TLVAR(I32 *, TL_scopestack, nullptr)
TLVAR(I32, TL_scopestack_ix, 0)
TLVAR(I32, TL_scopestack_max, 0)
TLVAR(ANY *, TL_savestack, nullptr)
TLVAR(I32, TL_savestack_ix, 0)
TLVAR(I32, TL_savestack_max, 0)
TLVAR(STACK_SET *, TL_curstackinfo, nullptr)
TLVAR(AV *, TL_curstack, nullptr)
TLVAR(AV *, TL_mainstack, nullptr)
TLVAR(SV **, TL_stack_base, nullptr)
TLVAR(SV **, TL_stack_sp, nullptr)
TLVAR(SV **, TL_stack_max, nullptr)
TLVAR(I32 *, TL_markstack, nullptr)
TLVAR(I32 *, TL_markstack_ptr, nullptr)
TLVAR(I32 *, TL_markstack_max, nullptr)
TLVAR(AV *, TL_comppad, nullptr)
TLVAR(SV **, TL_curpad, nullptr)

/* ---- numbers and strings ---- */
TLVAR(const char *, TL_hexdigit, "0123456789abcdef0123456789ABCDEF")

/* ---- formatted output (sv_fmt.cpp) ---- */
TLVAR(char *, TL_efloatbuf, nullptr)
TLVAR(STRLEN, TL_efloatsize, 0)

/* ---- UTF-8 and locale ---- */
TLVAR(char *, TL_numeric_name, nullptr)
TLVAR(SV *, TL_numeric_radix_sv, nullptr)
TLVAR(char *, TL_collation_name, nullptr)
TLVAR(U32, TL_collation_ix, 0)
TLVAR(STRLEN, TL_collxfrm_base, 0)

/* ---- hashes and arrays ---- */
TLVAR(UV, TL_hash_seed, 0)
TLVAR(UV, TL_rehash_seed, 0)
TLVAR(HE *, TL_hv_fetch_ent_mh, nullptr)

/* ---- globs, magic, references, methods ---- */
TLVAR(GV *, TL_defoutgv, nullptr)
TLVAR(GV *, TL_envgv, nullptr)
TLVAR(GV *, TL_DBline, nullptr)
TLVAR(SV *, TL_formfeed, nullptr)
TLVAR(IV, TL_gensym, 0)
TLVAR(bool, TL_sawampersand, false)
TLVAR(HV *, TL_isarev, nullptr)
TLVAR(HV *, TL_registered_linorders, nullptr)
TLVAR(U32, TL_amagic_generation, 0)
TLVAR(U32, TL_delaymagic, 0)
TLVAR(SV **, TL_psig_name, nullptr)
TLVAR(SV **, TL_psig_ptr, nullptr)
TLVAR(int *, TL_psig_pend, nullptr)
TLVAR(volatile I32, TL_sig_pending, 0)
TLVAR(U32, TL_signals, 0)
TLVAR(SV *, TL_sig_sv, nullptr)
TLVAR(Sighandler_t, TL_sighandlerp, nullptr)
TLVAR(Sighandler_t, TL_csighandlerp, Tarn_csighandler)
TLVAR(U8, TL_localizing, 0)
TLVAR(GV *, TL_hintgv, nullptr)
TLVAR(GV *, TL_argvgv, nullptr)
TLVAR(GV *, TL_incgv, nullptr)

/* ---- I/O ---- */
TLVAR(TarnIOl *, TL_tarnio, nullptr)
TLVAR(TarnIO_list *, TL_known_layers, nullptr)
TLVAR(TarnIO_list *, TL_def_layerlist, nullptr)
TLVAR(I32, TL_in_load_module, 0)
TLVAR(I32, TL_tarnio_debug_fd, 0)
TLVAR(I32 *, TL_tarnio_fd_refcnt, nullptr)
TLVAR(I32, TL_tarnio_fd_refcnt_size, 0)
TLVAR(struct stat, TL_statbuf, {})
/* the stat cache of stat, lstat and the file tests (pp_stat.cpp) */
TLVAR(struct stat, TL_statcache, {})
TLVAR(GV *, TL_statgv, nullptr)
/* the walk of ARGV over @ARGV (doio_argv.cpp) */
TLVAR(GV *, TL_argvoutgv, nullptr)
TLVAR(AV *, TL_argvout_stack, nullptr)
TLVAR(const char *, TL_oldname, nullptr)
TLVAR(mode_t, TL_filemode, 0)
TLVAR(uid_t, TL_fileuid, 0)
TLVAR(gid_t, TL_filegid, 0)
TLVAR(int, TL_lastfd, -1)

/* ---- compiler and op loop ---- */
TLVAR(HV *, TL_curstash, nullptr)
TLVAR(struct parser_state *, TL_parser, nullptr)
TLVAR(CV *, TL_compcv, nullptr)
TLVAR(U32, TL_tarndb, 0)
/* the optimizer gives no op a fast form (TARN_GENERAL_OPS in the environment): a tester's run of the general ops */
TLVAR(bool, TL_general_ops, false)
TLVAR(OP *, TL_op, nullptr)
TLVAR(HV *, TL_custom_op_names, nullptr)
TLVAR(HV *, TL_custom_op_descs, nullptr)
TLVAR(U8, TL_in_eval, 0)
TLVAR(OP *, TL_restartop, nullptr)
TLVAR(U32, TL_evalseq, 0)
TLVAR(OP *, TL_eval_root, nullptr)
TLVAR(OP *, TL_main_start, nullptr)
TLVAR(OP *, TL_main_root, nullptr)
TLVAR(U32, TL_hints, 0)
TLVAR(I32, TL_reginterp_cnt, 0)
TLVAR(PMOP *, TL_curpm, nullptr)

/* ---- pattern engine ---- */
TLVAR(struct match_state, TL_reg_state, {})
TLVAR(struct backtrack_slab *, TL_regmatch_slab, nullptr) /* the matcher's slab in use */
TLVAR(struct backtrack_state *, TL_regmatch_state, nullptr) /* its first free record */
TLVAR(struct trie_list *, TL_trie_lists, nullptr) /* the trie visits' word lists, one per backtrack depth */
TLVAR(U32, TL_trie_lists_size, 0)

/* ---- op construction and pads (op.cpp, pad.cpp) ---- */
TLVAR(char *, TL_op_mask, nullptr)
TLVAR(Tarn_opfreehook_t, TL_opfreehook, nullptr)
TLVAR(Tarn_peep_t, TL_peepp, Tarn_peep)
TLVAR(OP *, TL_eval_start, nullptr)
TLVAR(AV *, TL_comppad_name, nullptr)
TLVAR(I32, TL_padix, 0)
TLVAR(I32, TL_padix_floor, 0)
TLVAR(I32, TL_comppad_name_fill, 0)
TLVAR(I32, TL_comppad_name_floor, 0)
TLVAR(I32, TL_min_intro_pending, 0)
TLVAR(I32, TL_max_intro_pending, 0)
TLVAR(bool, TL_cv_has_eval, false)
TLVAR(bool, TL_pad_reset_pending, false)
TLVAR(U32, TL_cop_seqmax, 0)
TLVAR(I32, TL_modcount, 0)

/* ---- sub definition (cv.cpp) ---- */
TLVAR(U32, TL_breakable_sub_gen, 0)

/* ---- calls into scripts (call.cpp) ---- */
TLVAR(CV *, TL_DBcv, nullptr)

/* ---- sub calls (pp_sub.cpp) ---- */
TLVAR(COP *, TL_curcopdb, nullptr)
/* ---- lexer (toke*.cpp) ---- */
TLVAR(Tarn_keyword_plugin_t, TL_keyword_plugin, Tarn_keyword_plugin_standard)
TLVAR(I32, TL_subline, 0)

/* ---- math functions (pp_math.cpp) ---- */
TLVAR(bool, TL_srand_called, false)

/* ---- check routines (ck_misc.cpp, ck_list.cpp) ---- */
TLVAR(IV, TL_glob_index, 0)

/* ---- goto (pp_return.cpp) ---- */
TLVAR(OP *, TL_lastgotoprobe, nullptr)

/* ---- sort (sort.cpp, pp_sort.cpp) ---- */
TLVAR(sortsv_cmp, TL_sort_RealCmp, nullptr)
TLVAR(OP *, TL_sortcop, nullptr)
TLVAR(GV *, TL_firstgv, nullptr)
TLVAR(GV *, TL_secondgv, nullptr)
TLVAR(HV *, TL_sortstash, nullptr)

/* ---- processes and exec (doio.cpp, util.cpp) ---- */
TLVAR(char **, TL_Argv, nullptr)
TLVAR(char *, TL_Cmd, nullptr)
TLVAR(I32, TL_forkprocess, 0)
