// test_regcomp_trie.cpp: alternations of literals as the study turns them into tries: the node that replaces
// them, the words, lengths and start bytes of the trie, common prefixes, jump tables, both table builders,
// and the Aho-Corasick start class of a program that begins with a trie.
#include "regcomp_testutil.h"

// Fixture that keeps the trie size limit at its default outside the test that changes it. SetUp
// writes the default and TearDown writes it back, because the variable is global and a changed
// value would carry over into later tests.
class RegTrie : public TarnTemporaries {
  protected:
    void SetUp() override
    {
        tarn_test_main_stash();
        // The name starts with the control character \015; the octal escape ends after three
        // digits, so the A behind it is a letter of the name. GVarg_ADD asks for the variable to
        // be created when it is absent.
        maxbuf_ = Tarn_get_sv("\015ATCHKIT_TRIE_MAXBUF", GVarg_ADD);
        Tarn_sv_setiv(maxbuf_, TRIE_MAXBUF_DEFAULT);
    }
    void TearDown() override
    {
        Tarn_sv_setiv(maxbuf_, TRIE_MAXBUF_DEFAULT);
        TarnTemporaries::TearDown();
    }
    /* A top-level alternation of the given literals ("" is an empty alternative), each leading to END. */
    static void Alternation(RegProgram &p, std::initializer_list<const char *> words, int *firstp = nullptr)
    {
        // The nodes go down in pattern order, BRANCH, literal, BRANCH, literal, END, and are
        // linked afterwards, because a link needs the index of a node that comes later. For foo
        // and jar, the first branch links to the second, the second to END, and both literals go
        // straight to END.
        std::vector<int> branches, literals;
        for (const char *w : words) {
            branches.push_back(p.Node(BRANCH));
            literals.push_back(*w ? p.Exact(w) : p.Node(NOTHING));
        }
        const int end = p.Node(END);
        for (size_t i = 0; i < branches.size(); i++) {
            p.Link(branches[i], i + 1 < branches.size() ? branches[i + 1] : end);
            p.Link(literals[i], end);
        }
        // The study rewrites the program in place, so this index is where a caller finds whatever
        // took the position of the first branch.
        if (firstp)
            *firstp = branches[0];
    }
    SV *maxbuf_ = nullptr;
};

/* Walks the trie from its start state over a word; gives the word number accepted at its end, or 0. */
static U32 S_walk(const struct trie_record *trie, const char *word)
{
    // When a common prefix was split off, the start state lies behind it, so words must be passed
    // without that prefix.
    U32 state = trie->start_state;
    for (const char *s = word; *s; s++) {
        const U16 id = trie->char_map[(U8)*s];
        // Id 0 marks a byte that occurs in no word. Real ids count from 1, hence the base + id - 1
        // below.
        if (!id)
            return 0;
        const U32 base = trie->states[state].trans.base;
        // The first test stops at a state without transitions. The second keeps the unsigned
        // subtraction below from wrapping round when the sum is smaller than unique_chars.
        if (!base || base + id - 1 < trie->unique_chars)
            return 0;
        // Transitions of different states share one packed array. With unique_chars 4, base 5 and
        // id 2 the entry is 5 + 2 - 1 - 4 = 2, and it counts for this state only if its check
        // field names the state.
        const U32 i = base + id - 1 - trie->unique_chars;
        if (i >= trie->last_trans || trie->trans[i].check != state || !trie->trans[i].next)
            return 0;
        state = trie->trans[i].next;
    }
    return trie->states[state].word_number;
}

static std::string S_bitmap(const U8 *bm)
{
    // A null bitmap gives an empty string, so an absent bitmap shows up as a mismatch. Bytes come
    // out in ascending order, whatever the order of the words.
    std::string out;
    for (unsigned c = 0; c < 256; c++)
        if (bm && TRIE_BITMAP_TEST(bm, c))
            out += (char)c;
    return out;
}

TEST_F(RegTrie, ATopLevelAlternationBecomesOneTrieNode)
{
    struct Row {
        std::initializer_list<const char *> words;
        U8 type;
        const char *start_bytes;
        bool bitmap_in_node;
    };
    // Three words give a TRIE with its bitmap in the record; a fourth gives a TRIEC, whose bitmap
    // lies in the program itself, two units past the node.
    const Row rows[] = {
        {{"foo", "jar", "jaz"}, TRIE, "fj", false},
        {{"foo", "jar", "jaz", "kit"}, TRIEC, "fjk", true},
    };
    for (const Row &r : rows) {
        RegProgram p;
        int first;
        Alternation(p, r.words, &first);
        p.Study("foo|jar|...", 0, TOP_LEVEL_BRANCHES);
        regnode *const node = p.At(first);
        ASSERT_EQ(node->type, r.type);
        EXPECT_EQ(node->flags, EXACT);
        const struct trie_record *const trie = (struct trie_record *)p.Slot(ARG(node));
        EXPECT_EQ(trie->word_count, r.words.size());
        EXPECT_EQ(trie->min_len, 3U);
        EXPECT_EQ(trie->max_len, 3U);
        EXPECT_EQ(trie->jump, nullptr);
        EXPECT_EQ(S_bitmap(r.bitmap_in_node ? (const U8 *)(node + 2) : trie->first_bitmap), r.start_bytes);
        // Words are numbered from 1 in pattern order, which leaves 0 free to mean that no word was
        // accepted.
        U32 n = 1;
        for (const char *w : r.words)
            EXPECT_EQ(S_walk(trie, w), n++) << w;
        EXPECT_EQ(S_walk(trie, "fox"), 0U);
        EXPECT_EQ(RX_BODY(p.rx)->minlen, 3);
        /* the second study starts with the trie: an Aho-Corasick start class */
        regnode *const stclass = RX_BODY(p.rx)->program->regstclass;
        ASSERT_NE(stclass, nullptr);
        EXPECT_EQ(stclass->type, r.type + 2);
        const struct ac_record *const ac = (struct ac_record *)p.Slot(ARG(stclass));
        EXPECT_EQ(ac->trie_slot, ARG(node));
        EXPECT_EQ(ac->fail[0], 0U);
        EXPECT_EQ(ac->fail[1], 0U);
    }
}

TEST_F(RegTrie, ACommonPrefixIsSplitOff)
{
    RegProgram p;
    int first;
    Alternation(p, {"foobar", "foobaz"}, &first);
    p.Study("foobar|foobaz", 0, TOP_LEVEL_BRANCHES);
    regnode *const prefix = p.At(first);
    ASSERT_EQ(prefix->type, EXACT);
    EXPECT_EQ(std::string(STRING(prefix), STR_LEN(prefix)), "fooba");
    regnode *const node = Tarn_regnext(prefix);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(TL_regkind[node->type], TRIE);
    const struct trie_record *const trie = (struct trie_record *)p.Slot(ARG(node));
    // The root is state 1 and the five letters of fooba lead to state 6. The trie's lengths of 1
    // leave the prefix out, and 5 + 1 gives the minimum length 6 checked below.
    EXPECT_EQ(trie->start_state, 6U);
    EXPECT_EQ(trie->min_len, 1U);
    EXPECT_EQ(trie->max_len, 1U);
    EXPECT_EQ(S_bitmap(node->type == TRIEC ? (const U8 *)(node + 2) : trie->first_bitmap), "rz");
    EXPECT_EQ(S_walk(trie, "r"), 1U);
    EXPECT_EQ(S_walk(trie, "z"), 2U);
    EXPECT_EQ(RX_BODY(p.rx)->minlen, 6);
    EXPECT_EQ(p.Substr(RX_ANCHORED_SUBSTR), "fooba") << "the restudy sees the prefix as a literal";
}

TEST_F(RegTrie, TheSameWordTwiceLeavesOnlyTheLiteral)
{
    RegProgram p;
    int first;
    Alternation(p, {"foo", "foo"}, &first);
    p.Study("foo|foo", 0, TOP_LEVEL_BRANCHES);
    regnode *const lit = p.At(first);
    ASSERT_EQ(lit->type, EXACT);
    EXPECT_EQ(std::string(STRING(lit), STR_LEN(lit)), "foo");
    regnode *const after = Tarn_regnext(lit);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->type, END);
    /* the record still tells the two words apart: word 2 is chained after word 1 */
    const struct trie_record *const trie = (struct trie_record *)p.Slot(0);
    // No trie node remains whose argument could name the data slot, so the record is taken from
    // slot 0. The next_word table is indexed by word number.
    ASSERT_NE(trie->next_word, nullptr);
    EXPECT_EQ(trie->next_word[1], 2);
}

TEST_F(RegTrie, AnAlternativeThatGoesOnGetsAJump)
{
    /* ab\d|cd */
    RegProgram p;
    const int b1 = p.Node(BRANCH), ab = p.Exact("ab"), digit = p.Node(DIGIT), b2 = p.Node(BRANCH), cd = p.Exact("cd"),
              end = p.Node(END);
    p.Chain({b1, b2, end});
    p.Chain({ab, digit, end});
    p.Link(cd, end);
    p.Study("ab\\d|cd", 0, TOP_LEVEL_BRANCHES);
    regnode *const node = p.At(b1);
    ASSERT_EQ(TL_regkind[node->type], TRIE);
    const struct trie_record *const trie = (struct trie_record *)p.Slot(ARG(node));
    ASSERT_NE(trie->jump, nullptr);
    // The jump table is indexed by word number and counts units from the trie node to the code
    // that follows the word. 0 marks a word that goes straight on to the common end.
    EXPECT_EQ(node + trie->jump[1], p.At(digit));
    EXPECT_EQ(trie->jump[2], 0);
    EXPECT_EQ(trie->start_state, 1U) << "no prefix is split off a trie with a jump table";
    EXPECT_EQ(RX_BODY(p.rx)->minlen, 2);
}

TEST_F(RegTrie, BothBuildersMakeTheSameAutomaton)
{
    const char *const words[] = {"cat", "car", "cart", "dog", "do"};
    // The default limit selects the table builder and 0 the list builder; both must pass the same
    // checks.
    for (IV maxbuf : {(IV)TRIE_MAXBUF_DEFAULT, (IV)0}) {
        SCOPED_TRACE(maxbuf ? "table" : "lists");
        Tarn_sv_setiv(maxbuf_, maxbuf);
        RegProgram p;
        int first;
        Alternation(p, {"cat", "car", "cart", "dog", "do"}, &first);
        p.Study("cat|car|cart|dog|do", 0, TOP_LEVEL_BRANCHES);
        regnode *const node = p.At(first);
        ASSERT_EQ(TL_regkind[node->type], TRIE);
        const struct trie_record *const trie = (struct trie_record *)p.Slot(ARG(node));
        for (U32 i = 0; i < 5; i++)
            EXPECT_EQ(S_walk(trie, words[i]), i + 1) << words[i];
        // The word ca reaches a state that accepts nothing. In dot the letter t has an id, from
        // cat, but the state after do has no transition on it.
        EXPECT_EQ(S_walk(trie, "ca"), 0U);
        EXPECT_EQ(S_walk(trie, "dot"), 0U);
        EXPECT_EQ(trie->min_len, 2U);
        EXPECT_EQ(trie->max_len, 4U);
        // The distinct prefixes are c, ca, cat, car, cart, d, do and dog. These 8, the root and
        // the extra one make 10.
        EXPECT_EQ(trie->state_count, 10U) << "the root and one state per distinct prefix, plus one";
    }
}

TEST_F(RegTrie, ANegativeLimitKeepsTheBranches)
{
    Tarn_sv_setiv(maxbuf_, -1);
    RegProgram p;
    int first;
    Alternation(p, {"x", "y", "z"}, &first);
    p.Study("x|y|z", 0, TOP_LEVEL_BRANCHES);
    EXPECT_EQ(p.At(first)->type, BRANCH);
    EXPECT_EQ(RX_BODY(p.rx)->program->data_slots, nullptr);
    EXPECT_EQ(RX_BODY(p.rx)->minlen, 1);
}

TEST_F(RegTrie, ARunBeforeAnotherAlternativeKeepsTheBranchChain)
{
    /* x|y|\d: the first BRANCH leads to the trie, then straight on to the \d alternative */
    RegProgram p;
    const int b1 = p.Node(BRANCH), x = p.Exact("x"), b2 = p.Node(BRANCH), y = p.Exact("y"), b3 = p.Node(BRANCH),
              d = p.Node(DIGIT), end = p.Node(END);
    p.Chain({b1, b2, b3, end});
    p.Link(x, end);
    p.Link(y, end);
    p.Link(d, end);
    p.Study("x|y|\\d", 0, TOP_LEVEL_BRANCHES);
    EXPECT_EQ(p.At(b1)->type, BRANCH);
    // The link now skips the second BRANCH, whose alternative is in the trie written at x. If the
    // trie fails, matching goes on with \d.
    EXPECT_EQ(Tarn_regnext(p.At(b1)), p.At(b3));
    EXPECT_EQ(TL_regkind[p.At(x)->type], TRIE);
    EXPECT_EQ(Tarn_regnext(p.At(x)), p.At(end));
}
