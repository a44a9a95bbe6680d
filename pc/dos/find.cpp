// Find-first / find-next: plain files matching a DOS pattern, in ascending order of upper-cased names.
#include "pc/dos/dos.h"
#include "pc/dos/dosnames.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct FoundFile {
    std::string name;
    uint32_t size = 0;
};

// The last search's listing, so that find-next does not read the directory again for every file.
struct FindState {
    std::string directory, pattern;
    std::vector<FoundFile> files;
};
FindState findState;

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

bool findMatches(const std::string& pattern, const std::string& name) {
    std::string pBase, pExt, nBase, nExt;
    findSplitName(pattern, pBase, pExt);
    findSplitName(name, nBase, nExt);
    return findMatchPart(pBase.c_str(), nBase.c_str()) && findMatchPart(pExt.c_str(), nExt.c_str());
}

void findList(const std::string& directory, const std::string& pattern) {
    findState = {directory, pattern, {}};
    std::error_code ec;
    fs::directory_iterator it(directory.empty() ? "." : directory, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || !findMatches(pattern, name)) continue;
        std::error_code statError;
        // Only regular files: a pipe or a device would block the program that opens it.
        fs::file_status status = fs::status(it->path(), statError);
        if (statError || !fs::is_regular_file(status)) continue;
        uintmax_t size = fs::file_size(it->path(), statError);
        if (statError) continue;
        findState.files.push_back({name, size > UINT32_MAX ? UINT32_MAX : uint32_t(size)});
    }
    std::sort(findState.files.begin(), findState.files.end(), [](const FoundFile& a, const FoundFile& b) {
        std::string ua = dosUpper(a.name), ub = dosUpper(b.name);
        return ua != ub ? ua < ub : a.name < b.name;
    });
}

int findDeliver(DosFindData& data) {
    if (findState.directory != data.directory || findState.pattern != data.pattern)
        findList(data.directory, data.pattern);
    if (data.next >= findState.files.size()) return -1;
    const FoundFile& file = findState.files[data.next++];
    data.name = file.name;
    data.size = file.size;
    data.attributes = 0x20; // archive: a plain file as DOS reports it
    return 0;
}

} // namespace

int dosFindFirst(const char* pattern, uint8_t, DosFindData& data) {
    std::string given = pattern ? pattern : "";
    size_t slash = given.rfind('/');
    std::string directory = slash == std::string::npos ? "" : given.substr(0, slash + 1);
    data.directory = directory.empty() ? "" : dosResolve(directory.c_str());
    data.pattern = given.substr(slash == std::string::npos ? 0 : slash + 1);
    data.next = 0;
    findList(data.directory, data.pattern);
    return findDeliver(data);
}

int dosFindNext(DosFindData& data) {
    return findDeliver(data);
}
