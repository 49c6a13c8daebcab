/*
 * Records each POST to the error-log path under a lock, form or not, and returns nullopt for other
 * paths so that the caller can try its next handler.
 */
#include "devservice/ErrorReports.h"

#include "shell/ServiceEndpoints.h"

namespace tn::devservice {

std::optional<std::string> ErrorReportRecord::field(std::string_view name) const {
    for (const auto& part : fields)
        if (part.name == name) return part.data;
    return std::nullopt;
}

std::optional<HttpResponse> ErrorReports::handle(const HttpRequest& request) {
    if (request.path != service::kMakerLogPath) return std::nullopt;
    if (request.method != "POST") return HttpResponse{405, "text/plain", "only POST\n"};
    ErrorReportRecord record;
    record.headers = request.headers;
    record.body = request.body;
    // A body that does not parse leaves fields empty, but the report is still stored and answered
    // with OK; the raw body shows what came. Parsing happens before the lock is taken.
    if (auto parts = ParseMultipart(request.body, MultipartBoundary(request.header("Content-Type"))))
        record.fields = std::move(*parts);
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(record));
    return HttpResponse{200, "text/plain", "OK"};
}

std::vector<ErrorReportRecord> ErrorReports::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

}  // namespace tn::devservice
