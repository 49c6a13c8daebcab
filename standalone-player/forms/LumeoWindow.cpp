/*
 * Shows the sprite window's finished frames on a frameless, shaped widget and turns the widget's
 * input into calls on WindowEvents. Present converts the changed rectangle into front_ under
 * frontMutex_ and queues one repaint; paintEvent draws front_ under the same lock. In a window the
 * buffer maps one to one and the run list gives the mask; in full screen Target() scales the
 * buffer, and mouse positions go back through ToBuffer. Showing is reported after the first
 * painted frame, hiding at once.
 */
#include "standalone-player/forms/LumeoWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstring>

#include "platform/Text.h"
#include "ui/Text.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tn::lumeo {

LumeoWindow::LumeoWindow(CSpriteWindow& sprites, WindowEvents& events)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), sprites_(sprites), events_(events) {
    setWindowTitle(QStringLiteral("lumeo"));
    setObjectName(QStringLiteral("lumeo"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
}

LumeoWindow::~LumeoWindow() = default;

namespace {

#if defined(__x86_64__)
// Four pixels a step by one byte shuffle; stops while 16 bytes still lie inside the run, so the
// wide load never reads past it. Returns the pixels done.
__attribute__((target("ssse3"))) int BgrToXrgbSsse3(const uint8_t* s, uint32_t* d, int n) {
    // An index of -1 makes the shuffle write a zero byte, which the OR then fills with 0xFF: bytes
    // 10 20 30 (hex) become the word 0xFF302010.
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    int x = 0;
    // A load takes 16 bytes but uses 12, so six pixels (18 bytes) must remain; five would be 15.
    // With n = 10 the steps at 0 and 4 run and 8 is returned. At least two pixels are left over
    // for the caller.
    for (; x + 6 <= n; x += 4, s += 12, d += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
    }
    return x;
}
#endif

// The leading pixels of a row the CPU can turn at once; the caller does the rest.
int BgrToXrgbRun([[maybe_unused]] const uint8_t* s, [[maybe_unused]] uint32_t* d, [[maybe_unused]] int n) {
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return BgrToXrgbSsse3(s, d, n);
#endif
    return 0;
}

}  // namespace

// ---- the sprite window's host -----------------------------------------------------------------

void LumeoWindow::Present(const CSurface& back, const ClipRect& rect) {
    {
        std::lock_guard lock(frontMutex_);
        // A new buffer size starts from black, since the rectangle given may cover just a part of
        // the image.
        if (front_.width() != back.Width() || front_.height() != back.Height()) {
            front_ = QImage(back.Width(), back.Height(), QImage::Format_RGB32);
            front_.fill(Qt::black);
        }
        // The rectangle is clamped to the buffer; one lying outside leaves left >= right or top >=
        // bottom, and no pixel is written.
        const int left = std::max(0, rect.left), right = std::min(back.Width(), rect.right);
        const int top = std::max(0, rect.top), bottom = std::min(back.Height(), rect.bottom);
        // Bottom-up blue-green-red rows to top-down 0xffRRGGBB pixels.
        for (int y = top; y < bottom; ++y) {
            // Row y from the top is stored at Height - 1 - y: in a buffer 200 high, row 0 is read
            // from stored row 199.
            const uint8_t* s = back.Bits() + size_t(back.Height() - 1 - y) * back.Stride() + size_t(left) * 3;
            auto* d = reinterpret_cast<uint32_t*>(front_.scanLine(y)) + left;
            // Four bytes from each pixel read as one little-endian word are already 0x??RRGGBB;
            // the row's last pixel is read byte by byte so nothing past the row is touched.
            int x = left + BgrToXrgbRun(s, d, right - left);
            s += size_t(x - left) * 3;
            d += x - left;
            // The fourth byte copied belongs to the next pixel; it lands in the top byte, where
            // the OR with 0xFF hides it.
            for (; x + 1 < right; ++x, s += 3) {
                uint32_t word;
                std::memcpy(&word, s, 4);
                *d++ = 0xFF000000u | word;
            }
            if (left < right) *d = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
        }
    }
    // One update waits at a time, however many frames come.
    if (!updatePending_.exchange(true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before update(), so a frame arriving from here on queues its own
                // repaint. The queued call also brings update() onto the widget's thread,
                // whichever thread presented.
                updatePending_ = false;
                update();
            },
            Qt::QueuedConnection);
}

void LumeoWindow::Reshape(int width, int height, const std::vector<ShapeRun>& shape) {
    bufferSize_ = QSize(width, height);
    shape_ = shape;
    // In full screen the widget keeps the display's geometry, so the size and the shape are just
    // remembered.
    if (fullScreen_) return;
    setFixedSize(width, height);
    ApplyShape();
}

// Turns the runs into a window mask. Runs of one row must be adjacent in the list and the rows
// must come top to bottom, as setRects expects. Ten rows of {0,100} followed by ten rows of {0,40}
// and {60,40} give three rectangles, each ten high.
void LumeoWindow::ApplyShape() {
    // Rows with the same runs form one band: the region's own banded form, built at once.
    std::vector<QRect> rects;
    size_t i = 0;
    int bandStart = -1, bandEnd = -1;
    std::vector<std::pair<int, int>> band, row;
    auto flush = [&] {
        for (auto [x, w] : band) rects.emplace_back(x, bandStart, w, bandEnd - bandStart);
    };
    bool whole = true;
    int rowsSeen = 0;
    while (i < shape_.size()) {
        const int y = shape_[i].y;
        row.clear();
        for (; i < shape_.size() && shape_[i].y == y; ++i) row.emplace_back(shape_[i].x, shape_[i].w);
        // Stays true while each row is a single run over the full width; together with a full row
        // count that means a plain rectangle, which needs no mask.
        whole = whole && row.size() == 1 && row[0].first == 0 && row[0].second == bufferSize_.width();
        ++rowsSeen;
        // A band grows only by the row directly below it with equal runs; a skipped row or a
        // different run closes it.
        if (bandStart >= 0 && y == bandEnd && row == band) {
            bandEnd = y + 1;
            continue;
        }
        if (bandStart >= 0) flush();
        band = row;
        bandStart = y;
        bandEnd = y + 1;
    }
    // The loop closes a band when the next one begins, so the last is still open here.
    if (bandStart >= 0) flush();
    if (whole && rowsSeen == bufferSize_.height()) {
        clearMask();
        return;
    }
    QRegion region;
    if (!rects.empty()) region.setRects(rects.data(), int(rects.size()));
    // A picture of nothing but the key keeps one pixel, so the window still exists.
    setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}

// A positive size enters full screen or changes its buffer size; any other size returns to the
// window. False means that there is no screen to use.
bool LumeoWindow::SetDisplayMode(int width, int height) {
    QScreen* display = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!display) return false;
    if (width > 0 && height > 0) {
        // Saved on entry only: going from one full-screen mode to another would otherwise
        // overwrite the window's place with the display's rectangle.
        if (!fullScreen_) windowedGeometry_ = geometry();
        fullScreen_ = true;
        bufferSize_ = QSize(width, height);
        clearMask();
        // Lifts the limits that setFixedSize put on the widget in Reshape; with them it could not
        // grow to the display.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setGeometry(display->geometry());
        return true;
    }
    if (fullScreen_) {
        fullScreen_ = false;
        setGeometry(windowedGeometry_);
        ApplyShape();
    }
    return true;
}

// ---- geometry ---------------------------------------------------------------------------------

QRect LumeoWindow::Target() const {
    if (!fullScreen_ || bufferSize_.isEmpty()) return QRect(QPoint(0, 0), bufferSize_);
    // The smaller ratio keeps the proportions and fits both sides. A 640x480 buffer on 1920x1080
    // gets scale 2.25, so 1440x1080 with 240 pixels left free on either side.
    const double scale = std::min(double(width()) / bufferSize_.width(), double(height()) / bufferSize_.height());
    const int w = int(bufferSize_.width() * scale), h = int(bufferSize_.height() * scale);
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

QPoint LumeoWindow::ToBuffer(const QPointF& local) const {
    const QRect target = Target();
    if (!fullScreen_ || target.isEmpty()) return local.toPoint();
    // Floor keeps points in the black border outside the buffer. With the target at x = 240 and
    // 1440 wide for 640, local x 239 gives -1, where truncation would give 0.
    return QPoint(int(std::floor((local.x() - target.x()) * bufferSize_.width() / target.width())),
                  int(std::floor((local.y() - target.y()) * bufferSize_.height() / target.height())));
}

QPoint LumeoWindow::ToGlobal(int x, int y) const {
    const QRect target = Target();
    if (!fullScreen_ || target.isEmpty()) return mapToGlobal(QPoint(x, y));
    // Aims at the middle of the enlarged pixel, so that ToBuffer leads back to it: with the same
    // numbers buffer x 1 becomes 240 + 3 * 1440 / 1280 = 243, and 243 maps to 1 again.
    return mapToGlobal(QPoint(target.x() + (2 * x + 1) * target.width() / (2 * bufferSize_.width()),
                              target.y() + (2 * y + 1) * target.height() / (2 * bufferSize_.height())));
}

QPoint LumeoWindow::FromGlobal(const QPoint& global) const { return ToBuffer(QPointF(mapFromGlobal(global))); }

void LumeoWindow::SetTopMost(bool on) {
    if (TopMost() == on) return;
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Qt hides a window when its flags change, so one that was visible has to be shown again. This
    // passes through hideEvent and showEvent.
    if (shown) show();
}

bool LumeoWindow::TopMost() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void LumeoWindow::HideCursor(bool hide) { setCursor(hide ? Qt::BlankCursor : Qt::ArrowCursor); }

void LumeoWindow::CaptureMouse(bool capture) {
    if (capture)
        grabMouse();
    else
        releaseMouse();
}

void LumeoWindow::WarpCursor(int x, int y) { QCursor::setPos(ToGlobal(x, y)); }

QImage LumeoWindow::Front() const {
    std::lock_guard lock(frontMutex_);
    // A deep copy, so later frames do not change the image the caller holds.
    return front_.copy();
}

// ---- events -----------------------------------------------------------------------------------

void LumeoWindow::paintEvent(QPaintEvent* event) {
    bool drewFrame = false;
    {
        QPainter painter(this);
        std::lock_guard lock(frontMutex_);
        drewFrame = !front_.isNull();
        if (!fullScreen_) {
            // Source and destination are the same rectangle, as window and buffer coordinates
            // agree outside full screen.
            painter.drawImage(event->rect(), front_, event->rect());
        } else {
            // The mode's buffer over the screen, nearest neighbour, black around it.
            painter.fillRect(rect(), Qt::black);
            painter.drawImage(Target(), front_);
        }
    }
    // Shown counts from the first frame on the mapped window, not from show(): a window that
    // is still unmapped or blank is not there for its user yet. Told once this paint has gone
    // to the screen, unless the window was hidden meanwhile.
    if (drewFrame && !shownReported_ && windowHandle() && windowHandle()->isExposed()) {
        shownReported_ = true;
        QMetaObject::invokeMethod(
            this,
            [this, serial = showSerial_] {
                // Each show and hide raises showSerial_, so a report queued before a hide finds
                // another number and is dropped.
                if (serial == showSerial_) events_.VisibilityChanged(true);
            },
            Qt::QueuedConnection);
    }
}

void LumeoWindow::Press(QMouseEvent* event, bool doubleClick) {
    const QPoint at = ToBuffer(event->position());
    const bool left = event->button() == Qt::LeftButton;
    if (!left && event->button() != Qt::RightButton) return;
    if (left && !fullScreen_) {
        ClipRect content;
        {
            // The frame lock covers just the read of the page's clip and is released before
            // MousePress runs the handlers.
            auto frame = sprites_.LockFrame();
            content = sprites_.GetPage(0)->Clip();
        }
        // A left press outside the content rectangle starts moving the window, yet it is still
        // passed on below like any other press.
        if (!content.Contains(at.x(), at.y())) {
            dragging_ = true;
            // The cursor's distance from the window's corner, kept constant during the drag:
            // window at (100,50), press at (130,60), offset (30,10); a cursor at (200,100) puts
            // the window at (170,90).
            dragOffset_ = event->globalPosition().toPoint() - pos();
        }
        raise();
        activateWindow();
    }
    events_.MousePress(left ? kLeftDown : kRightDown, at.x(), at.y(), doubleClick);
}

void LumeoWindow::mousePressEvent(QMouseEvent* event) { Press(event, false); }

void LumeoWindow::mouseDoubleClickEvent(QMouseEvent* event) { Press(event, true); }

void LumeoWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        // While the window is being dragged, moves are not reported to the events.
        move(QCursor::pos() - dragOffset_);
        return;
    }
    const QPoint at = ToBuffer(event->position());
    events_.MouseMove(at.x(), at.y());
}

void LumeoWindow::mouseReleaseEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    if (!left && event->button() != Qt::RightButton) return;
    if (left && dragging_) {
        // Ends the drag with a last move to the cursor; the release is still reported, matching
        // the press.
        dragging_ = false;
        move(QCursor::pos() - dragOffset_);
    }
    const QPoint at = ToBuffer(event->position());
    events_.MouseRelease(left ? kLeftUp : kRightUp, at.x(), at.y());
}

void LumeoWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void LumeoWindow::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Entries that are not local files, or whose path has no CP949 form, are left out, so the
        // list handed on may be empty.
        if (!url.isLocalFile()) continue;
        if (auto path = platform::utf8ToCp949(ui::Utf8(url.toLocalFile()))) paths.push_back(std::move(*path));
    }
    event->acceptProposedAction();
    events_.FilesDropped(paths, event->modifiers().testFlag(Qt::ShiftModifier));
}

void LumeoWindow::showEvent(QShowEvent*) {
    // A window shown minimised does not count as visible for the sprites.
    sprites_.SetVisible(!isMinimized());
    // Reported by the first paint that shows a frame.
    shownReported_ = false;
    ++showSerial_;
    update();
}

void LumeoWindow::hideEvent(QHideEvent*) {
    sprites_.SetVisible(false);
    shownReported_ = false;
    ++showSerial_;
    // Told directly, without waiting for a paint, so a hide can be reported even when its show
    // never was.
    events_.VisibilityChanged(false);
}

void LumeoWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool was = change->oldState().testFlag(Qt::WindowMinimized), now = isMinimized();
        // Other state changes, such as maximising, also arrive here and are passed over.
        if (was != now) {
            sprites_.SetVisible(!now && isVisible());
            events_.Minimised(now);
        }
    } else if (event->type() == QEvent::ActivationChange) {
        sprites_.SetActive(isActiveWindow());
    }
    QWidget::changeEvent(event);
}

void LumeoWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from hiding the window; what closing means is left to
    // CloseAsked.
    event->ignore();
    events_.CloseAsked();
}

}  // namespace tn::lumeo
