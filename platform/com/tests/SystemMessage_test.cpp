/*
 * Checks two mappings in turn: an errno value to an HRESULT, then an HRESULT to its English system
 * text. The text lookup is fed the expected code, not the computed one, so a wrong first step does
 * not disturb the second check.
 */
#include "platform/com/SystemMessage.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace tn::com;

TEST(SystemMessage, NamesFileErrorsAndTransferFailuresAsTheSystemDoes)
{
    struct Case {
        int err;
        HRESULT result;
        const char16_t* text;
    };
    // A code of the form 0x8007xxxx carries a Win32 error in its low 16 bits: 0x80070070 holds
    // 0x70, which is 112.
    for (const Case& c : {Case{ENOENT, hr(0x80070003), u"The system cannot find the path specified."},
                          Case{EACCES, E_ACCESSDENIED, u"Access is denied."},
                          Case{ENAMETOOLONG, hr(0x800700CE), u"The filename or extension is too long."},
                          Case{ENOSPC, hr(0x80070070), u"There is not enough space on the disk."},
                          Case{EXDEV, hr(0x8007001F), u"A device attached to the system is not functioning."}}) {
        EXPECT_EQ(hresultFromErrno(c.err), c.result) << c.err;
        EXPECT_EQ(systemMessage(c.result), c.text) << c.err;
    }
    EXPECT_EQ(systemMessage(INET_E_RESOURCE_NOT_FOUND), u"The system cannot locate the resource specified.");
    EXPECT_EQ(systemMessage(E_OUTOFMEMORY), u"Not enough storage is available to complete this operation.");
    EXPECT_EQ(uint32_t(CO_E_NOTINITIALIZED), 0x800401F0u);
    EXPECT_EQ(systemMessage(CO_E_NOTINITIALIZED), u"CoInitialize has not been called.");
    // Codes without a text of their own come back as the number in eight hexadecimal digits.
    EXPECT_EQ(systemMessage(hr(0x80071234)), u"Error 0x80071234");
    EXPECT_EQ(systemMessage(hr(0x80041234)), u"Error 0x80041234");
}

}  // namespace
