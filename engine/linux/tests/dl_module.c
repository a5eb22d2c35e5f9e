/* The library that the shared-library tracking test's debuggee opens. */
int dl_module_answer(void) { return 7; }
