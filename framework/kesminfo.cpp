#include "framework/kesminfo.h"

#include "platform/runtime.h"

PString LogName;
PString IniName;
PString AllocDir;

// Defaults: the initial values, set again by each start-up.
static constexpr uint8_t kOutWaitState = 40, kGrMode = 2;
static const ini_tStrValue kFontName = "cours16.fnt", kGrDriver = "bgi256";

uint8_t OutWaitState = kOutWaitState;
ini_tStrValue FontName = kFontName;
ini_tStrValue GrPath;
ini_tStrValue GrDriver = kGrDriver;
uint8_t GrMode = kGrMode;

static PString ProgName;

static void ExpandPlus(ini_tStrValue& S) {
    if (Length(S) >= 1 && S[1] == '+') S = AllocDir + Copy(S, 2, 255);
}

// A byte setting: taken when the key is there, numeric and within 0..255; else the
// variable keeps its value.
static void GetByte(const ini_tPrmName& Key, uint8_t& V) {
    int32_t v;
    if (!getL(Key, v) && v >= 0 && v <= 255) V = static_cast<uint8_t>(v);
}

void KesminfoInit() {
    OutWaitState = kOutWaitState;
    FontName = kFontName;
    GrPath = ini_tStrValue();
    GrDriver = kGrDriver;
    GrMode = kGrMode;

    PString p = ParamStr(0);
    ProgName = PString();
    for (size_t i = Length(p); i >= 1; --i)
        if (p[i] == '.') {
            ProgName = Copy(p, 1, static_cast<int>(i) - 1);
            break;
        }
    LogName = ProgName + ".log";
    IniName = ProgName + ".ini";
    // Cut in front of the last "/"; "." when none stands after the first character.
    AllocDir = ProgName;
    for (;;) {
        uint8_t removed = Length(AllocDir) ? AllocDir[Length(AllocDir)] : 0;
        if (Length(AllocDir)) AllocDir.setLength(Length(AllocDir) - 1);
        if (Length(AllocDir) == 0) {
            AllocDir = ".";
            break;
        }
        if (removed == '/') break;
    }

    openI("KesmInfo");
    GetByte("OutWaitState", OutWaitState);
    getS("FontName", FontName);
    ExpandPlus(FontName);
    getS("GrPath", GrPath);
    ExpandPlus(GrPath);
    getS("GrDriverP70", GrDriver);
    GetByte("GrModeP70", GrMode);
    closeI();
}
