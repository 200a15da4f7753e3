// Probing and binding: what each shape of devicetree leads to, and the state that the hardware starts in.
#include "platform/host/video/video.h"
#include "tests/drivers/gpu/drm/meson/rig.h"

namespace vestrel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

// Call this after the Rig is built and before rig.display() or bring_up(), because the tree is
// read when the drivers probe.
void disable(const char* label)
{
    host::node(label).set_string("status", "disabled");
}

/// The VPU and its component share the result: whichever comes second carries the bind.
Error bind_result(Rig& rig)
{
    const Error vpu = host::probe_result(rig.device_at("vpu"));
    return vpu != Error::none ? vpu : host::probe_result(rig.device_at("hdmi"));
}

TEST(Bind, CreatesOneDeviceWithItsPlanesAndOutputs)
{
    Rig rig{"gxl"};
    const drm_device& drm = rig.display().drm();

    EXPECT_STREQ(drm.driver->name, "meson");
    // At least once rather than exactly once: a bind that has to wait for another device runs
    // again and may log the line again. bind_dark() below is how a test gets a single run.
    EXPECT_GE(host::times_logged("Queued 2 outputs on vpu"), 1u);
    EXPECT_FALSE(host::firmware_framebuffer_present());
    EXPECT_THAT(drm_connectors(drm), SizeIs(2));
    EXPECT_EQ(rig.primary().state->zpos, 1u);
    EXPECT_EQ(rig.overlay().state->zpos, 0u);
    EXPECT_EQ(host::times_logged("DSI"), 0u);
}

TEST(Bind, LeavesTheDisplayToTheFirmwareWhenTold)
{
    Rig rig{"gxl"};
    // Has to come before the module is loaded, since the load itself is refused with ENODEV rather
    // than a later probe.
    host::allow_only_firmware_video_drivers();
    EXPECT_EQ(host::load_module("amlvpu").error(), Error::enodev);
}

TEST(Bind, GoesWithoutTheOutputsThatAreMissing)
{
    {
        Rig rig{"gxl"};
        disable("composite");
        EXPECT_THAT(drm_connectors(rig.display().drm()), ElementsAre(&rig.connector()));
        EXPECT_GE(host::times_logged("CVBS Output connector not available"), 1u);
    }
    // With its composite output disabled this board has nothing left to drive. The VPU's probe
    // still succeeds without a display, so suspend and resume have to cope with a bound device
    // that has none.
    Rig rig{"gxl-composite"};
    disable("composite");
    ASSERT_OK(rig.bring_up());
    EXPECT_EQ(host::probe_result(rig.device_at("vpu")), Error::none);
    EXPECT_THAT(host::Display::all(), IsEmpty());
    EXPECT_OK(host::system_suspend());
    EXPECT_OK(host::system_resume());
}

TEST(Bind, ReportsWhatIsMissing)
{
    struct Case {
        const char* node;
        const char* property;
        /// Null to remove it.
        const char* value;
        Error error;
        const char* message = nullptr;
    };
    // The two reg-names rows name a single region, so the other one is missing. In the same way
    // "hdmitx_apb" leaves out the hdmitx reset and "isfr" the iahb clock. A compatible that no
    // driver matches leaves the supplier unbound, which ends in a deferral rather than a hard
    // error.
    const Case cases[] = {
        {"vpu", "reg-names", "vpu", Error::einval},
        {"vpu", "reg-names", "hhi", Error::einval},
        {"vpu", "vestrel,canvas", nullptr, Error::enodev},
        {"vpu", "interrupts", nullptr, Error::enxio},
        {"canvas", "compatible", "nobody,drives-this", Error::eprobe_defer},
        {"composite", "compatible", "nobody,drives-this", Error::eprobe_defer,
         "Failed to find CVBS Connector bridge"},
        {"hdmi", "reset-names", "hdmitx_apb", Error::enoent, "Failed to get hdmitx reset"},
        {"hdmi", "clock-names", "isfr", Error::enoent, "Unable to get iahb pclk"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string{test.node} + " " + test.property);
        Rig rig{"gxm"};
        if (test.value)
            host::node(test.node).set_string(test.property, test.value);
        else
            host::node(test.node).remove(test.property);
        host::allow_log("Couldn't bind all components");
        if (test.message)
            host::expect_log(test.message);

        // Bringing up succeeds even though the bind fails: the error stays with the device, which
        // is where bind_result() looks for it.
        ASSERT_OK(rig.bring_up());
        EXPECT_EQ(bind_result(rig), test.error);
        EXPECT_THAT(host::Display::all(), IsEmpty());
    }
}

TEST(Bind, GivesBackTheCanvasesWhenThereAreTooFew)
{
    Rig rig{"gxbb"};
    // Moves the first free canvas so far up that too few are left. This shows in the result of the
    // bind, while bring_up() still succeeds.
    host::node("canvas").set_cells("vestrel,first-free", {253});
    ASSERT_OK(rig.bring_up());
    EXPECT_EQ(bind_result(rig), Error::enodev);
}

TEST(Bind, SleepAndShutdownFindNothingOfADeviceThatIsGone)
{
    // The first two rows stop after the unbind, once for either half of the display. The third
    // binds hdmi again and makes that bind fail, so the driver must not keep hold of the device it
    // was building.
    const std::pair<const char*, bool> cases[] = {{"vpu", false}, {"hdmi", false}, {"hdmi", true}};
    for (const auto& [leaving, comes_back_in_vain] : cases) {
        SCOPED_TRACE(testing::Message() << leaving << (comes_back_in_vain ? " comes back in vain" : ""));
        Rig rig{"g12a"};
        rig.display();
        host::unbind(rig.device_at(leaving));
        if (comes_back_in_vain) {
            // The bind fails at its very end. The VPU stays bound, and nothing tries the bind again.
            host::inject({.call = "drm_dev_register"});
            host::allow_log("");
            EXPECT_EQ(host::bind(rig.device_at("hdmi")).error(), Error::enomem);
        }
        // Emptied after the unbind and the failed bind, so that the check at the end sees just
        // what suspend, resume and shutdown touch.
        rig.io().clear_log();

        EXPECT_OK(host::system_suspend());
        EXPECT_OK(host::system_resume());
        host::system_shutdown();
        EXPECT_THAT(rig.io().accesses(), IsEmpty());
    }
}

TEST(Bind, ShutdownSwitchesTheOutputOff)
{
    Rig rig{"gxbb"};
    rig.display();
    host::system_shutdown();
    EXPECT_EQ(rig.vpu().running_encoder(), Encoder::none);
    EXPECT_FALSE(rig.hhi().phy_running());
}

TEST(Bind, AVsyncWhileUnbindingStillHasItsCanvases)
{
    Rig rig{"gxl"};
    const FramebufferRef fb =
        must(rig.display().framebuffer({.width = 1920, .height = 1080, .address = 0x2000'0000}));
    // Gives canvas 0 an address that can be recognised afterwards. The unbind must not clear the
    // entry, as scan-out may read through it until the last vsync.
    ASSERT_OK(rig.display().flip(rig.crtc(), *fb));
    host::unbind(rig.device_at("vpu"));
    EXPECT_EQ(rig.canvas(0).address, 0x2000'0000u);
}

TEST(Bind, TheCanvasProviderOutlastsTheDisplay)
{
    Rig rig{"gxl"};
    rig.display();
    // The display uses the canvases, so unbinding their provider has to take the display down with
    // it.
    host::unbind(rig.device_at("canvas"));
    EXPECT_THAT(host::Display::all(), IsEmpty());
}

TEST(DumbBuffers, HaveAlignedPitchesAndSizesThatFit)
{
    struct Case {
        drm_mode_create_dumb request;
        Error error;
        u32 pitch = 0;
        u64 size = 0;
    };
    // The pitch is the bytes of a line rounded up to 64, and the size is rounded up to 4096. For
    // 1366 pixels of 16 bits, 2732 bytes become 2752, and 768 lines make 2113536. The last two
    // rows overflow 32 bits: 65536 * 65537 is 2^32 + 65536, and 0x40000010 * 4 would wrap to a
    // pitch of 0x40.
    const Case cases[] = {
        {{1920, 1080, 32}, Error::none, 7680, 8294400},
        {{1366, 768, 16}, Error::none, 2752, 2113536},
        {{1, 1, 8}, Error::none, 64, 4096},
        {{16384, 65537, 32}, Error::einval},
        {{0x4000'0010, 1, 32}, Error::einval},
    };
    Rig rig{"gxbb"};
    drm_device& drm = rig.display().drm();
    // A copy, because dumb_create() writes pitch and size into the request. In the refused rows
    // both have to stay 0, the defaults of Case.
    for (Case test : cases) {
        EXPECT_EQ(drm.driver->dumb_create(drm, test.request).error(), test.error);
        EXPECT_EQ(test.request.pitch, test.pitch);
        EXPECT_EQ(test.request.size, test.size);
    }
}

/// Binds with nothing to light, so that the registers hold only what start-up wrote; and with nothing to
/// wait for, so that it runs once.
void bind_dark(Rig& rig)
{
    disable("composite");
    rig.television().set_plugged(false);
    // Loaded ahead of rig.display(), so that the bind finds this driver in place and need not be
    // deferred.
    ASSERT_OK(host::load_module("display-connector"));
    ASSERT_THAT(rig.display().active_crtcs(), IsEmpty());
}

TEST(StartUp, SetsEachGenerationUpInItsOwnWay)
{
    const std::pair<std::string, Words> cases[] = {
        {"gxbb",
         {{0x68ac, 0x2820c81},
          {0x749c, 0xffffc77f},
          {0x7498, 0xffff033f},
          {0x7468, 0x1000},
          {0x7478, 0x1000},
          {0x75a4, 0},
          {0x6a40, 0},
          {0x6b6c, 0},
          {0xf5b4, 0}}},
        {"gxl", {{0x692c, 0x2820c81}, {0x7498, 0xffff033f}, {0x75a4, 0x108080}, {0x6a40, 1}, {0xf5b4, 0}}},
        {"gxm",
         {{0x7498, 0xffff033f},
          {0x75a4, 0x1020080},
          {0x681c, 0xffff00ff},
          {0x764c, 0x20000},
          {0x7400, 0x42020},
          {0x6a40, 1}}},
        {"g12a",
         {{0x68ac, 0x28207e1},
          {0x749c, 0xfff01000},
          {0x6830, 0xf},
          {0xe6c0, 0x8f100001},
          {0x77f4, 0x100000},
          {0x77f8, 0x100000},
          {0x683c, 0x800000},
          {0x6838, 0xffffffef},
          {0x68bc, 0x7fffffff},
          {0xe280, 0xfffedfff},
          {0x6a40, 0},
          {0xf580, 0x00ba0273},
          {0xf584, 0x003f1f9a},
          {0xf588, 0x1ea801c0},
          {0xf58c, 0x01c01e6a},
          {0xf590, 0x1fd8},
          {0xf5a4, 0x00400200},
          {0xf5a8, 0x200},
          {0xf5b4, 1}}},
    };
    for (const auto& [generation, words] : cases) {
        SCOPED_TRACE(generation);
        Rig rig{generation};
        // So that the bits which start-up clears show as well as those it sets.
        for (const u32 reg : {0x6840, 0x68c0, 0x6818, 0x681c, 0x6838, 0x68bc, 0x7498, 0x749c, 0xe280})
            rig.io().set(reg, 0xffffffff);
        // The presets go in before this call, which is where start-up runs. For example, 0x6840
        // goes from 0xffffffff to 0xffdffffe, so bits 21 and 0 were cleared and the others are
        // still set.
        bind_dark(rig);
        EXPECT_TRUE(holds(rig.io(), words));
        EXPECT_TRUE(holds(rig.io(), {{0x9e88, 0x20000},
                                     {0x6840, 0xffdffffe},
                                     {0x68c0, 0xffdffffe},
                                     {0x6818, 0xffe8ffff},
                                     {0x6934, 0x3fc0},
                                     {0x698c, 0xff00c0},
                                     {0x6a0c, 0xff00c0},
                                     {0x7464, 0x8404},
                                     {0x7488, 0x404},
                                     {0x7500, 2},
                                     {0x6df8, 0xff}}));

        // The four taps of every phase of a filter add up to 1, in seven bits.
        for (const u32 port : {0x7734, 0x7410}) {
            EXPECT_THAT(rig.io().writes_to(port), SizeIs(66));
            for (const u32 word : rig.io().writes_to(port)) {
                // The taps are packed lowest byte first: 0xf84848f8 is -8, 72, 72 and -8, which
                // makes 128. The third is read as unsigned so that 0x80 counts as 128, where an i8
                // would give -128.
                const auto taps = std::bit_cast<std::array<i8, 4>>(word);
                EXPECT_EQ(taps[0] + taps[1] + static_cast<u8>(taps[2]) + taps[3], 128) << std::hex << word;
            }
        }
    }
}

TEST(StartUp, LoadsOsd1sColourPipeline)
{
    Rig rig{"gxl"};
    // So that the bits which the loading clears show as well as those it sets.
    for (const u32 control : {0x6b50, 0x6b70, 0x6a40, 0x6a54})
        rig.io().set(control, 0xffffffff);
    bind_dark(rig);

    const auto eotf = rig.io().writes_to(0x6b6c);
    ASSERT_THAT(eotf, SizeIs(50));
    // Two values share a word, low half first, so 50 words hold three tables of 33 with one half
    // to spare. Word 16 has the first table's last value, 0x4000, beside the second's leading 0;
    // word 17 therefore starts with the second's entries 1 and 2, 0x200 and 0x400.
    EXPECT_THAT((std::array{eotf[0], eotf[16], eotf[17], eotf[49]}),
                ElementsAre(0x02000000, 0x4000, 0x04000200, 0x4000));
    const auto oetf = rig.io().writes_to(0x6b78);
    ASSERT_THAT(oetf, SizeIs(62));
    // The same packing with 41 entries to a table, 123 values in 62 words: word 5 holds entries 10
    // and 11, 196 and 224, while words 20 and 61 end the first and the third table with 1023.
    EXPECT_THAT((std::array{oetf[5], oetf[20], oetf[61]}), ElementsAre(224 << 16 | 196, 1023, 1023));
    EXPECT_TRUE(holds(rig.io(), {{0x6b54, 0x08000000},
                                 {0x6b5c, 0x08000000},
                                 {0x6b64, 0x08000001},
                                 {0x6a44, 0x00ba0273},
                                 {0x6a50, 0x01c01e6a},
                                 {0x6a74, 0x1fd80000},
                                 {0x6a58, 0x00400200},
                                 {0x6a5c, 0x200},
                                 {0x6b50, 0x07ffffff},
                                 {0x6b70, 0x1fffffff},
                                 {0x6a40, 0xfffffffd},
                                 {0x6a54, 0x3ff8ffff}}));
}

} // namespace
} // namespace vestrel::test
