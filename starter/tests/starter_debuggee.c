/* A debuggee for the starter's end-to-end test: exits with 7 when the
 * starter gave it LD_BIND_NOW=YES, no VXR_DBG_TRACE and its one argument
 * unchanged, else with 1. */
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    const char* bind = getenv("LD_BIND_NOW");
    if (argc != 2 || strcmp(argv[1], "-KEY=1") != 0) return 1;
    if (bind == NULL || strcmp(bind, "YES") != 0 || getenv("VXR_DBG_TRACE") != NULL) return 1;
    return 7;
}
