/*
 * Feeds small XML texts to CInstallDescription and checks what its public fields, LookupFolder and
 * Installable say afterwards. The tests build the text with doc() or by hand, hand it to LoadText,
 * and compare the return value with the fields filled in. Two kinds of refusal are kept apart: a
 * path that leaves its folder makes the load itself fail, while a description that loads may still
 * be not Installable. Loading adds to what the object holds, so loops make a new object for each
 * case. The last test goes through Load instead, with files on disk and a local HTTP service as
 * sources.
 */
#include "setup/CInstallDescription.h"
#include "platform/Text.h"
#include "setup/SetupPaths.h"
#include "setup/tests/SetupTestKit.h"
#include "tools/testkit/Loopback.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace tn::setup {
namespace {

using com::E_FAIL;
using com::S_OK;

// Wraps root attributes and child elements in one desc element. Both texts are pasted in
// unescaped, so a caller must write valid XML: doc("version='2'", "<deletes/>") gives <desc
// version='2'><deletes/></desc> after the XML declaration.
std::string doc(const std::string& root, const std::string& children = {})
{
    // With no attributes the start tag becomes "<desc >", which XML still accepts.
    return "<?xml version=\"1.0\"?>\n<desc " + root + ">" + children + "</desc>";
}

// Loading succeeds on well-formed XML even when nothing is named in it. Whether the result can be
// installed is a separate question, which Installable answers with false here.
TEST(InstallDescription, EmptyRootLoadsEmpty)
{
    CInstallDescription d;
    ASSERT_EQ(S_OK, d.LoadText(doc("")));
    EXPECT_TRUE(d.setupName.empty());
    EXPECT_TRUE(d.version.empty());
    EXPECT_FALSE(d.agreeWindow);
    EXPECT_TRUE(d.commonItems.items.empty());
    EXPECT_TRUE(d.installInfos.empty());
    EXPECT_FALSE(d.Installable());
}

// Gives the fields distinct values, so that two attributes stored in each other's place would show
// up in the comparisons.
TEST(InstallDescription, ReadsEveryFieldAndChildKind)
{
    CInstallDescription d;
    // The list children use different tag names (item, other, i, p, d), because the position
    // inside the list decides what a child is, not its own tag.
    const std::string xml = doc(
        "setupName='Tavenora' rootInstallPath='CSIDL_PROGRAM_FILES' installPath='Tavenora' regPath='SOFTWARE\\TAVENORA' "
        "message='끝' agreeWindow='True' agreeTextURL='http://a/agree.txt' agreeVersion='3' productName='타베노라' "
        "version='6.0.0.1'",
        "<firstBgImage url='http://a/1.bmp'/><secondBgImage url='http://a/2.bmp'/>"
        "<commonItems installInfo='common'>"
        "  <item name='Common\\a.dll' version='1.0.0.2' md5='ABC' displayFireWall='fw' isRegistry='1' isFireWall='true' size='42'/>"
        "  <!-- between -->"
        "  <other name='Common\\b.dat'/>"
        "</commonItems>"
        "<anotherItems installInfo='main'><i name='Tavenora\\tavenora.exe' isRegistry='-1'/></anotherItems>"
        "<variableEnvironments><p basisPath='CSIDL_PROGRAM_FILES' path='Tavenora\\bin'/></variableEnvironments>"
        "<installInfos><p name='common' pos='http://a/c.zip' size='99'/></installInfos>"
        "<icons><i name='n' iconType='url' lnkName='T.lnk' argument='-x' description='d' url='u' iconPath='i.ico' "
        "filePath='t.exe' bCreateIcon='true' bProgramMenu='false'/></icons>"
        "<deletes><d deleteRootPath='CSIDL_DESKTOP' deletePath='Old' deleteFileName='x.lnk' alwaysDelete='1'/></deletes>");
    ASSERT_EQ(S_OK, d.LoadText(xml));
    EXPECT_EQ(u"Tavenora", d.setupName);
    EXPECT_EQ(u"SOFTWARE\\TAVENORA", d.regPath);
    EXPECT_EQ(u"끝", d.message);
    // The attribute says 'True', so the comparison with "true" ignores case.
    EXPECT_TRUE(d.agreeWindow);
    EXPECT_EQ(u"타베노라", d.productName);
    EXPECT_EQ(u"6.0.0.1", d.version);
    EXPECT_EQ(u"http://a/1.bmp", d.firstBgImage);
    EXPECT_EQ(u"http://a/2.bmp", d.secondBgImage);
    EXPECT_EQ(u"common", d.commonItems.installInfo);
    // Two, not three: the XML comment between the elements does not count as an item, and the
    // child called other does.
    ASSERT_EQ(2u, d.commonItems.items.size());
    const InstallItem& a = d.commonItems.items[0];
    EXPECT_EQ(u"Common\\a.dll", a.name);
    EXPECT_EQ(u"1.0.0.2", a.version);
    EXPECT_EQ(u"ABC", a.md5);
    EXPECT_EQ(u"fw", a.displayFireWall);
    EXPECT_TRUE(a.isRegistry);
    EXPECT_TRUE(a.isFireWall);
    EXPECT_EQ(42, a.size);
    EXPECT_EQ(u"Common\\b.dat", d.commonItems.items[1].name);
    EXPECT_FALSE(d.commonItems.items[1].isRegistry);
    ASSERT_EQ(1u, d.anotherItems.items.size());
    // The attribute is '-1', a nonzero number, which reads as true just as '1' does.
    EXPECT_TRUE(d.anotherItems.items[0].isRegistry);
    ASSERT_EQ(1u, d.variableEnvironments.size());
    EXPECT_EQ(u"Tavenora\\bin", d.variableEnvironments[0].path);
    ASSERT_EQ(1u, d.installInfos.size());
    EXPECT_EQ(u"http://a/c.zip", d.installInfos[0].pos);
    EXPECT_EQ(99, d.installInfos[0].size);
    ASSERT_EQ(1u, d.icons.size());
    EXPECT_EQ(u"url", d.icons[0].iconType);
    EXPECT_TRUE(d.icons[0].bCreateIcon);
    EXPECT_FALSE(d.icons[0].bProgramMenu);
    ASSERT_EQ(1u, d.deletes.size());
    EXPECT_EQ(u"x.lnk", d.deletes[0].deleteFileName);
    EXPECT_TRUE(d.deletes[0].alwaysDelete);
    // Holds because the setup name is a plain word, the root is a known folder word, and the
    // install path and the item names lie below their folders.
    EXPECT_TRUE(d.Installable());
}

// Puts the same text into a boolean and a number attribute of one item, so both conversions are
// pinned side by side.
TEST(InstallDescription, ConvertsBooleansAndNumbers)
{
    struct Case {
        const char* value;
        bool boolean;
        int32_t number;
    };
    // A text is true when it spells "true" in any tested case or is a nonzero number. Numbers are
    // rounded with halves going to the even neighbour: 1.6 gives 2, and 2.5 also gives 2.
    // 2147483648 is one above the int32_t range, so the number becomes 0 while the boolean stays
    // true; -2147483648 still fits. Blanks around " 7 " are ignored, and words give 0.
    const Case cases[] = {
        {"true", true, 0},     {"TRUE", true, 0},  {"1", true, 1},       {"-1", true, -1},
        {"yes", false, 0},     {"0", false, 0},    {"false", false, 0},  {"abc", false, 0},
        {"1.6", true, 2},      {"2.5", true, 2},   {" 7 ", true, 7},     {"2147483648", true, 0},
        {"-2147483648", true, INT32_MIN},
    };
    for (const Case& c : cases) {
        // Made anew for each value, since a second load into the same object would append its item
        // and break the count of one.
        CInstallDescription d;
        ASSERT_EQ(S_OK, d.LoadText(doc("", std::string("<commonItems><i isRegistry='") + c.value + "' size='" + c.value +
                                               "'/></commonItems>")));
        ASSERT_EQ(1u, d.commonItems.items.size());
        EXPECT_EQ(c.boolean, d.commonItems.items[0].isRegistry) << c.value;
        EXPECT_EQ(c.number, d.commonItems.items[0].size) << c.value;
    }
    // A missing attribute reads the same as a false or zero one, so the model cannot tell "absent"
    // from "0".
    CInstallDescription absent;
    ASSERT_EQ(S_OK, absent.LoadText(doc("", "<commonItems><i/></commonItems>")));
    EXPECT_FALSE(absent.commonItems.items[0].isRegistry);
    EXPECT_EQ(0, absent.commonItems.items[0].size);
}

// Covers how repeated elements combine, both within one document and across several loads into the
// same object.
TEST(InstallDescription, TagsMatchExactlyListsMergeAndLoadsAdd)
{
    const std::string xml = doc("setupName='A'",
                                "<CommonItems installInfo='x'><i name='ignored'/></CommonItems>"
                                "<deletes><d deletePath='one'/></deletes>"
                                "text<deletes><d deletePath='two'/><e deletePath='three'/></deletes>"
                                "<commonItems installInfo='c'><i name='n'/></commonItems>");
    CInstallDescription d;
    ASSERT_EQ(S_OK, d.LoadText(xml));
    // The CommonItems element with a capital C is skipped whole, so neither its installInfo 'x'
    // nor its item reaches the model.
    EXPECT_EQ(u"c", d.commonItems.installInfo);
    ASSERT_EQ(1u, d.commonItems.items.size());
    // One entry from the first deletes list and two from the second, in document order; the loose
    // text between the lists is passed over.
    ASSERT_EQ(3u, d.deletes.size());
    EXPECT_EQ(u"three", d.deletes[2].deletePath);
    // A second load adds to what is there; Clear empties all but the folder words.
    ASSERT_EQ(S_OK, d.LoadText(doc("version='2'", "<deletes><d/></deletes><commonItems><i/></commonItems>")));
    // The second document names no setupName, and a missing attribute leaves the earlier value
    // standing.
    EXPECT_EQ(u"A", d.setupName);
    EXPECT_EQ(u"2", d.version);
    // 3 entries from the first load plus 1 from the second. The empty <d/> counts too.
    EXPECT_EQ(4u, d.deletes.size());
    EXPECT_EQ(2u, d.commonItems.items.size());
    ASSERT_EQ(S_OK, d.LoadText(xml));
    // Loading the first document again adds its 3 entries to the 4 already there; duplicates are
    // not merged.
    EXPECT_EQ(7u, d.deletes.size());
    d.Clear();
    EXPECT_TRUE(d.setupName.empty());
    EXPECT_TRUE(d.deletes.empty());
    // Starts at -1 because CSIDL_DESKTOP is 0: a start value of 0 would hide a lookup that wrote
    // nothing.
    int number = -1;
    EXPECT_TRUE(d.LookupFolder(u"CSIDL_DESKTOP", number));
    EXPECT_EQ(CSIDL_DESKTOP, number);
}

// The folder words are known to a newly made object, before anything is loaded.
TEST(InstallDescription, LooksUpFolderWordsExactly)
{
    CInstallDescription d;
    const std::pair<std::u16string, int> words[] = {{u"CSIDL_PROGRAM_FILES", 38}, {u"CSIDL_DESKTOP", 0},
                                                   {u"CSIDL_PERSONAL", 5}, {u"CSIDL_MYDOCUMENTS", 12}};
    for (const auto& [word, expected] : words) {
        int number = -1;
        EXPECT_TRUE(d.LookupFolder(word, number));
        EXPECT_EQ(expected, number);
    }
    // A value that none of the words stands for, so the last check proves that a failed lookup
    // leaves the caller's number alone.
    int number = 77;
    // Fails for its lower case alone. CSIDL_WINDOWS on the next line is spelled like a folder word
    // but is not among the known ones.
    EXPECT_FALSE(d.LookupFolder(u"csidl_desktop", number));
    EXPECT_FALSE(d.LookupFolder(u"CSIDL_WINDOWS", number));
    EXPECT_EQ(77, number);
}

// One bad path is enough to fail the load of the whole description, whichever of the tested
// attributes holds it.
TEST(InstallDescription, RefusesPathsThatLeaveTheirFolder)
{
    // Slash and backslash both separate parts. 'a/../../b' goes into a, back to the start and then
    // one step above it, so it is refused although it ends in a name. lnkName is stricter than the
    // other paths: it must be one file name, so 'a\b.lnk' is refused although it stays below its
    // folder.
    const std::string refused[] = {
        doc("installPath='..'"),
        doc("installPath='\\abs'"),
        doc("", "<commonItems><i name='..\\x'/></commonItems>"),
        doc("", "<anotherItems><i name='a/../../b'/></anotherItems>"),
        doc("", "<commonItems><i name='/etc/passwd'/></commonItems>"),
        doc("", "<commonItems><i name='c:\\x'/></commonItems>"),
        doc("", "<icons><i lnkName='a\\b.lnk'/></icons>"),
        doc("", "<icons><i filePath='..\\t.exe'/></icons>"),
        doc("", "<icons><i iconPath='/i.ico'/></icons>"),
        doc("", "<icons><i lnkName='.'/></icons>"),
        doc("", "<icons><i lnkName='..'/></icons>"),
    };
    for (const std::string& xml : refused) {
        CInstallDescription d;
        EXPECT_EQ(E_FAIL, d.LoadText(xml)) << xml;
    }
    // Near misses that must load: '..b', 'c.', '...' and 'y..' are ordinary names, since just a
    // part that is exactly '.' or '..' has a special meaning. An empty iconPath is fine too.
    CInstallDescription fine;
    ASSERT_EQ(S_OK, fine.LoadText(doc("installPath='a\\..b\\c./'",
                                      "<commonItems><i name='x\\...\\y..'/><i name='a/./b\\..\\c'/></commonItems>"
                                      "<icons><i filePath='./t' iconPath='' lnkName='L.lnk'/></icons>")));
    // Made plain once, as they are read.
    EXPECT_EQ(u"a\\..b\\c.", fine.installPath);
    EXPECT_EQ(u"x\\...\\y..", fine.commonItems.items[0].name);
    // 'a/./b\..\c' drops the dot, enters b, leaves it again and ends at a\c.
    EXPECT_EQ(u"a\\c", fine.commonItems.items[1].name);
    EXPECT_EQ(u"t", fine.icons[0].filePath);
}

// Tests the function behind the load's path checks directly. An empty result means the folder
// itself, while nullopt means the path is absolute or climbs out; callers must keep the two apart.
TEST(InstallDescription, PlainPaths)
{
    // 'a/..' comes back to the start and gives an empty path, but 'a/../..' goes one step further
    // and gives nullopt. 'c:x' is refused although it has no separator, because a drive letter
    // alone already leaves the folder.
    const std::pair<std::u16string, std::optional<std::u16string>> cases[] = {
        {u"", u""},           {u".", u""},          {u"./", u""},          {u".\\.", u""},
        {u"a/..", u""},       {u"x/./y", u"x\\y"},  {u"x//y\\", u"x\\y"}, {u"a/../b", u"b"},
        {u"..x/y..", u"..x\\y.."}, {u"../x", std::nullopt}, {u"a/../..", std::nullopt}, {u"/x", std::nullopt},
        {u"\\x", std::nullopt}, {u"C:\\x", std::nullopt}, {u"c:x", std::nullopt},
    };
    for (const auto& [path, plain] : cases)
        EXPECT_EQ(plain, NormalizeRelativePath(path)) << platform::utf16ToUtf8(path).value_or("?");
}

// A delete entry that would not remove something strictly below its root stays in the model,
// marked as never to be applied.
TEST(InstallDescription, DeletesOutsideTheirRootAreMarked)
{
    // The flag is the expected below mark. An entry without attributes, '.' and 'a\..' all name
    // the root itself, which is not strictly below it. A deleteFileName has to be one plain name:
    // 'x/y' is refused although it would stay inside.
    const std::pair<std::string, bool> entries[] = {
        {"deletePath='Old'", true},
        {"deletePath='Old/./x\\'", true},
        {"deleteFileName='x.lnk'", true},
        {"deletePath='a' deleteFileName='x.lnk'", true},
        {"", false},
        {"deletePath='.'", false},
        {"deletePath='a\\..'", false},
        {"deletePath='..\\..'", false},
        {"deletePath='/etc'", false},
        {"deleteFileName='x/y'", false},
        {"deleteFileName='..'", false},
        {"deletePath='a' deleteFileName='.'", false},
    };
    for (const auto& [attributes, below] : entries) {
        CInstallDescription d;
        // Even '..\..' loads with S_OK here, unlike an item or icon path of that kind, which fails
        // the load.
        ASSERT_EQ(S_OK, d.LoadText(doc("", "<deletes><d " + attributes + "/></deletes>"))) << attributes;
        ASSERT_EQ(1u, d.deletes.size());
        EXPECT_EQ(below, d.deletes[0].below) << attributes;
    }
}

// Varies one condition at a time while the others hold, so a false answer can be traced to the
// value under test.
TEST(InstallDescription, InstallableNeedsAFolderNameAndAKnownRoot)
{
    // Blanks, hyphens, separators, a leading dot and control characters are refused, Hangul is
    // accepted. Common and temp are refused as whole names, so Temps passes. The line break is
    // written as &#10; because an XML parser turns a literal one in an attribute into a blank,
    // which would test a different case.
    const std::pair<const char*, bool> names[] = {
        {"Tavenora", true}, {"", false},      {".", false},     {"..", false},   {".hidden", false},
        {"a b", false},     {"a-b", false},   {"a/b", false},   {"a\\b", false}, {"타베노라", true},
        {"Common", false},  {"temp", false},  {"Temps", true},   {"a&#10;b", false}, {"a&#127;", false},
    };
    for (const auto& [name, installable] : names) {
        CInstallDescription d;
        ASSERT_EQ(S_OK, d.LoadText(doc(std::string("rootInstallPath='CSIDL_PERSONAL' installPath='P' setupName='") +
                                       name + "'")));
        EXPECT_EQ(installable, d.Installable()) << name;
    }
    // The install folder and every item lie strictly below their folders.
    const std::string installs[] = {"installPath=''", "installPath='.'", "installPath='a/..'",
                                    "installPath='P'><commonItems><i name='./'/></commonItems"};
    // The last text closes the root's start tag itself and opens commonItems, so it adds an item
    // './' that resolves to the folder itself. The root is called d here, which shows that its
    // name is not checked.
    for (const std::string& attributes : installs) {
        CInstallDescription d;
        ASSERT_EQ(S_OK, d.LoadText("<d rootInstallPath='CSIDL_PERSONAL' setupName='A' " + attributes + "></d>"));
        EXPECT_FALSE(d.Installable()) << attributes;
    }
    // An unknown folder word does not stop the load; it shows up when Installable looks for the
    // root.
    CInstallDescription unknownRoot;
    ASSERT_EQ(S_OK, unknownRoot.LoadText(doc("rootInstallPath='CSIDL_WINDOWS' installPath='P' setupName='A'")));
    EXPECT_FALSE(unknownRoot.Installable());
    // The emoji has no place in code page 949, while the Hangul name above does. The path loads as
    // UTF-16 and is turned down by Installable.
    CInstallDescription noCp949;
    ASSERT_EQ(S_OK, noCp949.LoadText(doc("rootInstallPath='CSIDL_PERSONAL' setupName='A' installPath='😀'")));
    EXPECT_FALSE(noCp949.Installable());
}

// Load takes a file path or an http address in the same parameter, and both must end in the same
// model.
TEST(InstallDescription, LoadsFromFilesAndTheServiceAndFailsOtherwise)
{
    testkit::TempDir dir("desc");
    // The unnamed stream closes the file at the end of the statement, so the content is on disk
    // before it is read.
    std::ofstream(dir / "d.xml") << doc("setupName='FromFile'");
    std::ofstream(dir / "bad.xml") << "<desc><unclosed></desc>";
    devservice::DevService service;
    // Port 0 lets the system pick a free port, which is then asked back for the base address.
    ASSERT_TRUE(service.start("127.0.0.1", 0));
    service.files().setFolder(dir.path());
    const std::string base = "http://127.0.0.1:" + std::to_string(service.port()) + "/";

    CInstallDescription d;
    ASSERT_EQ(S_OK, d.Load((dir / "d.xml").string()));
    EXPECT_EQ(u"FromFile", d.setupName);
    CInstallDescription web;
    ASSERT_EQ(S_OK, web.Load(base + "d.xml"));
    EXPECT_EQ(u"FromFile", web.setupName);
    // Four ways to fail that must look alike to a caller: malformed XML from the service, a file
    // the service lacks, a file missing on disk, and a port where nothing listens.
    for (const std::string& url : {base + "bad.xml", base + "missing.xml", (dir / "missing.xml").string(),
                                   "http://127.0.0.1:" + std::to_string(tn::testing::closedPort()) + "/d.xml"}) {
        CInstallDescription failed;
        EXPECT_EQ(E_FAIL, failed.Load(url)) << url;
    }
    service.stop();
}

}  // namespace
}  // namespace tn::setup
