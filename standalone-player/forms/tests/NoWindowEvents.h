#pragma once
// A window's owner that ignores its input, for tests and benchmarks that only draw.

#include <string>
#include <vector>

#include "standalone-player/forms/LumeoWindow.h"

namespace tn::lumeo::testing {

class NoWindowEvents : public WindowEvents {
public:
    void MousePress(int, int, int, bool) override {}
    void MouseMove(int, int) override {}
    void MouseRelease(int, int, int) override {}
    void FilesDropped(const std::vector<std::string>&, bool) override {}
    void Minimised(bool) override {}
    void CloseAsked() override {}
    void VisibilityChanged(bool) override {}
};

}  // namespace tn::lumeo::testing
