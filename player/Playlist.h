#pragma once
// The player's playlist without its window: rows in order, each with four texts (name, status,
// path, file id), an image, a state image (the check mark), a selection flag and a drag mark.
// A row is a PlaylistEntry whose address stays the same for its life, so the transfer page and
// the downloads keep it as an opaque handle (sharing/TDownload.h).
//
// Changes are reported to one observer (the window's model); changes made between BeginUpdate
// and EndUpdate reach it inside one pair of beginUpdate/endUpdate calls. A row about to go is
// first handed to the deletion handler (the player's row-deletion step), then removed.
//
// Texts are program texts (CP949); the path keeps "/" and is compared byte for byte.
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tn::player {
class Playlist;
}

namespace tn::sharing {

class PlaylistEntry {
public:
    enum Column { kName = 0, kStatus = 1, kPath = 2, kFileId = 3, kColumns = 4 };

    const std::string& Text(int column) const { return texts_[column]; }
    const std::string& Name() const { return texts_[kName]; }
    const std::string& Status() const { return texts_[kStatus]; }
    const std::string& Path() const { return texts_[kPath]; }
    const std::string& FileId() const { return texts_[kFileId]; }
    int Image() const { return image_; }
    int StateImage() const { return stateImage_; }
    bool Selected() const { return selected_; }
    bool Marked() const { return marked_; }

    // What the window keeps for the row (its model row); the playlist never reads it.
    uint64_t viewId = 0;

private:
    friend class tn::player::Playlist;
    std::string texts_[kColumns];
    int image_ = 0;
    int stateImage_ = 0;
    bool selected_ = false;
    bool marked_ = false;
    const tn::player::Playlist* owner_ = nullptr;
    mutable int position_ = -1;
};

}  // namespace tn::sharing

namespace tn::player {

using sharing::PlaylistEntry;

class PlaylistObserver {
public:
    virtual ~PlaylistObserver() = default;
    virtual void beginUpdate() {}
    virtual void endUpdate() {}
    virtual void entryInserted(PlaylistEntry* entry, int position) { (void)entry; (void)position; }
    // The row has left the order; it is freed right after the call.
    virtual void entryRemoved(PlaylistEntry* entry) { (void)entry; }
    // Rows changed places (sort, drag); the set of rows is the same.
    virtual void entriesReordered() {}
    // Texts or images of the row changed.
    virtual void entryChanged(PlaylistEntry* entry) { (void)entry; }
    // Selection flags changed (state images are reported by entryChanged).
    virtual void selectionChanged() {}
};

class Playlist {
public:
    // The image of the row that plays or would play next.
    static constexpr int kImageCurrent = 2;

    Playlist() = default;
    Playlist(const Playlist&) = delete;
    Playlist& operator=(const Playlist&) = delete;
    ~Playlist();

    void setObserver(PlaylistObserver* observer) { observer_ = observer; }
    // Runs for each row before it is removed, with the row still in place.
    void setDeletionHandler(std::function<void(PlaylistEntry*)> handler) { onDeleting_ = std::move(handler); }

    // ---- rows
    int Count() const { return static_cast<int>(rows_.size()); }
    bool Empty() const { return rows_.empty(); }
    PlaylistEntry* At(int position) const;
    PlaylistEntry* Top() const { return At(0); }
    PlaylistEntry* Last() const { return At(Count() - 1); }
    // -1 for a row not in this list (or null).
    int IndexOf(const PlaylistEntry* entry) const;
    bool Contains(const PlaylistEntry* entry) const { return IndexOf(entry) >= 0; }
    PlaylistEntry* Next(const PlaylistEntry* entry) const { return At(IndexOf(entry) + 1); }
    PlaylistEntry* Previous(const PlaylistEntry* entry) const;
    const std::vector<std::unique_ptr<PlaylistEntry>>& Rows() const { return rows_; }

    PlaylistEntry* Append(std::string name, std::string status, std::string path, std::string fileId, int image);
    // Runs the deletion handler, then removes the row. Unknown rows are ignored.
    void Delete(PlaylistEntry* entry);

    // The first row with the current image, or null. Cheap: the timer and every removal ask.
    PlaylistEntry* FirstCurrent() const;

    // The first or last row whose name and status are these.
    PlaylistEntry* FindFirst(std::string_view name, std::string_view status) const;
    PlaylistEntry* FindLast(std::string_view name, std::string_view status) const;

    void SetText(PlaylistEntry* entry, int column, std::string text);
    void SetImage(PlaylistEntry* entry, int image);
    void SetStateImage(PlaylistEntry* entry, int stateImage);

    // ---- selection and drag marks
    void SetSelected(PlaylistEntry* entry, bool selected);
    // Exactly these rows selected, in this order of selection.
    void SetSelection(const std::vector<PlaylistEntry*>& entries);
    // In list order.
    std::vector<PlaylistEntry*> Selected() const;
    // The row selected first of those selected now (the order SetSelected and SetSelection
    // selected them in), or null.
    PlaylistEntry* FirstSelected() const;
    void SetMarked(PlaylistEntry* entry, bool marked) { entry->marked_ = marked; }

    // ---- order
    // The selected rows, keeping their order, before every other row or after every other row.
    void MoveSelectedToTop();
    void MoveSelectedToEnd();
    // Orders the rows by one column's bytes; rows with equal texts keep their order.
    void SortBy(int column, bool ascending = true);

    // ---- batched reports (nested pairs count)
    void BeginUpdate();
    void EndUpdate();

private:
    void changed(PlaylistEntry* entry);
    void moveSelected(bool toTop);
    void renumber() const;

    std::vector<std::unique_ptr<PlaylistEntry>> rows_;
    PlaylistObserver* observer_ = nullptr;
    std::function<void(PlaylistEntry*)> onDeleting_;
    int updateDepth_ = 0;
    bool selectionDirty_ = false;
    std::vector<PlaylistEntry*> selectionOrder_;  // the selected rows as they were selected
    // The rows' positions are renumbered lazily after a change of order.
    mutable bool positionsStale_ = false;
    // Rows with the current image, and the first of them once looked up.
    int currentCount_ = 0;
    mutable PlaylistEntry* firstCurrent_ = nullptr;
};

}  // namespace tn::player
