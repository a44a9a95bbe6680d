// Find-first / find-next: plain files matching a DOS pattern, in ascending order of upper-cased names,
// each search with a listing of its own.
#include "pc/dos/dos.h"
#include "pc/dos/dosnames.h"
#include "pc/host/signals.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

char findUpper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// '*' takes any run, '?' one character, or none once the part's text has run out.
bool findMatchPart(const char* pattern, const char* text) {
    for (;; ++pattern) {
        switch (*pattern) {
        case '\0': return *text == '\0';
        case '*':
            for (const char* t = text;; ++t) {
                if (findMatchPart(pattern + 1, t)) return true;
                if (*t == '\0') return false;
            }
        case '?':
            if (*text) ++text;
            break;
        default:
            if (findUpper(*pattern) != findUpper(*text)) return false;
            ++text;
            break;
        }
    }
}

void findSplitName(const std::string& name, std::string& base, std::string& extension) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        base = name;
        extension.clear();
    } else {
        base = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
}

bool findSameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (findUpper(a[i]) != findUpper(b[i])) return false;
    return true;
}

bool findHasWildcards(const std::string& pattern);

bool findMatches(const std::string& pattern, const std::string& name) {
    // A name without wildcards matches its other spellings (and, as DOS has it, itself with a
    // trailing dot) only: most names need not be taken apart.
    if (!findHasWildcards(pattern)) {
        if (findSameIgnoringCase(pattern, name)) return true;
        if (name.size() != pattern.size() + 1 && pattern.size() != name.size() + 1) return false;
    }
    std::string pBase, pExt, nBase, nExt;
    findSplitName(pattern, pBase, pExt);
    findSplitName(name, nBase, nExt);
    return findMatchPart(pBase.c_str(), nBase.c_str()) && findMatchPart(pExt.c_str(), nExt.c_str());
}

bool findHasWildcards(const std::string& pattern) {
    return pattern.find_first_of("*?") != std::string::npos;
}

// A stop signal means the program is ending: a long expansion must not keep it waiting.
bool findStopped() {
    return sigStopCount() > 0;
}

// The folder's plain files that match, sorted by their upper-cased names; `skip` is left out.
void findList(DosFindData& data, const std::string& skip) {
    struct Entry {
        std::string key;
        DosFoundFile file;
    };
    std::vector<Entry> found;
    data.listed = true;
    if (findStopped()) return;
    // A pattern passes over the host's hidden files, as a search for plain files passes over
    // DOS's; a name without wildcards is looked for whatever its first byte.
    const bool hidingDotNames = findHasWildcards(data.pattern);
    const fs::path folder(data.directory.empty() ? "." : data.directory);
    for (const std::string& name : dosFolderNames(data.directory)) {
        if (findStopped()) break;
        if (name.empty() || (hidingDotNames && name[0] == '.') || name == skip ||
            !findMatches(data.pattern, name))
            continue;
        // Only regular files: a pipe or a device would block the program that opens it. One look
        // at each gives both its kind and its size.
        struct stat st {};
        if (::stat((folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const uintmax_t size = uintmax_t(st.st_size);
        found.push_back({dosUpper(name), {name, size > UINT32_MAX ? UINT32_MAX : uint32_t(size)}});
    }
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.file.name < b.file.name;
    });
    for (Entry& e : found)
        data.listing.push_back(std::move(e.file));
}

// A name without wildcards: its exact file, if it is a plain one, without reading the folder.
bool findExact(DosFindData& data) {
    if (data.pattern.empty() || data.pattern == "." || data.pattern == "..") return false;
    std::error_code ec;
    fs::path path = fs::path(data.directory.empty() ? "." : data.directory) / data.pattern;
    if (!fs::is_regular_file(path, ec) || ec) return false;
    uintmax_t size = fs::file_size(path, ec);
    if (ec) return false;
    data.listing.push_back({data.pattern, size > UINT32_MAX ? UINT32_MAX : uint32_t(size)});
    return true;
}

int findDeliver(DosFindData& data) {
    if (findStopped()) return -1;
    if (data.next >= data.listing.size() && !data.listed)
        findList(data, data.listing.empty() ? "" : data.listing[0].name);
    if (data.next >= data.listing.size()) return -1;
    const DosFoundFile& file = data.listing[data.next++];
    dosRememberFound(data.directory + file.name);
    data.name = file.name;
    data.size = file.size;
    data.attributes = 0x20; // archive: a plain file as DOS reports it
    return 0;
}

} // namespace

int dosFindFirst(const char* pattern, uint8_t, DosFindData& data) {
    data.listing.clear();
    data.listed = true;
    if (findStopped()) return -1;
    std::string given = pattern ? pattern : "";
    size_t slash = given.rfind('/');
    std::string directory = slash == std::string::npos ? "" : given.substr(0, slash + 1);
    data.directory = directory.empty() ? "" : dosResolve(directory.c_str());
    data.pattern = given.substr(slash == std::string::npos ? 0 : slash + 1);
    data.next = 0;
    data.listing.clear();
    data.listed = false;
    if (findHasWildcards(data.pattern) || !findExact(data)) findList(data, "");
    return findDeliver(data);
}

int dosFindNext(DosFindData& data) {
    return findDeliver(data);
}
