/* A program that loads the kicker library named by its argument and asks
   to stop in the debugger; prints what the library answered. */
#include <dlfcn.h>
#include <stdio.h>

typedef int (*StopHere)(int language);

int main(int argc, char** argv)
{
    void* library;
    StopHere stopHere;
    int result;

    if (argc < 2) return 2;
    library = dlopen(argv[1], RTLD_NOW);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    stopHere = (StopHere)dlsym(library, "_debug_stop_here");
    if (stopHere == NULL) return 3;
    result = stopHere(0);
    printf("stop here answered %d\n", result);
    fflush(stdout);
    return result == 0 ? 0 : 1;
}
