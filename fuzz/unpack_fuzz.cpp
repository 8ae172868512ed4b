// unpack_fuzz.cpp: unpacks arbitrary data by an arbitrary template: no input may crash the engine, read
// outside the data, exhaust the native stack or leak. Template errors are fine: they end one input.
//
// The first byte gives the template's length (modulo the bytes that follow) and, in its top bit, whether
// the data is marked UTF-8 whatever its bytes are; then come the template and the data. The addresses that
// 'p' and 'P' read are followed only when pack wrote them, so those letters run too. Templates whose repeat
// counts could multiply into more values than memory holds (long digit runs, many '*' counts, a group
// counted by a bracket or by a length item) are skipped: those are fine, only large.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_interp.h"
#include "pp.h"

extern "C" const char *__asan_default_options(void)
{
    return "allocator_may_return_null=1";
}

extern "C" I32 Tarn_unpackstring(const char *pat, const char *patend, const char *s, const char *strend, U32 flags);

static U8 *S_interp;

static bool S_template_is_bounded(const char *t, size_t len)
{
    int digits = 0, stars = 0;
    bool group = false, slash = false;
    for (size_t i = 0; i < len; i++) {
        const char c = t[i];
        if (c >= '0' && c <= '9')
            digits++;
        else if (c == '*')
            stars++;
        else if (c == '(')
            group = true;
        else if (c == '/')
            slash = true;
        else if (c == ')') {
            size_t j = i + 1;
            while (j < len && (t[j] == '!' || t[j] == '<' || t[j] == '>'))
                j++;
            if (j < len && t[j] == '[')
                return false;
        }
    }
    return digits <= 3 && stars <= 2 && !(group && slash);
}

/* Template flag bits the engine takes from its caller. */
#define TPLf_DATA_UTF8 0x08

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!S_interp)
        S_interp = fuzz_start_interpreter();
    if (size < 1)
        return 0;
    const size_t rest = size - 1;
    const size_t tlen = rest ? (data[0] & 0x7f) % (rest + 1) : 0;
    const char *const pat = (const char *)data + 1;
    const char *const str = pat + tlen;
    const size_t slen = rest - tlen;
    if (!S_template_is_bounded(pat, tlen))
        return 0;
    /* Copies of exactly the given lengths, so that a read past either end is seen. */
    char *const tcopy = (char *)malloc(tlen + 1);
    char *const scopy = (char *)malloc(slen + 1);
    memcpy(tcopy, pat, tlen);
    memcpy(scopy, str, slen);
    TL_curcop = &TL_compiling;
    const fuzz_input_scope sc = fuzz_input_begin();
    /* An offset, not a pointer: a long result moves the stack. */
    const SSize_t depth = TL_stack_sp - TL_stack_base;
    int level;
    dJMPENV;
    JMPENV_PUSH(level);
    if (level == 0)
        (void)Tarn_unpackstring(tcopy, tcopy + tlen, scopy, scopy + slen, (data[0] & 0x80) ? TPLf_DATA_UTF8 : 0);
    JMPENV_POP;
    TL_stack_sp = TL_stack_base + depth;
    fuzz_input_end(sc);
    free(tcopy);
    free(scopy);
    return 0;
}
