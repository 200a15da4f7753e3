// The boot secret. The first boot's expected values were computed with Python's hashlib.
#include "src/boot/boot-secret.h"
#include "tests/firmware/security.h"
#include "tests/src/boot/events.h"
#include "tests/src/boot/seed_fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::Blob;
using fake::from_hex;

// Runs prepare_boot_secret on a fake firmware and checks the secret along with everything the call
// leaves behind: the variable, the mixin file, the seed table, the log and the TPM's measurements.
// The secret is a hash over the variable LoaderBootSecret, the mixin file and the image id from
// os-release. A missing variable or mixin is made from the random seed and stored. Tests therefore
// publish a seed first, then optionally call set_variable and add_mixin, and call secret last.
constexpr auto mixin_path = u"\\loader\\boot-secret-mixin";

// All ingredients are runs of one letter, 's' for the seed, 'v' for the variable and 'm' for the
// mixin, so that every result can be computed beforehand.
class BootSecret : public SeedTest {
protected:
    void power_on() override
    {
        SeedTest::power_on();
        // The mixin file is created in this directory, and without it the secret is withheld.
        volume->add_directory(u"\\loader");
        publish_seed(Blob(40, 's'));
    }

    /// Empty if none is made.
    Blob secret(std::string_view os_release = "ID=a\n")
    {
        Sha256Digest secret{};
        const bool made =
            static_cast<bool>(prepare_boot_secret(firmware.image, bytes_in(os_release), secret));
        // A call that fails must leave the digest as it was, and one that succeeds must have
        // filled it.
        EXPECT_EQ(made, secret != Sha256Digest{});
        return made ? fake::blob(secret) : Blob{};
    }

    // The defaults, 32 bytes and attributes 3, are the form in which the stub itself stores the
    // variable.
    void set_variable(size_t size = 32, u32 attributes = 3)
    {
        firmware.variables.set(LOADER_VENDOR_GUID, u"LoaderBootSecret", Blob(size, 'v'), attributes);
    }

    // Returns the node, so that a test can go on to change its attributes.
    fake::Node& add_mixin(size_t size = 32) { return volume->add_file(mixin_path, Blob(size, 'm')); }

    /// The secret that those two ingredients give for an image id.
    static Blob secret_for(std::string_view id)
    {
        Blob input =
            fake::blob("vestrel-stub derive secret label v1" + std::string(32, 'v') + std::string(32, 'm'));
        // The length goes in front of the id as eight bytes: for "img" a 3, then the three
        // letters.
        fake::append(input, bytes_of(u64{id.size()}));
        fake::append(input, bytes_in(id));
        Sha256Context context;
        Sha256Digest digest;
        sha256_process_bytes(input, context);
        sha256_finalize(context, digest);
        return fake::blob(digest);
    }
};

TEST_F(BootSecret, IsMadeOnTheFirstBootAndStaysOnLaterOnes)
{
    // Neither the variable nor the mixin exists yet, so this call makes and stores both.
    const Blob first = secret();
    EXPECT_EQ(first, from_hex("bab0b8d61985782c1f47300d18003464b604c792c103190fb68031e856fee5ca"));
    const auto stored = *firmware.variables.find(LOADER_VENDOR_GUID, u"LoaderBootSecret");
    EXPECT_EQ(stored.data, from_hex("c355fdb481e258f0d9f4829dd14a82e99538c07d91c0132e514fa87666a691a6"));
    EXPECT_EQ(stored.attributes, 3);
    EXPECT_EQ(on_disk(mixin_path),
              from_hex("3333264facd23301a99330476039ba43bb8a35de5e724f09c66b98f27955a385"));
    // The first 32 of the seed's 40 bytes are replaced, so the kernel does not receive the ones
    // that were used here. The remaining eight are still 's', which is 0x73.
    EXPECT_EQ(published_seed(),
              from_hex("ad21ab4a8ba8cf31878baafadc140cadb6bd4733eebcdf5b45a504e2e8e17d2d 7373737373737373"));

    firmware.reboot();
    // The stored ingredients alone are not enough: without a seed table no secret is made.
    EXPECT_EQ(secret(), Blob{}) << "there is no seed table";
    publish_seed(Blob(32, 'n'));
    // A later boot only reads the mixin, so a volume that cannot be written must not matter. The
    // seed stays untouched as well, since nothing new has to be made.
    volume->read_only = true;
    EXPECT_EQ(secret(), first);
    EXPECT_EQ(published_seed(), Blob(32, 'n'));
    // The variable's contents must be wiped from memory before it is freed.
    EXPECT_FALSE(firmware.memory.freed_memory_held(stored.data));
}

TEST_F(BootSecret, DependsOnTheImageId)
{
    using namespace std::string_view_literals;
    set_variable(32, 0x23);
    // Longer than needed: secret_for hashes 32 bytes of 'm', so the rest must not count.
    add_mixin(64);
    // The first IMAGE_ID wins over any ID, and among several IDs the last one wins. A carriage
    // return ends a line just as a newline does. A commented, lower-case or incomplete key does
    // not count, which leaves the default "linux". Quotes go only in matching pairs, so 'a" keeps
    // both of its marks. A NUL ends the text, and the sv literal is what carries the bytes after
    // it into the test.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ID=a\nIMAGE_ID=\"img\"\nID=b\nIMAGE_ID=later", "img"},
        {"ID=a\rID=b\r\n", "b"},
        {"", "linux"},
        {"#ID=a\nVERSION_ID=1\nid=b\nID\nID =c\n", "linux"},
        {" \tID=='a b' \t\n", "a b"},
        {"ID='a\"", "'a\""},
        {"ID=\"", "\""},
        {"ID=a\nIMAGE_ID=\n", ""},
        {"ID=a\0\nID=b"sv, "a"},
    };
    for (const auto& [os_release, id] : cases)
        EXPECT_EQ(secret(os_release), secret_for(id)) << os_release;
}

// Starts from a sound variable and mixin and spoils one thing per case, so the single message in
// the log names the cause. Even a seed that is not needed for new ingredients has to be long
// enough. A mixin of 20 bytes is refused and not filled up; only an empty one is initialized.
TEST_F(BootSecret, IsWithheldWhenAnIngredientIsUnsound)
{
    const std::string mixin = "Boot secret mixin file '\\loader\\boot-secret-mixin' ";
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { publish_seed(Blob(31)); }, "Random seed is available, but too short."},
        {[&] { firmware.calls.fail("GetVariable"); },
         "Failed to read LoaderBootSecret EFI variable: Device error"},
        {[&] { add_mixin(20); }, mixin + "is too short 20 < 32"},
        {[&] { add_mixin(0).attribute = EFI_FILE_READ_ONLY; }, mixin + "is too short 0 < 32"},
        {[&] {
             add_mixin(0).attribute = EFI_FILE_READ_ONLY;
             // On such a volume the file could be written in spite of its attribute, so the stub
             // has to look at the attribute itself.
             volume->enforces_read_only_attribute = false;
         },
         mixin + "is marked read-only, not initializing it."},
        {[&] { firmware.calls.fail("File.Read"); },
         "Failed to read boot secret mixin file '\\loader\\boot-secret-mixin': Device error"},
        {[&] { volume->max_transfer = 5; }, "Unexpected size from Read(): 5 != 32"},
        {[&] {
             // An empty mixin gets written, so here the limit of 5 bytes strikes the write instead
             // of the read.
             add_mixin(0);
             volume->max_transfer = 5;
         },
         "Short write while writing secret mixin file: Load error"},
        {[&] { volume->find(u"loader")->name = u"other"; },
         "Failed to access the boot secret mixin file '\\loader\\boot-secret-mixin': Not found"},
    };
    for (const auto& [spoil, message] : cases) {
        start_afresh();
        set_variable();
        add_mixin();
        spoil();
        EXPECT_EQ(secret(), Blob{}) << message;
        EXPECT_THAT(logged(), ElementsAre(message));
        // The variable was sound, so it must not be written again, whatever else went wrong.
        EXPECT_EQ(firmware.calls.count("SetVariable"), 0);
    }
}

// The stub writes the variable in one form only, so one in any other was planted, and the running system may
// know its value. Kept, it would also withhold the secret from every later boot.
TEST_F(BootSecret, OneThatTheStubDidNotWriteIsReplaced)
{
    // Added to a planted variable, this makes the firmware refuse the stub's attempt to delete it.
    constexpr u32 signed_by_someone = EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
    const std::string size = "Unexpected size of BootSecret EFI variable, ignoring.";
    const std::string attributes = "Unexpected attributes of BootSecret EFI variable, ignoring.";
    const struct {
        // The first three have the right attributes and a wrong size, the others the right size
        // and attributes that differ from 3.
        size_t size;
        u32 attributes;
        std::string message;
    } cases[] = {{33, 3, size},       {31, 3, size},       {0, 3, size},
                 {32, 7, attributes}, {32, 6, attributes}, {32, 2, attributes}};
    for (const auto& planted : cases) {
        for (const bool removable : {true, false}) {
            SCOPED_TRACE(testing::Message() << planted.size << " bytes, attributes " << planted.attributes
                                            << (removable ? "" : ", signed"));
            start_afresh();
            const auto& tpm = firmware.add<fake::Tpm>();
            set_variable(planted.size, planted.attributes | (removable ? 0 : signed_by_someone));
            add_mixin();

            if (removable) {
                // Made as on a first boot, from the same seed table as there.
                EXPECT_EQ(secret(),
                          from_hex("7193528331367fe58f8f4d2c16aa62e47c064f9ff7d570736f13084d2610b0d3"));
                // The new variable equals the one of the first boot, because it comes from the
                // same seed. The secret differs from that boot's, as the mixin here is the one
                // from add_mixin.
                const auto stored = *firmware.variables.find(LOADER_VENDOR_GUID, u"LoaderBootSecret");
                EXPECT_EQ(stored.data,
                          from_hex("c355fdb481e258f0d9f4829dd14a82e99538c07d91c0132e514fa87666a691a6"));
                EXPECT_EQ(stored.attributes, 3);
                EXPECT_THAT(logged(), ElementsAre(planted.message,
                                                  "Removed unexpected LoaderBootSecret EFI variable."));
                // Once the variable is replaced nothing about the boot is unusual, so nothing is
                // measured.
                EXPECT_THAT(tpm.measurements, IsEmpty());
            } else {
                // With the planted variable still in place no secret may be made from it, and the
                // seed is not used up.
                EXPECT_EQ(secret(), Blob{});
                EXPECT_EQ(firmware.variables.find(LOADER_VENDOR_GUID, u"LoaderBootSecret")->data.size(),
                          planted.size);
                EXPECT_EQ(published_seed(), Blob(40, 's'));
                EXPECT_THAT(logged(),
                            ElementsAre(planted.message,
                                        "Failed to remove unexpected LoaderBootSecret EFI variable: "
                                        "Write protected"));
                // What could not be removed is recorded in the TPM under the variable's name, so
                // the measurements tell this boot from an ordinary one.
                EXPECT_THAT(tpm.measurements, ElementsAre(tagged_event(
                                                  12, fake::utf16_blob(u"planted-variable:LoaderBootSecret"),
                                                  0x8c6a2f31, u"planted-variable:LoaderBootSecret")));
            }
        }
    }
}

// Runs the first boot with failures injected into it. Wherever one strikes, the stub may either
// withhold the secret or hand out one whose ingredients are safely stored, but never one that is
// lost afterwards.
TEST_F(BootSecret, WhateverFailsASecretThatIsHandedOutCanBeMadeAgain)
{
    sweep([&] {
        // Filled from inside the run, so it stays empty if the run ends before a secret is
        // returned.
        Blob first;
        firmware.run([&] {
            first = secret();
            return EFI_SUCCESS;
        });
        // No secret was handed out, so there is nothing that would have to be made again.
        if (first.empty())
            return;
        firmware.calls.fail_nth(0);
        // A complete mixin must be on disk by now, since the second call has to read the same
        // bytes to arrive at the same secret.
        EXPECT_EQ(on_disk(mixin_path).size(), 32);
        EXPECT_EQ(secret(), first);
    });
}

} // namespace
} // namespace vestrel::stub
