// The format of a source the converter refuses when it is a song the module library plays: such
// a user is told what the file is (its name may say otherwise) and why a ZTR file cannot hold it.
#include "converter/converter.h"
#include "module/loaders.h"
#include "pc/host/decoder.h"
#include "pc/pc.h"

namespace {

// The library's short name of the format, upper-cased; a MOD it plays has more channels than
// the converter takes, which the name then says.
std::string cvtLibraryFormat() {
    const DecoderInfo info = decoderInfo();
    std::string name = info.type;
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (name == "MOD") name += " of " + std::to_string(info.channels) + " channels";
    return name.empty() ? "unknown" : name;
}

} // namespace

std::string cvtForeignFormat(int file, const char* source) {
    Module probe{};
    uint8_t type = modDetect(file, &probe);
    if (type != MODULE_NONE) return "";
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (modReadWholeFile(source, DECODER_MAX_FILE_BYTES, bytes, size) != 0) return "";
    std::string format;
    // Without the library the three signatures it would be told about still say what the file is.
    DecoderResult result = decoderOpen(bytes, size, 0);
    if (result == DecoderResult::Ok) {
        format = cvtLibraryFormat();
    } else if (result == DecoderResult::Missing) {
        const char* signature = modLaterSignatureName(bytes, size);
        if (signature) format = signature;
    }
    decoderClose();
    pcFree(bytes);
    return format;
}
