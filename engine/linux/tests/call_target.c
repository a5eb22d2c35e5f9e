/* A debuggee of linux_probe for function calls. Without an argument main
   stops in spot, where the engine calls bump, whose effect main prints
   after spot returns; with one a second thread stops in spot, where the
   engine calls end_thread. */
#include "wait_for_tracer.h"
#include <pthread.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

static long counter;

__attribute__((noinline)) void bump(long value) {
    counter += value;
    printf("bump %ld\n", value);
    fflush(stdout);
}

/* Ends the calling thread only. */
__attribute__((noinline)) void end_thread(long status) { syscall(SYS_exit, status); }

__attribute__((noinline)) int spot(int n) { return n + 1; }

static void* worker(void* arg) {
    spot(2);
    return arg;
}

int main(int argc, char** argv) {
    (void)argv;
    wait_for_tracer();
    if (argc > 1) {
        pthread_t thread;
        pthread_create(&thread, NULL, worker, NULL);
        pthread_join(thread, NULL);
        puts("joined");
        return 3;
    }
    const int r = spot(1);
    printf("counter %ld r %d\n", counter, r);
    return 5;
}
