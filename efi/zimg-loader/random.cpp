// No seed may be used twice or be left behind: the variable is deleted before its bytes count, and every
// copy is wiped before it is freed.
#include "efi/zimg-loader/random.h"

#include <algorithm>

#include "efi/include/handoff.h"
#include "efi/include/rng.h"
#include "efi/zimg-loader/console.h"

namespace vestrel::zimg {
namespace {

constexpr size_t rng_seed_size = 32;
/// A larger table is more likely corrupt than generous.
constexpr size_t max_earlier_seed_size = 512;
constexpr char16_t seed_variable[] = u"RandomSeed";

void wipe(MutableBytes bytes)
{
    boot_services().SetMem(bytes.data(), bytes.size(), 0);
}

size_t seed_variable_size()
{
    size_t size = 0;
    const EFI_STATUS status = runtime_services().GetVariable(seed_variable, &LINUX_EFI_RANDOM_SEED_TABLE_GUID,
                                                             nullptr, &size, nullptr);
    return status == EFI_BUFFER_TOO_SMALL ? size : 0;
}

RandomSeedTable* find_earlier_table()
{
    auto* table = find_config_table<RandomSeedTable>(LINUX_EFI_RANDOM_SEED_TABLE_GUID);
    return table && table->size <= max_earlier_seed_size ? table : nullptr;
}

Result<> read_generator(EFI_RNG_PROTOCOL& rng, MutableBytes target)
{
    const EFI_STATUS status = rng.GetRNG(&rng, &EFI_RNG_ALGORITHM_RAW, target.size(), target.data());
    return status == EFI_UNSUPPORTED ? rng.GetRNG(&rng, nullptr, target.size(), target.data()) : status;
}

/// Returns the number of bytes gained.
size_t consume_seed_variable(MutableBytes target)
{
    const EFI_GUID* vendor = &LINUX_EFI_RANDOM_SEED_TABLE_GUID;
    size_t size = target.size();
    if (runtime_services().GetVariable(seed_variable, vendor, nullptr, &size, target.data()) == EFI_SUCCESS &&
        runtime_services().SetVariable(seed_variable, vendor, 0, 0, nullptr) == EFI_SUCCESS)
        return size;
    wipe(target);
    return 0;
}

struct SeedSources {
    EFI_RNG_PROTOCOL* rng;
    size_t variable_size;
    RandomSeedTable* earlier;

    /// Saturates, so that an absurd variable makes the allocation fail.
    size_t table_size() const
    {
        const size_t rest =
            sizeof(RandomSeedTable) + (rng ? rng_seed_size : 0) + (earlier ? earlier->size : 0);
        return checked_add(variable_size, rest).value_or(SIZE_MAX);
    }
};

Result<> fill_and_install(RandomSeedTable& table, const SeedSources& sources)
{
    size_t filled = 0;
    if (sources.rng && read_generator(*sources.rng, {table.bytes, rng_seed_size}))
        filled = rng_seed_size;
    if (sources.variable_size != 0)
        filled += consume_seed_variable({table.bytes + filled, sources.variable_size});
    if (filled == 0)
        return EFI_NOT_READY;

    if (sources.earlier) {
        std::copy_n(sources.earlier->bytes, sources.earlier->size, table.bytes + filled);
        filled += sources.earlier->size;
    }
    table.size = filled;
    return boot_services().InstallConfigurationTable(&LINUX_EFI_RANDOM_SEED_TABLE_GUID, &table);
}

Result<> install_merged_table(const SeedSources& sources)
{
    const size_t size = sources.table_size();
    auto table = TRY(or_report(allocate_pool<RandomSeedTable>(EfiACPIReclaimMemory, size),
                               LEVEL_WARNING "WARNING: Failed to allocate memory for RNG seed.\n"));
    if (const Result<> installed = fill_and_install(*table, sources); !installed) {
        wipe({reinterpret_cast<u8*>(table.get()), size});
        return fail(installed.error(),
                    LEVEL_WARNING "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable\n");
    }
    table.release();
    return {};
}

} // namespace

Result<> efi_get_random_bytes(MutableBytes buffer)
{
    auto* rng = TRY(boot_services().locate_protocol<EFI_RNG_PROTOCOL>());
    return rng->GetRNG(rng, nullptr, buffer.size(), buffer.data());
}

Result<> install_random_seed_table()
{
    const auto rng = boot_services().locate_protocol<EFI_RNG_PROTOCOL>();
    const SeedSources sources{rng.value_or(nullptr), seed_variable_size(), find_earlier_table()};
    if (!sources.rng && sources.variable_size == 0)
        return rng.error();

    const Result<> installed = install_merged_table(sources);
    if (sources.earlier) {
        TRY(or_report(installed, LEVEL_WARNING "WARNING: Retaining bootloader-supplied seed only"));
        wipe(sources.earlier->seed());
        free_pool(sources.earlier);
    }
    return installed;
}

} // namespace vestrel::zimg
