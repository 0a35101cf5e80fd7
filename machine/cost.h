// What each kind of the program's work costs under the virtual clock.
#pragma once
#include "machine/clock.h"

namespace machine::cost {

constexpr Time kCall = 1 * kUs;      // any platform call
constexpr Time kPort = 1 * kUs;      // one port access (ISA-like)
constexpr Time kIdleStep = 1 * kMs;  // most the idle call waits without an event
constexpr Time kPollStep = 1 * kMs;  // most a poll that finds nothing new waits without an event
constexpr Time kPixel = 5;           // one pixel drawn or read by a graphics call (linear frame buffer)
constexpr Time kWbinvd = 10 * kUs;   // WBINVD: a 256 KB write-back cache written out

}  // namespace machine::cost
