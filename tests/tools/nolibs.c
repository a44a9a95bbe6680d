// Preloaded by check-missing-libraries: stands in for dlopen so that the libraries named in
// KLV_TEST_NO_LIBS (blank-separated sonames) look missing, or, with KLV_TEST_LIBS_HOLLOW set,
// load as a library that has none of the functions asked for. Everything else loads as usual.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int hidden(const char* file) {
    const char* list = getenv("KLV_TEST_NO_LIBS");
    size_t n = strlen(file);
    for (const char* p = list; p && (p = strstr(p, file)) != NULL; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == '\0' || p[n] == ' ')) return 1;
    return 0;
}

void* dlopen(const char* file, int mode) {
    void* (*real)(const char*, int) = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    if (file && hidden(file)) {
        if (getenv("KLV_TEST_LIBS_HOLLOW")) return real("libm.so.6", mode);
        // A path that cannot exist, so that dlerror() says what it says for a missing library.
        char path[512];
        snprintf(path, sizeof path, "/nonexistent-klv-test/%s", file);
        return real(path, mode);
    }
    return real(file, mode);
}
