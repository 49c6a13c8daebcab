/*
 * Wraps a Qt text widget as a scriptable edit field: a QLineEdit for one line, a QPlainTextEdit
 * for several. ParseXml passes the attributes to the put_ methods, which record flags and style
 * bits; MakeControl picks and sets up the widget from the style, and ControlCreated then applies
 * what needs a live widget. Typed keys go through FilteredKey, which applies the digit and case
 * rules before Qt sees them. Each property method checks which kind of widget exists, and without
 * one it falls back to an empty or zero answer or merely stores the value.
 */
#include "skin/elements/CSkinEdit.h"

#include "platform/Text.h"
#include "skin/resources/SkinModule.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTextBlock>

#include <optional>

namespace tn::skin {

const com::CoClassInfo& SkinEditClass()
{
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinEdit,
        .name = "CSkinEdit",
        .description = "SkinEdit Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinEdit::table(),
        .sourceInterface = &ISkinEdit::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

namespace {

// The limit both kinds of widget start with, until put_maxLength changes it.
constexpr int32_t kDefaultLimit = 32767;

// What typed text becomes under the edit's filters; nullopt refuses it. Control characters
// (editing keys, paste and copy shortcuts) pass untouched, so pasted text is not filtered.
std::optional<QString> Typed(uint32_t style, const QString& text)
{
    // Only the first character decides whether the text counts as a control character.
    if (text.isEmpty() || text.front() < QChar(0x20) || text.front() == QChar(0x7F))
        return text;
    // A single character outside 0 to 9 refuses the whole text: "12a" is dropped, not cut to "12".
    // Digits of other scripts are refused as well.
    if (style & kEsNumber) {
        for (QChar c : text) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
    }
    // Uppercase is tested first, so it wins when both case bits are set.
    if (style & kEsUppercase)
        return text.toUpper();
    if (style & kEsLowercase)
        return text.toLower();
    return text;
}

// Passes a key event on with its text as the filters leave it, or eats a refused one.
template <class Handler>
void FilteredKey(QWidget* control, QKeyEvent* e, bool full, Handler&& handler)
{
    // Shortcuts (paste among them) are no typing.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        handler(e);
        return;
    }
    // The style is read again for each key, so a filter switched on by a script applies from the
    // next key press.
    std::optional<QString> text = Typed(ControlStyle(control), e->text());
    // A full edit refuses printable text only. Backspace and the arrow keys, whose text is a
    // control character or empty, still pass, so the user can make room.
    if (!text || (full && !text->isEmpty() && text->front() >= QChar(0x20))) {
        // Accepting the refused key keeps Qt from offering it to the parent widget.
        e->accept();
        return;
    }
    if (*text == e->text()) {
        handler(e);
        return;
    }
    // The text of a key event is replaced by building a new event: "a" under the uppercase filter
    // becomes the same key with the text "A".
    QKeyEvent converted(e->type(), e->key(), e->modifiers(), *text, e->isAutoRepeat(), e->count());
    handler(&converted);
    // Qt looks at the original event to decide on propagation, so the handler's verdict has to be
    // copied back to it.
    e->setAccepted(converted.isAccepted());
}

// Passes false for `full`, because QLineEdit enforces its own maximum length.
class SkinLineEdit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        FilteredKey(this, e, false, [this](QKeyEvent* k) { QLineEdit::keyPressEvent(k); });
    }
};

// QPlainTextEdit has no length limit, so this class carries one. It declares no Q_OBJECT, which is
// why the length methods find it with dynamic_cast and not qobject_cast.
class SkinTextEdit final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    int32_t limit = kDefaultLimit;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // The document counts its closing paragraph separator, hence the minus one: "abc" counts
        // 4, giving 3, which is full at a limit of 3. With a selection the key replaces text, so
        // it is let through.
        const bool full = !textCursor().hasSelection() && document()->characterCount() - 1 >= limit;
        FilteredKey(this, e, full, [this](QKeyEvent* k) { QPlainTextEdit::keyPressEvent(k); });
    }
};

// The password character of one edit, as its style's hint.
class PasswordStyle final : public QProxyStyle {
public:
    QChar character = u'*';
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return character.unicode();
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// Gives scripts CR LF line ends. A cursor's selected text separates paragraphs with U+2029, while
// the plain text uses a line feed, so both are brought to a line feed first. The input must not
// hold CR LF already, or its CR would be doubled.
QString WithCrLf(QString text)
{
    text.replace(QChar(0x2029), u'\n');
    return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

}  // namespace

CSkinEdit::CSkinEdit() : ComObject(SkinModule()), events_(*this, ISkinEdit::events()) {}

CSkinEdit::~CSkinEdit()
{
    // Scripts are detached before the widget goes, so losing focus or text during destruction
    // raises no event for them.
    events_.disconnectAll();
    DestroyControl();
}

// ---- reading and creation -----------------------------------------------------------------------

bool CSkinEdit::ParseXml(const platform::xml::Node& node)
{
    // The fallback is used when the attribute yields no boolean.
    auto flag = [&](std::string_view name, bool fallback) {
        return ValueBool(AttributeValue(node, name)).value_or(fallback) ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    };
    // Going through the setters also fills in the style bits, which have to be in place before
    // MakeControl chooses the kind of widget.
    put_singleLine(flag("singleLine", true));
    put_autoHScroll(flag("hscroll", false));
    put_autoVScroll(flag("vscroll", false));
    put_readOnly(flag("readOnly", false));
    put_modify(flag("modify", false));
    put_digitOnly(flag("digitOnly", false));
    put_lowercase(flag("lowercase", false));
    put_uppercase(flag("uppercase", false));
    put_scrollbar(flag("scrollbar", false));
    put_border(flag("border", true));
    put_clientEdge(flag("clientEdge", true));
    const Variant password = AttributeValue(node, "passwordChar");
    // Kept aside, because put_passwordChar does nothing until there is a widget; ControlCreated
    // hands it over. A value that is not a string counts as no password character.
    passwordText_ = password.vt() == com::VT_BSTR ? password.bstrVal() : BStr();
    int32_t length = 0;
    // Missing, unreadable and 0 all end as 0, for which ControlCreated leaves the starting limit
    // alone. That differs from a script calling put_maxLength(0), which lifts the limit.
    maxLengthAttr_ = ValueInt(AttributeValue(node, "maxLength"), &length) == com::S_OK ? length : 0;
    put_bgcolor(AttributeValue(node, "bgcolor"));
    put_align(AttributeValue(node, "align"));
    put_color(AttributeValue(node, "color"));
    return true;
}

bool CSkinEdit::GetCreateParams(BStr& text, uint32_t&, uint32_t&)
{
    // The edit starts empty, and the style built up by the setters is left as it is.
    text.clear();
    return true;
}

QWidget* CSkinEdit::MakeControl(QWidget* parent, const QString&, uint32_t style)
{
    // Alignment sits in the two lowest style bits; anything but centre or right is left.
    const int align = int(style & 3);
    const Qt::Alignment horizontal = align == kEsCenter ? Qt::AlignHCenter : align == kEsRight ? Qt::AlignRight
                                                                                                : Qt::AlignLeft;
    if (!(style & kEsMultiLine)) {
        auto* line = new SkinLineEdit(parent);
        line->setAlignment(horizontal | Qt::AlignVCenter);
        line->setReadOnly(style & kEsReadOnly);
        line->setMaxLength(kDefaultLimit);
        // Any text change raises the event here, including one made by put_text, unlike in the
        // multi-line edit below.
        QObject::connect(line, &QLineEdit::textChanged, line, [this] { InvokeSinkHelper(DISPID_SKIN_ONCHANGE); });
        return line;
    }
    auto* text = new SkinTextEdit(parent);
    QTextOption option = text->document()->defaultTextOption();
    option.setAlignment(horizontal);
    text->document()->setDefaultTextOption(option);
    text->setReadOnly(style & kEsReadOnly);
    // Tab moves on to the next control instead of being typed into the text.
    text->setTabChangesFocus(true);
    // Horizontal scrolling and wrapping exclude each other: without the scroll bit, lines wrap at
    // the widget's width.
    text->setLineWrapMode(style & kEsAutoHScroll ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    // Bars are either always shown or never shown, whatever the amount of text.
    const Qt::ScrollBarPolicy bars = style & (kWsVScroll | kWsHScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    text->setVerticalScrollBarPolicy(style & kWsVScroll ? bars : Qt::ScrollBarAlwaysOff);
    text->setHorizontalScrollBarPolicy(style & kWsHScroll ? bars : Qt::ScrollBarAlwaysOff);
    QObject::connect(text, &QPlainTextEdit::textChanged, text, [this] {
        // The multi-line control tells of the user's changes only, not of a new window text.
        if (!settingText_)
            InvokeSinkHelper(DISPID_SKIN_ONCHANGE);
    });
    return text;
}

void CSkinEdit::ControlCreated()
{
    // Colours set before the widget existed were only stored, so they are applied now.
    ApplyColours();
    if (!passwordText_.empty())
        put_passwordChar(BStrArg(passwordText_));
    if (maxLengthAttr_ > 0)
        put_maxLength(maxLengthAttr_);
    // A new widget starts unmodified, so only a set flag has to be repeated.
    if (modify_)
        put_modify(com::VARIANT_TRUE);
}

bool CSkinEdit::ControlEvent(QEvent* event)
{
    if (event->type() == QEvent::FocusIn)
        InvokeSinkHelper(DISPID_SKIN_ONSETFOCUS);
    else if (event->type() == QEvent::FocusOut)
        InvokeSinkHelper(DISPID_SKIN_ONKILLFOCUS);
    return false;
}

void CSkinEdit::SetEnabled(bool enable)
{
    // The base must change the state first, because ApplyColours asks IsEnabled() to choose
    // between the skin's and the system's colours.
    CSkinWindowedBase::SetEnabled(enable);
    ApplyColours();
}

HRESULT CSkinEdit::PutFlag(bool& flag, VARIANT_BOOL value, uint32_t bits, bool live)
{
    // Any non-zero value counts as true, so scripts may pass 1 as well as -1.
    flag = value != 0;
    // `bits` is both the mask and the value: all are set or all cleared. With `live` false the
    // last argument is 0, which is used for bits that matter only when the widget is made, such as
    // wrapping and scroll bars.
    SetStyleBits(bits, flag ? bits : 0, live ? bits : 0);
    return com::S_OK;
}

void CSkinEdit::ApplyColours()
{
    // Without a widget the colours stay in their fields until ControlCreated calls this again.
    QWidget* control = Control();
    if (!control)
        return;
    // A read-only or disabled edit shows the system's colours.
    if (readOnly_ || !IsEnabled()) {
        control->setPalette(QPalette());
        return;
    }
    // Starts from the current palette, so only the text and background roles change.
    QPalette palette = control->palette();
    palette.setColor(QPalette::Text, QColor(RedOf(textColor_), GreenOf(textColor_), BlueOf(textColor_)));
    palette.setColor(QPalette::Base, QColor(RedOf(backColor_), GreenOf(backColor_), BlueOf(backColor_)));
    control->setPalette(palette);
}

// ---- ISkinEdit ----------------------------------------------------------------------------------

HRESULT CSkinEdit::get_text(BStr* out)
{
    if (!out)
        return com::E_POINTER;
    // Multi-line text is converted to CR LF on the way out; put_text does the reverse.
    if (auto* line = qobject_cast<QLineEdit*>(Control()))
        *out = FromWindowText(line->text());
    else if (auto* text = qobject_cast<QPlainTextEdit*>(Control()))
        *out = FromWindowText(WithCrLf(text->toPlainText()));
    else
        out->clear();
    return com::S_OK;
}

HRESULT CSkinEdit::put_text(const BStrArg& value)
{
    const QString text = AnsiWindowText(value.value_or(BStr()));
    if (auto* line = qobject_cast<QLineEdit*>(Control())) {
        line->setText(text);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(Control())) {
        // setPlainText emits textChanged before it returns, so the flag has to surround the call
        // to keep the handler from MakeControl quiet.
        settingText_ = true;
        // Qt expects a bare line feed between paragraphs. The text is copied because replace()
        // changes the string it is called on.
        edit->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        settingText_ = false;
    }
    return com::S_OK;
}

HRESULT CSkinEdit::put_color(const Variant& value)
{
    color_ = value;
    // A value that is no colour gives black, whatever the colour was before.
    textColor_ = ParseColor(value, 0);
    ApplyColours();
    Invalidate();
    return com::S_OK;
}

HRESULT CSkinEdit::put_bgcolor(const Variant& value)
{
    bgcolor_ = value;
    // Here the fallback is the present colour, so an unreadable value leaves the background
    // unchanged.
    backColor_ = ParseColor(value, backColor_);
    ApplyColours();
    return com::S_OK;
}

HRESULT CSkinEdit::put_align(const Variant& value)
{
    align_ = value;
    const uint32_t bits = TextIs(value, "center") ? kEsCenter : TextIs(value, "right") ? kEsRight : 0;
    // Remembered so that the edit is repainted only if the bits really change.
    const uint32_t old = Style();
    // The control keeps the alignment it was made with.
    SetStyleBits(3u, bits, 0);
    if (Style() != old)
        Invalidate();
    return com::S_OK;
}

HRESULT CSkinEdit::put_singleLine(VARIANT_BOOL value)
{
    // The kind of widget is fixed in MakeControl, so changing this on a live edit alters the
    // recorded style but does not swap the widget.
    singleLine_ = value != 0;
    if (singleLine_)
        SetStyleBits(kEsMultiLine, 0, 0);
    else
        SetStyleBits(kEsMultiLine | kEsWantReturn, kEsMultiLine | kEsWantReturn, 0);
    return com::S_OK;
}

HRESULT CSkinEdit::get_maxLength(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = 0;
    // Without a widget the answer stays 0.
    if (auto* line = qobject_cast<QLineEdit*>(Control()))
        *out = line->maxLength();
    else if (auto* text = dynamic_cast<SkinTextEdit*>(Control()))
        *out = text->limit;
    return com::S_OK;
}

HRESULT CSkinEdit::put_maxLength(int32_t value)
{
    // 0 lifts the limit as far as the control goes.
    const int32_t limit = value <= 0 ? 0x7FFFFFFE : value;
    // Lowering the limit makes QLineEdit cut text that is too long; the multi-line edit keeps its
    // text and only refuses further typing.
    if (auto* line = qobject_cast<QLineEdit*>(Control()))
        line->setMaxLength(limit);
    else if (auto* text = dynamic_cast<SkinTextEdit*>(Control()))
        text->limit = limit;
    return com::S_OK;
}

HRESULT CSkinEdit::put_readOnly(VARIANT_BOOL value)
{
    // Updates readOnly_ first, since both the widget calls and ApplyColours below depend on it.
    PutFlag(readOnly_, value, kEsReadOnly, true);
    if (auto* line = qobject_cast<QLineEdit*>(Control()))
        line->setReadOnly(readOnly_);
    else if (auto* text = qobject_cast<QPlainTextEdit*>(Control()))
        text->setReadOnly(readOnly_);
    ApplyColours();
    return com::S_OK;
}

HRESULT CSkinEdit::get_passwordChar(BStr* out)
{
    if (!out)
        return com::E_POINTER;
    auto* line = qobject_cast<QLineEdit*>(Control());
    // Reports 0 unless the edit is hiding its text at the moment. The code is returned as decimal
    // text, so an asterisk comes back as "42".
    const int code = line && line->echoMode() == QLineEdit::Password ? passwordChar_ : 0;
    const std::string digits = std::to_string(code);
    *out = BStr(digits.begin(), digits.end());
    return com::S_OK;
}

HRESULT CSkinEdit::put_passwordChar(const BStrArg& value)
{
    // One byte of the text in the Korean code page, as the system takes it; multi-line edits
    // have no password character.
    auto* line = qobject_cast<QLineEdit*>(Control());
    if (!line)
        return com::S_OK;
    const std::string ansi = platform::utf16ToCp949Replacing(value.value_or(BStr()));
    // Only the first byte counts: "*#" gives 42, and a two-byte Korean character leaves just its
    // lead byte. Empty text gives 0, which shows the text again.
    passwordChar_ = ansi.empty() ? 0 : uint8_t(ansi.front());
    if (!passwordChar_) {
        line->setEchoMode(QLineEdit::Normal);
        return com::S_OK;
    }
    // The style is made once per edit and reused on later calls. QWidget::setStyle takes no
    // ownership, so making the line its parent is what gets it deleted.
    auto* style = line->findChild<PasswordStyle*>(QString(), Qt::FindDirectChildrenOnly);
    if (!style) {
        style = new PasswordStyle;
        style->setParent(line);
    }
    // A lead byte alone spells nothing: it shows as the replacement character.
    const std::optional<std::u16string> shown = platform::cp949ToUtf16(std::string(1, char(passwordChar_)));
    style->character = shown && shown->size() == 1 ? QChar(shown->front()) : QChar(0xFFFD);
    line->setStyle(style);
    line->setEchoMode(QLineEdit::Password);
    line->update();
    return com::S_OK;
}

HRESULT CSkinEdit::put_digitOnly(VARIANT_BOOL value)
{
    // Applies to keys typed from now on; text already in the edit is not checked again. The two
    // case filters work the same way.
    return PutFlag(digitOnly_, value, kEsNumber, true);
}

HRESULT CSkinEdit::put_autoHScroll(VARIANT_BOOL value)
{
    return PutFlag(autoHScroll_, value, kEsAutoHScroll, false);
}

HRESULT CSkinEdit::put_autoVScroll(VARIANT_BOOL value)
{
    return PutFlag(autoVScroll_, value, kEsAutoVScroll, false);
}

HRESULT CSkinEdit::put_lowercase(VARIANT_BOOL value)
{
    return PutFlag(lowercase_, value, kEsLowercase, true);
}

HRESULT CSkinEdit::put_uppercase(VARIANT_BOOL value)
{
    return PutFlag(uppercase_, value, kEsUppercase, true);
}

HRESULT CSkinEdit::put_scrollbar(VARIANT_BOOL value)
{
    // One flag drives both bars, so they appear together or not at all.
    return PutFlag(scrollbar_, value, kWsVScroll | kWsHScroll, false);
}

HRESULT CSkinEdit::get_lineCount(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = 0;
    if (qobject_cast<QLineEdit*>(Control())) {
        *out = 1;
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(Control())) {
        // Lines as shown: a wrapped paragraph counts each of its lines.
        int64_t lines = 0;
        // A paragraph counts at least one line, even when its layout reports none. Three
        // paragraphs of which one wraps onto two lines give 4.
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.lineCount());
        *out = int32_t(std::min<int64_t>(lines, INT32_MAX));
    }
    return com::S_OK;
}

HRESULT CSkinEdit::put_modify(VARIANT_BOOL value)
{
    // Stored even without a widget, so that ControlCreated can repeat it.
    modify_ = value != 0;
    if (auto* line = qobject_cast<QLineEdit*>(Control()))
        line->setModified(modify_);
    else if (auto* text = qobject_cast<QPlainTextEdit*>(Control()))
        text->document()->setModified(modify_);
    return com::S_OK;
}

HRESULT CSkinEdit::get_firstVisibleLine(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    // A single-line edit, or no widget, has its first line at 0.
    auto* text = qobject_cast<QPlainTextEdit*>(Control());
    // The plain text edit scrolls by shown lines.
    *out = text ? text->verticalScrollBar()->value() : 0;
    return com::S_OK;
}

// Returns start and end with start never past end, whichever way the user dragged. With nothing
// selected both are the caret position, so get_selStart gives the caret and get_selLength gives 0.
std::pair<int, int> CSkinEdit::Selection() const
{
    if (auto* line = qobject_cast<QLineEdit*>(Control())) {
        // QLineEdit reports a selection start of -1 when nothing is selected, so this case has to
        // be handled first.
        if (!line->hasSelectedText())
            return {line->cursorPosition(), line->cursorPosition()};
        const int start = line->selectionStart();
        return {start, start + int(line->selectedText().size())};
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(Control())) {
        const QTextCursor cursor = text->textCursor();
        return {cursor.selectionStart(), cursor.selectionEnd()};
    }
    return {0, 0};
}

HRESULT CSkinEdit::get_selText(BStr* out)
{
    if (!out)
        return com::E_POINTER;
    // Selected line breaks come out as CR LF, as in get_text.
    if (auto* line = qobject_cast<QLineEdit*>(Control()))
        *out = FromWindowText(line->selectedText());
    else if (auto* text = qobject_cast<QPlainTextEdit*>(Control()))
        *out = FromWindowText(WithCrLf(text->textCursor().selectedText()));
    else
        out->clear();
    return com::S_OK;
}

HRESULT CSkinEdit::get_selStart(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = Selection().first;
    return com::S_OK;
}

HRESULT CSkinEdit::put_selStart(int32_t value)
{
    // From `value` to the end of the text, the caret shown; a negative start only deselects.
    if (auto* line = qobject_cast<QLineEdit*>(Control())) {
        const int length = int(line->text().size());
        if (value < 0) {
            line->deselect();
        } else {
            // A start past the end is pulled back to it. In "hello", 2 selects the last three
            // characters and 9 selects nothing at position 5.
            const int start = std::min<int>(value, length);
            line->setSelection(start, length - start);
        }
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(Control())) {
        // textCursor() returns a copy, so the changes take effect only through setTextCursor
        // below.
        QTextCursor cursor = text->textCursor();
        if (value < 0) {
            cursor.clearSelection();
        } else {
            // Leaves out the document's closing separator, which is no valid place for the caret.
            const int end = text->document()->characterCount() - 1;
            // The first move drops the old anchor and sets the new one; the second keeps it and
            // carries the caret to the end. Swapping them would lose the selection.
            cursor.setPosition(std::min<int>(value, end));
            cursor.setPosition(end, QTextCursor::KeepAnchor);
        }
        text->setTextCursor(cursor);
        text->ensureCursorVisible();
    }
    return com::S_OK;
}

HRESULT CSkinEdit::get_selLength(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    const auto [start, end] = Selection();
    *out = end - start;
    return com::S_OK;
}

HRESULT CSkinEdit::get_canUndo(VARIANT_BOOL* out)
{
    if (!out)
        return com::E_POINTER;
    bool can = false;
    if (auto* line = qobject_cast<QLineEdit*>(Control()))
        can = line->isUndoAvailable();
    else if (auto* text = qobject_cast<QPlainTextEdit*>(Control()))
        can = text->document()->isUndoAvailable();
    // The control's answer as it is: 1 or 0.
    *out = static_cast<VARIANT_BOOL>(can ? 1 : 0);
    return com::S_OK;
}

HRESULT CSkinEdit::SetFocus()
{
    if (QWidget* control = Control())
        control->setFocus(Qt::OtherFocusReason);
    return com::S_OK;
}

HRESULT CSkinEdit::Undo()
{
    // Undoing changes the text, so it raises the change event in both kinds of edit; settingText_
    // is not set here.
    if (auto* line = qobject_cast<QLineEdit*>(Control()))
        line->undo();
    else if (auto* text = qobject_cast<QPlainTextEdit*>(Control()))
        text->undo();
    return com::S_OK;
}

HRESULT CSkinEdit::LineScroll(int32_t lines, int32_t chars)
{
    // A single-line edit does not scroll by lines.
    if (auto* text = qobject_cast<QPlainTextEdit*>(Control())) {
        QScrollBar* vertical = text->verticalScrollBar();
        vertical->setValue(int(std::clamp<int64_t>(int64_t(vertical->value()) + lines, vertical->minimum(),
                                                   vertical->maximum())));
        QScrollBar* horizontal = text->horizontalScrollBar();
        // The horizontal bar counts pixels, so characters are converted by their average width: 3
        // characters at 7 pixels move it by 21.
        const int64_t step = int64_t(chars) * text->fontMetrics().averageCharWidth();
        horizontal->setValue(int(std::clamp<int64_t>(int64_t(horizontal->value()) + step, horizontal->minimum(),
                                                     horizontal->maximum())));
    }
    return com::S_OK;
}

}  // namespace tn::skin
