#include "framework/ini.h"

#include <string>

#include "framework/kesminfo.h"
#include "platform/dos.h"
#include "platform/runtime.h"

namespace {

struct IniState {
    ini_tBlkName iniBlock;                // open section; empty = none
    ini_tStrValue iniLines[iniMaxLines];  // its lines in file order
    uint8_t iniCount = 0;
    PString iniLine;  // the line last read; also putL's text
    Text iniFile;
    Text iniTemp;
    // closeI, behind a header of the open section: its old lines met, lines written,
    // whether the last one written was empty, and whether this is the section openI loaded
    // (its lines beyond the buffer are kept).
    int blkOld = 0, blkOut = 0;
    bool blkLastEmpty = false, blkTail = false;
};
IniState ini;

[[noreturn]] void IniFail(const PString& text) {
    OutWriteLn("ini: " + text + ".");
    Halt(255);
}

void IniCheckOpen() {
    if (Length(ini.iniBlock) == 0) IniFail("раздел не открыт");
}

PString header() { return "[" + ini.iniBlock + "]"; }

bool isHeader(const PString& line) { return Length(line) >= 1 && line[1] == '['; }

// Index of the first held line that begins with Key + "=", or -1.
int findKey(const ini_tPrmName& Key) {
    PString k = Key + "=";
    for (int i = 0; i < ini.iniCount; ++i)
        if (Pos(k, ini.iniLines[i]) == 1) return i;
    return -1;
}

void BlockLine(const PString& s) {
    WriteLn(ini.iniTemp, s);
    ++ini.blkOut;
    ini.blkLastEmpty = Length(s) == 0;
}

// The buffered lines, right behind a header of the open section.
void WriteBlock() {
    ini.blkOld = ini.blkOut = 0;
    for (int i = 0; i < ini.iniCount; ++i) BlockLine(ini.iniLines[i]);
}

// A section that holds lines ends with one empty line.
void EndBlock() {
    if (ini.blkOut > 0 && !ini.blkLastEmpty) WriteLn(ini.iniTemp);
}

}  // namespace

void openI(const PString& Section) {
    IOChecksOn on;  // the settings file's failures stop the program whatever the caller's setting
    ini.iniCount = 0;
    ini.iniBlock = Section;
    Assign(ini.iniFile, IniName);
    int r;
    {
        IOChecksOff off;
        Reset(ini.iniFile);
        r = IOResult();
    }
    if (r == doserr::kFileNotFound) {
        Rewrite(ini.iniFile);
        Close(ini.iniFile);
        return;
    }
    if (r != 0) Reset(ini.iniFile);  // any other failure: the run-time error of the open
    PString h = header();
    bool found = false;
    while (!found && !Eof(ini.iniFile)) {
        ReadLn(ini.iniFile, ini.iniLine);
        found = ini.iniLine == h;
    }
    while (found && !Eof(ini.iniFile)) {
        ReadLn(ini.iniFile, ini.iniLine);
        if (isHeader(ini.iniLine)) break;
        // Lines past the buffer stay in the file: closeI copies them as they stand.
        if (ini.iniCount < iniMaxLines) ini.iniLines[ini.iniCount++] = ini.iniLine;
    }
    Close(ini.iniFile);
}

bool getS(const ini_tPrmName& Key, ini_tStrValue& Value) {
    IniCheckOpen();
    int i = findKey(Key);
    if (i < 0) return true;
    Value = Copy(ini.iniLines[i], static_cast<int>(Length(Key)) + 2, 255);
    return false;
}

void putS(const ini_tPrmName& Key, const ini_tStrValue& Value) {
    IniCheckOpen();
    int i = findKey(Key);
    if (i >= 0) {
        ini.iniLines[i] = Key + "=" + Value;
    } else if (ini.iniCount < iniMaxLines - 1) {
        ini.iniLines[ini.iniCount++] = Key + "=" + Value;
    } else {
        IniFail("переполнение буфера");
    }
}

bool getL(const ini_tPrmName& Key, int32_t& Value) {
    ini_tStrValue s;
    if (getS(Key, s)) return true;
    return !ValLong(s, Value);
}

void putL(const ini_tPrmName& Key, int32_t Value) {
    ini.iniLine = PString::fromBytes(std::to_string(Value));
    putS(Key, ini.iniLine);
}

void closeI() {
    IniCheckOpen();
    IOChecksOn on;
    PString tempName = Copy(IniName, 1, static_cast<int>(Length(IniName)) - 1);
    Assign(ini.iniFile, IniName);
    Reset(ini.iniFile);
    Assign(ini.iniTemp, tempName);
    Rewrite(ini.iniTemp);

    PString h = header();
    bool copying = true, written = false;
    while (!Eof(ini.iniFile)) {
        ReadLn(ini.iniFile, ini.iniLine);
        if (isHeader(ini.iniLine)) {
            if (!copying) EndBlock();
            copying = true;
        }
        if (copying) {
            WriteLn(ini.iniTemp, ini.iniLine);
            if (ini.iniLine == h) {
                copying = false;
                ini.blkTail = !written;
                written = true;
                WriteBlock();
            }
        } else if (ini.blkTail && ++ini.blkOld > iniMaxLines) {
            BlockLine(ini.iniLine);  // the loaded section's lines beyond the buffer stay
        }
    }
    if (!copying) EndBlock();
    if (!written) {
        WriteLn(ini.iniTemp, h);
        WriteBlock();
        EndBlock();
    }
    Close(ini.iniFile);
    Close(ini.iniTemp);
    ReplaceFile(ini.iniTemp, IniName);  // one step: the settings are never only in the temporary file
    ini.iniBlock = PString();
}

int iniHeld() { return ini.iniCount; }

ini_tStrValue iniHeldLine(int i) { return i >= 0 && i < ini.iniCount ? ini.iniLines[i] : ini_tStrValue(); }
