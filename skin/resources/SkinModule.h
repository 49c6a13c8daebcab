#pragma once
// The skin component's module: every object of TNskin (resources, pictures, named resources,
// streams, and later the window and its elements) counts itself in it, so that the server
// library can tell when it may be unloaded. Any thread.

#include "platform/com/Module.h"

namespace tn::skin {

com::ComModule& SkinModule();

}  // namespace tn::skin
