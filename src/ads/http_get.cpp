/*
 * Fetches one address over plain HTTP into a caller's fixed buffer, blocking until the transfer
 * ends. httpGet rebuilds the address with requestTarget, sets up a libcurl handle and runs it;
 * during the run takeBody stores the bytes and watchTransfer decides whether to go on. Both
 * callbacks share one Transfer on httpGet's stack. Success means that a response status arrived
 * and nobody cancelled, whatever the status was, so the caller must judge the content.
 */
#include "ads/http_get.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;

// State of a single transfer, valid while curl_easy_perform runs. `connectedAt` has a meaning only
// once `connected` is true.
struct Transfer {
    unsigned char* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t received = 0;
    const std::atomic<bool>* cancel = nullptr;
    Clock::time_point started;
    bool connected = false;
    Clock::time_point connectedAt;
    CURL* easy = nullptr;
};

// Several download threads may get here together; call_once runs the global set-up once and makes
// the others wait for it.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Takes what still fits; returning less than offered makes libcurl stop reading.
size_t takeBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t offered = size * count;
    // `received` never exceeds `capacity`, so this cannot wrap. With 512000 bytes of capacity and
    // 500000 received, an offer of 16384 finds room for 12000; the short return then ends the
    // transfer with a full buffer.
    const size_t room = t->capacity - t->received;
    const size_t taken = offered < room ? offered : room;
    if (taken > 0) std::memcpy(t->buffer + t->received, data, taken);
    t->received += taken;
    return taken;
}

// Called by libcurl about once a second at least: cancellation and the 10 s window for
// sending and receiving that starts once the connection is made.
int watchTransfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // A nonzero return makes libcurl abort the transfer.
    if (t->cancel != nullptr && t->cancel->load()) return 1;
    // Until a connection exists, the connect timeout set in httpGet is the limit, so no window is
    // checked here.
    if (!t->connected) {
        curl_off_t connectUs = 0;
        if (curl_easy_getinfo(t->easy, CURLINFO_CONNECT_TIME_T, &connectUs) == CURLE_OK &&
            connectUs > 0) {
            t->connected = true;
            // libcurl reports the connect time in microseconds from the start of the transfer. A
            // value of 250000 puts connectedAt a quarter of a second after `started`, however late
            // this callback notices it.
            t->connectedAt = t->started + std::chrono::microseconds(connectUs);
        }
        return 0;
    }
    return Clock::now() - t->connectedAt > std::chrono::milliseconds(kAdExchangeTimeoutMs) ? 1 : 0;
}

// The address's host, path and query on plain http with no port: what the request uses.
// Null when the address cannot be parsed or names no host.
CURLU* requestTarget(const char* address) {
    CURLU* given = curl_url();
    CURLU* target = curl_url();
    // The flags let through addresses with an unfamiliar scheme or none, since the scheme is
    // replaced anyway. An https address with port 8443 and path /a?b=1 becomes http on the same
    // host with /a?b=1; user name, password and fragment are dropped too.
    bool ok = given && target &&
              curl_url_set(given, CURLUPART_URL, address,
                           CURLU_NON_SUPPORT_SCHEME | CURLU_DEFAULT_SCHEME) == CURLUE_OK;
    char* host = nullptr;
    char* path = nullptr;
    char* query = nullptr;
    ok = ok && curl_url_get(given, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
    if (ok && curl_url_get(given, CURLUPART_PATH, &path, 0) != CURLUE_OK) path = nullptr;
    // A missing query is normal and leaves `ok` alone; null then means that none is set on the
    // target.
    if (ok && curl_url_get(given, CURLUPART_QUERY, &query, 0) != CURLUE_OK) query = nullptr;
    ok = ok && curl_url_set(target, CURLUPART_SCHEME, "http", 0) == CURLUE_OK &&
         curl_url_set(target, CURLUPART_HOST, host, 0) == CURLUE_OK &&
         curl_url_set(target, CURLUPART_PATH, path ? path : "/", 0) == CURLUE_OK &&
         (query == nullptr || curl_url_set(target, CURLUPART_QUERY, query, 0) == CURLUE_OK);
    // curl_url_set has copied the strings by now. The free and cleanup calls accept null, so this
    // one path serves success and failure alike.
    curl_free(host);
    curl_free(path);
    curl_free(query);
    curl_url_cleanup(given);
    if (!ok) {
        curl_url_cleanup(target);
        return nullptr;
    }
    return target;
}

}  // namespace

int httpGet(const char* address, unsigned char* buffer, std::size_t capacity,
            std::size_t* outLength, const std::atomic<bool>* cancel) {
    if (address == nullptr || buffer == nullptr || outLength == nullptr) return -1;
    initCurlOnce();
    CURLU* target = requestTarget(address);
    if (target == nullptr) return -1;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        curl_url_cleanup(target);
        return -1;
    }
    curl_slist* headers = nullptr;
    // A failed append returns null and leaves the old list intact, so the loop keeps the headers
    // gathered so far. Only when the first append fails is the list null, and then no request is
    // sent.
    for (const char* line : {"Accept: */*", "Accept-Language: zh-cn",
                             "Content-Type: application/x-www-form-urlencoded"}) {
        curl_slist* grown = curl_slist_append(headers, line);
        if (grown == nullptr) break;
        headers = grown;
    }

    Transfer t;
    t.buffer = buffer;
    t.capacity = capacity;
    t.cancel = cancel;
    t.easy = easy;
    bool ok = headers != nullptr;
    // One failed option keeps `ok` false for good. The remaining options are still set, but the
    // request is not made.
    auto set = [&](CURLcode c) { ok = ok && c == CURLE_OK; };
    set(curl_easy_setopt(easy, CURLOPT_CURLU, target));
    set(curl_easy_setopt(easy, CURLOPT_PORT, 80L));
    set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http"));
    set(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)));
    set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(easy, CURLOPT_USERAGENT, kAdUserAgent));
    set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers));
    set(curl_easy_setopt(easy, CURLOPT_PROXY, ""));
    set(curl_easy_setopt(easy, CURLOPT_NOPROXY, "*"));
    set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kAdConnectTimeoutMs));
    // A backstop only; the exchange window of watchTransfer ends the call first.
    set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         kAdConnectTimeoutMs + kAdExchangeTimeoutMs + 2000L));
    set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, takeBody));
    set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t));
    set(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, watchTransfer));
    set(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t));
    set(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));

    int result = -1;
    if (ok) {
        // Taken right before the transfer, because watchTransfer adds libcurl's connect time to
        // it.
        t.started = Clock::now();
        // The result code cannot be used: filling the buffer makes libcurl report a write error
        // although the bytes kept are wanted.
        curl_easy_perform(easy);  // its outcome is read from what arrived, below
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // Read again here because cancellation may come just as the transfer ends by itself.
        const bool cancelled = cancel != nullptr && cancel->load();
        // The status stays 0 when no response came, for example after a failed connection.
        // `outLength` is then left as the caller set it.
        if (status != 0 && !cancelled) {
            *outLength = t.received;
            result = 0;
        }
    }
    // The handle refers to the header list and the target without copying them, so it is released
    // before they are.
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    curl_url_cleanup(target);
    return result;
}

}  // namespace zorvik
