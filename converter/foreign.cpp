// Whether a source the converter refuses is a song of a format the module library plays: such a
// user is told why a ZTR file cannot hold it.
#include "converter/converter.h"
#include "module/loaders.h"
#include "pc/host/decoder.h"
#include "pc/pc.h"

bool cvtIsForeign(int file, const char* source) {
    Module probe{};
    uint8_t type = modDetect(file, &probe);
    if (type != MODULE_NONE) return false;
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (modReadWholeFile(source, DECODER_MAX_FILE_BYTES, bytes, size) != 0) return false;
    // Without the library the three signatures it would be told about still say what the file is.
    DecoderResult result = decoderOpen(bytes, size, 0);
    bool foreign = result == DecoderResult::Ok ||
                   (result == DecoderResult::Missing && modHasLaterSignature(bytes, size));
    decoderClose();
    pcFree(bytes);
    return foreign;
}
