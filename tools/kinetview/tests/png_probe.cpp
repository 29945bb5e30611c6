// png_probe FILE X Y: prints "WIDTHxHEIGHT R G B A" for the pixel at column X, row Y (rows from
// the top), so that scripted tests can check a screenshot.
#include <cstdio>
#include <cstdlib>
#include <stb/stb_image.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: png_probe FILE X Y\n");
        return 2;
    }
    int w = 0, h = 0, n = 0;
    unsigned char* pixels = stbi_load(argv[1], &w, &h, &n, 4);
    if (!pixels) {
        std::fprintf(stderr, "png_probe: cannot read %s\n", argv[1]);
        return 1;
    }
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    if (x < 0 || y < 0 || x >= w || y >= h) {
        std::fprintf(stderr, "png_probe: %d,%d is outside %dx%d\n", x, y, w, h);
        stbi_image_free(pixels);
        return 1;
    }
    const unsigned char* p = pixels + (static_cast<long>(y) * w + x) * 4;
    std::printf("%dx%d %d %d %d %d\n", w, h, p[0], p[1], p[2], p[3]);
    stbi_image_free(pixels);
    return 0;
}
