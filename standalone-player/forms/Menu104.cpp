/*
 * Builds the pop-up menus from one static table, in English or Korean, and sets their check marks
 * from the program's state. The constructor walks the table with Fill, which ties each command
 * item to the callback; Check later clears a pop-up's marks and sets those that MenuRadios works
 * out. MenuRadios answers with positions, not command ids, so the order of the table, separators
 * included, must match its numbers.
 */
#include "standalone-player/forms/Menu104.h"

#include <QAction>

#include <algorithm>

#include "ui/Text.h"

namespace tn::lumeo {

namespace {

// One entry of a pop-up: a command, a separator (id 0, no label) or a sub-menu.
struct Entry {
    // The command number; 0 for a separator and -1 for an entry that opens a sub-menu.
    int id;
    const char* english;
    const char* korean;  // null: the English label in both languages
    std::vector<Entry> sub = {};
};
const Entry kSeparator{0, nullptr, nullptr};

struct PopupDef {
    const char* title;
    std::vector<Entry> entries;
};

// Built once, on the first call. The order of the pop-ups is the position that Popup, MenuRadios
// and Check take.
const std::vector<PopupDef>& Definition() {
    static const std::vector<PopupDef> menu = {
        {"Function",
         {{kCmdSelectAll, "Select All", "모두 선택함"},
          {kCmdDeselectAll, "Deselect All", "모두 선택안함"},
          kSeparator,
          {kCmdSort, "Sort", "정렬하기"},
          {kCmdReadTags, "Read Tag Information", "ID3 태그 읽기"},
          kSeparator,
          {kCmdShowFilename, "Show : Filename", "표시 : 파일이름"},
          {kCmdShowTitle, "Show : Title", "표시 : 제목"},
          {kCmdShowTitleArtist, "Show : Title - Artist", "표시 : 제목 - 가수"},
          {kCmdShowArtistTitle, "Show : Artist - Title", "표시 : 가수 - 제목"},
          {kCmdShowArtistAlbumTitle, "Show : Artist - Album - Title", "표시 : 가수 - 앨범 - 제목"},
          kSeparator,
          {-1,
           "Save Playlist",
           "재생목록 저장",
           {{kCmdSavePla, "PLA Format", "PLA 포맷"},
            {kCmdSavePlaTags, "PLA Format with Extra Informations", "PLA 포맷 (태그내용도 저장)"}}}}},
        {"Add",
         {{kCmdOpenFiles, "Open Files", "파일 열기"},
          {kCmdOpenDirectory, "Open Directory", "폴더 열기"},
          kSeparator,
          {kCmdAddFiles, "Add Files", "파일 더하기"},
          {kCmdAddDirectory, "Add Directory", "폴더 더하기"}}},
        {"Remove",
         {{kCmdRemoveSelected, "Remove Selected", "선택된 것 빼기"},
          {kCmdRemoveUnselected, "Remove Unselected", "선택되지 않은것 빼기"},
          kSeparator,
          {kCmdRemoveAll, "Remove All", "모두 빼기"},
          {kCmdRemoveDeadLinks, "Remove Dead Links", "죽은 링크 빼기"}}},
        {"Mode",
         {{kCmdModeTransparent, "Mode - Transparent", "투명하게 표시"},
          {kCmdModeOpaque, "Mode - Non-transparent", "불투명하게 표시"},
          {kCmdModeBackground, "Mode - Background", "배경으로 표시"},
          kSeparator,
          {kCmdRotateOff, "Rotate - Off", "돌리기 - 사용안함"},
          {kCmdRotate30, "Rotate - 30 Sec.", "돌리기 - 30초"},
          {kCmdRotate60, "Rotate - 1 Min.", "돌리기 - 1분"},
          {kCmdRotate120, "Rotate - 2 Min.", "돌리기 - 2분"},
          {kCmdRotateSong, "Rotate - Song", "돌리기 - 노래마다"}}},
        {"System",
         {{kCmdAlwaysOnTop, "Always On Top", "항상 위에"},
          kSeparator,
          {-1,
           "Auto",
           "자동",
           {{kCmdAutoOff, "Off", "사용안함"}, kSeparator, {kCmdAutoMinimize, "Minimize", "최소화"},
            {kCmdAutoHide, "Hide", "감춤"}}},
          {-1,
           "Screen Mode",
           "풀 스크린",
           {{kCmdScreenNormal, "Normal", "사용안함"},
            kSeparator,
            {kCmdScreen320x200, "320 x 200", nullptr},
            {kCmdScreen320x240, "320 x 240", nullptr},
            {kCmdScreen512Small, "512 x 384 small", nullptr},
            {kCmdScreen512Big, "512 x 384 big", nullptr},
            {kCmdScreen640Small, "640 x 480 small", nullptr},
            {kCmdScreen640Big, "640 x 480 big", nullptr}}},
          kSeparator,
          {kCmdHelp, "Help", "도움말"},
          kSeparator,
          {kCmdMinimize, "Minimize", "최소화"},
          {kCmdQuit, "Quit", "종료"}}},
    };
    return menu;
}

// The items that show a state by a check.
bool Checkable(int id) {
    // The ranges go by command number, not by place in the menu, so a new command inside one
    // becomes checkable. Check passes over items that are not.
    return (id >= kCmdShowTitleArtist && id <= kCmdShowArtistAlbumTitle) ||
           (id >= kCmdModeTransparent && id <= kCmdRotateSong) || (id >= kCmdAlwaysOnTop && id <= kCmdScreen640Big);
}

using CommandFn = std::function<void(int)>;

void Fill(QMenu& menu, const std::vector<Entry>& entries, bool korean, const CommandFn& onCommand) {
    for (const Entry& e : entries) {
        // A separator has neither label, so it ends up null in both languages. An entry without a
        // Korean text falls back to the English one.
        const char* label = korean && e.korean ? e.korean : e.english;
        if (!label) {
            menu.addSeparator();
        } else if (!e.sub.empty()) {
            QMenu* sub = menu.addMenu(ui::U(label));
            Fill(*sub, e.sub, korean, onCommand);
        } else {
            QAction* action = menu.addAction(ui::U(label));
            // The id is kept in the action so that Find can look a command up later.
            action->setData(e.id);
            action->setCheckable(Checkable(e.id));
            // The callback and the id are captured by value, because the connection outlives this
            // call. Qt emits triggered for a user's choice but not for setChecked, so Check never
            // runs a command.
            if (onCommand) QObject::connect(action, &QAction::triggered, [onCommand, id = e.id] { onCommand(id); });
        }
    }
}

// Goes down into sub-menus too. It is needed before new marks are set because Qt flips a checkable
// item by itself when it is chosen.
void Uncheck(QMenu& menu) {
    for (QAction* action : menu.actions()) {
        if (action->menu()) Uncheck(*action->menu());
        if (action->isCheckable()) action->setChecked(false);
    }
}

QAction* Find(const QMenu& menu, int id) {
    for (QAction* action : menu.actions()) {
        if (action->menu())
            if (QAction* found = Find(*action->menu(), id)) return found;
        // Separators carry no data and read as 0, so an id of 0 is refused rather than matched to
        // one of them.
        if (!action->menu() && action->data().toInt() == id && id != 0) return action;
    }
    return nullptr;
}

}  // namespace

int ScreenModeOfCommand(int command) {
    // Not a straight count: the command 4 after kCmdScreenNormal gives mode 5 and the one after it
    // gives mode 4. Commands outside the range give -1.
    static constexpr int kModes[] = {0, 1, 2, 3, 5, 4, 6};
    return command >= kCmdScreenNormal && command <= kCmdScreen640Big ? kModes[command - kCmdScreenNormal] : -1;
}

std::vector<MenuCheck> MenuRadios(int position, const MenuState& s) {
    switch (position) {
    // Six entries, two of them separators, come before the display choices, so mode 2 gives
    // position 8. A value outside 0 to 4 is taken as 0.
    case kMenuFunction: return {{-1, 6 + (s.playlistDisplayMode >= 0 && s.playlistDisplayMode <= 4 ? s.playlistDisplayMode : 0)}};
    case kMenuMode: {
        // Position 3 is a separator and the rotations follow from 4. Values between the offered
        // ones go to the next longer one: 45 seconds gives position 6, and anything above 60 gives
        // 7.
        const int rotate = s.rotate < 0 ? 8 : s.rotate == 0 ? 4 : s.rotate <= 30 ? 5 : s.rotate <= 60 ? 6 : 7;
        return {{-1, s.mainDisplayMode >= 0 && s.mainDisplayMode <= 2 ? s.mainDisplayMode : 0}, {-1, rotate}};
    }
    case kMenuSystem: {
        std::vector<MenuCheck> out;
        if (s.alwaysOnTop) out.push_back({-1, 0});
        // Sub-menu 2 has a separator after its first item, so values above 0 move down by one:
        // mode 1 is at position 2. The screen modes in sub-menu 3 follow the same rule, mode 6
        // being at position 7.
        if (s.autoMode >= 0 && s.autoMode <= 2) out.push_back({2, s.autoMode == 0 ? 0 : s.autoMode + 1});
        if (s.screenMode >= 0 && s.screenMode <= 6) out.push_back({3, s.screenMode == 0 ? 0 : s.screenMode + 1});
        return out;
    }
    default: return {};
    }
}

Menu104::Menu104(bool korean, std::function<void(int)> onCommand, std::function<void(bool)> onOpen)
    : korean_(korean), bar_(std::make_unique<QMenu>()) {
    for (const PopupDef& def : Definition()) {
        // The pop-up belongs to bar_, so popups_ holds plain pointers that are valid as long as
        // bar_ lives.
        QMenu* popup = bar_->addMenu(ui::U(def.title));
        Fill(*popup, def.entries, korean, onCommand);
        if (onOpen) {
            QObject::connect(popup, &QMenu::aboutToShow, [onOpen] { onOpen(true); });
            QObject::connect(popup, &QMenu::aboutToHide, [onOpen] { onOpen(false); });
        }
        popups_.push_back(popup);
    }
}

Menu104::~Menu104() = default;

QMenu* Menu104::Popup(int position) const {
    return position >= 0 && position < int(popups_.size()) ? popups_[size_t(position)] : nullptr;
}

// Gives the text in the language the menu was built with, or an empty string when no pop-up has
// the command.
std::string Menu104::Label(int command) const {
    for (QMenu* popup : popups_)
        if (QAction* action = Find(*popup, command)) return ui::Utf8(action->text());
    return {};
}

void Menu104::Check(int position, const MenuState& state) {
    QMenu* popup = Popup(position);
    if (!popup) return;
    Uncheck(*popup);
    const QList<QAction*> items = popup->actions();
    for (const MenuCheck& check : MenuRadios(position, state)) {
        QAction* action = nullptr;
        // A negative sub means an item of the pop-up itself; otherwise it is the position of the
        // entry whose sub-menu holds the item. Positions past the end are skipped, so a shorter
        // menu gets fewer marks.
        if (check.sub < 0) {
            if (check.position < items.size()) action = items[check.position];
        } else if (check.sub < items.size() && items[check.sub]->menu()) {
            const QList<QAction*> sub = items[check.sub]->menu()->actions();
            if (check.position < sub.size()) action = sub[check.position];
        }
        if (action && action->isCheckable()) action->setChecked(true);
    }
}

}  // namespace tn::lumeo
