/*
 * Tests the byte format of remote calls: encode turns a Request or Reply into a payload, decode
 * rebuilds it, and frameLength reads a payload's size from four bytes. One test sends values there
 * and back, the other feeds in damaged or oversized input.
 */
#include "platform/com/Wire.h"

#include <gtest/gtest.h>

using namespace tn::com;
using namespace tn::com::wire;

TEST(Wire, RequestsAndRepliesRoundTripEveryValueKind)
{
    Request request;
    request.kind = Kind::Invoke;
    request.handle = 7;
    request.dispid = -4;
    request.flags = DISPATCH_PROPERTYPUT;
    request.namedPut = true;
    request.wantResult = true;
    // Holds the pairs that are easily confused: VT_NULL and a missing argument, empty and null
    // text. The raw bool of 1 must not turn into -1, and the object pointer is null.
    request.args = {Variant(), Variant::null(), Variant::missing(), Variant::i2(-3), Variant(-70000), Variant::ui4(4000000000u),
                    Variant(2.5), Variant::rawBool(VARIANT_BOOL(1)), Variant(u"한글"), Variant(u""), Variant::nullBStr(),
                    Variant(static_cast<IDispatch*>(nullptr))};
    std::string payload;
    ASSERT_TRUE(encode(request, payload));
    Request back;
    ASSERT_TRUE(decode(payload, back));
    EXPECT_EQ(back.kind, Kind::Invoke);
    EXPECT_EQ(back.handle, 7u);
    EXPECT_EQ(back.dispid, -4);
    EXPECT_TRUE(back.namedPut && back.wantResult);
    ASSERT_EQ(back.args.size(), request.args.size());
    for (size_t i = 0; i < request.args.size(); ++i)
        EXPECT_EQ(back.args[i], request.args[i]) << i;

    Reply reply;
    // A failing code together with a result and error information, so that the optional parts are
    // all present at once.
    reply.hr = hr(0xFFFFFFFD);
    reply.memberCalled = true;
    reply.result = Variant(u"r");
    reply.hasError = true;
    reply.error.source = u"src";
    reply.error.description = u"설명";
    ASSERT_TRUE(encode(reply, payload));
    Reply replyBack;
    ASSERT_TRUE(decode(payload, replyBack));
    EXPECT_EQ(replyBack.hr, reply.hr);
    EXPECT_EQ(replyBack.result, reply.result);
    EXPECT_EQ(replyBack.error.description, u"설명");
}

TEST(Wire, RefusesBadFramesWhole)
{
    Request request;
    request.kind = Kind::GetIDsOfNames;
    request.name = u"Name";
    std::string payload;
    ASSERT_TRUE(encode(request, payload));
    Request back;
    // Every cut of a good payload is refused, as is anything after it.
    for (size_t n = 0; n < payload.size(); ++n)
        EXPECT_FALSE(decode(std::string_view(payload).substr(0, n), back)) << n;
    EXPECT_FALSE(decode(payload + "x", back));
    // A text longer than what is left, a kind that does not exist, too many arguments.
    std::string longText = payload;
    // Raises the length far beyond the few characters that follow. The index depends on the fields
    // encoded before the name, so a change of layout must move it.
    longText[9] = '\x7f';  // the high byte of the name's length
    EXPECT_FALSE(decode(longText, back));
    std::string badKind = payload;
    // The kind is found at byte 1 of the payload.
    badKind[1] = 99;
    EXPECT_FALSE(decode(badKind, back));
    Request many;
    many.kind = Kind::Invoke;
    // One argument over the limit is refused on encoding, before anything could be sent.
    many.args.resize(kMaxArgs + 1);
    EXPECT_FALSE(encode(many, payload));

    // Objects do not cross.
    Reply withObject;
    // The pointer is null: the value has an object type but no object in it, and so it does
    // encode.
    withObject.result = Variant::unknown(reinterpret_cast<IUnknown*>(0));
    EXPECT_TRUE(encode(withObject, payload));

    // The length is little-endian: 01 00 10 00 is 0x00100001, or 1048577, one more than kMaxFrame.
    // The second array is 1048576, the largest length allowed.
    const unsigned char big[4] = {0x01, 0x00, 0x10, 0x00};  // just over the cap
    EXPECT_FALSE(frameLength(big));
    const unsigned char fine[4] = {0x00, 0x00, 0x10, 0x00};
    EXPECT_EQ(frameLength(fine), kMaxFrame);
}
