#pragma once
// The embed element: reserves a rectangle in its frame and fills it with a second, complete
// skin window made from its own description, created inside the parent window. It draws
// nothing and takes no mouse; it hands its place, visibility and enabled state to the child
// window and tells scripts when a child skin comes and goes.

#include "platform/com/Events.h"
#include "skin/elements/CSkinElementBase.h"

namespace tn::skin {

const com::CoClassInfo& SkinEmbedClass();

// Makes the child windows: the registered skin window class unless a test put another in its
// place (null puts the registered class back).
using SkinWindowFactory = HRESULT (*)(com::ComPtr<ISkinWindow>& out);
void SetSkinWindowFactory(SkinWindowFactory factory);

class CSkinEmbed final
    : public com::ComObject<CSkinEmbed, SkinElementImpl<ISkinEmbed>, com::ConnectionPointContainerImpl,
                            com::ProvideClassInfo2Impl<&SkinEmbedClass>, com::SupportErrorInfoImpl<ISkinEmbed>> {
public:
    CSkinEmbed();
    ~CSkinEmbed() override;

    // ---- operations of the element base
    bool ParseXml(const platform::xml::Node& node) override;
    void MoveElement(const QRect& rect, bool repaint) override;
    bool CreateElementWindow(ISkinSite* site) override;
    void Invalidate() override;
    void PaintElement(QPainter&, const QRect*) override {}
    CSkinElementBase* HitTest(QPoint) override { return nullptr; }
    void DestroyElementWindow() override;
    void ShowElementWindow(bool show) override;
    void SetVisible(bool show) override;
    bool IsEnabled() const override;
    void SetEnabled(bool enable) override;

    ISkinWindow* Child() const { return child_.get(); }

    // ---- ISkinEmbed
    HRESULT get_src(Variant* out) override { return GetCopy(src_, out); }
    HRESULT get_resourcePath(Variant* out) override { return GetCopy(resourcePath_, out); }
    HRESULT get_windowName(Variant* out) override { return GetCopy(windowName_, out); }
    HRESULT get_SkinWindow(IDispatch** out) override;
    HRESULT LoadSkin(const Variant& xmlSource, const BStrArg& resourcePath, const BStrArg& windowName) override;
    HRESULT UnloadSkin() override;

private:
    HRESULT Load();
    void Unload();
    void Fire(DISPID id, ISkinWindow* window);

    com::ConnectionPoint events_;
    com::ComPtr<ISkinWindow> child_;
    Variant src_, resourcePath_, windowName_;
    bool unloading_ = false;
};

}  // namespace tn::skin
