#pragma once
// The transfer page's upload rows without their window: one row for each file a peer fetches
// with a file request (library and web transfers get none), its progress read from the live
// connection on the server's 2,000 ms refresh, and how it ended. The page hands the server's
// events in and draws the rows; the numbers stay numbers here (speed, percent, state) and the
// window says them in words.
//
// A row holds its connection only while the connection lives: the closing event and the
// server's stop release it, so a later connection at the same address is never read as it.
// UI thread (the server's loop thread) only.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "sharing/MtpServer.h"

namespace tn::sharing {

struct UploadRow {
    enum class State {
        Sending,   // "전송중": streaming began, nothing measured yet
        Progress,  // "n.nn% 보냄"
        Done,      // "완료": the whole file was sent
        Ended,     // "종료": the connection ended before that
    };

    std::string name;  // column 0: the file name of the path
    std::string user;  // column 3
    std::string path;  // column 4
    State state = State::Sending;
    bool measured = false;  // a speed was measured (column 1 shows "0.0 KB/초" until then)
    double speedKBs = 0;    // KB a second since the connection was accepted
    double percent = 0;     // of the file sent
    MtpConnection* connection = nullptr;  // until it closes
    uint64_t viewId = 0;    // what the window keeps for the row

    bool Finished() const { return state == State::Done || state == State::Ended; }
};

// What the window shows of the rows; every call on the UI thread, the defaults do nothing.
class UploadView {
public:
    virtual ~UploadView() = default;
    virtual void uploadAdded(UploadRow& row) { (void)row; }
    virtual void uploadChanged(UploadRow& row) { (void)row; }
    // The row goes right after the call.
    virtual void uploadRemoving(UploadRow& row) { (void)row; }
};

class UploadList {
public:
    // Above this many rows the refresh drops every finished row.
    static constexpr size_t kMaxRows = 1000;

    explicit UploadList(MtpServer& server) : server_(server) {}
    UploadList(const UploadList&) = delete;
    UploadList& operator=(const UploadList&) = delete;

    UploadView* view = nullptr;

    // ---- the server's events
    // A file is open and streams: a row for a file request. A row that still holds this
    // connection had its file sent whole, since the server takes the next request only then.
    void StreamStarted(MtpConnection& conn);
    // The connection closes: its last row is "완료" when every byte of the file was sent
    // (counted), else "종료"; any other row it still held is "종료".
    void Closing(MtpConnection& conn);
    // The server stopped without closing events: every row still holding a connection ends.
    void ServerStopped();

    // The 2,000 ms refresh (after the server's idle sweep), at tick `now`: speed and percent of
    // every live row, "종료" for a row whose connection is gone; then, above kMaxRows rows,
    // every finished row goes.
    void Refresh(uint32_t now);

    // Removes a row, closing its connection first when it still lives.
    void Delete(UploadRow* row);
    // Puts the rows in this order (the window sorted them); anything but a permutation of the
    // rows changes nothing.
    void SetOrder(const std::vector<UploadRow*>& order);

    const std::list<std::unique_ptr<UploadRow>>& rows() const { return rows_; }
    int completedUploads() const { return completed_; }

private:
    void finish(UploadRow& row, UploadRow::State state);
    // Tells the view, then erases; the next row.
    std::list<std::unique_ptr<UploadRow>>::iterator remove(std::list<std::unique_ptr<UploadRow>>::iterator it);

    MtpServer& server_;
    std::list<std::unique_ptr<UploadRow>> rows_;
    int completed_ = 0;
};

// The file name of a served path: after its last "/" or "\".
std::string ServedFileName(const std::string& path);

}  // namespace tn::sharing
