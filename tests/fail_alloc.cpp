// Preloaded into the program by the tests (LD_PRELOAD): one allocation fails, as memory running
// out would fail it, on the threads whose name begins as TANDEMREEL_FAIL_ALLOC says. "NAME:N"
// fails the Nth allocation made on such threads, "NAME:N>=BYTES" the Nth of at least that many
// bytes. Only the program's own allocations count, from main on: the libraries' initializers
// are no part of it. Every other allocation is the C library's own.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/prctl.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<long> counted{0};
std::atomic<bool> failedOnce{false};
std::atomic<bool> inMain{false};

using Main = int (*)(int, char**, char**);
Main programMain = nullptr;

int countedMain(int argc, char** argv, char** env) {
    inMain = true;
    return programMain(argc, argv, env);
}

// Whether this allocation is the one to fail.
bool fails(size_t size) {
    const char* asked = std::getenv("TANDEMREEL_FAIL_ALLOC");
    if (!inMain.load() || asked == nullptr || failedOnce.load()) {
        return false;
    }
    const char* colon = std::strchr(asked, ':');
    char name[17] = {};
    if (colon == nullptr || prctl(PR_GET_NAME, name) != 0 ||
        std::strncmp(name, asked, static_cast<size_t>(colon - asked)) != 0) {
        return false;
    }
    char* rest = nullptr;
    const long nth = std::strtol(colon + 1, &rest, 10);
    const long least = rest[0] == '>' && rest[1] == '=' ? std::atol(rest + 2) : 0;
    const bool hit = size >= static_cast<size_t>(least) && counted.fetch_add(1) + 1 == nth;
    bool expected = false;
    return hit && failedOnce.compare_exchange_strong(expected, true);
}

}  // namespace

extern "C" {

// The C library's start, handed the program's main in place of its own.
int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtldFini)(),
                      void* stackEnd) {
    using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
    const auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
    programMain = main;
    return start(&countedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

void* malloc(size_t size) {
    if (fails(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    if (fails(count * size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* old, size_t size) {
    if (fails(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(old, size);
}

int posix_memalign(void** to, size_t alignment, size_t size) {
    if (fails(size)) {
        return ENOMEM;
    }
    *to = __libc_memalign(alignment, size);
    return *to == nullptr ? ENOMEM : 0;
}

void* aligned_alloc(size_t alignment, size_t size) {
    if (fails(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) {
    if (fails(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_memalign(alignment, size);
}

}  // extern "C"
