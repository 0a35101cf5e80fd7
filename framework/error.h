// Error: texts for exit codes (DOS, input/output, critical and run-time errors).
#pragma once
#include <cstdint>

#include "platform/shortstr.h"

PString ErrMsg(uint8_t code);
