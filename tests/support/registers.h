// The processor's GPIO registers the tests reach directly, by their
// documented names (the OS timer's and the interrupt controller's are in
// core/ostimer.h and core/irq.h).
#pragma once
#include <cstdint>

inline constexpr uint32_t GPLR0 = 0x40E00000, GPLR2 = 0x40E00008, GPDR0 = 0x40E0000C, GPDR2 = 0x40E00014,
                          GPSR0 = 0x40E00018, GPSR2 = 0x40E00020;
