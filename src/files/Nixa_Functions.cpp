/*
 * Answers script questions about the machine, opens URLs, and registers the builtins listed in the
 * kFamilies table of the included .inc. InitNixaFunctions first prepares the run (locks,
 * achievement cache, posting off) and then registers the names. From then on Platform_Tick drives
 * the cache once per step, Platform_Shutdown writes it, and Nixa_ResetRunState drops everything
 * unsaved. URL requests go from UrlOpen through OpenURL or OpenURL_Exact to the desktop's opener.
 * Adapter and machine identifiers share one path: KeyedSha1 makes a digest and GuidText formats
 * it.
 */
#include "files/Nixa_Functions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "core/ArgConvert.h"
#include "core/Code_Constant.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/Thread.h"
#include "files/AchievementCache.h"
#include "files/Digest.h"
#include "files/Function_Platform.h"
#include "files/LoadSave.h"
#include "files/Nixa_Hash.h"
#include "runtime/AsyncRequests.h"
#include "runtime/LoadGameData.h"

namespace {

// Stands in for the GUID both when the machine id cannot be read and when it is read but empty.
constexpr const char* kNotSupported = "NOT SUPPORTED";
// The key of the machine identifier's hash: games of this runner see one
// identifier per machine that no other program derives from the same id.
constexpr const char* kMachineGuidKey = "Torvane runner machine identifier";
// Differs from the machine key, so the same input text gives unrelated GUIDs for an adapter and
// for a machine.
constexpr const char* kAdapterGuidKey = "Torvane runner adapter identifier";

// Owns the mutex; g_AchievementCache.lock holds only a raw pointer to it.
std::unique_ptr<Mutex> g_CacheLock;
// Guards the script-callback queue of services that call back from other
// threads (none on this platform).
std::unique_ptr<Mutex> g_CallbackLock;
// The builtins register while the package's general settings are read,
// before the runner knows the save folder of a first run; the cache is then
// loaded by the first tick instead.
bool g_CacheLoadPending = false;

void LoadCacheWhenTheSaveAreaIsKnown()
{
    // An empty save root means the folder is not known yet. The flag is worked out anew on each
    // call, so Platform_Tick keeps retrying until a call finds the folder and loads.
    g_CacheLoadPending = g_pfnLoadSaveRoots().save.empty();
    if (!g_CacheLoadPending) AchievementCache_Load();
}

bool IsString(const RValue& v)
{
    return v.Kind() == VALUE_STRING;
}

// The old value is released before the slot is overwritten. This matters within one call too:
// UrlOpen stores a 0 first and may store a second number later.
void SetReal(RValue& result, double d)
{
    RValue_Release(result);
    result = RValue_MakeReal(d);
}

// HMAC (RFC 2104) over SHA-1: the digest of text under key.
void KeyedSha1(std::string_view key, std::string_view text, uint8_t out[20])
{
    // Zero-filled because HMAC pads a short key with zeros to SHA-1's 64-byte block. Both keys
    // above have 33 characters, so 31 zero bytes follow them.
    uint8_t block[64] = {};
    // A key longer than a block is replaced by its own 20-byte digest; copying it whole would
    // overrun block.
    if (key.size() > sizeof block) {
        SHA1Context k;
        Digest_SHA1Reset(k);
        Digest_SHA1Input(k, key.data(), key.size());
        Digest_SHA1Result(k);
        std::memcpy(block, k.digest, 20);
    } else {
        std::memcpy(block, key.data(), key.size());
    }
    uint8_t pad[64];
    SHA1Context inner;
    Digest_SHA1Reset(inner);
    // The inner hash covers the key block XORed with 0x36, then the text; the outer one covers the
    // key block XORed with 0x5C, then the inner digest. Changing either constant changes every
    // identifier games have seen.
    for (int i = 0; i < 64; ++i) pad[i] = uint8_t(block[i] ^ 0x36);
    Digest_SHA1Input(inner, pad, sizeof pad);
    Digest_SHA1Input(inner, text.data(), text.size());
    Digest_SHA1Result(inner);
    SHA1Context outer;
    Digest_SHA1Reset(outer);
    for (int i = 0; i < 64; ++i) pad[i] = uint8_t(block[i] ^ 0x5C);
    Digest_SHA1Input(outer, pad, sizeof pad);
    Digest_SHA1Input(outer, inner.digest, sizeof inner.digest);
    Digest_SHA1Result(outer);
    std::memcpy(out, outer.digest, 20);
}

// The first 16 bytes of a SHA-1 digest as a name-based GUID (version 5,
// RFC 4122 variant): the adapter form in braces and upper case, the machine
// form bare and in lower case, as the system's registry holds it.
std::string GuidText(const uint8_t digest[20], bool adapterForm)
{
    uint8_t b[16];
    std::memcpy(b, digest, 16);
    // The high half of byte 6 becomes the version digit 5, so 0xC7 turns into 0x57.
    b[6] = uint8_t((b[6] & 0x0F) | 0x50);
    // The top two bits of byte 8 become binary 10, so 0xC7 turns into 0x87 and the fourth group
    // starts with 8, 9, A or B.
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);
    // The longer form needs 39 bytes: 32 hex digits, 4 dashes, 2 braces and the terminating NUL.
    char text[40];
    if (adapterForm)
        std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                      b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    else
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                      b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// -- builtins -----------------------------------------------------------------

// url_open and its forms: only the URL is used; the target window and the
// options are accepted and ignored.
void UrlOpen(RValue& result, int argc, RValue* args, int expected)
{
    // Set before any check, so each early return leaves a 0 as the result.
    SetReal(result, 0);
    if (argc != expected) {
        Error_Show_Action("Illegal argument count", false);
        return;
    }
    if (!IsString(args[0])) {
        Error_Show_Action("Illegal argument type", false);
        return;
    }
    const char* url = RValue_GetString(args[0]);
    const std::string_view text(url ? url : "");
    const size_t colon = text.find(':');
    // A name without a colon, such as "readme.txt", is a file, and so is one whose colon is the
    // second character, since "C:\a.txt" starts with a drive letter and not a scheme.
    if (colon == std::string_view::npos || colon == 1) {
        // A file of the game's: the save area first, then the game folder,
        // opened as a file URL of its full path.
        const std::string path = LoadSave_ReadOrderPath(text);
        if (path.empty()) {
            Error_Show_Action("Protocol missing from URL. Should start with http, https, mailto etc or reference a "
                              "saved or included file.",
                              false);
            return;
        }
        SetReal(result, OpenURL_Exact(OpenURL_FileUrl(path).c_str()));
        return;
    }
    // Scripts reach their own files only through the names above.
    if (text.size() >= 5 && strncasecmp(text.data(), "file:", 5) == 0) {
        // The comparison ignores case, so "FILE:" ends here as well.
        Error_Show_Action("file URI protocol not support.", false);
        return;
    }
    // url cannot be null at this point: a null one became an empty text, which has no colon and
    // was handled as a file name.
    SetReal(result, OpenURL(url));
}

// The three forms differ only in the exact argument count they demand; a surplus argument is an
// error and is not dropped.
void F_UrlOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    UrlOpen(result, argc, args, 1);
}

void F_UrlOpenExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    UrlOpen(result, argc, args, 2);
}

void F_UrlOpenFull(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    UrlOpen(result, argc, args, 3);
}

void F_UrlGetDomain(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, "localhost");
}

void F_NixaGetPlatform(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, OS_GetType());
}

void F_NixaGetDevice(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The same number as the constant device_ios_unknown.
    SetReal(result, -1);
}

void F_NixaGetCPUDetails(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, 0);
}

void F_NixaGetSessionKey(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, 0);
}

void F_OsGetConfig(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, g_GameHeader.configName.c_str());
}

void F_OsGetInfo(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Each call builds a new map and hands its id to the script as a number.
    SetReal(result, OS_GetInfo());
}

void F_OsGetLanguage(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, OS_GetLanguage());
}

void F_OsGetRegion(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, OS_GetRegion().c_str());
}

void F_CodeIsCompiled(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, 1);
}

void F_DisplayGetDpi(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, Display_GetDPIX());
}

void F_OsIsNetworkConnected(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, OS_IsNetworkConnected() ? 1 : 0);
}

// The platform's power saving: a desktop has none.
void PowerSaving(bool) {}

void F_OsPowersaveEnable(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    // A wrong count or a value of another kind is passed over without an error. Exactly 0.5 still
    // counts as off.
    if (argc == 1 && args[0].Kind() == VALUE_REAL) PowerSaving(args[0].val > 0.5);
}

void F_OsLockOrientation(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    // A missing argument counts as 0 and therefore unlocks.
    const double flag = argc >= 1 ? Arg_GetReal(args, 0) : 0;
    if (flag <= 0) {
        // The game's options allow every orientation on a desktop.
        OS_LockOrientation(true, true, true, true);
    } else {
        // Locks to the orientation in force now: a current value of 2 passes false, false, true,
        // false. A value outside 0 to 3 would allow none of the four.
        const int current = OS_GetOrientation();
        OS_LockOrientation(current == 0, current == 1, current == 2, current == 3);
    }
}

#include "files/Nixa_Functions.inc"

} // namespace

const NixaFamily* Nixa_Families(size_t* count)
{
    // count may be null when the caller wants only the rows.
    if (count) *count = std::size(kFamilies);
    return kFamilies;
}

void Nixa_SetUpRun()
{
    // The two locks, the cache loaded, posting off, no pause event: every
    // run, also when the function table survives a restart.
    if (!g_CacheLock) g_CacheLock = std::make_unique<Mutex>("comsachievementcache");
    if (!g_CallbackLock) g_CallbackLock = std::make_unique<Mutex>("comstqlcallbacks");
    // The cache borrows the pointer while g_CacheLock keeps ownership. Existing locks are reused,
    // so the pointer stays the same across runs that were not reset.
    g_AchievementCache.lock = g_CacheLock.get();
    // Emptied before loading so that nothing from an earlier run stays, even when the load has to
    // wait for a later tick.
    AchievementCache_Clear();
    LoadCacheWhenTheSaveAreaIsKnown();
    AchievementCache_SetEnabled(false);
    Platform_ResetRunState();
}

void Nixa_RegisterFamilies()
{
    for (const NixaFamily& family : kFamilies) {
        for (size_t i = 0; i < family.count; ++i) {
            const NixaRow& row = family.rows[i];
            // The row's own handler wins over the family's shared one. With neither, the name is
            // left unregistered.
            BuiltinHandler handler = row.handler ? row.handler : family.shared;
            if (handler) Code_Function_Add(row.name, handler, row.argc, false);
        }
    }
}

void InitNixaFunctions()
{
    Nixa_SetUpRun();
    Nixa_RegisterFamilies();
}

void InitOSConstants()
{
    struct Constant {
        const char* name;
        double value;
    };
    // Values may repeat across names: os_win32 and os_windows are both 0. Each os_llvm_ value is
    // the plain system's value plus 65536, so os_llvm_linux is 65536 + 6 = 65542.
    static const Constant kConstants[] = {
        {"os_unknown", -1}, {"os_win32", 0}, {"os_windows", 0}, {"os_macosx", 1}, {"os_psp", 2}, {"os_ios", 3},
        {"os_android", 4}, {"os_symbian", 5}, {"os_linux", 6}, {"os_winphone", 7}, {"os_tizen", 8},
        {"os_win8native", 9}, {"os_wiiu", 10}, {"os_3ds", 11}, {"os_psvita", 12}, {"os_bb10", 13}, {"os_ps4", 14},
        {"os_xboxone", 15}, {"os_ps3", 16}, {"os_xbox360", 17}, {"os_uwp", 18}, {"os_amazon", 19},
        {"os_llvm_win32", 65536}, {"os_llvm_macosx", 65537}, {"os_llvm_psp", 65538}, {"os_llvm_ios", 65539},
        {"os_llvm_android", 65540}, {"os_llvm_symbian", 65541}, {"os_llvm_linux", 65542},
        {"os_llvm_winphone", 65543}, {"device_ios_unknown", -1}, {"device_ios_iphone", 0},
        {"device_ios_iphone_retina", 1}, {"device_ios_ipad", 2}, {"device_ios_ipad_retina", 3},
        {"device_ios_iphone5", 4}, {"device_emulator", 256}, {"device_tablet", 2}, {"browser_not_a_browser", -1},
        {"browser_unknown", 0}, {"browser_ie", 1}, {"browser_firefox", 2}, {"browser_chrome", 3},
        {"browser_safari", 4}, {"browser_safari_mobile", 5}, {"browser_opera", 6}, {"browser_android_default", 7},
        {"browser_windows_store", 8}, {"browser_tizen", 9}, {"browser_ie_mobile", 10}, {"of_challenge_win", 0},
        {"of_challenge_lose", 1}, {"of_challenge_tie", 2}, {"leaderboard_type_number", 0},
        {"leaderboard_type_time_mins_secs", 1}, {"achievement_our_info", 1002}, {"achievement_friends_info", 1003},
        {"achievement_leaderboard_info", 1004}, {"achievement_achievement_info", 1005},
        {"achievement_pic_loaded", 1006}, {"achievement_challenge_completed", 1007},
        {"achievement_challenge_completed_by_remote", 1008}, {"achievement_challenge_received", 1009},
        {"achievement_challenge_list_received", 1010}, {"achievement_challenge_launched", 1011},
        {"achievement_filter_all_players", 0}, {"achievement_filter_friends_only", 1},
        {"achievement_filter_favorites_only", 2}, {"achievement_type_achievement_challenge", 0},
        {"achievement_type_achievement_score", 1}, {"asset_unknown", -1}, {"asset_object", 0}, {"asset_sprite", 1},
        {"asset_sound", 2}, {"asset_room", 3}, {"asset_background", 4}, {"asset_path", 5}, {"asset_script", 6},
        {"asset_font", 7}, {"asset_timeline", 8}, {"ds_type_map", 1}, {"ds_type_list", 2}, {"ds_type_stack", 3},
        {"ds_type_queue", 4}, {"ds_type_grid", 5}, {"ds_type_priority", 6}, {"fb_login_default", 0},
        {"fb_login_fallback_to_webview", 1}, {"fb_login_no_fallback_to_webview", 2},
        {"fb_login_forcing_webview", 3}, {"fb_login_use_system_account", 4}, {"fb_login_forcing_safari", 5},
    };
    for (const Constant& c : kConstants) Code_Constant_AddReal(c.name, c.value);
}

void Platform_Tick()
{
    // A waiting load comes before the step, so the step already works on the loaded entries.
    if (g_CacheLoadPending) LoadCacheWhenTheSaveAreaIsKnown();
    AchievementCache_Step();
    OSInfo_ReapOpeners(false);
    OS_UpdatePauseEvent();
}

void Platform_Shutdown()
{
    // Has to run before Nixa_ResetRunState, which empties the cache without writing it.
    AchievementCache_Save();
    OSInfo_ReapOpeners(false);
}

void Nixa_ResetRunState()
{
    // Cleared so that a later tick does not start a load left over from the finished run.
    g_CacheLoadPending = false;
    AchievementCache_Clear();
    AchievementCache_SetEnabled(false);
    // The borrowed pointer is taken back before the mutex it points to is destroyed on the next
    // line.
    g_AchievementCache.lock = nullptr;
    g_CacheLock.reset();
    g_CallbackLock.reset();
    g_AchievementHooks = AchievementHooks{};
    g_OSInfoHooks = OSInfoHooks{};
    OSInfo_ReapOpeners(false);
    Platform_ResetRunState();
}

void OS_DriverVersion(std::string_view driver, uint32_t& high, uint32_t& low)
{
    // The last run of numbers joined by dots: the driver's own version in
    // texts such as "4.6 (Core Profile) Mesa 23.2.1".
    uint32_t parts[4] = {};
    int found = 0;
    size_t i = 0;
    // Each run of numbers overwrites the one before, so the last one in the text wins. For "4.6
    // (Core Profile) Mesa 23.2.1" the parts are first 4, 6, 0, 0 and finally 23, 2, 1, 0.
    while (i < driver.size()) {
        if (!std::isdigit(static_cast<unsigned char>(driver[i]))) {
            ++i;
            continue;
        }
        // Starts at zero for each run, so a short version does not inherit parts of a longer one
        // before it.
        uint32_t run[4] = {};
        int n = 0;
        for (;;) {
            uint32_t v = 0;
            while (i < driver.size() && std::isdigit(static_cast<unsigned char>(driver[i]))) {
                // Capping after every digit keeps v * 10 far from overflow however long the number
                // is, and keeps each part within the 16 bits it gets below.
                v = std::min<uint32_t>(v * 10 + uint32_t(driver[i] - '0'), 65535);
                ++i;
            }
            // Parts after the fourth are read but dropped: "1.2.3.4.5" gives 1, 2, 3, 4.
            if (n < 4) run[n] = v;
            ++n;
            // A dot joins two numbers only when a digit follows it, so the final dot in "1.2."
            // ends the run.
            if (i + 1 < driver.size() && driver[i] == '.' && std::isdigit(static_cast<unsigned char>(driver[i + 1])))
                ++i;
            else
                break;
        }
        std::memcpy(parts, run, sizeof parts);
        found = n;
    }
    if (!found) std::memset(parts, 0, sizeof parts);
    // With 23, 2, 1, 0 high is 23 * 65536 + 2 = 1507330 and low is 65536.
    high = parts[0] << 16 | parts[1];
    low = parts[2] << 16 | parts[3];
}

// Built from the description and device name alone, so a driver update that leaves both unchanged
// keeps the identifier.
std::string OS_AdapterIdentifier(const OSAdapterText& adapter)
{
    std::string text = adapter.description;
    // The NUL marks where one text ends: without it "ab" with "c" and "a" with "bc" would hash
    // alike. The digest gets the string's full length, so the NUL does not cut it short.
    text += '\0';
    text += adapter.deviceName;
    uint8_t digest[20];
    KeyedSha1(kAdapterGuidKey, text, digest);
    return GuidText(digest, true);
}

int OS_GetInfo()
{
    const std::vector<OSAdapterText> adapters = g_OSInfoHooks.adapters();
    std::vector<std::string> keys, texts;
    // The pairs point into the strings of keys and texts, so neither vector may reallocate while
    // the loop runs. The factors match the five keys and three texts pushed per adapter; a new
    // pair below needs a larger factor here.
    keys.reserve(adapters.size() * 5);
    texts.reserve(adapters.size() * 3);
    std::vector<AsyncPair> pairs;
    for (size_t i = 0; i < adapters.size(); ++i) {
        const OSAdapterText& a = adapters[i];
        uint32_t high, low;
        OS_DriverVersion(a.driver, high, low);
        auto key = [&](const char* field) {
            char k[256];
            std::snprintf(k, sizeof k, "video_adapter_%zu_%s", i, field);
            keys.emplace_back(k);
            return keys.back().c_str();
        };
        // Takes the value by copy and stores it, because the text of OS_AdapterIdentifier is a
        // temporary that would be gone before createMap reads it.
        auto text = [&](std::string value) {
            texts.push_back(std::move(value));
            return texts.back().c_str();
        };
        pairs.push_back({key("name"), true, 0, text(a.description)});
        pairs.push_back({key("device_name"), true, 0, text(a.deviceName)});
        // The high half is passed as a signed number and turns negative once the first part
        // reaches 32768: 40000.0 gives -1673527296. The low half stays unsigned.
        pairs.push_back({key("driver_version_high"), false, double(int32_t(high)), nullptr});
        pairs.push_back({key("driver_version_low"), false, double(low), nullptr});
        pairs.push_back({key("device_identifier"), true, 0, text(OS_AdapterIdentifier(a))});
    }
    // The pointers in pairs are valid only until this function returns, when keys and texts are
    // destroyed.
    return g_AsyncHooks.createMap(pairs.data(), int(pairs.size()));
}

std::string OS_MachineGuidFrom(std::string_view machineId)
{
    // Without this check every machine with an empty id would get one and the same GUID.
    if (machineId.empty()) return kNotSupported;
    uint8_t digest[20];
    KeyedSha1(kMachineGuidKey, machineId, digest);
    return GuidText(digest, false);
}

void OS_GetMachineGuid(std::string& out)
{
    std::string id;
    out = g_OSInfoHooks.machineId(id) ? OS_MachineGuidFrom(id) : std::string(kNotSupported);
}

std::string OpenURL_CollapseSlashes(std::string_view url)
{
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        // Converted before the slash test, so a mixed pair such as "\/" counts as a run too.
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') {
            // Two slashes stay only directly after a ':' (a scheme's "://").
            const bool afterColon = out.size() >= 2 && out[out.size() - 2] == ':';
            if (!afterColon) continue;
        }
        out += c;
    }
    return out;
}

std::string OpenURL_FileUrl(std::string_view path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Bytes are taken as unsigned because isalnum and the shift below need values from 0 to 255. A
    // space becomes "%20", a two-byte UTF-8 character becomes two escapes, and '%' itself becomes
    // "%25", so an escape-like file name is not decoded into another one.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            url += char(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

int OpenURL_Exact(const char* url)
{
    const char* text = url ? url : "";
    // The opener would read a leading '-' as one of its options.
    if (text[0] == '-') {
        g_DebugConsole->Output("OpenURL: a URL may not begin with '-'.\n");
    } else if (OSInfo_LaunchOpener(text)) {
        // 0 says only that the opener started, not that it could show the address.
        return 0;
    } else {
        g_DebugConsole->Output("OpenURL: Failed to start xdg-open.\n");
    }
    // Reached by both failures: the refused leading '-' and an opener that did not start.
    Error_Show_Action("Could not launch openUrl", false);
    return 1;
}

int OpenURL(const char* url)
{
    // The collapsed string is a temporary that lives until OpenURL_Exact has returned, so passing
    // its c_str() is valid.
    return OpenURL_Exact(OpenURL_CollapseSlashes(url ? url : "").c_str());
}
