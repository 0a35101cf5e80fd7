// timer: microsecond delay and the vertical-retrace wait.
#pragma once
#include <cstdint>

void delay(int32_t us);
void WaitVSync();
