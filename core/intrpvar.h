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
TLVAR(I32, TL_maxo, 366)
TLVAR(U32, TL_generation, 100)
TLVAR(U32, TL_sub_generation, 1)
TLVAR(I32, TL_dumpindent, 4)
TLVAR(const char *, TL_chopset, " \n-")
TLVAR(const char *, TL_splitstr, " ")
TLVAR(I32, TL_maxsysfd, 2)
TLVAR(I32, TL_maxscream, -1)
TLVAR(I32, TL_laststatval, -1)
TLVAR(I32, TL_laststype, 250)
TLVAR(I32, TL_collxfrm_mult, 2)
TLVAR(bool, TL_collation_standard, true)
TLVAR(bool, TL_numeric_standard, true)
TLVAR(bool, TL_numeric_local, true)
TLVAR(signed char, TL_utf8cache, 1)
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
TLVAR(void *, TL_nice_chunk, nullptr)
TLVAR(U32, TL_nice_chunk_size, 0)
TLVAR(void *, TL_body_roots[SVt_LAST], {})
TLVAR(struct arena_set *, TL_body_arenas, nullptr)
TLVAR(bool, TL_in_clean_objs, false)
TLVAR(bool, TL_in_clean_all, false)
TLVAR(AV *, TL_fdpid, nullptr)
TLVAR(HV *, TL_strtab, nullptr)
TLVAR(HV *, TL_modglobal, nullptr)
TLVAR(HV *, TL_stashcache, nullptr)
TLVAR(HV *, TL_registered_mros, nullptr)
TLVAR(HV *, TL_defstash, nullptr)
TLVAR(HV *, TL_last_swash_hv, nullptr)
TLVAR(GV *, TL_last_in_gv, nullptr)
TLVAR(SV *, TL_errors, nullptr)
TLVAR(SV *, TL_debug_pad[3], {})
TLVAR(SV *, TL_mess_sv, nullptr)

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
TLVAR(SSize_t, TL_tmps_ix, -1)
TLVAR(SSize_t, TL_tmps_floor, -1)
TLVAR(SSize_t, TL_tmps_max, 0)
TLVAR(I32 *, TL_scopestack, nullptr)
TLVAR(I32, TL_scopestack_ix, 0)
TLVAR(I32, TL_scopestack_max, 0)
TLVAR(void *, TL_savestack, nullptr)
TLVAR(I32, TL_savestack_ix, 0)
TLVAR(AV *, TL_comppad, nullptr)
TLVAR(SV **, TL_curpad, nullptr)

/* ---- numbers and strings ---- */
TLVAR(const char *, TL_hexdigit, "0123456789abcdef0123456789ABCDEF")

/* ---- UTF-8 and locale ---- */
TLVAR(SV *, TL_numeric_radix_sv, nullptr)

/* ---- hashes and arrays ---- */
TLVAR(UV, TL_hash_seed, 0)
TLVAR(UV, TL_rehash_seed, 0)
TLVAR(HE *, TL_hv_fetch_ent_mh, nullptr)

/* ---- globs, magic, references, methods ---- */
TLVAR(U8, TL_localizing, 0)

/* ---- I/O ---- */

/* ---- compiler and op loop ---- */
TLVAR(OP *, TL_op, nullptr)
TLVAR(OP *, TL_main_start, nullptr)
TLVAR(OP *, TL_main_root, nullptr)
TLVAR(U32, TL_hints, 0)
TLVAR(I32, TL_reginterp_cnt, 0)
