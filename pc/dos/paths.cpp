// Splitting, merging and expanding path names, and the current directory.
#include "pc/dos/dos.h"

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

// Cuts path text into directory, name and extension, joins such parts again, and makes paths
// absolute. The directory keeps its closing slash and the extension its dot, so merging the parts
// of a split gives the same path back. Only dosCurrentDirectory asks the host; the rest is work on
// the text.
DosPathParts dosSplitPath(const std::string& path) {
    DosPathParts parts;
    size_t slash = path.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.directory = path.substr(0, nameStart);
    std::string file = path.substr(nameStart);
    // The last dot counts: "b.tar.gz" gives "b.tar" and ".gz", and ".cfg" gives an empty name.
    size_t dot = file.rfind('.');
    if (file == "." || file == ".." || dot == std::string::npos) {
        parts.name = file;
    } else {
        parts.name = file.substr(0, dot);
        parts.extension = file.substr(dot);
    }
    return parts;
}

std::string dosMergePath(const DosPathParts& parts) {
    std::string path = parts.drive + parts.directory;
    // An empty directory gets no slash, which would move a relative name to the root.
    if (!parts.directory.empty() && path.back() != '/') path += '/';
    path += parts.name;
    if (!parts.extension.empty() && parts.extension[0] != '.') path += '.';
    return path + parts.extension;
}

std::string dosCurrentDirectory() {
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    return ec ? "/" : current.string();
}

std::string dosFullPath(const std::string& path) {
    std::string absolute = !path.empty() && path[0] == '/' ? path : dosCurrentDirectory() + "/" + path;
    std::vector<std::string> components;
    size_t pos = 0;
    while (pos <= absolute.size()) {
        size_t slash = absolute.find('/', pos);
        if (slash == std::string::npos) slash = absolute.size();
        std::string component = absolute.substr(pos, slash - pos);
        pos = slash + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // At the root ".." is dropped: "/a/../../b" gives "/b". Links are not looked at.
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(component);
    }
    std::string full;
    for (const std::string& c : components)
        full += "/" + c;
    return full.empty() ? "/" : full;
}
