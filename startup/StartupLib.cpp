#include "StartupLib.h"

const char* const RunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

bool InLocationSet(unsigned value, TLocationSet set) {
    if (set == 0) return true;
    if (!IsKnownLocation(value)) return (set & lsUnknownKinds) != 0;
    return (set & (1u << value)) != 0;
}

REGSAM RegistryViewOf(TStartupLocation location) {
    if (!IsWindows64()) return 0;
    switch (location) {
    case slHKLMRun:
        // The entries a 32-bit program would see: on 64-bit Windows a 64-bit build has to
        // name that view, since its own default is the 64-bit one.
        return KEY_WOW64_32KEY;
    case slHKLMRun64:
    case slHKCURun64:
        return KEY_WOW64_64KEY;
    default:
        return 0;
    }
}
