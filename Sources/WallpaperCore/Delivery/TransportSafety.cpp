#include "WallpaperCore/Delivery/TransportSafety.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vividra::transportSafety {

namespace {

constexpr long maximumRedirects = 16;

// Whether curl may send a plain-HTTP request through a proxy: it takes one for "http"
// addresses from "http_proxy" (lower case only), else "all_proxy" or "ALL_PROXY".
bool environmentProxiesPlainHTTP() {
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// 127.0.0.0/8, ::1, and 127.0.0.0/8 mapped into IPv6.
bool isLoopback(const curl_sockaddr& address) {
    if (address.family == AF_INET && address.addrlen >= sizeof(sockaddr_in)) {
        sockaddr_in ipv4{};
        std::memcpy(&ipv4, &address.addr, sizeof ipv4);
        return (ntohl(ipv4.sin_addr.s_addr) >> 24) == 127;
    }
    if (address.family == AF_INET6 && address.addrlen >= sizeof(sockaddr_in6)) {
        sockaddr_in6 ipv6{};
        std::memcpy(&ipv6, &address.addr, sizeof ipv6);
        if (IN6_IS_ADDR_LOOPBACK(&ipv6.sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&ipv6.sin6_addr) && ipv6.sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// Unencrypted HTTP only to a loopback address, for the first request and every redirect
// (the effective address is the one being connected for), and never through a proxy.
curl_socket_t openSocket(void* context, curlsocktype /*purpose*/, curl_sockaddr* address) {
    auto& guard = *static_cast<Guard*>(context);
    const char* current = nullptr;
    curl_easy_getinfo(guard.easy, CURLINFO_EFFECTIVE_URL, &current);
    const bool unencrypted = current == nullptr || !hasPrefixIgnoringCase(current, "https:");
    if (unencrypted && (guard.plainHTTPMayUseProxy || !isLoopback(*address))) {
        guard.refusedUnencrypted = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::ranges::equal(text.substr(0, prefix.size()), prefix, [](char a, char b) {
               const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
               return lower(a) == lower(b);
           });
}

void apply(Guard& guard, const std::string& url, const std::optional<std::filesystem::path>& certificateAuthorities) {
    CURL* easy = guard.easy;
    // A request that starts plain uses no proxy at all (an empty proxy also keeps curl
    // from the environment's), so the loopback rule judges the address the request is
    // really for. An https request uses the user's proxy; a plain redirect of it is
    // refused when a proxy could carry it (see openSocket).
    if (hasPrefixIgnoringCase(url, "https:")) {
        guard.plainHTTPMayUseProxy = environmentProxiesPlainHTTP();
    } else {
        setOption(easy, CURLOPT_PROXY, "");
    }
    setOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setOption(easy, CURLOPT_FOLLOWLOCATION, 1L);
    setOption(easy, CURLOPT_MAXREDIRS, maximumRedirects);
    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    setOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (certificateAuthorities) {
        setOption(easy, CURLOPT_CAINFO, certificateAuthorities->c_str());
        setOption(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    setOption(easy, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    setOption(easy, CURLOPT_OPENSOCKETDATA, static_cast<void*>(&guard));
}

void initialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl cannot start");
    });
}

}  // namespace vividra::transportSafety
