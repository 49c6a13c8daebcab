#pragma once
// The playlist page: the tool box with its five buttons, up to 40 list lines (10 when more
// would fit) and the scroll bar, the selection by mouse, the moves, the menus' playlist
// commands and the file dialogs. The list itself stays in CPlaylist; the page draws it.
//
// UI thread only.

#include <Qt>

#include <functional>
#include <string>
#include <vector>

#include "standalone-player/forms/LumeoPages.h"

namespace tn::lumeo {

inline constexpr int kSlotFirstLine = 100;
inline constexpr int kSlotPlaylistBox = 140, kSlotPlaylistScroll = 141;
inline constexpr int kSlotPlFunction = 142, kSlotPlAdd = 143, kSlotPlRemove = 144, kSlotPlItemUp = 145,
                     kSlotPlItemDown = 146;
inline constexpr int kGroupPlaylistTools = 6;
inline constexpr int kMaxListLines = 40;

// The list lines of a list area h pixels high in lines of the font height: 10 when more than
// 40 would fit.
int ListLinesFor(int listHeight, int fontHeight);

class PlaylistPage : public LumeoPage {
public:
    PlaylistPage();

    void Build(PageContext& context) override;
    void Show(PageContext& context, bool wait) override;
    void Hide(PageContext& context, bool wait) override;
    int Handler(PageContext& context, int code, int sprite, float a, float b) override;
    void RedrawList() override;

    void DrawPlaylist();
    int Lines() const { return lines_; }
    // What a line shows now.
    const std::string& LineText(int line) const { return texts_[size_t(line)]; }
    // Where Shift and Ctrl are read from (the keyboard's state unless a test says otherwise).
    void SetModifierSource(std::function<Qt::KeyboardModifiers()> source) { modifiers_ = std::move(source); }

private:
    void PressLine(int index);
    void PlayLine(int index);
    int MenuCommand(int command);
    // The open, folder and save dialogs: what was chosen, as program texts; empty: cancelled.
    std::vector<std::string> ChooseSongs();
    std::string ChooseFolder();
    std::string ChooseSaveFile();
    void AddChosen(int command);
    void SaveChosen(bool withTags);
    void SlideAll(int record);

    PageContext* context_ = nullptr;
    int lines_ = 0;
    std::vector<std::string> texts_;
    std::function<Qt::KeyboardModifiers()> modifiers_;
};

}  // namespace tn::lumeo
