/* A debuggee of two units, a static library's unit and a library it loads,
 * for the engine's modules, parts and entries in the test machine.
 *   parts_target dl LIBRARY  raises SIGURG under a handler, then once after
 *                            each of: dlopen, dlclose, dlopen again; prints
 *                            "dl done", exit 0 (3 when a load fails)
 *   parts_target spin        counts in a loop of this program's own code
 *                            until SIGTERM, then "stopping", exit 7
 */
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

unsigned long count_on(unsigned long n);
int archive_scale(int n);

static volatile sig_atomic_t stop_requested;
static volatile sig_atomic_t urg_seen;
static volatile unsigned long spins;

static void on_term(int signal_number) {
    (void)signal_number;
    stop_requested = 1;
}

static void on_urg(int signal_number) {
    (void)signal_number;
    urg_seen = urg_seen + 1;
}

static int spin(void) {
    signal(SIGTERM, on_term);
    while (!stop_requested) {
        spins = count_on(spins);
        spins = spins + 1;
    }
    printf("stopping\n");
    fflush(stdout);
    return 7;
}

static int load_twice(const char* library) {
    int (*value)(int);
    void* handle;
    signal(SIGURG, on_urg);
    raise(SIGURG);
    handle = dlopen(library, RTLD_NOW);
    if (handle == NULL) return 3;
    value = (int (*)(int))dlsym(handle, "plugin_value");
    if (value == NULL || value(2) != 6) return 4;
    raise(SIGURG);
    dlclose(handle);
    raise(SIGURG);
    handle = dlopen(library, RTLD_NOW);
    if (handle == NULL) return 3;
    raise(SIGURG);
    dlclose(handle);
    printf("dl done\n");
    fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    if (archive_scale(1) != 5) return 5;
    if (argc > 2 && strcmp(argv[1], "dl") == 0) return load_twice(argv[2]);
    if (argc > 1 && strcmp(argv[1], "spin") == 0) return spin();
    return 2;
}
