/*
 * Checks the XML loader from the outside, through each way of loading: text, bytes, a file and an
 * address. A test loads a document, then reads it through the Nodes reached from the root, or
 * reads the line and reason left by a failed load. One Document often serves several loads in a
 * row, so the tests also cover that a load replaces the one before. Tests that touch the network
 * talk to a scripted server on the loopback address, whose recorded requests show what was
 * fetched.
 */
#include "platform/xml/Xml.h"

#include "platform/Text.h"
#include "tools/testkit/Loopback.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

using namespace tn::platform;
using namespace tn::platform::xml;
using tn::testing::closedPort;
using tn::testing::ScriptedServer;

namespace {

// Keeps only the element children, in document order; the whitespace between tags comes back as
// text nodes and would otherwise shift the indexes the tests use.
std::vector<Node> elements(const Node& n)
{
    std::vector<Node> out;
    for (const auto& c : n.children())
        if (c.kind() == NodeKind::Element)
            out.push_back(c);
    return out;
}

}  // namespace

TEST(Xml, ReadsNodesInOrderWithTheirKindsAttributesAndText)
{
    Document doc;
    ASSERT_TRUE(doc.loadText(std::string_view(R"(<?xml version="1.0"?>
<tnskin version="1">
  <!-- a comment -->
  <window name="" title="제목" Width="300"><frame/></window>
  <Window name="other"/>
  <![CDATA[<raw>]]>
  <?target data?>
  text &amp; &#x41;
</tnskin>)")))
        << doc.error().reason;
    const Node root = doc.root();
    EXPECT_EQ(root.name(), "tnskin");
    EXPECT_EQ(root.line(), 2);

    // Line breaks and indentation between the children are text nodes too, so text is left out
    // before the order of the other kinds is compared.
    std::vector<NodeKind> kinds;
    for (const auto& c : root.children())
        if (c.kind() != NodeKind::Text)
            kinds.push_back(c.kind());
    EXPECT_EQ(kinds, (std::vector<NodeKind>{NodeKind::Comment, NodeKind::Element, NodeKind::Element, NodeKind::CData,
                                            NodeKind::ProcessingInstruction}));

    const auto windows = elements(root);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].name(), "window");
    EXPECT_EQ(windows[1].name(), "Window");  // names keep their case
    // An attribute that is present but empty gives an empty string, not nullopt; callers can tell
    // the two apart.
    EXPECT_EQ(windows[0].attribute("name"), std::string());
    EXPECT_EQ(windows[0].attribute("title"), "제목");
    EXPECT_EQ(windows[0].attribute("width"), std::nullopt);  // attribute names are exact
    EXPECT_EQ(windows[0].attribute("Width"), "300");
    EXPECT_EQ(windows[1].attribute("title"), std::nullopt);
    EXPECT_EQ(windows[0].attributes(), (std::vector<std::pair<std::string, std::string>>{
                                           {"name", ""}, {"title", "제목"}, {"Width", "300"}}));
    // The predefined entity and the character reference need no declaration, so they are resolved
    // even though declared entities are refused: "&amp;" gives "&" and "&#x41;" gives "A".
    EXPECT_NE(root.text().find("text & A"), std::string::npos);
    EXPECT_NE(root.text().find("<raw>"), std::string::npos);
}

TEST(Xml, AFailedLoadGivesLineAndReason)
{
    Document doc;
    EXPECT_FALSE(doc.loadText(std::string_view("<a>\n  <b>\n</a>")));
    EXPECT_EQ(doc.error().line, 3);
    EXPECT_NE(doc.error().reason.find("mismatch"), std::string::npos) << doc.error().reason;
    EXPECT_FALSE(doc.root());

    // In turn: no input, no element at all, a second root element, a reference to an undeclared
    // entity, and a repeated attribute.
    for (const char* bad : {"", "plain text", "<a></a><b/>", "<a>&nope;</a>", "<a b='1' b='2'/>"}) {
        EXPECT_FALSE(doc.loadText(std::string_view(bad))) << bad;
        EXPECT_FALSE(doc.error().reason.empty()) << bad;
    }
    EXPECT_FALSE(doc.loadFile("/no/such/file.xml"));
    // Nothing was parsed, so the line has to be 0 even though this Document has just been through
    // parse errors.
    EXPECT_EQ(doc.error().line, 0);
}

TEST(Xml, ReadsADocumentInItsDeclaredEncoding)
{
    tn::testkit::TempDir dir("xml");
    const auto korean = utf8ToCp949("<?xml version=\"1.0\" encoding=\"euc-kr\"?><setup productName=\"타베노라\"/>");
    // The conversion yields a result that can be absent, so it is checked before it is
    // dereferenced.
    ASSERT_TRUE(korean);
    tn::testkit::writeFile(dir / "setup.xml", *korean);
    Document doc;
    // A plain path without a scheme makes load() read a file; the encoding then comes from the
    // declaration inside it.
    ASSERT_TRUE(doc.load((dir / "setup.xml").string())) << doc.error().reason;
    EXPECT_EQ(doc.root().attribute("productName"), "타베노라");

    // A text is already Unicode, whatever its declaration says.
    ASSERT_TRUE(doc.loadText(std::u16string_view(u"<?xml version=\"1.0\" encoding=\"euc-kr\"?><s n=\"한\"/>")));
    // Had the declared euc-kr been applied to text that is already decoded, this name would come
    // out wrong or the load would fail.
    EXPECT_EQ(doc.root().attribute("n"), "한");
}

TEST(Xml, ReadsBytesInMemoryWithKoreanNamesAsTheWindowsCodePage)
{
    // "똠" exists in the Windows code page only, not in EUC-KR proper.
    const std::string body = "<skin title=\"똠방각하\"/>";
    Document doc;
    // Both names, in either letter case, have to select code page 949.
    for (const char* declared : {"euc-kr", "EUC-KR", "ks_c_5601-1987", "KS_C_5601-1987"}) {
        const auto bytes = utf8ToCp949("<?xml version=\"1.0\" encoding='" + std::string(declared) + "'?>" + body);
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(doc.loadBytes(*bytes)) << declared << ": " << doc.error().reason;
        EXPECT_EQ(doc.root().attribute("title"), "똠방각하") << declared;
    }
    ASSERT_TRUE(doc.loadBytes(body)) << doc.error().reason;  // undeclared: UTF-8
    EXPECT_EQ(doc.root().attribute("title"), "똠방각하");
    // A leading UTF-8 byte order mark must be skipped, not taken for content before the
    // declaration.
    ASSERT_TRUE(doc.loadBytes("\xEF\xBB\xBF<?xml version=\"1.0\"?>" + body)) << doc.error().reason;
    EXPECT_EQ(doc.root().attribute("title"), "똠방각하");
    // Bytes that are not in the encoding they declare fail with a reason, not garbage.
    EXPECT_FALSE(doc.loadBytes("<?xml version=\"1.0\" encoding=\"euc-kr\"?><s t=\"\xFF\xFF\"/>"));
    EXPECT_FALSE(doc.error().reason.empty());
    // The successful load just before must not show through: after a failure the root is empty.
    EXPECT_FALSE(doc.root());
}

TEST(Xml, ADocumentNestedTooDeepIsRefused)
{
    // Builds one chain of elements without siblings; a depth of 2 gives "<f><f></f></f>".
    const auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "<f>";
        for (int i = 0; i < depth; ++i)
            s += "</f>";
        return s;
    };
    Document doc;
    ASSERT_TRUE(doc.loadBytes(nested(Document::kMaxDepth))) << doc.error().reason;
    int depth = 0;
    // Follows first children down, counting the root as 1; the innermost element has no children,
    // which yields an empty Node and ends the loop.
    for (Node n = doc.root(); n; n = n.children().empty() ? Node() : n.children().front())
        ++depth;
    EXPECT_EQ(depth, Document::kMaxDepth);
    // One level past the limit pins the boundary. The million levels take 7 bytes each, about 7
    // MB, well under kMaxSize, so it is the depth and not the size that must refuse them.
    for (int tooDeep : {Document::kMaxDepth + 1, 1000000}) {
        EXPECT_FALSE(doc.loadBytes(nested(tooDeep))) << tooDeep;
        EXPECT_NE(doc.error().reason.find("nested deeper than 256"), std::string::npos) << doc.error().reason;
        EXPECT_FALSE(doc.root());
    }
}

TEST(Xml, FetchesNothingAndExpandsNoDeclaredEntity)
{
    // Answers any request with success, so a fetch made while parsing would go through unnoticed
    // by the parser and show up only in the request list.
    ScriptedServer server([](int fd, const std::string&) {
        ScriptedServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    Document doc;
    // An external DTD is neither fetched nor needed.
    EXPECT_TRUE(doc.loadText("<!DOCTYPE r SYSTEM \"" + base + "/x.dtd\"><r/>")) << doc.error().reason;
    // Entity declarations are refused, external or not, so nothing is fetched or expanded.
    EXPECT_FALSE(doc.loadText("<!DOCTYPE r [\n<!ENTITY e SYSTEM \"" + base + "/e\">\n]><r>&e;</r>"));
    EXPECT_EQ(doc.error().line, 2);
    EXPECT_EQ(doc.error().reason, "entity declarations are not allowed");
    std::string laughs = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'k'; ++c)
        laughs += std::string("<!ENTITY ") + c + " \"" + std::string(10, '&') + "\">";
    EXPECT_FALSE(doc.loadText(laughs + "]><r>&k;</r>"));
    // A single check after all three loads covers the external DTD, the external entity and the
    // internal ones.
    EXPECT_TRUE(server.requests().empty());
}

TEST(Xml, LoadsFromAnAddress)
{
    ScriptedServer server([](int fd, const std::string& req) {
        // The trailing space makes the whole path match, so "/setup.xml.bak" would not.
        if (req.rfind("GET /setup.xml ", 0) == 0)
            ScriptedServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n<setup version=\"1\"/>");
        else
            ScriptedServer::sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\n<a/>\n");
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    Document doc;
    ASSERT_TRUE(doc.load(base + "/setup.xml")) << doc.error().reason;
    EXPECT_EQ(doc.root().attribute("version"), "1");
    // The 404 response carries "<a/>", which is well-formed, so only the status can make this load
    // fail.
    EXPECT_FALSE(doc.load(base + "/missing.xml"));
    EXPECT_EQ(doc.error().reason, "HTTP status 404");
    // Nothing listens on this port, so the connection itself fails and the reason comes from the
    // transport, not from HTTP or the parser.
    EXPECT_FALSE(doc.loadUrl("http://127.0.0.1:" + std::to_string(closedPort()) + "/x.xml"));
    EXPECT_NE(doc.error().reason.find("refused"), std::string::npos) << doc.error().reason;
}
