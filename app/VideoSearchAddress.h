#pragma once

// The video site's search page for a text: the address that the recognition result, history
// and top-ten screens hand to the web view (WebViewController::setUrl) when the user asks to
// find a song on the video site.
//
//   videoSearchAddress("AC/DC & Queen #1 café")
//     → "https://www.youtube.com/results?search_query=AC%2FDC%20%26%20Queen%20%231%20caf%C3%A9"
//
// The host is the setting "videoSearchHost" (WebSites); the path "/results" and the query key
// "search_query" are the video site's. The whole text is percent-encoded as UTF-8 (every byte
// except letters, digits, "-", ".", "_" and "~"), so blanks become "%20" and "&", "#", "/" or
// any other character cannot change the address. Any thread.

#include <optional>
#include <string>

namespace sondrift::app {

// Nothing when the configured host is not a public http or https address (the web view then
// shows nothing).
std::optional<std::string> videoSearchAddress(const std::string& searchText);

}  // namespace sondrift::app
