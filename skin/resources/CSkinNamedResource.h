#pragma once
// The named resources of a skin window, each loaded once per window and shared by every
// element that names it: images (kind 2: an image definition, an image list or a picture),
// icons (3), fonts (4) and cursors (5). A resource with a name is registered in its window's
// resources from before it loads until it is destroyed; one name serves one kind.
//
// Counted objects of the skin module; used on the skin window's thread only. Elements hold
// them; CSkinResources::GetImage and its siblings make them.

#include "platform/com/Object.h"
#include "skin/resources/FontDesc.h"
#include "skin/resources/SkinValues.h"

#include <QCursor>
#include <QFont>
#include <QIcon>
#include <QRect>

#include <optional>
#include <string>

class QPainter;

namespace tn::skin {

class CSkinImageDef;
class CSkinImageList;
class CSkinPicture;
class CSkinResources;

enum class ResourceKind { Image = 2, Icon = 3, Font = 4, Cursor = 5 };

class CSkinNamedResource : public com::ComObject<CSkinNamedResource, com::IUnknown> {
public:
    ~CSkinNamedResource() override;

    ResourceKind GetKind() const { return kind_; }
    const std::string& Name() const { return name_; }
    CSkinResources* Owner() const { return owner_.get(); }

    // Sets the owner, takes a text source as the name and registers under it, then loads.
    bool Create(CSkinResources& owner, const com::Variant& source);

protected:
    explicit CSkinNamedResource(ResourceKind kind);
    // Binds an unnamed resource to its owner without loading it.
    void Attach(CSkinResources& owner);
    // The kind's own loading; the owner and name are set.
    virtual bool Load(const com::Variant& source) = 0;

private:
    ResourceKind kind_;
    com::ComPtr<CSkinResources> owner_;
    std::string name_;
    bool registered_ = false;
};

class CSkinImageResource final : public CSkinNamedResource {
public:
    CSkinImageResource();
    ~CSkinImageResource() override;

    // An image definition → PaintTiled (the caller's transparency is not used); an image list
    // → DrawItem; a picture → Draw of the whole picture.
    void Draw(QPainter& painter, const QRect& rect, int index, bool transparent, COLORREF transparentColor,
              bool stretch, bool tile) const;

    // Natural size: a definition's fixed side (0 when relative), a list's cell side, a
    // picture's side (-1 without a bitmap); 0 when nothing is loaded.
    bool IsFixedWidth() const;
    bool IsFixedHeight() const;
    int GetNaturalWidth() const;
    int GetNaturalHeight() const;

    const CSkinImageDef* ImageDef() const { return def_; }
    const CSkinImageList* ImageList() const { return list_; }
    CSkinPicture* Picture() const { return picture_.get(); }
    // Cells of the image: the list's count, 1 for anything else loaded, 0 for nothing.
    int Count() const;

private:
    bool Load(const com::Variant& source) override;
    int Natural(bool width) const;

    CSkinImageDef* def_ = nullptr;
    CSkinImageList* list_ = nullptr;
    com::ComPtr<CSkinPicture> picture_;
};

class CSkinIconResource final : public CSkinNamedResource {
public:
    CSkinIconResource();
    const QIcon& Icon() const { return icon_; }

private:
    bool Load(const com::Variant& source) override;
    QIcon icon_;
};

class CSkinFontResource final : public CSkinNamedResource {
public:
    CSkinFontResource();
    // A new unnamed font of `owner` made from `desc`.
    static com::ComPtr<CSkinFontResource> MakeUnnamed(CSkinResources& owner, const FontDesc& desc);
    const FontDesc& Desc() const { return desc_; }
    const QFont& Font() const { return font_; }
    // Gives an unnamed resource its description and makes its font, once: a resource that
    // holds a font keeps it.
    void CreateFont(const FontDesc& desc);

private:
    bool Load(const com::Variant& source) override;
    FontDesc desc_;
    QFont font_;
    bool created_ = false;
};

class CSkinCursorResource final : public CSkinNamedResource {
public:
    CSkinCursorResource();
    const QCursor& Cursor() const { return cursor_; }
    // One of the system's cursors ("IDC_HAND"...), which are shared and never destroyed.
    bool IsSystem() const { return system_; }

private:
    bool Load(const com::Variant& source) override;
    QCursor cursor_;
    bool system_ = false;
};

// The cursor shape of a system cursor name ("IDC_ARROW", any case); nullopt for other names.
std::optional<Qt::CursorShape> SystemCursorShape(std::string_view name);

}  // namespace tn::skin
