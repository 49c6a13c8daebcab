// Library file text (also a peer's GETLIBRARY reply): parsing never fails, and what it keeps
// survives a write and a second read unchanged.

#include "sharing/CMP3Database.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMP3Database db;
    db.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string once = db.ToText();
    CMP3Database again;
    again.Parse(once);
    if (again.GetCount() != db.GetCount() || again.ToText() != once) std::abort();
    for (int i = 0; i < db.GetCount(); ++i) db.GetRecord(i)->Matches(db.GetRecord(i)->GetTitle());
    return 0;
}
