// Any bytes as the ".hwids" section, on a machine that the seed lists.
#include "src/boot/chid.h"
#include "tests/firmware/smbios.h"
#include "tests/fuzz/fuzzer.h"
#include "tests/src/boot/samples.h"
#include "tests/src/boot/stand_in_kernel.h"

namespace vestrel::fuzz {

std::vector<fake::Blob> seeds()
{
    // The last two records share the machine's CHID and differ in type, so each of the two lookups
    // has its own record to find. The first carries an empty CHID, which no match may return.
    return {test::hwids_table({{1, {}, "acme,other"},
                               {1, test::sample_machine_chid, "acme,slate"},
                               {2, test::sample_machine_chid, "firmware"}})};
}

void try_input(Bytes input)
{
    fake::Firmware firmware;
    test::load_stub(firmware);
    // The machine stays the same for every input, so only the section decides what matches.
    firmware.add<fake::SmbiosTable>(test::sample_machine_smbios());

    for (const auto type : {stub::HwidsType::devicetree, stub::HwidsType::firmware}) {
        const auto record = stub::chid_match(input, type);
        if (!record)
            continue;
        require(record->type() == type && record->chid != efi::EFI_GUID{},
                "the record is of the wanted kind");
        const auto target = record->target(input);
        // This reads the byte just after the string. If the string ran up to the section's edge,
        // that byte would lie outside the input, where a sanitizer can report it.
        require(!target || target->data()[target->size()] == '\0', "its string ends inside the section");
    }
    require_no_problems(firmware.problems());
}

} // namespace vestrel::fuzz
