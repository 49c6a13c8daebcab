// The dispatch tables of the component's interfaces: each element interface's table ends with
// the members every element shares.

#include "skin/elements/ElementTable.h"
#include "skin/include/TavenoraSkin.h"

namespace tn::skin {

using namespace com;

// Builds the member list anew on each call and returns it by value, so a caller can extend its
// copy without touching another table. The ids run from 10000 to 10022, far above the own ids of
// the element tables below, the highest of which is 101 (SetExternal of the web browser). A new
// own id has to stay out of this range, or one number would stand for two members.
std::vector<DispatchMember> ISkinElement::members()
{
    using E = ISkinElement;
    // A getter and its setter share one id and one name; IDispatch tells them apart by the
    // property-get or property-put flag of the call. When a script sets width to 50, the name
    // resolves to 10002 and the put flag then selects put_width. parent, name and elementRect have
    // no setter and so are read-only to scripts.
    return {
        propGet<&E::get_parent>(10000, "parent"),
        propGet<&E::get_name>(10001, "name"),
        propGet<&E::get_width>(10002, "width"),
        propPut<&E::put_width>(10002, "width"),
        propGet<&E::get_height>(10003, "height"),
        propPut<&E::put_height>(10003, "height"),
        propGet<&E::get_enabled>(10004, "enabled"),
        propPut<&E::put_enabled>(10004, "enabled"),
        propGet<&E::get_visible>(10005, "visible"),
        propPut<&E::put_visible>(10005, "visible"),
        propGet<&E::get_simulateNC>(10006, "simulateNC"),
        propPut<&E::put_simulateNC>(10006, "simulateNC"),
        propGet<&E::get_font>(10007, "font"),
        propPut<&E::put_font>(10007, "font"),
        propGet<&E::get_fontFace>(10008, "fontFace"),
        propPut<&E::put_fontFace>(10008, "fontFace"),
        propGet<&E::get_fontSize>(10009, "fontSize"),
        propPut<&E::put_fontSize>(10009, "fontSize"),
        propGet<&E::get_fontBold>(10010, "fontBold"),
        propPut<&E::put_fontBold>(10010, "fontBold"),
        propGet<&E::get_fontItalic>(10011, "fontItalic"),
        propPut<&E::put_fontItalic>(10011, "fontItalic"),
        propGet<&E::get_fontStrikeThru>(10012, "fontStrikeThru"),
        propPut<&E::put_fontStrikeThru>(10012, "fontStrikeThru"),
        propGet<&E::get_fontUnderline>(10013, "fontUnderline"),
        propPut<&E::put_fontUnderline>(10013, "fontUnderline"),
        propGet<&E::get_border>(10014, "border"),
        propPut<&E::put_border>(10014, "border"),
        propGet<&E::get_clientEdge>(10015, "clientEdge"),
        propPut<&E::put_clientEdge>(10015, "clientEdge"),
        propGet<&E::get_cursor>(10016, "cursor"),
        propPut<&E::put_cursor>(10016, "cursor"),
        propGet<&E::get_minWidth>(10017, "minWidth"),
        propPut<&E::put_minWidth>(10017, "minWidth"),
        propGet<&E::get_minHeight>(10018, "minHeight"),
        propPut<&E::put_minHeight>(10018, "minHeight"),
        propGet<&E::get_maxWidth>(10019, "maxWidth"),
        propPut<&E::put_maxWidth>(10019, "maxWidth"),
        propGet<&E::get_maxHeight>(10020, "maxHeight"),
        propPut<&E::put_maxHeight>(10020, "maxHeight"),
        propGet<&E::get_contextMenu>(10021, "contextMenu"),
        propPut<&E::put_contextMenu>(10021, "contextMenu"),
        propGet<&E::get_elementRect>(10022, "elementRect"),
    };
}

// Calls members() directly instead of ElementTable, which would add the same shared list a second
// time.
const DispatchTable& ISkinElement::table()
{
    // A block-scope static is built on the first call, once even if several threads arrive
    // together, and lives until the program exits, so callers can hold the returned reference. If
    // building throws, the next call tries again. The other tables here follow the same pattern.
    static const DispatchTable t{kIid, "ISkinElement", members()};
    return t;
}

// The collection is not an element, so its table is built directly and the shared names, such as
// width or font, cannot be reached through it. All three members are getters.
const DispatchTable& ISkinElements::table()
{
    // The two DISPID constants are reserved by Automation and cannot be swapped for ordinary
    // numbers. DISPID_VALUE (0) makes Item the default member, so a script may write list(x) for
    // list.Item(x); DISPID_NEWENUM (-4) is the id that For Each asks for to get an enumerator.
    static const DispatchTable t{kIid, "ISkinElements", {
        propGet<&ISkinElements::get_Count>(1, "Count"),
        propGet<&ISkinElements::get_Item>(DISPID_VALUE, "Item"),
        propGet<&ISkinElements::get__NewEnum>(DISPID_NEWENUM, "_NewEnum"),
    }};
    return t;
}

// Gives the frame ids 1 to 16 for its own members and lets ElementTable add the shared ones. Ids
// count only within their interface: align is 5 here, 3 in ISkinText and 13 in ISkinListBox, so a
// cached id must not be used on another kind of element.
const DispatchTable& ISkinFrame::table()
{
    // The lambda is called on the spot, so its body runs only while the static is being built. It
    // captures nothing; kIid can be named inside because it needs no object.
    static const DispatchTable t = [] {
        using F = ISkinFrame;
        // children has no setter. margin and the four sides are separate properties (7 to 11); how
        // they affect one another is decided in the put methods and not by this table.
        std::vector<DispatchMember> m{
            propGet<&F::get_children>(1, "children"),
            propGet<&F::get_orientation>(2, "orientation"),
            propPut<&F::put_orientation>(2, "orientation"),
            propGet<&F::get_bgcolor>(3, "bgcolor"),
            propPut<&F::put_bgcolor>(3, "bgcolor"),
            propGet<&F::get_background>(4, "background"),
            propPut<&F::put_background>(4, "background"),
            propGet<&F::get_align>(5, "align"),
            propPut<&F::put_align>(5, "align"),
            propGet<&F::get_valign>(6, "valign"),
            propPut<&F::put_valign>(6, "valign"),
            propGet<&F::get_margin>(7, "margin"),
            propPut<&F::put_margin>(7, "margin"),
            propGet<&F::get_leftMargin>(8, "leftMargin"),
            propPut<&F::put_leftMargin>(8, "leftMargin"),
            propGet<&F::get_rightMargin>(9, "rightMargin"),
            propPut<&F::put_rightMargin>(9, "rightMargin"),
            propGet<&F::get_topMargin>(10, "topMargin"),
            propPut<&F::put_topMargin>(10, "topMargin"),
            propGet<&F::get_bottomMargin>(11, "bottomMargin"),
            propPut<&F::put_bottomMargin>(11, "bottomMargin"),
            propGet<&F::get_elementSpace>(12, "elementSpace"),
            propPut<&F::put_elementSpace>(12, "elementSpace"),
            propGet<&F::get_splitter>(13, "splitter"),
            propPut<&F::put_splitter>(13, "splitter"),
            method<&F::AddChild>(14, "AddChild"),
            method<&F::RemoveChild>(15, "RemoveChild"),
            method<&F::RemoveAllChildren>(16, "RemoveAllChildren"),
        };
        // The list is moved because m is not used again. With the shared members added, width on a
        // frame resolves to 10002, as on a plain element.
        return ElementTable(kIid, "ISkinFrame", std::move(m));
    }();
    return t;
}

// Describes the outgoing interface, which a listener implements and the frame calls. It has an IID
// apart from kIid because COM clients find a connection point by the IID of the event interface.
const DispatchTable& ISkinFrame::events()
{
    // The empty type list means that OnClick passes no arguments. Its id is shared with images,
    // text and buttons.
    static const DispatchTable t{IID__ISkinFrameEvents, "_ISkinFrameEvents", {
        event<>(DISPID_SKIN_ONCLICK, "OnClick"),
    }};
    return t;
}

namespace {

// The three mouse events the image and text elements share.
std::vector<DispatchMember> LookEvents()
{
    // Each call returns a fresh list, so the image and text tables own separate copies, while an
    // edit here reaches both. ISkinButton::events() spells out the same three events itself and
    // would not follow such an edit.
    return {
        event<>(DISPID_SKIN_ONCLICK, "OnClick"),
        event<>(DISPID_SKIN_ONMOUSEHOVER, "OnMouseHover"),
        event<>(DISPID_SKIN_ONMOUSELEAVE, "OnMouseLeave"),
    };
}

}  // namespace

// Spreads each of the four pictures over three members: the picture (1 to 4), its index (7 to 10)
// and its count (11 to 14). The order differs between these groups: the down picture is 2, 9 and
// 13, the hover picture 3, 8 and 12. An id can therefore not be worked out by adding a fixed
// offset to another.
const DispatchTable& ISkinImage::table()
{
    using I = ISkinImage;
    // The four counts are read-only while the indexes can be set. The table does not tie an index
    // to its count, so a range check is a matter for the put methods.
    static const DispatchTable t = ElementTable(kIid, "ISkinImage", {
        propGet<&I::get_src>(1, "src"),
        propPut<&I::put_src>(1, "src"),
        propGet<&I::get_downImage>(2, "downImage"),
        propPut<&I::put_downImage>(2, "downImage"),
        propGet<&I::get_hoverImage>(3, "hoverImage"),
        propPut<&I::put_hoverImage>(3, "hoverImage"),
        propGet<&I::get_disabledImage>(4, "disabledImage"),
        propPut<&I::put_disabledImage>(4, "disabledImage"),
        propGet<&I::get_transparentColor>(5, "transparentColor"),
        propPut<&I::put_transparentColor>(5, "transparentColor"),
        propGet<&I::get_tooltip>(6, "tooltip"),
        propPut<&I::put_tooltip>(6, "tooltip"),
        propGet<&I::get_srcImageIndex>(7, "srcImageIndex"),
        propPut<&I::put_srcImageIndex>(7, "srcImageIndex"),
        propGet<&I::get_hoverImageIndex>(8, "hoverImageIndex"),
        propPut<&I::put_hoverImageIndex>(8, "hoverImageIndex"),
        propGet<&I::get_downImageIndex>(9, "downImageIndex"),
        propPut<&I::put_downImageIndex>(9, "downImageIndex"),
        propGet<&I::get_disabledImageIndex>(10, "disabledImageIndex"),
        propPut<&I::put_disabledImageIndex>(10, "disabledImageIndex"),
        propGet<&I::get_srcImageCount>(11, "srcImageCount"),
        propGet<&I::get_hoverImageCount>(12, "hoverImageCount"),
        propGet<&I::get_downImageCount>(13, "downImageCount"),
        propGet<&I::get_disabledImageCount>(14, "disabledImageCount"),
    });
    return t;
}

// Takes its events from LookEvents(), so they match those of ISkinText::events() in id, name and
// order; only the IID and the interface name tell the two tables apart.
const DispatchTable& ISkinImage::events()
{
    static const DispatchTable t{IID__ISkinImageEvents, "_ISkinImageEvents", LookEvents()};
    return t;
}

// Lists 22 own properties, all readable and writable, and no methods. A plain font is not among
// them because it is a shared member (10007); hover, down and disabled have their own fonts at 12,
// 14 and 16, each followed by its colour at 13, 15 and 17.
const DispatchTable& ISkinText::table()
{
    using T = ISkinText;
    // Each put has to carry the id of its get. Were put_color listed under 3, that id would have
    // two setters, put_color and put_align, and id 2 would have none. The ellipsis switches,
    // wordBreak and singleLine are independent entries; the table sets no rule on combining them.
    static const DispatchTable t = ElementTable(kIid, "ISkinText", {
        propGet<&T::get_text>(1, "text"),
        propPut<&T::put_text>(1, "text"),
        propGet<&T::get_color>(2, "color"),
        propPut<&T::put_color>(2, "color"),
        propGet<&T::get_align>(3, "align"),
        propPut<&T::put_align>(3, "align"),
        propGet<&T::get_valign>(4, "valign"),
        propPut<&T::put_valign>(4, "valign"),
        propGet<&T::get_endEllipsis>(5, "endEllipsis"),
        propPut<&T::put_endEllipsis>(5, "endEllipsis"),
        propGet<&T::get_pathEllipsis>(6, "pathEllipsis"),
        propPut<&T::put_pathEllipsis>(6, "pathEllipsis"),
        propGet<&T::get_wordEllipsis>(7, "wordEllipsis"),
        propPut<&T::put_wordEllipsis>(7, "wordEllipsis"),
        propGet<&T::get_wordBreak>(8, "wordBreak"),
        propPut<&T::put_wordBreak>(8, "wordBreak"),
        propGet<&T::get_expandTabs>(9, "expandTabs"),
        propPut<&T::put_expandTabs>(9, "expandTabs"),
        propGet<&T::get_singleLine>(10, "singleLine"),
        propPut<&T::put_singleLine>(10, "singleLine"),
        propGet<&T::get_prefix>(11, "prefix"),
        propPut<&T::put_prefix>(11, "prefix"),
        propGet<&T::get_hoverFont>(12, "hoverFont"),
        propPut<&T::put_hoverFont>(12, "hoverFont"),
        propGet<&T::get_hoverColor>(13, "hoverColor"),
        propPut<&T::put_hoverColor>(13, "hoverColor"),
        propGet<&T::get_downFont>(14, "downFont"),
        propPut<&T::put_downFont>(14, "downFont"),
        propGet<&T::get_downColor>(15, "downColor"),
        propPut<&T::put_downColor>(15, "downColor"),
        propGet<&T::get_disabledFont>(16, "disabledFont"),
        propPut<&T::put_disabledFont>(16, "disabledFont"),
        propGet<&T::get_disabledColor>(17, "disabledColor"),
        propPut<&T::put_disabledColor>(17, "disabledColor"),
        propGet<&T::get_tooltip>(18, "tooltip"),
        propPut<&T::put_tooltip>(18, "tooltip"),
        propGet<&T::get_marquee>(19, "marquee"),
        propPut<&T::put_marquee>(19, "marquee"),
        propGet<&T::get_scrollAmount>(20, "scrollAmount"),
        propPut<&T::put_scrollAmount>(20, "scrollAmount"),
        propGet<&T::get_scrollDelay>(21, "scrollDelay"),
        propPut<&T::put_scrollDelay>(21, "scrollDelay"),
        propGet<&T::get_autoSize>(22, "autoSize"),
        propPut<&T::put_autoSize>(22, "autoSize"),
    });
    return t;
}

// Shares ids with the image's events, so a handler used for both kinds can go by the id alone.
const DispatchTable& ISkinText::events()
{
    static const DispatchTable t{IID__ISkinTextEvents, "_ISkinTextEvents", LookEvents()};
    return t;
}

// Keeps type and hWnd read-only and has SetFocus (13) as its one own method. The pictures run
// image, down, hover, disabled at 9 to 12, the same order as 1 to 4 in ISkinImage but under other
// numbers and with image in place of src. enabled is not repeated, since ElementTable supplies it
// at 10004 and a second entry would give one name two ids.
const DispatchTable& ISkinButton::table()
{
    using B = ISkinButton;
    static const DispatchTable t = ElementTable(kIid, "ISkinButton", {
        propGet<&B::get_type>(1, "type"),
        propGet<&B::get_hWnd>(2, "hWnd"),
        propGet<&B::get_text>(3, "text"),
        propPut<&B::put_text>(3, "text"),
        propGet<&B::get_checked>(4, "checked"),
        propPut<&B::put_checked>(4, "checked"),
        propGet<&B::get_transparent>(5, "transparent"),
        propPut<&B::put_transparent>(5, "transparent"),
        propGet<&B::get_color>(6, "color"),
        propPut<&B::put_color>(6, "color"),
        propGet<&B::get_bgcolor>(7, "bgcolor"),
        propPut<&B::put_bgcolor>(7, "bgcolor"),
        propGet<&B::get_group>(8, "group"),
        propPut<&B::put_group>(8, "group"),
        propGet<&B::get_image>(9, "image"),
        propPut<&B::put_image>(9, "image"),
        propGet<&B::get_downImage>(10, "downImage"),
        propPut<&B::put_downImage>(10, "downImage"),
        propGet<&B::get_hoverImage>(11, "hoverImage"),
        propPut<&B::put_hoverImage>(11, "hoverImage"),
        propGet<&B::get_disabledImage>(12, "disabledImage"),
        propPut<&B::put_disabledImage>(12, "disabledImage"),
        method<&B::SetFocus>(13, "SetFocus"),
    });
    return t;
}

// Adds two focus events to the three mouse events that images and text have. None of the five
// passes an argument, so a listener learns that the focus came or went but not from or to where.
const DispatchTable& ISkinButton::events()
{
    static const DispatchTable t{IID__ISkinButtonEvents, "_ISkinButtonEvents", {
        event<>(DISPID_SKIN_ONCLICK, "OnClick"),
        event<>(DISPID_SKIN_ONMOUSEHOVER, "OnMouseHover"),
        event<>(DISPID_SKIN_ONMOUSELEAVE, "OnMouseLeave"),
        event<>(DISPID_SKIN_ONSETFOCUS, "OnSetFocus"),
        event<>(DISPID_SKIN_ONKILLFOCUS, "OnKillFocus"),
    }};
    return t;
}

// Numbers the own members 1 to 25 without grouping them by kind: the methods SetFocus, Undo and
// LineScroll hold 22 to 24, and the property scrollbar follows at 25. A new member should take 26
// and leave the rest alone, because early-bound clients have the numbers compiled in.
const DispatchTable& ISkinEdit::table()
{
    using E = ISkinEdit;
    // hWnd, lineCount, firstVisibleLine and canUndo have no setter, whereas the three selection
    // properties (18 to 20) can all be assigned. lowercase and uppercase are separate switches,
    // and nothing in the table stops a script from setting both.
    static const DispatchTable t = ElementTable(kIid, "ISkinEdit", {
        propGet<&E::get_text>(1, "text"),
        propPut<&E::put_text>(1, "text"),
        propGet<&E::get_hWnd>(2, "hWnd"),
        propGet<&E::get_color>(3, "color"),
        propPut<&E::put_color>(3, "color"),
        propGet<&E::get_bgcolor>(4, "bgcolor"),
        propPut<&E::put_bgcolor>(4, "bgcolor"),
        propGet<&E::get_align>(5, "align"),
        propPut<&E::put_align>(5, "align"),
        propGet<&E::get_singleLine>(6, "singleLine"),
        propPut<&E::put_singleLine>(6, "singleLine"),
        propGet<&E::get_maxLength>(7, "maxLength"),
        propPut<&E::put_maxLength>(7, "maxLength"),
        propGet<&E::get_readOnly>(8, "readOnly"),
        propPut<&E::put_readOnly>(8, "readOnly"),
        propGet<&E::get_passwordChar>(9, "passwordChar"),
        propPut<&E::put_passwordChar>(9, "passwordChar"),
        propGet<&E::get_digitOnly>(10, "digitOnly"),
        propPut<&E::put_digitOnly>(10, "digitOnly"),
        propGet<&E::get_autoHScroll>(11, "autoHScroll"),
        propPut<&E::put_autoHScroll>(11, "autoHScroll"),
        propGet<&E::get_autoVScroll>(12, "autoVScroll"),
        propPut<&E::put_autoVScroll>(12, "autoVScroll"),
        propGet<&E::get_lowercase>(13, "lowercase"),
        propPut<&E::put_lowercase>(13, "lowercase"),
        propGet<&E::get_uppercase>(14, "uppercase"),
        propPut<&E::put_uppercase>(14, "uppercase"),
        propGet<&E::get_lineCount>(15, "lineCount"),
        propGet<&E::get_modify>(16, "modify"),
        propPut<&E::put_modify>(16, "modify"),
        propGet<&E::get_firstVisibleLine>(17, "firstVisibleLine"),
        propGet<&E::get_selText>(18, "selText"),
        propPut<&E::put_selText>(18, "selText"),
        propGet<&E::get_selStart>(19, "selStart"),
        propPut<&E::put_selStart>(19, "selStart"),
        propGet<&E::get_selLength>(20, "selLength"),
        propPut<&E::put_selLength>(20, "selLength"),
        propGet<&E::get_canUndo>(21, "canUndo"),
        method<&E::SetFocus>(22, "SetFocus"),
        method<&E::Undo>(23, "Undo"),
        method<&E::LineScroll>(24, "LineScroll"),
        propGet<&E::get_scrollbar>(25, "scrollbar"),
        propPut<&E::put_scrollbar>(25, "scrollbar"),
    });
    return t;
}

// Has no click or hover events, unlike the button, but uses the button's ids for the two focus
// events.
const DispatchTable& ISkinEdit::events()
{
    // OnChar is the only event here with an argument, one 16-bit integer, and the code that raises
    // it must pass exactly that. OnChange carries nothing, so a listener has to read the text
    // property (id 1) to learn the content.
    static const DispatchTable t{IID__ISkinEditEvents, "_ISkinEditEvents", {
        event<>(DISPID_SKIN_ONSETFOCUS, "OnSetFocus"),
        event<>(DISPID_SKIN_ONKILLFOCUS, "OnKillFocus"),
        event<>(DISPID_SKIN_ONCHANGE, "OnChange"),
        event<int16_t>(DISPID_SKIN_ONCHAR, "OnChar"),
    }};
    return t;
}

// Exposes nearly everything as methods, the count included, so a script calls GetCount() where it
// might expect a property. cursel (2) is the one own property.
const DispatchTable& ISkinComboBox::table()
{
    using C = ISkinComboBox;
    // The string is the name a script looks up and the template argument is the C++ method that
    // runs, and the two may differ. SetItemData and GetItemData (4 and 5) run ScriptSetItemData
    // and ScriptGetItemData, so a change to what scripts get from them belongs in those two
    // methods.
    static const DispatchTable t = ElementTable(kIid, "ISkinComboBox", {
        method<&C::AddString>(1, "AddString"),
        propGet<&C::get_cursel>(2, "cursel"),
        propPut<&C::put_cursel>(2, "cursel"),
        method<&C::SetComboHeight>(3, "SetComboHeight"),
        method<&C::ScriptSetItemData>(4, "SetItemData"),
        method<&C::ScriptGetItemData>(5, "GetItemData"),
        method<&C::DeleteString>(6, "DeleteString"),
        method<&C::InsertString>(7, "InsertString"),
        method<&C::GetCount>(8, "GetCount"),
        method<&C::GetLBTextBSTR>(9, "GetLBTextBSTR"),
    });
    return t;
}

// Reports a new selection without saying which one; a listener has to ask cursel. The list box
// raises its OnSelChange under the same id.
const DispatchTable& ISkinComboBox::events()
{
    static const DispatchTable t{IID__ISkinComboBoxEvents, "_ISkinComboBoxEvents", {
        event<>(DISPID_SKIN_ONSELCHANGE, "OnSelChange"),
    }};
    return t;
}

// Adds no shared members, as the rectangle is not an element. Its width and height are therefore
// its own, at 5 and 6, and not the element members at 10002 and 10003.
const DispatchTable& ISkinRect::table()
{
    using R = ISkinRect;
    // Properties take 1 to 7 and methods start at 101, which leaves room for more properties; 102
    // is not assigned in this table. empty can only be read. Since width and height can be set
    // beside the four edges, put_width and put_height decide which edge moves.
    static const DispatchTable t{kIid, "ISkinRect", {
        propGet<&R::get_left>(1, "left"),
        propPut<&R::put_left>(1, "left"),
        propGet<&R::get_top>(2, "top"),
        propPut<&R::put_top>(2, "top"),
        propGet<&R::get_right>(3, "right"),
        propPut<&R::put_right>(3, "right"),
        propGet<&R::get_bottom>(4, "bottom"),
        propPut<&R::put_bottom>(4, "bottom"),
        propGet<&R::get_width>(5, "width"),
        propPut<&R::put_width>(5, "width"),
        propGet<&R::get_height>(6, "height"),
        propPut<&R::put_height>(6, "height"),
        propGet<&R::get_empty>(7, "empty"),
        method<&R::SetValues>(101, "SetValues"),
        method<&R::SetEmpty>(103, "SetEmpty"),
        method<&R::OffsetRect>(104, "OffsetRect"),
    }};
    return t;
}

// Offers one read-only property and one method, without element members. The table has no member
// for reading a cancellation back or undoing it, so a script that needs to know has to remember
// its own CancelClose call.
const DispatchTable& ISkinQueryCloseParam::table()
{
    static const DispatchTable t{kIid, "ISkinQueryCloseParam", {
        propGet<&ISkinQueryCloseParam::get_param>(1, "param"),
        method<&ISkinQueryCloseParam::CancelClose>(2, "CancelClose"),
    }};
    return t;
}

// Lets a handler write processed and nothing else; the other four properties are read-only. The
// object is no element, so the shared members are left out.
const DispatchTable& ISkinAppCommand::table()
{
    using A = ISkinAppCommand;
    static const DispatchTable t{kIid, "ISkinAppCommand", {
        propGet<&A::get_hWnd>(1, "hWnd"),
        propGet<&A::get_command>(2, "command"),
        propGet<&A::get_device>(3, "device"),
        propGet<&A::get_keys>(4, "keys"),
        propGet<&A::get_processed>(5, "processed"),
        propPut<&A::put_processed>(5, "processed"),
    }};
    return t;
}

// Builds the table without ElementTable, so names that elements also have get their own low ids:
// width is 10 here but 10002 on an element, and visible is 6, not 10005. Code that caches ids must
// keep windows and elements apart. Properties take 1 to 37 and methods start at 1001, so either
// group can grow without renumbering the other.
const DispatchTable& ISkinWindow::table()
{
    using W = ISkinWindow;
    // minWidth and minHeight have only a setter here, so a script can assign them but finds no
    // getter; on an element both can be read as well (10017 and 10018). The reverse holds for
    // normalLeft to normalHeight, closed, ncArea and the three rects, which are read-only. 1009
    // and 1010 are not assigned in this table.
    static const DispatchTable t{kIid, "ISkinWindow", {
        propGet<&W::get_name>(1, "name"),
        propGet<&W::get_windowFrame>(2, "windowFrame"),
        propGet<&W::get_title>(3, "title"),
        propPut<&W::put_title>(3, "title"),
        propGet<&W::get_hWnd>(4, "hWnd"),
        propGet<&W::get_enabled>(5, "enabled"),
        propPut<&W::put_enabled>(5, "enabled"),
        propGet<&W::get_visible>(6, "visible"),
        propPut<&W::put_visible>(6, "visible"),
        propGet<&W::get_windowState>(7, "windowState"),
        propPut<&W::put_windowState>(7, "windowState"),
        propGet<&W::get_left>(8, "left"),
        propPut<&W::put_left>(8, "left"),
        propGet<&W::get_top>(9, "top"),
        propPut<&W::put_top>(9, "top"),
        propGet<&W::get_width>(10, "width"),
        propPut<&W::put_width>(10, "width"),
        propGet<&W::get_height>(11, "height"),
        propPut<&W::put_height>(11, "height"),
        propGet<&W::get_normalLeft>(12, "normalLeft"),
        propGet<&W::get_normalTop>(13, "normalTop"),
        propGet<&W::get_normalWidth>(14, "normalWidth"),
        propGet<&W::get_normalHeight>(15, "normalHeight"),
        propGet<&W::get_closed>(16, "closed"),
        propGet<&W::get_topMost>(17, "topMost"),
        propPut<&W::put_topMost>(17, "topMost"),
        propGet<&W::get_movable>(18, "movable"),
        propPut<&W::put_movable>(18, "movable"),
        propGet<&W::get_resizable>(19, "resizable"),
        propPut<&W::put_resizable>(19, "resizable"),
        propGet<&W::get_maxButton>(20, "maxButton"),
        propPut<&W::put_maxButton>(20, "maxButton"),
        propGet<&W::get_minButton>(21, "minButton"),
        propPut<&W::put_minButton>(21, "minButton"),
        propGet<&W::get_systemMenu>(22, "systemMenu"),
        propPut<&W::put_systemMenu>(22, "systemMenu"),
        propGet<&W::get_ncArea>(23, "ncArea"),
        propPut<&W::put_minWidth>(24, "minWidth"),
        propPut<&W::put_minHeight>(25, "minHeight"),
        propGet<&W::get_autoRegion>(26, "autoRegion"),
        propPut<&W::put_autoRegion>(26, "autoRegion"),
        propGet<&W::get_outsideColor>(27, "outsideColor"),
        propPut<&W::put_outsideColor>(27, "outsideColor"),
        propGet<&W::get_icon>(28, "icon"),
        propPut<&W::put_icon>(28, "icon"),
        propGet<&W::get_param>(29, "param"),
        propPut<&W::put_param>(29, "param"),
        propGet<&W::get_windowRect>(30, "windowRect"),
        propGet<&W::get_clientRect>(31, "clientRect"),
        propGet<&W::get_normalRect>(32, "normalRect"),
        propGet<&W::get_contextMenu>(33, "contextMenu"),
        propPut<&W::put_contextMenu>(33, "contextMenu"),
        propGet<&W::get_transparent>(34, "transparent"),
        propPut<&W::put_transparent>(34, "transparent"),
        propGet<&W::get_transparency>(35, "transparency"),
        propPut<&W::put_transparency>(35, "transparency"),
        propGet<&W::get_keyPreview>(36, "keyPreview"),
        propPut<&W::put_keyPreview>(36, "keyPreview"),
        propGet<&W::get_autoSize>(37, "autoSize"),
        propPut<&W::put_autoSize>(37, "autoSize"),
        method<&W::Create>(1001, "Create"),
        method<&W::Move>(1002, "Move"),
        method<&W::Resize>(1003, "Resize"),
        method<&W::Close>(1004, "Close"),
        method<&W::SetFocus>(1005, "SetFocus"),
        method<&W::SetForeground>(1006, "SetForeground"),
        method<&W::FindElement>(1007, "FindElement"),
        method<&W::FindElements>(1008, "FindElements"),
        method<&W::CreateSkinMenu>(1011, "CreateSkinMenu"),
        method<&W::GetSkinMenu>(1012, "GetSkinMenu"),
        method<&W::EnsureVisible>(1013, "EnsureVisible"),
        method<&W::EnsureVisibleEx>(1014, "EnsureVisibleEx"),
    }};
    return t;
}

// States in angle brackets the number, order and types of each event's arguments. This is the
// contract with the handlers: dropping or swapping a type shifts the values they read. OnTimer,
// for example, passes one 32-bit integer.
const DispatchTable& ISkinWindow::events()
{
    // Objects go out as IDispatch pointers so that scripts can call their members; OnContextMenu
    // passes two of them and then two integers. The VARIANT_BOOL arguments of OnActivate follow
    // the Automation rule of -1 for true and 0 for false, so code raising it should not pass a
    // plain 1.
    static const DispatchTable t{IID__ISkinWindowEvents, "_ISkinWindowEvents", {
        event<>(DISPID_SKIN_WINDOW_ONCREATE, "OnCreate"),
        event<>(DISPID_SKIN_WINDOW_ONCLOSE, "OnClose"),
        event<int32_t>(DISPID_SKIN_WINDOW_ONTIMER, "OnTimer"),
        event<VARIANT_BOOL, VARIANT_BOOL, int32_t>(DISPID_SKIN_WINDOW_ACTIVATE, "OnActivate"),
        event<IDispatch*, int32_t, int32_t>(DISPID_SKIN_WINDOW_MOVE, "OnMove"),
        event<IDispatch*, IDispatch*>(DISPID_SKIN_WINDOW_MOVING, "OnMoving"),
        event<IDispatch*, IDispatch*, int32_t, int32_t>(DISPID_SKIN_WINDOW_ONCONTEXTMENU, "OnContextMenu"),
        event<IDispatch*, int32_t, int32_t>(DISPID_SKIN_WINDOW_LBUTTONDOWN, "OnLButtonDown"),
        event<int32_t, int32_t>(DISPID_SKIN_WINDOW_KEYUP, "OnKeyUp"),
        event<int32_t, int32_t>(DISPID_SKIN_WINDOW_KEYDOWN, "OnKeyDown"),
        event<>(DISPID_SKIN_WINDOW_ONOK, "OnOK"),
        event<>(DISPID_SKIN_WINDOW_ONCANCEL, "OnCancel"),
        event<IDispatch*>(DISPID_SKIN_WINDOW_ONELEMENTCLICK, "OnElementClick"),
        event<IDispatch*>(DISPID_SKIN_WINDOW_ONAPPCOMMAND, "OnAppCommand"),
        event<IDispatch*>(DISPID_SKIN_WINDOW_QUERYCLOSE, "OnQueryClose"),
    }};
    return t;
}

// ---- list control

const DispatchTable& ISkinListCtrl::table()
{
    using L = ISkinListCtrl;
    // Ids run from 1 to 68 without a gap, methods and properties mixed, so the next free one is
    // 69. InsertItem2, GetItemData, SetItemData, GetSelectedItem and HitTest run C++ methods whose
    // names start with Script. SortItems (48) and SortItemsEx (52) are both bound to
    // ScriptSortItems, so a script gets the same behaviour from either, and a change to that
    // method reaches both names.
    static const DispatchTable t = ElementTable(kIid, "ISkinListCtrl", {
        method<&L::InsertItem>(1, "InsertItem"),
        method<&L::DeleteItem>(2, "DeleteItem"),
        method<&L::InsertColumn>(3, "InsertColumn"),
        method<&L::DeleteColumn>(4, "DeleteColumn"),
        propGet<&L::get_alignLeft>(5, "alignLeft"),
        propPut<&L::put_alignLeft>(5, "alignLeft"),
        propGet<&L::get_alignTop>(6, "alignTop"),
        propPut<&L::put_alignTop>(6, "alignTop"),
        propGet<&L::get_autoArrange>(7, "autoArrange"),
        propPut<&L::put_autoArrange>(7, "autoArrange"),
        propGet<&L::get_editLabels>(8, "editLabels"),
        propPut<&L::put_editLabels>(8, "editLabels"),
        propGet<&L::get_listStyle>(9, "listStyle"),
        propPut<&L::put_listStyle>(9, "listStyle"),
        propGet<&L::get_noColumnHeader>(10, "noColumnHeader"),
        propPut<&L::put_noColumnHeader>(10, "noColumnHeader"),
        propGet<&L::get_noLabelWrap>(11, "noLabelWrap"),
        propPut<&L::put_noLabelWrap>(11, "noLabelWrap"),
        propGet<&L::get_noScroll>(12, "noScroll"),
        propPut<&L::put_noScroll>(12, "noScroll"),
        propGet<&L::get_noSortHeader>(13, "noSortHeader"),
        propPut<&L::put_noSortHeader>(13, "noSortHeader"),
        propGet<&L::get_shareImageList>(14, "shareImageList"),
        propPut<&L::put_shareImageList>(14, "shareImageList"),
        propGet<&L::get_showSelAlways>(15, "showSelAlways"),
        propPut<&L::put_showSelAlways>(15, "showSelAlways"),
        propGet<&L::get_singleSel>(16, "singleSel"),
        propPut<&L::put_singleSel>(16, "singleSel"),
        propGet<&L::get_sortAscending>(17, "sortAscending"),
        propPut<&L::put_sortAscending>(17, "sortAscending"),
        propGet<&L::get_sortDescending>(18, "sortDescending"),
        propPut<&L::put_sortDescending>(18, "sortDescending"),
        propGet<&L::get_exBorderSelect>(19, "exBorderSelect"),
        propPut<&L::put_exBorderSelect>(19, "exBorderSelect"),
        propGet<&L::get_exCheckBoxes>(20, "exCheckBoxes"),
        propPut<&L::put_exCheckBoxes>(20, "exCheckBoxes"),
        propGet<&L::get_exFlatsb>(21, "exFlatsb"),
        propPut<&L::put_exFlatsb>(21, "exFlatsb"),
        propGet<&L::get_exFullRowSelect>(22, "exFullRowSelect"),
        propPut<&L::put_exFullRowSelect>(22, "exFullRowSelect"),
        propGet<&L::get_exGridLines>(23, "exGridLines"),
        propPut<&L::put_exGridLines>(23, "exGridLines"),
        propGet<&L::get_exHeaderDragDrop>(24, "exHeaderDragDrop"),
        propPut<&L::put_exHeaderDragDrop>(24, "exHeaderDragDrop"),
        propGet<&L::get_bgcolor>(25, "bgcolor"),
        propPut<&L::put_bgcolor>(25, "bgcolor"),
        propGet<&L::get_textColor>(26, "textColor"),
        propPut<&L::put_textColor>(26, "textColor"),
        propGet<&L::get_bgImage>(27, "bgImage"),
        propPut<&L::put_bgImage>(27, "bgImage"),
        method<&L::SetItemText>(28, "SetItemText"),
        propGet<&L::get_hotItem>(29, "hotItem"),
        propPut<&L::put_hotItem>(29, "hotItem"),
        method<&L::ScriptInsertItem2>(30, "InsertItem2"),
        method<&L::ScriptGetItemData>(31, "GetItemData"),
        method<&L::ScriptSetItemData>(32, "SetItemData"),
        method<&L::GetItemCount>(33, "GetItemCount"),
        method<&L::GetItemText>(34, "GetItemText"),
        method<&L::GetSelectedCount>(35, "GetSelectedCount"),
        method<&L::ScriptGetSelectedItem>(36, "GetSelectedItem"),
        method<&L::GetNextItem>(37, "GetNextItem"),
        propGet<&L::get_hotTextColor>(38, "hotTextColor"),
        propPut<&L::put_hotTextColor>(38, "hotTextColor"),
        method<&L::ScriptHitTest>(39, "HitTest"),
        propGet<&L::get_acceptFiles>(40, "acceptFiles"),
        propPut<&L::put_acceptFiles>(40, "acceptFiles"),
        propGet<&L::get_hideSystemscroll>(41, "hideSystemscroll"),
        propPut<&L::put_hideSystemscroll>(41, "hideSystemscroll"),
        method<&L::SetVScroll>(42, "SetVScroll"),
        method<&L::GetItemState>(43, "GetItemState"),
        method<&L::SetItemState>(44, "SetItemState"),
        method<&L::SetResizeColumn>(45, "SetResizeColumn"),
        method<&L::DeleteAllItems>(46, "DeleteAllItems"),
        method<&L::SetSkinRedraw>(47, "SetSkinRedraw"),
        method<&L::ScriptSortItems>(48, "SortItems"),
        propGet<&L::get_ownerDraw>(49, "ownerDraw"),
        propPut<&L::put_ownerDraw>(49, "ownerDraw"),
        propGet<&L::get_dragDrop>(50, "dragDrop"),
        propPut<&L::put_dragDrop>(50, "dragDrop"),
        method<&L::MoveListItem>(51, "MoveListItem"),
        method<&L::ScriptSortItems>(52, "SortItemsEx"),
        propGet<&L::get_tooltip>(53, "tooltip"),
        propPut<&L::put_tooltip>(53, "tooltip"),
        method<&L::SetToolTip>(54, "SetToolTip"),
        method<&L::UpdateListCtrl>(55, "UpdateListCtrl"),
        propGet<&L::get_imageList>(56, "imageList"),
        propPut<&L::put_imageList>(56, "imageList"),
        propGet<&L::get_itemImage>(57, "itemImage"),
        propPut<&L::put_itemImage>(57, "itemImage"),
        propGet<&L::get_bgcolor2>(58, "bgcolor2"),
        propPut<&L::put_bgcolor2>(58, "bgcolor2"),
        propGet<&L::get_selectItemColor>(59, "selectItemColor"),
        propPut<&L::put_selectItemColor>(59, "selectItemColor"),
        propGet<&L::get_hotItemColor>(60, "hotItemColor"),
        propPut<&L::put_hotItemColor>(60, "hotItemColor"),
        propGet<&L::get_selectItemTextColor>(61, "selectItemTextColor"),
        propPut<&L::put_selectItemTextColor>(61, "selectItemTextColor"),
        propGet<&L::get_disableItemTextColor>(62, "disableItemTextColor"),
        propPut<&L::put_disableItemTextColor>(62, "disableItemTextColor"),
        propGet<&L::get_repeatDraw>(63, "repeatDraw"),
        propPut<&L::put_repeatDraw>(63, "repeatDraw"),
        propGet<&L::get_itemHeight>(64, "itemHeight"),
        propPut<&L::put_itemHeight>(64, "itemHeight"),
        method<&L::GetFocus>(65, "GetFocus"),
        method<&L::SetFocus>(66, "SetFocus"),
        method<&L::GetCheckState>(67, "GetCheckState"),
        method<&L::SetCheckState>(68, "SetCheckState"),
    });
    return t;
}

// Reuses several of the window's event ids, which works because a listener reads an id within the
// one event interface it is connected to. The signature may differ all the same: OnLButtonDown
// passes two integers here, but an IDispatch pointer and two integers when it comes from a window.
const DispatchTable& ISkinListCtrl::events()
{
    // OnSetFocus is not the event of that name on the button and the edit box: it has the id
    // DISPID_SKIN_WINDOW_SETFOCUS and passes one integer, where theirs passes nothing. OnDropFiles
    // is the only event here with a string argument, which comes ahead of its two integers.
    static const DispatchTable t{IID__ISkinListCtrlEvents, "_ISkinListCtrlEvents", {
        event<int32_t>(DISPID_SKIN_LISTCTRL_INSERTITEM, "OnInsertItem"),
        event<int32_t>(DISPID_SKIN_LISTCTRL_DELETEITEM, "OnDeleteItem"),
        event<int32_t, uint32_t, uint32_t>(DISPID_SKIN_LISTCTRL_ITEMCHANGED, "OnItemChanged"),
        event<int32_t, uint32_t, uint32_t>(DISPID_SKIN_LISTCTRL_ITEMCHANGING, "OnItemChanging"),
        event<int32_t, int32_t>(DISPID_SKIN_WINDOW_LBUTTONDOWN, "OnLButtonDown"),
        event<int32_t, int32_t>(DISPID_SKIN_WINDOW_LBUTTONDBLCLK, "OnLButtonDblclk"),
        event<int32_t, int32_t>(DISPID_SKIN_WINDOW_RBUTTONDOWN, "OnRButtonDown"),
        event<const BStrArg&, int32_t, int32_t>(DISPID_SKIN_WINDOW_DROPFILES, "OnDropFiles"),
        event<int32_t, int32_t>(DISPID_SKIN_WINDOW_KEYDOWN, "OnKeyDown"),
        event<int32_t, int32_t>(DISPID_SKIN_WINDOW_KEYUP, "OnKeyUp"),
        event<int32_t>(DISPID_SKIN_LISTCTRL_COLUMNCLICK, "OnColumnClick"),
        event<int32_t>(DISPID_SKIN_LISTCTRL_DROPITEM, "OnDropItem"),
        event<int32_t>(DISPID_SKIN_LISTCTRL_BEGINTOOLTIP, "OnBeginToolTip"),
        event<int32_t>(DISPID_SKIN_WINDOW_SETFOCUS, "OnSetFocus"),
    }};
    return t;
}

// Shares many names with the list control but not the numbers: bgcolor is 8 here and 25 there,
// itemHeight 14 and 64, hotItem 21 and 29. The selection is a property that can be set,
// selectedIndex, where the list control has methods such as GetSelectedItem.
const DispatchTable& ISkinListBox::table()
{
    using L = ISkinListBox;
    // The methods are 1, 2, 4, 5 and 17; the other ids are properties with both getter and setter.
    // No member returns the number of entries or the text of one, so a script has to keep track of
    // these itself. hotItem, hotItem2 and hotItem3 are three separate properties at 21, 23 and 24.
    static const DispatchTable t = ElementTable(kIid, "ISkinListBox", {
        method<&L::InsertString>(1, "InsertString"),
        method<&L::DeleteString>(2, "DeleteString"),
        propGet<&L::get_selectedIndex>(3, "selectedIndex"),
        propPut<&L::put_selectedIndex>(3, "selectedIndex"),
        method<&L::ResetContent>(4, "ResetContent"),
        method<&L::AddString>(5, "AddString"),
        propGet<&L::get_ownerDraw>(6, "ownerDraw"),
        propPut<&L::put_ownerDraw>(6, "ownerDraw"),
        propGet<&L::get_measureItem>(7, "measureItem"),
        propPut<&L::put_measureItem>(7, "measureItem"),
        propGet<&L::get_bgcolor>(8, "bgcolor"),
        propPut<&L::put_bgcolor>(8, "bgcolor"),
        propGet<&L::get_selectItemColor>(9, "selectItemColor"),
        propPut<&L::put_selectItemColor>(9, "selectItemColor"),
        propGet<&L::get_textColor>(10, "textColor"),
        propPut<&L::put_textColor>(10, "textColor"),
        propGet<&L::get_hotItemTextColor>(11, "hotItemTextColor"),
        propPut<&L::put_hotItemTextColor>(11, "hotItemTextColor"),
        propGet<&L::get_bgImage>(12, "bgImage"),
        propPut<&L::put_bgImage>(12, "bgImage"),
        propGet<&L::get_align>(13, "align"),
        propPut<&L::put_align>(13, "align"),
        propGet<&L::get_itemHeight>(14, "itemHeight"),
        propPut<&L::put_itemHeight>(14, "itemHeight"),
        propGet<&L::get_selectItemFont>(15, "selectItemFont"),
        propPut<&L::put_selectItemFont>(15, "selectItemFont"),
        propGet<&L::get_hideSystemscroll>(16, "hideSystemscroll"),
        propPut<&L::put_hideSystemscroll>(16, "hideSystemscroll"),
        method<&L::SetVScroll>(17, "SetVScroll"),
        propGet<&L::get_selectItemTextColor>(18, "selectItemTextColor"),
        propPut<&L::put_selectItemTextColor>(18, "selectItemTextColor"),
        propGet<&L::get_hotItemFont>(19, "hotItemFont"),
        propPut<&L::put_hotItemFont>(19, "hotItemFont"),
        propGet<&L::get_hotItemColor>(20, "hotItemColor"),
        propPut<&L::put_hotItemColor>(20, "hotItemColor"),
        propGet<&L::get_hotItem>(21, "hotItem"),
        propPut<&L::put_hotItem>(21, "hotItem"),
        propGet<&L::get_moveSelectItemCenter>(22, "moveSelectItemCenter"),
        propPut<&L::put_moveSelectItemCenter>(22, "moveSelectItemCenter"),
        propGet<&L::get_hotItem2>(23, "hotItem2"),
        propPut<&L::put_hotItem2>(23, "hotItem2"),
        propGet<&L::get_hotItem3>(24, "hotItem3"),
        propPut<&L::put_hotItem3>(24, "hotItem3"),
    });
    return t;
}

// Combines an OnSelChange without arguments, as on the combo box, with three mouse events that
// pass four integers each.
const DispatchTable& ISkinListBox::events()
{
    // The mouse events have ids and names of their own instead of the window ids that the list
    // control reuses. Its OnLButtonDown passes two integers and OnSkinLButtonDown four, so a
    // handler cannot simply be moved from one control to the other.
    static const DispatchTable t{IID__ISkinListBoxEvents, "_ISkinListBoxEvents", {
        event<>(DISPID_SKIN_ONSELCHANGE, "OnSelChange"),
        event<int32_t, int32_t, int32_t, int32_t>(DISPID_SKIN_LISTBOX_LBUTTONDBLCLK, "OnSkinLButtonDblClk"),
        event<int32_t, int32_t, int32_t, int32_t>(DISPID_SKIN_LISTBOX_LBUTTONDOWN, "OnSkinLButtonDown"),
        event<int32_t, int32_t, int32_t, int32_t>(DISPID_SKIN_LISTBOX_LBUTTONUP, "OnSkinLButtonUp"),
    }};
    return t;
}

// Numbers the properties 1 to 4 and the one own method 101. Only url can be set; WebBrowser2, hWnd
// and scrollbar are read-only, although the edit box has a setter for its scrollbar.
const DispatchTable& ISkinWebBrowser::table()
{
    using W = ISkinWebBrowser;
    static const DispatchTable t = ElementTable(kIid, "ISkinWebBrowser", {
        propGet<&W::get_WebBrowser2>(1, "WebBrowser2"),
        propGet<&W::get_hWnd>(2, "hWnd"),
        propGet<&W::get_url>(3, "url"),
        propPut<&W::put_url>(3, "url"),
        propGet<&W::get_scrollbar>(4, "scrollbar"),
        method<&W::SetExternal>(101, "SetExternal"),
    });
    return t;
}

// Gives the element an event interface with an IID and a name but no events, so this table offers
// a listener nothing to handle.
const DispatchTable& ISkinWebBrowser::events()
{
    // The empty braces make an empty member list. Callers still get a valid table by reference and
    // can go through it like the others, without a special case.
    static const DispatchTable t{IID__ISkinWebBrowserEvents, "_ISkinWebBrowserEvents", {}};
    return t;
}

}  // namespace tn::skin
