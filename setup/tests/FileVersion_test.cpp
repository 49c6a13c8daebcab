/*
 * Checks how a version is read from the resource inside a program image, and that damaged input is
 * refused. The path runs from the image to its resource block, then to the values inside it, and
 * finally to the version text. The tests enter at each of these stages, with fixture libraries
 * built for the purpose and with copies of their bytes cut short or altered.
 */
#include "setup/CFileVersion.h"
#include "setup/tests/SetupTestKit.h"

#include <gtest/gtest.h>

namespace tn::setup {
namespace {

// A missing resource becomes an empty string, so the callers can hand it on without a check of
// their own.
std::string resourceOf(const char* path)
{
    auto r = ReadVersionResource(path);
    return r ? *r : std::string();
}

TEST(FileVersion, ReadsTheProductVersionOfAnEmbeddedBlock)
{
    CFileVersion v;
    ASSERT_TRUE(v.ReadNative(TN_VERSION_FIXTURE_OK));
    EXPECT_TRUE(v.valid());
    // The product version, not the file version, without leading zeros.
    EXPECT_EQ("6.42.0.1000", v.text());
    EXPECT_EQ(FormatVersion(v.fixed().fileVersionMS, v.fixed().fileVersionLS, '.'), "1.2.3.4");
    EXPECT_EQ(2u, v.fixed().fileType);  // a library

    CFileVersion program;
    ASSERT_TRUE(program.ReadNative(TN_CRASH_REPORT));
    EXPECT_EQ("1.0.0.18", program.text());
    EXPECT_EQ(1u, program.fixed().fileType);

    // The ANSI form of the path, with "\".
    std::string ansi = TN_VERSION_FIXTURE_OK;
    ansi[ansi.rfind('/')] = '\\';
    CFileVersion viaAnsi;
    EXPECT_TRUE(viaAnsi.Read(ansi));
    EXPECT_EQ("6.42.0.1000", viaAnsi.text());
}

TEST(FileVersion, FilesWithoutAWholeVersion)
{
    testkit::TempDir dir("version");
    testkit::writeFile(dir / "text", "not a program");
    // The literal is split because the hex escape would otherwise take the E as another digit.
    testkit::writeFile(dir / "elf", "\x7F" "ELF");
    const std::string files[] = {TN_VERSION_FIXTURE_UNTRANSLATED, TN_VERSION_FIXTURE_UNSIGNED, TN_VERSION_FIXTURE_NONE,
                                 (dir / "text").string(), (dir / "elf").string(), (dir / "missing").string(),
                                 dir.path().string(), ""};
    for (const std::string& file : files) {
        CFileVersion v;
        EXPECT_FALSE(v.ReadNative(file)) << file;
        EXPECT_EQ("", v.text()) << file;
    }
    // Without translation the fixed block is still there (the report's VERSION reads it).
    EXPECT_TRUE(FixedInfoOf(resourceOf(TN_VERSION_FIXTURE_UNTRANSLATED)));
    EXPECT_FALSE(FixedInfoOf(resourceOf(TN_VERSION_FIXTURE_UNSIGNED)));
    EXPECT_FALSE(ReadVersionResource(TN_VERSION_FIXTURE_NONE));
}

TEST(FileVersion, QueriesBlocksByKeyInAnyCase)
{
    const std::string r = resourceOf(TN_VERSION_FIXTURE_OK);
    // The offsets in the damage test below depend on this exact size and layout.
    ASSERT_EQ(160u, r.size());
    const auto translation = QueryVersionValue(r, "\\varfileinfo\\TRANSLATION");
    ASSERT_TRUE(translation);
    // These are two little-endian words, 0x0412 and 0x03B5, and the second is 949 in decimal.
    EXPECT_EQ(std::string("\x12\x04\xB5\x03", 4), *translation);  // Korean, code page 949
    EXPECT_EQ(52u, QueryVersionValue(r, "\\")->size());
    EXPECT_FALSE(QueryVersionValue(r, "\\StringFileInfo"));
    // Translation holds a value and no children, so a path that goes on below it finds nothing.
    EXPECT_FALSE(QueryVersionValue(r, "\\VarFileInfo\\Translation\\More"));
}

TEST(FileVersion, DamagedBlocksNeverReadPastTheirBytes)
{
    const std::string good = resourceOf(TN_VERSION_FIXTURE_OK);
    ASSERT_FALSE(good.empty());
    // Every shorter cut fails: the root's length no longer fits.
    for (size_t n = 0; n < good.size(); ++n) {
        CFileVersion v;
        EXPECT_FALSE(v.ReadResource(good.substr(0, n))) << n;
    }
    struct Damage {
        size_t offset;
        std::string bytes;
        const char* what;
    };
    // The root header takes 6 bytes, its key runs to 38 and is padded to 40, and the 52 fixed
    // bytes end at 92. There the VarFileInfo child begins, with its key at 98, and its Translation
    // child at 124 has its value length at 126. A child length of 0x0100 is 256, for instance,
    // while only 160 - 92 = 68 bytes remain.
    const Damage damages[] = {
        {0, std::string("\xFF\xFF", 2), "root longer than the block"},
        {0, std::string("\x05\x00", 2), "root shorter than its header"},
        {6, std::string(154, 'A'), "root key without its end"},
        {2, std::string("\x80\x00", 2), "fixed value longer than the root"},
        {92, std::string("\x00\x01", 2), "child longer than its parent"},
        {98, std::string("W", 1), "child key changed"},
        {126, std::string("\x40\x00", 2), "translation value past its block"},
        {40, std::string("\x00\x00\x00\x00", 4), "no signature"},
    };
    for (const Damage& d : damages) {
        // The new bytes replace as many old ones, so the size stays 160 and only the content is
        // wrong.
        std::string r = good;
        r.replace(d.offset, d.bytes.size(), d.bytes);
        CFileVersion v;
        EXPECT_FALSE(v.ReadResource(r)) << d.what;
    }
}

TEST(FileVersion, CutImagesAreRefused)
{
    const std::string image = setuptest::FileBytes(TN_VERSION_FIXTURE_OK);
    ASSERT_TRUE(VersionResourceOfImage(image));
    // The sizes lie on both sides of the 16 identifying bytes and the 64-byte header of a 64-bit
    // ELF file. The last one lacks a single byte.
    for (size_t n : {size_t(0), size_t(15), size_t(16), size_t(63), size_t(64), image.size() / 2, image.size() - 1})
        EXPECT_FALSE(VersionResourceOfImage(image.substr(0, n))) << n;
}

}  // namespace
}  // namespace tn::setup
