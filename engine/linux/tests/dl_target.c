/* The debuggee of the shared-library tracking test: it prints the objects
   the run-time linker has loaded ("object <name> <load address>", the
   main program with an empty name), then opens the library beside it
   (libdl_module32.so or libdl_module64.so), calls it, prints
   "opened <load address>", closes it, prints "closed" and ends with the
   library's answer (7). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int print_object(struct dl_phdr_info *info, size_t size, void *data) {
    (void)size;
    (void)data;
    printf("object %s 0x%llx\n", info->dlpi_name, (unsigned long long)info->dlpi_addr);
    return 0;
}

int main(void) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 64);
    if (n <= 0) return 1;
    path[n] = 0;
    char *slash = strrchr(path, '/');
    if (slash == NULL) return 1;
    snprintf(slash + 1, 64, "libdl_module%d.so", (int)(8 * sizeof(void *)));

    dl_iterate_phdr(print_object, NULL);
    fflush(stdout);
    void *library = dlopen(path, RTLD_NOW);
    if (library == NULL) {
        printf("dlopen: %s\n", dlerror());
        return 1;
    }
    int (*answer)(void) = (int (*)(void))dlsym(library, "dl_module_answer");
    struct link_map *map = NULL;
    dlinfo(library, RTLD_DI_LINKMAP, &map);
    printf("opened %s 0x%llx\n", map->l_name, (unsigned long long)map->l_addr);
    fflush(stdout);
    int result = answer != NULL ? answer() : 1;
    dlclose(library);
    printf("closed\n");
    fflush(stdout);
    return result;
}
