// Reading or creating the boot secret's ingredients, and deriving it from them.
#include "src/boot/boot-secret.h"

#include <algorithm>

#include "efi/include/handoff.h"
#include "src/boot/efi-log.h"
#include "src/boot/efivars.h"
#include "src/boot/files.h"
#include "src/boot/measure.h"

namespace vestrel::stub {
namespace {

constexpr u32 secret_size = SHA256_DIGEST_SIZE;
constexpr char16_t variable_name[] = u"LoaderBootSecret";
constexpr u32 variable_attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr char16_t mixin_path[] = u"\\loader\\boot-secret-mixin";

constexpr std::string_view make_secret_label = "vestrel-stub random seed make secret label v1";
constexpr std::string_view evolve_label = "vestrel-stub random seed evolve label v1";
constexpr std::string_view derive_label = "vestrel-stub derive secret label v1";

void hash_labelled(std::string_view label, std::initializer_list<Bytes> inputs, Sha256Digest& digest)
{
    Secret<Sha256Context> context;
    sha256_process_bytes(bytes_in(label), *context);
    for (const Bytes input : inputs)
        sha256_process_bytes(input, *context);
    sha256_finalize(*context, digest);
}

void random_seed_evolve(RandomSeedTable& table)
{
    ENSURE_AS(table.size >= SHA256_DIGEST_SIZE, "seed_table->size >= SHA256_DIGEST_SIZE");
    Secret<Sha256Digest> evolved;
    hash_labelled(evolve_label, {bytes_of(table.size), table.seed()}, *evolved);
    copy_bytes(table.seed(), *evolved);
}

/// Moves the seed on, so that the kernel cannot work the secret out from the one it gets.
void random_seed_make_secret(RandomSeedTable& table, Sha256Digest& secret)
{
    hash_labelled(make_secret_label, {bytes_of(table.size), table.seed()}, secret);
    random_seed_evolve(table);
}

Result<RandomSeedTable*> random_seed_find_table()
{
    auto* table = ST->find_config_table<RandomSeedTable>(LINUX_EFI_RANDOM_SEED_TABLE_GUID);
    if (!table)
        return log_debug(EFI_NOT_FOUND, "No random seed available, not creating a boot secret.");
    if (table->size < secret_size)
        return log_debug(EFI_NOT_FOUND, "Random seed is available, but too short.");
    return table;
}

enum class StoredSecret { valid, absent, planted };

Result<StoredSecret> read_efivar_secret(Sha256Digest& secret)
{
    u32 attributes = 0;
    const auto value = efivar_read_raw(LOADER_VENDOR_GUID, variable_name, &attributes);
    if (!value) {
        log_debug(value.error(), "Failed to read LoaderBootSecret EFI variable: %m");
        if (value.error() == EFI_NOT_FOUND)
            return StoredSecret::absent;
        return value.error();
    }
    if (value->size() != secret.size()) {
        log_debug("Unexpected size of BootSecret EFI variable, ignoring.");
        return StoredSecret::planted;
    }
    // One that the running system can read, it may also have written.
    if ((attributes & (variable_attributes | EFI_VARIABLE_RUNTIME_ACCESS)) != variable_attributes) {
        log_debug("Unexpected attributes of BootSecret EFI variable, ignoring.");
        return StoredSecret::planted;
    }
    copy_bytes(secret, *value);
    return StoredSecret::valid;
}

Result<> setup_efivar_secret(RandomSeedTable& table, Sha256Digest& secret)
{
    random_seed_make_secret(table, secret);
    const EFI_STATUS status = RT->SetVariable(variable_name, &LOADER_VENDOR_GUID, variable_attributes,
                                              secret.size(), secret.data());
    if (status != EFI_SUCCESS)
        return log_debug(status, "Failed to set boot secret EFI variable: %m");
    return {};
}

/// This stub writes the variable only in the one form that the running system cannot read, so one in any
/// other form was planted and its value may be known. Left there, it would block every later boot's secret.
Result<> forget_planted_secret()
{
    const EFI_STATUS status = RT->SetVariable(variable_name, &LOADER_VENDOR_GUID, 0, 0, nullptr);
    if (status != EFI_SUCCESS) {
        log_warning(status, "Failed to remove unexpected LoaderBootSecret EFI variable: %m");
        std::ignore = tpm_log_planted_variable(variable_name);
        return status;
    }
    log_debug("Removed unexpected LoaderBootSecret EFI variable.");
    return {};
}

Result<> acquire_efivar_secret(RandomSeedTable& table, Sha256Digest& secret)
{
    const StoredSecret stored = TRY(read_efivar_secret(secret));
    if (stored == StoredSecret::valid)
        return {};
    if (stored == StoredSecret::planted)
        TRY(forget_planted_secret());
    return setup_efivar_secret(table, secret);
}

Result<> read_secret_mixin(const File& file, Sha256Digest& mixin)
{
    size_t size = mixin.size();
    if (const EFI_STATUS status = file->Read(file.get(), &size, mixin.data()); status != EFI_SUCCESS)
        return log_debug(status, "Failed to read boot secret mixin file '%ls': %m", mixin_path);
    if (size != mixin.size())
        return log_debug(EFI_PROTOCOL_ERROR, "Unexpected size from Read(): %zu != %zu", size, mixin.size());
    return {};
}

Result<> setup_secret_mixin(const File& file, const EFI_FILE_INFO& info, RandomSeedTable& table,
                            Sha256Digest& mixin)
{
    if (info.Attribute & EFI_FILE_READ_ONLY)
        return log_debug(EFI_WRITE_PROTECTED,
                         "Boot secret mixin file '%ls' is marked read-only, not initializing it.",
                         mixin_path);

    random_seed_make_secret(table, mixin);
    size_t size = mixin.size();
    if (const EFI_STATUS status = file->Write(file.get(), &size, mixin.data()); status != EFI_SUCCESS)
        return log_debug(status, "Failed to write secret mixin file: %m");
    if (size != mixin.size())
        return log_debug(EFI_LOAD_ERROR, "Short write while writing secret mixin file: %m");
    if (const EFI_STATUS status = file->Flush(file.get()); status != EFI_SUCCESS)
        return log_debug(status, "Failed to flush secret mixin file: %m");
    return {};
}

Result<> acquire_secret_mixin(const File& root, RandomSeedTable& table, Sha256Digest& mixin)
{
    auto file = open_file(root, mixin_path, open_or_create);
    const bool writable = static_cast<bool>(file);
    if (!writable) {
        if (!is_write_refusal(file.error()))
            return log_debug(file.error(), "Failed to access the boot secret mixin file '%ls': %m",
                             mixin_path);
        file = open_file(root, mixin_path);
        if (!file)
            return log_debug(file.error(), "Failed to read the boot secret mixin file '%ls': %m", mixin_path);
    }

    const auto info = get_file_info(*file);
    if (!info)
        return log_debug(info.error(), "Failed to get boot secret mixin file '%ls' info: %m", mixin_path);

    const u64 size = (*info)->FileSize;
    if (size >= secret_size)
        return read_secret_mixin(*file, mixin);
    if (size == 0 && writable)
        return setup_secret_mixin(*file, **info, table, mixin);
    return log_debug(EFI_PROTOCOL_ERROR, "Boot secret mixin file '%ls' is too short %lu < %u", mixin_path,
                     size, secret_size);
}

void skip_any_of(std::string_view& text, std::string_view characters)
{
    text.remove_prefix(std::min(text.find_first_not_of(characters), text.size()));
}

/// Takes the next line that is not blank off `text`, without the blanks around it.
std::string_view take_line(std::string_view& text)
{
    skip_any_of(text, " \t\r\n");
    std::string_view line{text.data(), std::min(text.find_first_of("\r\n"), text.size())};
    text.remove_prefix(line.size());
    while (line.ends_with(' ') || line.ends_with('\t'))
        line.remove_suffix(1);
    return line;
}

/// The value that a line gives to a key, if it is about that key.
std::optional<std::string_view> value_of(std::string_view line, std::string_view key_and_sign)
{
    if (!line.starts_with(key_and_sign))
        return std::nullopt;
    line.remove_prefix(key_and_sign.size());
    skip_any_of(line, "=");

    if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front()) {
        line.remove_prefix(1);
        line.remove_suffix(1);
    }
    return line;
}

std::string_view pick_id(std::string_view os_release)
{
    std::string_view id = "linux";
    while (!os_release.empty()) {
        const std::string_view line = take_line(os_release);
        if (const auto image_id = value_of(line, "IMAGE_ID="))
            return *image_id;
        id = value_of(line, "ID=").value_or(id);
    }
    return id;
}

void derive_secret(Bytes variable, Bytes mixin, std::string_view id, Sha256Digest& secret)
{
    hash_labelled(derive_label, {variable, mixin, bytes_of(u64{id.size()}), bytes_in(id)}, secret);
}

} // namespace

Result<> prepare_boot_secret(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image, Bytes os_release,
                             Sha256Digest& secret)
{
    if (!loaded_image.DeviceHandle)
        return {};
    const File root = TRY(open_volume_root(loaded_image.DeviceHandle));
    RandomSeedTable& table = *TRY(random_seed_find_table());

    Secret<Sha256Digest> variable;
    TRY(acquire_efivar_secret(table, *variable));
    Secret<Sha256Digest> mixin;
    TRY(acquire_secret_mixin(root, table, *mixin));

    derive_secret(*variable, *mixin, pick_id(text_in(os_release)), secret);
    return {};
}

} // namespace vestrel::stub
