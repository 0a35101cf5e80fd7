// dvedit: the file names and how a change of them reaches the wave data, the viewer and the
// codec rates; the settings section "Editor"; the unit's start-up and its switch.
#include <utility>

#include "editor/dvedit.h"

#include "editor/dvedit_private.h"
#include "framework/areas.h"
#include "framework/ini.h"
#include "framework/nibbo.h"
#include "mixer/dvmixr.h"
#include "viewer/dvwvvw.h"

namespace {

// Two names of one file: as written, by their true names (./a.wav, sub/../a.wav, a symbolic
// link), or as one existing file (a hard link).
bool sameFile(const TStr& a, const TStr& b) {
    if (a == b) return true;
    if (a.empty() || b.empty()) return false;
    return DosTrueName(a) == DosTrueName(b) || DosSameFile(a, b);
}

// A file name from the settings file: kept only when the editor can hold it whole.
void getName(const ini_tPrmName& key, TStr& name) {
    ini_tStrValue v;
    if (!getS(key, v) && editNameUsable(v)) name = v;
}

void putName(const ini_tPrmName& key, const TStr& name) {
    if (editNameUsable(name)) putS(key, name);
}

}  // namespace

void editNewFiles(bool Open) {
    if (Open) {
        if (editBaseName.empty()) editBaseName = "*.*";
        if (wvfmNewFile(editBaseName, editInsertName)) editInsertName = "*.*";
    }
    if (editToName.empty() || sameFile(editToName, editBaseName) || sameFile(editToName, editInsertName))
        editToName = "nul";
    if (Open) {
        editConvRate = wvRrate;
        editConvChanels = wvRchanels;
        editConvFreq = wvRfreq;
        wvWrate = static_cast<uint8_t>(editRecRate);
        wvWchanels = static_cast<uint8_t>(editRecChanels);
        wvWfreq = editRecFreq;
        wvvwNewFile(editBaseName);
        mixrNewFile();
        wvvwBlockSelect(1);
        MouseOff();
    }
}

void editOrderMarks() {
    if (wvvwT1 > wvvwM2) {
        std::swap(wvvwT1, wvvwM1);
        std::swap(wvvwT2, wvvwM2);
    }
    wvvwNewPos(wvvwPos, false);
}

void editBlockSelect(uint8_t Mode) {
    if (Mode == editShown) return;
    MouseOff();
    if (editShown == 1) editHidePanel();
    editShown = Mode;
    if (Mode == 1) editDrawPanel();
    MouseOn();
}

void editLoadIni() {
    openI("Editor");
    if (editBaseName.empty()) getName("Base Name", editBaseName);
    getName("Insert Name", editInsertName);
    getName("To Name", editToName);
    int32_t v;
    if (!getL("Recording Freq", v) && v >= 1 && v <= 65535) editRecFreq = static_cast<uint16_t>(v);
    closeI();
}

void editSaveIni() {
    ExitProc = editOldExit;
    openI("Editor");
    putName("Base Name", editBaseName);
    putName("Insert Name", editInsertName);
    putName("To Name", editToName);
    putL("Recording Freq", editRecFreq);
    closeI();
}

void editInit() {
    editResetForm();
    editOldIdle = FullingTime;
    FullingTime = editIdle;
    editOldExit = ExitProc;
    ExitProc = editSaveIni;
    editRegisterAreas();
    CtrlSelect[unEdit] = editBlockSelect;
    editBaseName = ParamStr(1);
    editLoadIni();
    editNewFiles(true);
    editDrawPanel();
    MouseOn();
}
