/*
 * Answers questions about the machine and the user's locale, and starts the desktop's URL opener.
 * The release text, network state and back-buffer size are fetched through g_OSInfoHooks, while
 * the locale is read from the environment at each call. Language lookup runs from locale name to
 * language part, to numeric identifier, to the table's code, so that related languages fall
 * together. Launched openers are kept in g_Openers until a later launch or a call of
 * OSInfo_ReapOpeners finds them ended.
 */
#include "platform/OSInfo.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

extern char** environ;

// The functions below call these pointers without a null test, so a replacement hook must be a
// real function.
OSInfoHooks g_OSInfoHooks;

namespace {

struct LanguageRow {
    int primary;
    const char* code;
};

// Primary language identifiers (the low 10 bits of a Windows language
// identifier) and the code games are given for each, first match wins: the
// second "ca" row and "hsb" (which shares 0x2E with "dsb") are never reached.
constexpr LanguageRow kLanguages[] = {
    {0x36, "af"}, {0x1C, "sq"}, {0x84, "gsw"}, {0x5E, "am"}, {0x01, "ar"}, {0x2B, "hy"}, {0x4D, "as"},
    {0x2C, "az"}, {0x6D, "ba"}, {0x2D, "eu"}, {0x23, "be"}, {0x45, "bn"}, {0x7E, "br"}, {0x02, "bg"},
    {0x92, "ku"}, {0x5C, "chr"}, {0x03, "ca"}, {0x04, "zh"}, {0x83, "co"}, {0x1A, "hr"}, {0x05, "cs"},
    {0x06, "da"}, {0x8C, "prs"}, {0x65, "dv"}, {0x13, "nl"}, {0x09, "en"}, {0x25, "et"}, {0x38, "fo"},
    {0x64, "fil"}, {0x0B, "fi"}, {0x0C, "fr"}, {0x62, "fy"}, {0x56, "gl"}, {0x37, "ka"}, {0x07, "de"},
    {0x08, "el"}, {0x6F, "kl"}, {0x47, "gu"}, {0x68, "ha"}, {0x75, "haw"}, {0x0D, "he"}, {0x39, "hi"},
    {0x0E, "hu"}, {0x0F, "is"}, {0x70, "ig"}, {0x21, "id"}, {0x5D, "iu"}, {0x3C, "ga"}, {0x34, "xh"},
    {0x35, "zu"}, {0x10, "it"}, {0x11, "ja"}, {0x4B, "kn"}, {0x3F, "kk"}, {0x53, "kh"}, {0x86, "qut"},
    {0x87, "rw"}, {0x57, "kok"}, {0x12, "ko"}, {0x40, "ky"}, {0x54, "lo"}, {0x26, "lv"}, {0x27, "lt"},
    {0x2E, "dsb"}, {0x6E, "lb"}, {0x2F, "mk"}, {0x3E, "ms"}, {0x4C, "ml"}, {0x3A, "mt"}, {0x81, "mi"},
    {0x7A, "arn"}, {0x4E, "mr"}, {0x7C, "moh"}, {0x50, "mn"}, {0x61, "ne"}, {0x14, "no"}, {0x82, "oc"},
    {0x48, "or"}, {0x63, "ps"}, {0x15, "pl"}, {0x16, "pt"}, {0x67, "ff"}, {0x46, "pa"}, {0x6B, "quz"},
    {0x18, "ro"}, {0x17, "rm"}, {0x19, "ru"}, {0x85, "sah"}, {0x3B, "smn"}, {0x4F, "sa"}, {0x6C, "nso"},
    {0x32, "tn"}, {0x5B, "si"}, {0x1B, "sk"}, {0x24, "sl"}, {0x0A, "es"}, {0x41, "sw"}, {0x1D, "sv"},
    {0x5A, "syr"}, {0x28, "tg"}, {0x5F, "tzm"}, {0x49, "ta"}, {0x44, "tt"}, {0x4A, "te"}, {0x1E, "th"},
    {0x51, "bo"}, {0x73, "ti"}, {0x1F, "tr"}, {0x42, "tk"}, {0x22, "uk"}, {0x2E, "hsb"}, {0x20, "ur"},
    {0x80, "ug"}, {0x43, "uz"}, {0x03, "ca"}, {0x2A, "vi"}, {0x52, "cy"}, {0x88, "wo"}, {0x78, "ii"},
    {0x6A, "yo"},
};
static_assert(sizeof(kLanguages) / sizeof(kLanguages[0]) == 120, "the language table has 120 rows");

// ISO 639 codes whose primary identifier is not found under the same code
// in the table above: languages that share an identifier with another one
// (Bokmål and Nynorsk are Norwegian, Serbian and Bosnian share Croatian's),
// codes the table spells differently (Khmer) and languages the table lacks.
constexpr LanguageRow kCodeAliases[] = {
    {0x14, "nb"}, {0x14, "nn"}, {0x1A, "sr"}, {0x1A, "bs"}, {0x53, "km"}, {0x29, "fa"}, {0x3B, "se"},
    {0x3B, "sma"}, {0x3B, "smj"}, {0x3B, "sms"}, {0x64, "tl"}, {0x0D, "iw"}, {0x21, "in"}, {0x92, "ckb"},
    {0x91, "gd"}, {0x59, "sd"}, {0x60, "ks"}, {0x58, "mni"},
};

// One locale name split: language_TERRITORY.codeset@modifier.
struct LocaleParts {
    // Both are views into the text given to SplitLocale, so that text must outlive them.
    std::string_view language;
    std::string_view territory;
};

LocaleParts SplitLocale(std::string_view locale)
{
    LocaleParts p;
    // Cutting codeset and modifier off first keeps a '-' inside them, as in "C.UTF-8", from being
    // taken for the territory separator.
    size_t end = locale.find_first_of(".@");
    std::string_view head = locale.substr(0, end == std::string_view::npos ? locale.size() : end);
    size_t sep = head.find_first_of("_-");
    p.language = head.substr(0, sep);
    if (sep != std::string_view::npos) p.territory = head.substr(sep + 1);
    return p;
}

// Children started by OSInfo_LaunchOpener that have not yet been collected with waitpid.
std::vector<pid_t> g_Openers;

} // namespace

bool OSInfo_UnameRelease(std::string& out)
{
    struct utsname u;
    if (uname(&u) != 0) return false;
    out = u.release;
    return true;
}

bool OSInfo_ReadSystemMachineId(std::string& out)
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream f(path);
        std::string line;
        // A missing file, or one whose first line is blank, leads on to the next path.
        if (f && std::getline(f, line)) {
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
            if (!line.empty()) {
                out = line;
                return true;
            }
        }
    }
    return false;
}

bool OSInfo_SystemNetworkUp()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    // The list belongs to this function, so the answer is taken before it is freed.
    bool up = OSInfo_InterfacesConnected(list);
    freeifaddrs(list);
    return up;
}

bool OSInfo_InterfacesConnected(const ifaddrs* list)
{
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface can be listed without an address; reading its family would then follow a
        // null pointer.
        if (!a->ifa_addr) continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        if ((a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK)) return true;
    }
    return false;
}

int OS_GetType()
{
    return kOSTypeWindows;
}

double OS_VersionFromRelease(std::string_view release)
{
    auto number = [&](size_t& i, bool& any) {
        double v = 0;
        any = false;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9') {
            // The cap keeps long digit runs finite and the minor number below 65536, so it cannot
            // spill into the major part: "5.70000" counts as 5.65535.
            v = std::min(v * 10 + (release[i] - '0'), 65535.0);
            ++i;
            any = true;
        }
        return v;
    };
    size_t i = 0;
    bool any;
    const double major = number(i, any);
    if (!any) return -1;
    double minor = 0;
    if (i < release.size() && release[i] == '.') {
        ++i;
        minor = number(i, any);
    }
    // "6.1.0-13-amd64" gives 6 × 65536 + 1 = 393217; whatever follows the minor number is ignored.
    return major * 65536.0 + minor;
}

double OS_GetVersion()
{
    std::string release;
    if (!g_OSInfoHooks.release(release)) return -1;
    return OS_VersionFromRelease(release);
}

std::string OS_UserLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // An empty variable counts as unset, so the next name gets its turn.
        if (v && *v) return v;
    }
    return "C";
}

int OS_PrimaryLanguageOf(std::string_view iso639)
{
    if (iso639.empty()) return 0;
    for (const LanguageRow& r : kCodeAliases)
        if (iso639 == r.code) return r.primary;
    for (const LanguageRow& r : kLanguages)
        if (iso639 == r.code) return r.primary;
    return 0;
}

const char* OS_LanguageCodeOf(int primaryLanguage)
{
    for (const LanguageRow& r : kLanguages)
        if (r.primary == primaryLanguage) return r.code;
    return nullptr;
}

const char* OS_LanguageFromLocale(std::string_view locale)
{
    std::string language(SplitLocale(locale).language);
    // The tables are lower case and compared exactly; the cast keeps bytes above 127 from reaching
    // tolower as negative numbers, which it does not accept.
    for (char& c : language) c = char(std::tolower(static_cast<unsigned char>(c)));
    // "nb" becomes 0x14 and then "no". An unknown code becomes 0, which has no row, and so ends as
    // "--"; the same goes for an alias such as "fa", whose 0x29 has no row in kLanguages.
    const char* code = OS_LanguageCodeOf(OS_PrimaryLanguageOf(language) & 0x3FF);
    return code ? code : "--";
}

const char* OS_GetLanguage()
{
    // The result points at a literal from the table or at "--", so it outlives the temporary
    // locale string.
    return OS_LanguageFromLocale(OS_UserLocale());
}

std::string OS_RegionFromLocale(std::string_view locale)
{
    // The system's answer fits 9 characters; a territory is letters or digits.
    std::string region;
    for (char c : SplitLocale(locale).territory) {
        // Stops at the first other character instead of skipping it, so the region is the leading
        // run of letters and digits, cut at 9.
        if (!std::isalnum(static_cast<unsigned char>(c)) || region.size() == 9) break;
        region += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return region;
}

std::string OS_GetRegion()
{
    return OS_RegionFromLocale(OS_UserLocale());
}

int Display_GetDPIX()
{
    return kDisplayDPI;
}

int Display_GetDPIY()
{
    return kDisplayDPI;
}

int Display_GetBackBufferWidth()
{
    return g_OSInfoHooks.backBufferWidth();
}

int Display_GetBackBufferHeight()
{
    return g_OSInfoHooks.backBufferHeight();
}

bool OS_IsNetworkConnected()
{
    return g_OSInfoHooks.networkUp();
}

int OS_GetOrientation()
{
    return 0;
}

void OS_LockOrientation(bool, bool, bool, bool) {}

bool OSInfo_LaunchOpener(const char* url)
{
    if (!url) return false;
    // Each launch first clears away openers that have ended, so finished children do not pile up.
    OSInfo_ReapOpeners(false);
    // The child starts with the default signal dispositions and no blocked
    // signals, whatever the runner's threads have set up.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return false;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // The signal mask and default set given above take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char opener[] = "xdg-open";
    std::string argument(url);
    char* argv[] = {opener, argument.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, opener, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    // A launcher that could not be executed (not on PATH) ends at once with
    // 127; glibc reports that as a failed spawn already, other libraries do
    // not, so the child is looked at once without waiting.
    int status = 0;
    // A child that has already ended is collected by this very call and must not go into
    // g_Openers. Exit code 127 means failure; other endings count as started.
    if (waitpid(pid, &status, WNOHANG) == pid) return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    g_Openers.push_back(pid);
    return true;
}

int OSInfo_ReapOpeners(bool wait)
{
    // True means the entry can go: the child was collected, or waitpid no longer knows it. Without
    // wait a running child gives 0 and is kept; with wait the call blocks, and a signal that
    // interrupts it leads to another try.
    auto ended = [wait](pid_t pid) {
        int status;
        for (;;) {
            pid_t r = waitpid(pid, &status, wait ? 0 : WNOHANG);
            if (r == pid) return true;
            if (r < 0 && errno == EINTR) continue;
            return r < 0;   // no such child any more
        }
    };
    g_Openers.erase(std::remove_if(g_Openers.begin(), g_Openers.end(), ended), g_Openers.end());
    return int(g_Openers.size());
}
