#include "framework/kesminfo.h"

#include "platform/runtime.h"

PString LogName;
PString IniName;
PString AllocDir;
uint8_t OutWaitState = 40;
ShortString<60> FontName = "cours16.fnt";
ShortString<60> GrPath;
ShortString<60> GrDriver = "bgi256";
uint8_t GrMode = 2;

static PString ProgName;

void KesminfoInit() {
    PString p = ParamStr(0);
    ProgName = PString();
    for (size_t i = Length(p); i >= 1; --i)
        if (p[i] == '.') {
            ProgName = Copy(p, 1, static_cast<int>(i) - 1);
            break;
        }
    LogName = ProgName + ".log";
    IniName = ProgName + ".ini";
    AllocDir = ProgName;
    for (;;) {
        if (Length(AllocDir) == 0) {
            AllocDir = ".";
            break;
        }
        uint8_t removed = AllocDir[Length(AllocDir)];
        AllocDir.setLength(Length(AllocDir) - 1);
        if (removed == '/') break;
    }
}
