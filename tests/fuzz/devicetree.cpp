// Any bytes as a devicetree section: matched, with libfdt as the judge, and installed.
#include "src/boot/devicetree.h"

#include <libfdt.h>

#include "tests/firmware/platform.h"
#include "tests/fuzz/fuzzer.h"
#include "tests/fuzz/trees.h"
#include "tests/src/boot/samples.h"
#include "tests/src/boot/stand_in_kernel.h"

namespace vestrel::fuzz {
namespace {

using namespace stub;

constexpr char wanted[] = "acme,slate";

/// Nothing where libfdt finds no root compatible, the layout is an older one, or libfdt cannot judge it.
std::optional<bool> libfdt_matches(Bytes blob)
{
    const void* tree = blob.data();
    if (blob.size() < sizeof(fdt_header) || fdt_version(tree) < 17 || fdt_check_header(tree) != 0 ||
        fdt_totalsize(tree) > blob.size() || has_length_that_steps_back(tree))
        return std::nullopt;
    const char* first = fdt_stringlist_get(tree, 0, "compatible", 0, nullptr);
    return first ? std::optional{first == std::string_view{wanted}} : std::nullopt;
}

} // namespace

std::vector<fake::Blob> seeds()
{
    return {test::devicetree_blob({wanted, "acme,soc"}), test::devicetree_blob({})};
}

void try_input(Bytes input)
{
    if (input.empty())
        return;
    fake::Firmware firmware;
    test::load_stub(firmware);
    firmware.add<fake::DevicetreeFixup>().needed_size = 2 * EFI_PAGE_SIZE;

    const EFI_STATUS status = devicetree_match_by_compatible(input, wanted).error();
    if (const auto matches = libfdt_matches(input); matches && status != EFI_INVALID_PARAMETER)
        require(*matches == (status == EFI_SUCCESS), "libfdt reads the same compatible");

    if (DevicetreeState state; devicetree_install_from_memory(state, input))
        require(fdt_totalsize(ST->find_config_table(EFI_DTB_TABLE_GUID)) <= input.size(),
                "the published tree is all there");
    require_no_problems(firmware.problems());
}

} // namespace vestrel::fuzz
