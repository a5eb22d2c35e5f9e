// A program the Linux process-control tests start: "exit <code>" ends at
// once with the code, "threads <n>" starts n threads and waits for ever.
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void* sleeper(void*) {
    for (;;) pause();
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "threads") == 0) {
        for (int i = std::atoi(argv[2]); i > 0; --i) {
            pthread_t thread;
            pthread_create(&thread, nullptr, sleeper, nullptr);
        }
        for (;;) pause();
    }
    return 2;
}
