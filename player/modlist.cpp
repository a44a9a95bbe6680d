// The module list: names found by the default extensions, wildcard patterns and list files.
#include <cstring>
#include <filesystem>
#include <string>

#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "player/state.h"

namespace {

// Default extensions for a bare name, in the order they are tried: the own formats first, then
// those the module library plays.
constexpr const char* DEFAULT_EXTENSIONS[] = {".ZTR", ".MOD", ".STM", ".NST", ".S3M", ".XM", ".IT"};

// The full path of the plain file the name finds, as the host spells it; empty when none.
std::string plyFindPlainFile(const std::string& name) {
    DosFindData found;
    if (dosFindFirst(name.c_str(), 0, found) != 0) return "";
    return dosFullPath(found.directory + found.name);
}

// DOS upper-cases bytes a to z only.
void plyUpperCase(char* text) {
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}

char* plyCopyPath(const char* path) {
    size_t bytes = std::strlen(path) + 1;
    char* copy = static_cast<char*>(pcAlloc(bytes));
    if (!copy) plyFatal("Not enough memory for the module list");
    std::memcpy(copy, path, bytes);
    return copy;
}

void plyStoreModule(const char* path) {
    PlayerState& player = plyState();
    ModuleList& list = player.modules;
    char* copy = plyCopyPath(path);
    plyUpperCase(copy);
    list.hostPaths[list.count] = plyCopyPath(path);
    list.paths[list.count] = copy;
    list.count = int16_t(list.count + 1);
    // The 256th entry still fits in the table, but the list is meant to hold 255.
    if (list.count >= PLY_LIST_SLOTS) plyFatal("Too many modules");
}

bool plyCopyToBuffer(const std::string& text, char* buffer, size_t bufferBytes) {
    if (text.size() + 1 > bufferBytes) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

void plyAddPattern(const char* pattern) {
    DosPathParts where = dosSplitPath(pattern);
    DosFindData found;
    int rc = dosFindFirst(pattern, 0, found);
    if (rc != 0) {
        conErrorPrintf("klvtsk: %s: no file matches", pattern);
        PlayerState& player = plyState();
        const bool wildName = where.name.find_first_of("*?") != std::string::npos;
        if (wildName && where.extension.empty() && player.patternWithoutExtension.empty())
            player.patternWithoutExtension = pattern;
    }
    for (; rc == 0; rc = dosFindNext(found)) {
        DosPathParts file = dosSplitPath(found.name);
        file.drive = where.drive;
        file.directory = where.directory;
        char buffer[PLY_PATH_BYTES];
        if (!plyCopyToBuffer(dosMergePath(file), buffer, sizeof buffer)) continue;
        const int16_t rc = plyResolvePath(buffer, sizeof buffer);
        if (rc == PLY_NAME_TOO_LONG) conErrorLine("klvtsk: a module name is too long");
        if (rc != 0) continue;
        plyStoreModule(buffer);
    }
}

} // namespace

int16_t plyResolvePath(char* buffer, size_t bufferBytes) {
    std::string found = plyFindPlainFile(buffer);
    if (found.empty()) {
        DosPathParts parts = dosSplitPath(buffer);
        if (!parts.extension.empty()) return -1;
        for (const char* extension : DEFAULT_EXTENSIONS) {
            parts.extension = extension;
            found = plyFindPlainFile(dosMergePath(parts));
            if (!found.empty()) break;
        }
        if (found.empty()) return -1;
    }
    // The file is there, but its full path (under a deep current folder) does not fit.
    return plyCopyToBuffer(found, buffer, bufferBytes) ? 0 : PLY_NAME_TOO_LONG;
}

void plyAddModule(const char* word) {
    if (std::strpbrk(word, "*?")) {
        plyAddPattern(word);
        return;
    }
    char buffer[PLY_PATH_BYTES];
    if (!plyCopyToBuffer(word, buffer, sizeof buffer)) {
        conErrorLine("klvtsk: a module name is too long");
        return;
    }
    const int16_t rc = plyResolvePath(buffer, sizeof buffer);
    std::error_code error;
    if (rc == 0) {
        plyStoreModule(buffer);
    } else if (rc == PLY_NAME_TOO_LONG) {
        conErrorLine("klvtsk: a module name is too long");
    } else if (std::filesystem::is_directory(dosResolve(word), error)) {
        conErrorPrintf("klvtsk: %s: it is a folder, not a module", word);
    } else if (dosSplitPath(word).extension.empty()) {
        conErrorPrintf("klvtsk: %s: no such file, nor with .ZTR, .MOD, .STM, .NST, .S3M, .XM or .IT", word);
    } else {
        conErrorPrintf("klvtsk: %s: no such file", word);
    }
}
