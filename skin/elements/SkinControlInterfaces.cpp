// The dispatch tables of the progress bar, the scroll bar and the embedded skin; each ends
// with the members every element shares.

#include "skin/elements/ElementTable.h"
#include "skin/include/TavenoraSkin.h"

namespace tn::skin {

using namespace com;

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. C++ guards the first-time setup of a local static against concurrent calls. The same
// goes for the other tables below.
const DispatchTable& ISkinProgressBar::table()
{
    using P = ISkinProgressBar;
    // A property has two entries under one id, getter and putter, because automation tells a read
    // from a write by the flags of the call: reading pos and writing pos both arrive as id 1. Keep
    // id and name alike within a pair. All entries here but SetRange and OffsetPos form such
    // pairs. The ids are 1 and then 3 to 38; this list has no 2. Callers that bound early have the
    // numbers stored, so add new members under a free id and leave the existing ones as they are.
    static const DispatchTable t = ElementTable(kIid, "ISkinProgressBar", {
        propGet<&P::get_pos>(1, "pos"),
        propPut<&P::put_pos>(1, "pos"),
        method<&P::SetRange>(3, "SetRange"),
        method<&P::OffsetPos>(4, "OffsetPos"),
        propGet<&P::get_lower>(5, "lower"),
        propPut<&P::put_lower>(5, "lower"),
        propGet<&P::get_upper>(6, "upper"),
        propPut<&P::put_upper>(6, "upper"),
        propGet<&P::get_slider>(7, "slider"),
        propPut<&P::put_slider>(7, "slider"),
        propGet<&P::get_bufferUpper>(8, "bufferUpper"),
        propPut<&P::put_bufferUpper>(8, "bufferUpper"),
        propGet<&P::get_bufferLower>(9, "bufferLower"),
        propPut<&P::put_bufferLower>(9, "bufferLower"),
        propGet<&P::get_bufferPos>(10, "bufferPos"),
        propPut<&P::put_bufferPos>(10, "bufferPos"),
        propGet<&P::get_buffer>(11, "buffer"),
        propPut<&P::put_buffer>(11, "buffer"),
        propGet<&P::get_vertical>(12, "vertical"),
        propPut<&P::put_vertical>(12, "vertical"),
        propGet<&P::get_fgcolor>(13, "fgcolor"),
        propPut<&P::put_fgcolor>(13, "fgcolor"),
        propGet<&P::get_bgcolor>(14, "bgcolor"),
        propPut<&P::put_bgcolor>(14, "bgcolor"),
        propGet<&P::get_bufferColor>(15, "bufferColor"),
        propPut<&P::put_bufferColor>(15, "bufferColor"),
        propGet<&P::get_barColor>(16, "barColor"),
        propPut<&P::put_barColor>(16, "barColor"),
        propGet<&P::get_barHoverColor>(17, "barHoverColor"),
        propPut<&P::put_barHoverColor>(17, "barHoverColor"),
        propGet<&P::get_barHeight>(18, "barHeight"),
        propPut<&P::put_barHeight>(18, "barHeight"),
        propGet<&P::get_barWidth>(19, "barWidth"),
        propPut<&P::put_barWidth>(19, "barWidth"),
        propGet<&P::get_sliderLineWidth>(20, "sliderLineWidth"),
        propPut<&P::put_sliderLineWidth>(20, "sliderLineWidth"),
        propGet<&P::get_image>(21, "image"),
        propPut<&P::put_image>(21, "image"),
        propGet<&P::get_progressbarColor>(22, "progressbarColor"),
        propPut<&P::put_progressbarColor>(22, "progressbarColor"),
        propGet<&P::get_progressbarImage>(23, "progressbarImage"),
        propPut<&P::put_progressbarImage>(23, "progressbarImage"),
        propGet<&P::get_fgImage>(24, "fgImage"),
        propPut<&P::put_fgImage>(24, "fgImage"),
        propGet<&P::get_bgImage>(25, "bgImage"),
        propPut<&P::put_bgImage>(25, "bgImage"),
        propGet<&P::get_bufferImage>(26, "bufferImage"),
        propPut<&P::put_bufferImage>(26, "bufferImage"),
        propGet<&P::get_barImage>(27, "barImage"),
        propPut<&P::put_barImage>(27, "barImage"),
        propGet<&P::get_barHoverImage>(28, "barHoverImage"),
        propPut<&P::put_barHoverImage>(28, "barHoverImage"),
        propGet<&P::get_stretchImage>(29, "stretchImage"),
        propPut<&P::put_stretchImage>(29, "stretchImage"),
        propGet<&P::get_text>(30, "text"),
        propPut<&P::put_text>(30, "text"),
        propGet<&P::get_textColor>(31, "textColor"),
        propPut<&P::put_textColor>(31, "textColor"),
        propGet<&P::get_startbgImage>(32, "startbgImage"),
        propPut<&P::put_startbgImage>(32, "startbgImage"),
        propGet<&P::get_endbgImage>(33, "endbgImage"),
        propPut<&P::put_endbgImage>(33, "endbgImage"),
        propGet<&P::get_bgTextColor>(34, "bgTextColor"),
        propPut<&P::put_bgTextColor>(34, "bgTextColor"),
        propGet<&P::get_userControl>(35, "userControl"),
        propPut<&P::put_userControl>(35, "userControl"),
        propGet<&P::get_startfgImage>(36, "startfgImage"),
        propPut<&P::put_startfgImage>(36, "startfgImage"),
        propGet<&P::get_endfgImage>(37, "endfgImage"),
        propPut<&P::put_endfgImage>(37, "endfgImage"),
        propGet<&P::get_progressendImage>(38, "progressendImage"),
        propPut<&P::put_progressendImage>(38, "progressendImage"),
    });
    return t;
}

const DispatchTable& ISkinProgressBar::events()
{
    // Built directly and not through ElementTable, so it holds just the events listed. The
    // template argument is the type of the event's argument: both events carry one 32-bit integer.
    static const DispatchTable t{IID__ISkinProgressBarEvents, "_ISkinProgressBarEvents", {
        event<int32_t>(DISPID_SKIN_ONCHANGEPOS, "OnChangePos"),
        event<int32_t>(DISPID_SKIN_ONCHANGELASTPOS, "OnChangeLastPos"),
    }};
    return t;
}

const DispatchTable& ISkinVScroll::table()
{
    using S = ISkinVScroll;
    // The member pointers are checked by the compiler, the name strings are not: a misspelt name
    // still builds, and a script that asks for the right one does not find it. The list goes from
    // 7 to 9 without an 8. GetSkinScrollRange, which ScrollBarLink calls through the interface
    // pointer, is not in it, while GetSkinScrollPos is, under 10.
    static const DispatchTable t = ElementTable(kIid, "ISkinVScroll", {
        propGet<&S::get_startbgImage>(1, "startbgImage"),
        propPut<&S::put_startbgImage>(1, "startbgImage"),
        propGet<&S::get_endbgImage>(2, "endbgImage"),
        propPut<&S::put_endbgImage>(2, "endbgImage"),
        propGet<&S::get_expandImage>(3, "expandImage"),
        propPut<&S::put_expandImage>(3, "expandImage"),
        propGet<&S::get_upBox>(4, "upBox"),
        propPut<&S::put_upBox>(4, "upBox"),
        propGet<&S::get_downBox>(5, "downBox"),
        propPut<&S::put_downBox>(5, "downBox"),
        propGet<&S::get_thumbImage>(6, "thumbImage"),
        propPut<&S::put_thumbImage>(6, "thumbImage"),
        method<&S::SetSkinScrollRange>(7, "SetSkinScrollRange"),
        method<&S::SetSkinScrollPos>(9, "SetSkinScrollPos"),
        method<&S::GetSkinScrollPos>(10, "GetSkinScrollPos"),
        propGet<&S::get_upBoxDown>(11, "upBoxDown"),
        propPut<&S::put_upBoxDown>(11, "upBoxDown"),
        propGet<&S::get_downBoxDown>(12, "downBoxDown"),
        propPut<&S::put_downBoxDown>(12, "downBoxDown"),
        propGet<&S::get_thumbImageDown>(13, "thumbImageDown"),
        propPut<&S::put_thumbImageDown>(13, "thumbImageDown"),
        method<&S::OffsetPos>(14, "OffsetPos"),
    });
    return t;
}

const DispatchTable& ISkinVScroll::events()
{
    // The two integers are the old and the new position, in that order. IDispatch passes arguments
    // last first, so ScrollBarLink's sink finds the old one in rgvarg[1] and the new one in
    // rgvarg[0]. That sink ignores the event unless it has exactly two arguments, so another
    // argument added here would silently stop lists from following their scroll bar.
    static const DispatchTable t{IID__ISkinVScrollEvents, "_ISkinVScrollEvents", {
        event<int32_t, int32_t>(DISPID_SKIN_ONMOVESCROLLPOSITION, "MoveScrollPosition"),
    }};
    return t;
}

const DispatchTable& ISkinEmbed::table()
{
    using E = ISkinEmbed;
    // The four properties have a getter entry and no putter, so this table offers no way to assign
    // them; the two methods are the only other entries listed. A property made writable later
    // needs a propPut entry with the id of its getter.
    static const DispatchTable t = ElementTable(kIid, "ISkinEmbed", {
        propGet<&E::get_src>(1, "src"),
        propGet<&E::get_resourcePath>(2, "resourcePath"),
        propGet<&E::get_windowName>(3, "windowName"),
        propGet<&E::get_SkinWindow>(4, "SkinWindow"),
        method<&E::LoadSkin>(5, "LoadSkin"),
        method<&E::UnloadSkin>(6, "UnloadSkin"),
    });
    return t;
}

const DispatchTable& ISkinEmbed::events()
{
    // Both events pass an object as IDispatch*, not a number as the events of the other two
    // controls do, so a handler can call members on what it receives. The ids come from the
    // constants shared with the code that handles the events, as ScrollBarLink does for the scroll
    // bar; a literal number here could drift away from them.
    static const DispatchTable t{IID__ISkinEmbedEvents, "_ISkinEmbedEvents", {
        event<IDispatch*>(DISPID_SKIN_EMBED_ONSKINLOAD, "OnSkinLoad"),
        event<IDispatch*>(DISPID_SKIN_EMBED_ONSKINUNLOAD, "OnSkinUnload"),
    }};
    return t;
}

}  // namespace tn::skin
