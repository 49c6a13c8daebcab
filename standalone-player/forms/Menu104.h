#pragma once
// lumeo's menu 104: five pop-ups ("Function", "Add", "Remove", "Mode", "System") with their
// command identifiers, in English or, with LanguageCode 0, with the Korean labels; and which
// radio items a pop-up checks from the settings it shows.
//
// UI thread (the QMenu side); MenuRadios is plain.

#include <QMenu>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tn::lumeo {

// The pop-ups by position.
enum MenuPosition { kMenuFunction = 0, kMenuAdd = 1, kMenuRemove = 2, kMenuMode = 3, kMenuSystem = 4 };

// Command identifiers (WM_COMMAND, code 273 with the identifier in b).
enum MenuCommand {
    kCmdOpenFiles = 40001,
    kCmdOpenDirectory = 40002,
    kCmdAddFiles = 40004,
    kCmdAddDirectory = 40005,
    kCmdRemoveAll = 40006,
    kCmdRemoveSelected = 40007,
    kCmdRemoveDeadLinks = 40008,
    kCmdRemoveUnselected = 40009,
    kCmdSelectAll = 40015,
    kCmdDeselectAll = 40016,
    kCmdShowTitleArtist = 40018,
    kCmdShowTitle = 40019,
    kCmdShowFilename = 40020,
    kCmdShowArtistTitle = 40021,
    kCmdShowArtistAlbumTitle = 40022,
    kCmdReadTags = 40023,
    kCmdSort = 40024,
    kCmdSavePla = 40031,
    kCmdSavePlaTags = 40032,
    kCmdModeTransparent = 40044,
    kCmdModeOpaque = 40045,
    kCmdModeBackground = 40046,
    kCmdRotateOff = 40047,
    kCmdRotate30 = 40048,
    kCmdRotate60 = 40049,
    kCmdRotate120 = 40050,
    kCmdRotateSong = 40051,
    kCmdMinimize = 40054,
    kCmdQuit = 40055,
    kCmdAlwaysOnTop = 40056,
    kCmdAutoMinimize = 40057,
    kCmdAutoHide = 40058,
    kCmdAutoOff = 40059,
    kCmdScreenNormal = 40060,
    kCmdScreen320x200 = 40061,
    kCmdScreen320x240 = 40062,
    kCmdScreen512Small = 40063,
    kCmdScreen640Small = 40064,
    kCmdScreen512Big = 40065,
    kCmdScreen640Big = 40066,
    kCmdHelp = 40067,
};
inline constexpr int kMenuCommandCode = 273;

// The screen mode a screen-mode command picks (40060..40066), or -1.
int ScreenModeOfCommand(int command);

// What the radio items show.
struct MenuState {
    int playlistDisplayMode = 0;
    int mainDisplayMode = 0;
    int rotate = 0;  // MainSARotate
    bool alwaysOnTop = false;
    int autoMode = 0;
    int screenMode = 0;
};

// A checked item: its position in the pop-up, or in the pop-up's sub-menu at `sub`.
struct MenuCheck {
    int sub;  // -1: the pop-up itself
    int position;
    friend bool operator==(const MenuCheck&, const MenuCheck&) = default;
};
std::vector<MenuCheck> MenuRadios(int position, const MenuState& state);

// The whole menu in one language (English unless korean).
class Menu104 {
public:
    // onCommand gets the identifier of each chosen item; onOpen says when a pop-up opens and
    // closes.
    Menu104(bool korean, std::function<void(int command)> onCommand = {}, std::function<void(bool open)> onOpen = {});
    ~Menu104();

    // The pop-up at a position (0..4), or null.
    QMenu* Popup(int position) const;
    // The label of a command's item as built (UTF-8), or empty.
    std::string Label(int command) const;
    // The pop-up's items and sub-menus with their checks set from the state.
    void Check(int position, const MenuState& state);
    bool Korean() const { return korean_; }

private:
    bool korean_;
    std::unique_ptr<QMenu> bar_;
    std::vector<QMenu*> popups_;
};

}  // namespace tn::lumeo
