/*
 * Declares the abstract interfaces through which hosts and scripts drive skin windows, with the
 * identifiers, event numbers and result codes that go with them. A host creates a window from an
 * XML description, finds its elements by name and works them through properties and methods that
 * return an HRESULT and hand results out through pointers. Element interfaces build on one common
 * base and the menu on its item, so a change to a base moves the slots of what derives from it.
 * Apart from the small Script forwards of the combo box and the list control, which narrow
 * pointer-sized data or drop arguments, the interfaces hold no code.
 */
#pragma once
// TavenoraSkin: the interfaces of the skin-window component for C++ hosts, in vtable order,
// with their identifiers, DISPIDs and the component's result codes. Scripts reach the same
// members by name through IDispatch.
//
// Interface pointers that scripts see as ISkinElement, ISkinRect... travel as IDispatch*
// (query them for the interface). A window handle is the 32-bit id of the widget (VT_I4).

#include "platform/com/Dispatch.h"

namespace tn::skin {

using com::BStr;
using com::BStrArg;
using com::DISPID;
using com::HRESULT;
using com::IDispatch;
using com::IUnknown;
using com::Variant;
using com::VARIANT_BOOL;

// APPID_TavenoraSkin further down has the same value, but it is written out separately, so a
// change to one does not reach the other.
inline constexpr com::GUID LIBID_TavenoraSkin = com::guid("{B2472D27-2E89-4CDE-B73E-706B15700A2B}");
inline constexpr com::CLSID CLSID_SkinWindow = com::guid("{383D9357-46F8-4B69-A99E-F6EEBF7702B0}");
inline constexpr com::CLSID CLSID_SkinRect = com::guid("{B47EF9B3-8DDF-4EE5-8B7B-D9670BC38100}");
inline constexpr com::CLSID CLSID_SkinQueryCloseParam = com::guid("{834DCDBA-0153-46D2-B777-92605875999B}");
inline constexpr com::CLSID CLSID_SkinAppCommand = com::guid("{8904ACB1-0D57-44B2-AC1A-715B152C1EA8}");
inline constexpr com::CLSID CLSID_SkinFrame = com::guid("{B9E2FBD2-E50F-4E52-844D-4AC39B534062}");
inline constexpr com::CLSID CLSID_SkinElements = com::guid("{8D850F1F-9D31-407A-9923-9725613F6DA4}");
inline constexpr com::CLSID CLSID_SkinButton = com::guid("{5F41DB44-0460-4EA9-8128-BA33CC6D8C29}");
inline constexpr com::CLSID CLSID_SkinEdit = com::guid("{D390DF8F-FBE2-4943-B162-5E2504871A12}");
inline constexpr com::CLSID CLSID_SkinComboBox = com::guid("{735DA8DB-AF79-4E92-9DF4-C8130FE86D70}");
// The event interfaces have an identifier but no struct, because they add nothing to IDispatch. A
// listener answers the identifier with its IDispatch and receives the events through Invoke, told
// apart by the DISPIDs below.
inline constexpr com::IID IID__ISkinButtonEvents = com::guid("{F694E251-F86C-4EDE-9127-C7557CBCD26E}");
inline constexpr com::IID IID__ISkinEditEvents = com::guid("{6EC802FF-41EF-47E6-8C52-B48244087869}");
inline constexpr com::IID IID__ISkinComboBoxEvents = com::guid("{076FE7F0-944D-4321-BBD0-3881D1FE520B}");
inline constexpr com::CLSID CLSID_SkinImage = com::guid("{5971FDAB-D6FC-493F-97C2-13933D811708}");
inline constexpr com::CLSID CLSID_SkinText = com::guid("{E9010E5D-C093-4ECE-B727-CE355A01C48C}");
inline constexpr com::IID IID__ISkinImageEvents = com::guid("{73F4C784-EAA5-4CAC-9440-31A4417A000C}");
inline constexpr com::IID IID__ISkinTextEvents = com::guid("{6E5ACD64-A46F-466B-9546-0B4605161A14}");
inline constexpr com::IID IID__ISkinWindowEvents = com::guid("{62AEECB5-8D11-4EB7-9BDB-7AF437546710}");
inline constexpr com::IID IID__ISkinFrameEvents = com::guid("{3D5532BA-941E-484E-8151-39F979A18D9A}");
inline constexpr com::IID IID__ISkinElementsEvents = com::guid("{A0F320D1-1470-4572-81AE-08D9B28F4DED}");
inline constexpr com::CLSID CLSID_SkinMenu = com::guid("{5343320F-B3EF-496F-AFEE-A0A1EB0B1502}");
inline constexpr com::CLSID CLSID_SkinMenuItem = com::guid("{E88454DC-9D6B-4794-BA7D-7E1700B06306}");
inline constexpr com::IID IID__ISkinMenuEvents = com::guid("{2E648E61-C51B-46AE-BF6C-1A1E574205F9}");
inline constexpr com::CLSID CLSID_SkinProgressBar = com::guid("{1A0EABC2-B426-4A3C-84C9-77C26E3BD286}");
inline constexpr com::IID IID__ISkinProgressBarEvents = com::guid("{EFBA92F4-E4FA-4B7E-B561-B552E1795796}");
inline constexpr com::CLSID CLSID_SkinVScroll = com::guid("{32BDADF4-B3A9-46EB-95F7-7C23449781F7}");
inline constexpr com::IID IID__ISkinVScrollEvents = com::guid("{8DC61275-92D7-431D-BC8E-BEB16B48F508}");
inline constexpr com::CLSID CLSID_SkinEmbed = com::guid("{2A40A72A-C2B0-4D54-866F-EAA49BD5B11F}");
inline constexpr com::IID IID__ISkinEmbedEvents = com::guid("{BB17B217-A6CF-46FB-A8BD-25ADC99BC2F1}");
inline constexpr com::CLSID CLSID_SkinWebBrowser = com::guid("{1F066BDA-A29B-47E6-8555-4E89195DBC86}");
inline constexpr com::IID IID__ISkinWebBrowserEvents = com::guid("{66242351-1614-471F-A629-137DCABA6E77}");
inline constexpr com::GUID APPID_TavenoraSkin = com::guid("{B2472D27-2E89-4CDE-B73E-706B15700A2B}");

// The name ending in .1 stands for this one version of the class, the one after it for whichever
// version is current.
inline constexpr const char* kSkinWindowProgId = "TavenoraSkin.SkinWindow.1";
inline constexpr const char* kSkinWindowIndependentProgId = "TavenoraSkin.SkinWindow";

// The component's result codes.
inline constexpr HRESULT SKIN_E_LOADFAILED = com::hr(0x80800001);  // 102, 103
// The codes have the top bit set, so they count as failures. Hosts compare them by value: a new
// code needs a free number, and the existing ones must stay as they are.
inline constexpr HRESULT SKIN_E_NOWINDOW = com::hr(0x80800003);    // 105
inline constexpr HRESULT SKIN_E_CREATEFAILED = com::hr(0x80800004);  // 106
inline constexpr HRESULT SKIN_E_NOFRAME = com::hr(0x80800005);     // 107
inline constexpr HRESULT SKIN_E_FRAMEINIT = com::hr(0x80800006);   // 108
inline constexpr HRESULT SKIN_E_NOTCREATED = com::hr(0x80800007);  // 109
inline constexpr HRESULT SKIN_E_RESOURCEPATH = com::hr(0x80800008);  // 110

// Every event DISPID of the component.
enum SkinEventDispid : DISPID {
    // Listeners are called with these numbers and nothing else to tell the events apart, so a
    // value in use must not be changed or given to another event. Numbers 1 to 20 belong to the
    // window.
    DISPID_SKIN_WINDOW_ONCREATE = 1,
    DISPID_SKIN_WINDOW_ONCLOSE = 2,
    DISPID_SKIN_WINDOW_ONTIMER = 3,
    DISPID_SKIN_WINDOW_ACTIVATE = 4,
    DISPID_SKIN_WINDOW_MOVE = 5,
    DISPID_SKIN_WINDOW_MOVING = 6,
    DISPID_SKIN_WINDOW_ONCONTEXTMENU = 7,
    DISPID_SKIN_WINDOW_LBUTTONDOWN = 8,
    DISPID_SKIN_WINDOW_LBUTTONDBLCLK = 9,
    DISPID_SKIN_WINDOW_RBUTTONDOWN = 10,
    DISPID_SKIN_WINDOW_DROPFILES = 11,
    DISPID_SKIN_WINDOW_KEYDOWN = 12,
    DISPID_SKIN_WINDOW_KEYUP = 13,
    DISPID_SKIN_WINDOW_ONOK = 14,
    DISPID_SKIN_WINDOW_ONCANCEL = 15,
    DISPID_SKIN_WINDOW_ONELEMENTCLICK = 16,
    DISPID_SKIN_WINDOW_SETFOCUS = 17,
    DISPID_SKIN_WINDOW_ONAPPCOMMAND = 18,
    DISPID_SKIN_WINDOW_QUERYCLOSE = 19,
    DISPID_SKIN_WINDOW_LBUTTONUP = 20,
    // From here on the numbers are shared between kinds of elements: an image and a text both
    // report hover as 102, click as 101 and leave as 103. A listener on several elements needs one
    // sink for each to know the sender.
    DISPID_SKIN_ONCLICK = 101,
    DISPID_SKIN_ONMOUSEHOVER = 102,
    DISPID_SKIN_ONMOUSELEAVE = 103,
    DISPID_SKIN_ONSETFOCUS = 104,
    DISPID_SKIN_ONKILLFOCUS = 105,
    DISPID_SKIN_ONSELCHANGE = 106,
    DISPID_SKIN_ONCHANGE = 107,
    DISPID_SKIN_ONCHAR = 108,
    DISPID_SKIN_ONMOVESCROLLPOSITION = 109,
    DISPID_SKIN_ONCHANGEPOS = 110,
    DISPID_SKIN_ONCHANGELASTPOS = 111,
    DISPID_SKIN_EMBED_ONSKINLOAD = 301,
    DISPID_SKIN_EMBED_ONSKINUNLOAD = 302,
    DISPID_SKIN_MENU_ONSELECT = 401,
    DISPID_SKIN_MENU_ONBEFORESHOW = 402,
    DISPID_SKIN_LISTCTRL_INSERTITEM = 501,
    DISPID_SKIN_LISTCTRL_DELETEITEM = 502,
    DISPID_SKIN_LISTCTRL_ITEMCHANGED = 503,
    DISPID_SKIN_LISTCTRL_ITEMCHANGING = 504,
    DISPID_SKIN_LISTCTRL_COLUMNCLICK = 505,
    // This value and the next lie outside the run of 501 to 505, so the next free number cannot be
    // told from the last line of the group.
    DISPID_SKIN_LISTCTRL_DROPITEM = 206,
    DISPID_SKIN_LISTCTRL_BEGINTOOLTIP = 204,
};

// The base of every element interface.
struct ISkinElement : IDispatch {
    // The macro is given the base interface and this interface's own identifier. The identifier
    // stands for the exact vtable that follows, so a changed order of members needs a new one.
    TN_COM_INTERFACE(IDispatch, "{A1202E53-67B5-4C31-92C1-B3355A56E636}");
    static const com::DispatchTable& table();
    // The 43 members every element interface's table ends with.
    static std::vector<com::DispatchMember> members();

    // The parent, the name, twenty pairs of getter and setter and the rectangle make up the 43
    // members. A property added here counts as two, and it moves the slots of the interfaces
    // derived from this one.
    virtual HRESULT get_parent(IDispatch** out) = 0;
    // There is no setter: as far as this interface goes, the name is settled when the element is
    // made.
    virtual HRESULT get_name(Variant* out) = 0;
    // Sizes are variants and not integers, because an axis need not be a number of pixels. An
    // image without a natural size, for example, gets a weight instead of a fixed width.
    virtual HRESULT get_width(Variant* out) = 0;
    virtual HRESULT put_width(const Variant& value) = 0;
    virtual HRESULT get_height(Variant* out) = 0;
    virtual HRESULT put_height(const Variant& value) = 0;
    // VARIANT_TRUE is -1 and not 1, so compare the flag with VARIANT_FALSE.
    virtual HRESULT get_enabled(VARIANT_BOOL* out) = 0;
    // For images and texts this also picks the look. Disabling forces the disabled look, which the
    // mouse does not change, and enabling goes back to the normal one.
    virtual HRESULT put_enabled(VARIANT_BOOL value) = 0;
    virtual HRESULT get_visible(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_visible(VARIANT_BOOL value) = 0;
    virtual HRESULT get_simulateNC(Variant* out) = 0;
    virtual HRESULT put_simulateNC(const Variant& value) = 0;
    // The font can be given by name here, or by its single traits through the six pairs that
    // follow. These set the normal font; texts have further fonts for their other looks.
    virtual HRESULT get_font(Variant* out) = 0;
    virtual HRESULT put_font(const Variant& value) = 0;
    virtual HRESULT get_fontFace(Variant* out) = 0;
    virtual HRESULT put_fontFace(const Variant& value) = 0;
    virtual HRESULT get_fontSize(Variant* out) = 0;
    virtual HRESULT put_fontSize(const Variant& value) = 0;
    virtual HRESULT get_fontBold(Variant* out) = 0;
    virtual HRESULT put_fontBold(const Variant& value) = 0;
    virtual HRESULT get_fontItalic(Variant* out) = 0;
    virtual HRESULT put_fontItalic(const Variant& value) = 0;
    virtual HRESULT get_fontStrikeThru(Variant* out) = 0;
    virtual HRESULT put_fontStrikeThru(const Variant& value) = 0;
    virtual HRESULT get_fontUnderline(Variant* out) = 0;
    virtual HRESULT put_fontUnderline(const Variant& value) = 0;
    virtual HRESULT get_border(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_border(VARIANT_BOOL value) = 0;
    virtual HRESULT get_clientEdge(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_clientEdge(VARIANT_BOOL value) = 0;
    virtual HRESULT get_cursor(Variant* out) = 0;
    virtual HRESULT put_cursor(const Variant& value) = 0;
    // The limits are elements' own and can be read back, unlike the minimum sizes of ISkinWindow,
    // which have setters alone.
    virtual HRESULT get_minWidth(Variant* out) = 0;
    virtual HRESULT put_minWidth(const Variant& value) = 0;
    virtual HRESULT get_minHeight(Variant* out) = 0;
    virtual HRESULT put_minHeight(const Variant& value) = 0;
    virtual HRESULT get_maxWidth(Variant* out) = 0;
    virtual HRESULT put_maxWidth(const Variant& value) = 0;
    virtual HRESULT get_maxHeight(Variant* out) = 0;
    virtual HRESULT put_maxHeight(const Variant& value) = 0;
    virtual HRESULT get_contextMenu(Variant* out) = 0;
    virtual HRESULT put_contextMenu(const Variant& value) = 0;
    // The rectangle arrives as IDispatch*. Query it for ISkinRect, and release it when done, as
    // with other interface pointers handed out.
    virtual HRESULT get_elementRect(IDispatch** out) = 0;

protected:
    // Being protected, the destructor stops a host from deleting an object through this pointer;
    // its life ends with the last Release. It is not virtual, because that would put extra entries
    // in the vtable. The other interfaces here do the same.
    ~ISkinElement() = default;
};

// The usual automation collection: a count, access by index and an enumerator for for-each loops.
struct ISkinElements : IDispatch {
    TN_COM_INTERFACE(IDispatch, "{2105E0F7-6F01-446F-96C0-6A53C275DE43}");
    static const com::DispatchTable& table();
    virtual HRESULT get_Count(int32_t* out) = 0;
    // The index is a plain number. Looking up by name is done with the window's FindElement.
    virtual HRESULT get_Item(int32_t index, IDispatch** out) = 0;
    // The result comes as IUnknown and has to be queried for IEnumVARIANT before it can be walked.
    virtual HRESULT get__NewEnum(IUnknown** out) = 0;

protected:
    ~ISkinElements() = default;
};

// The element that holds other elements. It is the one interface here that adds and removes
// children, and a window's content hangs from a frame.
struct ISkinFrame : ISkinElement {
    TN_COM_INTERFACE(ISkinElement, "{FBF9778C-E259-496E-AB44-C736A817CB49}");
    static const com::DispatchTable& table();
    static const com::DispatchTable& events();

    // The children come as one object behind IDispatch*, not as a list of pointers.
    virtual HRESULT get_children(IDispatch** out) = 0;
    virtual HRESULT get_orientation(Variant* out) = 0;
    virtual HRESULT put_orientation(const Variant& value) = 0;
    virtual HRESULT get_bgcolor(Variant* out) = 0;
    virtual HRESULT put_bgcolor(const Variant& value) = 0;
    virtual HRESULT get_background(Variant* out) = 0;
    virtual HRESULT put_background(const Variant& value) = 0;
    // These two have the same names as members of ISkinText but are separate slots in a separate
    // interface. Query for the right interface instead of casting from one to the other.
    virtual HRESULT get_align(Variant* out) = 0;
    virtual HRESULT put_align(const Variant& value) = 0;
    virtual HRESULT get_valign(Variant* out) = 0;
    virtual HRESULT put_valign(const Variant& value) = 0;
    // The margin can be set as a whole or side by side; the whole and each of the four sides have
    // slots of their own.
    virtual HRESULT get_margin(Variant* out) = 0;
    virtual HRESULT put_margin(const Variant& value) = 0;
    virtual HRESULT get_leftMargin(Variant* out) = 0;
    virtual HRESULT put_leftMargin(const Variant& value) = 0;
    virtual HRESULT get_rightMargin(Variant* out) = 0;
    virtual HRESULT put_rightMargin(const Variant& value) = 0;
    virtual HRESULT get_topMargin(Variant* out) = 0;
    virtual HRESULT put_topMargin(const Variant& value) = 0;
    virtual HRESULT get_bottomMargin(Variant* out) = 0;
    virtual HRESULT put_bottomMargin(const Variant& value) = 0;
    virtual HRESULT get_elementSpace(Variant* out) = 0;
    virtual HRESULT put_elementSpace(const Variant& value) = 0;
    virtual HRESULT get_splitter(Variant* out) = 0;
    virtual HRESULT put_splitter(const Variant& value) = 0;
    // The new child is described by XML text, the same form in which a frame's content is written.
    // The element comes back as IDispatch* with a reference the caller has to release.
    virtual HRESULT AddChild(const BStrArg& xml, IDispatch** element) = 0;
    // Neither argument has a default in C++, so a host has to pass a Variant for the second index
    // even if it has nothing to say with it.
    virtual HRESULT RemoveChild(const Variant& index, const Variant& subIndex) = 0;
    virtual HRESULT RemoveAllChildren() = 0;

protected:
    ~ISkinFrame() = default;
};

// A picture with four looks: normal, hovered, pressed and disabled. A look may have its own image,
// its own cell of an image, or neither, in which case what was shown before stays.
struct ISkinImage : ISkinElement {
    TN_COM_INTERFACE(ISkinElement, "{FCF7BC24-08ED-4750-9741-F9B416F31E3B}");
    static const com::DispatchTable& table();
    static const com::DispatchTable& events();

    // This returns the value that was put, for example the text "grid", whether or not an image
    // could be loaded from it.
    virtual HRESULT get_src(Variant* out) = 0;
    // On an element that is not yet attached to its resources, the name is stored and nothing is
    // loaded.
    virtual HRESULT put_src(const Variant& value) = 0;
    virtual HRESULT get_downImage(Variant* out) = 0;
    virtual HRESULT put_downImage(const Variant& value) = 0;
    virtual HRESULT get_hoverImage(Variant* out) = 0;
    // Replacing the image that is being shown draws the new one at once. Giving the hovered look
    // its first image while the pointer is over the element shows nothing until the look next
    // changes.
    virtual HRESULT put_hoverImage(const Variant& value) = 0;
    virtual HRESULT get_disabledImage(Variant* out) = 0;
    virtual HRESULT put_disabledImage(const Variant& value) = 0;
    // No colour is left out unless this is given. A magenta area is therefore painted magenta by
    // default, and lets the background through once the key is set to 255,0,255.
    virtual HRESULT get_transparentColor(Variant* out) = 0;
    virtual HRESULT put_transparentColor(const Variant& value) = 0;
    virtual HRESULT get_tooltip(BStr* out) = 0;
    virtual HRESULT put_tooltip(const BStrArg& value) = 0;
    // An index chooses one cell of an image made of several. It works without an image for that
    // look: a source with hoverImageIndex 5 shows cell 5 of the source when hovered. Text that is
    // no number counts as no index.
    virtual HRESULT get_srcImageIndex(Variant* out) = 0;
    virtual HRESULT put_srcImageIndex(const Variant& value) = 0;
    virtual HRESULT get_hoverImageIndex(Variant* out) = 0;
    virtual HRESULT put_hoverImageIndex(const Variant& value) = 0;
    virtual HRESULT get_downImageIndex(Variant* out) = 0;
    virtual HRESULT put_downImageIndex(const Variant& value) = 0;
    virtual HRESULT get_disabledImageIndex(Variant* out) = 0;
    virtual HRESULT put_disabledImageIndex(const Variant& value) = 0;
    // The number of cells: 8 for a grid of eight, 1 for a single picture and 0 when no image is
    // loaded. A null pointer is answered with E_POINTER.
    virtual HRESULT get_srcImageCount(int32_t* out) = 0;
    virtual HRESULT get_hoverImageCount(int32_t* out) = 0;
    virtual HRESULT get_downImageCount(int32_t* out) = 0;
    virtual HRESULT get_disabledImageCount(int32_t* out) = 0;

protected:
    ~ISkinImage() = default;
};

// A label drawn by the skin, with a font and a colour for each of the four looks, DrawText-like
// layout flags and an optional marquee.
struct ISkinText : ISkinElement {
    TN_COM_INTERFACE(ISkinElement, "{21C4881B-DC07-4C87-8481-8C82A1B2F0B9}");
    static const com::DispatchTable& table();
    static const com::DispatchTable& events();

    virtual HRESULT get_text(BStr* out) = 0;
    // New text puts a running marquee back to offset 0 and gives up its timer; the next paint
    // starts it again if the text is still too wide.
    virtual HRESULT put_text(const BStrArg& value) = 0;
    virtual HRESULT get_color(Variant* out) = 0;
    // Colours may be given as text, such as "255,0,0" for red. A colour put for the look being
    // shown takes effect at once.
    virtual HRESULT put_color(const Variant& value) = 0;
    virtual HRESULT get_align(Variant* out) = 0;
    // The words are read without regard to case. One that is not known, such as "justify", leaves
    // the text on the left.
    virtual HRESULT put_align(const Variant& value) = 0;
    virtual HRESULT get_valign(Variant* out) = 0;
    virtual HRESULT put_valign(const Variant& value) = 0;
    // The flags from here to prefix map to bits of DrawText's format. Changing one leaves a
    // running marquee at its offset and keeps its timer.
    virtual HRESULT get_endEllipsis(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_endEllipsis(VARIANT_BOOL value) = 0;
    virtual HRESULT get_pathEllipsis(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_pathEllipsis(VARIANT_BOOL value) = 0;
    virtual HRESULT get_wordEllipsis(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_wordEllipsis(VARIANT_BOOL value) = 0;
    // Word breaking has no say in autoSize, which measures the text without breaking it.
    virtual HRESULT get_wordBreak(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_wordBreak(VARIANT_BOOL value) = 0;
    virtual HRESULT get_expandTabs(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_expandTabs(VARIANT_BOOL value) = 0;
    // This is on by default, and the marquee needs it: text of several lines does not scroll.
    virtual HRESULT get_singleLine(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_singleLine(VARIANT_BOOL value) = 0;
    // Off by default, so an ampersand is drawn as it stands. Turned on, it underlines the
    // character after it, as in menus.
    virtual HRESULT get_prefix(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_prefix(VARIANT_BOOL value) = 0;
    // A hover, down or disabled look without a font or colour of its own uses the normal one. The
    // same goes for a font name that does not exist. This differs from ISkinImage, where the
    // picture shown before stays.
    virtual HRESULT get_hoverFont(Variant* out) = 0;
    virtual HRESULT put_hoverFont(const Variant& value) = 0;
    virtual HRESULT get_hoverColor(Variant* out) = 0;
    virtual HRESULT put_hoverColor(const Variant& value) = 0;
    virtual HRESULT get_downFont(Variant* out) = 0;
    virtual HRESULT put_downFont(const Variant& value) = 0;
    virtual HRESULT get_downColor(Variant* out) = 0;
    virtual HRESULT put_downColor(const Variant& value) = 0;
    virtual HRESULT get_disabledFont(Variant* out) = 0;
    virtual HRESULT put_disabledFont(const Variant& value) = 0;
    virtual HRESULT get_disabledColor(Variant* out) = 0;
    virtual HRESULT put_disabledColor(const Variant& value) = 0;
    virtual HRESULT get_tooltip(BStr* out) = 0;
    virtual HRESULT put_tooltip(const BStrArg& value) = 0;
    // Turning this on is not enough. The text also has to be on a single line and wider than its
    // element, and neither the step nor the delay may be 0. The timer starts when the element is
    // painted.
    virtual HRESULT get_marquee(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_marquee(VARIANT_BOOL value) = 0;
    // The step per tick, which may be negative. It is also part of the cycle: text width plus step
    // plus a gap of 15, so 600 pixels of text with a step of 2 repeat after 617. When a very
    // negative step leaves no width, the text is drawn in place.
    virtual HRESULT get_scrollAmount(int32_t* out) = 0;
    virtual HRESULT put_scrollAmount(int32_t value) = 0;
    // The delay is passed to the timer as its interval, and 0 means no timer.
    virtual HRESULT get_scrollDelay(uint32_t* out) = 0;
    virtual HRESULT put_scrollDelay(uint32_t value) = 0;
    // When on, the element's default size is fixed at the measured text. Turning it off gives the
    // width back its relative default.
    virtual HRESULT get_autoSize(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_autoSize(VARIANT_BOOL value) = 0;

protected:
    ~ISkinText() = default;
};

// A push button, check box or radio button (an image button when it has a normal image).
struct ISkinButton : ISkinElement {
    TN_COM_INTERFACE(ISkinElement, "{53467530-BCB6-4A5F-BFB5-80D844C8A0D5}");
    static const com::DispatchTable& table();
    static const com::DispatchTable& events();

    // The type cannot be changed afterwards; there is no setter for it.
    virtual HRESULT get_type(BStr* out) = 0;
    // This is the widget's 32-bit id, not a pointer, so it must not be cast to one.
    virtual HRESULT get_hWnd(int32_t* out) = 0;
    virtual HRESULT get_text(BStr* out) = 0;
    virtual HRESULT put_text(const BStrArg& value) = 0;
    // The state is a plain flag with two values; there is no third, undecided state.
    virtual HRESULT get_checked(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_checked(VARIANT_BOOL value) = 0;
    virtual HRESULT get_transparent(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_transparent(VARIANT_BOOL value) = 0;
    virtual HRESULT get_color(Variant* out) = 0;
    virtual HRESULT put_color(const Variant& value) = 0;
    virtual HRESULT get_bgcolor(Variant* out) = 0;
    virtual HRESULT put_bgcolor(const Variant& value) = 0;
    virtual HRESULT get_group(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_group(VARIANT_BOOL value) = 0;
    // The four image properties match the looks of ISkinImage, but the normal one is called image
    // here and not src.
    virtual HRESULT get_image(Variant* out) = 0;
    virtual HRESULT put_image(const Variant& value) = 0;
    virtual HRESULT get_downImage(Variant* out) = 0;
    virtual HRESULT put_downImage(const Variant& value) = 0;
    virtual HRESULT get_hoverImage(Variant* out) = 0;
    virtual HRESULT put_hoverImage(const Variant& value) = 0;
    virtual HRESULT get_disabledImage(Variant* out) = 0;
    virtual HRESULT put_disabledImage(const Variant& value) = 0;
    virtual HRESULT SetFocus() = 0;

protected:
    ~ISkinButton() = default;
};

// A single-line or multi-line text field.
struct ISkinEdit : ISkinElement {
    TN_COM_INTERFACE(ISkinElement, "{3484A54C-565E-4033-824C-A5483959EE1C}");
    static const com::DispatchTable& table();
    static const com::DispatchTable& events();

    // The whole text. For the selected part alone there is selText further down.
    virtual HRESULT get_text(BStr* out) = 0;
    virtual HRESULT put_text(const BStrArg& value) = 0;
    virtual HRESULT get_hWnd(int32_t* out) = 0;
    virtual HRESULT get_color(Variant* out) = 0;
    virtual HRESULT put_color(const Variant& value) = 0;
    virtual HRESULT get_bgcolor(Variant* out) = 0;
    virtual HRESULT put_bgcolor(const Variant& value) = 0;
    virtual HRESULT get_align(Variant* out) = 0;
    virtual HRESULT put_align(const Variant& value) = 0;
    virtual HRESULT get_singleLine(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_singleLine(VARIANT_BOOL value) = 0;
    // A signed number, like the other positions and lengths of this interface.
    virtual HRESULT get_maxLength(int32_t* out) = 0;
    virtual HRESULT put_maxLength(int32_t value) = 0;
    virtual HRESULT get_readOnly(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_readOnly(VARIANT_BOOL value) = 0;
    // The character travels as a string, because automation has no type for a single character.
    virtual HRESULT get_passwordChar(BStr* out) = 0;
    virtual HRESULT put_passwordChar(const BStrArg& value) = 0;
    virtual HRESULT get_digitOnly(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_digitOnly(VARIANT_BOOL value) = 0;
    virtual HRESULT get_autoHScroll(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_autoHScroll(VARIANT_BOOL value) = 0;
    virtual HRESULT get_autoVScroll(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_autoVScroll(VARIANT_BOOL value) = 0;
    // Lowercase and uppercase are two separate flags and not one choice, so a host that switches
    // from one to the other should clear the first.
    virtual HRESULT get_lowercase(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_lowercase(VARIANT_BOOL value) = 0;
    virtual HRESULT get_uppercase(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_uppercase(VARIANT_BOOL value) = 0;
    virtual HRESULT get_lineCount(int32_t* out) = 0;
    // The flag can be written as well as read, so a host can clear it after saving the text.
    virtual HRESULT get_modify(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_modify(VARIANT_BOOL value) = 0;
    virtual HRESULT get_firstVisibleLine(int32_t* out) = 0;
    virtual HRESULT get_selText(BStr* out) = 0;
    virtual HRESULT put_selText(const BStrArg& value) = 0;
    // The selection is a start and a length, not a start and an end: characters 3 to 7 are start 3
    // and length 5.
    virtual HRESULT get_selStart(int32_t* out) = 0;
    virtual HRESULT put_selStart(int32_t value) = 0;
    virtual HRESULT get_selLength(int32_t* out) = 0;
    virtual HRESULT put_selLength(int32_t value) = 0;
    virtual HRESULT get_canUndo(VARIANT_BOOL* out) = 0;
    virtual HRESULT SetFocus() = 0;
    virtual HRESULT Undo() = 0;
    // Lines come first and characters second. The Windows message EM_LINESCROLL has them the other
    // way round, which is easy to mix up since both are integers.
    virtual HRESULT LineScroll(int32_t lines, int32_t chars) = 0;
    // This pair comes after the methods. The place is part of the vtable, so it cannot be moved up
    // to the other flags.
    virtual HRESULT get_scrollbar(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_scrollbar(VARIANT_BOOL value) = 0;

protected:
    ~ISkinEdit() = default;
};

// A drop-down list. Item data is pointer-sized and opaque to the element; scripts store and
// read a long through the Script* members.
struct ISkinComboBox : ISkinElement {
    TN_COM_INTERFACE(ISkinElement, "{CF0C350D-00BA-4E07-8BCD-84039D480F57}");
    static const com::DispatchTable& table();
    static const com::DispatchTable& events();

    // The position of the new string is not returned, unlike AddString of ISkinListBox.
    virtual HRESULT AddString(const BStrArg& item) = 0;
    // The index is unsigned, so a negative number can be neither put nor returned as such. Compare
    // in uint32_t and not in int.
    virtual HRESULT get_cursel(uint32_t* out) = 0;
    virtual HRESULT put_cursel(uint32_t value) = 0;
    virtual HRESULT SetComboHeight(uint32_t height) = 0;
    // The value is kept for the caller and not interpreted. If it is a pointer, freeing what it
    // points to remains the host's business.
    virtual HRESULT SetItemData(uint32_t index, intptr_t data) = 0;
    virtual HRESULT GetItemData(uint32_t index, intptr_t* data) = 0;
    virtual HRESULT DeleteString(uint32_t index) = 0;
    // The index comes before the text here and is signed, while DeleteString and the item data
    // take an unsigned one.
    virtual HRESULT InsertString(int32_t index, const BStrArg& item) = 0;
    virtual HRESULT GetCount(int32_t* count) = 0;
    virtual HRESULT GetLBTextBSTR(int32_t index, BStr* text) = 0;

    // Widening keeps the sign, so a script that stores -1 stores -1 in the pointer-sized slot as
    // well.
    HRESULT ScriptSetItemData(uint32_t index, int32_t data) { return SetItemData(index, data); }
    HRESULT ScriptGetItemData(uint32_t index, int32_t* data)
    {
        intptr_t value = 0;
        // A null pointer is passed on as null, so GetItemData itself decides how to answer it.
        // Otherwise the full value goes to a local first, since writing pointer-sized data
        // straight to an int32_t would overrun it.
        const HRESULT hr = GetItemData(index, data ? &value : nullptr);
        // The caller's variable is written on S_OK alone and keeps its value otherwise. Of data
        // wider than 32 bits the low half is returned: 0x100000005 reads as 5.
        if (data && hr == com::S_OK)
            *data = int32_t(value);
        return hr;
    }

protected:
    ~ISkinComboBox() = default;
};

// A rectangle as an object, so that scripts can receive one and read its edges by name.
struct ISkinRect : IDispatch {
    TN_COM_INTERFACE(IDispatch, "{4E4E3411-3E3C-4F0D-9AB3-667BE12C23B0}");
    static const com::DispatchTable& table();
    virtual HRESULT get_left(int32_t* out) = 0;
    virtual HRESULT put_left(int32_t value) = 0;
    virtual HRESULT get_top(int32_t* out) = 0;
    virtual HRESULT put_top(int32_t value) = 0;
    virtual HRESULT get_right(int32_t* out) = 0;
    virtual HRESULT put_right(int32_t value) = 0;
    virtual HRESULT get_bottom(int32_t* out) = 0;
    virtual HRESULT put_bottom(int32_t value) = 0;
    // Width and height can be written as well as read, beside the four edges.
    virtual HRESULT get_width(int32_t* out) = 0;
    virtual HRESULT put_width(int32_t value) = 0;
    virtual HRESULT get_height(int32_t* out) = 0;
    virtual HRESULT put_height(int32_t value) = 0;
    virtual HRESULT get_empty(VARIANT_BOOL* out) = 0;
    // The last two arguments are the right and bottom edges, not a width and a height. A rectangle
    // at 10, 10 that is 20 wide and 5 high is passed as 10, 10, 30, 15.
    virtual HRESULT SetValues(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    // Not reachable through IDispatch (pointers); C++ hosts call it directly.
    virtual HRESULT GetValues(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) = 0;
    virtual HRESULT SetEmpty() = 0;
    virtual HRESULT OffsetRect(int32_t x, int32_t y) = 0;

protected:
    ~ISkinRect() = default;
};

// Goes with a window's request to close: it carries a value for the handler and lets it object.
struct ISkinQueryCloseParam : IDispatch {
    TN_COM_INTERFACE(IDispatch, "{D20530DC-4220-4EAE-BF59-4A10F55493A8}");
    static const com::DispatchTable& table();
    virtual HRESULT get_param(Variant* out) = 0;
    // There is no member to take this back, so a handler should call it after it has made up its
    // mind.
    virtual HRESULT CancelClose() = 0;

protected:
    ~ISkinQueryCloseParam() = default;
};

// Carries one application command, such as a media key, to a handler. Command, device and keys are
// the three parts that Windows packs into WM_APPCOMMAND.
struct ISkinAppCommand : IDispatch {
    TN_COM_INTERFACE(IDispatch, "{BA155501-37D7-4CF6-9991-941172F05D44}");
    static const com::DispatchTable& table();
    virtual HRESULT get_hWnd(int32_t* out) = 0;
    virtual HRESULT get_command(uint32_t* out) = 0;
    virtual HRESULT get_device(uint32_t* out) = 0;
    virtual HRESULT get_keys(uint32_t* out) = 0;
    virtual HRESULT get_processed(VARIANT_BOOL* out) = 0;
    // The one thing a handler can write: its answer that the command has been dealt with.
    virtual HRESULT put_processed(VARIANT_BOOL value) = 0;

protected:
    ~ISkinAppCommand() = default;
};

// The window itself: its placement, title, frame and menus, and the way to its elements. Most
// hosts start here with Create and then go through FindElement.
struct ISkinWindow : IDispatch {
    TN_COM_INTERFACE(IDispatch, "{5E9A655C-116F-4430-B54F-4A3CC580CF46}");
    static const com::DispatchTable& table();
    static const com::DispatchTable& events();

    // The name can be read but not set. The title next to it can be changed.
    virtual HRESULT get_name(BStr* out) = 0;
    virtual HRESULT get_windowFrame(IDispatch** out) = 0;
    virtual HRESULT get_title(BStr* out) = 0;
    virtual HRESULT put_title(const BStrArg& value) = 0;
    // The id is also what Create of another window takes as its parent.
    virtual HRESULT get_hWnd(int32_t* out) = 0;
    virtual HRESULT get_enabled(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_enabled(VARIANT_BOOL value) = 0;
    virtual HRESULT get_visible(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_visible(VARIANT_BOOL value) = 0;
    // The state is a word and not a number, both here and as the last argument of Create.
    virtual HRESULT get_windowState(BStr* out) = 0;
    virtual HRESULT put_windowState(const BStrArg& value) = 0;
    virtual HRESULT get_left(int32_t* out) = 0;
    virtual HRESULT put_left(int32_t value) = 0;
    virtual HRESULT get_top(int32_t* out) = 0;
    virtual HRESULT put_top(int32_t value) = 0;
    virtual HRESULT get_width(int32_t* out) = 0;
    virtual HRESULT put_width(int32_t value) = 0;
    virtual HRESULT get_height(int32_t* out) = 0;
    virtual HRESULT put_height(int32_t value) = 0;
    // The four normal values are read-only, and get_normalRect returns a rectangle object for
    // them. To place the window, use left, top, width and height or Move.
    virtual HRESULT get_normalLeft(int32_t* out) = 0;
    virtual HRESULT get_normalTop(int32_t* out) = 0;
    virtual HRESULT get_normalWidth(int32_t* out) = 0;
    virtual HRESULT get_normalHeight(int32_t* out) = 0;
    virtual HRESULT get_closed(VARIANT_BOOL* out) = 0;
    virtual HRESULT get_topMost(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_topMost(VARIANT_BOOL value) = 0;
    virtual HRESULT get_movable(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_movable(VARIANT_BOOL value) = 0;
    virtual HRESULT get_resizable(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_resizable(VARIANT_BOOL value) = 0;
    virtual HRESULT get_maxButton(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_maxButton(VARIANT_BOOL value) = 0;
    virtual HRESULT get_minButton(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_minButton(VARIANT_BOOL value) = 0;
    virtual HRESULT get_systemMenu(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_systemMenu(VARIANT_BOOL value) = 0;
    // There is a getter and no setter, unlike the flags around it.
    virtual HRESULT get_ncArea(VARIANT_BOOL* out) = 0;
    // The minimum sizes can be set but not read back, so a host that needs the values has to
    // remember them.
    virtual HRESULT put_minWidth(int32_t value) = 0;
    virtual HRESULT put_minHeight(int32_t value) = 0;
    virtual HRESULT get_autoRegion(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_autoRegion(VARIANT_BOOL value) = 0;
    virtual HRESULT get_outsideColor(Variant* out) = 0;
    virtual HRESULT put_outsideColor(const Variant& value) = 0;
    virtual HRESULT get_icon(BStr* out) = 0;
    virtual HRESULT put_icon(const BStrArg& value) = 0;
    // A value of the host's choice that can be read back through the getter.
    virtual HRESULT get_param(Variant* out) = 0;
    virtual HRESULT put_param(const Variant& value) = 0;
    virtual HRESULT get_windowRect(IDispatch** out) = 0;
    virtual HRESULT get_clientRect(IDispatch** out) = 0;
    virtual HRESULT get_normalRect(IDispatch** out) = 0;
    virtual HRESULT get_contextMenu(BStr* out) = 0;
    virtual HRESULT put_contextMenu(const BStrArg& value) = 0;
    // Not to be confused with transparency below: this one is a flag, that one a number.
    virtual HRESULT get_transparent(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_transparent(VARIANT_BOOL value) = 0;
    virtual HRESULT get_transparency(int32_t* out) = 0;
    virtual HRESULT put_transparency(int32_t value) = 0;
    virtual HRESULT get_keyPreview(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_keyPreview(VARIANT_BOOL value) = 0;
    virtual HRESULT get_autoSize(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_autoSize(VARIANT_BOOL value) = 0;

    // The eleven arguments have no defaults in C++, so a host must pass a Variant even for those
    // it does not care about. The parent is a window id. The four Variants before the last are
    // left, top, width and height, in that order.
    virtual HRESULT Create(const Variant& xmlSource, const BStrArg& resourcePath, const BStrArg& windowName,
                           int32_t hwndParent, const Variant& modal, const Variant& visible, const Variant& left,
                           const Variant& top, const Variant& width, const Variant& height,
                           const Variant& windowState) = 0;
    // Left and top are needed, while width and height are variants and so can be passed empty.
    // Resize takes the two sizes as plain numbers.
    virtual HRESULT Move(int32_t left, int32_t top, const Variant& width, const Variant& height) = 0;
    virtual HRESULT Resize(int32_t width, int32_t height) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT SetFocus() = 0;
    virtual HRESULT SetForeground() = 0;
    // The element comes back as IDispatch*; query it for the interface of its kind, such as
    // ISkinText. The index is a Variant beside the name, while FindElements takes the name alone.
    virtual HRESULT FindElement(const BStrArg& name, const Variant& index, IDispatch** element) = 0;
    virtual HRESULT FindElements(const BStrArg& name, IDispatch** elements) = 0;
    // Not reachable through IDispatch (in-out pointers); C++ hosts call them directly.
    virtual HRESULT ScreenToClient(int32_t* x, int32_t* y) = 0;
    // Both arguments are read and then overwritten, so pass a copy if the original point is still
    // needed.
    virtual HRESULT ClientToScreen(int32_t* x, int32_t* y) = 0;
    // Creating and looking up a menu are separate calls, both by name and both answering with
    // IDispatch*.
    virtual HRESULT CreateSkinMenu(const BStrArg& name, IDispatch** menu) = 0;
    virtual HRESULT GetSkinMenu(const BStrArg& name, IDispatch** menu) = 0;
    virtual HRESULT EnsureVisible() = 0;
    virtual HRESULT EnsureVisibleEx(VARIANT_BOOL allCorners) = 0;

protected:
    ~ISkinWindow() = default;
};

// The enumerator of variants scripts' for-each loops use.
struct IEnumVARIANT : IUnknown {
    // This is the identifier OLE Automation defines for the interface, so script engines know it.
    // Neither the value nor the order of the four methods can be chosen freely.
    TN_COM_INTERFACE(IUnknown, "{00020404-0000-0000-C000-000000000046}");
    // Fewer items than asked for are the sign that the end was reached; by convention that is
    // S_FALSE and not an error. The count really delivered is in fetched.
    virtual HRESULT Next(uint32_t count, Variant* items, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** out) = 0;

protected:
    ~IEnumVARIANT() = default;
};

// An item of a skin menu; a menu is an item of its parent menu too. Getters refuse a null
// out-pointer with E_INVALIDARG; the state members and `text` answer E_UNEXPECTED on a menu
// that is no item of another.
struct ISkinMenuItem : IDispatch {
    TN_COM_INTERFACE(IDispatch, "{74508BBD-A060-4298-8764-490B91EA57AA}");
    static const com::DispatchTable& table();
    // _ISkinMenuEvents: OnSelect and OnBeforeShow, each with the item.
    static const com::DispatchTable& events();
    // These entries are also needed by the menu's table, since a menu has the members of an item
    // as well.
    static std::vector<com::DispatchMember> members();

    virtual HRESULT get_name(BStr* out) = 0;
    virtual HRESULT get_type(BStr* out) = 0;
    // Enabled and grayed are two separate states, and setting one is not the same call as setting
    // the other.
    virtual HRESULT get_enabled(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_enabled(VARIANT_BOOL value) = 0;
    virtual HRESULT get_grayed(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_grayed(VARIANT_BOOL value) = 0;
    virtual HRESULT get_checked(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_checked(VARIANT_BOOL value) = 0;
    virtual HRESULT get_text(BStr* out) = 0;
    virtual HRESULT put_text(const BStrArg& value) = 0;
    virtual HRESULT get_param(Variant* out) = 0;
    virtual HRESULT put_param(const Variant& value) = 0;
    // An item can tell whether it is visible but cannot change it. That is done on the menu that
    // contains it, with SetItemVisible.
    virtual HRESULT get_visible(VARIANT_BOOL* out) = 0;

protected:
    ~ISkinMenuItem() = default;
};

// A menu with its items. It declares no events of its own, so ISkinMenu::events() is the item's
// table with OnSelect and OnBeforeShow.
struct ISkinMenu : ISkinMenuItem {
    TN_COM_INTERFACE(ISkinMenuItem, "{085FC52B-884C-451C-9BC1-7E080DC48193}");
    static const com::DispatchTable& table();

    virtual HRESULT get_Count(int32_t* out) = 0;
    // By name (a text, case-sensitive) or 0-based position.
    virtual HRESULT get_Item(const Variant& index, IDispatch** out) = 0;
    virtual HRESULT get__NewEnum(IUnknown** out) = 0;
    // The new item is not returned. Fetch it with get_Item, or add it with InsertMenuItemA, which
    // hands it out.
    virtual HRESULT AppendMenuItem(const BStrArg& name, const BStrArg& type, VARIANT_BOOL enabled,
                                   VARIANT_BOOL grayed, VARIANT_BOOL checked, const BStrArg& text,
                                   VARIANT_BOOL prefix) = 0;
    // The position comes first, then the same seven arguments as in AppendMenuItem, then the new
    // item as IDispatch*.
    virtual HRESULT InsertMenuItemA(int32_t position, const BStrArg& name, const BStrArg& type, VARIANT_BOOL enabled,
                                    VARIANT_BOOL grayed, VARIANT_BOOL checked, const BStrArg& text,
                                    VARIANT_BOOL prefix, IDispatch** item) = 0;
    virtual HRESULT RemoveMenuItem(const Variant& index) = 0;
    // At a screen point; a coordinate left out is the cursor's.
    virtual HRESULT ShowMenu(const Variant& x, const Variant& y) = 0;
    virtual HRESULT SetItemVisible(const Variant& index, VARIANT_BOOL visible) = 0;

protected:
    ~ISkinMenu() = default;
};

// A progress bar that can also act as a slider and can show a second range, the buffer, with a
// position of its own. Its parts can be given as colours or as images.
struct ISkinProgressBar : ISkinElement {
    TN_COM_INTERFACE(ISkinElement, "{72E204B8-B36C-409F-A5D8-EDE01914FDA8}");
    static const com::DispatchTable& table();
    static const com::DispatchTable& events();

    // Positions and limits are unsigned, so a range cannot start below 0.
    virtual HRESULT get_pos(uint32_t* out) = 0;
    virtual HRESULT put_pos(uint32_t value) = 0;
    // Not reachable through IDispatch (two outputs); C++ hosts call it directly.
    virtual HRESULT GetRange(uint32_t* lower, uint32_t* upper) = 0;
    // Sets both ends in one call. With put_lower and put_upper the range passes through a state in
    // between, where one end is new and the other still old.
    virtual HRESULT SetRange(uint32_t lower, uint32_t upper) = 0;
    // The step is signed although the position is not: -5 moves the bar back.
    virtual HRESULT OffsetPos(int32_t delta) = 0;
    virtual HRESULT get_lower(uint32_t* out) = 0;
    virtual HRESULT put_lower(uint32_t value) = 0;
    virtual HRESULT get_upper(uint32_t* out) = 0;
    virtual HRESULT put_upper(uint32_t value) = 0;
    virtual HRESULT get_slider(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_slider(VARIANT_BOOL value) = 0;
    // The buffer's slots have the upper limit before the lower one, the reverse of the main range
    // above. Swapping them would make a compiled host set the wrong end.
    virtual HRESULT get_bufferUpper(uint32_t* out) = 0;
    virtual HRESULT put_bufferUpper(uint32_t value) = 0;
    virtual HRESULT get_bufferLower(uint32_t* out) = 0;
    virtual HRESULT put_bufferLower(uint32_t value) = 0;
    virtual HRESULT get_bufferPos(uint32_t* out) = 0;
    virtual HRESULT put_bufferPos(uint32_t value) = 0;
    virtual HRESULT get_buffer(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_buffer(VARIANT_BOOL value) = 0;
    virtual HRESULT get_vertical(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_vertical(VARIANT_BOOL value) = 0;
    virtual HRESULT get_fgcolor(Variant* out) = 0;
    virtual HRESULT put_fgcolor(const Variant& value) = 0;
    virtual HRESULT get_bgcolor(Variant* out) = 0;
    virtual HRESULT put_bgcolor(const Variant& value) = 0;
    virtual HRESULT get_bufferColor(Variant* out) = 0;
    virtual HRESULT put_bufferColor(const Variant& value) = 0;
    virtual HRESULT get_barColor(Variant* out) = 0;
    virtual HRESULT put_barColor(const Variant& value) = 0;
    virtual HRESULT get_barHoverColor(Variant* out) = 0;
    virtual HRESULT put_barHoverColor(const Variant& value) = 0;
    virtual HRESULT get_barHeight(uint32_t* out) = 0;
    virtual HRESULT put_barHeight(uint32_t value) = 0;
    virtual HRESULT get_barWidth(uint32_t* out) = 0;
    virtual HRESULT put_barWidth(uint32_t value) = 0;
    virtual HRESULT get_sliderLineWidth(uint32_t* out) = 0;
    virtual HRESULT put_sliderLineWidth(uint32_t value) = 0;
    // Here image is a flag and not a picture, unlike the property of the same name on ISkinButton.
    // The pictures are the properties whose names end in Image.
    virtual HRESULT get_image(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_image(VARIANT_BOOL value) = 0;
    // This is a different property from barColor above, and progressbarImage differs from barImage
    // in the same way. Check which pair is meant before changing one.
    virtual HRESULT get_progressbarColor(Variant* out) = 0;
    virtual HRESULT put_progressbarColor(const Variant& value) = 0;
    virtual HRESULT get_progressbarImage(Variant* out) = 0;
    virtual HRESULT put_progressbarImage(const Variant& value) = 0;
    virtual HRESULT get_fgImage(Variant* out) = 0;
    virtual HRESULT put_fgImage(const Variant& value) = 0;
    virtual HRESULT get_bgImage(Variant* out) = 0;
    virtual HRESULT put_bgImage(const Variant& value) = 0;
    virtual HRESULT get_bufferImage(Variant* out) = 0;
    virtual HRESULT put_bufferImage(const Variant& value) = 0;
    virtual HRESULT get_barImage(Variant* out) = 0;
    virtual HRESULT put_barImage(const Variant& value) = 0;
    virtual HRESULT get_barHoverImage(Variant* out) = 0;
    virtual HRESULT put_barHoverImage(const Variant& value) = 0;
    virtual HRESULT get_stretchImage(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_stretchImage(VARIANT_BOOL value) = 0;
    virtual HRESULT get_text(BStr* out) = 0;
    virtual HRESULT put_text(const BStrArg& value) = 0;
    // The text has two colours, this one and bgTextColor further down.
    virtual HRESULT get_textColor(Variant* out) = 0;
    virtual HRESULT put_textColor(const Variant& value) = 0;
    virtual HRESULT get_startbgImage(Variant* out) = 0;
    virtual HRESULT put_startbgImage(const Variant& value) = 0;
    virtual HRESULT get_endbgImage(Variant* out) = 0;
    virtual HRESULT put_endbgImage(const Variant& value) = 0;
    virtual HRESULT get_bgTextColor(Variant* out) = 0;
    virtual HRESULT put_bgTextColor(const Variant& value) = 0;
    virtual HRESULT get_userControl(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_userControl(VARIANT_BOOL value) = 0;
    virtual HRESULT get_startfgImage(Variant* out) = 0;
    virtual HRESULT put_startfgImage(const Variant& value) = 0;
    virtual HRESULT get_endfgImage(Variant* out) = 0;
    virtual HRESULT put_endfgImage(const Variant& value) = 0;
    virtual HRESULT get_progressendImage(Variant* out) = 0;
    virtual HRESULT put_progressendImage(const Variant& value) = 0;

protected:
    ~ISkinProgressBar() = default;
};

// A scroll bar drawn by the skin. Besides standing alone it can be handed to a list with
// SetVScroll.
struct ISkinVScroll : ISkinElement {
    TN_COM_INTERFACE(ISkinElement, "{DC2DDB64-1F81-4DC5-94AA-2C8226C3A1C6}");
    static const com::DispatchTable& table();
    static const com::DispatchTable& events();

    virtual HRESULT get_startbgImage(Variant* out) = 0;
    virtual HRESULT put_startbgImage(const Variant& value) = 0;
    virtual HRESULT get_endbgImage(Variant* out) = 0;
    virtual HRESULT put_endbgImage(const Variant& value) = 0;
    virtual HRESULT get_expandImage(Variant* out) = 0;
    virtual HRESULT put_expandImage(const Variant& value) = 0;
    virtual HRESULT get_upBox(Variant* out) = 0;
    virtual HRESULT put_upBox(const Variant& value) = 0;
    virtual HRESULT get_downBox(Variant* out) = 0;
    virtual HRESULT put_downBox(const Variant& value) = 0;
    virtual HRESULT get_thumbImage(Variant* out) = 0;
    virtual HRESULT put_thumbImage(const Variant& value) = 0;
    // The position is not among the arguments; it is set on its own with SetSkinScrollPos, while
    // GetSkinScrollRange returns all four numbers together.
    virtual HRESULT SetSkinScrollRange(int32_t nMin, int32_t nMax, int32_t nPage) = 0;
    // Not reachable through IDispatch (several outputs); C++ hosts call it directly.
    virtual HRESULT GetSkinScrollRange(int32_t* pnMin, int32_t* pnMax, int32_t* pnPage, int32_t* pnPos) = 0;
    virtual HRESULT SetSkinScrollPos(int32_t nPos) = 0;
    // With its single output this can be called from scripts, which makes it their way to the
    // position.
    virtual HRESULT GetSkinScrollPos(int32_t* pnPos) = 0;
    // The three pictures from here on are for the pressed boxes and thumb, and come in addition to
    // the ones above.
    virtual HRESULT get_upBoxDown(Variant* out) = 0;
    virtual HRESULT put_upBoxDown(const Variant& value) = 0;
    virtual HRESULT get_downBoxDown(Variant* out) = 0;
    virtual HRESULT put_downBoxDown(const Variant& value) = 0;
    virtual HRESULT get_thumbImageDown(Variant* out) = 0;
    virtual HRESULT put_thumbImageDown(const Variant& value) = 0;
    // Unlike OffsetPos of the progress bar, this hands a number back through a second argument.
    virtual HRESULT OffsetPos(int32_t nOffset, int32_t* pnRet) = 0;

protected:
    ~ISkinVScroll() = default;
};

// An element that holds another skin inside this one. Loading and unloading are reported by the
// events 301 and 302.
struct ISkinEmbed : ISkinElement {
    TN_COM_INTERFACE(ISkinElement, "{EA1AD09A-A24C-491B-8FA1-5FC3C124E89E}");
    static const com::DispatchTable& table();
    static const com::DispatchTable& events();

    // The source, the path and the window name are read-only. They are the same three things
    // LoadSkin takes, so a change goes through that call.
    virtual HRESULT get_src(Variant* out) = 0;
    virtual HRESULT get_resourcePath(Variant* out) = 0;
    virtual HRESULT get_windowName(Variant* out) = 0;
    // Query the result for ISkinWindow to work the embedded skin. After UnloadSkin or another
    // LoadSkin, fetch it again and do not go on using the old pointer.
    virtual HRESULT get_SkinWindow(IDispatch** out) = 0;
    virtual HRESULT LoadSkin(const Variant& xmlSource, const BStrArg& resourcePath, const BStrArg& windowName) = 0;
    virtual HRESULT UnloadSkin() = 0;

protected:
    ~ISkinEmbed() = default;
};

// ---- list control

inline constexpr com::CLSID CLSID_SkinListCtrl = com::guid("{0094182A-D4BC-4E91-A2A2-D39A78BF8334}");
inline constexpr com::IID IID__ISkinListCtrlEvents = com::guid("{5F9FA540-3C6F-4819-A531-B068B4BA41B2}");

// An item as GetSelectedItem fills it: `mask` (text 0x1, image 0x2, data 0x4, state 0x8) names
// the fields wanted, `stateMask` the state bits.
struct SkinListItem {
    // To ask for text and state, for example, use 0x1 | 0x8 = 0x9 and name the state bits in
    // stateMask. The default of 0 asks for no field.
    uint32_t mask = 0;
    // The default -1 is no valid index, so a struct that was not filled does not look like item 0.
    int32_t item = -1;
    int32_t subItem = 0;
    uint32_t state = 0;
    uint32_t stateMask = 0;
    BStr text;
    int32_t image = 0;
    // Pointer-sized, so it holds the item data without the loss that the scripts' 32-bit forms
    // have.
    intptr_t param = 0;
};
// Sort comparisons: a negative result puts the first before the second. By item data, and by
// the items' indices before the sort.
using SkinListCompare = int (*)(intptr_t data1, intptr_t data2, intptr_t context);
using SkinListCompareIndex = int (*)(int32_t index1, int32_t index2, intptr_t context);

// The list control. Item data is pointer-sized in C++ and a long for scripts. Members that
// take addresses (GetSelectedItem, SortItems, SortItemsEx) are for C++ hosts: through
// IDispatch an address can only be a number, so there they write and call nothing and
// return E_INVALIDARG.
struct ISkinListCtrl : ISkinElement {
    TN_COM_INTERFACE(ISkinElement, "{7C7890B7-4518-47A1-A172-D3F9648C579D}");
    static const com::DispatchTable& table();
    static const com::DispatchTable& events();

    // The item's index is returned apart from the position asked for. Use the returned one for
    // later calls.
    virtual HRESULT InsertItem(int32_t item, const BStrArg& text, int32_t image, int32_t* index) = 0;
    virtual HRESULT DeleteItem(int32_t item) = 0;
    // Unlike InsertItem this returns no index.
    virtual HRESULT InsertColumn(int32_t column, const BStrArg& heading, int32_t format, int32_t width,
                                 int32_t subItem) = 0;
    virtual HRESULT DeleteColumn(int32_t column) = 0;
    virtual HRESULT get_alignLeft(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_alignLeft(VARIANT_BOOL value) = 0;
    virtual HRESULT get_alignTop(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_alignTop(VARIANT_BOOL value) = 0;
    virtual HRESULT get_autoArrange(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_autoArrange(VARIANT_BOOL value) = 0;
    virtual HRESULT get_editLabels(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_editLabels(VARIANT_BOOL value) = 0;
    virtual HRESULT get_listStyle(Variant* out) = 0;
    virtual HRESULT put_listStyle(const Variant& value) = 0;
    virtual HRESULT get_noColumnHeader(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_noColumnHeader(VARIANT_BOOL value) = 0;
    virtual HRESULT get_noLabelWrap(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_noLabelWrap(VARIANT_BOOL value) = 0;
    virtual HRESULT get_noScroll(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_noScroll(VARIANT_BOOL value) = 0;
    virtual HRESULT get_noSortHeader(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_noSortHeader(VARIANT_BOOL value) = 0;
    virtual HRESULT get_shareImageList(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_shareImageList(VARIANT_BOOL value) = 0;
    virtual HRESULT get_showSelAlways(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_showSelAlways(VARIANT_BOOL value) = 0;
    virtual HRESULT get_singleSel(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_singleSel(VARIANT_BOOL value) = 0;
    // Ascending and descending are two flags and not one direction, so changing the direction
    // takes two calls.
    virtual HRESULT get_sortAscending(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_sortAscending(VARIANT_BOOL value) = 0;
    virtual HRESULT get_sortDescending(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_sortDescending(VARIANT_BOOL value) = 0;
    virtual HRESULT get_exBorderSelect(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_exBorderSelect(VARIANT_BOOL value) = 0;
    virtual HRESULT get_exCheckBoxes(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_exCheckBoxes(VARIANT_BOOL value) = 0;
    virtual HRESULT get_exFlatsb(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_exFlatsb(VARIANT_BOOL value) = 0;
    virtual HRESULT get_exFullRowSelect(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_exFullRowSelect(VARIANT_BOOL value) = 0;
    virtual HRESULT get_exGridLines(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_exGridLines(VARIANT_BOOL value) = 0;
    virtual HRESULT get_exHeaderDragDrop(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_exHeaderDragDrop(VARIANT_BOOL value) = 0;
    virtual HRESULT get_bgcolor(Variant* out) = 0;
    virtual HRESULT put_bgcolor(const Variant& value) = 0;
    virtual HRESULT get_textColor(Variant* out) = 0;
    virtual HRESULT put_textColor(const Variant& value) = 0;
    virtual HRESULT get_bgImage(Variant* out) = 0;
    virtual HRESULT put_bgImage(const Variant& value) = 0;
    virtual HRESULT SetItemText(int32_t item, int32_t subItem, const BStrArg& text) = 0;
    virtual HRESULT get_hotItem(int32_t* out) = 0;
    virtual HRESULT put_hotItem(int32_t value) = 0;
    // The longer form of InsertItem, with state, mask and item data in one call. Data is
    // pointer-sized here; scripts come in through ScriptInsertItem2.
    virtual HRESULT InsertItem2(uint32_t mask, int32_t item, const BStrArg& text, uint32_t state, uint32_t stateMask,
                                int32_t image, intptr_t param, int32_t* index) = 0;
    virtual HRESULT GetItemData(int32_t item, intptr_t* out) = 0;
    virtual HRESULT SetItemData(int32_t item, intptr_t data) = 0;
    virtual HRESULT GetItemCount(int32_t* out) = 0;
    virtual HRESULT GetItemText(int32_t item, int32_t subItem, BStr* out) = 0;
    virtual HRESULT GetSelectedCount(int32_t* out) = 0;
    // E_FAIL when no item is selected; `item->item` is set to the first selected item.
    virtual HRESULT GetSelectedItem(SkinListItem* item) = 0;
    virtual HRESULT GetNextItem(int32_t item, int32_t flags, int32_t* out) = 0;
    virtual HRESULT get_hotTextColor(Variant* out) = 0;
    virtual HRESULT put_hotTextColor(const Variant& value) = 0;
    // flags may be null.
    virtual HRESULT HitTest(int32_t x, int32_t y, int32_t* flags, int32_t* out) = 0;
    virtual HRESULT get_acceptFiles(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_acceptFiles(VARIANT_BOOL value) = 0;
    virtual HRESULT get_hideSystemscroll(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_hideSystemscroll(VARIANT_BOOL value) = 0;
    // The scroll bar travels as IDispatch*, so a host can pass the element as FindElement returned
    // it.
    virtual HRESULT SetVScroll(IDispatch* scroll) = 0;
    // The mask is the second argument here but the last one in SetItemState, after the state. Both
    // are int32_t, so the compiler does not notice when they are swapped.
    virtual HRESULT GetItemState(int32_t item, int32_t mask, int32_t* out) = 0;
    virtual HRESULT SetItemState(int32_t item, int32_t state, int32_t mask) = 0;
    virtual HRESULT SetResizeColumn(int32_t column) = 0;
    virtual HRESULT DeleteAllItems() = 0;
    virtual HRESULT SetSkinRedraw(VARIANT_BOOL redraw) = 0;
    // The context is handed to each comparison unchanged. The comparison sees item data and not
    // text, so the data must be set before the call for the order to mean anything.
    virtual HRESULT SortItems(SkinListCompare compare, intptr_t context) = 0;
    virtual HRESULT get_ownerDraw(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_ownerDraw(VARIANT_BOOL value) = 0;
    virtual HRESULT get_dragDrop(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_dragDrop(VARIANT_BOOL value) = 0;
    // Both arguments are item positions, first the old and then the new one.
    virtual HRESULT MoveListItem(int32_t from, int32_t to) = 0;
    virtual HRESULT SortItemsEx(SkinListCompareIndex compare, intptr_t context) = 0;
    // A flag here, where ISkinImage and ISkinText have the tooltip's text under this name. The
    // text is set with SetToolTip and cannot be read back.
    virtual HRESULT get_tooltip(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_tooltip(VARIANT_BOOL value) = 0;
    virtual HRESULT SetToolTip(const BStrArg& text) = 0;
    virtual HRESULT UpdateListCtrl() = 0;
    virtual HRESULT get_imageList(Variant* out) = 0;
    virtual HRESULT put_imageList(const Variant& value) = 0;
    // A property with an argument: the item comes before the value in both the getter and the
    // setter.
    virtual HRESULT get_itemImage(int32_t item, int32_t* out) = 0;
    virtual HRESULT put_itemImage(int32_t item, int32_t image) = 0;
    virtual HRESULT get_bgcolor2(Variant* out) = 0;
    virtual HRESULT put_bgcolor2(const Variant& value) = 0;
    virtual HRESULT get_selectItemColor(Variant* out) = 0;
    virtual HRESULT put_selectItemColor(const Variant& value) = 0;
    virtual HRESULT get_hotItemColor(Variant* out) = 0;
    virtual HRESULT put_hotItemColor(const Variant& value) = 0;
    virtual HRESULT get_selectItemTextColor(Variant* out) = 0;
    virtual HRESULT put_selectItemTextColor(const Variant& value) = 0;
    virtual HRESULT get_disableItemTextColor(Variant* out) = 0;
    virtual HRESULT put_disableItemTextColor(const Variant& value) = 0;
    virtual HRESULT get_repeatDraw(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_repeatDraw(VARIANT_BOOL value) = 0;
    virtual HRESULT get_itemHeight(int32_t* out) = 0;
    virtual HRESULT put_itemHeight(int32_t value) = 0;
    // The window that has the keyboard focus (0 for none).
    virtual HRESULT GetFocus(int32_t* out) = 0;
    virtual HRESULT SetFocus() = 0;
    // The state is read as a number but written as a VARIANT_BOOL, where true is -1. Do not
    // compare the value read with the one that was set.
    virtual HRESULT GetCheckState(int32_t item, int32_t* out) = 0;
    virtual HRESULT SetCheckState(int32_t item, VARIANT_BOOL checked) = 0;

    // ---- the forms scripts reach
    HRESULT ScriptInsertItem2(uint32_t mask, int32_t item, const BStrArg& text, uint32_t state, uint32_t stateMask,
                              int32_t image, int32_t param, int32_t* index)
    {
        // The 32-bit data is widened with its sign, so a script's -1 arrives as -1. The other
        // arguments go through unchanged.
        return InsertItem2(mask, item, text, state, stateMask, image, param, index);
    }
    HRESULT ScriptGetItemData(int32_t item, int32_t* out)
    {
        intptr_t value = 0;
        // A null pointer is passed on for GetItemData to answer; otherwise a pointer-sized local
        // takes the value before it is narrowed.
        const HRESULT hr = GetItemData(item, out ? &value : nullptr);
        // On a result other than S_OK the caller's variable stays as it was. Data beyond 32 bits
        // loses its upper half.
        if (out && hr == com::S_OK)
            *out = int32_t(value);
        return hr;
    }
    HRESULT ScriptSetItemData(int32_t item, int32_t data) { return SetItemData(item, data); }
    // The hit flags have nowhere to go: scripts get the index.
    HRESULT ScriptHitTest(int32_t x, int32_t y, const Variant& /*flags*/, int32_t* out)
    {
        // Passing null is allowed for the flags, so nothing is written for them.
        return HitTest(x, y, nullptr, out);
    }
    HRESULT ScriptGetSelectedItem(int32_t) { return com::E_INVALIDARG; }
    // The answer does not depend on the numbers passed in. The signature matches the two arguments
    // of SortItems, as a callback and its context would arrive from a script.
    HRESULT ScriptSortItems(int32_t, int32_t) { return com::E_INVALIDARG; }

protected:
    ~ISkinListCtrl() = default;
};

// A web page in the skin window. Its events are the browser's own: a host takes the browser
// (WebBrowser2) and connects to it itself.
struct ISkinWebBrowser : ISkinElement {
    TN_COM_INTERFACE(ISkinElement, "{2F8FEA9A-29E5-45FF-8811-4C7D185789F4}");
    static const com::DispatchTable& table();
    static const com::DispatchTable& events();

    // The browser comes as IDispatch* and has to be released by the host, after ending connections
    // it made to it.
    virtual HRESULT get_WebBrowser2(IDispatch** out) = 0;
    virtual HRESULT get_hWnd(int32_t* out) = 0;
    virtual HRESULT get_url(BStr* out) = 0;
    virtual HRESULT put_url(const BStrArg& value) = 0;
    // Read-only, unlike the scrollbar flag of ISkinEdit.
    virtual HRESULT get_scrollbar(VARIANT_BOOL* out) = 0;
    // The object can be set but not fetched again through this interface.
    virtual HRESULT SetExternal(IDispatch* external) = 0;

protected:
    ~ISkinWebBrowser() = default;
};

// ---- list box
inline constexpr com::CLSID CLSID_SkinListBox = com::guid("{D1DDEBCA-B0D4-4927-AF01-A0CD5A7CD0AC}");
inline constexpr com::IID IID__ISkinListBoxEvents = com::guid("{A99EE41F-AF44-4298-9412-56511E78A3B4}");
// The three numbers equal those of the window's mouse button events: 8, 9 and 20. They are told
// apart by the event interface, so a sink that listens to both a window and a list box cannot go
// by the number.
inline constexpr DISPID DISPID_SKIN_LISTBOX_LBUTTONDOWN = 8;
inline constexpr DISPID DISPID_SKIN_LISTBOX_LBUTTONDBLCLK = 9;
inline constexpr DISPID DISPID_SKIN_LISTBOX_LBUTTONUP = 20;

// A list of text items, owner-drawn in skin colours when asked, whose scrolling a skin scroll
// bar may drive. The scroll bar travels as IDispatch* (query it for ISkinVScroll).
struct ISkinListBox : ISkinElement {
    TN_COM_INTERFACE(ISkinElement, "{386D5745-686B-4B40-93F0-93FFA7DC35CA}");
    static const com::DispatchTable& table();
    static const com::DispatchTable& events();

    // The text comes first and the index second, the reverse of InsertString of the combo box. The
    // index is a Variant, and the position used is returned.
    virtual HRESULT InsertString(const BStrArg& item, const Variant& index, int32_t* out) = 0;
    virtual HRESULT DeleteString(int32_t index) = 0;
    // Signed, unlike the combo box's cursel, so the type leaves room for a negative value.
    virtual HRESULT get_selectedIndex(int32_t* out) = 0;
    virtual HRESULT put_selectedIndex(int32_t value) = 0;
    virtual HRESULT ResetContent() = 0;
    // Returns the position of the new string, which the combo box's AddString does not.
    virtual HRESULT AddString(const BStrArg& item, int32_t* out) = 0;
    virtual HRESULT get_ownerDraw(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_ownerDraw(VARIANT_BOOL value) = 0;
    virtual HRESULT get_measureItem(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_measureItem(VARIANT_BOOL value) = 0;
    virtual HRESULT get_bgcolor(Variant* out) = 0;
    virtual HRESULT put_bgcolor(const Variant& value) = 0;
    virtual HRESULT get_selectItemColor(Variant* out) = 0;
    virtual HRESULT put_selectItemColor(const Variant& value) = 0;
    virtual HRESULT get_textColor(Variant* out) = 0;
    virtual HRESULT put_textColor(const Variant& value) = 0;
    virtual HRESULT get_hotItemTextColor(Variant* out) = 0;
    virtual HRESULT put_hotItemTextColor(const Variant& value) = 0;
    virtual HRESULT get_bgImage(Variant* out) = 0;
    virtual HRESULT put_bgImage(const Variant& value) = 0;
    virtual HRESULT get_align(Variant* out) = 0;
    virtual HRESULT put_align(const Variant& value) = 0;
    virtual HRESULT get_itemHeight(int32_t* out) = 0;
    virtual HRESULT put_itemHeight(int32_t value) = 0;
    virtual HRESULT get_selectItemFont(Variant* out) = 0;
    virtual HRESULT put_selectItemFont(const Variant& value) = 0;
    virtual HRESULT get_hideSystemscroll(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_hideSystemscroll(VARIANT_BOOL value) = 0;
    // An IDispatch* of another kind of element also compiles here, as the type says nothing about
    // a scroll bar.
    virtual HRESULT SetVScroll(IDispatch* scroll) = 0;
    virtual HRESULT get_selectItemTextColor(Variant* out) = 0;
    virtual HRESULT put_selectItemTextColor(const Variant& value) = 0;
    virtual HRESULT get_hotItemFont(Variant* out) = 0;
    virtual HRESULT put_hotItemFont(const Variant& value) = 0;
    virtual HRESULT get_hotItemColor(Variant* out) = 0;
    virtual HRESULT put_hotItemColor(const Variant& value) = 0;
    // This, hotItem2 and hotItem3 are three separate properties with slots of their own; setting
    // one is not setting the others.
    virtual HRESULT get_hotItem(int32_t* out) = 0;
    virtual HRESULT put_hotItem(int32_t value) = 0;
    virtual HRESULT get_moveSelectItemCenter(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_moveSelectItemCenter(VARIANT_BOOL value) = 0;
    virtual HRESULT get_hotItem2(int32_t* out) = 0;
    virtual HRESULT put_hotItem2(int32_t value) = 0;
    virtual HRESULT get_hotItem3(int32_t* out) = 0;
    virtual HRESULT put_hotItem3(int32_t value) = 0;

protected:
    ~ISkinListBox() = default;
};

}  // namespace tn::skin
