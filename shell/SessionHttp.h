#pragma once
// A GET that also reports the reply's status, for the gate: its reply becomes the peer list,
// so an error page must never be read as one. Other requests use HttpGetText (CHTTPGet.h).

#include <string>
#include <string_view>

namespace tn {

struct HttpReply {
    int status = 0;    // 0 when no whole reply came
    std::string body;  // empty unless a whole reply came
    bool ok() const { return status >= 200 && status < 300 && !body.empty(); }
};

// Fetches url like HttpGetText (blanks sent as "%20", the service port, the same time-outs and
// size limits) and keeps the status of the reply's status line.
HttpReply HttpGetReply(std::string_view url);

}  // namespace tn
