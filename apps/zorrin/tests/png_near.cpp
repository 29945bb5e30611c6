// png_near FILE X0 Y0 X1 Y1 R G B TOLERANCE: "near=1 x=X y=Y" for the first pixel of the
// rectangle (rows from the top) whose channels each lie within TOLERANCE of R G B, else
// "near=0", so that scripted tests can find a coloured text in a screenshot.
#include <cstdio>
#include <cstdlib>
#include <stb/stb_image.h>

int main(int argc, char** argv) {
    if (argc != 10) {
        std::fprintf(stderr, "usage: png_near FILE X0 Y0 X1 Y1 R G B TOLERANCE\n");
        return 2;
    }
    int w = 0, h = 0, n = 0;
    unsigned char* pixels = stbi_load(argv[1], &w, &h, &n, 4);
    if (!pixels) {
        std::fprintf(stderr, "png_near: cannot read %s\n", argv[1]);
        return 1;
    }
    int v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) v[i] = std::atoi(argv[i + 2]);
    const int tol = v[7];
    for (int y = v[1] < 0 ? 0 : v[1]; y <= v[3] && y < h; ++y)
        for (int x = v[0] < 0 ? 0 : v[0]; x <= v[2] && x < w; ++x) {
            const unsigned char* p = pixels + (static_cast<long>(y) * w + x) * 4;
            if (std::abs(p[0] - v[4]) <= tol && std::abs(p[1] - v[5]) <= tol && std::abs(p[2] - v[6]) <= tol) {
                std::printf("near=1 x=%d y=%d\n", x, y);
                stbi_image_free(pixels);
                return 0;
            }
        }
    std::printf("near=0\n");
    stbi_image_free(pixels);
    return 0;
}
