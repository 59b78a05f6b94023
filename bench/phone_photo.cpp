// Writes the phone photo the reload figures use: 4032 x 3024, photo-like with grain, quality 90.
//   phone_photo OUT.jpg
#include <cstdio>

#include "tests/support/images/image_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: phone_photo OUT.jpg\n");
        return 2;
    }
    return testsupport::WriteJpeg(argv[1], testsupport::Pattern(4032, 3024, 10), {.quality = 90}) ? 0 : 1;
}
