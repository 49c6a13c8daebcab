#pragma once
// The resources of one skin window: its resource base (folder, module file or web address)
// and module, the named definitions of its `head` (fonts, image definitions, image lists,
// menus), and the registries of its live pictures and named resources, so that every name is
// loaded once per window while anybody holds it, and loaded again after the last one let go.
//
// The window creates it, calls SetBase with its resource path and ParseHead with each `head`,
// and hands it to its elements, which get their images, icons, fonts and cursors here and draw
// them with CSkinImageResource::Draw. Names compare ASCII case-insensitively.
//
// Loading is silent: what does not load is simply not there (the calls return false). A
// picture named by a web address is fetched while the caller waits, at most 32 MiB and 10 s.
//
// Counted object of the skin module. Everything here, and every object it hands out, belongs
// to the skin window's thread (the GUI thread: icons and cursors are made here).

#include "platform/Text.h"
#include "platform/com/Object.h"
#include "platform/com/Stream.h"
#include "platform/xml/Xml.h"
#include "skin/resources/CResourceModule.h"
#include "skin/resources/CSkinImageDef.h"
#include "skin/resources/CSkinNamedResource.h"
#include "skin/resources/CSkinPicture.h"
#include "skin/resources/FontDesc.h"
#include "skin/resources/IconFile.h"
#include "skin/resources/SkinBase.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace tn::skin {

class CSkinMenu;
// Makes the window's menus (a CSkinMenu unless set otherwise).
using SkinMenuFactory = std::function<com::ComPtr<CSkinMenu>()>;

// Picture bytes read from a file or the web are refused beyond this.
inline constexpr uint64_t kMaxPictureBytes = uint64_t(32) << 20;
// One fetch of a picture from the web, connecting, waiting and all.
inline constexpr uint32_t kPictureFetchMs = 10000;

class CSkinResources final : public com::ComObject<CSkinResources, com::IUnknown> {
public:
    CSkinResources();
    ~CSkinResources() override;

    // ---- base and module
    // Resolves `path` (UTF-8) against the working folder; a local file that is no folder is
    // opened as the module (a file that is no module leaves the module empty). False, with no
    // base, when a local path does not exist.
    bool SetBase(std::string_view path);
    // The base as text; empty until SetBase.
    std::string Base() const { return base_.Text(); }
    const SkinBase& BaseUrl() const { return base_; }
    CResourceModule& Module() const { return *module_; }
    // A name resolved against the base (see SkinBase for what a name may reach); nullopt when
    // it refers to nothing.
    std::optional<std::string> CombineUrl(std::string_view name) const;

    // ---- head
    // Reads the `font`, `imagedef`, `imagelist` and `menu` children that have a name; a second
    // definition of a name reads into the first (a font is cleared first, an image definition
    // keeps the children of both). A font size that does not convert to a number stops it with
    // the conversion's HRESULT; S_OK otherwise.
    com::HRESULT ParseHead(const platform::xml::Node& head);

    const FontDesc* FindFontDef(std::string_view name) const;
    CSkinImageDef* FindImageDef(std::string_view name);
    CSkinImageList* FindImageList(std::string_view name);

    // ---- pictures and named resources
    // The picture of a name (text) or of a picture object (an IPicture behind IDispatch or
    // IUnknown); a name already loaded gives the same picture.
    bool GetPicture(const com::Variant& source, com::ComPtr<CSkinPicture>& out);
    // Get or make the named resource of the source. A name first means the image definition,
    // then the image list of that name, then a picture. A name that already serves another
    // kind fails; so does an empty one.
    bool GetImage(const com::Variant& source, com::ComPtr<CSkinImageResource>& out);
    bool GetIcon(const com::Variant& source, com::ComPtr<CSkinIconResource>& out);
    bool GetFont(const com::Variant& source, com::ComPtr<CSkinFontResource>& out);
    bool GetCursor(const com::Variant& source, com::ComPtr<CSkinCursorResource>& out);

    // The font an element draws with: base's description (zeros without a base) with the
    // element's attributes applied by the font rule. When none of them counts: base itself (or
    // nothing, S_FALSE); when the result equals `current`'s description: current; else a new
    // unnamed font. `current` receives the result. A size that does not convert: its HRESULT,
    // current untouched.
    com::HRESULT BuildFont(CSkinFontResource* base, const FontAttributes& attributes,
                           com::ComPtr<CSkinFontResource>& current);

    // ---- module resources, icons and cursors
    // The module resource numbered by the name (decimal digits, blanks around) of a type that
    // holds `kind`, as a stream.
    bool OpenModuleStream(std::string_view name, StreamKind kind, com::ComPtr<com::IStream>& stream, uint32_t* size);
    // The whole module resource numbered by the name, of a type that holds `kind`; nullopt when
    // there is none or it does not read whole.
    std::optional<std::string> ReadModuleBytes(std::string_view name, StreamKind kind);
    // An icon or cursor: the module's group of that number, or else an .ico / .cur file by the
    // base (never from the web).
    std::optional<IconImage> LoadImageHandle(std::string_view name, bool cursor);

    // ---- menus
    bool FindMenu(std::string_view name, com::ComPtr<CSkinMenu>& out) const;
    // An empty menu of that name, unless one exists (false then).
    bool AddMenu(std::string_view name, QWidget* owner);
    void SetMenusOwner(QWidget* owner);
    // Makes the menus ParseHead and AddMenu create.
    void SetMenuFactory(SkinMenuFactory factory) { menuFactory_ = std::move(factory); }

    // ---- settings and counts
    // The screen's logical dots per inch that font sizes are converted with: the primary
    // screen's (96 without one) unless set.
    int LogicalDpi() const;
    void SetLogicalDpi(int dpi) { dpi_ = dpi; }
    // How many pictures this object has decoded.
    uint64_t PicturesDecoded() const { return decoded_; }
    size_t LivePictures() const { return pictures_.size(); }
    size_t LiveNamedResources() const { return named_.size(); }

private:
    friend class CSkinPicture;
    friend class CSkinNamedResource;

    using Names = platform::ILess;

    template <class T>
    bool GetNamed(const com::Variant& source, ResourceKind kind, com::ComPtr<T>& out);

    // The bytes a picture name stands for: module resource, local file or web address.
    std::optional<std::string> ReadPictureBytes(const std::string& name);

    SkinBase base_;
    com::ComPtr<CResourceModule> module_;
    std::map<std::string, CSkinPicture*, Names> pictures_{Names{platform::Charset::Utf8}};
    std::map<std::string, CSkinNamedResource*, Names> named_{Names{platform::Charset::Utf8}};
    std::map<std::string, FontDesc, Names> fontDefs_{Names{platform::Charset::Utf8}};
    std::map<std::string, CSkinImageDef, Names> imageDefs_{Names{platform::Charset::Utf8}};
    std::map<std::string, CSkinImageList, Names> imageLists_{Names{platform::Charset::Utf8}};
    // Made in the constructor, where the menu class is known.
    std::map<std::string, com::ComPtr<CSkinMenu>, Names> menus_;
    SkinMenuFactory menuFactory_;
    std::optional<int> dpi_;
    uint64_t decoded_ = 0;
};

}  // namespace tn::skin
