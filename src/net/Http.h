// HTTP and HTTPS requests that do not block the game. Every request runs on a
// worker thread of its own over libcurl, at most eight at a time; further
// requests wait in the asynchronous request list (status 8, 9 or 10) and
// start oldest first as workers finish. The asynchronous-events phase calls
// HTTP_Tick first: it retires finished workers (joining them), builds each
// finished request's response-header map on the main thread and marks the
// request finished (7), so the phase completes it through its completion
// operation; while a body is being read (3) the phase raises progress events.
//
// A worker writes only its own request: status, HTTP status, content length,
// data buffer, bytes received, raw header text and error text. The main
// thread reads the status, content length and bytes received while it runs
// (atomics), and the rest only after the worker has ended and been joined.
// Once a request is finished its dataLength is the count of bytes received
// (readers of the data, such as the image downloads, take it from there).
//
// Safety: downloaded bytes are data only, never run; only "http" and "https"
// are spoken, also after a redirect (at most 10); TLS peers and host names are
// always verified; the URL's user and password travel in curl's own fields
// and appear in no log line; request methods, header names and values that
// would add lines to the request are refused before anything is sent.
#pragma once
#include "core/Code_Function.h"
#include "runtime/AsyncRequests.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Status words of an HTTP request beyond the phase's own (1, 3, 7).
constexpr int32_t kHttpOpened = 5;         // sent with GET or POST
constexpr int32_t kHttpOpenedPost = 6;     // general request, method "POST"
constexpr int32_t kHttpWaitingPost = 8;
constexpr int32_t kHttpWaitingGet = 9;
constexpr int32_t kHttpWaitingRequest = 10;

constexpr int kHttpMaxThreads = 8;
constexpr int32_t kHttpBufferSize = 131072;     // a request's first data buffer
constexpr int32_t kHttpReadChunk = 32768;       // the body arrives in reads of this size
// http_get_file's body goes straight to its file in reads of this size, as
// large as the curl command's own, so a long download takes a third of the
// rounds (a poll, a read and a write each) that 32 KB reads would.
constexpr int32_t kHttpFileReadChunk = 102400;
// An announced length is allocated at most this far ahead of the data.
constexpr int64_t kHttpMaxAllocAhead = 16 * 1024 * 1024;
// A response kept in memory (http_get, http_post_string, http_request and the
// image downloads) stops at this many body bytes: a server decides how much
// it sends, an endless chunked body would otherwise take all memory, and the
// completion copies the bytes once more (into a text, a buffer or pixels).
// 256 MB holds the largest picture the image bound admits (16,384 x 4,096
// pixels of 4 bytes) and far more than any text a game reads. Past it the
// transfer stops, its bytes are dropped and it completes with "status" -1.
constexpr int64_t kHttpMaxBodyInMemory = int64_t(256) << 20;
// http_get_file's body streams to disk and stops at this many bytes, so that
// an endless body cannot fill the disk; 1 GB is beyond any file a game
// downloads at run time and keeps the request's 32-bit byte counts (the
// progress events') exact. Past it the file is not written.
constexpr int64_t kHttpMaxBodyOnDisk = int64_t(1) << 30;
// One response's header lines stop at this many bytes (they are kept whole
// until the response-header map is made): far above what servers send, and
// below libcurl's own limit, so that the console names this bound.
constexpr size_t kHttpMaxHeaderBytes = 256 * 1024;
constexpr int kHttpMaxRedirects = 10;

// Scheme numbers of a cracked URL.
constexpr int kHttpSchemeHttp = 3;
constexpr int kHttpSchemeHttps = 4;

struct HttpFileTarget;

// GET and POST requests.
struct HTTP_REQ_CONTEXT_WIN32 : HTTP_REQ_CONTEXT {
    // bodyLength < 0: body is text and its length is the text's. The body is
    // copied to the start of the data buffer (grown to fit when longer).
    HTTP_REQ_CONTEXT_WIN32(const char* url, int32_t capacity, AsyncCompletionFn completion, AsyncCleanupFn cleanup,
                           void* userData, const void* body, int32_t bodyLength);
    ~HTTP_REQ_CONTEXT_WIN32() override;

    void* requestHandle = nullptr;      // the worker's curl easy handle
    void* connectionHandle = nullptr;   // the worker's curl multi handle (woken to cancel)
    int32_t bodyLength = 0;
    // Written by the worker on its first failure; null text while none.
    std::string errorText;
    // The last response's header lines as they arrived.
    std::string rawHeaders;
    // Set when the response passed its bound (body or header lines): the
    // transfer stopped, what arrived was dropped, the completion reports
    // "status" -1 and http_get_file writes no file.
    bool tooLarge = false;
    // The user and password of the URL, kept to scrub them from error texts.
    std::string secretUser, secretPassword;
    // http_get_file's target (owned by the request's user data): its
    // temporary file is opened on the main thread as the worker starts, and
    // the worker then writes the body to it as it arrives instead of keeping
    // it in the data buffer; the completion renames it into place.
    HttpFileTarget* bodyFile = nullptr;

    void SetError(const char* call, const char* text);
};

// Requests of http_request: any method, the caller's header lines.
struct HTTP_REQ_CONTEXT_FULL : HTTP_REQ_CONTEXT_WIN32 {
    HTTP_REQ_CONTEXT_FULL(const char* url, int32_t capacity, AsyncCompletionFn completion, AsyncCleanupFn cleanup,
                          void* userData, const void* body, int32_t bodyLength, const char* method,
                          const char* headerText);
    ~HTTP_REQ_CONTEXT_FULL() override;

    std::string method;
    std::string headerText;   // "Name: value\r\n" per header
};

// The parts of a cracked URL: heap copies or null.
struct HttpUrlParts {
    char* host = nullptr;
    char* path = nullptr;       // path followed by the query
    char* user = nullptr;
    char* password = nullptr;
    uint16_t port = 0;
    int scheme = kHttpSchemeHttp;
    bool secure = false;        // https, or http on port 443
    void Free();
};

using HttpWorkerBody = int (*)(HTTP_REQ_CONTEXT_WIN32* request);

struct HttpThreadEntry {
    std::thread* thread = nullptr;
    std::atomic<bool>* done = nullptr;
    HTTP_REQ_CONTEXT_WIN32* request = nullptr;
};
extern HttpThreadEntry g_HttpThreads[kHttpMaxThreads];
extern int g_HttpThreadCount;
// True once curl's global state is set up (on the main thread, before any
// worker); it stays set while the program runs.
extern bool g_HttpInternet;

// What the module reads of the machine.
struct HttpSettings {
    // A file of CA certificates to trust; empty: the system's store.
    std::string caBundle;
    // The bounds of one response's body, read as a worker starts; they stay
    // the constants above except where a test makes them small.
    int64_t maxBodyInMemory = kHttpMaxBodyInMemory;
    int64_t maxBodyOnDisk = kHttpMaxBodyOnDisk;
};
extern HttpSettings g_HttpSettings;

// One entry of a script's header map: texts, or a flag that it was not text.
struct HttpHeaderEntry {
    bool keyIsText = false;
    bool valueIsText = false;
    std::string key, value;
};
// The data structures reached from here: a header map's entries in its
// iteration order (false when no such map).
inline bool Http_NoHeaderMaps(int, std::vector<HttpHeaderEntry>&) { return false; }
struct HttpHost {
    bool (*headerMapEntries)(int map, std::vector<HttpHeaderEntry>& out) = Http_NoHeaderMaps;
};
extern HttpHost g_HttpHost;

// The starters (main thread): false when the request was queued, true when
// its worker started or the request was dropped.
bool HTTP_Get(const char* url, int ignored, AsyncCompletionFn completion, AsyncCleanupFn cleanup, void* userData);
bool HTTP_Post(const char* url, const char* body, AsyncCompletionFn completion, AsyncCleanupFn cleanup,
               void* userData);
bool HTTP_Request(const char* url, const char* method, const char* headerText, const void* body,
                  AsyncCompletionFn completion, AsyncCleanupFn cleanup, void* userData, int32_t bodyLength);
// Once a frame, first in the asynchronous-events phase.
void HTTP_Tick();
// Cancels every running transfer and joins every worker (shut-down; before
// the request list is freed).
void HTTP_Shutdown();

// The workers.
int HTTP_GetThread(HTTP_REQ_CONTEXT_WIN32* request);
int HTTP_PostThread(HTTP_REQ_CONTEXT_WIN32* request);
int HTTP_RequestThread(HTTP_REQ_CONTEXT_WIN32* request);

// Canonicalises (blanks and bytes above 127 percent-encoded; control
// characters refused) and cracks an http or https URL. false, with a
// "InternetCanonicalizeUrl: ..." text in error, when it cannot.
bool HTTP_CrackUrl(const char* url, HttpUrlParts& parts, std::string* error = nullptr);
// The header pairs of a raw header text: "Name: value" lines (a CR, LF or
// zero byte ends a line), the first value of a repeated name kept, lines
// without ": " (the status line) skipped. The pairs' texts point into storage.
void HTTP_ParseResponseHeaders(const char* text, size_t length, std::vector<std::string>& storage,
                               std::vector<AsyncPair>& pairs);
// The request's header map from its raw header text (main thread).
void HTTP_BuildHeaderMap(HTTP_REQ_CONTEXT_WIN32* request);

// An HTTP token (a method or a header name).
bool HTTP_IsToken(const char* text, size_t length);
// A header value that adds no line: no CR, LF or NUL.
bool HTTP_IsSafeHeaderValue(const char* text, size_t length);
// The header text of a script's header map; false with the offending entry
// named in error. contentLength gets "Content-Length"'s value, -1 without.
bool HTTP_BuildHeaderText(int map, std::string& text, int64_t& contentLength, std::string& error);

// Completions of the builtins.
int32_t HTTP_CompleteText(HTTP_REQ_CONTEXT* request, void* userData, int* asyncLoad);
int32_t HTTP_CompleteFile(HTTP_REQ_CONTEXT* request, void* userData, int* asyncLoad);
int32_t HTTP_CompleteBuffer(HTTP_REQ_CONTEXT* request, void* userData, int* asyncLoad);

// The builtins (rows of the file family).
void F_HttpGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpGetFile(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpPostString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpRequest(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// End of a run: workers joined, settings and host back to their defaults.
void HTTP_ResetRunState();
