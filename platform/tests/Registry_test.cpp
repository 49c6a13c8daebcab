/*
 * Checks a registry store that keeps each hive as a REGEDIT4 text file, from single calls up to
 * several processes writing at once. The tests work in a temporary folder and often open a second
 * store on it, so that values must come back from the file and not from the first store's memory.
 * Some read the raw text or the inode of a hive to see how a write reached the disk. The last two
 * start a writer program: one counts what processes and threads wrote side by side, the other
 * kills a writer in its loop and looks for a half-stored payload.
 */
#include "platform/Registry.h"

#include "platform/Text.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tn::platform;
using namespace std::string_literals;
using tn::testkit::readFile;
using tn::testkit::TempDir;
using tn::testkit::writeFile;
namespace fs = std::filesystem;

// POSIX leaves this declaration to the program. posix_spawn gets it so that the writers inherit
// this process's environment.
extern char** environ;

namespace {

// The members build on each other in this order: the temporary folder, the store's path inside it,
// then the store. The fixture only names the store folder, so a test that places a hive file by
// hand creates the folder first.
class RegistryTest : public ::testing::Test {
protected:
    TempDir tmp{"registry"};
    fs::path folder = tmp / "registry";
    Registry reg{folder};

    // Uses EXPECT because ASSERT cannot return from a function with a result. After a failure the
    // test goes on with whatever key createKey left.
    RegKey create(const RegKey& root, const std::string& path)
    {
        RegKey k;
        EXPECT_EQ(reg.createKey(root, path, k), ERROR_SUCCESS) << path;
        return k;
    }
    // Gives the raw file text, for checks on the written form that reading through a store would
    // hide.
    std::string hive(const char* name = "HKCU.reg") { return readFile(folder / name); }
};

TEST_F(RegistryTest, EveryTypeRoundTripsThroughTheFile)
{
    const RegKey key = create(HKEY_CURRENT_USER, "Software\\TAVENORA");
    // The s suffix keeps embedded zeros: this is four bytes, where a plain literal would convert
    // to an empty string.
    const std::string binary = "\x00\x01\xFF\x7F"s;
    const std::string other = "a\0b\0\0"s;  // a multi-string, kept as bytes
    struct Case {
        const char* name;
        std::uint32_t type;
        std::string data;
    } cases[] = {
        {"Text", REG_SZ, "C:\\Music \"Best\" 가나다 음악"},
        {"", REG_SZ, "default value"},
        {"Empty", REG_SZ, ""},
        {"Lines", REG_SZ, "two\nlines\r"},
        {"Path", REG_EXPAND_SZ, "%HOME%\\굴림"},
        {"Count", REG_DWORD, "\x0a\x00\x00\x00"s},
        {"Max", REG_DWORD, "\xff\xff\xff\xff"s},
        {"Blob", REG_BINARY, binary},
        {"NoBytes", REG_BINARY, ""},
        {"Multi", 7, other},
        {"Name with \\ and \"", REG_SZ, "x"},
    };
    for (const auto& c : cases)
        ASSERT_EQ(reg.setValue(key, c.name, c.type, c.data.data(), std::uint32_t(c.data.size())), ERROR_SUCCESS)
            << c.name;

    Registry fresh(folder);  // reads the file anew
    for (const auto& c : cases) {
        RegValue v;
        // The key was made through reg but is used with another store, so a key must not be tied
        // to the object that opened it.
        ASSERT_EQ(fresh.getValue(key, c.name, v), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(v.type, c.type) << c.name;
        EXPECT_EQ(v.data, c.data) << c.name;
    }
    EXPECT_EQ(fresh.readDword(key, "Count"), 10u);
    EXPECT_EQ(fresh.readString(key, "Text"), cases[0].data);
    EXPECT_EQ(fresh.readString(key, "Missing", "fallback"), "fallback");
    // A value of another type gives the fallback, not a converted number.
    EXPECT_EQ(fresh.readDword(key, "Text", 7), 7u);  // wrong type

    const std::string text = hive();
    // rfind with position 0 tests for a prefix. Software has no values of its own, yet it gets a
    // section before its subkey.
    EXPECT_EQ(text.rfind("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\TAVENORA]\n", 0), 0u)
        << text;
    // The stored bytes 0a 00 00 00 are little-endian and appear as dword:0000000a. The expandable
    // string is written as its UTF-8 bytes plus one terminating zero, while the multi-string keeps
    // exactly its five bytes with nothing added.
    for (const char* line : {"\"Text\"=\"C:\\\\Music \\\"Best\\\" 가나다 음악\"\n", "@=\"default value\"\n",
                             "\"Count\"=dword:0000000a\n", "\"Blob\"=hex:00,01,ff,7f\n", "\"Empty\"=\"\"\n",
                             "\"Path\"=hex(2):25,48,4f,4d,45,25,5c,ea,b5,b4,eb,a6,bc,00\n",
                             "\"Multi\"=hex(7):61,00,62,00,00\n", "\"Name with \\\\ and \\\"\"=\"x\"\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

TEST_F(RegistryTest, NamesMatchInAnyCaseAndKeepTheirCase)
{
    const RegKey key = create(HKEY_CURRENT_USER, "Software\\TAVENORA");
    ASSERT_EQ(reg.setString(key, "SkinName", "Blue"), ERROR_SUCCESS);

    RegKey other;
    ASSERT_EQ(reg.openKey(HKEY_CURRENT_USER, "SOFTWARE\\tavenora", other), ERROR_SUCCESS);
    EXPECT_EQ(reg.readString(other, "skinname"), "Blue");
    // Writing under another spelling must replace the data without renaming the value or adding a
    // second one. The enumeration below checks both: index 0 still says SkinName and index 1 is
    // past the end.
    ASSERT_EQ(reg.setString(other, "SKINNAME", "Red"), ERROR_SUCCESS);  // the same value
    ASSERT_EQ(reg.createKey(HKEY_CURRENT_USER, "software\\TAVENORA\\Columns", other), ERROR_SUCCESS);

    std::string name;
    ASSERT_EQ(reg.enumValue(key, 0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "SkinName");
    EXPECT_EQ(reg.enumValue(key, 1, name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(reg.readString(key, "SkinName"), "Red");
    ASSERT_EQ(reg.enumKey(HKEY_CURRENT_USER, 0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "Software");
    // The key was created through "software\\TAVENORA", but its section uses the spelling that the
    // parent keys were first given.
    EXPECT_NE(hive().find("[HKEY_CURRENT_USER\\Software\\TAVENORA\\Columns]"), std::string::npos);
}

TEST_F(RegistryTest, QueryReportsTooSmallBuffersInsteadOfCuttingText)
{
    const RegKey key = create(HKEY_CURRENT_USER, "Software\\TAVENORA");
    // 259 characters and the terminating zero fill the 260-byte buffer exactly. The next value is
    // one character longer and needs 261.
    ASSERT_EQ(reg.setString(key, "Fits", std::string(259, 'x')), ERROR_SUCCESS);
    ASSERT_EQ(reg.setString(key, "Long", std::string(260, 'y')), ERROR_SUCCESS);
    ASSERT_EQ(reg.setDword(key, "Num", 5), ERROR_SUCCESS);

    char buf[260];
    std::uint32_t type = 0, size = sizeof buf;
    ASSERT_EQ(reg.queryValue(key, "Fits", &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 260u);  // counts the terminating zero
    EXPECT_EQ(std::string(buf), std::string(259, 'x'));

    // A known fill shows whether the failed query touched the buffer.
    std::memset(buf, '#', sizeof buf);
    size = sizeof buf;
    EXPECT_EQ(reg.queryValue(key, "Long", &type, buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 261u);
    EXPECT_EQ(buf[0], '#');  // nothing copied

    size = 0;
    // With no data pointer the call only asks for the size, so it succeeds although size came in
    // as 0.
    EXPECT_EQ(reg.queryValue(key, "Long", nullptr, nullptr, &size), ERROR_SUCCESS);  // size only
    EXPECT_EQ(size, 261u);

    std::uint32_t num = 0;
    size = 2;
    // Two bytes are too few for a DWORD. The call reports the needed 4 and does not deliver half a
    // number.
    EXPECT_EQ(reg.queryValue(key, "Num", &type, &num, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    size = 4;
    ASSERT_EQ(reg.queryValue(key, "Num", &type, &num, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(num, 5u);

    size = sizeof buf;
    EXPECT_EQ(reg.queryValue(key, "Absent", &type, buf, &size), ERROR_FILE_NOT_FOUND);
    // A data buffer without a size cannot be bounded, so the call is refused.
    EXPECT_EQ(reg.queryValue(key, "Num", &type, &num, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, KeysAreCreatedOpenedEnumeratedAndDeleted)
{
    RegKey k;
    EXPECT_EQ(reg.openKey(HKEY_CURRENT_USER, "Software\\TAVENORA", k), ERROR_FILE_NOT_FOUND);
    bool created = false;
    // Missing parents are made on the way. created speaks of the last key in the path, so the same
    // call gives false the second time.
    ASSERT_EQ(reg.createKey(HKEY_CURRENT_USER, "Software\\TAVENORA\\Empty", k, &created), ERROR_SUCCESS);
    EXPECT_TRUE(created);
    ASSERT_EQ(reg.createKey(HKEY_CURRENT_USER, "Software\\TAVENORA\\Empty", k, &created), ERROR_SUCCESS);
    EXPECT_FALSE(created);
    const RegKey app = create(HKEY_CURRENT_USER, "Software\\TAVENORA");
    create(app, "b");
    create(app, "A\\deep\\deeper");
    ASSERT_EQ(reg.setDword(create(app, "C"), "x", 1), ERROR_SUCCESS);

    // Empty keys survive a reload; subkeys enumerate in case-insensitive order.
    Registry fresh(folder);
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; fresh.enumKey(app, i, name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    // Byte order would give A, C, Empty, b, because capitals sort before small letters.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "C", "Empty"}));
    EXPECT_EQ(fresh.enumKey(app, 4, name), ERROR_NO_MORE_ITEMS);

    RegKey deep;
    // Opened before the delete, so that the checks below have a key whose target has gone.
    ASSERT_EQ(reg.openKey(app, "a\\DEEP", deep), ERROR_SUCCESS);
    ASSERT_EQ(reg.deleteKey(app, "A"), ERROR_SUCCESS);  // with its subkeys
    EXPECT_EQ(reg.openKey(app, "A\\deep", k), ERROR_FILE_NOT_FOUND);
    // A stale key reports ERROR_KEY_DELETED and does not bring the key back. Looking up the same
    // place by path gives ERROR_FILE_NOT_FOUND instead.
    EXPECT_EQ(reg.setDword(deep, "v", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(reg.openKey(deep, "", k), ERROR_KEY_DELETED);
    EXPECT_EQ(reg.deleteKey(app, "A"), ERROR_FILE_NOT_FOUND);
    // An empty path means the key itself, and a root may not be deleted.
    EXPECT_EQ(reg.deleteKey(HKEY_CURRENT_USER, ""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg.openKey(RegKey{}, "x", k), ERROR_INVALID_HANDLE);
    // The hive is a text file with one section per line, so a line break in a name would damage
    // it.
    EXPECT_EQ(reg.createKey(app, "bad\nname", k), ERROR_INVALID_PARAMETER);

    // The value x belongs to the subkey C, so the parent must not find it.
    EXPECT_EQ(reg.deleteValue(app, "x"), ERROR_FILE_NOT_FOUND);
    RegKey c;
    ASSERT_EQ(reg.openKey(app, "c", c), ERROR_SUCCESS);
    EXPECT_EQ(reg.deleteValue(c, "X"), ERROR_SUCCESS);
    EXPECT_EQ(reg.deleteValue(c, "x"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ClassesRootMergesMachineAndUser)
{
    const RegKey lm = create(HKEY_LOCAL_MACHINE, "Software\\Classes\\.mp3");
    ASSERT_EQ(reg.setString(lm, "", "lm.mp3"), ERROR_SUCCESS);
    ASSERT_EQ(reg.setString(lm, "Content Type", "audio/mpeg"), ERROR_SUCCESS);
    create(HKEY_LOCAL_MACHINE, "Software\\Classes\\http\\shell\\open\\command");
    // Spelled differently from the machine's key on purpose: the merged view must still treat the
    // two as one.
    const RegKey cu = create(HKEY_CURRENT_USER, "Software\\Classes\\.MP3");
    ASSERT_EQ(reg.setString(cu, "", "cu.mp3"), ERROR_SUCCESS);
    create(HKEY_CURRENT_USER, "Software\\Classes\\.html");

    RegKey mp3;
    ASSERT_EQ(reg.openKey(HKEY_CLASSES_ROOT, ".mp3", mp3), ERROR_SUCCESS);
    EXPECT_EQ(reg.readString(mp3, ""), "cu.mp3");                  // the user's wins
    EXPECT_EQ(reg.readString(mp3, "Content Type"), "audio/mpeg");  // the machine's shows through
    RegKey k;
    EXPECT_EQ(reg.openKey(HKEY_CLASSES_ROOT, "HTTP\\shell\\open\\command", k), ERROR_SUCCESS);

    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; reg.enumKey(HKEY_CLASSES_ROOT, i, name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    // .mp3 exists in both hives but is listed once, in the user's spelling. The order ignores case
    // across the merged list.
    EXPECT_EQ(names, (std::vector<std::string>{".html", ".MP3", "http"}));
    std::uint32_t count = 0;
    while (reg.enumValue(mp3, count, name) == ERROR_SUCCESS)
        ++count;
    // The default value exists in both hives and counts once; Content Type is the second.
    EXPECT_EQ(count, 2u);

    // Writes go to the user's hive, also for a key that so far only the machine has.
    RegKey http;
    ASSERT_EQ(reg.openKey(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", http), ERROR_SUCCESS);
    ASSERT_EQ(reg.setString(http, "", "xdg-open \"%1\""), ERROR_SUCCESS);
    RegKey userHttp;
    ASSERT_EQ(reg.openKey(HKEY_CURRENT_USER, "Software\\Classes\\http\\shell\\open\\command", userHttp), ERROR_SUCCESS);
    EXPECT_EQ(reg.readString(userHttp, ""), "xdg-open \"%1\"");
    EXPECT_EQ(hive("HKLM.reg").find("xdg-open"), std::string::npos);

    // Deleting through the view removes it from both hives.
    ASSERT_EQ(reg.deleteValue(mp3, ""), ERROR_SUCCESS);
    // If only the user's copy were deleted, the machine's "lm.mp3" would show through here instead
    // of the fallback.
    EXPECT_EQ(reg.readString(mp3, "", "gone"), "gone");
    ASSERT_EQ(reg.deleteKey(HKEY_CLASSES_ROOT, ".mp3"), ERROR_SUCCESS);
    EXPECT_EQ(reg.openKey(HKEY_CLASSES_ROOT, ".mp3", k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg.openKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\.mp3", k), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AnsiCallsConvertCp949AtTheBoundary)
{
    // The conversion result is dereferenced unchecked, which is fine only for text that CP949 can
    // express, as the literals in this test are.
    const std::string music = *utf8ToCp949("가나다 음악");
    RegKey key;
    ASSERT_EQ(reg.createKeyAnsi(HKEY_CURRENT_USER, "Software\\" + *utf8ToCp949("음악"), key), ERROR_SUCCESS);
    // Text stored without a terminating zero (data length = text length).
    ASSERT_EQ(reg.setValueAnsi(key, *utf8ToCp949("폴더"), REG_SZ, music.data(), std::uint32_t(music.size())),
              ERROR_SUCCESS);
    // The file holds UTF-8 although the names and data came in as CP949.
    EXPECT_NE(hive().find("[HKEY_CURRENT_USER\\Software\\음악]\n\"폴더\"=\"가나다 음악\"\n"), std::string::npos)
        << hive();

    char buf[64];
    // Five Hangul syllables of two bytes and a space make 11 bytes, so the buffer size given is
    // one short of the text with its zero.
    std::uint32_t type = 0, size = std::uint32_t(music.size());  // CP949 needs 12 bytes, not 17
    EXPECT_EQ(reg.queryValueAnsi(key, *utf8ToCp949("폴더"), &type, buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, music.size() + 1);
    // size still holds the 12 that the failed call reported, which is enough for this one and fits
    // the 64-byte buffer.
    ASSERT_EQ(reg.queryValueAnsi(key, *utf8ToCp949("폴더"), &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(buf), music);
    EXPECT_EQ(reg.readString(key, "폴더"), "가나다 음악");

    std::string name;
    ASSERT_EQ(reg.enumKeyAnsi(create(HKEY_CURRENT_USER, "Software"), 0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, *utf8ToCp949("음악"));
    RegValue v;
    ASSERT_EQ(reg.enumValueAnsi(key, 0, name, &v), ERROR_SUCCESS);
    EXPECT_EQ(name, *utf8ToCp949("폴더"));
    // Enumeration gives the text without the terminating zero that queryValueAnsi counts.
    EXPECT_EQ(v.data, music);

    // Nothing is mangled on the way in or out.
    EXPECT_EQ(reg.setValueAnsi(key, "Bad", REG_SZ, "\xB0", 1), ERROR_INVALID_PARAMETER);
    // key is the output here and is used again below, so a failed open must leave it as it was.
    EXPECT_EQ(reg.openKeyAnsi(HKEY_CURRENT_USER, "\xFF", key), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(reg.setString(key, "Emoji", "\xF0\x9F\x8E\xB5"), ERROR_SUCCESS);
    size = sizeof buf;
    // The emoji is valid UTF-8 and can be stored, but CP949 has no character for it. The call
    // fails and does not hand out a substitute.
    EXPECT_EQ(reg.queryValueAnsi(key, "Emoji", &type, buf, &size), ERROR_NO_UNICODE_TRANSLATION);
    // These two bytes are a valid CP949 syllable but not valid UTF-8, which the calls without the
    // Ansi suffix require.
    EXPECT_EQ(reg.setString(key, "NotUtf8", "\xB0\xA1"), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, BatchWriteSetsEveryValueInOneRewriteOrNone)
{
    RegKey root = create(HKEY_CURRENT_USER, "Software");
    // A rewrite puts a new file in place of the old one while the old still exists, so the inode
    // changes with a rewrite and stays the same without one. A missing file gives 0.
    auto hiveInode = [&] {
        struct stat st {};
        return ::stat((folder / "HKCU.reg").c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t before = hiveInode();
    const std::string font = *utf8ToCp949("굴림");
    // Names and text are in CP949, as setValuesAnsi expects. The DWORD is raw little-endian data:
    // 0x14 is 20.
    std::vector<RegNamedValue> values = {
        {"SKIN", {REG_SZ, "default"}},
        {*utf8ToCp949("글꼴"), {REG_SZ, font}},
        {"FPS", {REG_DWORD, "\x14\x00\x00\x00"s}},
    };
    // The subkey does not exist yet; the call creates it together with its values.
    ASSERT_EQ(reg.setValuesAnsi(root, "lumeo", values), ERROR_SUCCESS);
    const ino_t once = hiveInode();
    EXPECT_NE(once, before);  // the key and three values: one new file, renamed in place
    RegKey key;
    ASSERT_EQ(reg.openKey(HKEY_CURRENT_USER, "Software\\lumeo", key), ERROR_SUCCESS);
    EXPECT_EQ(reg.readString(key, "글꼴"), "굴림");
    EXPECT_EQ(reg.readDword(key, "fps"), 20u);

    // Unchanged values write nothing; one bad value or name leaves every value as it was.
    ASSERT_EQ(reg.setValuesAnsi(root, "lumeo", values), ERROR_SUCCESS);
    EXPECT_EQ(hiveInode(), once);
    // The three faults are a DWORD of one byte, text that is not valid CP949, and a line break in
    // a name.
    for (const RegNamedValue& bad : {RegNamedValue{"FPS", {REG_DWORD, "\x01"s}}, RegNamedValue{"SKIN", {REG_SZ, "\xFF"}},
                                     RegNamedValue{"A\nB", {REG_SZ, "x"}}}) {
        // The good value comes first, so a batch applied step by step would already have changed
        // SKIN to "other" when the bad one is met.
        std::vector<RegNamedValue> batch = {{"SKIN", {REG_SZ, "other"}}, bad};
        EXPECT_EQ(reg.setValuesAnsi(root, "lumeo", batch), ERROR_INVALID_PARAMETER) << bad.name;
    }
    EXPECT_EQ(reg.readString(key, "SKIN"), "default");
    EXPECT_EQ(hiveInode(), once);
}

TEST_F(RegistryTest, ReadsHandWrittenHivesAndRefusesBrokenOnes)
{
    ASSERT_TRUE(fs::create_directories(folder));
    // Puts together what an edited file may contain: a byte order mark, CRLF line ends, a comment,
    // hex data continued after a backslash, capital hex digits and a default value after named
    // ones.
    writeFile(folder / "HKCU.reg",
              "\xEF\xBB\xBFREGEDIT4\r\n\r\n; a comment\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n"
              "\"Bin\"=hex:01,02,\\\r\n  03,04\r\n\"N\"=dword:0000FFFF\r\n@=\"d\"\r\n");
    RegKey x;
    // reg was constructed before this file existed, so it must read what is on disk now.
    ASSERT_EQ(reg.openKey(HKEY_CURRENT_USER, "Software\\X", x), ERROR_SUCCESS);
    RegValue v;
    ASSERT_EQ(reg.getValue(x, "Bin", v), ERROR_SUCCESS);
    EXPECT_EQ(v.data, "\x01\x02\x03\x04");
    EXPECT_EQ(reg.readDword(x, "N"), 0xFFFFu);
    EXPECT_EQ(reg.readString(x, ""), "d");

    // Builds a path of 600 nested keys, which the reader must refuse as broken.
    std::string tooDeep = "REGEDIT4\n\n[HKEY_CURRENT_USER";
    for (int i = 0; i < 600; ++i)
        tooDeep += "\\k";
    tooDeep += "]\n";
    // The cases without a remark are, in order: an unclosed string, an unknown escape, nine digits
    // in a dword, a hex byte of one digit, an empty key name between two backslashes, and a zero
    // byte inside a string. That last one needs the s suffix, or the text would end at the zero.
    const std::string broken[] = {
        "[HKEY_CURRENT_USER\\Software]\n",                         // no header
        "REGEDIT4\n\n\"A\"=\"before any key\"\n",                  // value outside a key
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n",            // another hive's key
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"A\"=\"open\n",
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"A\"=\"bad \\q escape\"\n",
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"A\"=dword:123456789\n",
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"A\"=hex:1,02\n",
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\\\Software]\n",
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"A\"=\"nul\0inside\"\n"s,
        tooDeep,
    };
    for (const std::string& text : broken) {
        SCOPED_TRACE(text);
        // The same store is used for every case, so it must notice each time that the file has
        // changed.
        writeFile(folder / "HKCU.reg", text);
        RegKey k;
        EXPECT_EQ(reg.openKey(HKEY_CURRENT_USER, "Software", k), ERROR_BADDB);
        EXPECT_EQ(reg.createKey(HKEY_CURRENT_USER, "Software\\New", k), ERROR_BADDB);
        EXPECT_EQ(reg.setDword(HKEY_CURRENT_USER, "v", 1), ERROR_BADDB);
        EXPECT_EQ(hive(), text);  // never overwritten
        // The other hive works on.
        EXPECT_EQ(reg.setDword(HKEY_LOCAL_MACHINE, "v", 1), ERROR_SUCCESS);
    }
    std::string deepPath = "k";
    for (int i = 0; i < 600; ++i)
        deepPath += "\\k";
    RegKey k;
    // Creating such a deep key is refused as well, so this call cannot write a hive that the
    // reader would then reject.
    EXPECT_EQ(reg.createKey(HKEY_LOCAL_MACHINE, deepPath, k), ERROR_INVALID_PARAMETER);

    writeFile(folder / "HKCU.reg", "");  // an empty file is an empty hive
    EXPECT_EQ(reg.setDword(HKEY_CURRENT_USER, "v", 1), ERROR_SUCCESS);
    EXPECT_EQ(Registry(folder).readDword(HKEY_CURRENT_USER, "v"), 1u);
}

TEST_F(RegistryTest, StandardStoreFollowsTavenoraHome)
{
    // Set before the first use of standard() in this test, because the folder is taken from this
    // variable. It leads to the same folder as the fixture's store.
    tn::testkit::ScopedEnv home("TAVENORA_HOME", tmp.path().string());
    Registry& std1 = Registry::standard();
    EXPECT_EQ(std1.folder(), tmp / "registry");
    EXPECT_EQ(&Registry::standard(), &std1);
    ASSERT_EQ(std1.setDword(HKEY_CURRENT_USER, "Seen", 3), ERROR_SUCCESS);
    EXPECT_EQ(reg.readDword(HKEY_CURRENT_USER, "Seen"), 3u);  // another store on the same files
}

// ---- Several writers -----------------------------------------------------------------------

pid_t spawnWriter(const std::vector<std::string>& args)
{
    std::vector<std::string> all{TN_REGISTRY_WRITER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so all must not be changed from here until the spawn is
    // done.
    for (auto& a : all)
        argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// Turns a child's end into one number: its exit code, 128 plus the signal if it was killed, or -1
// if it could not be waited for. It also collects the child, so it works once per pid.
int waitExit(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // Without extra options waitpid reports only children that have ended, so one that did not
    // exit must have been killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(RegistryTest, ConcurrentWritersInProcessesAndThreadsLoseNothing)
{
    constexpr int kPerChild = 1000, kPerThread = 200;
    const pid_t a = spawnWriter({folder.string(), "distinct", "A", std::to_string(kPerChild)});
    const pid_t b = spawnWriter({folder.string(), "distinct", "B", std::to_string(kPerChild)});
    // Two threads of this process, each with its own store on the same files.
    std::vector<std::thread> threads;
    // One counter per thread, sized beforehand, so the threads never write to the same element and
    // need no lock.
    std::vector<int> failures(2, 0);
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            Registry own(folder);
            RegKey key;
            // All four writers may try to create this key at the same moment, and each must get
            // it.
            if (own.createKey(HKEY_CURRENT_USER, "Software\\Stress", key) != ERROR_SUCCESS)
                ++failures[t];
            for (int i = 0; i < kPerThread; ++i)
                if (own.setDword(key, "T" + std::to_string(t) + "-" + std::to_string(i), std::uint32_t(i)) !=
                    ERROR_SUCCESS)
                    ++failures[t];
        });
    for (auto& th : threads)
        th.join();
    // The hive is read only after the threads are joined and both children have ended with 0, so a
    // missing value below is a lost write and not a late one.
    EXPECT_EQ(waitExit(a), 0);
    EXPECT_EQ(waitExit(b), 0);
    EXPECT_EQ(failures, std::vector<int>(2, 0));

    Registry fresh(folder);
    RegKey key;
    ASSERT_EQ(fresh.openKey(HKEY_CURRENT_USER, "Software\\Stress", key), ERROR_SUCCESS);
    int missing = 0;
    for (const auto& [tag, count] : {std::pair{"A"s, kPerChild}, {"B"s, kPerChild}, {"T0"s, kPerThread},
                                     {"T1"s, kPerThread}})
        for (int i = 0; i < count; ++i)
            if (fresh.readDword(key, tag + "-" + std::to_string(i), ~0u) != std::uint32_t(i))
                ++missing;
    EXPECT_EQ(missing, 0);
    std::string name;
    // 2 * (1000 + 200) = 2400 values, so index 2400 must be the first one past the end. This
    // catches extra entries, which the loop above cannot see.
    EXPECT_EQ(fresh.enumValue(key, 2 * (kPerChild + kPerThread), name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, WriterKilledMidWriteLeavesAWholeHive)
{
    std::mt19937 rng(std::random_device{}());
    RegKey crash;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Written before the child starts, so it must survive all the child's rewrites of the same
        // hive. From the second round on, it also shows that the writer killed before left nothing
        // behind that blocks the next one.
        ASSERT_EQ(reg.setDword(HKEY_CURRENT_USER, "Round", std::uint32_t(round)), ERROR_SUCCESS);
        const pid_t child = spawnWriter({folder.string(), "loop"});
        ASSERT_GT(child, 0);
        // Wait (bounded) until the child has written a few times this round, then kill it at an
        // arbitrary point of its loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        RegValue v;
        bool writing = false;
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            // The key is missing until the child creates it, and its first payload starts with
            // "0:". Any other start means that at least a second write has been stored.
            writing = reg.openKey(HKEY_CURRENT_USER, "Software\\Crash", crash) == ERROR_SUCCESS &&
                      reg.getValue(crash, "Payload", v) == ERROR_SUCCESS && v.data.rfind("0:", 0) != 0;
            if (!writing)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!writing) {
            ::kill(child, SIGKILL);
            // FAIL leaves the test at once, so the child is killed and collected first; otherwise
            // it would go on writing.
            waitExit(child);
            FAIL() << "the writer never wrote";
        }
        // A random delay below 20 milliseconds moves the kill to a different point of the write
        // from round to round.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        ::kill(child, SIGKILL);
        EXPECT_EQ(waitExit(child), 128 + SIGKILL);

        // A new store has nothing in memory, so it shows what the killed writer left on disk.
        Registry after(folder);
        ASSERT_EQ(after.getValue(crash, "Payload", v), ERROR_SUCCESS);
        const auto colon = v.data.find(':');
        ASSERT_NE(colon, std::string::npos);
        const unsigned n = unsigned(std::stoul(v.data.substr(0, colon)));
        // The number before the colon determines the whole rest: 28 gives 28 % 26 = 2, so 20000
        // times "c". A cut payload or a mix of two writes would not match.
        EXPECT_EQ(v.data.substr(colon + 1), std::string(20000, char('a' + n % 26)));
        EXPECT_EQ(after.readDword(HKEY_CURRENT_USER, "Round"), std::uint32_t(round));
        // Without this, the next round would find the old payload and take it for a sign that its
        // own child is already writing.
        ASSERT_EQ(after.deleteKey(HKEY_CURRENT_USER, "Software\\Crash"), ERROR_SUCCESS);
    }
}

}  // namespace
