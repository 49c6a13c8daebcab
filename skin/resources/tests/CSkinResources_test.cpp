// The resources of a skin window: the base and what names reach, head definitions, fonts,
// shared pictures and named resources, icons, cursors and menus.

#include "skin/resources/CSkinMenu.h"
#include "skin/resources/CSkinResources.h"
#include "skin/resources/tests/SkinFixtures.h"
#include "tools/testkit/Loopback.h"
#include "tools/testkit/TestKit.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace tn::skin {
namespace {

using namespace testing;
using com::ComPtr;
using com::Variant;
namespace fs = std::filesystem;

// Members are destroyed in reverse order, so the resources are released before their folder is
// deleted.
class Resources : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureGuiApp();
        WriteSkinFolder(dir.path() / "skin");
        // The "/" at the end makes the folder itself the base; without it names would resolve one
        // level higher.
        ASSERT_TRUE(resources->SetBase((dir.path() / "skin").string() + "/"));
    }
    testkit::TempDir dir{"skin-resources"};
    ComPtr<CSkinResources> resources = com::makeObject<CSkinResources>();
};

TEST_F(Resources, BasesResolveNamesAsUrlsDo)
{
    const std::string folder = "file://" + (dir.path() / "skin").string() + "/";
    EXPECT_EQ(resources->Base(), folder);
    // Backslashes count as slashes, and characters a URL cannot hold are percent-encoded.
    EXPECT_EQ(resources->CombineUrl("img\\grid.bmp"), folder + "img/grid.bmp");
    EXPECT_EQ(resources->CombineUrl("a b.bmp"), folder + "a%20b.bmp");

    // A folder named without "/" resolves names beside it.
    testkit::writeFile(dir / "beside.bmp", Bmp(2, 2, [](int, int) { return kRed; }));
    // As with URLs, the last segment "skin" is replaced by the name, so "quad.bmp" is looked for
    // beside the folder and is found only with "skin\" before it.
    ASSERT_TRUE(resources->SetBase((dir.path() / "skin").string()));
    ComPtr<CSkinImageResource> image;
    EXPECT_TRUE(resources->GetImage(Variant(u"beside.bmp"), image));
    EXPECT_FALSE(resources->GetImage(Variant(u"quad.bmp"), image));
    EXPECT_TRUE(resources->GetImage(Variant(u"skin\\quad.bmp"), image));

    // Relative bases start at the working folder; a missing one gives no base.
    const fs::path cwd = fs::current_path();
    // The working folder belongs to the whole process. The checks up to its restoration are
    // EXPECTs, which do not leave the test early and so cannot strand later tests in a deleted
    // folder.
    fs::current_path(dir.path());
    EXPECT_TRUE(resources->SetBase("skin/"));
    EXPECT_EQ(resources->Base(), folder);
    // A failed SetBase drops the former base instead of keeping it, so "quad.bmp", which that base
    // had, is no longer found.
    EXPECT_FALSE(resources->SetBase("nowhere/"));
    EXPECT_EQ(resources->Base(), "");
    EXPECT_FALSE(resources->GetImage(Variant(u"quad.bmp"), image));
    fs::current_path(cwd);
    EXPECT_TRUE(resources->SetBase("http://127.0.0.1:1/skins/blue/"));
    // The name would lead to /skins/x.bmp, above the base's own folder /skins/blue/, so there is
    // no URL for it.
    EXPECT_EQ(resources->CombineUrl("..\\x.bmp"), std::nullopt);
    EXPECT_EQ(resources->CombineUrl("img/x.bmp"), "http://127.0.0.1:1/skins/blue/img/x.bmp");
}

TEST_F(Resources, DefinitionsComeBeforeFilesAndPicturesAreSharedWhileHeld)
{
    // The definition is named like a file in the folder, in other letters. The lookup below must
    // give the definition, which has no picture of its own.
    ASSERT_EQ(ParseHeadText(*resources, "<imagedef name='QUAD.bmp' bgcolor='1,2,3'/>"
                                        "<imagelist name='keyed' src='keyed.bmp'/>"),
              com::S_OK);
    ComPtr<CSkinImageResource> def;
    ASSERT_TRUE(resources->GetImage(Variant(u"quad.bmp"), def));
    EXPECT_NE(def->ImageDef(), nullptr);
    EXPECT_EQ(def->Picture(), nullptr);

    {
        // These are the holders of the shared picture; the end of the block releases them, which
        // the counts after it depend on.
        ComPtr<CSkinImageResource> list, file, again;
        ASSERT_TRUE(resources->GetImage(Variant(u"keyed"), list));
        ASSERT_TRUE(resources->GetImage(Variant(u"KEYED.BMP"), file));
        ASSERT_TRUE(resources->GetImage(Variant(u"keyed.bmp"), again));
        // Names are compared without regard to case, so both spellings give the same object.
        EXPECT_EQ(file, again);
        // The list and the file are two named resources on one decoded picture, hence a single
        // decoding.
        EXPECT_EQ(list->ImageList()->Picture(), file->Picture());
        EXPECT_EQ(resources->PicturesDecoded(), 1u);
        EXPECT_EQ(list->Count(), 1);
        EXPECT_EQ(file->Count(), 1);
        // One name, one kind.
        ComPtr<CSkinCursorResource> cursor;
        EXPECT_FALSE(resources->GetCursor(Variant(u"Keyed.bmp"), cursor));
        EXPECT_FALSE(resources->GetImage(Variant(u""), again));
        EXPECT_FALSE(resources->GetImage(Variant(u"missing.bmp"), again));
        // The refused requests for an empty and a missing name leave no entry behind, and the two
        // spellings of the file count once.
        EXPECT_EQ(resources->LiveNamedResources(), 3u);  // quad.bmp, keyed, keyed.bmp
    }
    // Freed with the last holder, decoded again when asked for next.
    EXPECT_EQ(resources->LivePictures(), 0u);
    // `def` is still held outside the block, so "quad.bmp" is the one name left.
    EXPECT_EQ(resources->LiveNamedResources(), 1u);
    ComPtr<CSkinImageResource> file;
    ASSERT_TRUE(resources->GetImage(Variant(u"keyed.bmp"), file));
    // The counter sums up decodings and does not fall when a picture is freed: one before, one
    // now.
    EXPECT_EQ(resources->PicturesDecoded(), 2u);

    // A picture object a script holds is taken as it is.
    ComPtr<CSkinImageResource> object;
    // The object is wrapped without a lookup, so the result has no name. An object that is no
    // picture and a plain number are refused below.
    ASSERT_TRUE(resources->GetImage(Variant::unknown(file->Picture()), object));
    EXPECT_EQ(object->Name(), "");
    EXPECT_EQ(object->GetNaturalWidth(), 8);
    EXPECT_FALSE(resources->GetImage(Variant::unknown(resources.get()), object));
    EXPECT_FALSE(resources->GetImage(Variant(int32_t(3)), object));
}

TEST_F(Resources, PicturesWithoutABitmapLoadAndOthersMustDecode)
{
    const fs::path skin = dir.path() / "skin";
    // The length is given because the bytes contain zeros: without it the string would end after
    // its first byte. They start a metafile header: type 1, a header of 9 words, version 0x0300.
    std::string wmf("\x01\x00\x09\x00\x00\x03", 6);
    wmf.resize(40, '\0');
    std::string emf(44, '\0');
    // An enhanced metafile is known by record type 1 at its start and the signature " EMF" at byte
    // 40, so 44 bytes are just enough to hold both.
    emf[0] = 1;
    emf.replace(40, 4, " EMF");
    testkit::writeFile(skin / "meta.wmf", wmf);
    testkit::writeFile(skin / "meta.emf", emf);
    testkit::writeFile(skin / "junk.bmp", "just words");
    testkit::writeFile(skin / "cut.bmp", Bmp(8, 8, KeyedPixel).substr(0, 100));
    // These formats count as loaded although they yield no bitmap: the natural size is -1 on both
    // axes and drawing them leaves the canvas as it was.
    for (const char16_t* name : {u"icon.ico", u"cursor.cur", u"meta.wmf", u"meta.emf"}) {
        ComPtr<CSkinImageResource> image;
        ASSERT_TRUE(resources->GetImage(Variant(name), image));
        EXPECT_EQ(image->GetNaturalWidth(), -1);
        EXPECT_EQ(image->GetNaturalHeight(), -1);
        QImage canvas(4, 4, QImage::Format_RGB32);
        canvas.fill(kWhite);
        QPainter painter(&canvas);
        image->Draw(painter, canvas.rect(), 0, false, 0, true, false);
        // Painting has to be finished before the canvas is read.
        painter.end();
        EXPECT_EQ(ExpectArea(canvas, canvas.rect(), kWhite), "");
    }
    // Text under a picture's name, a bitmap that ends before its pixels do, and a folder: here
    // loading itself fails.
    for (const char16_t* name : {u"junk.bmp", u"cut.bmp", u"img"}) {
        ComPtr<CSkinImageResource> image;
        EXPECT_FALSE(resources->GetImage(Variant(name), image));
    }
}

TEST_F(Resources, IconsAndCursorsFromFilesAndTheSystem)
{
    ComPtr<CSkinIconResource> icon;
    ASSERT_TRUE(resources->GetIcon(Variant(u"icon.ico"), icon));
    EXPECT_EQ(icon->Icon().pixmap(32, 32).toImage().pixel(4, 4), kGreen);  // the 32 x 32 one
    ComPtr<CSkinCursorResource> cursor;
    ASSERT_TRUE(resources->GetCursor(Variant(u"cursor.cur"), cursor));
    EXPECT_EQ(cursor->Cursor().hotSpot(), QPoint(3, 4));
    // Icon and cursor files share one layout and differ in the type their header states, so the
    // kind asked for must match the file.
    EXPECT_FALSE(resources->GetIcon(Variant(u"cursor.cur"), icon));  // no icon file
    EXPECT_FALSE(resources->GetCursor(Variant(u"quad.bmp"), cursor));

    struct Case {
        const char16_t* name;
        Qt::CursorShape shape;
    };
    // System names are recognised in any case of letters. Qt names the diagonals by their slant:
    // "/" runs from north-east to south-west and is SizeBDiagCursor, "\" is SizeFDiagCursor.
    for (const Case& c : {Case{u"IDC_hand", Qt::PointingHandCursor}, Case{u"idc_appstarting", Qt::BusyCursor},
                          Case{u"IDC_HELP", Qt::WhatsThisCursor}, Case{u"IDC_ICON", Qt::ArrowCursor},
                          Case{u"IDC_NO", Qt::ForbiddenCursor}, Case{u"IDC_SIZE", Qt::SizeAllCursor},
                          Case{u"IDC_SIZENESW", Qt::SizeBDiagCursor}, Case{u"IDC_SIZENS", Qt::SizeVerCursor},
                          Case{u"IDC_SIZENWSE", Qt::SizeFDiagCursor}, Case{u"IDC_SIZEWE", Qt::SizeHorCursor},
                          Case{u"IDC_IBEAM", Qt::IBeamCursor}, Case{u"IDC_UPARROW", Qt::UpArrowCursor}}) {
        ASSERT_TRUE(resources->GetCursor(Variant(c.name), cursor));
        EXPECT_TRUE(cursor->IsSystem());
        EXPECT_EQ(cursor->Cursor().shape(), c.shape);
    }
}

TEST_F(Resources, FontDefinitionsFollowTheFontRule)
{
    // The heights below rest on this: points become pixels as size * dpi / 72, rounded and
    // negated, so 10 gives 13.33 and -13, and 12 gives -16. Negative means the height of the
    // characters, not of the line.
    EXPECT_EQ(resources->LogicalDpi(), 96);  // offscreen
    const std::string longFace(40, 'F');
    // 16 Korean syllables are 32 bytes in CP949: cut after 15, never inside one.
    const std::string korean = "가나다라마바사아자차카타파하가나";
    ASSERT_EQ(ParseHeadText(*resources,
                            "<font name='ten' size='10'/>"
                            "<font name='bold' face='굴림' size='12' bold='TRUE' italic='1' underline='false' "
                            "strikethru='true'/>"
                            "<font name='long' face='" + longFace + "'/>"
                            "<font name='korean' face='" + korean + "'/>"
                            "<font name='twice' size='10' bold='true'/><font name='TWICE' italic='true'/>"),
              com::S_OK);
    const FontDesc* ten = resources->FindFontDef("Ten");
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(ten->height, -13);
    // Without a "bold" attribute the weight is 0, which leaves it to the font system, and not the
    // 400 of a normal face.
    EXPECT_EQ(ten->weight, 0);
    EXPECT_EQ(ten->Face(), "");
    const FontDesc* bold = resources->FindFontDef("bold");
    EXPECT_EQ(bold->height, -16);
    EXPECT_EQ(bold->weight, 700);
    EXPECT_EQ(bold->italic, 1);
    EXPECT_EQ(bold->underline, 0);
    EXPECT_EQ(bold->strikeOut, 1);
    // Faces are kept in CP949 bytes, so the UTF-8 text has to be converted before it can be
    // compared.
    EXPECT_EQ(bold->Face(), *platform::utf8ToCp949("굴림"));
    // At most 31 bytes of a face are kept. For the Korean one byte 31 would be the first half of a
    // syllable, so the cut moves back to 30.
    EXPECT_EQ(resources->FindFontDef("long")->Face(), longFace.substr(0, 31));
    EXPECT_EQ(resources->FindFontDef("korean")->Face(), platform::utf8ToCp949(korean)->substr(0, 30));
    const FontDesc* twice = resources->FindFontDef("twice");
    EXPECT_EQ(twice->height, 0);  // cleared before the second definition
    EXPECT_EQ(twice->weight, 0);
    EXPECT_EQ(twice->italic, 1);

    ComPtr<CSkinFontResource> font;
    ASSERT_TRUE(resources->GetFont(Variant(u"BOLD"), font));
    EXPECT_EQ(font->Font().pixelSize(), 16);
    EXPECT_EQ(font->Font().weight(), QFont::Bold);
    EXPECT_TRUE(font->Font().italic());
    EXPECT_TRUE(font->Font().strikeOut());
    // The Korean face gets a substitute in Qt's table, which is shared by the process, for systems
    // that lack it.
    EXPECT_TRUE(QFont::substitutes(QStringLiteral("굴림")).contains(QStringLiteral("NanumGothic"), Qt::CaseInsensitive));
    EXPECT_FALSE(resources->GetFont(Variant(u"nofont"), font));

    // A size that does not convert stops the head with the conversion's error.
    EXPECT_EQ(ParseHeadText(*resources, "<font name='before' size='9'/><font name='bad' size='large'/>"
                                        "<font name='after' size='9'/>"),
              com::DISP_E_TYPEMISMATCH);
    EXPECT_NE(resources->FindFontDef("before"), nullptr);
    EXPECT_EQ(resources->FindFontDef("after"), nullptr);

    resources->SetLogicalDpi(120);
    ParseHeadText(*resources, "<font name='ten' size='10'/>");
    // The resolution is applied when a definition is read: 10 * 120 / 72 is 16.67, rounded to 17.
    EXPECT_EQ(resources->FindFontDef("ten")->height, -17);
}

TEST_F(Resources, ElementFontsDeriveFromTheirBase)
{
    ASSERT_EQ(ParseHeadText(*resources, "<font name='base' face='Tahoma' size='10' bold='true'/>"), com::S_OK);
    ComPtr<CSkinFontResource> base;
    ASSERT_TRUE(resources->GetFont(Variant(u"base"), base));
    ComPtr<CSkinFontResource> current;
    // Nothing that counts: the base itself, or nothing without one.
    EXPECT_EQ(resources->BuildFont(base.get(), {}, current), com::S_OK);
    EXPECT_EQ(current, base);
    FontAttributes nothing;  // a face that is no text, no size, a boolean that does not convert
    nothing.face = Variant(int32_t(5));
    nothing.bold = Variant(u"maybe");
    // Values that do not count are passed over without an error. With no base either, the answer
    // is S_FALSE, and the font held from the call before is let go.
    EXPECT_EQ(resources->BuildFont(nullptr, nothing, current), com::S_FALSE);
    EXPECT_EQ(current, nullptr);
    // "bold" false makes weight 0; an equal result keeps the current font.
    FontAttributes notBold;
    notBold.bold = Variant(u"false");
    ASSERT_EQ(resources->BuildFont(base.get(), notBold, current), com::S_OK);
    // Holding the first result keeps it alive, so the comparison further down proves that the same
    // object was kept and not that an address was used again.
    const auto derived = current;
    EXPECT_NE(derived, base);
    EXPECT_EQ(derived->Desc().weight, 0);
    // Attributes that are not given come from the base, here its size of 10.
    EXPECT_EQ(derived->Desc().height, -13);
    EXPECT_EQ(derived->Name(), "");
    ASSERT_EQ(resources->BuildFont(base.get(), notBold, current), com::S_OK);
    EXPECT_EQ(current, derived);
    FontAttributes bigger;
    bigger.size = Variant(u"20");
    ASSERT_EQ(resources->BuildFont(base.get(), bigger, current), com::S_OK);
    // 20 * 96 / 72 is 26.67, rounded to 27. The weight of 700 shows that each build starts from
    // the base: the current font, made by the call before, had 0.
    EXPECT_EQ(current->Desc().height, -27);
    EXPECT_EQ(current->Desc().weight, 700);
    FontAttributes bad;
    bad.size = Variant(u"huge");
    // A size that does not convert is an error, unlike the boolean above, and leaves the current
    // font in place.
    EXPECT_EQ(resources->BuildFont(base.get(), bad, current), com::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(current->Desc().height, -27);
}

TEST_F(Resources, ASecondDefinitionReplacesTheFirst)
{
    // Both "d" definitions are in one head. Nothing of the first may show through: attributes the
    // second leaves out return to their defaults, and its child is not kept among the new ones.
    ASSERT_EQ(ParseHeadText(*resources,
                            "<imagedef name='d' bgcolor='255,0,0' orientation='horizontal' width='5' "
                            "stretchImage='true'><imagedef width='1'/></imagedef>"
                            "<imagedef name='D' height='3*' tileImage='yes'><imagedef width='2'/>"
                            "<imagedef width='3'/></imagedef>"
                            "<imagelist name='l' src='keyed.bmp' width='4'/><imagelist name='l' src='img/grid.bmp' height='2'/>"
                            "<imagedef bgcolor='0,0,0'/><unknown name='x'/>"),
              com::S_OK);
    const CSkinImageDef* d = resources->FindImageDef("d");
    ASSERT_NE(d, nullptr);
    // The definition carries the spelling of the latest element, while the lookup ignores case.
    EXPECT_EQ(d->name, "D");
    EXPECT_FALSE(d->hasBgcolor);
    EXPECT_TRUE(d->vertical);
    EXPECT_FALSE(d->stretchImage);
    EXPECT_FALSE(d->tileImage);  // "yes" is no boolean
    EXPECT_EQ(d->width, (ImageDefSize{true, 1}));
    EXPECT_EQ(d->height, (ImageDefSize{true, 3}));
    ASSERT_EQ(d->children.size(), 2u);
    EXPECT_EQ(d->children[0]->width.value, 2);
    EXPECT_EQ(d->children[1]->width.value, 3);

    ComPtr<CSkinImageResource> list;
    ASSERT_TRUE(resources->GetImage(Variant(u"l"), list));
    EXPECT_EQ(list->GetNaturalWidth(), 64);  // the picture's side, not the first width
    EXPECT_EQ(list->GetNaturalHeight(), 2);
    // One column (64 / 64) of sixteen rows (32 / 2).
    EXPECT_EQ(list->Count(), 16);

    // A later head redefines a name an image already uses: the image follows, nothing dangles.
    ComPtr<CSkinImageResource> image;
    ASSERT_TRUE(resources->GetImage(Variant(u"d"), image));
    ASSERT_EQ(ParseHeadText(*resources, "<imagedef name='d' width='7'/><imagelist name='l' src='keyed.bmp'/>"),
              com::S_OK);
    // The redefinition rewrites the same object in place. That keeps `d` and the image's own
    // pointer valid and lets the image show the new width at once.
    EXPECT_EQ(image->ImageDef(), d);
    EXPECT_EQ(image->GetNaturalWidth(), 7);
    EXPECT_TRUE(d->children.empty());
    EXPECT_EQ(list->Count(), 0);  // unloaded until it is asked for again
    QImage canvas(8, 8, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    // These calls check that drawing after a redefinition works at all; no pixel is compared, so
    // the canvas needs no fill.
    image->Draw(painter, canvas.rect(), 0, false, 0, true, false);
    list->Draw(painter, canvas.rect(), 0, false, 0, true, false);
}

TEST_F(Resources, ImageListCellsFallBackToThePictureSides)
{
    struct Case {
        const char* width;
        const char* height;
        int cellWidth, cellHeight, count;
    };
    // The picture is 64 x 32. A side that is no number, zero, negative or empty falls back to the
    // picture's; a larger one is kept. The count is whole columns times whole rows: 16 x 16 gives
    // 4 * 2 = 8, and a width of 100 gives 0 * 2 = 0.
    for (const Case& c : {Case{"16", "16", 16, 16, 8}, Case{"wide", "16", 64, 16, 2}, Case{"0", "-4", 64, 32, 1},
                          Case{"100", "16", 100, 16, 0}, Case{"16", "", 16, 32, 4}}) {
        // A new object for each case, so that "g" is not a redefinition of the case before.
        auto r = com::makeObject<CSkinResources>();
        r->SetBase((dir.path() / "skin").string() + "/");
        ParseHeadText(*r, std::string("<imagelist name='g' src='img/grid.bmp' width='") + c.width + "' height='" +
                              c.height + "'/>");
        ComPtr<CSkinImageResource> list;
        ASSERT_TRUE(r->GetImage(Variant(u"g"), list)) << c.width;
        EXPECT_EQ(list->ImageList()->cellWidth, c.cellWidth) << c.width;
        EXPECT_EQ(list->ImageList()->cellHeight, c.cellHeight) << c.width;
        EXPECT_EQ(list->Count(), c.count) << c.width;
    }
}

TEST_F(Resources, MenusAreKeptByName)
{
    int made = 0;
    // The factory counts its calls, which shows when a menu is really made.
    resources->SetMenuFactory([&] {
        ++made;
        return com::makeObject<CSkinMenu>();
    });
    ASSERT_EQ(ParseHeadText(*resources, "<menu name='context'/><menu name='CONTEXT'/><menu/>"), com::S_OK);
    EXPECT_EQ(made, 2);
    ComPtr<CSkinMenu> menu;
    ASSERT_TRUE(resources->FindMenu("Context", menu));
    // A name in use is refused, whatever its letters' case. The two AddMenu calls together lead to
    // one more menu.
    EXPECT_FALSE(resources->AddMenu("context", nullptr));
    EXPECT_TRUE(resources->AddMenu("tray", nullptr));
    EXPECT_EQ(made, 3);
    // Owners are widgets: the skin window's tests give them.
    ASSERT_TRUE(resources->FindMenu("tray", menu));
    EXPECT_FALSE(resources->FindMenu("none", menu));
}

// Sets a file's access time a day and more back, so that reading it would move it (relatime).
timespec ageAccessTime(const fs::path& file)
{
    // The first entry is the access time, three days back (3 * 86,400 seconds); UTIME_OMIT leaves
    // the modification time alone.
    timespec times[2] = {{::time(nullptr) - 3 * 86400, 0}, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    struct stat st {};
    ::stat(file.c_str(), &st);
    // Returns the time as the file system stored it, which is what a later stat can be compared
    // with.
    return st.st_atim;
}

// Failed lookups alone would not show that nothing was touched. Two witnesses do: the server's
// list of requests for the web, and the access time of a file outside the base for the disk.
TEST_F(Resources, NamesReachNothingOutsideTheirBase)
{
    const fs::path canary = dir / "canary.bmp";
    testkit::writeFile(canary, Bmp(2, 2, [](int, int) { return kRed; }));
    const timespec before = ageAccessTime(canary);
    // The server answers any request with a valid picture, so a name that slipped through would
    // load and be noticed instead of failing for another reason.
    const std::string answer = Bmp(2, 2, [](int, int) { return kGreen; });
    tn::testing::ScriptedServer server([&](int fd, const std::string&) {
        tn::testing::ScriptedServer::sendAll(
            fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) + "\r\n\r\n" + answer);
    });
    const std::string web = "http://127.0.0.1:" + std::to_string(server.port()) + "/skins/blue/";
    // The link lies inside the base but its target does not, so checking the path's text is not
    // enough to refuse it.
    fs::create_symlink(canary, dir.path() / "skin" / "link.bmp");
    const std::string local = (dir.path() / "skin").string() + "/";
    struct Base {
        std::string base;
        std::vector<std::string> names;
    };
    // Each base gets full URLs or absolute paths and climbing names, plain and with the dots or
    // slashes percent-encoded. The web base also gets another scheme and a name that brings its
    // own host.
    const Base bases[] = {
        {web, {"file://" + canary.string(), canary.string(), "..\\..\\x.bmp", "%2e%2e/x.bmp", "%2E%2E%2Fx.bmp",
               "//127.0.0.1/x.bmp", "ftp://127.0.0.1/x.bmp"}},
        {local, {"file://" + canary.string(), canary.string(), "..\\canary.bmp", "%2e%2e/canary.bmp",
                 "img/..%2f..%2fcanary.bmp", "link.bmp"}},
    };
    for (const Base& b : bases)
        for (const auto& name : b.names) {
            // A new object for each name, so no earlier lookup can influence the result.
            auto r = com::makeObject<CSkinResources>();
            ASSERT_TRUE(r->SetBase(b.base));
            const Variant v(*platform::utf8ToUtf16(name));
            ComPtr<CSkinImageResource> image;
            ComPtr<CSkinIconResource> icon;
            ComPtr<CSkinCursorResource> cursor;
            ComPtr<CSkinFontResource> font;
            EXPECT_FALSE(r->GetImage(v, image)) << b.base << " " << name;
            EXPECT_FALSE(r->GetIcon(v, icon)) << b.base << " " << name;
            EXPECT_FALSE(r->GetCursor(v, cursor)) << b.base << " " << name;
            EXPECT_FALSE(r->GetFont(v, font)) << b.base << " " << name;
        }
    // Icons and cursors never come from the web, not even from below the base.
    auto r = com::makeObject<CSkinResources>();
    ASSERT_TRUE(r->SetBase(web));
    ComPtr<CSkinIconResource> icon;
    ComPtr<CSkinCursorResource> cursor;
    EXPECT_FALSE(r->GetIcon(Variant(u"icon.ico"), icon));
    EXPECT_FALSE(r->GetCursor(Variant(u"cursor.cur"), cursor));
    // This must come before the fetch below, which adds a request of its own.
    EXPECT_TRUE(server.requests().empty());
    struct stat st {};
    ::stat(canary.c_str(), &st);
    // Asking for a file's status does not count as access; reading its content would have moved
    // the aged time to today.
    EXPECT_EQ(st.st_atim.tv_sec, before.tv_sec);

    // Pictures below the web base are fetched.
    ComPtr<CSkinImageResource> image;
    ASSERT_TRUE(r->GetImage(Variant(u"img\\ok.bmp"), image));
    EXPECT_EQ(image->Picture()->Image().pixel(0, 0), kGreen);
    ASSERT_EQ(server.requests().size(), 1u);
    // rfind from position 0 tests for a prefix. The blank after the path makes sure the path ends
    // there, with the name's backslash turned into "/".
    EXPECT_EQ(server.requests()[0].rfind("GET /skins/blue/img/ok.bmp ", 0), 0u);
}

}  // namespace
}  // namespace tn::skin
