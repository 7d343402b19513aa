#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sondrift::services {

// One HTTP request of the token upload, made apart from sending it so that it can be checked.
struct PushRequest {
    std::string url;
    std::string method = "POST";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The upload of the device token to the push server.
//
// The server comes from the "pushServer" setting: a host ("push.example.org", with an
// optional ":port") or an "https://" address. Uploads use HTTPS with the peer and the host
// name verified; plain "http://" is accepted only for the loopback host, where nothing leaves
// the machine (local servers and tests). Without a usable setting nothing is uploaded.
class PushTokenUpload {
  public:
    // "<" + the bytes as lower-case hexadecimal digits in groups of four bytes separated by
    // single blanks + ">" (the last group shorter when the length is not a multiple of four).
    static std::string printedForm(const std::vector<std::uint8_t>& token);
    // The printed form without its angle brackets and blanks.
    static std::string hexText(const std::string& printedForm);
    // A shortened form for logs: the first eight digits and the length.
    static std::string redacted(const std::vector<std::uint8_t>& token);
    // RFC 3986 percent-encoding of everything but the unreserved characters.
    static std::string percentEncode(const std::string& text);

    // The base address ("https://host[:port]") of a "pushServer" setting, or nothing with the
    // reason in *error.
    static std::optional<std::string> serverBase(const std::string& setting, std::string* error);

    // The request of the upload: POST to "/push/savetoken/" with the query keys
    // "device_token" (the hexadecimal text), "device_type" ("ios") and "channels_id" (1); the
    // body "token=" + the printed form; "Content-Length" its length in decimal.
    static std::optional<PushRequest> makeRequest(const std::string& serverSetting,
                                                  const std::vector<std::uint8_t>& token,
                                                  std::string* error = nullptr);

    // Sends the request on a background queue (with time-outs, no redirects) and logs the
    // answer's status. `done` (optional) gets the HTTP status (0 when none came) and the
    // error text, posted to the main queue.
    static void send(PushRequest request,
                     std::function<void(long status, const std::string& error)> done = {});
};

}  // namespace sondrift::services
