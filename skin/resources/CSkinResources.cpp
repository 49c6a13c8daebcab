/*
 * Keeps the definitions, menus and shared objects of one skin window and finds the bytes behind
 * their names. SetBase chooses the folder or module that names are resolved against, and ParseHead
 * fills the definition and menu tables from the skin's head. The Get methods go through getOrLoad,
 * which returns the object registered under a name or makes one that registers itself while
 * loading. Loading calls back into this class for definitions, pictures and bytes, with module
 * resources tried before files.
 */
#include "skin/resources/CSkinResources.h"

#include "platform/Files.h"
#include "platform/http/Http.h"
#include "skin/resources/CSkinMenu.h"
#include "skin/resources/SkinModule.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace tn::skin {

namespace {

using platform::xml::Node;

// A text source's registered object when `fits` accepts it, else a new one that `load` loads;
// an empty name is nothing.
template <class T, class Registered, class Registry, class Fits, class Load>
bool getOrLoad(Registry& registry, const com::Variant& source, com::ComPtr<T>& out, Fits fits, Load load)
{
    // Cleared at once, so a caller sees null after any failure.
    out = nullptr;
    if (source.vt() == com::VT_BSTR) {
        const auto name = platform::utf16ToUtf8(source.bstrVal());
        if (!name || name->empty())
            return false;
        if (const auto it = registry.find(*name); it != registry.end()) {
            // An icon registered as "x" makes a request for an image "x" fail; no second object is
            // made. The test must come before the cast below, which relies on it.
            if (!fits(static_cast<const Registered&>(*it->second)))
                return false;
            out = static_cast<T*>(it->second);
            return true;
        }
    }
    // Sources other than text get a new object each time and are not shared. If load fails, this
    // pointer drops the object, whose destructor removes its table entry, so a later request for
    // the name tries again.
    auto object = com::makeObject<T>();
    if (!load(*object))
        return false;
    out = std::move(object);
    return true;
}
using platform::xml::NodeKind;

// Icon and cursor files are small; anything larger is no icon.
constexpr uint64_t kMaxIconFileBytes = uint64_t(4) << 20;

// The resource number a name stands for: decimal digits with blanks around, below 65,536.
std::optional<uint16_t> resourceNumber(std::string_view name)
{
    const auto wide = platform::utf8ToUtf16(name);
    if (!wide)
        return std::nullopt;
    // "65535" is a number, but "65536" is not and can then only be a file or address.
    const auto n = DecimalDigits(TrimBlanks(*wide));
    if (!n || *n > 0xFFFF)
        return std::nullopt;
    return uint16_t(*n);
}

}  // namespace

// module_ is created here and replaced in SetBase, so it can be asked IsLoaded() before any base
// is set.
CSkinResources::CSkinResources()
    : ComObject(SkinModule()), module_(com::makeObject<CResourceModule>()), menus_(Names{platform::Charset::Utf8})
{
}

// Loaded pictures and named resources hold counted references to this object, so none that point
// into these tables are left by now. Menus are released while the lists and definitions still
// exist.
CSkinResources::~CSkinResources()
{
    menus_.clear();
    imageLists_.clear();
    imageDefs_.clear();
    fontDefs_.clear();
}

// ---- base and module ---------------------------------------------------------------------

bool CSkinResources::SetBase(std::string_view path)
{
    // Replaced before the path is checked, so a refused path does not leave the previous base's
    // module in use.
    module_ = com::makeObject<CResourceModule>();
    if (!base_.Set(path))
        return false;
    if (const auto file = base_.ModuleFile())
        module_->Load(*file);  // a file that is no module leaves the module empty
    return true;
}

std::optional<std::string> CSkinResources::CombineUrl(std::string_view name) const
{
    const auto url = base_.Combine(name);
    if (!url)
        return std::nullopt;
    return url->toString(QUrl::FullyEncoded).toStdString();
}

// ---- head --------------------------------------------------------------------------------

com::HRESULT CSkinResources::ParseHead(const Node& head)
{
    // Works through the children in document order. Elements without a name and unknown tags are
    // skipped; a failing font or menu stops the parse, and what was read up to then stays in the
    // tables.
    for (const Node& child : head.children()) {
        if (child.kind() != NodeKind::Element)
            continue;
        const auto name = child.attribute("name");
        if (!name)
            continue;
        const std::string tag = child.name();
        if (tag == "font") {
            FontDesc& desc = fontDefs_[*name];
            // A repeated name starts from defaults, so attributes of the earlier font do not carry
            // over.
            desc = FontDesc{};
            const FontAttributes attributes{AttributeValue(child, "face"),   AttributeValue(child, "size"),
                                            AttributeValue(child, "bold"),   AttributeValue(child, "italic"),
                                            AttributeValue(child, "strikethru"), AttributeValue(child, "underline")};
            if (const com::HRESULT h = ApplyFontRule(desc, attributes, LogicalDpi(), nullptr); com::FAILED(h))
                return h;
        } else if (tag == "imagedef") {
            // A later definition of a name replaces the earlier one, as a font or menu does.
            CSkinImageDef& def = imageDefs_[*name];
            // The existing object is emptied and refilled in place because loaded images keep
            // pointers to it.
            def.Clear();
            def.Parse(child);
        } else if (tag == "imagelist") {
            CSkinImageList& list = imageLists_[*name];
            list.Clear();
            list.Parse(child);
        } else if (tag == "menu") {
            // The factory, when set, decides which menu object is made; a null from it skips this
            // element only.
            com::ComPtr<CSkinMenu> menu = menuFactory_ ? menuFactory_() : com::makeObject<CSkinMenu>();
            if (!menu)
                continue;
            // Stored before reading, so a menu whose ReadXml fails remains findable by name.
            menus_[*name] = menu;
            if (const com::HRESULT h = menu->ReadXml(child, *this); com::FAILED(h))
                return h;
        }
    }
    return com::S_OK;
}

// The result points into the table: a later definition of the same name changes what it shows.
const FontDesc* CSkinResources::FindFontDef(std::string_view name) const
{
    const auto it = fontDefs_.find(name);
    return it == fontDefs_.end() ? nullptr : &it->second;
}

CSkinImageDef* CSkinResources::FindImageDef(std::string_view name)
{
    const auto it = imageDefs_.find(name);
    return it == imageDefs_.end() ? nullptr : &it->second;
}

CSkinImageList* CSkinResources::FindImageList(std::string_view name)
{
    const auto it = imageLists_.find(name);
    return it == imageLists_.end() ? nullptr : &it->second;
}

// ---- pictures and named resources --------------------------------------------------------

bool CSkinResources::GetPicture(const com::Variant& source, com::ComPtr<CSkinPicture>& out)
{
    // This table holds nothing but pictures, so every registered entry fits.
    return getOrLoad<CSkinPicture, CSkinPicture>(
        pictures_, source, out, [](const CSkinPicture&) { return true; },
        [&](CSkinPicture& picture) { return picture.Load(*this, source); });
}

// One table serves all four kinds, so entries are checked as the base class and then cast to T.
// The kind passed must be the one T's constructor sets, or the cast would be wrong.
template <class T>
bool CSkinResources::GetNamed(const com::Variant& source, ResourceKind kind, com::ComPtr<T>& out)
{
    return getOrLoad<T, CSkinNamedResource>(
        named_, source, out, [kind](const CSkinNamedResource& r) { return r.GetKind() == kind; },
        [&](T& resource) { return resource.Create(*this, source); });
}

bool CSkinResources::GetImage(const com::Variant& source, com::ComPtr<CSkinImageResource>& out)
{
    return GetNamed(source, ResourceKind::Image, out);
}

bool CSkinResources::GetIcon(const com::Variant& source, com::ComPtr<CSkinIconResource>& out)
{
    return GetNamed(source, ResourceKind::Icon, out);
}

bool CSkinResources::GetFont(const com::Variant& source, com::ComPtr<CSkinFontResource>& out)
{
    return GetNamed(source, ResourceKind::Font, out);
}

bool CSkinResources::GetCursor(const com::Variant& source, com::ComPtr<CSkinCursorResource>& out)
{
    return GetNamed(source, ResourceKind::Cursor, out);
}

com::HRESULT CSkinResources::BuildFont(CSkinFontResource* base, const FontAttributes& attributes,
                                       com::ComPtr<CSkinFontResource>& current)
{
    // Starts from the base font's description, or from defaults without one, and applies the
    // attributes on top. On failure `current` is left as it was.
    FontDesc desc = base ? base->Desc() : FontDesc{};
    bool counted = false;
    if (const com::HRESULT h = ApplyFontRule(desc, attributes, LogicalDpi(), &counted); com::FAILED(h))
        return h;
    // With no attribute that counts, the base font itself is shared. S_FALSE tells the caller that
    // there is no font at all, and `current` is then null.
    if (!counted) {
        if (current.get() != base)
            current = base;
        return base ? com::S_OK : com::S_FALSE;
    }
    // An equal description keeps the present object. Otherwise a new font is made, since a created
    // one cannot be changed and others may hold it.
    if (current && current->Desc() == desc)
        return com::S_OK;
    current = CSkinFontResource::MakeUnnamed(*this, desc);
    return com::S_OK;
}

std::optional<std::string> CSkinResources::ReadPictureBytes(const std::string& name)
{
    // A name such as "12" is tried as module resource 12 first; if that fails, it is combined with
    // the base like any other name.
    if (std::optional<std::string> bytes = ReadModuleBytes(name, StreamKind::Picture))
        return bytes;
    const auto url = base_.Combine(name);
    if (!url)
        return std::nullopt;
    // A local address ends here: an unreadable file is not looked for on the web.
    if (url->isLocalFile()) {
        const auto file = base_.LocalFile(*url);
        return file ? platform::ReadWholeFile(*file, kMaxPictureBytes) : std::nullopt;
    }
    // The window's thread waits for the fetch: it ends within its time whatever the server does.
    platform::http::Request request;
    request.url = url->toString(QUrl::FullyEncoded).toStdString();
    request.connectTimeoutMs = kPictureFetchMs;
    request.stallTimeoutMs = kPictureFetchMs;
    request.totalTimeoutMs = kPictureFetchMs;
    std::string body;
    const auto result = platform::http::getToMemory(request, body, kMaxPictureBytes);
    // A body that was cut short, or that came with a status other than 200, is dropped.
    if (!result.complete() || result.status != 200)
        return std::nullopt;
    return body;
}

// ---- module resources, icons and cursors -------------------------------------------------

bool CSkinResources::OpenModuleStream(std::string_view name, StreamKind kind, com::ComPtr<com::IStream>& stream,
                                     uint32_t* size)
{
    stream = nullptr;
    if (!module_->IsLoaded())
        return false;
    // A name that is no resource number fails here, which sends the callers on to files.
    const auto id = resourceNumber(name);
    return id && com::SUCCEEDED(module_->OpenStream(*id, kind, stream, size));
}

std::optional<std::string> CSkinResources::ReadModuleBytes(std::string_view name, StreamKind kind)
{
    com::ComPtr<com::IStream> stream;
    uint32_t size = 0;
    if (!OpenModuleStream(name, kind, stream, &size))
        return std::nullopt;
    std::string bytes(size, '\0');
    com::ULONG done = 0;
    // Fewer bytes than the announced size count as a failure, so a partly filled buffer is never
    // returned.
    if (com::FAILED(stream->Read(bytes.data(), size, &done)) || done != size)
        return std::nullopt;
    return bytes;
}

std::optional<IconImage> CSkinResources::LoadImageHandle(std::string_view name, bool cursor)
{
    // Resources() is dereferenced only after IsLoaded() has been confirmed. A number without a
    // usable icon in the module goes on to the file lookup.
    if (const auto id = resourceNumber(name); id && module_->IsLoaded())
        if (auto image = ReadModuleIcon(*module_->Resources(), *id, cursor))
            return image;
    // Never from the web: only a local file below the base's folder.
    const auto url = base_.Combine(name);
    if (!url || !url->isLocalFile())
        return std::nullopt;
    const auto file = base_.LocalFile(*url);
    if (!file)
        return std::nullopt;
    // A file above the limit of 4,194,304 bytes is not accepted.
    const auto bytes = platform::ReadWholeFile(*file, kMaxIconFileBytes);
    return bytes ? ReadIconFile(*bytes, cursor) : std::nullopt;
}

// ---- menus -------------------------------------------------------------------------------

bool CSkinResources::FindMenu(std::string_view name, com::ComPtr<CSkinMenu>& out) const
{
    const auto it = menus_.find(name);
    // `out` is overwritten with null when the name is unknown.
    out = it == menus_.end() ? nullptr : it->second;
    return out != nullptr;
}

bool CSkinResources::AddMenu(std::string_view name, QWidget* owner)
{
    // A taken name is refused here, whereas ParseHead replaces the earlier menu.
    if (menus_.find(name) != menus_.end())
        return false;
    com::ComPtr<CSkinMenu> menu = menuFactory_ ? menuFactory_() : com::makeObject<CSkinMenu>();
    if (!menu)
        return false;
    menu->SetOwner(owner);
    menus_.emplace(std::string(name), std::move(menu));
    return true;
}

void CSkinResources::SetMenusOwner(QWidget* owner)
{
    // Reaches the menus present at the time of the call; ParseHead itself sets no owner on those
    // it adds later.
    for (auto& [name, menu] : menus_)
        menu->SetOwner(owner);
}

int CSkinResources::LogicalDpi() const
{
    // A set dpi_ wins over the screen. The screen's vertical value is rounded, so 119.6 gives 120.
    // Without a GUI application or a screen the result is 96, so fonts can still be sized.
    if (dpi_)
        return *dpi_;
    if (qGuiApp)
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return int(std::lround(screen->logicalDotsPerInchY()));
    return 96;
}

}  // namespace tn::skin
