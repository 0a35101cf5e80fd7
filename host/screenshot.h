// Screenshots: the VGA screen rendered through the attribute controller and the DAC, as PNG.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/vga.h"

namespace host {

// Writes the screen as an 8-bit RGB PNG; returns an error text, empty on success.
std::string writeScreenshot(const machine::Vga& vga, const std::string& path);

// Reads a PNG back as 0x00RRGGBB pixels row by row (for tests and comparisons).
bool readPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& rgb, std::string* error = nullptr);

}  // namespace host
