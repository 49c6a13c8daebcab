/*
 * Builds the frameless player window, a playlist tree between two skinned displays, and ties it to
 * Player, which holds the state. Mouse and key input goes from the paint boxes and the tree into
 * Player; Player and its list call back into this window as their view and observer, and it
 * recomposes the displays or edits the tree's model. The model asks cell() what a row shows, and
 * rows_ leads from a row's id to its entry. Selection travels both ways, so syncingSelection_
 * stops echoes, and between beginUpdate and endUpdate selection and scrolling wait for the end.
 */
#include "gui/player/TFormPlayer.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/player/PlayerImages.h"
#include "ui/Fonts.h"
#include "ui/Prompt.h"
#include "ui/Text.h"

namespace tn::forms {

TFormPlayer* FormPlayer = nullptr;

namespace {

const QColor kEvenRow(230, 230, 242);
const QColor kSelection(104, 162, 216);
// A press this close to a row's left edge is on its check mark (the state image).
constexpr int kCheckMarkWidth = 20;

}  // namespace

// One of the two displays: draws its composition as composed and hands the left button to the
// form. Opaque: the composition covers it, so nothing is erased first.
class PlayerPaintBox : public QWidget {
public:
    PlayerPaintBox(TFormPlayer* form, bool top, QWidget* parent) : QWidget(parent), form_(form), top_(top) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without tracking, moves would arrive only while a button is held, and the display's
        // buttons would not light up under the pointer.
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QImage& picture = top_ ? form_->Skin().TopImage() : form_->Skin().BottomImage();
        // Both rectangles start at 0,0, so this is the part the two share; a null image leaves it
        // empty and the first fill below blackens the whole box. For a box of 300 x 100 and a
        // picture of 280 x 80, the fills are 20 x 100 at the right and 280 x 20 at the bottom.
        const QRect shown = rect() & picture.rect();
        if (!shown.isEmpty()) p.drawImage(shown.topLeft(), picture, shown);
        // Whatever the composition does not cover.
        if (shown.width() < width()) p.fillRect(QRect(shown.width(), 0, width() - shown.width(), height()), Qt::black);
        if (shown.height() < height()) p.fillRect(QRect(0, shown.height(), shown.width(), height() - shown.height()), Qt::black);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Global coordinates, because both displays use the same handlers and the hit test maps
        // the point into each panel itself.
        if (e->button() == Qt::LeftButton) form_->PaintBox_TopMouseDown(e->globalPosition().toPoint());
    }
    // The second press of a double click presses like any other; its release runs no button.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        doubleClick_ = true;
        form_->PaintBox_TopMouseDown(e->globalPosition().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* e) override { form_->PaintBox_TopMouseMove(e->globalPosition().toPoint()); }
    // A pointer that jumps off the display leaves no move behind: take the leaving as one, so a
    // hint shown since the last release goes too.
    void leaveEvent(QEvent*) override { form_->PaintBox_TopMouseMove(QCursor::pos()); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        form_->PaintBox_TopMouseUp(e->globalPosition().toPoint(), doubleClick_);
        doubleClick_ = false;
    }

private:
    TFormPlayer* form_;
    bool top_;
    bool doubleClick_ = false;
};

// The playlist's tree: check marks, double clicks, the Delete key and dragging the selected rows
// to the top or the end. What the design calls the tree's hit states: 13 a press on a row, under
// 20 pixels from its left edge its check mark; 8 a drop on the header, which sends the rows to
// the top; 9 a double click off the rows, which plays nothing. A drop onto a row is refused.
class PlaylistView : public ui::TreeList {
public:
    explicit PlaylistView(TFormPlayer* form) : ui::TreeList(form), form_(form) {}

protected:
    void mousePressEvent(QMouseEvent* e) override {
        endDrag();
        const QPoint at = e->position().toPoint();
        const QModelIndex index = indexAt(at);
        PlaylistEntry* entry = index.isValid() ? form_->EntryOf(treeModel()->idOf(index)) : nullptr;
        if (e->button() != Qt::LeftButton || !entry) {
            ui::TreeList::mousePressEvent(e);
            return;
        }
        // Measured from column 0 wherever in the row the press fell, and from its visual edge, so
        // sideways scrolling is counted in.
        const bool onCheckMark = at.x() - visualRect(index.siblingAtColumn(0)).left() < kCheckMarkWidth;
        form_->Player.RowPressed(entry, onCheckMark);
        if (onCheckMark) {
            // The view may change its selection inside this call; takeViewSelection then runs at
            // once and reads the flag to tell Player that a check mark was pressed.
            form_->pressOnCheckMark_ = true;
            ui::TreeList::mousePressEvent(e);
            form_->pressOnCheckMark_ = false;
            // Also when the click left the view's selection as it was.
            form_->Player.SelectionChanged(true);
            return;
        }
        // A plain press may start dragging the selection. On a row already selected the view's
        // own click waits for the release, so the selection stays whole for the drag.
        if (e->modifiers() == Qt::NoModifier) {
            pressAt_ = at;
            // Only plain presses arm a drag; with Ctrl or Shift the view gets the press, the moves
            // and the release itself.
            armed_ = true;
            if (selectionModel()->isRowSelected(index.row(), index.parent())) {
                deferred_ = treeModel()->idOf(index);
                return;
            }
        }
        ui::TreeList::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Horizontal and vertical distance are added: with a start distance of 10, 6 pixels right
        // and 4 down begin the drag.
        if (armed_ && !dragging_ && (e->buttons() & Qt::LeftButton) &&
            (e->position().toPoint() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
            dragging_ = true;
            deferred_ = 0;
            viewport()->setCursor(Qt::DragMoveCursor);
            form_->Player.DragStart();
        }
        // While armed, the view is kept from seeing moves, or it could stretch its selection over
        // the rows passed.
        if (!armed_) ui::TreeList::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || !armed_) {
            ui::TreeList::mouseReleaseEvent(e);
            return;
        }
        if (dragging_) {
            using Target = player::PlayerController::DropTarget;
            const QPoint at = mapFromGlobal(e->globalPosition().toPoint());
            if (rect().contains(at)) {
                const QPoint inRows = viewport()->mapFrom(this, at);
                // The header's geometry is in the view's coordinates while indexAt wants the
                // viewport's, hence the two points. The header is asked first, because its points
                // lie above the viewport and would find no row.
                const Target target = header()->geometry().contains(at) ? Target::AboveTop
                                      : indexAt(inRows).isValid()      ? Target::OnRow
                                                                       : Target::BelowRows;
                form_->Player.DragDrop(target);
            }
            form_->Player.DragEnd();
        } else if (deferred_) {
            // No drag came of the press, so the click held back then is carried out now.
            selectRow(deferred_, true);
        }
        endDrag();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && indexAt(e->position().toPoint()).isValid()) form_->Player.ListenSelected();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Delete) {
            form_->Player.RemoveSelected();
            return;
        }
        ui::TreeList::keyPressEvent(e);
    }

private:
    void endDrag() {
        if (dragging_) viewport()->unsetCursor();
        armed_ = dragging_ = false;
        deferred_ = 0;
    }

    TFormPlayer* form_;
    QPoint pressAt_;
    bool armed_ = false;
    bool dragging_ = false;
    ui::RowId deferred_ = 0;
};

// ---- the window ----------------------------------------------------------------------------

namespace {

// A panel holding one paint box that fills it.
QWidget* Panel(QWidget* parent, int height, QWidget* box) {
    auto* panel = new QWidget(parent);
    panel->setFixedHeight(height);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // The box arrives as a child of the form; from here the panel owns it and, with no margins,
    // gives it its size.
    box->setParent(panel);
    layout->addWidget(box);
    return panel;
}

}  // namespace

// DirOpen is initialised from Player's member, so Player has to be declared before it: members are
// built in the order of declaration, not of this list.
TFormPlayer::TFormPlayer(QWidget* parent) : QWidget(parent), Player(nullptr), DirOpen(Player.DirOpen) {
    setWindowTitle(QStringLiteral("PLAYER"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    resize(kDesignWidth, 400);
    displayFont_ = ui::Gulim(12);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PaintBox_Top = new PlayerPaintBox(this, true, this);
    PanelPlayerTop = Panel(this, player::kDesignedTopHeight, PaintBox_Top);
    layout->addWidget(PanelPlayerTop);

    PlaylistModel = new ui::TreeListModel(this);
    PlaylistModel->setFlat(true);
    PlaylistModel->setColumns({
        {ui::U("파일이름"), Qt::AlignLeft | Qt::AlignVCenter, 155, true},
        {QString(), Qt::AlignCenter, 60, true},
        {QString(), Qt::AlignLeft | Qt::AlignVCenter, 100, false},  // the path
        {QString(), Qt::AlignLeft | Qt::AlignVCenter, 100, false},  // the file id
    });
    PlaylistModel->setSource(this);
    auto* view = new PlaylistView(this);
    cxTreeList_Playlist = view;
    view->setTreeModel(PlaylistModel);
    view->setMultiSelect(true);
    view->setRootIsDecorated(false);
    view->setIndentation(0);
    view->setIconSize(QSize(kPlayerImageSize, kPlayerImageSize));
    view->setAutoWidth(true);
    view->header()->setSectionsClickable(true);
    QPalette palette = view->palette();
    // Set for the inactive state as well, so the selected rows keep their colour when another
    // window has the focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Highlight, kSelection);
    view->setPalette(palette);
    layout->addWidget(view, 1);

    PaintBox_Bottom = new PlayerPaintBox(this, false, this);
    PanelPlayerBottom = Panel(this, player::kDesignedBottomHeight, PaintBox_Bottom);
    layout->addWidget(PanelPlayerBottom);

    makeMenu();
    connect(view, &ui::TreeList::rowMenuRequested, this, [this](const QPoint& at, ui::RowId) { PopupPlaylist->popup(at); });
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { takeViewSelection(); });
    // A header click sorts the rows; they keep the order, the sort mark goes.
    connect(view->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column == kColumnName || column == kColumnStatus) Player.List().SortBy(column);
        cxTreeList_Playlist->header()->setSortIndicatorShown(false);
    });

    // The view and the observer are in place before the engine, whose events go to Player, and the
    // timer starts last, when everything a tick can reach exists.
    Player.setView(this);
    Player.List().setObserver(this);
    engine_ = std::make_unique<player::SoundEngine>([this](int kind, int deckSlot) { Player.OnSoundEvent(kind, deckSlot); });
    Player.setEngine(engine_.get());

    Timer = new QTimer(this);
    Timer->setInterval(200);
    connect(Timer, &QTimer::timeout, this, [this] { Player.TimerTimer(); });
    Timer->start();
}

// The order matters: ticks stop first, Player.Destroy runs while the engine and the view are still
// there, and the engine is detached before it is deleted so that Player keeps no dangling pointer.
// The observer and the view are this window, so both are cleared before its fields go.
TFormPlayer::~TFormPlayer() {
    Timer->stop();
    Player.Destroy();
    Player.setEngine(nullptr);
    engine_.reset();
    Player.List().setObserver(nullptr);
    Player.setView(nullptr);
    // The view and its model go with the widget, after this window's own fields.
    PlaylistModel->setSource(nullptr);
    skin_.Free();
}

void TFormPlayer::makeMenu() {
    PopupPlaylist = new QMenu(this);
    const std::pair<const char*, void (player::PlayerController::*)()> items[] = {
        {"듣기", &player::PlayerController::ListenSelected},
        {"선택곡 빼기", &player::PlayerController::RemoveSelected},
        {"모두 빼기", &player::PlayerController::RemoveAll},
        {"실패한 것 빼기", &player::PlayerController::RemoveFailed},
        {"태그정보 수정", &player::PlayerController::EditTagOfSelected},
        {"가사정보", &player::PlayerController::SongInfoOfSelected},
        {"재생목록 열기", nullptr},
        {"재생목록 저장", nullptr},
    };
    for (const auto& [text, action] : items) {
        QAction* a = PopupPlaylist->addAction(ui::U(text));
        // The capture copies the member pointer, since the table and the loop's binding are gone
        // by the time the user picks an item.
        if (action) connect(a, &QAction::triggered, this, [this, action = action] { (Player.*action)(); });
    }
}

// ---- skin and display -----------------------------------------------------------------------

void TFormPlayer::LoadSkin(const std::string& name) {
    std::string folder = SkinRoot;
    // A root of "skins" and the name "A" give "skins/A/"; an empty root gets no slash, which would
    // make the path absolute.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    skin_.Load(folder + name + "/");
    // Without a usable display_a.bmp the width is 0 and the window keeps the one it has.
    if (skin_.Width() > 0) resize(skin_.Width(), height());
    lyricsPanelSwitched();
    PaintDisplay();
}

void TFormPlayer::PaintDisplay() {
    // Composing happens here and now; update only asks for a repaint, which later draws the
    // finished images.
    skin_.Compose(Player.Display(), displayFont_);
    PaintBox_Top->update();
    PaintBox_Bottom->update();
}

int TFormPlayer::PlayerHitTest(const QPoint& globalPos) const {
    const QPoint top = PanelPlayerTop->mapFromGlobal(globalPos);
    const QPoint bottom = PanelPlayerBottom->mapFromGlobal(globalPos);
    return player::PlayerHitTest({top.x(), top.y()}, {bottom.x(), bottom.y()}, skin_.Metrics(), PaintBox_Bottom->height());
}

int TFormPlayer::pointerHitCode() { return PlayerHitTest(QCursor::pos()); }

void TFormPlayer::lyricsPanelSwitched() {
    const player::DisplayState& d = Player.Display();
    // The heights of both panels are fixed, so the tree, the one stretching part of the layout,
    // gives up or takes the difference.
    PanelPlayerTop->setFixedHeight(player::TopPanelHeight(skin_.Metrics(), d.lyricsSwitched, d.lyricsOpen));
}

void TFormPlayer::PaintBox_TopMouseDown(const QPoint& globalPos) {
    // The x is measured in the top panel, whichever of the two displays was pressed.
    Player.DisplayPressed(PlayerHitTest(globalPos), PanelPlayerTop->mapFromGlobal(globalPos).x());
}

void TFormPlayer::PaintBox_TopMouseMove(const QPoint& globalPos) {
    Player.DisplayMoved(PlayerHitTest(globalPos), PanelPlayerTop->mapFromGlobal(globalPos).x());
}

void TFormPlayer::PaintBox_TopMouseUp(const QPoint& globalPos, bool ofDoubleClick) {
    if (ofDoubleClick)
        Player.DisplayPressCancelled();
    else
        Player.DisplayReleased(PlayerHitTest(globalPos));
}

// Scripted runs answer "player-add-songs" with the chosen paths joined by "|".
std::vector<std::string> TFormPlayer::chooseSongFiles(const std::string& folder) {
    QStringList chosen;
    if (const auto answer = ui::AnswerPrompt("player-add-songs", ui::U("노래더하기"), QString())) {
        chosen = answer->split(QLatin1Char('|'), Qt::SkipEmptyParts);
    } else {
        // Qt's own dialog: its name filter matches any letter case.
        QFileDialog dialog(this, QString(), ui::FromAnsi(folder), QStringLiteral("MP3 files (*.mp3)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        if (dialog.exec() == QDialog::Accepted) chosen = dialog.selectedFiles();
    }
    // Scripted answers and the dialog's choice pass the same filter: a path stays only if it ends
    // in .mp3 and is an existing file. A cancelled dialog gives an empty list.
    std::vector<std::string> out;
    for (const QString& path : chosen)
        if (path.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive) && QFileInfo(path).isFile())
            out.push_back(ui::Utf8(path));
    return out;
}

// ---- the playlist's rows --------------------------------------------------------------------

PlaylistEntry* TFormPlayer::EntryOf(ui::RowId row) const {
    const auto it = rows_.find(row);
    return it == rows_.end() ? nullptr : it->second;
}

void TFormPlayer::scrollIntoView(PlaylistEntry* entry) {
    if (!entry) return;
    // The view may not know the entry's row yet, so the wish waits for endUpdate; a later one
    // replaces it.
    if (updateDepth_ > 0) {
        pendingScroll_ = entry;
        return;
    }
    const QModelIndex index = PlaylistModel->indexOf(entry->viewId);
    if (index.isValid()) cxTreeList_Playlist->scrollTo(index);
}

void TFormPlayer::beginUpdate() {
    ++updateDepth_;
    cxTreeList_Playlist->beginUpdate();
}

void TFormPlayer::endUpdate() {
    cxTreeList_Playlist->endUpdate();
    // Only the outermost end goes on: after two begins, the first end leaves the depth at 1 and
    // returns. The selection is shown before the scroll, so the scroll has the last word on what
    // is visible.
    if (--updateDepth_ > 0) return;
    if (selectionPending_) {
        selectionPending_ = false;
        showSelection();
    }
    if (PlaylistEntry* e = pendingScroll_) {
        pendingScroll_ = nullptr;
        scrollIntoView(e);
    }
}

void TFormPlayer::entryInserted(PlaylistEntry* entry, int position) {
    // The id is kept on both sides: in the entry for finding its row, in rows_ for finding the
    // entry from a row.
    entry->viewId = PlaylistModel->insertRow(0, position);
    rows_[entry->viewId] = entry;
}

void TFormPlayer::entryRemoved(PlaylistEntry* entry) {
    // The waiting scroll must not outlive its entry, or endUpdate would follow a dangling pointer.
    if (pendingScroll_ == entry) pendingScroll_ = nullptr;
    // Out of the map before the row goes: if removing the row changes the view's selection,
    // takeViewSelection no longer finds the entry.
    rows_.erase(entry->viewId);
    PlaylistModel->removeRow(entry->viewId);
}

void TFormPlayer::entriesReordered() {
    std::vector<ui::RowId> order;
    order.reserve(Player.List().Rows().size());
    for (const auto& r : Player.List().Rows()) order.push_back(r->viewId);
    PlaylistModel->setOrder(0, order);
}

void TFormPlayer::entryChanged(PlaylistEntry* entry) { PlaylistModel->rowChanged(entry->viewId); }

void TFormPlayer::selectionChanged() {
    if (updateDepth_ > 0)
        selectionPending_ = true;  // the view learns of new rows only at the end of the update
    else
        showSelection();
}

QVariant TFormPlayer::cell(ui::RowId row, int column, int role) const {
    const PlaylistEntry* e = EntryOf(row);
    if (!e) return {};
    switch (role) {
    case Qt::DisplayRole:
        return column < PlaylistEntry::kColumns ? QVariant(ui::FromAnsi(e->Text(column))) : QVariant();
    case Qt::DecorationRole:
        return column == kColumnName ? QVariant(PlayerImage(e->Image())) : QVariant();
    case Qt::CheckStateRole:
        return column == kColumnName ? QVariant(e->StateImage() ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::BackgroundRole:
        // Worked out from the entry's present place in the list, so rows 0, 2 and 4 are the tinted
        // ones after a sort or a removal too.
        return Player.List().IndexOf(e) % 2 == 0 ? QVariant(kEvenRow) : QVariant();
    default:
        return {};
    }
}

void TFormPlayer::takeViewSelection() {
    // The change comes from showSelection writing to the view; taking it back into the list would
    // be an echo.
    if (syncingSelection_) return;
    std::vector<PlaylistEntry*> selected;
    for (ui::RowId id : cxTreeList_Playlist->selectionOrder())
        if (PlaylistEntry* e = EntryOf(id)) selected.push_back(e);
    // SetSelection may report back through selectionChanged; the flag keeps showSelection from
    // rewriting the selection the user is just making.
    syncingSelection_ = true;
    Player.List().SetSelection(selected);
    syncingSelection_ = false;
    Player.SelectionChanged(pressOnCheckMark_);
}

void TFormPlayer::showSelection() {
    if (syncingSelection_) return;
    syncingSelection_ = true;
    QItemSelection selection;
    for (const auto& r : Player.List().Rows())
        if (r->Selected()) {
            const QModelIndex index = PlaylistModel->indexOf(r->viewId);
            selection.select(index, index);
        }
    // One call replaces the whole selection, an empty one clearing it; Rows widens each index to
    // its full row.
    cxTreeList_Playlist->selectionModel()->select(selection,
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    syncingSelection_ = false;
}

}  // namespace tn::forms
