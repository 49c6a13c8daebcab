/*
 * Holds the component's one module object, built on the first call.
 */
#include "skin/resources/SkinModule.h"

namespace tn::skin {

com::ComModule& SkinModule()
{
    static com::ComModule module("TNskin");
    return module;
}

}  // namespace tn::skin
