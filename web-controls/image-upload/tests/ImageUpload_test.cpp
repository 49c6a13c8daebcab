// The upload flow against devservice's upload scripts on loopback (which record every byte
// they get and answer as each case asks), with the dialog answered by the test.

#include "devservice/DevService.h"
#include "devservice/Multipart.h"
#include "platform/Text.h"
#include "shell/Utility.h"
#include "tools/testkit/Loopback.h"
#include "tools/testkit/TestKit.h"
#include "web-controls/image-upload/CImageUploadSession.h"
#include "web-controls/image-upload/CTNImageUploadCtrl.h"
#include "platform/picture/tests/TestPictures.h"

#include <gtest/gtest.h>

namespace tn::webctl {
namespace {

using namespace platform::picture::testing;
using devservice::UploadReply;

// Answers the open-file dialog with one file (or cancels), and remembers the filters.
class FileAnswer : public platform::DialogProvider {
public:
    std::optional<std::filesystem::path> file;
    std::vector<platform::FileFilter> filters;
    // Counts the dialogs, so a test can tell that one upload asks once, however many renditions it
    // sends.
    int asked = 0;
    std::optional<std::filesystem::path> pickFolder(platform::WindowHandle, const std::string&,
                                                    const std::filesystem::path&) override
    {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> pickOpenFile(platform::WindowHandle, const std::vector<platform::FileFilter>& f,
                                                      size_t) override
    {
        ++asked;
        filters = f;
        return file;
    }
};

class ImageUpload : public ::testing::Test {
protected:
    // Declaration order matters: tmpEnv reads temp's path and so has to come after it. The members
    // outlive the destructor's body, so the folder still exists when that body checks that it is
    // empty.
    testkit::TempDir dir{"image-upload"};
    testkit::TempDir temp{"image-upload-tmp"};
    // Points temporary files at a folder of the test's own, where leftovers can be seen.
    testkit::ScopedEnv tmpEnv{"TMPDIR", temp.path().string()};
    devservice::DevService service;
    std::shared_ptr<FileAnswer> answer = std::make_shared<FileAnswer>();

    void SetUp() override
    {
        InitTextScrambler();
        ASSERT_TRUE(service.start());
        platform::setDialogProvider(answer);
    }
    ~ImageUpload() override
    {
        // Takes the test's answers out again, so a later test does not get this one's file.
        platform::setDialogProvider(nullptr);
        // No rendition and no folder of one is left behind, whatever happened.
        EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    }
    UploadTarget target(uint32_t receiveMs = 30000) const
    {
        // The fields are the host, the port, five seconds to connect, and the receive time-out,
        // which a case shortens when it expects silence.
        return {"127.0.0.1", service.port(), 5000, receiveMs};
    }
    std::filesystem::path picture(int w, int h, const std::string& name = "p.bmp")
    {
        testkit::writeFile(dir / name, bmpFile(w, h, [w](int x, int) { return x < w / 2 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; }));
        return dir / name;
    }
    int upload(const std::string& id, int32_t seq, int mode, uint32_t receiveMs = 30000)
    {
        // A new session for each upload, so nothing carries over from one case to the next.
        CImageUploadSession session(0, target(receiveMs));
        return session.RunImageUpload(id, seq, mode);
    }
};

TEST_F(ImageUpload, SendsByteExactMultipartRequests)
{
    answer->file = picture(60, 40);
    ASSERT_EQ(upload("club7", 3, 2), 1);
    const auto uploads = service.uploads().uploads();
    ASSERT_EQ(uploads.size(), 3u);
    const auto& u = uploads[0];
    // The JPEG is taken from what the service received, so the comparison below checks the framing
    // and the stated sizes around it. The picture data itself is checked here just by its
    // signature.
    const std::string jpeg = u.file;
    // The query field holds the rendition's kind, 1 for the first. FileInfo joins the id, the
    // sequence number, the JPEG's size and the source picture's width and height with |xoq|.
    const std::string bodyHead =
        "--18364918273913\r\n"
        "Content-Disposition: form-data; name=query\r\n"
        "\r\n"
        "1\r\n"
        "--18364918273913\r\n"
        "Content-Disposition: form-data; name=FileInfo\r\n"
        "\r\n"
        "club7|xoq|3|xoq|" + std::to_string(jpeg.size()) + "|xoq|60|xoq|40\r\n"
        "--18364918273913\r\n"
        "Content-Disposition: form-data; name=FileName; filename=anything\r\n"
        "Content-type: file\r\n"
        "\r\n";
    const std::string tail = "\r\n--18364918273913--";
    // CRLF, two dashes, the 14 digits of the boundary and two more dashes: 2 + 2 + 14 + 2 = 20,
    // the figure that goes into the Content-Length below.
    ASSERT_EQ(tail.size(), 20u);
    EXPECT_EQ(u.body, bodyHead + jpeg + tail);
    // The head is compared whole, so an added, missing or reordered header fails the test. The
    // Content-Length has to cover the part headers, the JPEG and the closing boundary.
    EXPECT_EQ(u.head, "POST /brelio/CFilevaneIO.cgi HTTP/1.1\r\n"
                      "Host: 127.0.0.1\r\n"
                      "Content-Type: multipart/form-data; boundary=18364918273913\r\n"
                      "Content-Length: " + std::to_string(bodyHead.size() + jpeg.size() + 20) + "\r\n"
                      "\r\n");
    // These are the first bytes of a JPEG: the start-of-image marker and the lead byte of the next
    // one.
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(answer->asked, 1);
    ASSERT_EQ(answer->filters.size(), 4u);
    EXPECT_EQ(answer->filters[0].label, "All(*.jpg;*.gif;*.bmp)");
    EXPECT_EQ(answer->filters[0].patterns, "*.jpg;*.gif;*.bmp");
    EXPECT_EQ(answer->filters[3].label, "BMP Files(*.bmp)");
}

TEST_F(ImageUpload, EachModeSendsItsRenditions)
{
    answer->file = picture(300, 200);
    struct Upload {
        int kind;
        int w, h;  // the rendition's size
    };
    struct Case {
        int mode;
        int32_t seq;
        std::string script;
        std::vector<Upload> uploads;
    };
    // In mode 1 the sequence number picks the renditions: negative sends kinds 1, 4 and 2, zero
    // sends 5, 6 and 2, and a positive one just 5 and 6. Mode 2 sends 1, 2 and 3 here with a
    // negative number too. The 300 x 200 source is small enough for the first rendition to keep
    // its size.
    const std::vector<Case> cases = {
        {1, -1, "/brelio/CFileIO.cgi", {{1, 300, 200}, {4, 100, 100}, {2, 80, 80}}},
        {1, 0, "/brelio/CFileIO.cgi", {{5, 300, 200}, {6, 100, 100}, {2, 80, 80}}},
        {1, 3, "/brelio/CFileIO.cgi", {{5, 300, 200}, {6, 100, 100}}},
        {2, -5, "/brelio/CFilevaneIO.cgi", {{1, 300, 200}, {2, 200, 150}, {3, 78, 58}}},
    };
    // The service's list grows over the cases, so seen marks where the current case's uploads
    // begin.
    size_t seen = 0;
    const std::string id = *platform::utf8ToCp949("사용자");  // ids travel in CP949
    for (const auto& c : cases) {
        const std::string what = "mode " + std::to_string(c.mode) + " seq " + std::to_string(c.seq);
        ASSERT_EQ(upload(id, c.seq, c.mode), 1) << what;
        const auto uploads = service.uploads().uploads();
        ASSERT_EQ(uploads.size(), seen + c.uploads.size()) << what;
        for (size_t i = 0; i < c.uploads.size(); ++i) {
            const auto& u = uploads[seen + i];
            EXPECT_EQ(u.script, c.script) << what;
            EXPECT_EQ(u.query, std::to_string(c.uploads[i].kind)) << what;
            // Mode 1 with a negative number leaves the field out together with its separator; mode
            // 2 sends even a negative number.
            const std::string seqField = c.mode == 1 && c.seq < 0 ? "" : std::to_string(c.seq) + "|xoq|";
            // The last two fields are the source's 300 and 200 for each rendition, not the
            // rendition's own size.
            EXPECT_EQ(u.fileInfo, id + "|xoq|" + seqField + std::to_string(u.file.size()) + "|xoq|300|xoq|200") << what;
            const auto jpeg = readJpeg(u.file);
            ASSERT_TRUE(jpeg) << what;
            EXPECT_EQ(jpeg->width, c.uploads[i].w) << what << " kind " << c.uploads[i].kind;
            EXPECT_EQ(jpeg->height, c.uploads[i].h) << what << " kind " << c.uploads[i].kind;
        }
        seen = uploads.size();
    }
}

TEST(FirstRendition, KeepsSmallPicturesAndShrinksLargeOnesToAboutHalfAMegabyte)
{
    struct Case {
        int w, h, outW, outH;
    };
    // The limit is on bytes, not on sides. 924 x 924 has 924 rows of 2,772 bytes, 2,561,328 in
    // all, and stays; 925 x 925 has 925 rows of 2,776, 2,567,800 in all, and shrinks to 923.
    // 100000 x 1 is very wide but has just 300,000 bytes, so it stays as it is.
    for (const Case& c : {Case{924, 924, 924, 924}, Case{925, 925, 923, 923}, Case{1000, 1000, 923, 923},
                          Case{4000, 3000, 1066, 799}, Case{1, 1, 1, 1}, Case{100000, 1, 100000, 1}}) {
        // The row length is 24 bits a pixel rounded up to whole 32-bit words: 925 pixels give
        // 22,200 bits, 694 words, 2,776 bytes. The pixels stay empty because the calculation needs
        // just the dimensions and the byte count.
        const auto dib = Dib{c.w, c.h, (size_t(24) * size_t(c.w) + 31) / 32 * 4, {}};
        const auto [w, h] = FirstRenditionSize(c.w, c.h, uint32_t(dib.byteSize()));
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
    }
}

TEST_F(ImageUpload, AnythingThatGoesWrongGivesStateZero)
{
    const auto good = picture(64, 48);
    testkit::writeFile(dir / "text.jpg", "this is no picture");
    struct Case {
        std::string what;
        std::string id;
        std::optional<std::filesystem::path> file;
        UploadReply reply;
        std::optional<UploadTarget> target;  // else the service
        size_t recorded;                     // uploads the service saw
    };
    // Nothing listens on this port, so the connection is refused at once instead of running into
    // the time-out.
    UploadTarget refused{"127.0.0.1", uint16_t(tn::testing::closedPort()), 5000, 30000};
    // With an empty host, Connect gives up before it resolves anything.
    UploadTarget nowhere{"", service.port(), 5000, 30000};
    // The id is written into a text field split by |xoq| inside a multipart body, so ids with a
    // line break, a NUL or the separator are turned down before anything is sent. The error reply
    // and the silent server record one upload, not three: the first rendition that fails ends the
    // run.
    const std::vector<Case> cases = {
        {"empty id", "", good, UploadReply::Ok, {}, 0},
        {"id of 260 bytes", std::string(260, 'i'), good, UploadReply::Ok, {}, 0},
        {"id with a line feed", "a\nb", good, UploadReply::Ok, {}, 0},
        {"id with a carriage return", "a\rb", good, UploadReply::Ok, {}, 0},
        {"id with NUL", std::string("a\0b", 3), good, UploadReply::Ok, {}, 0},
        {"id with the separator", "a|xoq|b", good, UploadReply::Ok, {}, 0},
        {"dialog cancelled", "user", std::nullopt, UploadReply::Ok, {}, 0},
        {"not a picture", "user", dir / "text.jpg", UploadReply::Ok, {}, 0},
        {"missing file", "user", dir / "gone.bmp", UploadReply::Ok, {}, 0},
        {"refused port", "user", good, UploadReply::Ok, refused, 0},
        {"no host", "user", good, UploadReply::Ok, nowhere, 0},
        {"error reply", "user", good, UploadReply::ServerError, {}, 1},
        {"closed after the head", "user", good, UploadReply::CloseAfterHead, {}, 0},
        {"silent server", "user", good, UploadReply::Hold, {}, 1},
    };
    for (const auto& c : cases) {
        const size_t before = service.uploads().uploads().size();
        service.uploads().setReply(c.reply);
        answer->file = c.file;
        // 300 ms keeps the silent server's case short; the other cases do not depend on the wait.
        CImageUploadSession session(0, c.target ? *c.target : target(300));
        EXPECT_EQ(session.RunImageUpload(c.id, -1, 1), 0) << c.what;
        // The service keeps its records from case to case, so the difference is what this case
        // added.
        EXPECT_EQ(service.uploads().uploads().size() - before, c.recorded) << c.what;
    }
    // The longest id that fits goes through.
    service.uploads().setReply(UploadReply::Ok);
    answer->file = good;
    // Together with the refused 260 bytes this fixes the limit at 259.
    EXPECT_EQ(upload(std::string(259, 'i'), 3, 1), 1);
}

TEST_F(ImageUpload, AWholeReplyOnAConnectionKeptOpenEndsTheWaitAtOnce)
{
    service.uploads().setReply(UploadReply::KeepOpen);
    answer->file = picture(64, 48);
    // A wait for the close would run into the five minutes and fail.
    EXPECT_EQ(upload("user", -1, 1, 300000), 1);
    EXPECT_EQ(service.uploads().uploads().size(), 3u);

    struct Case {
        std::string reply;
        bool closed;
        int status;
    };
    // A short body is incomplete whether or not the server has closed. Without a length, the close
    // decides between -1 and 201. The interim 100 is skipped and the 204 after it reported. A
    // chunked reply needs its zero chunk, so "OK" without one stays -1 even after the close.
    for (const Case& c : {Case{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK", false, 200},
                          Case{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nO", false, -1},
                          Case{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nO", true, -1},
                          Case{"HTTP/1.0 201 Created\r\n\r\nwhatever", false, -1},
                          Case{"HTTP/1.0 201 Created\r\n\r\nwhatever", true, 201},
                          Case{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", false, 204},
                          Case{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nOK\r\n0\r\n\r\n", false, 200},
                          Case{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nOK\r\n", true, -1},
                          Case{"garbage\r\n\r\n", true, -1}, Case{"", true, -1}})
        EXPECT_EQ(WholeReplyStatus(c.reply, c.closed), c.status) << c.reply;
}

TEST_F(ImageUpload, TheControlAnswersOneForAWholeUploadAndRefusesIdsWithoutCp949)
{
    // Static, so that it outlasts the control made with it.
    static ComModule module("image-upload-tests");
    answer->file = picture(120, 90);
    auto control = makeObject<CTNImageUploadCtrl>(module);
    // Sends the control to the loopback service instead of the host the service endpoints name.
    control->setTarget(target());
    VARIANT_BOOL state = VARIANT_FALSE;
    EXPECT_EQ(control->BrelioPLImageUpload(u"user", 3, &state), S_OK);
    EXPECT_EQ(int(state), 1);  // 1, not -1
    const auto uploads = service.uploads().uploads();
    // A positive sequence number in a playlist upload gives two renditions, kinds 5 and 6.
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].query, "5");
    EXPECT_EQ(uploads[1].query, "6");

    // This emoji has no CP949 form, so the id cannot be sent. The call still succeeds, and state
    // has to go from the 1 of the upload before back to 0.
    EXPECT_EQ(control->BrelioImageUpload(u"\U0001F600", &state), S_OK);
    EXPECT_EQ(state, VARIANT_FALSE);
    EXPECT_EQ(control->FilevaneImageUpload(BStrArg(), 1, &state), S_OK);
    EXPECT_EQ(state, VARIANT_FALSE);
    // Without a place for the result the call itself fails, unlike a refused id.
    EXPECT_EQ(control->BrelioImageUpload(u"user", nullptr), E_POINTER);
    // Still the two uploads from the start: none of the refused calls reached the service.
    EXPECT_EQ(service.uploads().uploads().size(), 2u);
}

}  // namespace
}  // namespace tn::webctl
