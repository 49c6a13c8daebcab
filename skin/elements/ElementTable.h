// An element interface's dispatch table: its own members, then those every element has.
#pragma once

#include "skin/include/TavenoraSkin.h"

#include <string_view>
#include <vector>

namespace tn::skin {

inline com::DispatchTable ElementTable(const com::IID& iid, std::string_view name, std::vector<com::DispatchMember> own)
{
    for (com::DispatchMember& member : ISkinElement::members())
        own.push_back(std::move(member));
    return com::DispatchTable{iid, name, std::move(own)};
}

}  // namespace tn::skin
