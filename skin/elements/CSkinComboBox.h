#pragma once
// The combo box element ("combobox"): a drop-down list (a non-editable QComboBox) whose items,
// selection and per-item data scripts manage. Only a user's choice raises OnSelChange; the
// opened list is white whatever the skin's colours.

#include "platform/com/Events.h"
#include "skin/elements/CSkinWindowedElement.h"

namespace tn::skin {

const com::CoClassInfo& SkinComboBoxClass();

class CSkinComboBox final
    : public com::ComObject<CSkinComboBox, SkinElementImpl<ISkinComboBox, CSkinWindowedBase>,
                            com::ConnectionPointContainerImpl, com::ProvideClassInfo2Impl<&SkinComboBoxClass>,
                            com::SupportErrorInfoImpl<ISkinComboBox>> {
public:
    CSkinComboBox();
    ~CSkinComboBox() override;

    // ---- operations of the element base
    bool GetCreateParams(BStr& text, uint32_t& style, uint32_t& exStyle) override;
    QWidget* MakeControl(QWidget* parent, const QString& text, uint32_t style) override;
    const com::ConnectionPoint& EventPoint() const override { return events_; }

    // ---- ISkinComboBox
    HRESULT AddString(const BStrArg& item) override;
    HRESULT get_cursel(uint32_t* out) override;
    HRESULT put_cursel(uint32_t value) override;
    HRESULT SetComboHeight(uint32_t height) override;
    HRESULT SetItemData(uint32_t index, intptr_t data) override;
    HRESULT GetItemData(uint32_t index, intptr_t* data) override;
    HRESULT DeleteString(uint32_t index) override;
    HRESULT InsertString(int32_t index, const BStrArg& item) override;
    HRESULT GetCount(int32_t* count) override;
    HRESULT GetLBTextBSTR(int32_t index, BStr* text) override;

private:
    com::ConnectionPoint events_;
};

}  // namespace tn::skin
