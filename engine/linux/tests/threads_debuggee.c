/* A debuggee of the Linux process tests: it starts two more threads, tells
   the test (on descriptor 3) the address of work and the first instruction
   word there, waits, calls work, raises SIGUSR1 with a handler, reports
   what it saw and ends with status 7. */
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

volatile int sum;
volatile int usr1;

__attribute__((noinline)) int work(int x) { return x * 3 + 1; }

__attribute__((noinline)) void on_usr1(int signal) { usr1 = signal; }

static void *idle(void *unused) {
    (void)unused;
    for (;;) pause();
    return 0;
}

static unsigned long code_of(void *function) {
#if defined(__powerpc64__) && (!defined(_CALL_ELF) || _CALL_ELF == 1)
    return *(unsigned long *)function; /* the descriptor's first doubleword */
#else
    return (unsigned long)function;
#endif
}

int main(int argc, char **argv) {
    char line[128];
    pthread_t threads[2];
    int wait = argc > 1 ? argv[1][0] - '0' : 2;
    unsigned long code = code_of((void *)work);
    pthread_create(&threads[0], 0, idle, 0);
    pthread_create(&threads[1], 0, idle, 0);
    snprintf(line, sizeof line, "work %lx %x\n", code, *(unsigned *)code);
    write(3, line, strlen(line));
    sleep(wait);
    sum = work(0) + work(1);
    signal(SIGUSR1, on_usr1);
    raise(SIGUSR1);
    snprintf(line, sizeof line, "done %d %d\n", sum, usr1);
    write(3, line, strlen(line));
    return 7;
}
