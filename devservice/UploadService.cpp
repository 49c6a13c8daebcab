/*
 * Takes picture uploads posted to two script paths, records what arrived and answers in a way
 * chosen beforehand. The chosen mode is consulted twice: once to decide whether the body is read
 * at all, and again after the upload has been parsed. One mutex guards the mode, the save folder
 * and the records, so the mode can be changed while requests are served.
 */
#include "devservice/UploadService.h"

#include <fstream>

#include "devservice/Multipart.h"

namespace tn::devservice {

namespace {

bool isScript(const std::string& path) { return path == kLockerUploadScript || path == kFilevaneUploadScript; }

}  // namespace

std::optional<UploadReply> ParseUploadReply(const std::string& word) {
    if (word == "ok") return UploadReply::Ok;
    if (word == "500") return UploadReply::ServerError;
    if (word == "close") return UploadReply::CloseAfterHead;
    if (word == "hold") return UploadReply::Hold;
    if (word == "keep") return UploadReply::KeepOpen;
    return std::nullopt;
}

void UploadService::setReply(UploadReply reply) {
    std::lock_guard lock(mutex_);
    reply_ = reply;
}

void UploadService::setSaveFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    saveFolder_ = folder;
}

std::vector<UploadRecord> UploadService::uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

bool UploadService::acceptBody(const HttpRequest& r) const {
    std::lock_guard lock(mutex_);
    // Paths other than the two scripts are let through whatever the mode.
    return !(isScript(r.path) && reply_ == UploadReply::CloseAfterHead);
}

std::optional<HttpResponse> UploadService::handle(const HttpRequest& r) {
    if (!isScript(r.path)) return std::nullopt;
    if (r.method != "POST") return HttpResponse{405, "text/plain", "only POST\n"};

    UploadRecord rec;
    rec.script = r.path;
    rec.head = r.head;
    rec.body = r.body;
    // A body that does not parse is still recorded, with its head and raw bytes but no fields.
    if (const auto parts = ParseMultipart(r.body, MultipartBoundary(r.header("Content-Type")))) {
        bool query = false, info = false, file = false;
        // If a field comes twice the last one wins. A field may be empty: wellFormed asks for its
        // presence, not its content.
        for (const auto& p : *parts) {
            if (p.name == "query") {
                rec.query = p.data;
                query = true;
            } else if (p.name == "FileInfo") {
                rec.fileInfo = p.data;
                info = true;
            } else if (p.name == "FileName") {
                rec.fileName = p.fileName;
                rec.fileType = p.contentType;
                rec.file = p.data;
                file = true;
            }
        }
        rec.wellFormed = query && info && file;
    }

    UploadReply reply;
    {
        std::lock_guard lock(mutex_);
        uploads_.push_back(rec);
        reply = reply_;
        if (!saveFolder_.empty() && rec.wellFormed) {
            // The number is the record's place among the uploads, malformed ones included: a bad
            // upload followed by a good one leaves just "2.jpg". Holding the lock since push_back
            // keeps two threads from getting the same number.
            const auto path = saveFolder_ / (std::to_string(uploads_.size()) + ".jpg");
            std::ofstream(path, std::ios::binary).write(rec.file.data(), static_cast<std::streamsize>(rec.file.size()));
        }
    }
    HttpResponse resp{rec.wellFormed ? 200 : 400, "text/plain", rec.wellFormed ? "OK\n" : "bad upload\n"};
    // The 500 replaces the whole reply, even for a malformed upload; the two modes below set a
    // flag and keep the 200 or 400.
    if (reply == UploadReply::ServerError) resp = {500, "text/plain", "server error\n"};
    if (reply == UploadReply::Hold) resp.sendReply = false;
    if (reply == UploadReply::KeepOpen) resp.keepOpen = true;
    return resp;
}

}  // namespace tn::devservice
