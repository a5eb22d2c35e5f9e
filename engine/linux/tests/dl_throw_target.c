/* Opens the C++ library beside it (libdl_throw32.so or libdl_throw64.so),
   prints "dlsym 0x<code address>" of its dl_catching (on the 64-bit
   program the first doubleword of the descriptor dlsym gives) and ends
   with what dl_catching(4) answers (5). The program itself is C: the C++
   run time arrives with the library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 64);
    if (n <= 0) return 1;
    path[n] = 0;
    char *slash = strrchr(path, '/');
    if (slash == NULL) return 1;
    snprintf(slash + 1, 64, "libdl_throw%d.so", (int)(8 * sizeof(void *)));
    void *library = dlopen(path, RTLD_NOW);
    if (library == NULL) {
        printf("dlopen: %s\n", dlerror());
        return 1;
    }
    void *symbol = dlsym(library, "dl_catching");
    if (symbol == NULL) return 1;
    unsigned long long code = sizeof(void *) == 8 ? *(unsigned long long *)symbol : (unsigned long long)(unsigned long)symbol;
    printf("dlsym 0x%llx\n", code);
    fflush(stdout);
    int (*catching)(int) = (int (*)(int))symbol;
    return catching(4);
}
