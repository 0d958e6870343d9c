// What the game runs on, as the platform builtins ask it: the operating
// system's kind and version, the user's language and region, the screen's
// density, the network, the graphics adapters' texts, the machine's own
// identifier, and a launcher that hands a URL to the desktop's opener.
//
// The Linux back end: the locale comes from LC_ALL, LC_MESSAGES and LANG (the
// first one set and not empty; the process locale is never changed), the
// version from uname, the network from the interface list, the machine id
// from systemd's file, URLs go to "xdg-open" found on PATH. Every query that
// tests need to steer goes through OSInfoHooks.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ifaddrs;

// The kind word games compare with os_type: 0 stands for Windows, which the
// games this runner plays choose their paths by.
constexpr int kOSTypeWindows = 0;
constexpr int kDisplayDPI = 96;

// The texts the device layer keeps for one graphics adapter.
struct OSAdapterText {
    std::string description;
    std::string deviceName;
    std::string driver;   // the driver's version text, as the device reports it
};

bool OSInfo_UnameRelease(std::string& out);
bool OSInfo_ReadSystemMachineId(std::string& out);
bool OSInfo_SystemNetworkUp();
inline std::vector<OSAdapterText> OSInfo_NoAdapters() { return {}; }
inline int OSInfo_NoBackBuffer() { return 0; }

struct OSInfoHooks {
    // The kernel's release text ("6.1.0-13-amd64"); false when unknown.
    bool (*release)(std::string& out) = OSInfo_UnameRelease;
    // The machine's raw identifier text; false when there is none.
    bool (*machineId)(std::string& out) = OSInfo_ReadSystemMachineId;
    bool (*networkUp)() = OSInfo_SystemNetworkUp;
    // The graphics layer's adapters, in its order; none until it connects.
    std::vector<OSAdapterText> (*adapters)() = OSInfo_NoAdapters;
    // The device's back-buffer size; 0 until the graphics layer connects.
    int (*backBufferWidth)() = OSInfo_NoBackBuffer;
    int (*backBufferHeight)() = OSInfo_NoBackBuffer;
};
extern OSInfoHooks g_OSInfoHooks;

int OS_GetType();
// major × 65536 + minor of the kernel's release; -1 when it cannot be read.
double OS_GetVersion();
// The same for a given release text: its leading "major.minor" numbers (a
// missing minor counts as 0); -1 when the text does not start with a digit.
double OS_VersionFromRelease(std::string_view release);

// The locale name the user chose: LC_ALL, else LC_MESSAGES, else LANG; "C"
// when none is set.
std::string OS_UserLocale();
// The two- or three-letter language code of the user's locale as the
// language table spells it ("de", "no" for Bokmål, "hr" for Serbian); "--"
// when the locale names no language the table knows ("C", "POSIX").
const char* OS_GetLanguage();
const char* OS_LanguageFromLocale(std::string_view locale);
// The primary language identifier of an ISO 639 code (lower case), 0 when
// unknown; and the table's code for an identifier, null when absent.
int OS_PrimaryLanguageOf(std::string_view iso639);
const char* OS_LanguageCodeOf(int primaryLanguage);
// The territory of the user's locale ("DE" of "de_DE.UTF-8"); empty when the
// locale has none.
std::string OS_GetRegion();
std::string OS_RegionFromLocale(std::string_view locale);

// Always 96: games lay out for the classic density whatever the screen has.
int Display_GetDPIX();
int Display_GetDPIY();
int Display_GetBackBufferWidth();
int Display_GetBackBufferHeight();

// True when an interface other than loopback is up and has an address.
bool OS_IsNetworkConnected();
// The same over a given interface list (getifaddrs' form).
bool OSInfo_InterfacesConnected(const ifaddrs* list);

// Orientation: a desktop is always landscape (0) and cannot be locked.
int OS_GetOrientation();
void OS_LockOrientation(bool landscape, bool landscapeFlipped, bool portrait, bool portraitFlipped);

// Hands url to the desktop's opener ("xdg-open" on PATH) as its one argument,
// never through a shell, and returns at once; false when it could not be
// started. The child is reaped later by OSInfo_ReapOpeners.
bool OSInfo_LaunchOpener(const char* url);
// Collects the openers that have ended; with wait, waits for all of them.
// Returns how many are still running.
int OSInfo_ReapOpeners(bool wait);
