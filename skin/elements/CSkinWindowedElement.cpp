#include "skin/elements/CSkinWindowedElement.h"

#include "platform/Text.h"
#include "skin/elements/CSkinFrame.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QWidget>

#include <memory>
#include <optional>

namespace tn::skin {

using com::ComPtr;

namespace {

constexpr const char* kStyleProperty = "tnStyle";
constexpr const char* kExStyleProperty = "tnExStyle";

// What each character of the basic plane becomes through the Korean code page and back: the
// code page has no shift states, so a text converts character by character. Filled as characters
// come (0: not yet known); long lists of items convert without a converter call per item.
class AnsiRoundTrip {
public:
    char16_t operator()(char16_t c)
    {
        if (c < 0x80)
            return c;
        char16_t& known = table_[c];
        if (!known) {
            const std::optional<std::u16string> back =
                platform::cp949ToUtf16(platform::utf16ToCp949Replacing(std::u16string_view(&c, 1)));
            known = back && back->size() == 1 && back->front() ? back->front() : u'?';
        }
        return known;
    }

private:
    std::vector<char16_t> table_ = std::vector<char16_t>(0x10000, 0);
};

// The text as the system's ANSI window text keeps it, into `out` (as long as the text): what
// the code page cannot spell becomes "?", a surrogate pair (no character of the code page) one
// "?". Returns the length written.
size_t ThroughAnsi(std::u16string_view text, char16_t* out)
{
    thread_local std::unique_ptr<AnsiRoundTrip> roundTrip;
    if (!roundTrip)
        roundTrip = std::make_unique<AnsiRoundTrip>();
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                ++i;
            out[n++] = u'?';
            continue;
        }
        out[n++] = (*roundTrip)(c);
    }
    return n;
}

}  // namespace

QString AnsiWindowText(std::u16string_view text)
{
    QString out(qsizetype(text.size()), Qt::Uninitialized);
    out.truncate(qsizetype(ThroughAnsi(text, reinterpret_cast<char16_t*>(out.data()))));
    return out;
}

BStr FromWindowText(const QString& text)
{
    BStr out(size_t(text.size()), u'\0');
    out.resize(ThroughAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), out.size()), out.data()));
    return out;
}

uint32_t ControlStyle(const QWidget* control)
{
    return control ? control->property(kStyleProperty).toUInt() : 0;
}

uint32_t ControlExStyle(const QWidget* control)
{
    return control ? control->property(kExStyleProperty).toUInt() : 0;
}

// Hands the control's events to its element until the element lets go.
class CSkinWindowedBase::EventLink final : public QObject {
public:
    explicit EventLink(CSkinWindowedBase* element, QObject* parent) : QObject(parent), element_(element) {}
    void Release() { element_ = nullptr; }

protected:
    bool eventFilter(QObject*, QEvent* e) override { return element_ && element_->ControlEvent(e); }

private:
    CSkinWindowedBase* element_;
};

CSkinWindowedBase::~CSkinWindowedBase() { DestroyControl(); }

// ---- operations of the element base -----------------------------------------------------------

void CSkinWindowedBase::MoveElement(const QRect& rect, bool repaint)
{
    // The control is the rectangle: nothing is kept beside it.
    if (!repaint || !control_)
        return;
    if (control_->geometry() != rect) {
        control_->setGeometry(rect);
        control_->update();
    }
}

bool CSkinWindowedBase::CreateElementWindow(ISkinSite* site)
{
    CSkinElementBase::CreateElementWindow(site);
    QWidget* parent = site ? site->ControlParent() : nullptr;
    if (!parent)
        return false;
    DestroyControl();
    BStr text;
    uint32_t style = style_, exStyle = exStyle_;
    if (!GetCreateParams(text, style, exStyle))
        return false;
    style |= kWsChild | kWsTabStop;
    style = visible_ ? style | kWsVisible : style & ~kWsVisible;
    style = enabled_ ? style & ~kWsDisabled : style | kWsDisabled;
    style = border_ ? style | kWsBorder : style & ~kWsBorder;
    exStyle = clientEdge_ ? exStyle | kWsExClientEdge : exStyle & ~kWsExClientEdge;

    QWidget* control = MakeControl(parent, AnsiWindowText(text), style);
    if (!control)
        return false;
    control_ = control;
    control->setProperty(kStyleProperty, style);
    control->setProperty(kExStyleProperty, exStyle);
    auto* link = new EventLink(this, control);
    link_ = link;
    control->installEventFilter(link);
    control->setGeometry(QRect());
    control->setEnabled(enabled_);
    ApplyFrame();
    if (fontObject_)
        control->setFont(fontObject_->Font());
    ControlCreated();
    // A control inside a hidden frame stays hidden: the frames are no windows of their own.
    control->setVisible(IsShown());
    return true;
}

void CSkinWindowedBase::Invalidate()
{
    if (initialised_ && control_)
        control_->update();
}

void CSkinWindowedBase::DestroyElementWindow()
{
    DestroyControl();
    CSkinElementBase::DestroyElementWindow();
}

void CSkinWindowedBase::DestroyControl()
{
    if (!link_ && !control_)
        return;
    if (link_)
        static_cast<EventLink*>(link_.data())->Release();
    link_ = nullptr;
    if (!control_)
        return;
    ControlGoing();
    QWidget* control = control_.data();
    control_ = nullptr;
    // The control may be inside its own signal (a click handler removing its element): it
    // goes once that is over, and says nothing more meanwhile.
    control->blockSignals(true);
    control->hide();
    control->deleteLater();
}

QRect CSkinWindowedBase::GetElementRect() const
{
    return control_ ? control_->geometry() : QRect(0, 0, 0, 0);
}

void CSkinWindowedBase::ShowElementWindow(bool show)
{
    if (control_)
        control_->setVisible(show && IsShown());
}

void CSkinWindowedBase::SetVisible(bool show)
{
    if (control_ && (!parent_ || parent_->IsShown()) && show != visible_)
        control_->setVisible(show);
    CSkinElementBase::SetVisible(show);
}

bool CSkinWindowedBase::IsEnabled() const
{
    // The control's own state, as a host may have changed it; not its ancestors'.
    return control_ ? !control_->testAttribute(Qt::WA_ForceDisabled) : enabled_;
}

void CSkinWindowedBase::SetEnabled(bool enable)
{
    if (control_)
        control_->setEnabled(enable);
    enabled_ = enable;
}

bool CSkinWindowedBase::GetBorder() const { return control_ ? (ControlStyle(control_) & kWsBorder) != 0 : border_; }

void CSkinWindowedBase::SetBorder(bool border)
{
    if (control_) {
        const uint32_t style = ControlStyle(control_);
        const uint32_t changed = border ? style | kWsBorder : style & ~kWsBorder;
        if (changed != style) {
            SetControlStyle(changed);
            ApplyFrame();
        }
    }
    border_ = border;
}

bool CSkinWindowedBase::GetClientEdge() const
{
    return control_ ? (ControlExStyle(control_) & kWsExClientEdge) != 0 : clientEdge_;
}

void CSkinWindowedBase::SetClientEdge(bool edge)
{
    if (control_) {
        const uint32_t exStyle = ControlExStyle(control_);
        const uint32_t changed = edge ? exStyle | kWsExClientEdge : exStyle & ~kWsExClientEdge;
        if (changed != exStyle) {
            SetControlExStyle(changed);
            ApplyFrame();
        }
    }
    clientEdge_ = edge;
}

void CSkinWindowedBase::SetElementFont(CSkinFontResource* font)
{
    if (control_)
        control_->setFont(font ? font->Font() : QFont());
}

// ---- the type's side ----------------------------------------------------------------------------

bool CSkinWindowedBase::ControlEvent(QEvent*) { return false; }

HRESULT CSkinWindowedBase::InvokeSinkHelper(DISPID id, std::vector<Variant> args)
{
    // A handler may drop the element (and its control): it stays until the firing is over.
    ComPtr<ISkinElement> hold(own_);
    return EventPoint().fire(id, args);
}

HRESULT CSkinWindowedBase::GetHwnd(int32_t* out) const
{
    if (!out)
        return com::E_POINTER;
    *out = control_ ? int32_t(uint32_t(control_->winId())) : 0;
    return com::S_OK;
}

void CSkinWindowedBase::SetControlStyle(uint32_t style)
{
    if (control_)
        control_->setProperty(kStyleProperty, style);
}

void CSkinWindowedBase::SetStyleBits(uint32_t mask, uint32_t bits, uint32_t live)
{
    style_ = (style_ & ~mask) | (bits & mask);
    if (const uint32_t liveMask = mask & live; control_ && liveMask) {
        const uint32_t style = ControlStyle(control_);
        if (const uint32_t changed = (style & ~liveMask) | (bits & liveMask); changed != style)
            SetControlStyle(changed);
    }
}

void CSkinWindowedBase::SetControlExStyle(uint32_t exStyle)
{
    if (control_)
        control_->setProperty(kExStyleProperty, exStyle);
}

void CSkinWindowedBase::ApplyFrame()
{
    if (!control_)
        return;
    const bool border = (ControlStyle(control_) & kWsBorder) != 0;
    const bool edge = (ControlExStyle(control_) & kWsExClientEdge) != 0;
    if (auto* frame = qobject_cast<QFrame*>(control_.data())) {
        // The client edge is the sunken panel; a border alone is a plain line.
        if (edge) {
            frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
            frame->setLineWidth(border ? 2 : 1);
        } else if (border) {
            frame->setFrameStyle(QFrame::Box | QFrame::Plain);
            frame->setLineWidth(1);
        } else {
            frame->setFrameStyle(QFrame::NoFrame);
        }
    } else if (auto* line = qobject_cast<QLineEdit*>(control_.data())) {
        line->setFrame(border || edge);
    } else if (auto* combo = qobject_cast<QComboBox*>(control_.data())) {
        combo->setFrame(border || edge);
    }
}

}  // namespace tn::skin
