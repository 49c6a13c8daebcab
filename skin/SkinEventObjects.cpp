/*
 * A handler answers an event by leaving a mark on its object: CancelClose or put_processed sets a
 * flag, and Cancelled or Processed reads it back once the handlers have run. Both flags start
 * false and nothing here clears them.
 */
#include "skin/SkinEventObjects.h"

#include "skin/resources/SkinModule.h"

namespace tn::skin {

CSkinQueryCloseParam::CSkinQueryCloseParam(com::ComModule& module) : ComObject(module) {}
CSkinQueryCloseParam::CSkinQueryCloseParam() : ComObject(SkinModule()) {}

HRESULT CSkinQueryCloseParam::get_param(Variant* out)
{
    // A null `out` is no error here: nothing is written and the call still succeeds.
    if (out)
        *out = param_;
    return com::S_OK;
}

HRESULT CSkinQueryCloseParam::CancelClose()
{
    cancelled_ = true;
    return com::S_OK;
}

// For example, lParam 0x80050008 gives a high word of 0x8005, so the command is 0x005, the device
// 0x8000 and the keys 0x0008.
CSkinAppCommand::CSkinAppCommand(int32_t window, uint32_t lParam)
    : ComObject(SkinModule()), window_(window), command_((lParam >> 16) & 0x0FFF), device_((lParam >> 16) & 0xF000),
      keys_(lParam & 0xFFFF)
{
}

namespace {
template <class T>
HRESULT Put(T value, T* out)
{
    if (out)
        *out = value;
    return com::S_OK;
}
}  // namespace

HRESULT CSkinAppCommand::get_hWnd(int32_t* out) { return Put(window_, out); }
HRESULT CSkinAppCommand::get_command(uint32_t* out) { return Put(command_, out); }
HRESULT CSkinAppCommand::get_device(uint32_t* out) { return Put(device_, out); }
HRESULT CSkinAppCommand::get_keys(uint32_t* out) { return Put(keys_, out); }
HRESULT CSkinAppCommand::get_processed(VARIANT_BOOL* out)
{
    return Put(processed_ ? com::VARIANT_TRUE : com::VARIANT_FALSE, out);
}

HRESULT CSkinAppCommand::put_processed(VARIANT_BOOL value)
{
    // False is refused and leaves the flag alone, so one handler cannot take back what another has
    // set.
    if (!value)
        return com::E_INVALIDARG;
    processed_ = true;
    return com::S_OK;
}

}  // namespace tn::skin
