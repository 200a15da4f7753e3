// Gathering entropy, and renewing the seed file and the seed table from it.
#include "src/boot/random-seed.h"

#include "efi/include/handoff.h"
#include "efi/include/rng.h"
#include "src/boot/efi-log.h"
#include "src/boot/efivars.h"
#include "src/boot/files.h"
#include "src/boot/part-discovery.h"
#include "src/boot/secure-boot.h"
#include "src/fundamental/sha256.h"

namespace vestrel::stub {
namespace {

// Hashes all the entropy at hand into one digest and derives two seeds from it, one for the seed
// file and one for the kernel's configuration table. refresh_random_seed does nothing if an
// earlier loader reports having done this; otherwise it opens the ESP and runs
// process_random_seed, which takes in the previous table, the firmware's random bytes, the system
// token, the old file, a counter and the time, in that order. The file must be rewritten and
// flushed before the table is installed. The digest and the derived seeds live in Secret objects,
// which wipe them on every way out.
constexpr size_t seed_size = SHA256_DIGEST_SIZE;
constexpr size_t max_seed_file_size = 32 * KiB;
constexpr char16_t seed_file_path[] = u"\\loader\\random-seed";
constexpr std::string_view digest_label = "vestrel-boot random seed label v1";
constexpr u64 loader_feature_random_seed = 1 << 6;

/// The byte after the digest that keeps its two uses apart.
enum class SeedUse : u8 { file, table };

// The old contents stay with the file because they are needed twice: as an input to the hash, and
// for their length when the file is overwritten.
struct SeedFile {
    File file;
    /// What it held; empty if it counts as new.
    Buffer old_seed;
};

/// Each input goes in after its length, so that no two sets of inputs read the same.
void add_input(Sha256Context& context, Bytes input)
{
    // Without the length, "ab" then "c" would hash like "a" then "bc". An empty input still adds
    // its length of zero.
    sha256_process_bytes(bytes_of(u64{input.size()}), context);
    sha256_process_bytes(input, context);
}

void derive_seed(const Sha256Digest& digest, SeedUse use, Sha256Digest& seed)
{
    // The seed is the hash of the digest followed by the use byte. As the hash cannot be run
    // backwards, the seed in the file gives away neither the digest nor the seed in the table.
    Secret<Sha256Context> context;
    sha256_process_bytes(digest, *context);
    sha256_process_bytes(bytes_of(use), *context);
    sha256_finalize(*context, seed);
}

/// Booting from a medium that cannot be written is nothing to complain about.
LogLevel level_of_write_failure(EFI_STATUS status)
{
    return is_write_refusal(status) ? LogLevel::debug : LogLevel::err;
}

bool earlier_loader_did_it()
{
    const auto features = efivar_read_this_boot(LOADER_VENDOR_GUID, u"LoaderFeatures");
    // The size is checked first, so the read of eight bytes cannot come back empty.
    return features && features->size() == sizeof(u64) &&
           (*read_at<u64>(*features) & loader_feature_random_seed);
}

Result<File> partition_open(EFI_GUID type, EFI_HANDLE device)
{
    const DevicePath partition = TRY(find_device(type, device));
    const EFI_DEVICE_PATH* path = partition.get();
    return open_volume_root(TRY(BS->locate_device_path<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(path)));
}

Result<> check_volume_writable(const File& root)
{
    // A volume that does not tell counts as writable; if it is not, opening or writing the file
    // fails later.
    const auto info = get_volume_info(root);
    if (!info)
        log_debug(info.error(), "Failed to determine if volume is read-only, assuming not: %m");
    else if ((*info)->ReadOnly)
        return log_debug(EFI_WRITE_PROTECTED, "Volume is read-only, not updating random seed.");
    return {};
}

Result<> check_file_writable(const EFI_FILE_INFO& info)
{
    if (info.Attribute & EFI_FILE_READ_ONLY)
        return log_debug(EFI_WRITE_PROTECTED, "Random seed file is read-only, not updating random seed.");
    return {};
}

bool random_seed_file_read_only(const File& root)
{
    // Opened for reading only, to find out before any entropy is gathered whether the work would
    // be in vain. A missing file is no obstacle, and other errors are left for open_seed_file to
    // meet.
    const auto file = open_file(root, seed_file_path);
    if (!file) {
        if (file.error() != EFI_NOT_FOUND)
            log_debug(file.error(), "Failed to open random seed file for reading, ignoring: %m");
        return false;
    }
    const auto info = get_file_info(*file);
    if (!info) {
        log_debug(info.error(), "Failed to get file info of random seed file, ignoring: %m");
        return false;
    }
    // check_file_writable has one way to fail, so a failure here means read-only.
    return !check_file_writable(**info);
}

/// Fills `buffer` and gives it back, or gives nothing.
Bytes acquire_rng(MutableBytes buffer)
{
    const auto rng = BS->locate_protocol<EFI_RNG_PROTOCOL>();
    if (rng.error() == EFI_NOT_FOUND)
        return {};
    const EFI_STATUS status = rng ? (*rng)->GetRNG(*rng, nullptr, buffer.size(), buffer.data()) : rng.error();
    if (status == EFI_SUCCESS)
        return buffer;
    // Not being ready and having no RNG are ordinary cases and pass without a warning.
    if (status != EFI_NOT_READY)
        log_warning(status, "Failed to acquire RNG data, proceeding without: %m");
    return {};
}

/// What sets this machine apart from others that boot a copy of the same disk. Empty if it has none.
Buffer acquire_system_token()
{
    auto token = efivar_read_raw(LOADER_VENDOR_GUID, u"LoaderSystemToken");
    // Only an empty token is refused here. One of 1 to 31 bytes is still hashed, but
    // process_random_seed does not let it stand in for entropy from the firmware.
    if (token && token->empty())
        log_error("System token too short, ignoring.");
    else if (!token && token.error() != EFI_NOT_FOUND)
        log_error(token.error(), "Failed to read LoaderSystemToken EFI variable: %m");
    return std::move(token).value_or({});
}

Result<> seek_to_start(const File& file)
{
    if (const EFI_STATUS status = file->SetPosition(file.get(), 0); status != EFI_SUCCESS)
        return log_error(status, "Failed to seek to beginning of random seed file: %m");
    return {};
}

Result<Buffer> read_old_seed(const File& file)
{
    const auto info = get_file_info(file);
    if (!info)
        return log_error(info.error(), "Failed to get file info for random seed: %m");
    TRY(check_file_writable(**info));

    size_t size = (*info)->FileSize;
    // A file with fewer than 32 bytes counts as new: its contents are not used, and the new seed
    // overwrites them.
    if (size < seed_size)
        return Buffer{};
    // The size comes from the disk, and Buffer::allocate halts when memory runs out, so it is
    // bounded first.
    if (size > max_seed_file_size)
        return log_error(EFI_INVALID_PARAMETER, "Random seed file is too large.");

    Buffer seed = Buffer::allocate(size);
    // Marked before the read, so that the error returns below wipe whatever has arrived.
    seed.mark_secret();
    if (const EFI_STATUS status = file->Read(file.get(), &size, seed.data()); status != EFI_SUCCESS)
        return log_error(status, "Failed to read random seed file: %m");
    // Read sets `size` to the number of bytes that it delivered, which may be fewer than asked for
    // even on success.
    if (size != seed.size())
        return log_error(EFI_PROTOCOL_ERROR, "Short read on random seed file.");
    TRY(seek_to_start(file));
    return seed;
}

Result<File> open_or_create_loader_directory(const File& root)
{
    auto directory = open_file(root, u"\\loader");
    if (directory.error() == EFI_NOT_FOUND)
        directory = open_file(root, u"\\loader", open_or_create, EFI_FILE_DIRECTORY);
    if (!directory)
        log_message(directory.error(), level_of_write_failure(directory.error()),
                    "Failed to open or create loader directory: %m");
    return directory;
}

Result<SeedFile> open_seed_file(const File& root, bool may_create)
{
    auto file = open_file(root, seed_file_path, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
    if (file) {
        // If an existing file cannot be read properly, the whole renewal stops; it is not treated
        // as new.
        Buffer old_seed = TRY(read_old_seed(*file));
        return SeedFile{*std::move(file), std::move(old_seed)};
    }

    // Creation is allowed only if the firmware gave entropy. Otherwise a new file would rest on
    // the token, the counter and the clock alone.
    if (file.error() == EFI_NOT_FOUND && may_create)
        file = open_file(TRY(open_or_create_loader_directory(root)), u"random-seed", open_or_create);
    if (file)
        return SeedFile{*std::move(file), {}};

    const bool simply_absent = file.error() == EFI_NOT_FOUND && !may_create;
    return log_message(file.error(), simply_absent ? LogLevel::debug : level_of_write_failure(file.error()),
                       "Failed to open random seed file: %m");
}

Result<> write_and_flush(const File& file, Bytes bytes)
{
    size_t size = bytes.size();
    if (const EFI_STATUS status = file->Write(file.get(), &size, bytes.data()); status != EFI_SUCCESS)
        return log_message(status, level_of_write_failure(status), "Failed to write random seed file: %m");
    // Write reports through `size` how much it took, so success alone does not mean that all bytes
    // were written.
    if (size != bytes.size())
        return log_error(EFI_PROTOCOL_ERROR, "Short write on random seed file.");
    if (const EFI_STATUS status = file->Flush(file.get()); status != EFI_SUCCESS)
        return log_message(status, level_of_write_failure(status), "Failed to flush random seed file: %m");
    return {};
}

Result<> replace_seed_on_disk(SeedFile& seed_file, const Sha256Digest& digest)
{
    const File& file = seed_file.file;

    // Zeros over the rest of a longer seed: shortening the file would leave its bytes on the medium.
    if (seed_file.old_seed.size() > seed_size) {
        // For an old seed of 512 bytes, 480 zeros go to offset 32, and the new seed then goes to
        // offset 0. The old buffer serves as the source of zeros, so it must have been hashed
        // before this.
        const MutableBytes rest = seed_file.old_seed.bytes().subspan(seed_size);
        wipe(rest);
        if (const EFI_STATUS status = file->SetPosition(file.get(), seed_size); status != EFI_SUCCESS)
            return log_error(status, "Failed to seek to offset of random seed file: %m");
        TRY(write_and_flush(file, rest));
    }

    Secret<Sha256Digest> seed;
    derive_seed(digest, SeedUse::file, *seed);
    TRY(seek_to_start(file));
    return write_and_flush(file, *seed);
}

Result<> install_seed_table(const Sha256Digest& digest, RandomSeedTable* previous)
{
    void* memory = nullptr;
    // Memory of this type outlives the boot services, so the kernel can still read the table.
    if (const EFI_STATUS status =
            BS->AllocatePool(EfiACPIReclaimMemory, sizeof(RandomSeedTable) + seed_size, &memory);
        status != EFI_SUCCESS)
        return log_error(status, "Failed to allocate EFI table for random seed: %m");
    auto* table = static_cast<RandomSeedTable*>(memory);
    // Set before seed() is called, since the extent of the seed depends on it.
    table->size = seed_size;
    Secret<Sha256Digest> seed;
    derive_seed(digest, SeedUse::table, *seed);
    copy_bytes(table->seed(), *seed);

    const EFI_STATUS status = BS->InstallConfigurationTable(&LINUX_EFI_RANDOM_SEED_TABLE_GUID, table);
    // One table is left over: the replaced one on success, the new one on failure. It is wiped and
    // then freed; with no previous table there is nothing to do. The size goes last, as seed()
    // still needs it.
    if (const Pool<RandomSeedTable> unused{status == EFI_SUCCESS ? previous : table}) {
        wipe(unused->seed());
        wipe(mutable_bytes_of(unused->size));
    }
    if (status != EFI_SUCCESS)
        return log_error(status, "Failed to install EFI table for random seed: %m");
    return {};
}

/// The counter and the clock are no secret, but they keep two boots of one disk image apart.
Result<> add_counter_and_time(Sha256Context& context, bool counter_is_essential)
{
    u64 count = 0;
    if (const EFI_STATUS status = BS->GetNextMonotonicCount(&count); status != EFI_SUCCESS) {
        // The caller sets this when the firmware gave no entropy. Otherwise a failed counter goes
        // in as 0.
        if (counter_is_essential)
            return log_error(status, "Failed to acquire UEFI monotonic counter: %m");
        count = 0;
    }
    add_input(context, bytes_of(count));

    EFI_TIME now{};
    // A clock that fails adds an empty input instead of stopping the renewal.
    add_input(context, RT->GetTime(&now, nullptr) == EFI_SUCCESS ? bytes_of(now) : Bytes{});
    return {};
}

Result<> process_random_seed(const File& root)
{
    TRY(check_volume_writable(root));
    if (random_seed_file_read_only(root))
        return EFI_WRITE_PROTECTED;

    Secret<Sha256Context> context;
    sha256_process_bytes(bytes_in(digest_label), *context);

    auto* previous = ST->find_config_table<RandomSeedTable>(LINUX_EFI_RANDOM_SEED_TABLE_GUID);
    // A view into the old table, not a copy, so it must be hashed before install_seed_table frees
    // that table.
    const Bytes previous_seed = previous ? previous->seed() : Bytes{};
    add_input(*context, previous_seed);

    Secret<std::array<u8, seed_size>> rng_buffer;
    const Bytes random = acquire_rng(*rng_buffer);
    add_input(*context, random);

    // Anybody can write the seed file, so under Secure Boot it must not be all that we have.
    const bool firmware_entropy = previous_seed.size() >= seed_size || !random.empty();
    if (!firmware_entropy && secure_boot_is_on())
        return EFI_NOT_FOUND;

    const Buffer token = acquire_system_token();
    // Without entropy from the firmware, a token of at least 32 bytes is required, so that copies
    // of one disk image do not arrive at the same seeds.
    if (!firmware_entropy && token.size() < seed_size)
        return EFI_NOT_FOUND;
    add_input(*context, token);

    SeedFile seed_file = TRY(open_seed_file(root, firmware_entropy));
    add_input(*context, seed_file.old_seed);
    TRY(add_counter_and_time(*context, !firmware_entropy));

    Secret<Sha256Digest> digest;
    sha256_finalize(*context, *digest);

    // In this order, so that no seed reaches the kernel twice.
    TRY(replace_seed_on_disk(seed_file, *digest));
    // Reached only once the new seed is on disk. If that failed, the previous table stays
    // installed.
    return install_seed_table(*digest, previous);
}

} // namespace

void refresh_random_seed(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image)
{
    // find_device insists on a handle, so an image without one has to be turned away here.
    if (!loaded_image.DeviceHandle || earlier_loader_did_it())
        return;
    // Failure is not passed on: the boot continues without a renewed seed.
    if (const auto root = partition_open(ESP_PARTITION_TYPE_GUID, loaded_image.DeviceHandle))
        std::ignore = process_random_seed(*root);
}

} // namespace vestrel::stub
