// Module files: the resource directory reader on the fixture and on damaged images, numbered
// resources as streams (bitmaps as whole files), icons and cursors of a module.

#include "skin/resources/CResourceModule.h"
#include "skin/resources/CSkinResources.h"
#include "skin/resources/IconFile.h"
#include "skin/resources/tests/SkinFixtures.h"
#include "tools/testkit/PeFile.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

namespace tn::skin {
namespace {

using namespace testing;
using com::ComPtr;

// Reads in one call from the stream's current position and cuts the string to what was delivered.
// A fresh stream therefore gives its whole content, one that was moved gives the rest.
std::string readAll(com::IStream& stream)
{
    uint64_t size = 0;
    stream.Size(&size);
    std::string bytes(size_t(size), '\0');
    com::ULONG done = 0;
    stream.Read(bytes.data(), com::ULONG(size), &done);
    bytes.resize(done);
    return bytes;
}

// Overwrites four bytes in little-endian order, as PE fields are stored: 0x80000000 becomes 00 00
// 00 80. There is no bounds check, so `at + 4` must lie within the string.
void set32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(v >> (8 * i));
}

// `image` is one intact module held in memory. Tests write it to their own folder or damage copies
// of it.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureGuiApp(); }
    testkit::TempDir dir{"skin-module"};
    const std::string image = ModuleFixture("<tnskin/>");
};

TEST_F(ModuleTest, NumberedResourcesOpenInTypeOrderAndBitmapsReadBackAsFiles)
{
    const auto module = PeResources::Read(image);
    ASSERT_TRUE(module);
    // The answer follows the order of the types in the module (RT_BITMAP is 2, RT_RCDATA is 10),
    // not the order of the caller's list, which names RT_RCDATA first here.
    ASSERT_EQ(module->Find({RT_RCDATA, RT_BITMAP}, 12)->type, RT_BITMAP);  // before RCDATA 12
    EXPECT_EQ(module->Data(*module->Find(RT_RCDATA, 12)), "not the bitmap");
    EXPECT_EQ(module->Data(*module->Find({RT_RCDATA}, 100)), "<tnskin/>");
    EXPECT_EQ(module->Find({RT_BITMAP, RT_RCDATA}, 99), nullptr);
    EXPECT_EQ(module->Find({RT_BITMAP, RT_RCDATA}, 1), nullptr);  // icon 1

    testkit::writeFile(dir / "skin.dll", image);
    auto resources = com::makeObject<CSkinResources>();
    ASSERT_TRUE(resources->SetBase((dir / "skin.dll").string()));
    ASSERT_TRUE(resources->Module().IsLoaded());
    struct Case {
        const char* name;
        int w, h;
        std::function<QRgb(int, int)> pixel;
    };
    // Names are texts, and blanks around the number are accepted.
    for (const Case& c : {Case{" 12 ", 4, 4, QuadrantPixel}, Case{"20", 64, 32, GridPixel},
                          Case{"21", 4, 4, QuadrantPixel}, Case{"22", 8, 8, KeyedPixel}}) {
        ComPtr<com::IStream> stream;
        uint32_t size = 0;
        ASSERT_TRUE(resources->OpenModuleStream(c.name, StreamKind::Picture, stream, &size)) << c.name;
        const std::string file = readAll(*stream);
        EXPECT_EQ(file.size(), size) << c.name;
        // The header states the stream's size and where the bits start.
        EXPECT_EQ(file.substr(0, 2), "BM");
        // Decoding the stream as a file checks the built header together with the data: a wrong
        // bits offset would shift the pixels. The size is asserted first so that the loops stay
        // inside the picture.
        const QImage picture = DecodeSkinPicture(file);
        ASSERT_EQ(picture.size(), QSize(c.w, c.h)) << c.name;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(picture.pixel(x, y), c.pixel(x, y)) << c.name << " at " << x << "," << y;
    }
    // Bitmap 12 has 8 bits and "colours used" 0: its 256 palette entries lie before the bits.
    const auto header = BitmapFileHeader(module->Data(*module->Find(RT_BITMAP, 12)));
    // Bytes 10 and 11 are the low half of the offset to the bits: 14 for the file header, 40 for
    // the info header and 1,024 for the palette make 1,078, stored as 36 04.
    EXPECT_EQ(header[10] | header[11] << 8, 14 + 40 + 256 * 4);
    EXPECT_EQ(header[2] | header[3] << 8, 14 + int(module->Find(RT_BITMAP, 12)->size));

    ComPtr<com::IStream> stream;
    // Three ways to fail: a text that is not all digits, a number above the 65,535 a resource id
    // can hold, and a valid number that no resource has. The size pointer is optional.
    EXPECT_FALSE(resources->OpenModuleStream("12a", StreamKind::Picture, stream, nullptr));
    EXPECT_FALSE(resources->OpenModuleStream("70000", StreamKind::Picture, stream, nullptr));
    EXPECT_FALSE(resources->OpenModuleStream("99", StreamKind::Picture, stream, nullptr));

    // Each use takes only its own types: a document numbered like a bitmap gets the data, and
    // icons, cursors and their groups are no stream of either kind.
    ASSERT_TRUE(resources->OpenModuleStream("12", StreamKind::Document, stream, nullptr));
    EXPECT_EQ(readAll(*stream), "not the bitmap");
    for (const char* icon : {"1", "2", "3"})
        for (StreamKind kind : {StreamKind::Picture, StreamKind::Document})
            EXPECT_FALSE(resources->OpenModuleStream(icon, kind, stream, nullptr)) << icon;
}

TEST_F(ModuleTest, ReadAndSeekStayInsideTheStream)
{
    auto module = com::makeObject<CResourceModule>();
    testkit::writeFile(dir / "skin.dll", image);
    ASSERT_EQ(module->Load(dir / "skin.dll"), com::S_OK);
    // A module object loads once. The refused second load leaves the first in use, as the streams
    // opened below show.
    EXPECT_EQ(module->Load(dir / "skin.dll"), com::E_FAIL);
    ComPtr<com::IStream> stream;
    uint32_t size = 0;
    ASSERT_EQ(module->OpenStream(100, StreamKind::Document, stream, &size), com::S_OK);
    ASSERT_EQ(size, 9u);  // RCDATA: no header
    struct Step {
        int64_t move;
        com::DWORD origin;
        com::HRESULT result;
        uint64_t position;  // after the step
        com::ULONG read;    // then asked for 4
        std::string bytes;
    };
    // The steps share one stream, so each starts where the last read ended. The data is
    // "<tnskin/>", 9 bytes: reading 4 at 0 leaves 4, and a zero move from there reads "kin/".
    // Moving past the end is allowed (9 + 5 = 14) and reads nothing. The refused moves would land
    // at -1 (14 - 15 and 9 - 10), or below zero, or beyond 32 bits, or name no origin; they leave
    // 14, from where -14 returns to the start.
    const Step steps[] = {
        {0, com::STREAM_SEEK_SET, com::S_OK, 0, 4, "<tns"},
        {0, com::STREAM_SEEK_CUR, com::S_OK, 4, 4, "kin/"},
        {-1, com::STREAM_SEEK_END, com::S_OK, 8, 1, ">"},
        {0, com::STREAM_SEEK_END, com::S_OK, 9, 0, ""},
        {5, com::STREAM_SEEK_END, com::S_OK, 14, 0, ""},
        {-1, com::STREAM_SEEK_SET, com::STG_E_INVALIDFUNCTION, 14, 0, ""},
        {-15, com::STREAM_SEEK_CUR, com::STG_E_INVALIDFUNCTION, 14, 0, ""},
        {-10, com::STREAM_SEEK_END, com::STG_E_INVALIDFUNCTION, 14, 0, ""},
        {int64_t(1) << 33, com::STREAM_SEEK_SET, com::STG_E_INVALIDFUNCTION, 14, 0, ""},
        {2, 7, com::STG_E_INVALIDFUNCTION, 14, 0, ""},
        {-14, com::STREAM_SEEK_CUR, com::S_OK, 0, 4, "<tns"},
    };
    for (const Step& s : steps) {
        const std::string what = "step " + std::to_string(&s - steps);
        uint64_t position = 12345;
        EXPECT_EQ(stream->Seek(s.move, s.origin, &position), s.result) << what;
        // A zero move from the current place reports the position without changing it, so the
        // check also works after a refused step.
        uint64_t now = 0;
        stream->Seek(0, com::STREAM_SEEK_CUR, &now);
        EXPECT_EQ(now, s.position) << what;
        char buffer[4] = {};
        // Starts at a wrong count so that a read delivering nothing must still write 0. Short and
        // empty reads are S_OK too.
        com::ULONG done = 99;
        EXPECT_EQ(stream->Read(buffer, 4, &done), com::S_OK) << what;
        EXPECT_EQ(done, s.read) << what;
        EXPECT_EQ(std::string(buffer, done), s.bytes) << what;
    }

    // A bitmap's stream serves its header and then its bytes in one read.
    ASSERT_EQ(module->OpenStream(12, StreamKind::Picture, stream, &size), com::S_OK);
    const auto* r = module->Resources()->Find(RT_BITMAP, 12);
    EXPECT_EQ(size, 14 + r->size);
    // The header is 14 bytes long, so 8 bytes from position 10 take its last 4 and the first 4 of
    // the resource's data, crossing the seam between the two.
    stream->Seek(10, com::STREAM_SEEK_SET, nullptr);
    char buffer[8];
    com::ULONG done = 0;
    stream->Read(buffer, 8, &done);
    ASSERT_EQ(done, 8u);
    EXPECT_EQ(std::string(buffer + 4, 4), std::string(module->Resources()->Data(*r).substr(0, 4)));

    auto empty = com::makeObject<CResourceModule>();
    EXPECT_EQ(empty->OpenStream(12, StreamKind::Picture, stream, &size), com::E_FAIL);
    // Win32 error 2 is "file not found": the system's error reaches the caller as an HRESULT.
    EXPECT_EQ(empty->Load(dir / "missing.dll"), com::HRESULT_FROM_WIN32(2));
}

// Each damaged image is tried twice: straight through the reader, then as the file a skin's base
// names. The second way must accept the base yet hold no module, so numbered pictures are not
// found.
TEST_F(ModuleTest, DamagedImagesGiveAnEmptyModule)
{
    // Where the writer put things: the root directory at the section's start, its first type
    // entry's subdirectory offset at +20, the first data entry after the directories.
    const size_t root = testkit::kPeResourceFileOffset;
    std::vector<std::pair<std::string, std::string>> cases;
    // The last two cuts fall in the resource directory: after half of its 16-byte header, and
    // after the header and room for three 8-byte entries.
    for (size_t cut : {size_t(10), size_t(0x3C), size_t(0x80), size_t(0x150), root + 8, root + 40})
        cases.push_back({"cut at " + std::to_string(cut), image.substr(0, cut)});
    std::string loop = image;
    // The high bit marks an offset as a subdirectory and the remaining bits, 0, lead back to the
    // root. A reader following this without a limit would not end.
    set32(loop, root + 20, 0x80000000u);  // the first type's names are the root itself
    cases.push_back({"self-referencing directory", loop});
    std::string far = image;
    set32(far, root + 20, 0x80000000u | 0x7FFFFF00u);
    cases.push_back({"directory past the end", far});
    std::string manyEntries = image;
    // Bytes 14 and 15 of a directory count its numbered entries; 65,535 of them would take 524,280
    // bytes.
    manyEntries[root + 14] = char(0xFF);
    manyEntries[root + 15] = char(0xFF);
    cases.push_back({"65,535 entries announced", manyEntries});
    std::string noPe = image;
    noPe[0x40] = 'X';
    cases.push_back({"no PE signature", noPe});
    std::string leaf = image;
    // Without the high bit the offset means a data entry, which is not allowed at the type level.
    set32(leaf, root + 20, 0x60);  // a type that points at data instead of a directory
    cases.push_back({"data where a directory belongs", leaf});
    // The first resource's data entry (which holds its data's RVA) sent beyond every section.
    const auto fine = PeResources::Read(image);
    ASSERT_TRUE(fine);
    const auto& first = fine->All().front();
    std::string rva(4, '\0');
    // The section is mapped at RVA 0x1000, so data lying 0x200 bytes into it has the RVA 0x1200.
    // The data entry is found by searching for this value backwards from the data, which takes the
    // nearest match before it.
    set32(rva, 0, uint32_t(0x1000 + (first.offset - root)));
    const size_t entry = image.rfind(rva, first.offset);
    ASSERT_NE(entry, std::string::npos);
    std::string farData = image;
    set32(farData, entry, 0x00F00000);
    cases.push_back({"data past the end", farData});

    for (const auto& [what, bytes] : cases) {
        EXPECT_FALSE(PeResources::Read(bytes)) << what;
        testkit::writeFile(dir / "bad.dll", bytes);
        auto resources = com::makeObject<CSkinResources>();
        ASSERT_TRUE(resources->SetBase((dir / "bad.dll").string())) << what;
        EXPECT_FALSE(resources->Module().IsLoaded()) << what;
        ComPtr<CSkinImageResource> picture;
        EXPECT_FALSE(resources->GetImage(com::Variant(u"12"), picture)) << what;
    }
}

TEST_F(ModuleTest, IconsAndCursorsOfTheModuleTakeTheImageNearest32)
{
    const auto module = PeResources::Read(image);
    ASSERT_TRUE(module);
    // The last argument chooses the kind of group: false for icons, true for cursors. A group of
    // the other kind is not found, even when its number matches.
    const auto icon = ReadModuleIcon(*module, 1, false);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->image.size(), QSize(32, 32));
    // The colour tells which image of the group was taken; the size alone could also come from
    // scaling another.
    EXPECT_EQ(icon->image.pixel(5, 5), kGreen);
    const auto cursor = ReadModuleIcon(*module, 2, true);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->image.pixel(0, 0), kBlue);
    EXPECT_EQ(cursor->hotspot, QPoint(5, 7));
    EXPECT_FALSE(ReadModuleIcon(*module, 2, false));  // group 2 is a cursor's
    EXPECT_FALSE(ReadModuleIcon(*module, 1, true));

    testkit::writeFile(dir / "skin.dll", image);
    auto resources = com::makeObject<CSkinResources>();
    ASSERT_TRUE(resources->SetBase((dir / "skin.dll").string()));
    ComPtr<CSkinIconResource> i;
    // Through the skin's resources the same groups are reached by a number written as text, and
    // the cursor keeps its hot spot.
    ASSERT_TRUE(resources->GetIcon(com::Variant(u"1"), i));
    EXPECT_FALSE(i->Icon().isNull());
    ComPtr<CSkinCursorResource> c;
    ASSERT_TRUE(resources->GetCursor(com::Variant(u"2"), c));
    EXPECT_FALSE(c->IsSystem());
    EXPECT_EQ(c->Cursor().hotSpot(), QPoint(5, 7));
}

}  // namespace
}  // namespace tn::skin
