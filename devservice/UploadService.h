#pragma once
// The service stand-in's picture upload scripts: the locker's "/brelio/CFileIO.cgi" and the
// file-hosting service's "/brelio/CFilevaneIO.cgi". Each takes one multipart POST with the
// fields "query" (the kind), "FileInfo" and "FileName" (the picture), records it and answers
// as the test asks: 200 and close (the default), 500, a close right after the request head,
// a connection held without a reply, or 200 on a connection that stays open.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devservice/HttpServer.h"

namespace tn::devservice {

inline constexpr char kLockerUploadScript[] = "/brelio/CFileIO.cgi";
inline constexpr char kFilevaneUploadScript[] = "/brelio/CFilevaneIO.cgi";

enum class UploadReply { Ok, ServerError, CloseAfterHead, Hold, KeepOpen };

// "ok", "500", "close", "hold", "keep"; nullopt for anything else.
std::optional<UploadReply> ParseUploadReply(const std::string& word);

struct UploadRecord {
    std::string script;     // the path posted to
    std::string head;       // the request head as received
    std::string body;       // the whole body as received
    bool wellFormed = false;  // the body parsed as multipart with the three fields
    std::string query;      // the fields' values (FileInfo as its bytes: CP949)
    std::string fileInfo;
    std::string fileName;   // the FileName part's filename
    std::string fileType;   // and its Content-Type
    std::string file;       // the picture's bytes
};

class UploadService {
public:
    // Any thread.
    void setReply(UploadReply reply);
    // Each picture received is also written there as "<n>.jpg" (n from 1); empty: not kept.
    void setSaveFolder(const std::filesystem::path& folder);
    std::vector<UploadRecord> uploads() const;

    // Whether the server reads the body of this POST (false: it closes at once).
    bool acceptBody(const HttpRequest& request) const;
    // The reply when the request is one of the scripts.
    std::optional<HttpResponse> handle(const HttpRequest& request);

private:
    mutable std::mutex mutex_;
    UploadReply reply_ = UploadReply::Ok;
    std::filesystem::path saveFolder_;
    std::vector<UploadRecord> uploads_;
};

}  // namespace tn::devservice
