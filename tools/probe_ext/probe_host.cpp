// probe_host.cpp: an interpreter made of the core's objects that opens one extension module before the
// script runs and installs its boot function as the sub <package>::bootstrap, as the loader will.
// usage: probe_host MODULE.so [switches] [--] [programfile] [arguments]
#include <dlfcn.h>

#include "tarn.h"

extern "C" {
U8 *my_tarn;
}

static const char *S_module_path;

static void S_xs_init(void)
{
    void *const handle = dlopen(S_module_path, RTLD_NOW | RTLD_GLOBAL);
    if (!handle)
        Tarn_croak("Can't load '%s': %s", S_module_path, dlerror());
    void *const boot = dlsym(handle, "boot_TarnProbe");
    if (!boot)
        Tarn_croak("No boot_TarnProbe in '%s': %s", S_module_path, dlerror());
    Tarn_newXS_flags("TarnProbe::bootstrap", (XSUBADDR_t)boot, S_module_path, nullptr, XSREG_OWN_FILENAME);
}

int main(int argc, char **argv, char **env)
{
    if (argc < 2) {
        fprintf(stderr, "usage: probe_host MODULE.so [switches] [--] [programfile] [arguments]\n");
        return 2;
    }
    S_module_path = argv[1];
    argv[1] = argv[0];
    argv++;
    argc--;
    Tarn_sys_init3(&argc, &argv, &env);
    my_tarn = tarn_alloc();
    if (!my_tarn)
        return 1;
    tarn_construct(my_tarn);
    TL_exit_flags |= TARN_EXIT_DESTRUCT_END;
    if (!tarn_parse(my_tarn, S_xs_init, argc, argv, nullptr))
        tarn_run(my_tarn);
    const int exitstatus = tarn_destruct(my_tarn);
    tarn_free(my_tarn);
    Tarn_sys_term();
    return exitstatus;
}
