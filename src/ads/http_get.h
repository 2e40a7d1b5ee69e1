#pragma once
// One HTTP GET of the advertisement page, on libcurl, always the same request:
//   - HTTP/1.0, method GET, plain http to port 80 of the address's host whatever scheme or
//     port the address names (only the host, path and query are taken from it);
//   - user agent kAdUserAgent, header lines "Accept: */*", "Accept-Language: zh-cn" and
//     "Content-Type: application/x-www-form-urlencoded", no body;
//   - a direct connection (no proxy, whatever the environment says), no redirect followed,
//     the response status not examined;
//   - time-outs of 10000 ms for connecting, and for sending the request and receiving the
//     response: the connection must be made within 10 s, and once connected the request
//     must be sent and the whole response received within a further 10 s, so a server
//     that stalls or trickles ends the call about 10 s after connecting (checked about
//     once a second). Sending a request of a few hundred bytes cannot stall on its own, so
//     the send and receive limits share that one 10 s window.
// The body goes into `buffer`, never beyond `capacity` bytes; a longer body is cut there.
//
// Returns 0 with the bytes received in *outLength once a response has begun (also when
// it was cut by the capacity, a time-out or a broken connection, and when it is empty);
// -1 when an argument is missing, the address cannot be parsed, or no response came
// (no connection, time-out before the response, `cancel` raised).
// Threads: any thread but the GUI thread (it blocks up to ~20 s). `cancel`, when given,
// is polled about once a second and ends the call early.
#include <atomic>
#include <cstddef>

namespace zorvik {

inline constexpr const char* kAdUserAgent =
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; Trident/4.0; TCO_20091030171438; "
    ".NET CLR 2.0.50727; .NET CLR 1.1.4322; CIBA; WWTClient2; MAXTHON 2.0)";
inline constexpr long kAdConnectTimeoutMs = 10000;
inline constexpr long kAdExchangeTimeoutMs = 10000;  // send and receive, after connecting

int httpGet(const char* address, unsigned char* buffer, std::size_t capacity,
            std::size_t* outLength, const std::atomic<bool>* cancel = nullptr);

}  // namespace zorvik
