// The parts of the probe's report.
#pragma once

#include "tests/qemu/probe/handoff.h"

namespace vestrel::probe {

void report_tables(const SystemTable& system);
void report_initrd(Bytes initrd);
/// Needs the runtime services at their physical addresses.
void report_variables(const RuntimeServices& runtime);
void report_pci_bridges();
/// Paints a red, a green and a blue square of 16 pixels, side by side in the bottom right corner.
void draw_squares(const ScreenInfo& screen);

} // namespace vestrel::probe
