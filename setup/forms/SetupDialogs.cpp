/*
 * Draws the setup windows and turns clicks, keys, dragging and bus messages into a result code.
 * The base dialog holds the background, the dragging and the bus window; bus messages end in
 * close() or a button's click(), the same path a user's action takes. Pictures and the agreement
 * text arrive through a temporary file that is there only during the callback, and a picture that
 * fails gives way to a built-in one. The prompt and the agreement run modally and end through
 * done(1) or done(2), while the progress window stays up and redraws itself after each change.
 */
#include "setup/forms/SetupDialogs.h"

#include "platform/Files.h"
#include "platform/UniqueFd.h"
#include "platform/http/Http.h"
#include "setup/BitmapFile.h"
#include "setup/forms/SetupBitmaps.h"
#include "shell/AnsiText.h"
#include "ui/Dib.h"
#include "ui/Fonts.h"
#include "ui/Text.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace tn::setup::forms {

namespace fs = std::filesystem;

namespace {

QRect rectOf(const PixelRect& r) { return QRect(r.x, r.y, r.width, r.height); }

// A label on a white ground, as the design's static controls are drawn.
QLabel* whiteLabel(QWidget* parent, const PixelRect& place, Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setGeometry(rectOf(place));
    label->setAlignment(alignment);
    // A QLabel paints no ground of its own by default; without this the dialog's picture would
    // show behind the text.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->setFont(ui::Gulim(12));
    return label;
}

}  // namespace

// ---- downloads and pictures ----------------------------------------------------------------

bool WithDownloadedFile(const std::string& url, uint64_t cap, const std::function<void(const fs::path&)>& use)
{
    if (url.empty())
        return false;
    std::error_code ec;
    std::string name = (fs::temp_directory_path(ec) / "tnsXXXXXX").string();
    if (ec)
        return false;
    // mkostemp replaces the X's in place, so from here on name holds the real path that is handed
    // to use and unlinked.
    platform::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd)
        return false;
    platform::http::Request request;
    request.url = url;
    request.connectTimeoutMs = 10000;
    request.stallTimeoutMs = 20000;
    uint64_t received = 0;
    bool written = true;
    const platform::http::Result result = platform::http::get(request, [&](std::string_view piece) {
        // The piece is counted before it is written, so one that would cross the cap is refused
        // whole: with a cap of 1048576 and 1048000 bytes in, a piece of 1000 makes 1049000 and the
        // download counts as failed.
        received += piece.size();
        written = received <= cap && platform::WriteAll(fd.get(), piece);
        return written;
    });
    // The close stands first in the chain so that it runs whatever the other tests say, and
    // release() keeps fd from closing the descriptor a second time. A write error reported only at
    // closing thus also fails the download, and use sees a finished file.
    const bool saved = ::close(fd.release()) == 0 && written && result.complete() && result.status >= 200 &&
                       result.status < 300;
    if (saved)
        use(name);
    ::unlink(name.c_str());
    return saved;
}

QImage LoadDialogBackground(const std::string& url, int builtinId)
{
    QImage image;
    // The return value is not needed: a failed download and a file that is no readable bitmap both
    // leave image null, which the one test below catches.
    WithDownloadedFile(url, kMaxBitmapFileBytes, [&](const fs::path& file) {
        if (const auto dib = LoadBitmapFile(file))
            image = ui::DibToImage(dib->bits.data(), dib->width, dib->height, int(dib->stride));
    });
    return image.isNull() ? SetupBitmap(builtinId) : image;
}

QImage SetupBitmap(int id)
{
    const std::string_view data = SetupBitmapData(id);
    if (data.empty())
        return {};
    return QImage::fromData(reinterpret_cast<const uchar*>(data.data()), int(data.size()), "PNG")
        .convertToFormat(QImage::Format_RGB888);
}

QString AgreementText(std::string_view cp949)
{
    std::string lines;
    lines.reserve(cp949.size());
    // Works on the CP949 bytes before conversion; the second byte of a CP949 character is never CR
    // or LF, so no character is split. "a\r\nb\rc" becomes "a\nb\nc", and a lone LF is copied as
    // it is.
    for (size_t i = 0; i < cp949.size(); ++i) {
        if (cp949[i] == '\r') {
            lines += '\n';
            if (i + 1 < cp949.size() && cp949[i + 1] == '\n')
                ++i;
        } else {
            lines += cp949[i];
        }
    }
    return ui::FromAnsi(lines);
}

// ---- buttons -------------------------------------------------------------------------------

CBitmapButton::CBitmapButton(QWidget* parent, const PixelRect& place, int up, int down, int disabled, int checked)
    : QAbstractButton(parent),
      up_(SetupBitmap(up)),
      down_(SetupBitmap(down)),
      disabled_(disabled ? SetupBitmap(disabled) : QImage()),
      checked_(checked ? SetupBitmap(checked) : QImage())
{
    setGeometry(place.x, place.y, place.width, place.height);
    // The buttons never take the keyboard focus, neither by a click nor by Tab.
    setFocusPolicy(Qt::NoFocus);
}

const QImage& CBitmapButton::face() const
{
    // The order decides when several states hold: disabled, then pressed, then checked. A state
    // without a picture of its own falls through to the next, ending at the up face.
    if (!isEnabled() && !disabled_.isNull())
        return disabled_;
    if (isDown())
        return down_;
    if (isChecked() && !checked_.isNull())
        return checked_;
    return up_;
}

void CBitmapButton::paintEvent(QPaintEvent*)
{
    QPainter(this).drawImage(0, 0, face());
}

// ---- the frameless dialog ------------------------------------------------------------------

CSetupDialog::CSetupDialog(QWidget* parent, int width, int height, int captionHeight)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), captionHeight_(captionHeight)
{
    setWindowTitle(QStringLiteral("Tavenora Setup"));
    setFixedSize(width, height);
    setFont(ui::Gulim(12));
}

CSetupDialog::~CSetupDialog() = default;

void CSetupDialog::showEvent(QShowEvent* event)
{
    // Made at the first show rather than in the constructor, and kept for later shows, which only
    // switch its visibility. The title is read just this once, so a title set after the first show
    // does not reach the bus.
    if (!bus_)
        bus_ = std::make_unique<platform::BusWindow>(kBusClass, ui::ToAnsi(windowTitle()).value_or(""),
                                                     [this](const platform::BusMessage& m) { return BusMessage(m); });
    bus_->setVisible(true);
    QDialog::showEvent(event);
}

void CSetupDialog::hideEvent(QHideEvent* event)
{
    if (bus_)
        bus_->setVisible(false);
    QDialog::hideEvent(event);
}

platform::LRESULT CSetupDialog::BusMessage(const platform::BusMessage& message)
{
    // The low four bits of a WM_SYSCOMMAND wParam belong to the system and must be masked off
    // before comparing: 0xF063 still means 0xF060, SC_CLOSE.
    const bool closing = message.msg == platform::WM_CLOSE ||
                         (message.msg == platform::WM_SYSCOMMAND && (message.wParam & 0xFFF0) == platform::SC_CLOSE);
    if (closing) {
        // QDialog's close handling calls the virtual reject(), so each dialog decides for itself
        // what closing means.
        close();
        return 0;
    }
    if (message.msg == platform::WM_COMMAND) {
        // The control id is the low word of wParam; the high word carries a notification code. An
        // id the dialog does not know gives null and is ignored.
        QAbstractButton* button = CommandButton(int(message.wParam & 0xFFFF));
        if (button && button->isEnabled() && isVisible())
            button->click();
    }
    return 0;
}

void CSetupDialog::SetBackground(const QImage& image)
{
    background_ = image;
    update();
}

bool CSetupDialog::IsCaptionPoint(const QPoint& point) const
{
    // With a caption height of 30, rows 0 to 29 drag the window and row 30 does not.
    return rect().contains(point) && point.y() < captionHeight_;
}

void CSetupDialog::Centre()
{
    QWidget* owner = parentWidget();
    QRect area;
    // A hidden or minimised owner still chooses the screen; without an owner it is the primary
    // one.
    if (owner && owner->isVisible() && !owner->isMinimized())
        area = owner->frameGeometry();
    else if (QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // Half the size is taken off the centre to get the corner: a 380 x 213 window on a 1920 x 1040
    // area at the origin has its centre at (959, 519) and moves to (769, 413).
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void CSetupDialog::reject()
{
    // QDialog's own reject() would end with 0; the callers' code for Cancel is 2.
    done(2);
}

void CSetupDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The picture is drawn unscaled from the corner, so white remains wherever it is smaller than
    // the window or null.
    painter.fillRect(rect(), Qt::white);
    painter.drawImage(0, 0, background_);
}

void CSetupDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !IsCaptionPoint(event->position().toPoint()))
        return QDialog::mousePressEvent(event);
    // The window manager moves it where it can; elsewhere we follow the mouse ourselves.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // Set only when the system move did not start, which is how mouseMoveEvent knows to move the
    // window itself. Pressed at (510, 310) with the window at (500, 300) this holds (10, 10); a
    // move to (600, 350) then puts the window at (590, 340).
    dragFrom_ = event->globalPosition().toPoint() - pos();
}

void CSetupDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (dragFrom_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *dragFrom_);
    else
        QDialog::mouseMoveEvent(event);
}

void CSetupDialog::mouseReleaseEvent(QMouseEvent* event)
{
    dragFrom_.reset();
    QDialog::mouseReleaseEvent(event);
}

// ---- the install prompt --------------------------------------------------------------------

CPromptDialog::CPromptDialog(QWidget* parent, const std::string& target, const std::string& backgroundUrl,
                             const std::optional<std::string>& message)
    : CSetupDialog(parent, kPromptWidth, kPromptHeight, kPromptCaption)
{
    text_ = whiteLabel(this, kPromptText, Qt::AlignCenter);
    text_->setWordWrap(true);
    // The name and the sentence are joined as CP949 bytes and converted once.
    text_->setText(ui::FromAnsi(message ? *message : target + Ansi(" 프로그램을 설치하시겠습니까?")));
    const bool second = message.has_value();
    ok_ = new CBitmapButton(this, kPromptOk, second ? IDB_MESSAGE_OK : IDB_PROMPT_OK,
                            second ? IDB_MESSAGE_OK_DOWN : IDB_PROMPT_OK_DOWN);
    cancel_ = new CBitmapButton(this, kPromptCancel, second ? IDB_MESSAGE_CANCEL : IDB_PROMPT_CANCEL,
                                second ? IDB_MESSAGE_CANCEL_DOWN : IDB_PROMPT_CANCEL_DOWN);
    QObject::connect(ok_, &QAbstractButton::clicked, this, [this] { done(1); });
    QObject::connect(cancel_, &QAbstractButton::clicked, this, [this] { done(2); });
    SetBackground(LoadDialogBackground(backgroundUrl, IDB_PROMPT_BACKGROUND));
    Centre();
}

QAbstractButton* CPromptDialog::CommandButton(int id) const
{
    return id == 1 ? ok_ : id == 2 ? cancel_ : nullptr;
}

int ShowPromptDialog(QWidget* parent, const std::string& target, const std::string& backgroundUrl)
{
    CPromptDialog dialog(parent, target, backgroundUrl);
    // Any result but 1 counts as Cancel.
    return dialog.exec() == 1 ? 1 : 2;
}

// ---- the agreement -------------------------------------------------------------------------

CAgreementDialog::CAgreementDialog(QWidget* parent, const std::string& agreeTextUrl, const std::string& backgroundUrl)
    : CSetupDialog(parent, kAgreementWidth, kAgreementHeight, kAgreementCaption), textUrl_(agreeTextUrl)
{
    view_ = new QPlainTextEdit(this);
    view_->setGeometry(rectOf(kAgreementText));
    view_->setReadOnly(true);
    view_->setFont(ui::Gulim(12));
    view_->setFrameShape(QFrame::NoFrame);
    // The radios use their up picture for pressed as well, and 0 means they have no disabled one.
    yes_ = new CBitmapButton(this, kAgreeYes, IDB_AGREE_YES, IDB_AGREE_YES, 0, IDB_AGREE_YES_CHOSEN);
    no_ = new CBitmapButton(this, kAgreeNo, IDB_AGREE_NO, IDB_AGREE_NO, 0, IDB_AGREE_NO_CHOSEN);
    // No button group ties the two together; Choose keeps exactly one checked. It is also needed
    // when the chosen radio is clicked again: Qt unchecks it before clicked is sent, and Choose
    // checks it once more.
    for (CBitmapButton* radio : {yes_, no_})
        radio->setCheckable(true);
    ok_ = new CBitmapButton(this, kAgreeOk, IDB_AGREE_OK, IDB_AGREE_OK_DOWN, IDB_AGREE_OK_DISABLED);
    cancel_ = new CBitmapButton(this, kAgreeCancel, IDB_AGREE_CANCEL, IDB_AGREE_CANCEL_DOWN);
    QObject::connect(yes_, &QAbstractButton::clicked, this, [this] { Choose(1); });
    QObject::connect(no_, &QAbstractButton::clicked, this, [this] { Choose(2); });
    QObject::connect(ok_, &QAbstractButton::clicked, this, [this] { done(1); });
    QObject::connect(cancel_, &QAbstractButton::clicked, this, [this] { done(2); });
    // Brings the radios and OK into line with agreement_'s starting value. It must follow the
    // creation of yes_, no_ and ok_, since Choose touches all three.
    Choose(2);
    SetBackground(LoadDialogBackground(backgroundUrl, IDB_AGREEMENT_BACKGROUND));
    Centre();
}

bool CAgreementDialog::LoadAgreement()
{
    // The constructor only stores the address, so this has to run before the dialog is shown. On a
    // failed download the view is left untouched.
    return WithDownloadedFile(textUrl_, kMaxAgreementBytes, [this](const fs::path& file) {
        view_->setPlainText(AgreementText(platform::ReadWholeFile(file, kMaxAgreementBytes).value_or("")));
    });
}

void CAgreementDialog::Choose(int agreement)
{
    agreement_ = agreement;
    yes_->setChecked(agreement == 1);
    no_->setChecked(agreement == 2);
    ok_->setEnabled(agreement == 1);
}

void CAgreementDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter answers OK only while it can be pressed.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // QDialog answers Enter by clicking a default QPushButton, and these buttons are not of
        // that class, so OK is answered here directly.
        if (ok_->isEnabled())
            done(1);
        // Enter is used up even while OK is disabled and does not reach the base class; other keys
        // do, and Escape ends there in reject().
        return;
    }
    CSetupDialog::keyPressEvent(event);
}

QAbstractButton* CAgreementDialog::CommandButton(int id) const
{
    return id == 1 ? ok_ : id == 2 ? cancel_ : nullptr;
}

int ShowAgreementDialog(QWidget* parent, PromptPort& prompts, const std::string& agreeTextUrl,
                        const std::string& backgroundUrl)
{
    CAgreementDialog dialog(parent, agreeTextUrl, backgroundUrl);
    // The text is fetched before exec(), so a failure shows only the box, which has no owner
    // because the dialog was never on screen.
    if (!dialog.LoadAgreement()) {
        prompts.MessageBox("agree-download", Ansi("프로그램을 다운로드 할수 없습니다.\r\n다시 시도해 주시기 바랍니다."),
                           kProductCaption, BoxButtons::Ok, BoxOwner::None);
        return 2;
    }
    return dialog.exec() == 1 ? 1 : 2;
}

// ---- the progress window -------------------------------------------------------------------

CProgressDialog::CProgressDialog() : CSetupDialog(nullptr, kPromptWidth, kPromptHeight, kPromptCaption)
{
    status_ = whiteLabel(this, kProgressStatus, Qt::AlignLeft | Qt::AlignVCenter);
    bar_ = new QProgressBar(this);
    bar_->setGeometry(rectOf(kProgressBar));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    // A built-in picture to start with, so the window can be made without a download; ShowWith
    // replaces it.
    SetBackground(SetupBitmap(IDB_PROMPT_BACKGROUND));
    Centre();
}

void CProgressDialog::reject()
{
    // done() is not called, so the window stays up unless the handler hides it; QDialog then
    // ignores the close event because the window is still visible.
    if (onClose)
        onClose();
}

void CProgressDialog::ShowWith(const std::string& backgroundUrl)
{
    // The download blocks and comes before show(), so the window appears with its picture already
    // in place.
    SetBackground(LoadDialogBackground(backgroundUrl, IDB_PROMPT_BACKGROUND));
    show();
    redrawNow();
}

void CProgressDialog::SetStatus(const std::string& text)
{
    status_->setText(ui::FromAnsi(text));
    redrawNow();
}

void CProgressDialog::Step(int step)
{
    // QProgressBar ignores a value outside its range, so without the clamp a bar at 95 given a
    // step of 10 would stay at 95 instead of reaching 100. A negative step moves it back, down to
    // 0 at the least.
    bar_->setValue(std::clamp(bar_->value() + step, 0, 100));
    redrawNow();
}

void CProgressDialog::redrawNow()
{
    // While hidden, SetStatus and Step only store their values; the next ShowWith displays them.
    if (!isVisible())
        return;
    // The install holds the UI thread between its steps: the window shows each step as it comes.
    repaint();
    // Mouse and key events stay queued, so a click cannot run in the middle of an install step.
    // Timers and posted events are still delivered, so callers of ShowWith, SetStatus and Step
    // must expect other handlers to run before these return.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace tn::setup::forms
