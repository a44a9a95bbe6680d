// The player's help screen, drawn with code page 437 box characters.
#include <cstring>
#include <string>

#include "pc/dos/dos.h"
#include "player/player.h"

namespace {

constexpr size_t LEFT_WIDTH = 41;
constexpr size_t RIGHT_WIDTH = 35;

constexpr char HORIZONTAL = char(0xC4);
constexpr char VERTICAL = char(0xB3);

std::string helpRule(char junction) {
    std::string rule(LEFT_WIDTH, HORIZONTAL);
    rule += junction;
    rule.append(RIGHT_WIDTH, HORIZONTAL);
    rule += '\n';
    return rule;
}

std::string helpPadded(const char* text, size_t width) {
    std::string cell(text);
    if (cell.size() < width) cell.append(width - cell.size(), ' ');
    return cell;
}

std::string helpRow(const char* left, const char* right) {
    return helpPadded(left, LEFT_WIDTH) + VERTICAL + helpPadded(right, RIGHT_WIDTH) + "\n";
}

} // namespace

void plyShowHelp() {
    std::string text = "\n";
    text += helpRule(char(0xC2));
    // The heading's right cell is the only one left unpadded.
    text += helpPadded("Command line options :", LEFT_WIDTH) + VERTICAL + " Keys :\n";
    text += helpRule(char(0xC5));
    text += helpRow("  -?, -h     This help screen", " Scrl Lock Pause/resume module");
    text += helpRow("  -o         Scramble module order", "");
    text += helpRow("  -ix        Use interrupt x", " N         Next module");
    text += helpRow("  -pxxx      Use port xxx", " S         Stereo on/off");
    text += helpRow("  -sxxxx     Sampling rate (4000-22050)", " B         Break to next pattern");
    text += helpRow("             or (4-22)", "");
    text += helpRow("  -l         Suppress looping", " ESC       Exit");
    text += helpRule(char(0xC1));
    text += "\n";
    // What was added since, the keys, rendering and the library's formats: shown only on a
    // terminal, so that piped output stays as it was.
    if (conIsTerminal()) {
        text += " Also: Q Quit  P Prev  R Restart  + - Volume  Left/Right Pattern  Space Pause\n";
        text += "       [ ] Back/on 10 s  { } Back/on 1 min  < > Subsong  E Engine\n";
        text += "       1-9 0 Voice 1-10 off/on  ! All voices on\n";
        text += " Render into a file: KLV_OUTPUT=song.wav klvtsk -l song.mod\n";
        text += " S3M, XM and IT files play through libopenmpt (Debian package libopenmpt0)\n";
    }
    conWrite(text.data(), text.size());
}
