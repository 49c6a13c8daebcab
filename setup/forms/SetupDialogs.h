#pragma once
// The setup program's windows on Qt: the install prompt, the agreement and the progress window.
// Each is frameless, paints its background (the description's picture, else a built-in one) and
// is dragged by the top of its face; its buttons and radios are drawn from bitmaps. Results are
// the design's: 1 for OK, 2 for Cancel (Escape and closing count as Cancel).
//
// UI thread only.

#include "platform/WinBus.h"
#include "setup/SetupPrompt.h"
#include "setup/forms/SetupLayout.h"

#include <QAbstractButton>
#include <QDialog>
#include <QImage>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace tn::setup::forms {

// The longest agreement text and background picture fetched.
inline constexpr uint64_t kMaxAgreementBytes = 1 << 20;

// Fetches `url` into a new private temporary file (0600), hands its path to `use` and removes
// the file. False, without calling `use`, when the address cannot be fetched whole with a
// successful status within `cap` bytes.
bool WithDownloadedFile(const std::string& url, uint64_t cap, const std::function<void(const std::filesystem::path&)>& use);

// A dialog's background: the picture at `url` (a bitmap file); the built-in bitmap
// `builtinId` when there is no address or the picture cannot be had or read.
QImage LoadDialogBackground(const std::string& url, int builtinId);

// The agreement's CP949 text for its view: every line break (CR LF, LF or CR) one break.
QString AgreementText(std::string_view cp949);

// A button drawn from bitmaps: `up`, `down` while pressed, `disabled` (when given) while
// disabled, `checked` (when given) while checked. It takes the size of its bitmaps.
class CBitmapButton : public QAbstractButton {
public:
    CBitmapButton(QWidget* parent, const PixelRect& place, int up, int down, int disabled = 0, int checked = 0);
    // The bitmap it shows now.
    const QImage& face() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage up_, down_, disabled_, checked_;
};

// A frameless dialog of fixed size with a painted background, moved by dragging the top
// `captionHeight` pixels of its face. Once shown, other programs find it on the window bus as
// a dialog of the system's class ("#32770") with its caption: WM_CLOSE (or WM_SYSCOMMAND
// SC_CLOSE) closes it as the window manager does, WM_COMMAND with a button's id (IDOK 1,
// IDCANCEL 2) presses that button when it can be pressed.
class CSetupDialog : public QDialog {
public:
    static constexpr char kBusClass[] = "#32770";

    CSetupDialog(QWidget* parent, int width, int height, int captionHeight);
    ~CSetupDialog() override;

    void SetBackground(const QImage& image);
    const QImage& background() const { return background_; }
    // Whether a point of the face drags the window.
    bool IsCaptionPoint(const QPoint& point) const;
    // Centred on the parent when it is shown and not minimised, else on the screen's work area.
    void Centre();

    // Escape and closing the window answer Cancel.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The button a WM_COMMAND with this id presses; none by default.
    virtual QAbstractButton* CommandButton(int) const { return nullptr; }

private:
    platform::LRESULT BusMessage(const platform::BusMessage& message);

    QImage background_;
    int captionHeight_;
    std::optional<QPoint> dragFrom_;  // the pressed point's offset from the window's corner
    std::unique_ptr<platform::BusWindow> bus_;
};

// The install prompt (205).
class CPromptDialog : public CSetupDialog {
public:
    // `target` and `message` are CP949. With a message the prompt shows it and its second set
    // of buttons; without, "<target> 프로그램을 설치하시겠습니까?".
    CPromptDialog(QWidget* parent, const std::string& target, const std::string& backgroundUrl,
                  const std::optional<std::string>& message = std::nullopt);

    QLabel* text() const { return text_; }
    CBitmapButton* okButton() const { return ok_; }
    CBitmapButton* cancelButton() const { return cancel_; }

protected:
    QAbstractButton* CommandButton(int id) const override;

private:
    QLabel* text_;
    CBitmapButton* ok_;
    CBitmapButton* cancel_;
};

// The agreement (206). OK is enabled only while "동의합니다" is chosen.
class CAgreementDialog : public CSetupDialog {
public:
    CAgreementDialog(QWidget* parent, const std::string& agreeTextUrl, const std::string& backgroundUrl);

    // Downloads the agreement text into the view; false when it cannot be had.
    bool LoadAgreement();
    // 1 "동의합니다", 2 "동의하지않습니다" (at start).
    int agreement() const { return agreement_; }
    void Choose(int agreement);

    QPlainTextEdit* textView() const { return view_; }
    CBitmapButton* okButton() const { return ok_; }
    CBitmapButton* cancelButton() const { return cancel_; }
    CBitmapButton* agreeRadio() const { return yes_; }
    CBitmapButton* disagreeRadio() const { return no_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QAbstractButton* CommandButton(int id) const override;

private:
    std::string textUrl_;
    int agreement_ = 2;
    QPlainTextEdit* view_;
    CBitmapButton* ok_;
    CBitmapButton* cancel_;
    CBitmapButton* yes_;
    CBitmapButton* no_;
};

// The progress window (201): its status line and bar (0 to 100).
class CProgressDialog : public CSetupDialog {
public:
    CProgressDialog();

    // Loads the background from the address (the built-in one when it cannot) and shows the
    // window at once.
    void ShowWith(const std::string& backgroundUrl);
    // CP949. Shown at once.
    void SetStatus(const std::string& text);
    // Moves the bar by `step` (the bar stays within 0 and 100) and redraws at once.
    void Step(int step);

    QLabel* statusLine() const { return status_; }
    QProgressBar* bar() const { return bar_; }

    // What Escape and closing the window answer; without it they leave the window as it is
    // (the install that runs in it has no cancel).
    std::function<void()> onClose;
    void reject() override;

private:
    void redrawNow();

    QLabel* status_;
    QProgressBar* bar_;
};

// Dialogs shown modally over `parent`: 1 OK, 2 Cancel. The agreement whose text cannot be
// downloaded says so through `prompts` and answers 2 without showing itself.
int ShowPromptDialog(QWidget* parent, const std::string& target, const std::string& backgroundUrl);
int ShowAgreementDialog(QWidget* parent, PromptPort& prompts, const std::string& agreeTextUrl,
                        const std::string& backgroundUrl);

}  // namespace tn::setup::forms
