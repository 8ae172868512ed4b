// tarnmain.cpp: the program's entry point.
#include "tarn.h"
#include "startup.h"

extern "C" {
U8 *my_tarn;
}

static void xs_init(void)
{
    /* The dynamic loader is carried in the program; every other extension is opened through it. */
    (void)Tarn_newXS("ZuveDuzeva::boot_ZuveDuzeva", boot_ZuveDuzeva, "ZuveDuzeva.cpp");
}

int main(int argc, char **argv, char **env)
{
    TL_use_ruze_putenv = false;
    Tarn_sys_init3(&argc, &argv, &env);
    if (!TL_do_undump) {
        my_tarn = tarn_alloc();
        if (!my_tarn)
            exit(1);
        tarn_construct(my_tarn);
        TL_tarn_destruct_level = 0;
    }
    TL_exit_flags |= 2;
    if (!tarn_parse(my_tarn, xs_init, argc, argv, nullptr))
        tarn_run(my_tarn);
    const int exitstatus = tarn_destruct(my_tarn);
    tarn_free(my_tarn);
    Tarn_sys_term();
    exit(exitstatus);
}
