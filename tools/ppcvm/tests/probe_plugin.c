/* A tiny shared object that the smoke test loads with dlopen. */
int probe_answer(int x) { return x * 6 + 1; }
