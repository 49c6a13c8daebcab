#pragma once
// The player page ("PLAYER"), docked in the main window's right panel: the skinned display with
// the transport buttons and two sliders above the playlist, the bottom buttons below it, the
// 200 ms timer, and the audio engine it owns (a main-profile CSound with decks 0 and 1; the sink
// comes from TAVENORA_AUDIO). The page's logic is player::PlayerController (`Player`); this window
// draws it and turns Qt's events into its calls. Other pages reach the playlist through the
// operations below, which keep the design's names, and through `Player`. UI thread only.

#include <QFont>
#include <QWidget>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/player/PlayerSkin.h"
#include "player/PlayerController.h"
#include "ui/TreeList.h"

class QMenu;
class QTimer;

namespace tn::forms {

using player::PlaylistEntry;

class PlayerPaintBox;
class PlaylistView;

class TFormPlayer : public QWidget,
                    private player::PlayerView,
                    private player::PlaylistObserver,
                    private ui::TreeListSource {
    Q_OBJECT
public:
    // The width before a skin gives the display's own.
    static constexpr int kDesignWidth = 193;
    // The playlist's columns.
    enum { kColumnName = 0, kColumnStatus = 1, kColumnPath = 2, kColumnFileId = 3 };

    // Starts the engine and the timer.
    explicit TFormPlayer(QWidget* parent = nullptr);
    // FormDestroy: every row goes as by "모두 빼기", then the engine stops.
    ~TFormPlayer() override;

    player::PlayerController Player;
    // The open dialog's folder (setting "DirOpen").
    std::string& DirOpen;
    // Where the skin folders lie ("SKIN" beside the program; native, CP949).
    std::string SkinRoot;

    QWidget* PanelPlayerTop;
    QWidget* PaintBox_Top;
    ui::TreeList* cxTreeList_Playlist;
    ui::TreeListModel* PlaylistModel;
    QWidget* PanelPlayerBottom;
    QWidget* PaintBox_Bottom;
    QTimer* Timer;  // 200 ms
    QMenu* PopupPlaylist;

    // ---- what other pages call (PlayerController says what each does)
    PlaylistEntry* AddPlaylistEntry(const std::string& path, const std::string& status, const std::string& fileId,
                                    int image) {
        return Player.AddPlaylistEntry(path, status, fileId, image);
    }
    PlaylistEntry* CurrentEntry() const { return Player.CurrentEntry(); }
    void MarkCurrentEntry(PlaylistEntry* entry) { Player.MarkCurrentEntry(entry); }
    void PlayCurrent() { Player.PlayCurrent(); }
    void StopPlayback(bool atOnce) { Player.StopPlayback(atOnce); }
    void Pause() { Player.Pause(); }
    void PlayNext() { Player.PlayNext(); }
    void PlayPrevious() { Player.PlayPrevious(); }
    void RemovePlaylistFile(const std::string& path) { Player.RemovePlaylistFile(path); }
    void LoadPlaylist() { Player.LoadPlaylist(); }
    void SavePlaylist() { Player.SavePlaylist(); }
    void OpenSongInfo(const std::string& fileId, long long fileSize, const std::string& lengthText,
                      const std::string& title, const std::string& path, const std::string& bitrateText) {
        Player.OpenSongInfo(fileId, fileSize, lengthText, title, path, bitrateText);
    }
    // An entry's texts (columns 0-3) and image; deleting one runs the row-deletion step.
    void SetEntryText(PlaylistEntry* entry, int column, std::string text) {
        Player.List().SetText(entry, column, std::move(text));
    }
    void SetEntryImage(PlaylistEntry* entry, int image) { Player.List().SetImage(entry, image); }
    PlaylistEntry* FindFirstEntry(const std::string& name, const std::string& status) const {
        return Player.List().FindFirst(name, status);
    }
    PlaylistEntry* FindLastEntry(const std::string& name, const std::string& status) const {
        return Player.List().FindLast(name, status);
    }
    void DeleteEntry(PlaylistEntry* entry) { Player.DeleteEntry(entry); }
    void BeginUpdate() { Player.List().BeginUpdate(); }
    void EndUpdate() { Player.List().EndUpdate(); }
    void ScrollIntoView(PlaylistEntry* entry) { scrollIntoView(entry); }
    bool Playing() const { return Player.Playing(); }
    const std::string& CurrentPath() const { return Player.CurrentPath(); }
    player::Playlist& List() { return Player.List(); }
    const player::Playlist& List() const { return Player.List(); }
    void setHooks(player::PlayerHooks* hooks) { Player.setHooks(hooks); }

    // Loads <SkinRoot>/<name>/, takes the display's width and paints.
    void LoadSkin(const std::string& name);
    // Composes both displays and shows them.
    void PaintDisplay();
    // The button under a global pointer position.
    int PlayerHitTest(const QPoint& globalPos) const;
    const PlayerSkin& Skin() const { return skin_; }

    // ---- the paint boxes' left button (global positions)
    void PaintBox_TopMouseDown(const QPoint& globalPos);
    void PaintBox_TopMouseMove(const QPoint& globalPos);
    void PaintBox_TopMouseUp(const QPoint& globalPos, bool ofDoubleClick);

    // The playlist row of a view row, or null.
    PlaylistEntry* EntryOf(ui::RowId row) const;

private:
    friend class PlaylistView;

    // PlayerView
    void paintDisplay() override { PaintDisplay(); }
    void scrollIntoView(PlaylistEntry* entry) override;
    int pointerHitCode() override;
    void lyricsPanelSwitched() override;
    std::vector<std::string> chooseSongFiles(const std::string& folder) override;
    // PlaylistObserver
    void beginUpdate() override;
    void endUpdate() override;
    void entryInserted(PlaylistEntry* entry, int position) override;
    void entryRemoved(PlaylistEntry* entry) override;
    void entriesReordered() override;
    void entryChanged(PlaylistEntry* entry) override;
    void selectionChanged() override;
    // TreeListSource
    QVariant cell(ui::RowId row, int column, int role) const override;

    void makeMenu();
    // The view's selection into the playlist (after a click), and the playlist's into the view.
    void takeViewSelection();
    void showSelection();

    std::unique_ptr<player::SoundEngine> engine_;
    PlayerSkin skin_;
    QFont displayFont_;
    std::unordered_map<ui::RowId, PlaylistEntry*> rows_;
    int updateDepth_ = 0;
    PlaylistEntry* pendingScroll_ = nullptr;
    bool selectionPending_ = false;
    bool syncingSelection_ = false;
    bool pressOnCheckMark_ = false;
};

extern TFormPlayer* FormPlayer;

}  // namespace tn::forms
