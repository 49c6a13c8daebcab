#pragma once
// libjpeg's error handling for our readers and writers: an error jumps back to the setjmp of
// the call that runs the codec (which holds nothing with a destructor), warnings are not
// printed, and a file that ends early is noted.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace tn::platform::picture {

struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool cutShort = false;

    // Installs itself as the codec's error manager.
    jpeg_error_mgr* attach()
    {
        jpeg_std_error(&mgr);
        mgr.error_exit = &fail;
        mgr.emit_message = &message;
        return &mgr;
    }

private:
    [[noreturn]] static void fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }
    static void message(j_common_ptr info, int level)
    {
        if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
            reinterpret_cast<JpegErrors*>(info->err)->cutShort = true;
    }
};

}  // namespace tn::platform::picture
