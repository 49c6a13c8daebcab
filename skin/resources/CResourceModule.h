#pragma once
// A module file opened as data (CResourceModule) and one of its numbered resources as a
// read-only stream (CResourceStream). A bitmap resource reads back as a whole bitmap file: the
// stream puts a 14-byte file header before the resource's bytes.
//
// Counted objects of the skin module; a stream holds its module. Used on the skin window's
// thread only.

#include "platform/com/Object.h"
#include "platform/com/Stream.h"
#include "skin/resources/PeResources.h"

#include <array>
#include <filesystem>
#include <optional>

namespace tn::skin {

// What a module stream is opened for. Icons, cursors and other structured resources are never
// served as either: a picture is a bitmap or data, a document is data.
enum class StreamKind { Picture, Document };

class CResourceModule final : public com::ComObject<CResourceModule, com::IUnknown> {
public:
    CResourceModule();

    // Reads the module file: E_FAIL when one is loaded already; the system error as an HRESULT
    // when it cannot be read (ERROR_FILE_NOT_FOUND, ERROR_FILE_TOO_LARGE) or is no module
    // (ERROR_BAD_EXE_FORMAT), and nothing is loaded then.
    com::HRESULT Load(const std::filesystem::path& path);
    bool IsLoaded() const { return resources_.has_value(); }
    // The resources read; null when nothing is loaded.
    const PeResources* Resources() const { return resources_ ? &*resources_ : nullptr; }

    // The first resource numbered `id` of a type that can hold `kind` (types in the module's
    // order) as a stream, and its size: E_FAIL when nothing is loaded,
    // HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND) when no such resource has that number.
    com::HRESULT OpenStream(uint16_t id, StreamKind kind, com::ComPtr<com::IStream>& stream, uint32_t* size);

private:
    std::optional<PeResources> resources_;
};

class CResourceStream final : public com::ComObject<CResourceStream, com::IStream> {
public:
    CResourceStream(com::ComPtr<CResourceModule> module, const PeResources::Resource& resource);

    com::HRESULT Read(void* buffer, com::ULONG count, com::ULONG* done) override;
    com::HRESULT Seek(int64_t move, com::DWORD origin, uint64_t* position) override;
    com::HRESULT Size(uint64_t* size) override;

    uint32_t size() const { return size_; }

private:
    com::ComPtr<CResourceModule> module_;
    PeResources::Resource resource_;
    std::string_view data_;
    std::array<uint8_t, 14> header_{};
    uint32_t headerSize_ = 0;  // 14 for bitmaps
    uint32_t size_ = 0;
    uint32_t position_ = 0;
};

// The 14-byte file header of a bitmap resource's data. The bits offset counts the palette the
// decoder will read (2^bits entries when the header says 0 colours at 8 bits or fewer) and the
// three colour masks after a 40-byte header with bit fields; the file size is the whole stream.
std::array<uint8_t, 14> BitmapFileHeader(std::string_view resource);

}  // namespace tn::skin
