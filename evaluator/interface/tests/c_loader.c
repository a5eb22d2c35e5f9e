/* A plain C program loads the module, fills a table through main and asks
   the version: the module needs nothing of the program that loads it. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

typedef void (*Entry)(void);

int main(int argc, char** argv) {
    Entry table[43] = {0};
    if (argc != 2) return 2;
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    int (*fill)(Entry*) = (int (*)(Entry*))dlsym(module, "main");
    if (fill == NULL || fill(table) != 0 || table[0] == NULL || table[40] != NULL) return 1;
    uint32_t version = ((uint32_t(*)(void))table[0])();
    if (version != 200) return 1;
    /* The module's foundation is its own: no other symbol is exported. */
    if (dlsym(module, "_ZN13CUL_Demangler13demanglerListEv") != NULL) return 1;
    printf("loaded, version %u\n", (unsigned)version);
    return 0;
}
