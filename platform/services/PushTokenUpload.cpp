/*
 * Turns the "pushServer" setting and a device token into one POST and sends it. serverBase reduces
 * the setting to a scheme, a host and an optional port, and makeRequest puts the token in the
 * query as hexadecimal and in the body in printed form. send runs the transfer with libcurl on a
 * background queue and posts the outcome to the main queue. Only the host of the address is
 * logged, since the query carries the token.
 */
#include "platform/services/PushTokenUpload.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <mutex>

#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/services/ServiceRecord.h"

namespace sondrift::services {
namespace {

bool isLoopbackHost(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// Host names, IPv4 addresses and the bracketed IPv6 loopback, with an optional port.
bool splitHostPort(const std::string& text, std::string& host, std::string& port) {
    if (text.empty()) return false;
    std::size_t colon;
    // The only bracketed host taken is "[::1]", followed by nothing or a colon: "[::1]:8080"
    // passes, while "[::1]x" fails.
    if (text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string::npos) return false;
        host = text.substr(0, close + 1);
        if (host != "[::1]") return false;
        colon = close + 1;
        if (colon < text.size() && text[colon] != ':') return false;
    } else {
        // Without a colon, find gives npos and the whole text is the host; a path such as
        // "host/push" then fails the character check.
        colon = text.find(':');
        host = text.substr(0, colon);
        if (host.empty()) return false;
        for (char c : host)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    }
    port.clear();
    if (colon < text.size()) {
        port = text.substr(colon + 1);
        // Five digits at most keep stoi in range; "0" and values such as "70000" are then refused.
        if (port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        if (std::stoi(port) == 0 || std::stoi(port) > 65535) return false;
    }
    return true;
}

// Taking every byte keeps libcurl reading while the answer body is thrown away.
size_t discardAnswer(char*, size_t size, size_t count, void*) {
    return size * count;
}

// curl_global_init is not thread-safe, so it runs once here, before any handle is made on the
// background queue.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string hostOf(const std::string& url) {
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    return url.substr(start, url.find('/', start) - start);
}

}  // namespace

// Example: bytes 01 23 45 67 89 give "<01234567 89>", and an empty token gives "<>".
std::string PushTokenUpload::printedForm(const std::vector<std::uint8_t>& token) {
    static const char* kDigits = "0123456789abcdef";
    std::string text = "<";
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (i > 0 && i % 4 == 0) text += ' ';
        text += kDigits[token[i] >> 4];
        text += kDigits[token[i] & 15];
    }
    text += '>';
    return text;
}

// Drops one leading "<", one trailing ">" and every blank, so "<01234567 89>" becomes
// "0123456789".
std::string PushTokenUpload::hexText(const std::string& printed) {
    std::string text = printed;
    if (!text.empty() && text.front() == '<') text.erase(0, 1);
    if (!text.empty() && text.back() == '>') text.pop_back();
    std::string hex;
    for (char c : text)
        if (c != ' ') hex += c;
    return hex;
}

std::string PushTokenUpload::redacted(const std::vector<std::uint8_t>& token) {
    std::string hex = hexText(printedForm(token));
    // Eight digits are the first four bytes; for a shorter token, substr stops at the end.
    return "<" + hex.substr(0, 8) + "… (" + std::to_string(token.size()) + " bytes)>";
}

std::string PushTokenUpload::percentEncode(const std::string& text) {
    static const char* kDigits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Every other byte, including each byte of a multi-byte UTF-8 character, becomes "%" and
        // two upper-case digits; a blank, for example, becomes "%20".
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

std::optional<std::string> PushTokenUpload::serverBase(const std::string& setting,
                                                       std::string* error) {
    auto fail = [&](const std::string& reason) -> std::optional<std::string> {
        if (error) *error = reason;
        return std::nullopt;
    };
    std::string rest = setting;
    std::string scheme = "https";
    if (auto at = rest.find("://"); at != std::string::npos) {
        scheme = rest.substr(0, at);
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        rest = rest.substr(at + 3);
    }
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string host, port;
    if (!splitHostPort(rest, host, port)) return fail("the push server setting is not a host");
    if (scheme == "http") {
        if (!isLoopbackHost(host)) return fail("the push server must be reached over HTTPS");
    } else if (scheme != "https") {
        return fail("the push server must be reached over HTTPS");
    }
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::optional<PushRequest> PushTokenUpload::makeRequest(const std::string& serverSetting,
                                                        const std::vector<std::uint8_t>& token,
                                                        std::string* error) {
    auto base = serverBase(serverSetting, error);
    if (!base) return std::nullopt;
    std::string printed = printedForm(token);
    PushRequest request;
    request.url = *base + "/push/savetoken/?device_token=" + percentEncode(hexText(printed)) +
                  "&device_type=ios&channels_id=1";
    request.method = "POST";
    request.body = "token=" + printed;
    // Example: the 5-byte token above makes the body "token=<01234567 89>", so Content-Length is
    // "19".
    char length[32];
    std::snprintf(length, sizeof length, "%lu", static_cast<unsigned long>(request.body.size()));
    request.headers.emplace_back("Content-Length", length);
    return request;
}

void PushTokenUpload::send(PushRequest request,
                           std::function<void(long status, const std::string& error)> done) {
    // Recorded on the caller's thread before queuing, whatever the transfer's outcome.
    ServiceRecord::record("push.upload");
    initialiseCurlOnce();
    core::DispatchQueue::global(core::DispatchQueue::Priority::Background)
        ->async([request = std::move(request), done = std::move(done)] {
            long status = 0;
            std::string error;
            CURL* curl = curl_easy_init();
            if (!curl) {
                error = "the HTTP client could not be made";
            } else {
                char errorBuffer[CURL_ERROR_SIZE] = {0};
                struct curl_slist* headers = nullptr;
                for (const auto& [name, value] : request.headers)
                    headers = curl_slist_append(headers, (name + ": " + value).c_str());
                // No "Expect: 100-continue" round trip for a small body.
                headers = curl_slist_append(headers, "Expect:");
                bool loopbackHttp = request.url.rfind("http://", 0) == 0;
                curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
                curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, loopbackHttp ? "http" : "https");
                curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
                curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
                // No redirects, and no signals for time-outs on a pool thread; 10 s to connect and
                // 30 s in all.
                curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
                curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
                curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
                curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
                curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE,
                                 static_cast<long>(request.body.size()));
                curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardAnswer);
                curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
                // Status stays 0 on a transport failure, while any answered code, 500 included,
                // leaves error empty.
                CURLcode result = curl_easy_perform(curl);
                if (result == CURLE_OK) {
                    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
                } else {
                    error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
                }
                curl_slist_free_all(headers);
                curl_easy_cleanup(curl);
            }
            // The address holds the token, so only its host is logged.
            if (error.empty())
                core::logLine("Push token upload to %s: HTTP %ld", hostOf(request.url).c_str(),
                              status);
            else
                core::logLine("Push token upload to %s failed: %s", hostOf(request.url).c_str(),
                              error.c_str());
            // Posted with copies of status and error; nothing is posted when there is no callback.
            if (done) core::MainQueue::async([done, status, error] { done(status, error); });
        });
}

}  // namespace sondrift::services
