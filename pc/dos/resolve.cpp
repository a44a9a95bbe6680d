// Finding a DOS name on the host: each component matched exactly first, else without regard to case.
#include "pc/dos/dos.h"
#include "pc/dos/dosnames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

std::string dosJoin(const std::string& base, const std::string& component) {
    if (base.empty()) return component;
    if (base.back() == '/') return base + component;
    return base + "/" + component;
}

bool dosExists(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool dosSameIgnoringCase(const char* a, const std::string& upper) {
    size_t i = 0;
    for (; a[i] != '\0'; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (i >= upper.size() || c != upper[i]) return false;
    }
    return i == upper.size();
}

// The first entry of the directory, in sorted order, that equals the component without regard to case.
bool dosMatchInDirectory(const std::string& directory, const std::string& component, std::string& found) {
    const std::string upper = dosUpper(component);
    bool any = false;
    for (const std::string& name : dosFolderNames(directory)) {
        if (!dosSameIgnoringCase(name.c_str(), upper)) continue;
        if (!any || name < found) found = name;
        any = true;
    }
    return any;
}

// Folders read so far, by the path they were read at, each with the time the folder last changed
// then: a file added or removed since (a conversion's output) makes it read again. Bounded: a run
// that reads more folders than this reads the earlier ones again.
constexpr size_t FOLDER_LISTINGS_MAX = 64;
struct FolderListing {
    struct timespec changed {};
    std::vector<std::string> names;
};
std::unordered_map<std::string, FolderListing> folderListings;
unsigned folderReads = 0;

// Files searches delivered, by the upper-cased full path the program will use for each. Without
// it every open of a found module would list each folder on its path (the program's paths are
// upper case), and a folder holding two spellings of one name would give the open a different
// file from the one the search found. Bounded: a search can deliver a whole folder.
constexpr size_t FOUND_NAMES_MAX = 4096;
std::unordered_map<std::string, std::string> foundNames;

} // namespace

void dosRememberFound(const std::string& hostPath) {
    if (foundNames.size() >= FOUND_NAMES_MAX) return;
    const std::string full = dosFullPath(hostPath);
    // The first delivery of a name wins, as the exact spelling comes first.
    foundNames.emplace(dosUpper(full), full);
}

void dosForgetFound() {
    foundNames.clear();
    folderListings.clear();
    folderReads = 0;
}

unsigned dosFolderReadsForTest() {
    return folderReads;
}

const std::vector<std::string>& dosFolderNames(const std::string& directory) {
    const char* path = directory.empty() ? "." : directory.c_str();
    struct stat folder {};
    const bool known = ::stat(path, &folder) == 0;
    if (const auto listed = folderListings.find(directory);
        listed != folderListings.end() && known && listed->second.changed.tv_sec == folder.st_mtim.tv_sec &&
        listed->second.changed.tv_nsec == folder.st_mtim.tv_nsec)
        return listed->second.names;
    if (folderListings.size() >= FOLDER_LISTINGS_MAX) folderListings.clear();
    FolderListing& listing = folderListings[directory];
    listing.changed = known ? folder.st_mtim : timespec{};
    std::vector<std::string>& names = listing.names;
    names.clear();
    ++folderReads;
    DIR* dir = opendir(path);
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
    }
    closedir(dir);
    return names;
}

std::string dosUpper(const std::string& text) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return upper;
}

std::string dosResolve(const char* path) {
    std::string given = path ? path : "";
    if (given.empty()) return given;
    // A name spelled as it exists is that file, whatever other spellings a search delivered.
    if (dosExists(given)) return given;
    if (const auto found = foundNames.find(given); found != foundNames.end() && dosExists(found->second))
        return found->second;
    std::string resolved = given[0] == '/' ? "/" : "";
    bool matching = true;
    size_t pos = 0;
    while (pos < given.size()) {
        size_t slash = given.find('/', pos);
        std::string component =
            given.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        pos = slash == std::string::npos ? given.size() : slash + 1;
        if (component.empty()) continue;
        std::string exact = dosJoin(resolved, component);
        if (matching && component != "." && component != ".." && !dosExists(exact)) {
            std::string found;
            if (dosMatchInDirectory(resolved, component, found)) {
                resolved = dosJoin(resolved, found);
                continue;
            }
            matching = false; // below a missing component nothing can exist
        }
        resolved = exact;
    }
    if (given.back() == '/' && !resolved.empty() && resolved.back() != '/') resolved += '/';
    return resolved;
}
