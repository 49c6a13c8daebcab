#pragma once
// The player page, docked in the main window's right panel (filled by the player issue: skin,
// display, playlist and transport). Until then what it is asked is recorded. UI thread only.

#include <QWidget>

#include <string>
#include <vector>

namespace tn::forms {

class TFormPlayer : public QWidget {
    Q_OBJECT
public:
    // The width of the player's display at design time.
    static constexpr int kDesignWidth = 193;

    explicit TFormPlayer(QWidget* parent = nullptr);

    // The player's file dialog folder (setting "DirOpen").
    std::string DirOpen;
    std::string SkinName;
    std::vector<std::string> Recorded;

    void LoadSkin(const std::string& name);
    void LoadPlaylist();
    void SavePlaylist();
    void PaintDisplay();
};

extern TFormPlayer* FormPlayer;

}  // namespace tn::forms
