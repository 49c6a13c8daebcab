/*
 * Opens a module file as data and serves its numbered resources as seekable read-only streams.
 * Load must succeed first, since OpenStream looks the number up in the resources it parsed. The
 * stream it returns computes its size once, when built, and then treats an optional generated
 * header and the resource's bytes as one run, with a single position shared by Read and Seek.
 */
#include "skin/resources/CResourceModule.h"

#include "platform/Files.h"
#include "platform/LittleEndian.h"
#include "skin/resources/SkinModule.h"

#include <algorithm>
#include <cstring>

namespace tn::skin {

namespace {

using platform::le16;
using platform::le32;

constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_BAD_EXE_FORMAT = 193;
constexpr uint32_t ERROR_FILE_TOO_LARGE = 223;
constexpr uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

}  // namespace

std::array<uint8_t, 14> BitmapFileHeader(std::string_view resource)
{
    const uint32_t headerSize = le32(resource, 0);
    uint64_t entries = 0, entrySize = 4, masks = 0;
    // A 12-byte header is the old core format: its bit count sits at offset 10 and its palette
    // entries take 3 bytes instead of 4.
    if (headerSize == 12) {
        const uint32_t bits = le16(resource, 10);
        entries = bits <= 8 ? uint64_t(1) << bits : 0;
        entrySize = 3;
    } else {
        const uint32_t bits = le16(resource, 14), compression = le32(resource, 16), used = le32(resource, 32);
        // With a 40-byte header, 8 bits and a used count of 0, this gives 256 entries, so the bits
        // start at 14 + 40 + 256 * 4 = 1078.
        entries = used ? used : bits <= 8 ? uint64_t(1) << bits : 0;
        // Larger headers hold the masks within their own size, so adding them there would count
        // them twice.
        if (headerSize == 40 && compression == 3)
            masks = 12;  // BI_BITFIELDS: red, green and blue masks follow the header
        else if (headerSize == 40 && compression == 6)
            masks = 16;  // BI_ALPHABITFIELDS
    }
    // The used count comes from the resource and can be near 2^32, so the sum is made in 64 bits
    // and capped rather than wrapped.
    const uint64_t bitsOffset = std::min<uint64_t>(14 + uint64_t(headerSize) + masks + entries * entrySize, UINT32_MAX);
    const uint64_t fileSize = std::min<uint64_t>(14 + uint64_t(resource.size()), UINT32_MAX);
    std::array<uint8_t, 14> h{};
    h[0] = 'B';
    h[1] = 'M';
    // Both fields are stored low byte first, the size at 2 to 5 and the offset at 10 to 13; the
    // reserved bytes between stay zero.
    for (int i = 0; i < 4; ++i) {
        h[size_t(2 + i)] = uint8_t(fileSize >> (8 * i));
        h[size_t(10 + i)] = uint8_t(bitsOffset >> (8 * i));
    }
    return h;
}

CResourceModule::CResourceModule() : ComObject(SkinModule()) {}

com::HRESULT CResourceModule::Load(const std::filesystem::path& path)
{
    if (resources_)
        return com::E_FAIL;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return com::HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (size > PeResources::kMaxImageBytes)
        return com::HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    auto bytes = platform::ReadWholeFile(path, PeResources::kMaxImageBytes);
    // A failed read gives the same error as a missing file, whatever its cause.
    if (!bytes)
        return com::HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    resources_ = PeResources::Read(std::move(*bytes));
    // After a failed parse resources_ is still empty, so Load may be called again.
    return resources_ ? com::S_OK : com::HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
}

com::HRESULT CResourceModule::OpenStream(uint16_t id, StreamKind kind, com::ComPtr<com::IStream>& stream, uint32_t* size)
{
    stream = nullptr;
    if (!resources_)
        return com::E_FAIL;
    const PeResources::Resource* r = kind == StreamKind::Picture ? resources_->Find({RT_BITMAP, RT_RCDATA, RT_NAMED}, id)
                                                                 : resources_->Find({RT_RCDATA, RT_HTML, RT_NAMED}, id);
    if (!r)
        return com::HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
    auto s = com::makeObject<CResourceStream>(com::ComPtr<CResourceModule>(this), *r);
    if (size)
        *size = s->size();
    stream = s;
    return com::S_OK;
}

CResourceStream::CResourceStream(com::ComPtr<CResourceModule> module, const PeResources::Resource& resource)
    : ComObject(SkinModule()), module_(std::move(module)), resource_(resource)
{
    // data_ is only a view, and module_ keeps the module that supplied it alive. Resources() is
    // null before a load, which OpenStream rules out.
    data_ = module_->Resources()->Data(resource_);
    if (resource_.type == RT_BITMAP) {
        header_ = BitmapFileHeader(data_);
        headerSize_ = 14;
    }
    size_ = uint32_t(std::min<uint64_t>(uint64_t(headerSize_) + data_.size(), UINT32_MAX));
}

com::HRESULT CResourceStream::Read(void* buffer, com::ULONG count, com::ULONG* done)
{
    if (!buffer && count)
        return com::E_POINTER;
    auto* out = static_cast<uint8_t*>(buffer);
    // Seek may leave the position past the end; the read then succeeds with 0 bytes.
    const uint32_t n = position_ < size_ ? std::min<uint32_t>(count, size_ - position_) : 0;
    for (uint32_t i = 0; i < n;) {
        const uint32_t at = position_ + i;
        // A read across the seam takes two passes: from position 10, 20 bytes are 4 of the header,
        // then 16 from the start of data_.
        if (at < headerSize_) {
            const uint32_t part = std::min(n - i, headerSize_ - at);
            std::memcpy(out + i, header_.data() + at, part);
            i += part;
        } else {
            std::memcpy(out + i, data_.data() + (at - headerSize_), n - i);
            i = n;
        }
    }
    position_ += n;
    if (done)
        *done = n;
    return com::S_OK;
}

com::HRESULT CResourceStream::Seek(int64_t move, com::DWORD origin, uint64_t* position)
{
    // Never negative, so neither the sum with a negative move nor the subtraction in the check
    // below can overflow.
    int64_t from;
    switch (origin) {
    case com::STREAM_SEEK_SET: from = 0; break;
    case com::STREAM_SEEK_CUR: from = position_; break;
    case com::STREAM_SEEK_END: from = size_; break;
    default: return com::STG_E_INVALIDFUNCTION;
    }
    // The position is 32 bits: before the start or past 4 GiB it cannot be.
    if ((move < 0 && from + move < 0) || (move > 0 && move > int64_t(UINT32_MAX) - from))
        return com::STG_E_INVALIDFUNCTION;
    position_ = uint32_t(from + move);
    if (position)
        *position = position_;
    return com::S_OK;
}

com::HRESULT CResourceStream::Size(uint64_t* size)
{
    if (!size)
        return com::E_POINTER;
    *size = size_;
    return com::S_OK;
}

}  // namespace tn::skin
