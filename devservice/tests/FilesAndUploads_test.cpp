// The files folder with its test modes, the multipart parser, and the upload scripts with
// each reply a test can ask for.

#include <gtest/gtest.h>

#include <filesystem>

#include "devservice/DevService.h"
#include "devservice/Multipart.h"
#include "devservice/tests/RawHttp.h"
#include "shell/Utility.h"
#include "tools/testkit/TestKit.h"

namespace tn::devservice {
namespace {

using testing::Exchange;
using testing::Get;

// Gives each test a service over a small folder tree. The tree has a file and a link that must
// stay out of reach, so the tests can tell serving the folder from serving the disk.
class FilesAndUploads : public ::testing::Test {
protected:
    void SetUp() override {
        InitTextScrambler();
        std::filesystem::create_directories(dir / "files" / "sub");
        data = std::string(10000, 'd');
        testkit::writeFile(dir / "files" / "sub" / "a b.bin", data);
        // Lies next to the served folder, not in it; the link made below leads to it from inside.
        testkit::writeFile(dir / "secret.txt", "outside");
        std::filesystem::create_symlink(dir / "secret.txt", dir / "files" / "link.txt");
        service.files().setFolder(dir / "files");
        ASSERT_TRUE(service.start());
    }
    testing::RawReply get(const std::string& target) { return Get("127.0.0.1", service.port(), target); }
    // Sends a whole POST with the true body length and returns the raw reply, which is empty when
    // the server closes without one.
    std::string post(const std::string& path, const std::string& body, const std::string& type) {
        return Exchange("127.0.0.1", service.port(),
                        "POST " + path + " HTTP/1.1\r\nHost: upload.tavenora.example\r\nContent-Type: " + type +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    // Declared before the service and so destroyed after it: the folder object outlives the server
    // that reads from it.
    testkit::TempDir dir{"devservice-files"};
    std::string data;
    DevService service;
};

TEST_F(FilesAndUploads, ServesTheFolderInEachModeAndNothingOutsideIt) {
    // `length` tells whether the reply's head must hold a Content-Length line; its value is not
    // compared here.
    struct Case {
        std::string target;
        int status;
        std::string body;
        bool length;
    };
    // The data is 10000 bytes, so "cut" without a position stops at half, 5000, and with at=10
    // after 10 bytes. Both still announce a length, which lets a client notice the loss. A path
    // with ".." is served as long as it ends inside the folder; one that leaves it, plainly,
    // percent-encoded or through the link, gets the same 404 as a missing file or a directory.
    const std::vector<Case> cases = {
        {"/sub/a%20b.bin", 200, data, true},
        {"/sub/a%20b.bin?mode=trickle&piece=3000&pause=1", 200, data, true},
        {"/sub/a%20b.bin?mode=nolength", 200, data, false},
        {"/sub/a%20b.bin?mode=cut", 200, data.substr(0, 5000), true},
        {"/sub/a%20b.bin?mode=cut&at=10", 200, data.substr(0, 10), true},
        {"/sub/a%20b.bin?mode=404", 404, "not found\n", true},
        {"/sub/a%20b.bin?mode=500", 500, "server error\n", true},
        {"/sub/../sub/a%20b.bin", 200, data, true},
        {"/../secret.txt", 404, "not found\n", true},
        {"/sub/../../secret.txt", 404, "not found\n", true},
        {"/%2e%2e/secret.txt", 404, "not found\n", true},
        {"/link.txt", 404, "not found\n", true},
        {"/sub", 404, "not found\n", true},
        {"/missing.bin", 404, "not found\n", true},
    };
    for (const auto& c : cases) {
        const auto reply = get(c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_EQ(reply.body, c.body) << c.target;
        EXPECT_EQ(reply.head.find("Content-Length") != std::string::npos, c.length) << c.target;
    }
    // The line break in the expected text proves that "redirect" drops the query; without that,
    // the next request would be redirected again. "loop" keeps the query and so points at itself.
    // Get follows no redirect, so one request is enough for each.
    EXPECT_NE(get("/sub/a%20b.bin?mode=redirect").head.find("Location: /sub/a%20b.bin\r\n"), std::string::npos);
    EXPECT_NE(get("/sub/a%20b.bin?mode=loop").head.find("Location: /sub/a%20b.bin?mode=loop"), std::string::npos);
    // The scripts still answer first, and only the upload scripts take POSTs.
    EXPECT_EQ(get("/tavenora6.conf").status, 200);
    EXPECT_EQ(post("/sub/a%20b.bin", "x", "text/plain").rfind("HTTP/1.0 405", 0), 0u);
}

TEST(Multipart, ReadsFieldsAndRefusesBrokenBodies) {
    // The type matches in either letter case, and a quoted boundary may hold a blank. Another
    // content type gives an empty boundary even if it names one.
    EXPECT_EQ(MultipartBoundary("multipart/form-data; boundary=18364918273913"), "18364918273913");
    EXPECT_EQ(MultipartBoundary("Multipart/Form-Data;boundary=\"a b\""), "a b");
    EXPECT_EQ(MultipartBoundary("text/plain; boundary=x"), "");

    // Mixes quoted and unquoted names. The file's data holds a blank line and a "--" that is not
    // followed by the boundary, so a parser that stops at either would cut it short.
    const std::string body =
        "--B\r\nContent-Disposition: form-data; name=query\r\n\r\n1\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"FileInfo\"\r\n\r\nid|xoq|1\r\n"
        "--B\r\nContent-Disposition: form-data; name=FileName; filename=anything\r\nContent-type: file\r\n\r\n"
        "\xFF\xD8\r\n\r\n--\xFF\xD9\r\n--B--";
    const auto parts = ParseMultipart(body, "B");
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].name, "query");
    EXPECT_EQ((*parts)[0].data, "1");
    EXPECT_EQ((*parts)[1].name, "FileInfo");
    EXPECT_EQ((*parts)[2].fileName, "anything");
    EXPECT_EQ((*parts)[2].contentType, "file");
    // Only the line break directly before the delimiter is taken off; those inside the data stay.
    EXPECT_EQ((*parts)[2].data, "\xFF\xD8\r\n\r\n--\xFF\xD9");

    // In turn: an empty body, a part that is never closed, part headers without a blank line, and
    // a boundary other than the one asked for.
    for (const std::string& broken : {std::string(""), std::string("--B\r\nContent-Disposition: x\r\n\r\ndata"),
                                     std::string("--B\r\nno blank line\r\n--B--"), std::string("--C\r\n\r\nx\r\n--C--")})
        EXPECT_FALSE(ParseMultipart(broken, "B")) << broken;
    // A closing delimiter alone is a valid form with no parts, unlike the empty body above.
    EXPECT_EQ(ParseMultipart("--B--", "B")->size(), 0u);
}

TEST_F(FilesAndUploads, UploadScriptsRecordEachPostAndReplyAsAsked) {
    const std::string type = "multipart/form-data; boundary=18364918273913";
    const std::string body =
        "--18364918273913\r\nContent-Disposition: form-data; name=query\r\n\r\n3\r\n"
        "--18364918273913\r\nContent-Disposition: form-data; name=FileInfo\r\n\r\nclub7|xoq|3|xoq|4|xoq|9|xoq|9\r\n"
        "--18364918273913\r\nContent-Disposition: form-data; name=FileName; filename=anything\r\nContent-type: "
        "file\r\n\r\nJPEG\r\n--18364918273913--";
    service.uploads().setSaveFolder(dir.path());
    std::string reply = post(kFilevaneUploadScript, body, type);
    EXPECT_EQ(reply.rfind("HTTP/1.0 200", 0), 0u) << reply;
    // A body that cannot be parsed is answered with 400 but still recorded, as the malformed entry
    // checked below.
    reply = post(kLockerUploadScript, "not multipart", type);
    EXPECT_EQ(reply.rfind("HTTP/1.0 400", 0), 0u) << reply;
    // The reply can be changed while the server runs. The 500 is sent for a well-formed upload,
    // which is recorded all the same.
    service.uploads().setReply(UploadReply::ServerError);
    EXPECT_EQ(post(kLockerUploadScript, body, type).rfind("HTTP/1.0 500", 0), 0u);
    service.uploads().setReply(UploadReply::CloseAfterHead);
    EXPECT_EQ(post(kLockerUploadScript, body, type), "");

    const auto uploads = service.uploads().uploads();
    ASSERT_EQ(uploads.size(), 3u);  // the closed one never reached the script
    EXPECT_EQ(uploads[0].script, kFilevaneUploadScript);
    EXPECT_TRUE(uploads[0].wellFormed);
    EXPECT_EQ(uploads[0].query, "3");
    EXPECT_EQ(uploads[0].fileInfo, "club7|xoq|3|xoq|4|xoq|9|xoq|9");
    EXPECT_EQ(uploads[0].file, "JPEG");
    EXPECT_EQ(uploads[0].body, body);
    // The head is kept as received, request line included.
    EXPECT_EQ(uploads[0].head.rfind("POST /brelio/CFilevaneIO.cgi HTTP/1.1\r\n", 0), 0u);
    EXPECT_FALSE(uploads[1].wellFormed);
    // The first upload's picture is saved as 1.jpg, with just the bytes of its file part.
    EXPECT_EQ(testkit::readFile(dir / "1.jpg"), "JPEG");
    // One line per recorded upload, in order of arrival; the last number is the size of the file
    // part, 4 for "JPEG".
    EXPECT_EQ(get("/devservice/uploads").body,
              "/brelio/CFilevaneIO.cgi 3 club7|xoq|3|xoq|4|xoq|9|xoq|9 anything 4\n"
              "/brelio/CFileIO.cgi    0 malformed\n"
              "/brelio/CFileIO.cgi 3 club7|xoq|3|xoq|4|xoq|9|xoq|9 anything 4\n");
    EXPECT_EQ(ParseUploadReply("keep"), UploadReply::KeepOpen);
    EXPECT_FALSE(ParseUploadReply("later"));
}

}  // namespace
}  // namespace tn::devservice
