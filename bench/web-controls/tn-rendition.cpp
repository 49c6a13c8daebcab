// tn-rendition PICTURE FOLDER: what the image upload control does to a picture for the
// file-hosting service (mode 2), without the upload: load it, then write its three renditions
// as 1.jpg, 2.jpg and 3.jpg into FOLDER. Prints the sizes written.

#include "web-controls/image-upload/CImageUploadSession.h"
#include "web-controls/image-upload/CJpegImage.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tn-rendition PICTURE FOLDER\n");
        return 2;
    }
    tn::webctl::CJpegImage picture;
    if (!picture.Load(argv[1])) {
        std::fprintf(stderr, "tn-rendition: %s is no picture\n", argv[1]);
        return 1;
    }
    for (const auto& r : tn::webctl::RenditionsFor(2, 0)) {
        auto [w, h] = std::pair{r.width, r.height};
        if (!w)
            std::tie(w, h) = tn::webctl::FirstRenditionSize(picture.Width(), picture.Height(), picture.ByteSize());
        picture.SetOutput(w, h, 95);
        const auto file = std::filesystem::path(argv[2]) / r.file;
        std::filesystem::remove(file);
        if (!picture.SaveJpeg(file)) {
            std::fprintf(stderr, "tn-rendition: cannot write %s\n", file.c_str());
            return 1;
        }
        std::printf("%s %dx%d\n", r.file, w, h);
    }
    return 0;
}
