// The error-log script: what it records of each report, and the reports' own end of form.

#include "devservice/DevService.h"
#include "devservice/Multipart.h"
#include "devservice/tests/RawHttp.h"

#include <gtest/gtest.h>

namespace tn::devservice {
namespace {

using testing::Exchange;
using testing::Get;

class ErrorReportsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.start()); }
    std::string post(const std::string& head, const std::string& body, const std::string& length) {
        return Exchange("127.0.0.1", service.port(),
                        "POST /MakeLogIns.php HTTP/1.0\r\n" + head + "Content-Length: " + length + "\r\n\r\n" + body);
    }
    DevService service;
};

TEST_F(ErrorReportsTest, RecordsEachReportWithItsHeadersAndFields) {
    const std::string body =
        std::string("--18364918273913\r\nContent-Disposition: form-data; name=ERRORCODE\r\n\r\nffffffff\r\n"
                    "--18364918273913\r\nContent-Disposition: form-data; name=\"LOGCONTENT\"\r\n\r\nline 1\r\nline 2\r\n"
                    "--18364918273913") +
        '\0';
    const std::string reply = post("Content-Type: multipart/form-data; boundary=18364918273913\r\nX-Extra:  v \r\n", body,
                                   std::to_string(body.size()));
    EXPECT_EQ(0u, reply.rfind("HTTP/1.0 200", 0)) << reply;
    const auto reports = service.errorReports().reports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(body, reports[0].body);
    EXPECT_EQ("ffffffff", reports[0].field("ERRORCODE"));
    EXPECT_EQ("line 1\r\nline 2", reports[0].field("LOGCONTENT"));
    EXPECT_FALSE(reports[0].field("OSINFO"));
    ASSERT_EQ(3u, reports[0].headers.size());
    EXPECT_EQ(std::make_pair(std::string("X-Extra"), std::string("v")), reports[0].headers[1]);

    // A GET of the script is no report; a body that is not a form is one without fields.
    EXPECT_EQ(405, Get("127.0.0.1", service.port(), "/MakeLogIns.php").status);
    EXPECT_EQ(0u, post("", "plain", "5").rfind("HTTP/1.0 200", 0));
    ASSERT_EQ(2u, service.errorReports().reports().size());
    EXPECT_TRUE(service.errorReports().reports()[1].fields.empty());

    // Bodies beyond the cap, or of no stated length, are not read.
    EXPECT_EQ(0u, post("", "", "99999999999").rfind("HTTP/1.0 413", 0));
    EXPECT_EQ(0u, post("", "x1", "x1").rfind("HTTP/1.0 411", 0));
    EXPECT_EQ(2u, service.errorReports().reports().size());
}

TEST(Multipart, TheReportsLastDelimiterClosesTheForm) {
    const std::string field = "--b\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n";
    for (const std::string& end : {std::string("--b"), std::string("--b\0", 4), std::string("--b--\r\n")}) {
        const auto parts = ParseMultipart(field + end, "b");
        ASSERT_TRUE(parts) << end;
        ASSERT_EQ(1u, parts->size());
        EXPECT_EQ("a", (*parts)[0].name);
        EXPECT_EQ("1", (*parts)[0].data);
    }
    // Anything else after it is no end.
    for (const std::string& end : {std::string("--b\0\0", 5), std::string("--bx"), std::string("--b\r")})
        EXPECT_FALSE(ParseMultipart(field + end, "b")) << end;
}

}  // namespace
}  // namespace tn::devservice
