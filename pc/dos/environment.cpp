// The DOS environment: the host's, plus what the configured multitasker would add to it.
#include "pc/config.h"
#include "pc/dos/dos.h"

#include <cstdlib>
#include <cstring>

const char* dosGetEnv(const char* name) {
    if (!name) return nullptr;
    if (const char* value = std::getenv(name)) return value;
    // Standard-mode Windows puts its folder into every DOS box's environment.
    if (std::strcmp(name, "windir") == 0 && pcConfig().multitasker == MultitaskerKind::WindowsStandard)
        return "C:\\WINDOWS";
    return nullptr;
}
