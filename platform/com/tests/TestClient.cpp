// A client process for the local-server tests: creates the local test object and calls
// Hold(release path), so that the test can end it in the middle of the call.

#include "platform/Text.h"
#include "platform/com/Activation.h"
#include "platform/com/tests/TestObject.h"

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace tn::com;
    if (argc != 2)
        return 2;
    ComPtr<IDispatch> object;
    const HRESULT h = CoCreateInstance(tn::comtest::CLSID_TestLocalObject, CLSCTX_LOCAL_SERVER, object);
    if (FAILED(h)) {
        std::printf("create failed 0x%08X\n", unsigned(h));
        return 1;
    }
    const auto path = tn::platform::utf8ToUtf16(argv[1]).value_or(u"");
    return FAILED(invokeByName(object.get(), u"Hold", DISPATCH_METHOD, {Variant(path)}).hr) ? 1 : 0;
}
