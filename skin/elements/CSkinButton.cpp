/*
 * Wraps a Qt button as a skin element whose properties can be set before its widget exists.
 * ParseXml fills the members through the put_ methods and chooses the style bits; MakeControl
 * turns those bits into a widget, and ControlCreated then applies the stored look and checked
 * state. From then on text and checked state live in the widget, while colours and pictures stay
 * in the members. Clicks return through the clicked signal, hover and focus through ControlEvent,
 * and both are raised as events to the host.
 */
#include "skin/elements/CSkinButton.h"

#include "skin/resources/DrawTextGdi.h"
#include "skin/resources/SkinModule.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

namespace tn::skin {

using com::ComPtr;

const com::CoClassInfo& SkinButtonClass()
{
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinButton,
        .name = "CSkinButton",
        .description = "SkinButton Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinButton::table(),
        .sourceInterface = &ISkinButton::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

namespace {

// Object name by which JoinRadioRun finds the button group of an existing run again.
constexpr const char* kRadioRun = "tnRadioRun";

// A push button that its element paints.
class ImageButton final : public QAbstractButton {
public:
    ImageButton(CSkinButton* owner, QWidget* parent) : QAbstractButton(parent), owner_(owner) {}
    void Release() { owner_ = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!owner_)
            return;
        QPainter painter(this);
        owner_->PaintImageButton(painter, rect(), isEnabled(), isDown());
    }

private:
    // Not owned and not counted: ControlGoing clears it through Release, after which a paint of
    // the widget does nothing.
    CSkinButton* owner_;
};

// Check boxes and radio buttons take a click anywhere on them, not only on their mark and text.
template <class Button>
class WholeButton final : public Button {
public:
    using Button::Button;

protected:
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

QColor ColorOf(COLORREF c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

}  // namespace

CSkinButton::CSkinButton() : ComObject(SkinModule()), events_(*this, ISkinButton::events()) {}

CSkinButton::~CSkinButton()
{
    // The sinks go first, so losing focus or hover while the control is destroyed reaches no
    // handler. The control is destroyed here because, in a base destructor, virtual calls would no
    // longer reach this class's overrides.
    events_.disconnectAll();
    DestroyControl();
}

// ---- reading and creation -----------------------------------------------------------------------

bool CSkinButton::ParseXml(const platform::xml::Node& node)
{
    // Only a string replaces the caption; a missing attribute leaves it as it was.
    if (const Variant text = AttributeValue(node, "text"); text.vt() == com::VT_BSTR)
        put_text(BStrArg(text.bstrVal()));
    put_checked(ValueBool(AttributeValue(node, "checked")).value_or(false) ? com::VARIANT_TRUE : com::VARIANT_FALSE);
    put_transparent(ValueBool(AttributeValue(node, "transparent")).value_or(false) ? com::VARIANT_TRUE
                                                                                   : com::VARIANT_FALSE);
    put_color(AttributeValue(node, "color"));
    put_bgcolor(AttributeValue(node, "bgcolor"));
    put_image(AttributeValue(node, "image"));
    put_downImage(AttributeValue(node, "downImage"));
    put_hoverImage(AttributeValue(node, "hoverImage"));
    put_disabledImage(AttributeValue(node, "disabledImage"));
    uint32_t style = kWsTabStop;
    if (ValueBool(AttributeValue(node, "group")).value_or(false))
        style |= kWsGroup;
    // This must follow put_image: the slot is filled only when the picture was really found, so a
    // missing picture leaves an ordinary button.
    if (image_[kNormal])
        style |= kBsOwnerDraw;
    SetStyleBits(~0u, style, 0);
    const Variant type = AttributeValue(node, "type");
    if (type.vt() != com::VT_BSTR)
        return true;
    // The bits are OR-ed: an image button stays owner-drawn whatever its type says.
    if (TextIs(type, "radio")) {
        type_ = u"radio";
        SetStyleBits(kBsAutoRadioButton, kBsAutoRadioButton, 0);
    } else if (TextIs(type, "checkbox")) {
        type_ = u"checkbox";
        SetStyleBits(kBsAutoCheckBox, kBsAutoCheckBox, 0);
    } else if (!TextIs(type, "button")) {
        // An unknown type fails only here, after the other attributes have already been stored.
        return false;
    }
    return true;
}

bool CSkinButton::GetCreateParams(BStr& text, uint32_t&, uint32_t&)
{
    text = caption_;
    return true;
}

QWidget* CSkinButton::MakeControl(QWidget* parent, const QString& text, uint32_t style)
{
    QAbstractButton* button = nullptr;
    // The low four bits hold the button kind. With the Win32 values, owner-draw is 0xB, auto radio
    // 9 and auto check box 3, so 0xB | 9 and 0xB | 3 both remain 0xB and select the image button.
    switch (style & 0xF) {
    case kBsOwnerDraw: button = new ImageButton(this, parent); break;
    case kBsAutoRadioButton: {
        auto* radio = new WholeButton<QRadioButton>(parent);
        // The run's button group makes the radios exclusive, not their parent.
        radio->setAutoExclusive(false);
        button = radio;
        break;
    }
    case kBsAutoCheckBox: button = new WholeButton<QCheckBox>(parent); break;
    default: {
        auto* push = new QPushButton(parent);
        // In a QDialog a push button is auto-default from the start, and Enter could then press
        // it.
        push->setAutoDefault(false);
        button = push;
        break;
    }
    }
    button->setText(text);
    // The button is also the connection's context, so the connection ends with the widget.
    // setChecked does not emit clicked, so setting the state from code raises no click event.
    QObject::connect(button, &QAbstractButton::clicked, button, [this] {
        // A handler may remove the element: it stays until both clicks are told.
        ComPtr<ISkinElement> hold(Own());
        InvokeSinkHelper(DISPID_SKIN_ONCLICK);
        CSkinElementBase::OnClick();
    });
    return button;
}

void CSkinButton::ControlCreated()
{
    // A radio drawn with pictures has the owner-draw kind and therefore joins no run.
    if ((Style() & 0xF) == kBsAutoRadioButton)
        JoinRadioRun();
    ApplyLook();
    // With the widget now present, this passes on the state remembered by ParseXml. It comes after
    // joining the run, so a checked radio unchecks the one checked before it.
    put_checked(checked_ ? com::VARIANT_TRUE : com::VARIANT_FALSE);
}

void CSkinButton::ControlGoing()
{
    // The widget may outlive this call, and a later paint must not reach the element.
    if (auto* image = dynamic_cast<ImageButton*>(Control()))
        image->Release();
    hover_ = false;
}

void CSkinButton::JoinRadioRun()
{
    QWidget* control = Control();
    QWidget* parent = control->parentWidget();
    // The run begins at the nearest control marked "group" made before this one (or this one).
    const QObjectList& siblings = parent->children();
    // Radios with no marked control before them share a group that hangs on the parent.
    QObject* head = parent;
    // The walk starts at the control itself and goes backwards. With A (group), B, C (group), D,
    // the heads are A for B, C for C itself and C for D. The marked control need not be a radio.
    for (qsizetype i = siblings.indexOf(control); i >= 0; --i) {
        auto* widget = qobject_cast<QWidget*>(siblings[i]);
        if (widget && (ControlStyle(widget) & kWsGroup)) {
            head = widget;
            break;
        }
    }
    // Only direct children are searched: when the head is the parent, a deep search could find a
    // group belonging to one of the sibling controls.
    auto* run = head->findChild<QButtonGroup*>(QString::fromLatin1(kRadioRun), Qt::FindDirectChildrenOnly);
    if (!run) {
        // The head owns the group, so the group lasts no longer than that widget.
        run = new QButtonGroup(head);
        run->setObjectName(QString::fromLatin1(kRadioRun));
        run->setExclusive(true);
    }
    // The cast holds because ControlCreated calls this only for the radio kind, which MakeControl
    // builds as a QRadioButton.
    run->addButton(static_cast<QAbstractButton*>(control));
}

bool CSkinButton::ControlEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        // Set before Invalidate, since PaintImageButton reads it to choose the hover picture.
        hover_ = true;
        Invalidate();
        InvokeSinkHelper(DISPID_SKIN_ONMOUSEHOVER);
        break;
    case QEvent::Leave:
        hover_ = false;
        Invalidate();
        InvokeSinkHelper(DISPID_SKIN_ONMOUSELEAVE);
        break;
    case QEvent::FocusIn: InvokeSinkHelper(DISPID_SKIN_ONSETFOCUS); break;
    case QEvent::FocusOut: InvokeSinkHelper(DISPID_SKIN_ONKILLFOCUS); break;
    default: break;
    }
    return false;
}

void CSkinButton::ApplyLook()
{
    QWidget* control = Control();
    // Push buttons and image buttons keep their own palette. Without a control there is nothing to
    // do yet; ControlCreated calls this again.
    if (!control || (Style() & 0xF) == kBsOwnerDraw ||
        !(qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)))
        return;
    // Starting from a fresh palette drops a colour set earlier whose property has since become
    // absent.
    QPalette palette;
    // The raw value is tested because ParseColor falls back to 0, which could not be told from a
    // real black.
    if (!IsAbsent(color_)) {
        palette.setColor(QPalette::WindowText, ColorOf(textColor_));
        palette.setColor(QPalette::ButtonText, ColorOf(textColor_));
    }
    // Transparent: nothing behind the text is painted; a colour: that; none: the system's.
    if (!transparent_ && !IsAbsent(bgcolor_))
        palette.setColor(QPalette::Window, ColorOf(backColor_));
    control->setPalette(palette);
    control->setAutoFillBackground(!transparent_);
}

void CSkinButton::PaintImageButton(QPainter& painter, const QRect& rect, bool enabled, bool down) const
{
    // The normal picture stands in for a missing one. A button held down without a down picture
    // shows the normal one, not the hover one, even with the mouse over it.
    const CSkinImageResource* image = image_[kNormal].get();
    if (!enabled && image_[kDisabled])
        image = image_[kDisabled].get();
    else if (enabled && down && image_[kDown])
        image = image_[kDown].get();
    else if (enabled && !down && hover_ && image_[kHover])
        image = image_[kHover].get();
    // Without a picture the caption is not drawn either.
    if (!image)
        return;
    image->Draw(painter, rect, 0, false, 0, true, false);
    if (caption_.empty())
        return;
    // The caption of the description, whatever the window text became since.
    QRect box = rect;
    // The Active group is named explicitly, so the caption keeps its colour when the window is
    // inactive or the button disabled.
    painter.setPen(Control() ? Control()->palette().color(QPalette::Active, QPalette::ButtonText) : QColor(Qt::black));
    DrawTextGdi(painter, AnsiWindowText(caption_), box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

// ---- ISkinButton --------------------------------------------------------------------------------

HRESULT CSkinButton::get_type(BStr* out)
{
    if (!out)
        return com::E_POINTER;
    *out = type_;
    return com::S_OK;
}

HRESULT CSkinButton::get_text(BStr* out)
{
    if (!out)
        return com::E_POINTER;
    auto* button = qobject_cast<QAbstractButton*>(Control());
    *out = button ? FromWindowText(button->text()) : caption_;
    return com::S_OK;
}

HRESULT CSkinButton::put_text(const BStrArg& value)
{
    // With a live control only the widget's text changes. If the description said "A" and a script
    // sets "B", get_text returns "B" while an image button still paints "A".
    if (auto* button = qobject_cast<QAbstractButton*>(Control()))
        button->setText(AnsiWindowText(value.value_or(BStr())));
    else
        caption_ = value.value_or(BStr());
    return com::S_OK;
}

HRESULT CSkinButton::get_checked(VARIANT_BOOL* out)
{
    auto* button = qobject_cast<QAbstractButton*>(Control());
    return Flag(button && button->isChecked(), out);
}

HRESULT CSkinButton::put_checked(VARIANT_BOOL value)
{
    auto* button = qobject_cast<QAbstractButton*>(Control());
    if (!button) {
        // Kept until ControlCreated hands it to the widget.
        checked_ = value != 0;
        return com::S_OK;
    }
    if (!button->isCheckable())
        return com::S_OK;
    // A script may clear the checked radio of a run, as the system lets it.
    QButtonGroup* run = button->group();
    // Qt ignores unchecking the checked button of an exclusive group, so exclusivity is lifted for
    // this one call and then restored. The run may be left with no radio checked.
    const bool exclusive = run && run->exclusive();
    if (exclusive && !value)
        run->setExclusive(false);
    button->setChecked(value != 0);
    if (exclusive && !value)
        run->setExclusive(true);
    return com::S_OK;
}

HRESULT CSkinButton::get_transparent(VARIANT_BOOL* out) { return Flag(transparent_, out); }

HRESULT CSkinButton::put_transparent(VARIANT_BOOL value)
{
    transparent_ = value != 0;
    ApplyLook();
    Invalidate();
    return com::S_OK;
}

HRESULT CSkinButton::put_color(const Variant& value)
{
    color_ = value;
    textColor_ = ParseColor(value, 0);
    ApplyLook();
    Invalidate();
    return com::S_OK;
}

HRESULT CSkinButton::put_bgcolor(const Variant& value)
{
    bgcolor_ = value;
    backColor_ = ParseColor(value, 0);
    ApplyLook();
    Invalidate();
    return com::S_OK;
}

HRESULT CSkinButton::get_group(VARIANT_BOOL* out) { return Flag((ControlStyle(Control()) & kWsGroup) != 0, out); }

HRESULT CSkinButton::put_group(VARIANT_BOOL value)
{
    // Only the live control's style word; runs made already stay as they are.
    if (QWidget* control = Control()) {
        const uint32_t style = ControlStyle(control);
        SetControlStyle(value ? style | kWsGroup : style & ~kWsGroup);
    }
    return com::S_OK;
}

HRESULT CSkinButton::PutImage(Slot slot, const Variant& value)
{
    imageValue_[slot] = value;
    // Cleared before the lookup, so a value that is no string or names no known picture removes
    // the old one. The call succeeds either way.
    image_[slot] = nullptr;
    if (!Resources() || value.vt() != com::VT_BSTR)
        return com::S_OK;
    ComPtr<CSkinImageResource> image;
    if (Resources()->GetImage(value, image))
        image_[slot] = image;
    return com::S_OK;
}

HRESULT CSkinButton::SetFocus()
{
    // Without a control this succeeds and does nothing. When focus does move, the focus event
    // comes back through ControlEvent.
    if (QWidget* control = Control())
        control->setFocus(Qt::OtherFocusReason);
    return com::S_OK;
}

}  // namespace tn::skin
