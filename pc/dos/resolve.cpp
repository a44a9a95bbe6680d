// Finding a DOS name on the host: each component matched exactly first, else without regard to case.
#include "pc/dos/dos.h"
#include "pc/dos/dosnames.h"

#include <algorithm>
#include <filesystem>
#include <vector>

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

// The first entry of the directory, in sorted order, that equals the component without regard to case.
bool dosMatchInDirectory(const std::string& directory, const std::string& component, std::string& found) {
    std::error_code ec;
    fs::directory_iterator it(directory.empty() ? "." : directory, ec), end;
    if (ec) return false;
    std::vector<std::string> matches;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (dosUpper(name) == dosUpper(component)) matches.push_back(name);
    }
    if (matches.empty()) return false;
    found = *std::min_element(matches.begin(), matches.end());
    return true;
}

} // namespace

std::string dosUpper(const std::string& text) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return upper;
}

std::string dosResolve(const char* path) {
    std::string given = path ? path : "";
    if (given.empty()) return given;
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
