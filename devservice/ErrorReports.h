#pragma once
// The maker's error-log service: takes the error reports the setup program and the starter
// POST to "/MakeLogIns.php" and records each one (headers, body and form fields), answering
// "OK".

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devservice/HttpServer.h"
#include "devservice/Multipart.h"

namespace tn::devservice {

struct ErrorReportRecord {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The form's fields in order; empty when the body is not a form of the announced boundary.
    std::vector<FormPart> fields;

    // The first field of that name.
    std::optional<std::string> field(std::string_view name) const;
};

class ErrorReports {
public:
    // The reply to a request of "/MakeLogIns.php" (405 unless a POST), or nullopt for any other
    // path. Any thread.
    std::optional<HttpResponse> handle(const HttpRequest& request);
    // What came in, oldest first. Any thread.
    std::vector<ErrorReportRecord> reports() const;

private:
    mutable std::mutex mutex_;
    std::vector<ErrorReportRecord> reports_;
};

}  // namespace tn::devservice
