// Key combinations with the keystroke a PC's BIOS stores for them (scan code high, character
// low; F0h marks the 101-key additions), named as a script names them and as X names them.
// Every host delivers them to the machine's keyboard as presses and releases alone.
#pragma once
#include <cstdint>

namespace keycombos {

struct Combo {
    const char* script;
    const char* x;  // xdotool key name
    uint16_t stored;
};

inline constexpr Combo kCombos[] = {
    {"a", "a", 0x1E61},
    {"shift+a", "shift+a", 0x1E41},
    {"ctrl+a", "ctrl+a", 0x1E01},
    {"alt+a", "alt+a", 0x1E00},
    {"ctrl+alt+a", "ctrl+alt+a", 0x1E00},
    {"alt+minus", "alt+minus", 0x8200},
    {"ctrl+minus", "ctrl+minus", 0x0C1F},
    {"shift+minus", "shift+minus", 0x0C5F},
    {"alt+esc", "alt+Escape", 0x01F0},
    {"ctrl+esc", "ctrl+Escape", 0x011B},
    {"alt+1", "alt+1", 0x7800},
    {"ctrl+2", "ctrl+2", 0x0300},
    {"ctrl+6", "ctrl+6", 0x071E},
    {"shift+1", "shift+1", 0x0221},
    {"alt+[", "alt+bracketleft", 0x1AF0},
    {"ctrl+[", "ctrl+bracketleft", 0x1A1B},
    {"ctrl+backslash", "ctrl+backslash", 0x2B1C},
    {"shift+grave", "shift+grave", 0x297E},
    {"shift+tab", "shift+Tab", 0x0F00},
    {"ctrl+tab", "ctrl+Tab", 0x9400},
    {"alt+tab", "alt+Tab", 0xA500},
    {"ctrl+enter", "ctrl+Return", 0x1C0A},
    {"alt+enter", "alt+Return", 0x1CF0},
    {"ctrl+backspace", "ctrl+BackSpace", 0x0E7F},
    {"alt+backspace", "alt+BackSpace", 0x0EF0},
    {"shift+f2", "shift+F2", 0x5500},
    {"ctrl+f1", "ctrl+F1", 0x5E00},
    {"alt+f4", "alt+F4", 0x6B00},
    {"alt+f12", "alt+F12", 0x8C00},
    {"shift+f11", "shift+F11", 0x8700},
    {"ctrl+left", "ctrl+Left", 0x73E0},
    {"alt+left", "alt+Left", 0x9B00},
    {"shift+home", "shift+Home", 0x47E0},
    {"ctrl+delete", "ctrl+Delete", 0x93E0},
    {"alt+kp-enter", "alt+KP_Enter", 0xA600},
    {"ctrl+kp-slash", "ctrl+KP_Divide", 0x9500},
    {"alt+kp-star", "alt+KP_Multiply", 0x37F0},
    {"ctrl+kp-minus", "ctrl+KP_Subtract", 0x8E00},
    {"rshift+a", "Shift_R+a", 0x1E41},
    {"rctrl+a", "Control_R+a", 0x1E01},
    {"ralt+a", "Alt_R+a", 0x1E00},
    {"ralt+minus", "Alt_R+minus", 0x8200},
};

}  // namespace keycombos
