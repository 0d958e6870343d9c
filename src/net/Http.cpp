/*
 * Runs the http_* builtins' requests on worker threads, one per transfer, while the records stay
 * in the shared request list. A builtin creates a record and Start either gives it a thread or
 * marks it as waiting. RunTransfer drives curl on the worker and leaves the body, headers, status
 * and error text in the record. HTTP_Tick joins finished workers, marks their records finished for
 * the completion functions, and starts waiting requests in the freed places. HTTP_Shutdown cancels
 * and joins whatever still runs. A worker owns its record's results until it has been joined.
 */
#include "net/Http.h"

#include "core/ArgConvert.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "files/Buffer_Pool.h"
#include "files/IBuffer.h"
#include "files/LoadSave.h"
#include "files/Support_FileM.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

// The first g_HttpThreadCount entries are in use, without gaps. Workers do not touch this table:
// they report through their entry's done flag, so it needs no lock as long as the starters, the
// tick and the shut-down share one thread.
HttpThreadEntry g_HttpThreads[kHttpMaxThreads];
int g_HttpThreadCount = 0;
// True once curl's global set-up has succeeded. It stays true after HTTP_Shutdown, so later
// requests do not repeat the set-up.
bool g_HttpInternet = false;
// Workers read these without a lock in RunTransfer, so they should change only while no transfer
// is running, as HTTP_ResetRunState arranges.
HttpSettings g_HttpSettings;
HttpHost g_HttpHost;

namespace {

// Set while the shut-down cancels every transfer; the workers' callbacks and
// poll loops read it.
std::atomic<bool> s_cancelAll{false};
// Guards the multi handles that the shut-down wakes, against a worker
// destroying its own.
std::mutex s_wakeLock;

// The copy is made with new[], to match the delete[] in HttpUrlParts::Free. Null stays null, so an
// absent part remains distinguishable from an empty one.
char* CopyText(const char* text)
{
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

void ReplaceAll(std::string& text, const std::string& secret)
{
    // An empty search text would match at every position and the loop would not end.
    if (secret.empty()) return;
    // The search goes on after the three stars just written. If the secret were "*" itself,
    // searching from the same place would find the replacement again and again.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
}

bool OpenInternet()
{
    // Every starter comes through here before it makes a record, so curl's global set-up is done
    // before a worker uses the library.
    if (g_HttpInternet) return true;
    const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
        g_DebugConsole->Output("%s: %s\n", "InternetOpen", curl_easy_strerror(code));
        // The flag stays false, so the next request tries the set-up again.
        return false;
    }
    g_HttpInternet = true;
    return true;
}

} // namespace

// What http_get_file's request owns: the resolved path (empty when the save
// area refused the name) and the temporary file the body streams into, which
// becomes the file only when an answer arrived.
struct HttpFileTarget {
    std::string path;
    LoadSaveWriter writer;
    bool open = false;
};

namespace {

// Walks the links rather than the records, so the head of the list needs no special case. The
// record is deleted here, and callers must not use it afterwards.
void RemoveRequest(HTTP_REQ_CONTEXT* request)
{
    for (HTTP_REQ_CONTEXT** link = &g_AsyncRequests; *link; link = &(*link)->next) {
        if (*link == request) {
            *link = request->next;
            request->next = nullptr;
            break;
        }
    }
    delete request;
}

bool StartThread(HTTP_REQ_CONTEXT_WIN32* request, HttpWorkerBody body)
{
    // False means one thing to the callers: every place is taken and the request has to wait.
    // Nothing has been opened or allocated for it yet.
    if (g_HttpThreadCount >= kHttpMaxThreads) return false;
    // Opened only now, so that waiting requests hold no descriptors.
    if (HttpFileTarget* target = request->bodyFile; target && !target->path.empty() && !target->open)
        target->open = LoadSave_OpenWrite(target->path, target->writer);
    // The flag lives on the heap because the worker writes it while its table entry may be moved
    // to another index by HTTP_Tick.
    auto* done = new std::atomic<bool>(false);
    try {
        auto* thread = new std::thread([request, body, done] {
            body(request);
            // Stored as the worker's last act, with release order, so that a tick which sees it
            // true also sees everything the worker wrote into the record.
            done->store(true, std::memory_order_release);
        });
        g_HttpThreads[g_HttpThreadCount++] = {thread, done, request};
    } catch (const std::system_error& e) {
        delete done;
        g_DebugConsole->Output("%s: %s\n", "Create Http Thread", e.what());
        // No thread could be made, so the record is taken out of the list and deleted. The
        // function still returns true, which keeps Start and StartQueued from writing a waiting
        // status into a deleted record.
        RemoveRequest(request);
    }
    return true;
}

// The waiting status is all that remembers which kind of request was queued. kHttpWaitingRequest
// must lead to HTTP_RequestThread, because that worker casts the record to HTTP_REQ_CONTEXT_FULL.
HttpWorkerBody BodyOfStatus(int32_t status)
{
    if (status == kHttpWaitingPost) return HTTP_PostThread;
    if (status == kHttpWaitingRequest) return HTTP_RequestThread;
    return HTTP_GetThread;
}

void StartQueued()
{
    // Each match replaces the one before, so the last waiting record of the list is taken. That is
    // the oldest as long as new records are put at the head.
    HTTP_REQ_CONTEXT_WIN32* oldest = nullptr;
    for (HTTP_REQ_CONTEXT* r = g_AsyncRequests; r; r = r->next) {
        const int32_t s = r->status.load(std::memory_order_acquire);
        if (!r->active || (s != kHttpWaitingPost && s != kHttpWaitingGet && s != kHttpWaitingRequest)) continue;
        // The list is shared with other kinds of asynchronous request, and the cast passes over
        // those.
        if (auto* http = dynamic_cast<HTTP_REQ_CONTEXT_WIN32*>(r)) oldest = http;
    }
    if (!oldest) return;
    // The worker function is chosen before the next line overwrites the status that says which one
    // it is.
    const HttpWorkerBody body = BodyOfStatus(oldest->status.load());
    // The waiting mark goes away before the thread starts, so the worker's own status changes are
    // not overwritten and a second StartQueued in the same tick picks another record.
    oldest->status.store(kRequestNew, std::memory_order_release);
    if (!StartThread(oldest, body)) oldest->status.store(kHttpWaitingGet);   // cannot happen: a slot is free
}

bool Start(HTTP_REQ_CONTEXT_WIN32* request, HttpWorkerBody body, int32_t waiting)
{
    // After a true result the record may already be in use by its worker, or be deleted because no
    // thread could be made, so it is not touched here.
    if (StartThread(request, body)) return true;
    request->status.store(waiting, std::memory_order_release);
    return false;
}

// ---- The transfer (worker thread) --------------------------------------------

struct Transfer {
    // State of one transfer, on the worker's stack. curl's callbacks get its address as their user
    // pointer, so it has to outlive the last curl_multi_perform.
    HTTP_REQ_CONTEXT_WIN32* request;
    CURL* easy;
    bool bodyStarted = false;
    bool toFile = false;          // the body streams into http_get_file's file
    int64_t bound = kHttpMaxBodyInMemory;   // body bytes kept, in memory or on disk
};

// The response passed a bound: the callback that saw it returns 0, which ends
// the transfer; the worker drops what arrived once curl is done with the
// request (see RunTransfer) and the completion reports "status" -1.
void PassedBound(Transfer& t, const char* call, const std::string& why)
{
    HTTP_REQ_CONTEXT_WIN32* r = t.request;
    // Several callbacks can notice the same overrun, and the first one decides the message.
    if (r->tooLarge) return;
    r->tooLarge = true;
    r->SetError(call, why.c_str());
}

void PassedBodyBound(Transfer& t)
{
    const std::string bytes = std::to_string(t.bound);
    PassedBound(t, "InternetReadFile",
                t.toFile ? "the response is larger than " + bytes +
                               " bytes, the bound of a download to a file; the file was not written"
                         : "the response is larger than " + bytes +
                               " bytes, the bound of a response kept in memory; what arrived was dropped");
}

// Makes the data buffer size bytes large, keeping its contents.
void Reserve(HTTP_REQ_CONTEXT_WIN32* r, int64_t size)
{
    // The buffer grows but does not shrink. realloc may move it, so pointers into r->data are
    // stale after this call.
    if (size <= r->dataLength) return;
    r->data = static_cast<uint8_t*>(MEM_REALLOC(r->data, size_t(size)));
    r->dataLength = int32_t(size);
}

void BodyBegins(Transfer& t)
{
    // Also tells CallOfFailure that a later failure happened while reading the answer and not
    // while sending the request.
    t.bodyStarted = true;
    HTTP_REQ_CONTEXT_WIN32* r = t.request;
    long code = 0;
    // The status is taken at the first body byte, so it is already in the record while the body is
    // still arriving.
    if (curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK) r->httpStatus = int32_t(code);
    curl_off_t length = -1;
    // curl reports -1 when the server announced no length, for example with a chunked body. The
    // buffer then simply grows as data comes in.
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
        if (length > t.bound) {
            // Announced past the bound: refused before a byte is kept.
            PassedBodyBound(t);
        } else {
            // The narrowing is exact: RunTransfer keeps the bound at INT32_MAX - 1 or less, and a
            // longer length was refused above. The same limit leaves room for the + 1 in the
            // Reserve call.
            r->contentLength.store(int32_t(length), std::memory_order_release);
            // An announced length is a promise from outside: it is taken at
            // most kHttpMaxAllocAhead bytes ahead of the data.
            if (!t.toFile) Reserve(r, std::min<int64_t>(int64_t(length) + 1, kHttpMaxAllocAhead));
        }
    }
    r->status.store(kRequestInProgress, std::memory_order_release);
}

size_t OnBody(char* bytes, size_t size, size_t count, void* user)
{
    Transfer& t = *static_cast<Transfer*>(user);
    HTTP_REQ_CONTEXT_WIN32* r = t.request;
    const size_t n = size * count;
    // Returning fewer bytes than were offered makes curl end the transfer with a write error. A
    // cancelled transfer stops here even while data is pouring in.
    if (s_cancelAll.load(std::memory_order_relaxed)) return 0;
    if (!t.bodyStarted) BodyBegins(t);
    // Needed straight after BodyBegins, which may have refused the announced length.
    if (r->tooLarge) return 0;
    const int64_t received = r->sizeDownloaded.load(std::memory_order_relaxed);
    // Added up in 64 bits and compared with the bound before anything is stored, so the later
    // casts to int32_t cannot overflow.
    const int64_t need = received + int64_t(n);
    if (need > t.bound) {
        PassedBodyBound(t);
        return 0;
    }
    if (t.toFile) {
        // Straight from curl's read to the file; a failed write is reported
        // by the commit at completion, the transfer goes on being counted.
        r->bodyFile->writer.Write(bytes, n);
        r->sizeDownloaded.store(int32_t(need), std::memory_order_release);
        return n;
    }
    // Growth by half (in 64 bits), at least to what this read needs, never
    // past the bound.
    if (need > r->dataLength)
        Reserve(r, std::min<int64_t>(std::max<int64_t>(need, int64_t(r->dataLength) * 3 / 2), t.bound));
    std::memcpy(r->data + received, bytes, n);
    r->sizeDownloaded.store(int32_t(need), std::memory_order_release);
    return n;
}

size_t OnHeader(char* bytes, size_t size, size_t count, void* user)
{
    Transfer& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string& lines = t.request->rawHeaders;
    // After a redirect only the last response's headers count.
    if (n >= 5 && std::memcmp(bytes, "HTTP/", 5) == 0) lines.clear();
    if (t.request->tooLarge) return 0;
    // Counts the lines of the current response together, not each line alone, so many short lines
    // reach the limit as well.
    if (lines.size() + n > kHttpMaxHeaderBytes) {
        // Endless header lines: the response is dropped, headers and all.
        PassedBound(t, "HttpSendRequest",
                    "the response's header lines pass " + std::to_string(kHttpMaxHeaderBytes) +
                        " bytes; the response was dropped");
        lines.clear();
        lines.shrink_to_fit();
        return 0;
    }
    lines.append(bytes, n);
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t)
{
    // A non-zero return makes curl abort. curl calls this regularly even when no data arrives,
    // which lets a cancel take effect during a quiet transfer.
    if (s_cancelAll.load(std::memory_order_relaxed)) return 1;
    // Body bytes that never reach OnBody (a redirect's body, which curl reads
    // and discards) are counted here, so that no body runs on without end.
    Transfer& t = *static_cast<Transfer*>(user);
    if (now > t.bound) {
        PassedBodyBound(t);
        return 1;
    }
    return 0;
}

// The call name a failure is reported under.
const char* CallOfFailure(CURLcode code, bool bodyStarted)
{
    // Once body bytes have arrived the failure is one of reading, whatever curl's code says.
    // Otherwise the code decides between connecting, opening and sending.
    if (bodyStarted) return "InternetReadFile";
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return "InternetConnect";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS:
        return "HttpOpenRequest";
    default:
        return "HttpSendRequest";
    }
}

// Selects how RunTransfer sets up the method, the headers and the body. General reads the extra
// fields of HTTP_REQ_CONTEXT_FULL.
enum class Kind { Get, Post, General };

bool HasHeader(const std::string& lines, const char* name)
{
    const size_t n = std::strlen(name);
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find("\r\n", at);
        if (end == std::string::npos) end = lines.size();
        // The colon after the name is required, so asking for "Accept" does not match the line
        // "Accept-Language: en". The length test keeps the index inside the current line.
        if (end - at > n && strncasecmp(lines.c_str() + at, name, n) == 0 && lines[at + n] == ':') return true;
        at = end + 2;
    }
    return false;
}

int RunTransfer(HTTP_REQ_CONTEXT_WIN32* r, Kind kind)
{
    // Until a response arrives there is no status: a request that never got
    // one reports 0, not an answer.
    r->httpStatus = 0;
    // F_HttpRequest fills errorText for a bad method or header before it starts the worker. Going
    // through the worker all the same lets the script get its event with the failure in it.
    if (!r->errorText.empty()) return -1;   // refused before anything is sent
    HttpUrlParts parts;
    std::string error;
    if (!HTTP_CrackUrl(r->url ? r->url : "", parts, &error)) {
        r->errorText = error;
        return -1;
    }
    // Kept in the record so that SetError can blank them out of any message curl produces.
    if (parts.user) r->secretUser = parts.user;
    if (parts.password) r->secretPassword = parts.password;

    CURL* easy = curl_easy_init();
    if (!easy) {
        parts.Free();
        r->SetError("InternetConnect", "out of memory");
        return -1;
    }
    // From here on the record owns the handle and its destructor cleans it up, so this function
    // does not.
    r->requestHandle = easy;
    Transfer t{r, easy};
    // If the temporary file could not be opened, the body goes to memory under the smaller bound
    // for memory, and HTTP_CompleteFile writes it from there.
    t.toFile = r->bodyFile && r->bodyFile->open;
    // The upper limit lets every count fit an int32_t, even with one added, and the lower limit of
    // 1 turns a setting of 0 or less into a bound that still works.
    t.bound = std::clamp<int64_t>(t.toFile ? g_HttpSettings.maxBodyOnDisk : g_HttpSettings.maxBodyInMemory, 1,
                                  INT32_MAX - 1);
    char errorBuffer[CURL_ERROR_SIZE] = {};

    std::string url = std::string(parts.secure ? "https://" : "http://") + parts.host + ":" +
                      std::to_string(parts.port) + (parts.path ? parts.path : "/");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Torvane HTTP");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Applies to redirects too, so a server cannot send the transfer on to a file or some other
    // kind of address.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(kHttpMaxRedirects));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // With 2 the certificate has to be issued for the host name asked for, in addition to being
    // signed by a known authority.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!g_HttpSettings.caBundle.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, g_HttpSettings.caBundle.c_str());
    // Without this curl may use signals for name lookup timeouts, which does not work with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, long(t.toFile ? kHttpFileReadChunk : kHttpReadChunk));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    // curl calls the progress function only when this is switched to 0, and both the cancel and
    // the bound on discarded bodies depend on that function.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    if (parts.user) curl_easy_setopt(easy, CURLOPT_USERNAME, parts.user);
    if (parts.password) curl_easy_setopt(easy, CURLOPT_PASSWORD, parts.password);

    curl_slist* headers = nullptr;
    // A body is sent from curl's own copy (CURLOPT_COPYPOSTFIELDS): the answer
    // is written into the data buffer, which it regrows and so moves, and a
    // server may answer before the body is all sent.
    // No "Expect: 100-continue" round trip before a body.
    headers = curl_slist_append(headers, "Expect:");
    const char* body = reinterpret_cast<const char*>(r->data);
    switch (kind) {
    case Kind::Get:
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        // Stored before anything is sent, so the request's status shows that the worker has got
        // past the checks.
        r->status.store(kHttpOpened, std::memory_order_release);
        break;
    case Kind::Post:
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        headers = curl_slist_append(headers, "Accept: */*");
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The size has to be set before COPYPOSTFIELDS: curl copies at that moment and needs to
        // know how many bytes. Otherwise it would stop at the first zero byte.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r->bodyLength));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, r->bodyLength > 0 ? body : "");
        r->status.store(kHttpOpened, std::memory_order_release);
        break;
    case Kind::General: {
        // Valid because HTTP_RequestThread is the one caller that passes General, and the records
        // started with it come from MakeRequest.
        auto* full = static_cast<HTTP_REQ_CONTEXT_FULL*>(r);
        const std::string& method = full->method;
        // Methods other than POST and GET leave the status as it was. The Accept test after this
        // reads the status back to tell GET from the rest.
        if (method == "POST") r->status.store(kHttpOpenedPost, std::memory_order_release);
        else if (method == "GET") r->status.store(kHttpOpened, std::memory_order_release);
        if (r->status.load() != kHttpOpened && !HasHeader(full->headerText, "Accept"))
            headers = curl_slist_append(headers, "Accept: */*");
        // curl counts the body itself; a Content-Length line of the map would
        // disagree with a body clipped to its buffer.
        size_t at = 0;
        const std::string& lines = full->headerText;
        while (at < lines.size()) {
            size_t end = lines.find("\r\n", at);
            if (end == std::string::npos) end = lines.size();
            const std::string line = lines.substr(at, end - at);
            // Compares the name without regard to case and drops the line, empty lines included.
            if (!line.empty() && strncasecmp(line.c_str(), "Content-Length:", 15) != 0)
                headers = curl_slist_append(headers, line.c_str());
            at = end + 2;
        }
        // A body is sent with any method that has one, and a POST without one sends an empty body
        // so that it still carries a length.
        if (r->bodyLength > 0 || method == "POST") {
            // Stops curl from labelling the body as form data, which is its default, when the
            // script named no type.
            if (!HasHeader(lines, "Content-Type")) headers = curl_slist_append(headers, "Content-Type:");
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(std::max(r->bodyLength, 0)));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, r->bodyLength > 0 ? body : "");
        }
        // Tells curl that no body follows the headers. With only the method name changed it would
        // wait for the bytes the headers announce.
        if (method == "HEAD") curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        // Setting the body fields turns the request into a POST, so a PUT or a GET with a body
        // needs its real name put back here. A POST with a body needs no override, and leaving it
        // out lets curl apply its usual method change on a redirect.
        if (method != "POST" || r->bodyLength <= 0) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        break;
    }
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    // One multi handle of the worker's own, so that the shut-down can wake a
    // transfer that waits on a silent server.
    CURLM* multi = curl_multi_init();
    // Stays the result if the multi handle cannot be made or cannot take the transfer.
    CURLcode result = CURLE_OUT_OF_MEMORY;
    if (multi && curl_multi_add_handle(multi, easy) == CURLM_OK) {
        {
            std::lock_guard<std::mutex> lock(s_wakeLock);
            // Publishing under the lock means a shut-down either finds the handle and wakes it, or
            // has set s_cancelAll before this worker enters the loop and reads it. In neither case
            // is a cancel missed.
            r->connectionHandle = multi;
        }
        int running = 1;
        result = CURLE_OK;
        while (running) {
            // Checked before every round, so a cancelled worker leaves at the latest after the
            // poll it is in.
            if (s_cancelAll.load(std::memory_order_relaxed)) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_OUT_OF_MEMORY;
                break;
            }
            if (!running) break;
            // Sleeps until a socket is ready, curl_multi_wakeup is called or a second has passed.
            // A wake-up sent just before the poll is not lost: curl makes the next poll return at
            // once.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // The outcome of the transfer itself is found only in curl's message queue.
        // curl_multi_perform reports just whether the driving worked. After a cancel running is
        // not 0, and the abort code set above stays.
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
        }
        {
            std::lock_guard<std::mutex> lock(s_wakeLock);
            // Withdrawn under the lock before the handle is destroyed below, so the shut-down
            // cannot wake a handle that is gone.
            r->connectionHandle = nullptr;
        }
        curl_multi_remove_handle(multi, easy);
    }
    if (multi) curl_multi_cleanup(multi);

    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    // Takes the code of the last response, which also covers answers without a body, where
    // BodyBegins did not run. If no response came the code is 0.
    r->httpStatus = int32_t(code);
    if (r->tooLarge) {
        // Past a bound: what arrived is dropped now that curl is done with
        // the request, so the completion sees no byte (and the memory goes at
        // once); a file body stays in its temporary file, which the request
        // removes uncommitted.
        r->sizeDownloaded.store(0, std::memory_order_release);
        if (r->data) MEM_FREE(r->data);
        r->data = nullptr;
        r->dataLength = 0;
    } else if (result != CURLE_OK) {
        // curl's own buffer gives the more detailed text when it has one, otherwise the general
        // text for the code is used.
        r->SetError(CallOfFailure(result, t.bodyStarted), errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
    }
    curl_slist_free_all(headers);
    parts.Free();
    // A status such as 404 still counts as success here, because curl is not asked to fail on it.
    // The script sees it as "http_status".
    return result == CURLE_OK && !r->tooLarge ? 0 : -1;
}

// ---- Completions -----------------------------------------------------------------

int32_t Received(const HTTP_REQ_CONTEXT* r)
{
    // The count can be larger than the buffer when the body went to a file, so the smaller of the
    // two is what may be read from r->data.
    return std::min(r->sizeDownloaded.load(std::memory_order_acquire), r->dataLength);
}

// Copies nothing itself: the pairs hold plain pointers, so the texts they point to must live until
// createMap returns.
int32_t FinishMap(const AsyncPair* pairs, int count, int* asyncLoad)
{
    *asyncLoad = g_AsyncHooks.createMap(pairs, count);
    return kAsyncEventHttp;
}

void FreePath(HTTP_REQ_CONTEXT* request)
{
    // The cleanup function of http_get_file's record. Deleting the target also ends its writer, so
    // it has to run after the completion has had the chance to commit.
    delete static_cast<HttpFileTarget*>(request->userData);
    request->userData = nullptr;
}

bool UrlArgument(int argc, RValue* args, const char** url)
{
    if (argc < 1 || args[0].kind != VALUE_STRING) return false;
    const char* text = RValue_GetString(args[0]);
    if (!text) return false;
    if (std::strncmp(text, "http://", 7) != 0 && std::strncmp(text, "https://", 8) != 0) return false;
    *url = text;
    return true;
}

// Runs start, which may make one request; the result is its id, or -1.
template <class Start>
void Started(RValue& result, Start start)
{
    // Creating a record uses up the next id, so a changed counter shows that one was made. If curl
    // could not be set up the counter stands still and the result keeps the -1 the builtin put
    // there.
    const int32_t id = Async_PeekNextId();
    start();
    if (Async_PeekNextId() != id) result = RValue_MakeReal(double(id));
}

} // namespace

// ---- Records -------------------------------------------------------------------------

HTTP_REQ_CONTEXT_WIN32::HTTP_REQ_CONTEXT_WIN32(const char* url_, int32_t capacity, AsyncCompletionFn completion_,
                                               AsyncCleanupFn cleanup_, void* userData_, const void* body,
                                               int32_t bodyLength_)
    : HTTP_REQ_CONTEXT(url_, capacity, completion_, cleanup_, userData_, false)
{
    // A negative length means that the body is a text ending in zero. A null body has length 0,
    // whatever the caller passed.
    if (bodyLength_ < 0) bodyLength_ = body ? int32_t(std::strlen(static_cast<const char*>(body))) : 0;
    if (!body) bodyLength_ = 0;
    bodyLength = bodyLength_;
    // One buffer first holds the body to send and later the answer. It is enlarged when the body
    // is longer than the given capacity, and dataLength always states its full size, not how much
    // is filled.
    if (bodyLength > dataLength) {
        if (data) MEM_FREE(data);
        data = static_cast<uint8_t*>(MEM_ALLOC(size_t(bodyLength)));
        std::memset(data, 0, size_t(bodyLength));
        dataLength = bodyLength;
    }
    // The body is copied, so the caller's string or script buffer may change or go away while the
    // request waits or runs.
    if (bodyLength > 0) std::memcpy(data, body, size_t(bodyLength));
}

HTTP_REQ_CONTEXT_WIN32::~HTTP_REQ_CONTEXT_WIN32()
{
    // The worker has to be joined before the record is deleted, since it uses this handle to its
    // very end.
    if (requestHandle) curl_easy_cleanup(static_cast<CURL*>(requestHandle));
}

void HTTP_REQ_CONTEXT_WIN32::SetError(const char* call, const char* text)
{
    // The first error is the one that is kept: later ones are usually consequences of it.
    if (!errorText.empty()) return;
    std::string message = std::string(call) + ": " + (text ? text : "");
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    // The password goes first. With the user "ann" and the password "ann12", blanking the user
    // first would leave "***12", and the password would no longer be found.
    ReplaceAll(message, secretPassword);
    ReplaceAll(message, secretUser);
    // Cut only after blanking, since a cut through the middle of a secret would leave a piece that
    // no longer matches.
    if (message.size() > 511) message.resize(511);
    errorText = message;
}

HTTP_REQ_CONTEXT_FULL::HTTP_REQ_CONTEXT_FULL(const char* url_, int32_t capacity, AsyncCompletionFn completion_,
                                             AsyncCleanupFn cleanup_, void* userData_, const void* body,
                                             int32_t bodyLength_, const char* method_, const char* headerText_)
    : HTTP_REQ_CONTEXT_WIN32(url_, capacity, completion_, cleanup_, userData_, body, bodyLength_),
      method(method_ ? method_ : ""), headerText(headerText_ ? headerText_ : "")
{
}

HTTP_REQ_CONTEXT_FULL::~HTTP_REQ_CONTEXT_FULL() = default;

void HttpUrlParts::Free()
{
    delete[] host;
    delete[] path;
    delete[] user;
    delete[] password;
    // Setting the pointers to null makes a second call harmless.
    host = path = user = password = nullptr;
}

// ---- URLs and headers ------------------------------------------------------------

bool HTTP_CrackUrl(const char* url, HttpUrlParts& parts, std::string* error)
{
    // Every failure leaves parts without any allocation, because the copies are made after the
    // last check. A caller therefore has nothing to free when false comes back.
    auto fail = [&](const char* text) {
        if (error) *error = std::string("InternetCanonicalizeUrl: ") + text;
        return false;
    };
    // Browser-mode canonical form: blanks and bytes above 127 encoded, no
    // control character anywhere.
    std::string canonical;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p) {
        if (*p < 0x20 || *p == 0x7F) return fail("the URL holds a control character");
        // "/a b" becomes "/a%20b" and the byte E9 becomes "%E9". An existing percent sign is left
        // alone, so an address that is already encoded is not encoded twice.
        if (*p == ' ' || *p >= 0x80) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", unsigned(*p));
            canonical += hex;
        } else {
            canonical += char(*p);
        }
        // Measured on the encoded form, where a blank counts as three characters. The longest
        // address that passes has 2047.
        if (canonical.size() >= 2048) return fail("the URL is too long");
    }
    CURLU* u = curl_url();
    if (!u) return fail("out of memory");
    if (curl_url_set(u, CURLUPART_URL, canonical.c_str(), 0) != CURLUE_OK) {
        curl_url_cleanup(u);
        return fail("the URL cannot be read");
    }
    auto get = [&](CURLUPart what, unsigned flags) -> std::string {
        char* text = nullptr;
        std::string out;
        if (curl_url_get(u, what, &text, flags) == CURLUE_OK && text) out = text;
        curl_free(text);
        return out;
    };
    const std::string scheme = get(CURLUPART_SCHEME, 0);
    if (scheme != "http" && scheme != "https") {
        curl_url_cleanup(u);
        return fail("the scheme is neither http nor https");
    }
    const std::string host = get(CURLUPART_HOST, 0);
    if (host.empty()) {
        curl_url_cleanup(u);
        return fail("the URL names no host");
    }
    // The flag makes curl supply 80 or 443 when the address names no port, so the number parsed
    // below is not taken from an empty text.
    const std::string port = get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    std::string path = get(CURLUPART_PATH, 0);
    const std::string query = get(CURLUPART_QUERY, 0);
    // The query is carried inside the path from here on. A fragment is not copied, as it is not
    // sent to servers.
    if (!query.empty()) path += "?" + query;
    char* user = nullptr;
    char* password = nullptr;
    // Decoded, because curl's user name and password options take the plain text: "%40" in the
    // address has to arrive as "@".
    if (curl_url_get(u, CURLUPART_USER, &user, CURLU_URLDECODE) == CURLUE_OK && user) parts.user = CopyText(user);
    if (curl_url_get(u, CURLUPART_PASSWORD, &password, CURLU_URLDECODE) == CURLUE_OK && password)
        parts.password = CopyText(password);
    curl_free(user);
    curl_free(password);
    curl_url_cleanup(u);
    parts.host = CopyText(host.c_str());
    parts.path = CopyText(path.empty() ? "/" : path.c_str());
    parts.port = uint16_t(std::strtoul(port.c_str(), nullptr, 10));
    parts.scheme = scheme == "https" ? kHttpSchemeHttps : kHttpSchemeHttp;
    // Port 443 alone is enough to choose TLS, even under the scheme http.
    parts.secure = parts.scheme == kHttpSchemeHttps || parts.port == 443;
    return true;
}

bool HTTP_IsToken(const char* text, size_t length)
{
    if (!text || length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
        // The test for zero is needed because strchr also finds the terminating zero of its own
        // text, so a zero byte would otherwise pass as a token character.
        if (!ok || c == 0) return false;
    }
    return true;
}

bool HTTP_IsSafeHeaderValue(const char* text, size_t length)
{
    // A line break would end the header line early: the value "a\\r\\nX: b" would be sent as two
    // headers. A zero byte would cut the text short when it is passed on as a C string. An empty
    // value passes.
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\r' || text[i] == '\n' || text[i] == '\0') return false;
    return true;
}

void HTTP_ParseResponseHeaders(const char* text, size_t length, std::vector<std::string>& storage,
                               std::vector<AsyncPair>& pairs)
{
    storage.clear();
    pairs.clear();
    if (!text) return;
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        // A zero byte ends a line too: names and values are texts.
        while (end < length && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
        if (end > at) {
            const std::string_view line(text + at, end - at);
            // A colon followed by a blank is required. The status line has none and drops out
            // here, and so does a header written without the blank.
            const size_t colon = line.find(": ");
            if (colon != std::string_view::npos) {
                const std::string key(line.substr(0, colon));
                bool seen = false;
                // Keys sit at the even indices of storage and their values right after them. The
                // first of several equal names wins, and names that differ in case count as
                // different.
                for (size_t k = 0; k < storage.size() && !seen; k += 2) seen = storage[k] == key;
                if (!seen) {
                    storage.push_back(key);
                    storage.emplace_back(line.substr(colon + 2));
                }
            }
        }
        at = end + 1;
    }
    // The pairs are built after storage has stopped growing, because growth moves the strings and
    // would leave earlier pointers stale. They point into storage, which the caller must keep
    // alive as long as it uses them.
    for (size_t k = 0; k < storage.size(); k += 2) pairs.push_back({storage[k].c_str(), true, 0.0, storage[k + 1].c_str()});
}

void HTTP_BuildHeaderMap(HTTP_REQ_CONTEXT_WIN32* request)
{
    // A value other than -1 means that the map already exists. Without the test a second call
    // would make another one and lose the first. No headers means no map, and the script sees -1.
    if (request->rawHeaders.empty() || request->responseHeaderMap != -1) return;
    std::vector<std::string> storage;
    std::vector<AsyncPair> pairs;
    HTTP_ParseResponseHeaders(request->rawHeaders.data(), request->rawHeaders.size(), storage, pairs);
    request->responseHeaderMap = g_AsyncHooks.createMap(pairs.data(), int(pairs.size()));
}

bool HTTP_BuildHeaderText(int map, std::string& text, int64_t& contentLength, std::string& error)
{
    text.clear();
    contentLength = -1;
    std::vector<HttpHeaderEntry> entries;
    // Nothing is wrong when the id names no map: the request goes out without extra headers, and
    // contentLength stays -1 for not given.
    if (!g_HttpHost.headerMapEntries(map, entries)) return true;   // no such map: no headers
    for (const HttpHeaderEntry& e : entries) {
        if (!e.keyIsText || !e.valueIsText) continue;   // not text: the entry is left out
        if (!HTTP_IsToken(e.key.data(), e.key.size())) {
            error = "http_request: the header name \"" + e.key + "\" is not a token";
            // The refused name may itself hold line breaks or zeros, which would garble the
            // message, so they become blanks. The value's message below needs no such step,
            // because its name has already passed as a token.
            for (char& c : error)
                if (c == '\r' || c == '\n' || c == '\0') c = ' ';
            return false;
        }
        if (!HTTP_IsSafeHeaderValue(e.value.data(), e.value.size())) {
            error = "http_request: the value of the header \"" + e.key + "\" holds a line break or a zero byte";
            return false;
        }
        text += e.key + ": " + e.value + "\r\n";
        // Matched with exact case. The number only limits how much of a script buffer
        // F_HttpRequest sends, as RunTransfer leaves the line itself out of the request.
        if (e.key == "Content-Length") contentLength = std::strtoll(e.value.c_str(), nullptr, 10);
    }
    return true;
}

// ---- Starters and the tick ----------------------------------------------------------

bool HTTP_Get(const char* url, int, AsyncCompletionFn completion, AsyncCleanupFn cleanup, void* userData)
{
    // True without a request: the starters return false just when a request was queued. Callers
    // that need to know whether one was made compare the next id.
    if (!OpenInternet()) return true;
    auto* r = new HTTP_REQ_CONTEXT_WIN32(url, kHttpBufferSize, completion, cleanup, userData, nullptr, 0);
    return Start(r, HTTP_GetThread, kHttpWaitingGet);
}

bool HTTP_Post(const char* url, const char* body, AsyncCompletionFn completion, AsyncCleanupFn cleanup,
               void* userData)
{
    if (!OpenInternet()) return true;
    // The length -1 makes the constructor measure the text, so a post body ends at its first zero
    // byte.
    auto* r = new HTTP_REQ_CONTEXT_WIN32(url, kHttpBufferSize, completion, cleanup, userData, body ? body : "", -1);
    return Start(r, HTTP_PostThread, kHttpWaitingPost);
}

namespace {

HTTP_REQ_CONTEXT_FULL* MakeRequest(const char* url, const char* method, const char* headerText, const void* body,
                                   AsyncCompletionFn completion, AsyncCleanupFn cleanup, void* userData,
                                   int32_t bodyLength)
{
    // Null tells the caller that no record exists and no id was used.
    if (!OpenInternet()) return nullptr;
    return new HTTP_REQ_CONTEXT_FULL(url, kHttpBufferSize, completion, cleanup, userData, body, bodyLength, method,
                                     headerText);
}

} // namespace

bool HTTP_Request(const char* url, const char* method, const char* headerText, const void* body,
                  AsyncCompletionFn completion, AsyncCleanupFn cleanup, void* userData, int32_t bodyLength)
{
    HTTP_REQ_CONTEXT_FULL* r = MakeRequest(url, method, headerText, body, completion, cleanup, userData, bodyLength);
    if (!r) return true;
    // The waiting status must be the one for general requests, or BodyOfStatus would later start
    // it with the wrong worker.
    return Start(r, HTTP_RequestThread, kHttpWaitingRequest);
}

int HTTP_GetThread(HTTP_REQ_CONTEXT_WIN32* request)
{
    return RunTransfer(request, Kind::Get);
}

int HTTP_PostThread(HTTP_REQ_CONTEXT_WIN32* request)
{
    return RunTransfer(request, Kind::Post);
}

int HTTP_RequestThread(HTTP_REQ_CONTEXT_WIN32* request)
{
    return RunTransfer(request, Kind::General);
}

void HTTP_Tick()
{
    int finished = 0;
    for (int i = 0; i < g_HttpThreadCount; ++i) {
        HttpThreadEntry& e = g_HttpThreads[i];
        if (!e.done->load(std::memory_order_acquire)) continue;
        // The worker's last act was to set done, so this returns almost at once. After it the
        // record belongs to this thread alone.
        e.thread->join();
        delete e.thread;
        delete e.done;
        HTTP_REQ_CONTEXT_WIN32* r = e.request;
        if (!r->errorText.empty()) g_DebugConsole->Output("HttpError:%s\n", r->errorText.c_str());
        // The header map is made here and not on the worker, since script maps belong to the main
        // thread's data.
        HTTP_BuildHeaderMap(r);
        // From now on dataLength means the bytes received, no longer the size of the buffer.
        r->dataLength = Received(r);
        // Comes last, because this status releases the record to the completion, which reads the
        // map id and the length set above.
        r->status.store(kRequestFinished, std::memory_order_release);
        // The last entry moves here and is looked at in the next frame.
        e = g_HttpThreads[--g_HttpThreadCount];
        g_HttpThreads[g_HttpThreadCount] = {};
        ++finished;
    }
    // Every finished worker hands its place to the oldest waiting request.
    for (int k = 0; k < finished; ++k) StartQueued();
}

void HTTP_Shutdown()
{
    // Set before the lock is taken, so a worker that publishes its handle too late to be woken
    // still sees the flag when it enters its loop.
    s_cancelAll.store(true);
    {
        std::lock_guard<std::mutex> lock(s_wakeLock);
        // A null handle means that the worker is before or after its transfer loop and needs no
        // waking.
        for (int i = 0; i < g_HttpThreadCount; ++i)
            if (void* multi = g_HttpThreads[i].request->connectionHandle) curl_multi_wakeup(static_cast<CURLM*>(multi));
    }
    for (int i = 0; i < g_HttpThreadCount; ++i) {
        HttpThreadEntry& e = g_HttpThreads[i];
        // Waits for every worker in turn. All were cancelled and woken together above, so the
        // waits do not add up to one full poll each.
        e.thread->join();
        delete e.thread;
        delete e.done;
        // The record stays in the list; the list's own end deletes it.
        e = {};
    }
    g_HttpThreadCount = 0;
    // Cleared after the last join. Earlier, a worker that had not yet looked would carry on with
    // its transfer; left set, every later request would be cancelled at once.
    s_cancelAll.store(false);
}

void HTTP_ResetRunState()
{
    HTTP_Shutdown();
    // After the shut-down, because running workers read the settings without a lock.
    g_HttpSettings = HttpSettings{};
}

// ---- Completions ---------------------------------------------------------------------

int32_t HTTP_CompleteText(HTTP_REQ_CONTEXT* r, void*, int* asyncLoad)
{
    const int32_t n = Received(r);
    const char* bytes = reinterpret_cast<const char*>(r->data);
    // The text ends at the first zero byte or after n bytes, whichever comes first, since the data
    // buffer has no terminating zero of its own.
    const std::string text = n > 0 ? std::string(bytes, strnlen(bytes, size_t(n))) : std::string();
    // "status" follows the body and not the HTTP code: a 404 with an error page gives status 0 and
    // http_status 404, while a 204 without a body gives status -1.
    const AsyncPair pairs[] = {
        {"id", false, double(r->id), nullptr},
        {"url", true, 0.0, r->url ? r->url : ""},
        {"result", true, 0.0, text.c_str()},
        {"http_status", false, double(r->httpStatus), nullptr},
        {"response_headers", false, double(r->responseHeaderMap), nullptr},
        {"status", false, n > 0 ? 0.0 : -1.0, nullptr},
    };
    return FinishMap(pairs, 6, asyncLoad);
}

int32_t HTTP_CompleteFile(HTTP_REQ_CONTEXT* r, void* userData, int* asyncLoad)
{
    // The target stays owned by the record and is deleted later by FreePath, so the path can be
    // used in the pairs below.
    auto* target = static_cast<HttpFileTarget*>(userData);
    const int32_t n = Received(r);
    // Only a whole answer is written: a request that got none, or whose body
    // passed its bound, leaves no file (the temporary file goes with the
    // target).
    const auto* http = dynamic_cast<const HTTP_REQ_CONTEXT_WIN32*>(r);
    bool written = false;
    if (target && !target->path.empty() && r->httpStatus != 0 && !(http && http->tooLarge)) {
        // Two ways to the same file: a body that was streamed is committed from its temporary
        // file, and one that was kept in memory is written from there. An answer with an empty
        // body still makes an empty file.
        written = target->open ? target->writer.Commit()
                               : LoadSave_WriteResolved(target->path, r->data, size_t(n));
    }
    const AsyncPair pairs[] = {
        {"id", false, double(r->id), nullptr},
        {"url", true, 0.0, r->url ? r->url : ""},
        {"result", true, 0.0, target ? target->path.c_str() : ""},
        {"http_status", false, double(r->httpStatus), nullptr},
        {"response_headers", false, double(r->responseHeaderMap), nullptr},
        {"status", false, written ? 0.0 : -1.0, nullptr},
    };
    return FinishMap(pairs, 6, asyncLoad);
}

int32_t HTTP_CompleteBuffer(HTTP_REQ_CONTEXT* r, void* userData, int* asyncLoad)
{
    // The user data is the buffer's id and not a pointer, so a script may delete the buffer while
    // the request runs. The lookup then finds nothing and "result" is -1.
    const int id = int(reinterpret_cast<intptr_t>(userData));
    const int32_t n = Received(r);
    double seek = -1.0;
    if (IBuffer* buffer = Buffer_Lookup(id)) {
        int end = buffer->Position();
        if (n > 0) {
            // Writes at the buffer's position at the time of completion, which may have moved
            // since the request was made. Growing and wrapping follow the buffer's kind.
            end = Buffer_CopyFromMemory(buffer, r->data, n, 0, n, buffer->Position(),
                                        buffer->Kind() == buffer_grow, buffer->Kind() == buffer_wrap, false);
            // The position moves behind the copied bytes and is what "result" reports. A negative
            // end means that the copy failed, and the position then stays.
            if (end >= 0) buffer->Seek(0, end);
        }
        seek = double(buffer->Position());
    }
    const AsyncPair pairs[] = {
        {"id", false, double(r->id), nullptr},
        {"url", true, 0.0, r->url ? r->url : ""},
        {"result", false, seek, nullptr},
        {"http_status", false, double(r->httpStatus), nullptr},
        {"response_headers", false, double(r->responseHeaderMap), nullptr},
        {"contentLength", false, double(n), nullptr},
        {"sizeDownloaded", false, double(n), nullptr},
        {"status", false, n > 0 ? 0.0 : -1.0, nullptr},
    };
    return FinishMap(pairs, 8, asyncLoad);
}

// ---- Builtins ----------------------------------------------------------------------------

void F_HttpGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    const char* url = nullptr;
    if (!UrlArgument(argc, args, &url)) return;
    // Whether the request runs now or waits for a place makes no difference to the script, which
    // gets an id in both cases.
    Started(result, [&] { HTTP_Get(url, -1, HTTP_CompleteText, nullptr, nullptr); });
}

void F_HttpGetFile(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    const char* url = nullptr;
    if (!UrlArgument(argc, args, &url) || argc < 2) return;
    const char* name = Arg_GetString(args, 1);
    // A refused name (the empty path) still downloads; its write fails.
    auto* target = new HttpFileTarget;
    if (name) target->path = LoadSave_SavePath(std::string_view(name));
    if (!target->path.empty()) FilePath_CreateParentDirectory(target->path.c_str());
    const int32_t id = Async_PeekNextId();
    if (!OpenInternet()) {
        delete target;
        return;
    }
    auto* r = new HTTP_REQ_CONTEXT_WIN32(url, kHttpBufferSize, HTTP_CompleteFile, FreePath, target, nullptr, 0);
    // Has to be set before Start, because StartThread opens the temporary file through it. This is
    // why the builtin makes its record itself instead of calling HTTP_Get.
    r->bodyFile = target;
    Start(r, HTTP_GetThread, kHttpWaitingGet);
    if (Async_PeekNextId() != id) result = RValue_MakeReal(double(id));
}

void F_HttpPostString(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    const char* url = nullptr;
    if (!UrlArgument(argc, args, &url) || argc < 2) return;
    const char* body = Arg_GetString(args, 1);
    Started(result, [&] { HTTP_Post(url, body ? body : "", HTTP_CompleteText, nullptr, nullptr); });
}

void F_HttpRequest(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    const char* url = nullptr;
    if (!UrlArgument(argc, args, &url) || argc < 4) return;
    const char* method = args[1].kind == VALUE_STRING ? RValue_GetString(args[1]) : nullptr;

    // Body and completion from the fourth argument.
    const void* body = nullptr;
    int32_t bodyLength = 0;
    AsyncCompletionFn completion = HTTP_CompleteText;
    void* userData = nullptr;
    std::string headerText, error;
    int64_t contentLength = -1;
    // A failure here does not return at once. The error is carried along so that the request can
    // still be made and report it through its event.
    const bool headersOk = HTTP_BuildHeaderText(Arg_GetInt32(args, 2), headerText, contentLength, error);
    if (args[3].kind == VALUE_STRING) {
        body = RValue_GetString(args[3]);
        // A string body is sent at its full length, zero bytes included, and a Content-Length
        // entry of the map does not shorten it.
        bodyLength = body ? int32_t(RValue_GetStringLength(args[3])) : 0;
    } else {
        IBuffer* buffer = args[3].kind == VALUE_REAL ? Buffer_Lookup(Arg_GetInt32(args, 3)) : nullptr;
        if (!buffer) return;   // the answer would have nowhere to go
        // The position decides the buffer's role. At 0 it receives the answer and the request has
        // no body; anywhere else its contents are sent from the start and the answer comes back as
        // text.
        if (buffer->Position() != 0) {
            const int size = buffer->Size();
            const uint8_t* bytes = buffer->GetData();
            // Never past the buffer's end.
            if (contentLength >= 0) bodyLength = int32_t(std::min<int64_t>(contentLength, size));
            else bodyLength = bytes ? int32_t(strnlen(reinterpret_cast<const char*>(bytes), size_t(size))) : 0;
            body = bytes;
        } else {
            completion = HTTP_CompleteBuffer;
            userData = reinterpret_cast<void*>(intptr_t(Arg_GetInt32(args, 3)));
        }
    }
    // A method argument that is not a string arrives here as null, which is not a token either. An
    // error already found in the headers is kept.
    if (headersOk && !HTTP_IsToken(method, method ? std::strlen(method) : 0))
        error = std::string("http_request: the method is not a token");
    const int32_t id = Async_PeekNextId();
    if (error.empty()) {
        HTTP_Request(url, method, headerText.c_str(), body, completion, nullptr, userData, bodyLength);
    } else if (HTTP_REQ_CONTEXT_FULL* r =
                   MakeRequest(url, "", "", nullptr, completion, nullptr, userData, 0)) {
        // Refused before anything is sent: the worker reports the error.
        r->errorText = error;
        Start(r, HTTP_RequestThread, kHttpWaitingRequest);
    }
    if (Async_PeekNextId() != id) result = RValue_MakeReal(double(id));
}
