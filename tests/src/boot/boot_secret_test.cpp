// The boot secret. The first boot's expected values were computed with Python's hashlib.
#include "src/boot/boot-secret.h"
#include "tests/src/boot/seed_fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::Blob;
using fake::from_hex;

constexpr auto mixin_path = u"\\loader\\boot-secret-mixin";

class BootSecret : public SeedTest {
protected:
    void power_on() override
    {
        SeedTest::power_on();
        volume->add_directory(u"\\loader");
        publish_seed(Blob(40, 's'));
    }

    /// Empty if none is made.
    Blob secret(std::string_view os_release = "ID=a\n")
    {
        Sha256Digest secret{};
        const bool made =
            static_cast<bool>(prepare_boot_secret(firmware.image, bytes_in(os_release), secret));
        EXPECT_EQ(made, secret != Sha256Digest{});
        return made ? fake::blob(secret) : Blob{};
    }

    void set_variable(size_t size = 32, u32 attributes = 3)
    {
        firmware.variables.set(LOADER_VENDOR_GUID, u"LoaderBootSecret", Blob(size, 'v'), attributes);
    }

    fake::Node& add_mixin(size_t size = 32) { return volume->add_file(mixin_path, Blob(size, 'm')); }

    /// The secret that those two ingredients give for an image id.
    static Blob secret_for(std::string_view id)
    {
        Blob input =
            fake::blob("vestrel-stub derive secret label v1" + std::string(32, 'v') + std::string(32, 'm'));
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
    const Blob first = secret();
    EXPECT_EQ(first, from_hex("bab0b8d61985782c1f47300d18003464b604c792c103190fb68031e856fee5ca"));
    const auto stored = *firmware.variables.find(LOADER_VENDOR_GUID, u"LoaderBootSecret");
    EXPECT_EQ(stored.data, from_hex("c355fdb481e258f0d9f4829dd14a82e99538c07d91c0132e514fa87666a691a6"));
    EXPECT_EQ(stored.attributes, 3);
    EXPECT_EQ(on_disk(mixin_path),
              from_hex("3333264facd23301a99330476039ba43bb8a35de5e724f09c66b98f27955a385"));
    EXPECT_EQ(published_seed(),
              from_hex("ad21ab4a8ba8cf31878baafadc140cadb6bd4733eebcdf5b45a504e2e8e17d2d 7373737373737373"));

    firmware.reboot();
    EXPECT_EQ(secret(), Blob{}) << "there is no seed table";
    publish_seed(Blob(32, 'n'));
    volume->read_only = true;
    EXPECT_EQ(secret(), first);
    EXPECT_EQ(published_seed(), Blob(32, 'n'));
    EXPECT_FALSE(firmware.memory.freed_memory_held(stored.data));
}

TEST_F(BootSecret, DependsOnTheImageId)
{
    using namespace std::string_view_literals;
    set_variable(32, 0x23);
    add_mixin(64);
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

TEST_F(BootSecret, IsWithheldWhenAnIngredientIsUnsound)
{
    const std::string mixin = "Boot secret mixin file '\\loader\\boot-secret-mixin' ";
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { publish_seed(Blob(31)); }, "Random seed is available, but too short."},
        {[&] { set_variable(33); }, "Unexpected size of BootSecret EFI variable, ignoring."},
        {[&] { set_variable(32, 7); }, "Unexpected attributes of BootSecret EFI variable, ignoring."},
        {[&] { set_variable(32, 2); }, "Unexpected attributes of BootSecret EFI variable, ignoring."},
        {[&] { firmware.calls.fail("GetVariable"); },
         "Failed to read LoaderBootSecret EFI variable: Device error"},
        {[&] { add_mixin(20); }, mixin + "is too short 20 < 32"},
        {[&] { add_mixin(0).attribute = EFI_FILE_READ_ONLY; }, mixin + "is too short 0 < 32"},
        {[&] {
             add_mixin(0).attribute = EFI_FILE_READ_ONLY;
             volume->enforces_read_only_attribute = false;
         },
         mixin + "is marked read-only, not initializing it."},
        {[&] { firmware.calls.fail("File.Read"); },
         "Failed to read boot secret mixin file '\\loader\\boot-secret-mixin': Device error"},
        {[&] { volume->max_transfer = 5; }, "Unexpected size from Read(): 5 != 32"},
        {[&] {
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
        EXPECT_EQ(firmware.calls.count("SetVariable"), 0);
    }
}

TEST_F(BootSecret, WhateverFailsASecretThatIsHandedOutCanBeMadeAgain)
{
    sweep([&] {
        Blob first;
        firmware.run([&] {
            first = secret();
            return EFI_SUCCESS;
        });
        if (first.empty())
            return;
        firmware.calls.fail_nth(0);
        EXPECT_EQ(on_disk(mixin_path).size(), 32);
        EXPECT_EQ(secret(), first);
    });
}

} // namespace
} // namespace vestrel::stub
