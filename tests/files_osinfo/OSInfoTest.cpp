// What the game is told about the machine: language and region from the
// locale variables, the version from the kernel's release, the density, the
// network, the adapters' map, the machine identifier, the read-only builtin
// variables and the operating-system constants.
#include "OSInfoFixture.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "core/Code_Constant.h"
#include "core/Variable.h"
#include "graphics/GR_Device.h"
#include "library/Function_Data_Structures.h"
#include "platform/gfx/gl/GLDevice.h"

namespace {

// One locale with the answers expected for it. An empty region means the locale names no
// territory, while an unknown language is expected as "--".
struct LocaleCase {
    const char* locale;
    const char* language;
    const char* region;
};
// The codeset after the dot and the modifier after the at sign must not leak into the region:
// "sr_RS@latin" gives RS. Language and region are judged separately, so "fa_IR.UTF-8" has no known
// language but still yields IR.
const LocaleCase kLocales[] = {
    {"de_DE.UTF-8", "de", "DE"},
    {"da_DK.UTF-8", "da", "DK"},
    {"nb_NO", "no", "NO"},          // Bokmål is Norwegian
    {"nn_NO.UTF-8", "no", "NO"},
    {"sr_RS@latin", "hr", "RS"},    // Serbian and Bosnian share Croatian's identifier
    {"bs_BA.UTF-8", "hr", "BA"},
    {"km_KH.UTF-8", "kh", "KH"},    // the table spells Khmer "kh"
    {"hsb_DE.UTF-8", "dsb", "DE"},  // Upper Sorbian shares Lower Sorbian's identifier
    {"ca_ES.UTF-8", "ca", "ES"},
    {"pt_BR.UTF-8", "pt", "BR"},
    {"es_419.UTF-8", "es", "419"},
    {"en_GB", "en", "GB"},
    {"fil_PH", "fil", "PH"},
    {"de", "de", ""},               // no territory: empty region
    {"fa_IR.UTF-8", "--", "IR"},    // a language the table lacks
    {"eo.UTF-8", "--", ""},
    {"C", "--", ""},
    {"C.UTF-8", "--", ""},
    {"POSIX", "--", ""},
};

// The locale reaches the queries only through the environment.
TEST_F(OSInfoTest, LanguageAndRegionFromTheLocaleVariables)
{
    // Both variables outrank LANG. If the machine running the test had either one set, each case
    // below would get that locale instead of its own.
    Env("LC_ALL", nullptr);
    Env("LC_MESSAGES", nullptr);
    for (const LocaleCase& c : kLocales) {
        Env("LANG", c.locale);
        EXPECT_STREQ(OS_GetLanguage(), c.language) << c.locale;
        EXPECT_EQ(OS_GetRegion(), c.region) << c.locale;
        // The builtins must give the same answers as the direct calls, so each case checks both
        // routes.
        OSValue language, region;
        Call("os_get_language", language.v, {});
        Call("os_get_region", region.v, {});
        EXPECT_STREQ(RValue_GetString(language.v), c.language) << c.locale;
        EXPECT_STREQ(RValue_GetString(region.v), c.region) << c.locale;
    }
}

// The order is LC_ALL, then LC_MESSAGES, then LANG. All three are set to different locales and
// then taken away from the top, so each answer shows which variable was used: de, then it, then
// fr, and "--" with an empty region once none is left.
TEST_F(OSInfoTest, LocaleVariablesTakeTheirOrderAndEmptyOnesCountAsUnset)
{
    Env("LANG", "fr_FR.UTF-8");
    Env("LC_MESSAGES", "it_IT.UTF-8");
    Env("LC_ALL", "de_AT.UTF-8");
    EXPECT_STREQ(OS_GetLanguage(), "de");
    EXPECT_EQ(OS_GetRegion(), "AT");
    // Set but empty, which is a different state from removed: the lookup has to pass over it and
    // reach LC_MESSAGES.
    Env("LC_ALL", "");
    EXPECT_STREQ(OS_GetLanguage(), "it");
    Env("LC_MESSAGES", nullptr);
    EXPECT_STREQ(OS_GetLanguage(), "fr");
    Env("LANG", nullptr);
    EXPECT_STREQ(OS_GetLanguage(), "--");
    EXPECT_EQ(OS_GetRegion(), "");
}

// A locale's language goes from code to numeric identifier and back to the first row with that
// identifier. The codes listed here survive the trip. One that shares an identifier with an
// earlier row does not: "hsb" comes back as "dsb".
TEST_F(OSInfoTest, EveryTableCodeMapsBackToItselfUnlessAnEarlierRowSharesItsIdentifier)
{
    const char* codes[] = {"af", "gsw", "ku", "chr", "zh", "prs", "haw", "kh", "qut", "kok", "arn", "moh",
                           "sah", "smn", "nso", "syr", "tzm", "wo", "ii", "yo", "cy", "vi", "uz", "ug"};
    for (const char* code : codes) EXPECT_STREQ(OS_LanguageFromLocale(code), code) << code;
    EXPECT_EQ(OS_PrimaryLanguageOf("de"), 0x07);
    EXPECT_EQ(OS_PrimaryLanguageOf("en"), 0x09);
    EXPECT_EQ(OS_PrimaryLanguageOf("fr"), 0x0C);
    EXPECT_EQ(OS_PrimaryLanguageOf("da"), 0x06);
    EXPECT_EQ(OS_PrimaryLanguageOf("kh"), 0x53);
    EXPECT_EQ(OS_PrimaryLanguageOf("gsw"), 0x84);
    EXPECT_EQ(OS_PrimaryLanguageOf("ku"), 0x92);
    // Zero is the answer for a code the table lacks.
    EXPECT_EQ(OS_PrimaryLanguageOf("xx"), 0);
    // The reverse lookup of shared identifiers gives the first row's code. An identifier without a
    // row gives null here, not the "--" that OS_GetLanguage answers.
    EXPECT_EQ(OS_LanguageCodeOf(0x2E), std::string("dsb"));
    EXPECT_EQ(OS_LanguageCodeOf(0x03), std::string("ca"));
    EXPECT_EQ(OS_LanguageCodeOf(0x29), nullptr);
}

std::string g_Release;
bool g_ReleaseKnown = true;
// Hooks are plain function pointers, so the fake takes its answer from globals. It fills the text
// even when it reports failure, which lets a test tell the two apart.
bool FakeRelease(std::string& out)
{
    out = g_Release;
    return g_ReleaseKnown;
}

// Major and minor are packed as major * 65536 + minor, and whatever follows the minor number is
// ignored: "6.1.0-13-amd64" is 6 * 65536 + 1 = 393217, and "5.15.0-91-generic" is 327680 + 15 =
// 327695. A missing minor counts as 0, so "4" gives 262144. Text that does not begin with a number
// gives -1.
TEST_F(OSInfoTest, VersionIsMajorTimes65536PlusMinor)
{
    struct Case {
        const char* release;
        double version;
    };
    // The last case shows the major number held at 65535. The result, 4294901767, does not fit a
    // signed 32-bit integer, which is why versions are compared as doubles.
    const Case cases[] = {
        {"10.0", 655360}, {"6.1", 393217}, {"6.1.0-13-amd64", 393217}, {"5.15.0-91-generic", 327695},
        {"4", 262144},    {"", -1},        {"linux-6.1", -1},           {"99999999.7", 65535.0 * 65536 + 7},
    };
    g_OSInfoHooks.release = FakeRelease;
    const int var = Variable_BuiltIn_Find("os_version");
    ASSERT_GE(var, 0);
    for (const Case& c : cases) {
        g_Release = c.release;
        g_ReleaseKnown = true;
        EXPECT_EQ(OS_GetVersion(), c.version) << c.release;
        OSValue v;
        // The builtin variable is read through its getter, which must agree with the direct call,
        // including the -1 for an unknown version.
        ASSERT_TRUE(g_BuiltinVariables[var].getter(nullptr, 0, &v.v));
        EXPECT_EQ(v.v.val, c.version) << c.release;
    }
    // The release text still holds the last case, which parsed well, so the -1 can only come from
    // the hook reporting failure.
    g_ReleaseKnown = false;
    EXPECT_EQ(OS_GetVersion(), -1);
    // The real kernel gives a version too.
    g_OSInfoHooks = OSInfoHooks{};
    // 65536 stands for release 1.0, so any later kernel passes without the test knowing which one
    // it runs on.
    EXPECT_GT(OS_GetVersion(), 65536);
}

// Width and height differ, so a mix-up of the two back buffer hooks would show in browser_width
// and browser_height.
int Width() { return 1280; }
int Height() { return 960; }

TEST_F(OSInfoTest, ReadOnlyVariablesAndFixedAnswers)
{
    g_OSInfoHooks.backBufferWidth = Width;
    g_OSInfoHooks.backBufferHeight = Height;
    struct Case {
        const char* name;
        double value;
    };
    const Case vars[] = {{"os_type", 0}, {"os_device", -1}, {"os_browser", -1},
                         {"browser_width", 1280}, {"browser_height", 960}};
    for (const Case& c : vars) {
        const int var = Variable_BuiltIn_Find(c.name);
        ASSERT_GE(var, 0) << c.name;
        // Being read-only is recorded twice, as a null setter and as a cleared settable flag, and
        // both must hold.
        EXPECT_EQ(g_BuiltinVariables[var].setter, nullptr) << c.name;
        EXPECT_FALSE(g_BuiltinVariables[var].settable) << c.name;
        OSValue v;
        ASSERT_TRUE(g_BuiltinVariables[var].getter(nullptr, 0, &v.v));
        EXPECT_EQ(v.v.val, c.value) << c.name;
    }
    const Case calls[] = {{"display_get_dpi_x", 96}, {"display_get_dpi_y", 96}, {"code_is_compiled", 1},
                          {"Nixa_GetPlatform", 0},   {"Nixa_GetDevice", -1},    {"Nixa_GetCPUDetails", 0},
                          {"Nixa_GetSessionKey", 0}, {"os_powersave_enable", 0}, {"os_lock_orientation", 0}};
    for (const Case& c : calls) {
        OSValue r;
        // These two builtins are called with one argument, the others with none.
        if (std::strcmp(c.name, "os_powersave_enable") == 0 || std::strcmp(c.name, "os_lock_orientation") == 0)
            Call(c.name, r.v, {OSValue(1.0)});
        else
            Call(c.name, r.v, {});
        // The kind is checked before the number because a result left undefined could otherwise be
        // mistaken for a real 0.
        EXPECT_EQ(r.v.Kind(), VALUE_REAL) << c.name;
        EXPECT_EQ(r.v.val, c.value) << c.name;
    }
    EXPECT_EQ(OS_GetOrientation(), 0);
    OSValue domain;
    Call("url_get_domain", domain.v, {});
    EXPECT_STREQ(RValue_GetString(domain.v), "localhost");
    // None of the calls above may write to the output console, even those whose answer is a fixed
    // 0 or -1.
    EXPECT_EQ(Output(), "");
}

// A fabricated interface list: name, flags, address family (0: no address).
struct FakeInterface {
    const char* name;
    unsigned flags;
    int family;
};
// Builds the linked list that getifaddrs would return and asks whether it counts as connected. The
// nodes and addresses belong to this function, so the list is valid only during the call.
bool Connected(std::initializer_list<FakeInterface> list)
{
    // Both vectors get their full size at once, because the nodes keep pointers into them and a
    // later growth would move the elements.
    std::vector<ifaddrs> nodes(list.size());
    std::vector<sockaddr_storage> addresses(list.size());
    size_t i = 0;
    for (const FakeInterface& f : list) {
        ifaddrs& n = nodes[i];
        std::memset(&n, 0, sizeof n);
        n.ifa_name = const_cast<char*>(f.name);
        n.ifa_flags = f.flags;
        std::memset(&addresses[i], 0, sizeof addresses[i]);
        // Only the family is filled in and the rest of the address stays zero, so the answers rest
        // on flags and family rather than on a particular address.
        addresses[i].ss_family = sa_family_t(f.family);
        n.ifa_addr = f.family ? reinterpret_cast<sockaddr*>(&addresses[i]) : nullptr;
        n.ifa_next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        ++i;
    }
    // An empty list is passed as null, the usual form of a linked list without nodes.
    return OSInfo_InterfacesConnected(nodes.empty() ? nullptr : nodes.data());
}

// One entry must meet all conditions at once: up, not loopback, and carrying an IPv4 or IPv6
// address. On Linux an interface also has an AF_PACKET entry for its link layer, which says
// nothing about an IP address and so must not count.
TEST_F(OSInfoTest, NetworkNeedsAnInterfaceOtherThanLoopbackUpWithAnAddress)
{
    EXPECT_FALSE(Connected({}));
    EXPECT_FALSE(Connected({{"lo", IFF_UP | IFF_LOOPBACK, AF_INET}, {"lo", IFF_UP | IFF_LOOPBACK, AF_INET6}}));
    EXPECT_FALSE(Connected({{"eth0", 0, AF_INET}}));                  // down
    EXPECT_FALSE(Connected({{"eth0", IFF_UP, 0}}));                   // no address
    EXPECT_FALSE(Connected({{"eth0", IFF_UP, AF_PACKET}}));           // a link-layer entry only
    EXPECT_TRUE(Connected({{"lo", IFF_UP | IFF_LOOPBACK, AF_INET}, {"eth0", IFF_UP, AF_INET}}));
    EXPECT_TRUE(Connected({{"wlan0", IFF_UP, AF_INET6}}));

    // The hook replaces the real interface query, so the builtin's result does not depend on the
    // machine's network.
    g_OSInfoHooks.networkUp = [] { return true; };
    OSValue r;
    Call("os_is_network_connected", r.v, {});
    EXPECT_EQ(r.v.val, 1);
    g_OSInfoHooks.networkUp = [] { return false; };
    Call("os_is_network_connected", r.v, {});
    EXPECT_EQ(r.v.val, 0);
}

// The last number in the text supplies up to four parts a.b.c.d, packed as a << 16 | b and c << 16
// | d. For "4.5 (Core Profile) Mesa 22.3.6" the leading 4.5 is passed over, giving high = 22 *
// 65536 + 3 = 1441795 and low = 6 * 65536 = 393216. Absent parts are 0, a fifth is dropped, and a
// part above 65535 is held there so it cannot spill into its neighbour.
TEST_F(OSInfoTest, DriverVersionHalvesComeFromTheLastDottedNumber)
{
    struct Case {
        const char* driver;
        uint32_t high, low;
    };
    const Case cases[] = {
        {"4.5 (Core Profile) Mesa 22.3.6", 22u << 16 | 3, 6u << 16},
        {"3.3.0 NVIDIA 535.54.03", 535u << 16 | 54, 3u << 16},
        {"1.2.3.4", 1u << 16 | 2, 3u << 16 | 4},
        {"1.2.3.4.5", 1u << 16 | 2, 3u << 16 | 4},
        {"v7", 7u << 16, 0},
        {"123456.1", 65535u << 16 | 1, 0},
        {"Mesa 23.", 23u << 16, 0},
        {"", 0, 0},
        {"no numbers", 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from 99 shows that both halves are written as 0 when the text holds no number,
        // not merely left alone.
        uint32_t high = 99, low = 99;
        OS_DriverVersion(c.driver, high, low);
        EXPECT_EQ(high, c.high) << c.driver;
        EXPECT_EQ(low, c.low) << c.driver;
    }
}

std::string g_MachineId;
// An empty id is reported as failure, so the last case below takes the path of a system without an
// identifier.
bool FakeMachineId(std::string& out)
{
    out = g_MachineId;
    return !g_MachineId.empty();
}

// The identifier is a keyed hash of the system's id (HMAC-SHA1 under the
// runner's key, checked against Python's hmac), never the id itself.
TEST_F(OSInfoTest, MachineGuidIsAKeyedHashOfTheMachineId)
{
    struct Case {
        const char* id;
        const char* guid;
    };
    // The expected texts pin the exact output: a change of key, hash or formatting would give
    // every machine a new identifier and fails here.
    const Case cases[] = {
        {"0123456789abcdef0123456789abcdef", "e6937dbc-87d7-5100-9813-50cbef60fcc6"},
        {"5f3c9a0e2b7d4e8f9a1b2c3d4e5f6071", "d7d8eece-ba04-556d-ba2d-2a8c4a1244c7"},
        {"", "NOT SUPPORTED"},
    };
    g_OSInfoHooks.machineId = FakeMachineId;
    for (const Case& c : cases) {
        g_MachineId = c.id;
        std::string guid;
        OS_GetMachineGuid(guid);
        EXPECT_EQ(guid, c.guid) << c.id;
    }
    // This hook fails without touching its output, and the result must be the same fallback text
    // as for the empty id.
    g_OSInfoHooks.machineId = [](std::string&) { return false; };
    std::string guid;
    OS_GetMachineGuid(guid);
    EXPECT_EQ(guid, "NOT SUPPORTED");
}

// The position in the list becomes the number in the map's keys, so Card A is found under
// video_adapter_0.
std::vector<OSAdapterText> TwoAdapters()
{
    return {{"Card A", "display:0", "4.5 Mesa 22.3.6"}, {"Card B", "display:1", "1.2.3.4"}};
}

TEST_F(OSInfoTest, InfoMapHoldsFiveKeysPerAdapter)
{
    g_OSInfoHooks.adapters = TwoAdapters;
    const int id = OS_GetInfo();
    CDS_Map* map = DS_GetMap(id);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 10);
    // A missing key or a value of another kind comes back as "?", so a wrong map fails a
    // comparison instead of being dereferenced.
    auto text = [&](const char* key) {
        OSValue k(key);
        DsMapEntry* e = map->Find(k.v);
        return e && e->value.Kind() == VALUE_STRING ? std::string(RValue_GetString(e->value)) : std::string("?");
    };
    // The marker is negative because a driver version half never is, so a missing key cannot pass
    // for a real value.
    auto real = [&](const char* key) {
        OSValue k(key);
        DsMapEntry* e = map->Find(k.v);
        return e && e->value.Kind() == VALUE_REAL ? e->value.val : -12345.0;
    };
    EXPECT_EQ(text("video_adapter_0_name"), "Card A");
    EXPECT_EQ(text("video_adapter_0_device_name"), "display:0");
    EXPECT_EQ(real("video_adapter_0_driver_version_high"), double(22 << 16 | 3));
    EXPECT_EQ(real("video_adapter_0_driver_version_low"), double(6 << 16));
    EXPECT_EQ(text("video_adapter_1_name"), "Card B");
    EXPECT_EQ(real("video_adapter_1_driver_version_low"), double(3 << 16 | 4));
    const std::string guid = text("video_adapter_0_device_identifier");
    // Calculating the identifier again from equal adapter text must give the same result, while
    // the second adapter must get a different one.
    EXPECT_EQ(guid, OS_AdapterIdentifier(TwoAdapters()[0]));
    EXPECT_NE(guid, text("video_adapter_1_device_identifier"));
    // 38 characters are 32 hexadecimal digits, four dashes and two braces. The opening brace
    // shifts the usual 8-4-4-4-12 grouping by one, which puts the dashes at 9, 14, 19 and 24.
    ASSERT_EQ(guid.size(), 38u);
    for (size_t i = 0; i < guid.size(); ++i) {
        const char c = guid[i];
        if (i == 0) EXPECT_EQ(c, '{');
        else if (i == 37) EXPECT_EQ(c, '}');
        else if (i == 9 || i == 14 || i == 19 || i == 24) EXPECT_EQ(c, '-');
        else EXPECT_TRUE(std::isdigit(c) || (c >= 'A' && c <= 'F')) << guid;
    }

    // No adapters: an empty map, which the script owns.
    g_OSInfoHooks.adapters = OSInfo_NoAdapters;
    OSValue r;
    Call("os_get_info", r.v, {});
    CDS_Map* empty = DS_GetMap(int(r.v.val));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Size(), 0);
}

// The adapter table as the OpenGL device fills it: adapter 0's five keys.
TEST_F(OSInfoTest, InfoMapOfTheGLDevice)
{
    std::unique_ptr<GfxSystem> system = Gfx_CreateGLSystem(GfxGLOptions{true});
    ASSERT_NE(system, nullptr) << "no OpenGL 3.3 core context could be made headless";
    // The global only borrows the device for the enumeration, and the unique_ptr keeps ownership.
    // It is set back to null before the next ASSERT, so an early return cannot leave it pointing
    // at a destroyed device. The map is then made from what the enumeration left in g_Adapters.
    g_pGfxSystem = system.get();
    GR_Display_EnumAdapters();
    g_pGfxSystem = nullptr;
    ASSERT_EQ(g_Adapters.size(), 1u);
    OSValue r;
    Call("os_get_info", r.v, {});
    CDS_Map* map = DS_GetMap(int(r.v.val));
    ASSERT_NE(map, nullptr);
    std::vector<std::string> keys;
    map->ForEach([&](const DsMapEntry& e) { keys.push_back(RValue_GetString(e.key)); });
    // Sorting makes the comparison independent of the order in which the map visits its entries.
    std::sort(keys.begin(), keys.end());
    const std::vector<std::string> expected = {
        "video_adapter_0_device_identifier", "video_adapter_0_device_name", "video_adapter_0_driver_version_high",
        "video_adapter_0_driver_version_low", "video_adapter_0_name"};
    EXPECT_EQ(keys, expected);
    OSValue name("video_adapter_0_name");
    EXPECT_EQ(std::string(RValue_GetString(map->Find(name.v)->value)), g_Adapters[0].description);
    // The adapter table is global, so it is emptied before another test can see this device in it.
    g_Adapters.clear();
}

TEST_F(OSInfoTest, ConstantsEqualTheKeptList)
{
    std::ifstream list(std::string(RUNNER_TEST_DATA) + "/files/os_constants.txt");
    ASSERT_TRUE(list);
    std::vector<std::pair<std::string, double>> expected;
    for (std::string line; std::getline(list, line);) {
        // Blank lines and lines starting with # are skipped. Each remaining line holds a name and
        // its value.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string name;
        double value;
        in >> name >> value;
        expected.emplace_back(name, value);
    }
    // The fixed count catches a data file that was cut short or only partly parsed before it is
    // used as the reference.
    ASSERT_EQ(expected.size(), 92u);
    // The table is emptied first so that the count and the indices below cover only what the
    // operating-system initialiser adds. Comparing index by index makes the order of registration
    // part of the check.
    Code_Constant_Free();
    g_pfnInitOSConstants();
    ASSERT_EQ(g_ConstantCount, int(expected.size()));
    for (int i = 0; i < g_ConstantCount; ++i) {
        EXPECT_EQ(g_ConstantNames[i], expected[size_t(i)].first) << i;
        EXPECT_EQ(g_ConstantValues[i].val, expected[size_t(i)].second) << g_ConstantNames[i];
    }
    // os_type answers os_windows and os_win32 alike.
    EXPECT_EQ(Code_Constant_Find("os_windows")->val, OS_GetType());
    EXPECT_EQ(Code_Constant_Find("os_win32")->val, OS_GetType());
    Code_Constant_Free();
}

} // namespace
