/*
 * Keeps the rows in a vector of owning pointers, so sorting and moving rows never changes an
 * entry's address. Methods that take an entry for a change first check through IndexOf that it
 * belongs to this list, drop calls that would change nothing, and then tell the observer.
 * Positions and the first current row are caches: changes of order invalidate them, and the next
 * lookup rebuilds them. Selection reports wait in selectionDirty_ while an update is open.
 */
#include "player/Playlist.h"

#include <algorithm>

namespace tn::player {

Playlist::~Playlist() {
    // No handler and no observer while the list goes: both may be gone already.
    for (auto& row : rows_) row->owner_ = nullptr;
}

PlaylistEntry* Playlist::At(int position) const {
    if (position < 0 || position >= Count()) return nullptr;
    return rows_[static_cast<size_t>(position)].get();
}

void Playlist::renumber() const {
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->position_ = static_cast<int>(i);
    positionsStale_ = false;
}

// Membership is decided by the entry's owner pointer, so no search is needed. The entry is
// dereferenced for this and must still be alive.
int Playlist::IndexOf(const PlaylistEntry* entry) const {
    if (!entry || entry->owner_ != this) return -1;
    if (positionsStale_) renumber();
    return entry->position_;
}

PlaylistEntry* Playlist::Previous(const PlaylistEntry* entry) const {
    const int i = IndexOf(entry);
    return i > 0 ? At(i - 1) : nullptr;
}

PlaylistEntry* Playlist::Append(std::string name, std::string status, std::string path, std::string fileId,
                                int image) {
    auto row = std::make_unique<PlaylistEntry>();
    row->texts_[PlaylistEntry::kName] = std::move(name);
    row->texts_[PlaylistEntry::kStatus] = std::move(status);
    row->texts_[PlaylistEntry::kPath] = std::move(path);
    row->texts_[PlaylistEntry::kFileId] = std::move(fileId);
    row->image_ = image;
    // The new row goes last, so it can be the first current one only if there was none before.
    // Otherwise the cached pointer stays as it was.
    if (image == kImageCurrent && currentCount_++ == 0) firstCurrent_ = row.get();
    row->owner_ = this;
    row->position_ = Count();
    PlaylistEntry* added = row.get();
    rows_.push_back(std::move(row));
    if (observer_) observer_->entryInserted(added, added->position_);
    return added;
}

void Playlist::Delete(PlaylistEntry* entry) {
    // This check keeps the handler from running for foreign rows; the second lookup below also
    // covers a handler that deleted the row itself.
    if (IndexOf(entry) < 0) return;
    if (onDeleting_) onDeleting_(entry);
    // The handler may have moved rows; look the row up again.
    const int i = IndexOf(entry);
    if (i < 0) return;
    if (entry->selected_) {
        selectionDirty_ = true;
        std::erase(selectionOrder_, entry);
    }
    if (entry->image_ == kImageCurrent) {
        --currentCount_;
        // Another current row may remain, so only the cache is cleared and FirstCurrent searches
        // again when asked.
        firstCurrent_ = nullptr;
    }
    std::unique_ptr<PlaylistEntry> row = std::move(rows_[static_cast<size_t>(i)]);
    rows_.erase(rows_.begin() + i);
    row->owner_ = nullptr;
    // Removing the last row shifts no other. With five rows, removing index 4 leaves a count of 4
    // and the positions stay valid, while removing index 2 makes them stale.
    if (i != Count()) positionsStale_ = true;
    if (observer_) observer_->entryRemoved(row.get());
    if (updateDepth_ == 0 && selectionDirty_) {
        selectionDirty_ = false;
        if (observer_) observer_->selectionChanged();
    }
}

PlaylistEntry* Playlist::FindFirst(std::string_view name, std::string_view status) const {
    for (const auto& r : rows_)
        if (r->Name() == name && r->Status() == status) return r.get();
    return nullptr;
}

PlaylistEntry* Playlist::FindLast(std::string_view name, std::string_view status) const {
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
        if ((*it)->Name() == name && (*it)->Status() == status) return it->get();
    return nullptr;
}

void Playlist::changed(PlaylistEntry* entry) {
    if (observer_) observer_->entryChanged(entry);
}

void Playlist::SetText(PlaylistEntry* entry, int column, std::string text) {
    if (IndexOf(entry) < 0 || column < 0 || column >= PlaylistEntry::kColumns) return;
    if (entry->texts_[column] == text) return;
    entry->texts_[column] = std::move(text);
    changed(entry);
}

void Playlist::SetImage(PlaylistEntry* entry, int image) {
    if (IndexOf(entry) < 0 || entry->image_ == image) return;
    if (entry->image_ == kImageCurrent || image == kImageCurrent) {
        // The images differ at this point, so exactly one of the old and new values is
        // kImageCurrent and the count moves by one.
        currentCount_ += image == kImageCurrent ? 1 : -1;
        firstCurrent_ = nullptr;
    }
    entry->image_ = image;
    changed(entry);
}

PlaylistEntry* Playlist::FirstCurrent() const {
    if (currentCount_ == 0) return nullptr;
    // The count above is nonzero, so the scan finds a row; its result is kept until an image,
    // order or removal change clears it.
    if (!firstCurrent_)
        for (const auto& r : rows_)
            if (r->image_ == kImageCurrent) {
                firstCurrent_ = r.get();
                break;
            }
    return firstCurrent_;
}

void Playlist::SetStateImage(PlaylistEntry* entry, int stateImage) {
    if (IndexOf(entry) < 0 || entry->stateImage_ == stateImage) return;
    entry->stateImage_ = stateImage;
    changed(entry);
}

void Playlist::SetSelected(PlaylistEntry* entry, bool selected) {
    if (IndexOf(entry) < 0 || entry->selected_ == selected) return;
    entry->selected_ = selected;
    if (selected)
        selectionOrder_.push_back(entry);
    else
        std::erase(selectionOrder_, entry);
    if (updateDepth_ > 0) {
        selectionDirty_ = true;
    } else if (observer_) {
        observer_->selectionChanged();
    }
}

void Playlist::SetSelection(const std::vector<PlaylistEntry*>& entries) {
    BeginUpdate();
    // Clearing every row first empties selectionOrder_, so the order of entries becomes the new
    // selection order. A repeated entry counts once, at its first place.
    for (auto& r : rows_) SetSelected(r.get(), false);
    for (PlaylistEntry* e : entries) SetSelected(e, true);
    EndUpdate();
}

std::vector<PlaylistEntry*> Playlist::Selected() const {
    std::vector<PlaylistEntry*> out;
    for (const auto& r : rows_)
        if (r->selected_) out.push_back(r.get());
    return out;
}

PlaylistEntry* Playlist::FirstSelected() const { return selectionOrder_.empty() ? nullptr : selectionOrder_.front(); }

void Playlist::moveSelected(bool toTop) {
    // Rows for which the test holds go first. With B and D selected in A B C D, the top move gives
    // B D A C and the end move A C B D.
    std::stable_partition(rows_.begin(), rows_.end(), [toTop](const auto& r) { return r->selected_ == toTop; });
    positionsStale_ = true;
    firstCurrent_ = nullptr;
    if (observer_) observer_->entriesReordered();
}

void Playlist::MoveSelectedToTop() { moveSelected(true); }
void Playlist::MoveSelectedToEnd() { moveSelected(false); }

void Playlist::SortBy(int column, bool ascending) {
    if (column < 0 || column >= PlaylistEntry::kColumns) return;
    std::stable_sort(rows_.begin(), rows_.end(), [column, ascending](const auto& a, const auto& b) {
        // Descending order swaps the operands instead of negating the result, which keeps the
        // comparison strict, as the sort requires, and leaves equal rows in their existing order.
        return ascending ? a->texts_[column] < b->texts_[column] : b->texts_[column] < a->texts_[column];
    });
    positionsStale_ = true;
    firstCurrent_ = nullptr;
    if (observer_) observer_->entriesReordered();
}

void Playlist::BeginUpdate() {
    if (updateDepth_++ == 0 && observer_) observer_->beginUpdate();
}

void Playlist::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored, so the depth never drops below zero.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    // The collected selection report goes out before endUpdate, so the observer receives it inside
    // the batch.
    if (selectionDirty_) {
        selectionDirty_ = false;
        if (observer_) observer_->selectionChanged();
    }
    if (observer_) observer_->endUpdate();
}

}  // namespace tn::player
