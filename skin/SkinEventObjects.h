#pragma once
// The objects a skin window hands its events: the close query's parameter (a handler cancels
// the close with it) and a multimedia or browser key command.

#include "skin/include/TavenoraSkin.h"

namespace tn::skin {

class CSkinQueryCloseParam final
    : public com::ComObject<CSkinQueryCloseParam, com::DispatchImpl<ISkinQueryCloseParam>,
                            com::SupportErrorInfoImpl<ISkinQueryCloseParam>> {
public:
    explicit CSkinQueryCloseParam(com::ComModule& module);
    CSkinQueryCloseParam();

    HRESULT get_param(Variant* out) override;
    HRESULT CancelClose() override;
    bool Cancelled() const { return cancelled_; }

private:
    Variant param_;
    bool cancelled_ = false;
};

class CSkinAppCommand final
    : public com::ComObject<CSkinAppCommand, com::DispatchImpl<ISkinAppCommand>, com::SupportErrorInfoImpl<ISkinAppCommand>> {
public:
    // From the message's wParam (a window) and lParam (command, device and keys).
    CSkinAppCommand(int32_t window, uint32_t lParam);

    HRESULT get_hWnd(int32_t* out) override;
    HRESULT get_command(uint32_t* out) override;
    HRESULT get_device(uint32_t* out) override;
    HRESULT get_keys(uint32_t* out) override;
    HRESULT get_processed(VARIANT_BOOL* out) override;
    HRESULT put_processed(VARIANT_BOOL value) override;
    bool Processed() const { return processed_; }

private:
    int32_t window_;
    uint32_t command_, device_, keys_;
    bool processed_ = false;
};

}  // namespace tn::skin
