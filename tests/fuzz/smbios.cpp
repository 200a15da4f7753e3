// Any bytes as the firmware's SMBIOS table, put to each of the stub's three uses for it.
#include "src/boot/smbios.h"

#include "src/boot/chid.h"
#include "src/boot/measure-smbios.h"
#include "tests/firmware/security.h"
#include "tests/firmware/smbios.h"
#include "tests/fuzz/fuzzer.h"
#include "tests/src/boot/samples.h"
#include "tests/src/boot/stand_in_kernel.h"

namespace vestrel::fuzz {

std::vector<fake::Blob> seeds()
{
    // The second table puts another string before the one with the wanted prefix, so the search
    // has to step over it.
    return {test::sample_machine_smbios(),
            fake::smbios_table(
                {fake::smbios_structure(0, {}), fake::smbios_oem_strings({"other", "key=value"})})};
}

void try_input(Bytes input)
{
    fake::Firmware firmware;
    test::load_stub(firmware);
    firmware.add<fake::SmbiosTable>(fake::blob(input));
    // The TPM has to be there before measure_smbios runs, since its list of measurements is what
    // gets added up below.
    const auto& tpm = firmware.add<fake::Tpm>();

    const auto value = stub::smbios_find_oem_string("key=");
    require(!value || value->data()[value->size()] == '\0', "an OEM string ends inside the table");

    // Here the hwids table is fixed and the SMBIOS data varies. Either result is right, so only
    // the reading is tested.
    std::ignore = stub::chid_match(test::hwids_table({{1, test::sample_machine_chid, "acme,slate"}}),
                                   stub::HwidsType::devicetree);

    stub::measure_smbios();
    size_t measured = 0;
    for (const auto& measurement : tpm.measurements)
        measured += measurement.data.size();
    // In a table of 100 bytes, a structure of 60 measured twice would give 120 and fail.
    require(measured <= input.size(), "no byte is measured twice");
    require_no_problems(firmware.problems());
}

} // namespace vestrel::fuzz
