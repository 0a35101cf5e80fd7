// What the mixer's source files share inside the unit.
#pragma once
#include <cstdint>

#include "framework/kesmora.h"
#include "mixer/dvmixr.h"
#include "platform/graph.h"

struct tMixrUnit {
    const tMixrProfile* profile = nullptr;
    FullingTimeType mixrOldIdle = nullptr;
    int16_t mixrResetBtn = 0;
    int32_t armedTick = 0;  // BIOS tick count when mixrNextTick was last set
};
extern tMixrUnit mixr;

inline uint16_t mixrMC() { return GetMaxColor(); }
inline int16_t mixrOriginX(const tMixrVolume& c) { return static_cast<int16_t>(20 + 190 * c.col); }
inline int16_t mixrOriginY(const tMixrVolume& c) { return static_cast<int16_t>(20 + 53 * c.row); }
inline bool mixrLive(const tMixrVolume& c) { return c.leftStep != 0 || c.rightStep != 0; }

// The panels (dvmixr_panels.cpp).
void buildVolumes();
void freeVolumes();
void buildSwitches();
void showSwitches();
void freeSwitches();
void buildOthers();
void freeOthers();

// The input (dvmixr_input.cpp).
void mixrIdle();
