// Measures the machine's identity and its OEM strings, which can steer the boot.
#pragma once

namespace vestrel::stub {

/// Announces success in LoaderPcrSMBIOS, and does nothing if an earlier loader has set that.
void measure_smbios();

} // namespace vestrel::stub
