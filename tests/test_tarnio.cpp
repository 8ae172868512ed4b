// test_tarnio.cpp: the I/O library's core: the handle table, the registry, layer strings, modes, pushing and
// popping, the general open, the pseudo-layers, dispatch defaults and the stdio-like functions.
#include "tarnio_testutil.h"

/* ---- The registry and the handle table. ---- */

TEST_F(TarnIOTest, LayerNamesAreFoundExactly)
{
    // The registry is filled first, so that a failed lookup below means an unknown name and not an
    // empty registry.
    TarnIO_default_layers();
    EXPECT_EQ(TarnIO_find_layer("tarnio", 0, 0), &TarnIO_tarnio);
    // A shorter name and a longer one both miss, so neither direction of prefix matching is
    // accepted. With a length of 6 the text after "tarnio" is not looked at.
    EXPECT_EQ(TarnIO_find_layer("tarn", 0, 0), nullptr);
    EXPECT_EQ(TarnIO_find_layer("tarnios", 0, 0), nullptr);
    EXPECT_EQ(TarnIO_find_layer("tarnio_and_more", 6, 0), &TarnIO_tarnio) << "a length limits the name";
    EXPECT_EQ(TarnIO_find_layer("pending", 0, 0), nullptr) << "the pending layer is pushed by address only";
    for (const char *name : {"unix", "raw", "stdio", "crlf", "mmap", "utf8", "pop", "bytes"})
        EXPECT_NE(TarnIO_find_layer(name, 0, 0), nullptr) << name;
}

TEST_F(TarnIOTest, SecondDefinitionOfANameIsNeverFound)
{
    // The copy is static because the registry works with table addresses, and this one may stay
    // registered after the test returns.
    static TarnIO_tab other = TarnIO_tarnio;
    TarnIO_default_layers();
    TarnIO_define_layer(&other);
    // The copy has the same name but another address, so comparing addresses shows which of the
    // two definitions the lookup gives back.
    EXPECT_EQ(TarnIO_find_layer("tarnio", 0, 0), &TarnIO_tarnio);
}

TEST_F(TarnIOTest, FreeSlotsAreFoundInChainOrderAndReused)
{
    // Opening the standard streams creates the table and occupies slots 1 to 3, so the loop below
    // starts filling after them.
    Tarn_TarnIO_stdin();
    std::vector<TarnIO> held;
    /* Fill the first chunk: frames without a descriptor are enough to hold a slot. */
    while (true) {
        TarnIO f = TarnIO_allocate();
        // Entry 0 of a chunk is a link, which leaves 1 to 63 for handles. With three taken by the
        // standard streams, at most 60 are left to fill here.
        if (f >= &TL_tarnio[1] && f < &TL_tarnio[64]) {
            // The push is what claims the slot. Without it the next allocation would return the
            // same slot and the loop would not end.
            ASSERT_NE(TarnIO_push(f, &TarnIO_tarnio, "r", nullptr), nullptr);
            held.push_back(f);
        } else {
            // In entry 0 the frame field holds the address of the next chunk and not a frame,
            // hence the cast.
            TarnIOl *second = reinterpret_cast<TarnIOl *>(TL_tarnio[0].frame);
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(f, &second[1]) << "slot 1 of a second chunk";
            break;
        }
    }
    TarnIO again = TarnIO_allocate();
    EXPECT_EQ(again, TarnIO_allocate()) << "a slot stays free until a frame is pushed into it";
    // A slot from the middle of the first chunk is freed while slot 1 of the second is free too.
    // Getting the victim back shows that the search starts from the first chunk.
    TarnIO victim = held[held.size() / 2];
    Tarn_TarnIO_close(victim);
    EXPECT_FALSE(TarnIOValid(victim)) << "closing pops every frame";
    EXPECT_EQ(TarnIO_allocate(), victim);
    // The victim was closed above and has no frames left, so it is passed over here.
    for (TarnIO f : held)
        if (TarnIOValid(f))
            Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, LayerListsFetchInRangeOrTheDefault)
{
    TarnIO_list *list = TarnIO_list_alloc();
    SV *arg = Tarn_newSVpvn("x", 1);
    // The count of arg is followed through its owners: 1 for the test, 2 with the list, 3 with the
    // clone, and back to 1 when both lists are freed.
    TarnIO_list_push(list, &TarnIO_crlf, arg);
    EXPECT_EQ(SvREFCNT(arg), 2u) << "the list holds a reference";
    TarnIO_list *copy = TarnIO_clone_list(list);
    EXPECT_EQ(SvREFCNT(arg), 3u);
    EXPECT_EQ(TarnIO_layer_fetch(copy, 0, nullptr), &TarnIO_crlf);
    EXPECT_EQ(TarnIO_arg_fetch(copy, 0), arg);
    // The list has one entry, so index 1 is just past its end and gives the default passed in. A
    // negative index is treated as corruption and croaks instead.
    EXPECT_EQ(TarnIO_layer_fetch(copy, 1, &TarnIO_unix), &TarnIO_unix);
    std::string out;
    TARN_CROAK_TEXT(out, TarnIO_layer_fetch(copy, -1, nullptr));
    EXPECT_NE(out.find("panic: TarnIO layer array corrupt"), std::string::npos) << out;
    TarnIO_list_free(copy);
    TarnIO_list_free(list);
    EXPECT_EQ(SvREFCNT(arg), 1u);
    SvREFCNT_dec(arg);
    list = TarnIO_list_alloc();
    for (int i = 0; i < 20; i++) /* growing by eight at a time */
        TarnIO_list_push(list, &TarnIO_unix, nullptr);
    EXPECT_EQ(list->count, 20);
    // Twenty entries pass the steps of 8 and 16, so the capacity ends at 24 while the count stays
    // at 20.
    EXPECT_EQ(list->allocated, 24);
    TarnIO_list_free(list);
}

/* ---- Layer strings. ---- */

TEST_F(TarnIOTest, LayerStringsParseIntoEntries)
{
    TarnIO_default_layers();
    struct Case {
        const char *text;
        int result;
        std::vector<std::pair<const char *, const char *>> entries; /* name, argument (null: undef) */
    };
    // Colons and white space separate layers, in runs or mixed, and a closing parenthesis may be
    // followed directly by the next name. Nested parentheses are balanced, so "x(y)z" is one
    // argument. A backslash keeps a parenthesis from closing the list and stays in the stored
    // text.
    const Case cases[] = {
        {" :crlf :: utf8", 0, {{"crlf", nullptr}, {"utf8", nullptr}}},
        {"", 0, {}},
        {"tarnio(x(y)z)", 0, {{"tarnio", "x(y)z"}}},
        {"tarnio(a\\)b)", 0, {{"tarnio", "a\\)b"}}},
        {"crlf(1)utf8", 0, {{"crlf", "1"}, {"utf8", nullptr}}},
        {"\tunix\n\f\rtarnio", 0, {{"unix", nullptr}, {"tarnio", nullptr}}},
    };
    for (const Case &c : cases) {
        TarnIO_list *list = TarnIO_list_alloc();
        EXPECT_EQ(TarnIO_parse_layers(list, c.text), c.result) << c.text;
        // The count is asserted before the entries are indexed, so a short list ends the test
        // instead of being read past its end.
        ASSERT_EQ(list->count, (IV)c.entries.size()) << c.text;
        for (size_t i = 0; i < c.entries.size(); i++) {
            EXPECT_STREQ(list->entries[i].tab->name, c.entries[i].first) << c.text;
            SV *arg = list->entries[i].arg;
            if (c.entries[i].second) {
                ASSERT_TRUE(SvPOK(arg)) << c.text;
                EXPECT_EQ(std::string(SvPVX(arg), SvCUR(arg)), c.entries[i].second) << c.text;
            } else {
                // A layer without an argument stores the address of the shared undef, not a null
                // pointer.
                EXPECT_EQ(arg, &TL_sv_undef) << c.text;
            }
        }
        TarnIO_list_free(list);
    }
}

TEST_F(TarnIOTest, BadLayerStringsWarnAndFail)
{
    TarnIO_default_layers();
    struct Case {
        const char *text;
        const char *warning;
        int err; /* 0: the error number is left as it was */
    };
    // A bad separator sets EINVAL, whereas an unclosed argument or an unknown name leaves errno
    // alone. When the offending character is a single quote, the message puts it in double quotes.
    const Case cases[] = {
        {"crlf,utf8", "Invalid separator character ',' in TarnIO layer specification ,utf8", EINVAL},
        {"1abc", "Invalid separator character '1' in TarnIO layer specification 1abc", EINVAL},
        {"crlf'x", "Invalid separator character \"'\" in TarnIO layer specification 'x", EINVAL},
        {"tarnio(abc", "Argument list not closed for TarnIO layer \"tarnio(abc\"", 0},
        {"tarnio(abc\\", "Argument list not closed for TarnIO layer \"tarnio(abc\\\"", 0},
        {"crlf:nosuch(1)", "Unknown TarnIO layer \"nosuch\"", 0},
    };
    const U8 saved_dowarn = TL_dowarn;
    /* Without the current-sub-name value no layer module is loaded, so an unknown name stays unknown here
       (loading one needs the script library). */
    SV *const saved_subname = TL_subname;
    TL_subname = nullptr;
    TL_dowarn = 1;
    for (const Case &c : cases) {
        TarnIO_list *list = TarnIO_list_alloc();
        // Clearing errno makes the expected 0 meaningful: it shows that the parser did not set an
        // error number.
        errno = 0;
        ::testing::internal::CaptureStderr();
        const int result = TarnIO_parse_layers(list, c.text);
        // errno is saved straight after the parse, because fetching the captured output does file
        // work of its own that could change it.
        const int err = errno;
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, -1) << c.text;
        EXPECT_NE(out.find(c.warning), std::string::npos) << c.text << " warned: " << out;
        EXPECT_EQ(err, c.err) << c.text;
        TarnIO_list_free(list);
    }
    // The same failure is repeated with warnings off: the result is still -1, but nothing is
    // printed. The sub name must still be null here, so it is restored after this part.
    TL_dowarn = 0;
    ::testing::internal::CaptureStderr();
    TarnIO_list *list = TarnIO_list_alloc();
    EXPECT_EQ(TarnIO_parse_layers(list, "nosuch"), -1);
    TarnIO_list_free(list);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "silent unless the category is enabled";
    TL_dowarn = saved_dowarn;
    TL_subname = saved_subname;
}

TEST_F(TarnIOTest, OpenWithABadLayerStringFails)
{
    // The file exists, so the failed open can be put down to the layer string; a missing file
    // would give ENOENT and not EINVAL.
    write_file(path("f"), "data");
    errno = 0;
    EXPECT_EQ(open_layers("crlf,utf8", "r", path("f")), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(TarnIOTest, DefaultStackFollowsTheEnvironment)
{
    TarnIO_list *saved = TL_def_layerlist;
    struct Case {
        const char *env;
        std::vector<const char *> names;
    };
    // The unix layer is at the bottom in all these cases. A known name from the variable takes the
    // place of tarnio above it, and an unknown one falls back to tarnio.
    const Case cases[] = {
        {nullptr, {"unix", "tarnio"}},
        {"stdio", {"unix", "stdio"}},
        {"utf8", {"unix", "utf8"}},
        {"crlf", {"unix", "crlf"}},
        {"nosuch", {"unix", "tarnio"}},
    };
    for (const Case &c : cases) {
        // The default list is cached in this global. Setting it to null forces a rebuild from the
        // variable just set for the case.
        TL_def_layerlist = nullptr;
        if (c.env)
            setenv("TARNIO", c.env, 1);
        else
            unsetenv("TARNIO");
        TarnIO_list *list = TarnIO_default_layers();
        ASSERT_EQ(list->count, (IV)c.names.size()) << (c.env ? c.env : "(unset)");
        for (size_t i = 0; i < c.names.size(); i++)
            EXPECT_STREQ(list->entries[i].tab->name, c.names[i]) << (c.env ? c.env : "(unset)");
        // The global still points at the freed list after this, so it must be overwritten before
        // its next use: by the null at the top of the loop or by the saved list at the end.
        TarnIO_list_free(list);
    }
    unsetenv("TARNIO");
    TL_def_layerlist = saved;
}

TEST_F(TarnIOTest, NamedLayersStackAboveTheDefaults)
{
    write_file(path("f"), "x");
    TarnIO f = open_layers("crlf", "r", path("f"));
    ASSERT_NE(f, nullptr);
    // Names are listed from the top of the stack down, so the layer asked for comes first and the
    // descriptor layer last.
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"crlf", "tarnio", "unix"}));
    Tarn_TarnIO_close(f);
    f = open_layers("raw", "r", path("f"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"unix"})) << "raw opens the bottom layer alone";
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, ListFormOpenOfASingleArgumentLayerCroaks)
{
    SV *args[2] = {sv_2mortal(Tarn_newSVpvn("a", 1)), sv_2mortal(Tarn_newSVpvn("b", 1))};
    std::string out;
    // No layers are named, so the default stack is used and its top layer, tarnio, is the one
    // named in the message. Two arguments are one more than it takes.
    TARN_CROAK_TEXT(out, TarnIO_openn(nullptr, "r", -1, 0, 0, nullptr, 2, args));
    EXPECT_NE(out.find("More than one argument to open(,':tarnio')"), std::string::npos) << out;
}

/* ---- Modes. ---- */

TEST_F(TarnIOTest, OpenFlagsBecomeModeStrings)
{
    struct Case {
        int flags;
        const char *mode;
        char type;
        int writing;
    };
    // Read and write access select the letter and the plus sign, and O_APPEND turns "w" into "a"
    // or "r+" into "a+". The returned type tells reading, writing and both apart, but not
    // appending.
    const Case cases[] = {
        {O_RDONLY, "r", '<', 0},
        {O_WRONLY, "w", '>', 1},
        {O_WRONLY | O_APPEND, "a", '>', 1},
        {O_RDWR, "r+", '+', 1},
        {O_RDWR | O_APPEND, "a+", '+', 1},
    };
    for (const Case &c : cases) {
        // Three bytes are just enough for the longest result, such as "a+" with its terminator.
        char buf[3];
        // Starting from -1 shows up a call that leaves the value unset, which a 0 would hide for
        // read-only flags.
        int writing = -1;
        EXPECT_EQ(TarnIO_intmode2str(c.flags, buf, &writing), c.type) << c.mode;
        EXPECT_STREQ(buf, c.mode);
        EXPECT_EQ(writing, c.writing) << c.mode;
    }
}

TEST_F(TarnIOTest, ModeStringsBecomeOpenFlags)
{
    struct Case {
        const char *mode;
        int flags; /* -1: refused */
    };
    const Case cases[] = {
        {"r", O_RDONLY},
        {"r+b", O_RDWR},
        {"wt", O_WRONLY | O_CREAT | O_TRUNC},
        {"#a+", O_RDWR | O_CREAT | O_APPEND},
        {"Iw", O_WRONLY | O_CREAT | O_TRUNC},
        {"rw", -1},
        {"r+t+", -1},
        {"b", -1},
        {"", -1},
        {"x", -1},
    };
    for (const Case &c : cases) {
        errno = 0;
        EXPECT_EQ(TarnIOUnix_oflags(c.mode), c.flags) << c.mode;
        // errno is checked for refused strings alone, as an accepted one makes no promise about
        // it.
        if (c.flags == -1) {
            EXPECT_EQ(errno, EINVAL) << c.mode;
        }
    }
}

TEST_F(TarnIOTest, PushedModesSetTheAccessFlags)
{
    struct Case {
        const char *mode;
        IV result;
        U32 set;
        U32 clear;
    };
    // A refused mode can leave flags behind: "rw" fails at the w, after the r has already set read
    // access. "q" fails at its first letter, so neither access flag is set.
    const Case cases[] = {
        {"r", 0, LF_CAN_READ, LF_CAN_WRITE},
        {"r+b", 0, LF_CAN_READ | LF_CAN_WRITE, LF_CRLF},
        {"Irt", 0, LF_CAN_READ | LF_CRLF, LF_CAN_WRITE},
        {"a", 0, LF_APPEND | LF_CAN_WRITE, LF_CAN_READ},
        {"#w", 0, LF_TRUNCATE | LF_CAN_WRITE, 0},
        {"rw", -1, LF_CAN_READ, 0},
        {"q", -1, 0, LF_CAN_READ | LF_CAN_WRITE},
    };
    for (const Case &c : cases) {
        TarnIO f = TarnIO_allocate();
        // The frame is built by hand so that the base method runs without the rest of a push. It
        // is zero-filled, so the flags found afterwards come from the call.
        TarnIO_frame *l = (TarnIO_frame *)Tarn_safesyscalloc(sizeof(TarnIOBuf), 1);
        l->tab = &TarnIO_tarnio;
        f->frame = l;
        EXPECT_EQ(TarnIOBase_pushed(f, c.mode, nullptr, &TarnIO_tarnio), c.result) << c.mode;
        EXPECT_EQ(l->flags & c.set, c.set) << c.mode;
        EXPECT_EQ(l->flags & c.clear, 0u) << c.mode;
        EXPECT_TRUE(l->flags & LF_FAST_GETS) << "the table fills set_ptrcnt";
        // The frame is detached before it is freed. Otherwise the slot would still look occupied
        // and would point at released memory.
        f->frame = nullptr;
        Safefree(l);
    }
}

TEST_F(TarnIOTest, ModeStringOfAHandleReproducesItsAccess)
{
    write_file(path("f"), "");
    // The file exists and is empty, so "r" and "r+" can open it. "w+" comes back as "r+" because
    // the string describes the access of the open handle; truncation happened at the open and is
    // not reported.
    const char *modes[][2] = {{"r", "r"}, {"r+", "r+"}, {"w", "w"}, {"a", "a"}, {"a+", "a+"}, {"w+", "r+"}};
    for (auto &m : modes) {
        TarnIO f = TarnIO_open(path("f").c_str(), m[0]);
        ASSERT_NE(f, nullptr) << m[0];
        char buf[8];
        EXPECT_STREQ(TarnIO_modestr(f, buf), m[1]) << m[0];
        Tarn_TarnIO_close(f);
    }
    char buf[8];
    EXPECT_STREQ(TarnIO_modestr(nullptr, buf), "");
}

/* ---- Pushing and popping. ---- */

TEST_F(TarnIOTest, ForeignTablesCroak)
{
    static TarnIO_tab wrong_size = TarnIO_utf8;
    // The stated table size is 8 bytes short, as a table built against another layout might have
    // it. The push must refuse the mismatch.
    wrong_size.table_size = sizeof(TarnIO_tab) - 8;
    static TarnIO_tab small_frame = TarnIO_tarnio;
    // A layer's frame has to contain at least the common frame header, so one byte less is refused
    // with the same message.
    small_frame.frame_size = sizeof(TarnIO_frame) - 1;
    TarnIO f = TarnIO_allocate();
    std::string out;
    TARN_CROAK_TEXT(out, TarnIO_push(f, &wrong_size, nullptr, nullptr));
    EXPECT_NE(out.find("Layer does not match this tarn"), std::string::npos) << out;
    TARN_CROAK_TEXT(out, TarnIO_push(f, &small_frame, nullptr, nullptr));
    EXPECT_NE(out.find("Layer does not match this tarn"), std::string::npos) << out;
}

TEST_F(TarnIOTest, FailingPushLeavesTheStackAsItWas)
{
    write_file(path("f"), "abc");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Mode "q" makes the push fail. The new crlf frame must be gone again, and the layers below
    // must still be able to read the whole file.
    EXPECT_EQ(TarnIO_push(f, &TarnIO_crlf, "q", nullptr), nullptr);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"tarnio", "unix"}));
    EXPECT_EQ(read_all(f), "abc");
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, PseudoLayersActOnTheStack)
{
    write_file(path("f"), "abc");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // The push returns the handle to report success even though no frame is added; the effect is a
    // flag on the existing stack. That is why the result is checked against null and the stack by
    // its size.
    ASSERT_NE(TarnIO_push(f, &TarnIO_utf8, nullptr, nullptr), nullptr);
    EXPECT_EQ(TarnIO_isutf8(f), 1);
    EXPECT_EQ(layer_names(f).size(), 2u) << "no frame for a pseudo-layer";
    ASSERT_NE(TarnIO_push(f, &TarnIO_byte, nullptr, nullptr), nullptr);
    EXPECT_EQ(TarnIO_isutf8(f), 0);
    ASSERT_NE(TarnIO_push(f, &TarnIO_crlf, nullptr, nullptr), nullptr);
    ASSERT_NE(TarnIO_push(f, &TarnIO_utf8, nullptr, nullptr), nullptr);
    // Binary mode without layer names acts as raw. It takes off the crlf frame together with its
    // utf8 mark, and the layers under it come out without the mark.
    EXPECT_EQ(TarnIO_binmode(f, '<', 0, nullptr), 1) << "raw";
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"tarnio", "unix"})) << "a translating crlf goes";
    EXPECT_EQ(TarnIO_isutf8(f), 0);
    // This layer pops the top frame, here the tarnio buffer. Nothing has been read yet, so the
    // unix layer alone still delivers the file from its start.
    ASSERT_NE(TarnIO_push(f, &TarnIO_remove, nullptr, nullptr), nullptr);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"unix"}));
    EXPECT_EQ(read_all(f), "abc");
    Tarn_TarnIO_close(f);
    // A closed handle gives -1, which differs from the 0 of an open handle without the mark. The
    // pointer can still be passed because it names a slot in the table.
    EXPECT_EQ(TarnIO_isutf8(f), -1);
}

TEST_F(TarnIOTest, RawOnAStackOfLayersWithoutBinmodeEmptiesItAndFails)
{
    static TarnIO_tab plain = TarnIO_tarnio;
    plain.name = "plain";
    // A layer without this method cannot be switched to binary, so raw pops it and tries the one
    // below. Both frames lack it, so the stack runs empty, the push returns null and the handle is
    // no longer valid.
    plain.binmode = nullptr;
    write_file(path("f"), "abc");
    TarnIO f = TarnIO_allocate();
    ASSERT_NE(TarnIO_push(f, &plain, "r", nullptr), nullptr);
    ASSERT_NE(TarnIO_push(f, &plain, "r", nullptr), nullptr);
    EXPECT_EQ(TarnIO_push(f, &TarnIO_raw, nullptr, nullptr), nullptr);
    EXPECT_FALSE(TarnIOValid(f));
}

/* ---- Dispatch defaults. ---- */

TEST_F(TarnIOTest, InvalidHandlesGiveEBADF)
{
    // An allocated slot without a frame is a non-null pointer but not an open handle, so it takes
    // a different path through the validity check than null does.
    TarnIO freed = TarnIO_allocate();
    char c;
    for (TarnIO f : {(TarnIO) nullptr, freed}) {
        errno = 0;
        EXPECT_EQ(Tarn_TarnIO_read(f, &c, 1), -1);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(Tarn_TarnIO_write(f, "x", 1), -1);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(Tarn_TarnIO_tell(f), -1);
        EXPECT_EQ(Tarn_TarnIO_fileno(f), -1);
        EXPECT_EQ(Tarn_TarnIO_eof(f), -1);
        EXPECT_EQ(Tarn_TarnIO_close(f), -1);
        EXPECT_EQ(Tarn_TarnIO_get_base(f), nullptr);
        EXPECT_FALSE(TarnIO_fast_gets(f));
    }
    errno = 0;
    // Flush is checked on the free slot alone and stays out of the loop, so nothing is claimed
    // here about flushing a null handle.
    EXPECT_EQ(Tarn_TarnIO_flush(freed), -1) << "a free slot cannot be flushed";
    EXPECT_EQ(errno, EBADF);
}

TEST_F(TarnIOTest, MissingMethodsFailWithEINVALExceptFlush)
{
    // The zeroed table leaves all its method pointers null. The sizes are still filled in, because
    // a push refuses a table whose sizes do not fit.
    static TarnIO_tab bare = {};
    bare.table_size = sizeof(TarnIO_tab);
    bare.name = "bare";
    bare.frame_size = sizeof(TarnIO_frame);
    TarnIO f = TarnIO_allocate();
    ASSERT_NE(TarnIO_push(f, &bare, "w", nullptr), nullptr);
    errno = 0;
    EXPECT_EQ(Tarn_TarnIO_write(f, "x", 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(Tarn_TarnIO_seek(f, 0, SEEK_SET), -1);
    EXPECT_EQ(Tarn_TarnIO_fill(f), -1);
    // A missing flush counts as success, since a layer without one has nothing to write out. The
    // other missing methods called here fail.
    EXPECT_EQ(Tarn_TarnIO_flush(f), 0);
    EXPECT_EQ(Tarn_TarnIO_close(f), 0) << "the base close has nothing below to close";
    EXPECT_FALSE(TarnIOValid(f));
}

TEST_F(TarnIOTest, ReadOnAHandleNotOpenForReadingIsAnError)
{
    char c;
    for (const char *layers : {(const char *)nullptr, "raw", "stdio"}) {
        TarnIO f = open_layers(layers, "w", path("out"));
        ASSERT_NE(f, nullptr);
        errno = 0;
        // The stacks differ in what they return, so 0 is accepted here as well as -1; the error
        // flag below is what has to be set for all three.
        EXPECT_EQ(Tarn_TarnIO_read(f, &c, 1) <= 0, true);
        EXPECT_EQ(Tarn_TarnIO_error(f) != 0, true) << (layers ? layers : "default");
        EXPECT_EQ(Tarn_TarnIO_eof(f), 0) << "not taken for the end of the file";
        // The default and raw stacks also give EBADF, and a second read fails again with -1. The
        // null name is tested first, so strcmp does not receive it.
        if (!layers || strcmp(layers, "raw") == 0) {
            EXPECT_EQ(errno, EBADF);
            EXPECT_EQ(Tarn_TarnIO_read(f, &c, 1), -1);
        }
        Tarn_TarnIO_close(f);
    }
}

/* ---- Stdio-like functions. ---- */

TEST_F(TarnIOTest, StandardStreamsSitInTheFirstSlots)
{
    // Slot 0 links the chunks, so descriptors 0, 1 and 2 sit in slots 1, 2 and 3.
    TarnIO in = Tarn_TarnIO_stdin(), out = Tarn_TarnIO_stdout(), err = Tarn_TarnIO_stderr();
    EXPECT_EQ(in, &TL_tarnio[1]);
    EXPECT_EQ(out, &TL_tarnio[2]);
    EXPECT_EQ(err, &TL_tarnio[3]);
    EXPECT_EQ(Tarn_TarnIO_fileno(err), 2);
    EXPECT_TRUE(err->frame->flags & LF_UNBUFFERED) << "standard error writes through";
    EXPECT_FALSE(out->frame->flags & LF_UNBUFFERED);
    EXPECT_TRUE(in->frame->flags & LF_CAN_READ);
}

TEST_F(TarnIOTest, GetcAndUngetc)
{
    write_file(path("f"), std::string("\xff\x01", 2));
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(TarnIO_getc(f), 255) << "a byte with all bits set is not the end";
    // Pushing back -1 is refused and must leave nothing in the stream: the next byte read is the
    // z, followed by the 1 from the file.
    EXPECT_EQ(TarnIO_ungetc(f, -1), -1);
    EXPECT_EQ(TarnIO_ungetc(f, 'z'), 'z');
    EXPECT_EQ(TarnIO_getc(f), 'z');
    EXPECT_EQ(TarnIO_getc(f), 1);
    EXPECT_EQ(TarnIO_getc(f), -1);
    EXPECT_TRUE(Tarn_TarnIO_eof(f));
    // Rewinding clears the end-of-file state and returns to the file's own bytes. The pushed-back
    // z is gone, so 255 comes first again.
    TarnIO_rewind(f);
    EXPECT_FALSE(Tarn_TarnIO_eof(f));
    EXPECT_EQ(TarnIO_getc(f), 255);
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, PutcPutsAndPrintfWrite)
{
    TarnIO f = TarnIO_open(path("out").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The result is the number of bytes written, not the character as in the C library; puts and
    // printf return byte counts too, 2 for "bc" and 4 for "42-x".
    EXPECT_EQ(TarnIO_putc(f, 'a'), 1);
    EXPECT_EQ(TarnIO_puts(f, "bc"), 2);
    EXPECT_EQ(TarnIO_printf(f, "%d-%s", 42, "x"), 4);
    // The output may still be in the buffer until the close, so the file is compared after it.
    Tarn_TarnIO_close(f);
    EXPECT_EQ(read_file(path("out")), "abc42-x");
}

TEST_F(TarnIOTest, PositionsRoundTripAndBadOnesAreRefused)
{
    write_file(path("f"), sample_text(10000));
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[5000];
    ASSERT_EQ(Tarn_TarnIO_read(f, buf, 4321), 4321);
    SV *pos = sv_2mortal(Tarn_newSV(0));
    // A buffered handle may have read ahead in the file, so the saved position has to be that of
    // the reader, 4321. Otherwise the second read would not repeat the same rest.
    EXPECT_EQ(TarnIO_getpos(f, pos), 0);
    // The position is stored as 8 raw bytes. A string of 7 bytes and a value without a string are
    // both refused below with EINVAL.
    EXPECT_EQ(SvCUR(pos), 8u);
    std::string rest = read_all(f);
    EXPECT_EQ(TarnIO_setpos(f, pos), 0);
    EXPECT_EQ(read_all(f), rest);
    SV *short_pos = sv_2mortal(Tarn_newSVpvn("1234567", 7));
    errno = 0;
    EXPECT_EQ(TarnIO_setpos(f, short_pos), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(TarnIO_setpos(f, sv_2mortal(Tarn_newSV(0))), -1);
    EXPECT_EQ(errno, EINVAL);
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, TemporaryFilesHaveNoName)
{
    const char *saved = getenv("TMPDIR");
    // The value is copied because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    std::string saved_value = saved ? saved : "";
    // An empty or unusable directory must not make the call fail. The third value is the test's
    // own directory, where a file left behind would be counted below.
    for (const char *tmpdir : {"", "/nonexistent/dir", dir.c_str()}) {
        setenv("TMPDIR", tmpdir, 1);
        TarnIO f = TarnIO_tmpfile();
        ASSERT_NE(f, nullptr) << tmpdir;
        EXPECT_TRUE(f->frame->flags & LF_TEMP);
        EXPECT_EQ(Tarn_TarnIO_write(f, "hello", 5), 5);
        EXPECT_EQ(Tarn_TarnIO_seek(f, 0, SEEK_SET), 0);
        EXPECT_EQ(read_all(f), "hello");
        Tarn_TarnIO_close(f);
    }
    // Hidden names are listed too, so a temporary file whose name starts with a dot would also be
    // counted.
    std::string cmd = "ls -A '" + dir + "' | wc -l";
    FILE *p = popen(cmd.c_str(), "r");
    int n = -1;
    ASSERT_EQ(fscanf(p, "%d", &n), 1);
    pclose(p);
    EXPECT_EQ(n, 0) << "the file is unlinked at once";
    if (saved)
        setenv("TMPDIR", saved_value.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(TarnIOTest, TemporaryFileOpenAppliesItsLayersOrFails)
{
    // An undefined value in place of the file name asks for a temporary file, and the layer string
    // is then applied to that handle.
    SV *undef = &TL_sv_undef;
    TarnIO f = TarnIO_openn("crlf", "w+", -1, 0, 0, nullptr, 1, &undef);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"crlf", "tarnio", "unix"}));
    Tarn_TarnIO_close(f);
    // The crlf part is valid, but the comma after it is not a separator. The open returns null and
    // not a handle with some of the layers.
    EXPECT_EQ(TarnIO_openn("crlf,x", "w+", -1, 0, 0, nullptr, 1, &undef), nullptr)
        << "a layer string that fails to apply fails the open";
}

TEST_F(TarnIOTest, GetnameCroaks)
{
    std::string out;
    TARN_CROAK_TEXT(out, TarnIO_getname(Tarn_TarnIO_stdin(), nullptr));
    EXPECT_NE(out.find("Don't know how to get file name"), std::string::npos) << out;
}

/* ---- The trace channel and the library's life. ---- */

TEST_F(TarnIOTest, TraceLinesGoToTheNamedFileWithTheStatementsPlace)
{
    const I32 saved_fd = TL_tarnio_debug_fd;
    // Zero means the trace channel has not been set up yet. The next trace line then reads the
    // variable, opens the file and keeps its descriptor, which is above zero.
    TL_tarnio_debug_fd = 0;
    setenv("TARNIO_DEBUG", path("trace").c_str(), 1);
    TarnIO_find_layer("nosuch", 0, 0);
    const I32 fd = TL_tarnio_debug_fd;
    EXPECT_GT(fd, 0);
    unsetenv("TARNIO_DEBUG");
    if (fd > 0)
        close(fd);
    // The saved descriptor goes back after the trace file is closed, so the global does not keep a
    // closed descriptor.
    TL_tarnio_debug_fd = saved_fd;
    EXPECT_EQ(read_file(path("trace")), "(none):0 Cannot find nosuch\n");

    // Back to the undecided state, this time without the variable. The setup then stores -1, which
    // later calls can tell from the undecided 0.
    TL_tarnio_debug_fd = 0;
    unsetenv("TARNIO_DEBUG");
    TarnIO_find_layer("nosuch", 0, 0);
    EXPECT_EQ(TL_tarnio_debug_fd, -1) << "unset: disabled for good";
    TL_tarnio_debug_fd = saved_fd;
}

TEST_F(TarnIOTest, DestructPopsOnlyTheLayersHoldingScriptObjects)
{
    static TarnIO_tab holder = TarnIO_tarnio;
    holder.name = "holder";
    // This bit is the one difference, apart from the name, between the holder and the tarnio
    // table, so it alone decides which frame is popped.
    holder.kind |= LK_DESTRUCT;
    write_file(path("f"), "abc");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(TarnIO_push(f, &holder, "r", nullptr), nullptr);
    ASSERT_NE(TarnIO_push(f, &TarnIO_crlf, "r", nullptr), nullptr);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"crlf", "holder", "tarnio", "unix"}));
    // The marked frame sits in the middle, so it has to be taken out with the crlf frame above it
    // kept and joined to the tarnio frame below.
    TarnIO_destruct();
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"crlf", "tarnio", "unix"}));
    EXPECT_EQ(read_all(f), "abc");
    Tarn_TarnIO_close(f);
}

TEST_F(TarnIOTest, CleanupClosesEveryHandleButTheStandardDescriptors)
{
    write_file(path("f"), "abc");
    TarnIO out = Tarn_TarnIO_stdout();
    ASSERT_NE(out, nullptr);
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // The descriptor number is noted first, because the handle and the whole table are gone after
    // the cleanup.
    const int fd = Tarn_TarnIO_fileno(f);
    TarnIO_cleanup();
    EXPECT_EQ(TL_tarnio, nullptr);
    EXPECT_EQ(TL_known_layers, nullptr);
    EXPECT_EQ(TL_def_layerlist, nullptr);
    EXPECT_FALSE(fd_open(fd));
    // The library's use counts for descriptors 0 to 2 drop to zero, yet the descriptors stay open,
    // unlike that of the ordinary file.
    for (int std_fd = 0; std_fd < 3; std_fd++) {
        EXPECT_TRUE(fd_open(std_fd)) << std_fd;
        EXPECT_EQ(fd_count(std_fd), 0) << std_fd;
    }
    /* Everything comes back on first use. */
    TarnIO err = Tarn_TarnIO_stderr();
    // The table was freed and is built again by this call, with standard error once more in slot
    // 3. The registry is refilled as well, so the lookup below succeeds.
    EXPECT_EQ(err, &TL_tarnio[3]);
    EXPECT_EQ(Tarn_TarnIO_fileno(err), 2);
    EXPECT_EQ(TarnIO_find_layer("tarnio", 0, 0), &TarnIO_tarnio);
}

TEST_F(TarnIOTest, TheOpenPragmaGivesDefaultLayersByDirection)
{
    // The direction is part of the key: "open<" holds the layers for input, so a write mode finds
    // nothing under it.
    SV *key = sv_2mortal(Tarn_newSVpvn("open<", 5));
    SV *value = sv_2mortal(Tarn_newSVpvn(":crlf", 5));
    static COP cop;
    cop = COP{};
    cop.cop_hints_hash = Tarn_refcounted_he_new(nullptr, key, value);
    cop.cop_hints = 0x40000; /* only the input layers are set */
    COP *saved = TL_curcop;
    // The layers are looked up through the current statement, so this made-up one stands in for a
    // running script until the saved pointer is restored.
    TL_curcop = &cop;
    const char *in = Tarn_TarnIO_context_layers("r");
    ASSERT_NE(in, nullptr);
    EXPECT_STREQ(in, ":crlf");
    EXPECT_STREQ(Tarn_TarnIO_context_layers(nullptr), ":crlf") << "no mode counts as input";
    EXPECT_EQ(Tarn_TarnIO_context_layers("w"), nullptr);
    write_file(path("f"), "a\r\n");
    // No layers are named in this open, so they come from the current statement, and crlf is
    // stacked on the defaults.
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"crlf", "tarnio", "unix"}));
    Tarn_TarnIO_close(f);
    f = TarnIO_open(path("g").c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(layer_names(f), (std::vector<std::string>{"tarnio", "unix"})) << "output opens keep the defaults";
    Tarn_TarnIO_close(f);
    // The hash still holds the layers, but with the hint bit cleared it is not consulted, so the
    // lookup gives null.
    cop.cop_hints = 0;
    EXPECT_EQ(Tarn_TarnIO_context_layers("r"), nullptr) << "the hint bit decides";
    TL_curcop = saved;
    // The hints are released after the current statement has been switched back, so nothing looks
    // them up through the temporary one.
    Tarn_refcounted_he_free(cop.cop_hints_hash);
}
