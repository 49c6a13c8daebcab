/*
 * Each file stream gets a row that points at its connection, and finish is the one place where a
 * row ends and lets that pointer go. Server events add and end rows, while Refresh measures the
 * live ones and trims the list. A null connection marks a row that is over, so later events pass
 * it by.
 */
#include "sharing/UploadList.h"

#include <algorithm>
#include <vector>

#include "sharing/RowOrder.h"

namespace tn::sharing {

std::string ServedFileName(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

void UploadList::finish(UploadRow& row, UploadRow::State state) {
    row.state = state;
    row.connection = nullptr;
    if (state == UploadRow::State::Done) ++completed_;
    if (view) view->uploadChanged(row);
}

void UploadList::StreamStarted(MtpConnection& conn) {
    // A new stream on the same connection ends its earlier row as done, even when no row follows
    // because the new stream is no file.
    for (auto& row : rows_)
        if (row->connection == &conn) finish(*row, UploadRow::State::Done);
    if (conn.kind != kMtpFile) return;
    auto row = std::make_unique<UploadRow>();
    row->name = ServedFileName(conn.path);
    row->user = conn.user;
    row->path = conn.path;
    row->connection = &conn;
    rows_.push_back(std::move(row));
    if (view) view->uploadAdded(*rows_.back());
}

void UploadList::Closing(MtpConnection& conn) {
    bool last = true;
    // Position and size describe the current stream, so only the newest row can count as whole; an
    // empty file, 0 of 0, counts too.
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
        UploadRow& row = **it;
        if (row.connection != &conn) continue;
        const bool whole = last && conn.kind == kMtpFile && conn.position == conn.fileSize;
        finish(row, whole ? UploadRow::State::Done : UploadRow::State::Ended);
        last = false;
    }
}

void UploadList::ServerStopped() {
    for (auto& row : rows_)
        if (row->connection) finish(*row, UploadRow::State::Ended);
}

void UploadList::Refresh(uint32_t now) {
    for (auto& p : rows_) {
        UploadRow& row = *p;
        if (row.Finished() || !row.connection) continue;
        // Asked before the pointer is followed, since the connection may be gone by now.
        if (!server_.isConnectionAlive(row.connection)) {
            finish(row, UploadRow::State::Ended);
            continue;
        }
        const MtpConnection& c = *row.connection;
        // An empty file has nothing to measure; its row stays as it is until the connection ends.
        if (c.fileSize == 0) continue;
        // Whole seconds, at least 1 to avoid dividing by zero: 524,288 bytes after 4,500 ms give
        // 512 / 4 = 128 KB/s.
        uint32_t seconds = (now - c.created) / 1000;
        if (seconds == 0) seconds = 1;
        const double speed = static_cast<double>(c.bytesSent) / 1024.0 / seconds;
        if (speed <= 0) continue;
        row.measured = true;
        row.speedKBs = speed;
        row.percent = static_cast<double>(c.position) * 100.0 / static_cast<double>(c.fileSize);
        row.state = UploadRow::State::Progress;
        if (view) view->uploadChanged(row);
    }
    if (rows_.size() <= kMaxRows) return;
    // Past the limit every finished row goes at once; running rows stay, even if they alone exceed
    // it.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if ((*it)->Finished())
            it = remove(it);
        else
            ++it;
    }
}

std::list<std::unique_ptr<UploadRow>>::iterator UploadList::remove(std::list<std::unique_ptr<UploadRow>>::iterator it) {
    if (view) view->uploadRemoving(**it);
    return rows_.erase(it);
}

void UploadList::SetOrder(const std::vector<UploadRow*>& order) { ReorderRows(rows_, order); }

void UploadList::Delete(UploadRow* row) {
    auto it = std::find_if(rows_.begin(), rows_.end(), [row](const auto& r) { return r.get() == row; });
    if (it == rows_.end()) return;
    // Closing reports the row's end first (a whole file counts as a completed upload).
    if (row->connection) server_.closeConnection(row->connection);
    // Closing ends rows but erases none, so the iterator still holds.
    remove(it);
}

}  // namespace tn::sharing
