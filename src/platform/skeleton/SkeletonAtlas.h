// Texture atlases: pages (one image each) and the named regions packed on
// them, read from the atlas text format or made by hand.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SkelAtlas;

enum class SkelPageFormat { Alpha, Intensity, LuminanceAlpha, RGB565, RGBA4444, RGB888, RGBA8888 };
enum class SkelPageFilter { Nearest, Linear, MipMap, MipMapNearestNearest, MipMapLinearNearest,
                            MipMapNearestLinear, MipMapLinearLinear };

struct SkelAtlasPage {
    std::string name;                       // image name as the atlas text gives it
    SkelPageFormat format = SkelPageFormat::RGBA8888;
    SkelPageFilter minFilter = SkelPageFilter::Nearest;
    SkelPageFilter magFilter = SkelPageFilter::Nearest;
    bool repeatX = false, repeatY = false;
    int width = 0, height = 0;              // from the text's size line, or set by the host
    int texture = -1;                       // set by the host's page-texture function
    void* rendererObject = nullptr;         // the host's, free for its use
    SkelAtlas* atlas = nullptr;
    bool hostTexture = false;               // the host was asked for this page's texture
};

// A rectangle on a page. width and height are the image's own (unrotated)
// size; a rotated region lies on the page turned a quarter turn
// counter-clockwise, covering height x width pixels there. The offsets place
// the packed (trimmed) pixels inside the original image, from its
// bottom-left corner.
struct SkelAtlasRegion {
    std::string name;
    SkelAtlasPage* page = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    int offsetX = 0, offsetY = 0, originalWidth = 0, originalHeight = 0;
    bool rotate = false;
    int index = -1;
    float u = 0, v = 0, u2 = 0, v2 = 0;     // texture coordinates of the packed rectangle

    void UpdateUVs();                       // from the position, size and the page size
};

class SkelAtlas {
public:
    SkelAtlas() = default;
    SkelAtlas(const SkelAtlas&) = delete;
    SkelAtlas& operator=(const SkelAtlas&) = delete;
    ~SkelAtlas();                           // hands host-made page textures back to the host

    std::vector<std::unique_ptr<SkelAtlasPage>> pages;
    std::vector<std::unique_ptr<SkelAtlasRegion>> regions;
    void* rendererObject = nullptr;         // given when the atlas was created

    // Made by hand (attachments from sprites): no host texture is asked for.
    SkelAtlasPage* AddPage(std::string name, int width, int height, int texture);
    // Untrimmed, unrotated region; size and original size are both (w, h).
    SkelAtlasRegion* AddRegion(SkelAtlasPage* page, std::string name, int x, int y, int w, int h);

    const SkelAtlasRegion* FindRegion(std::string_view name) const;
};

// Reads atlas text of the given length (no terminating zero needed). Each
// page's texture comes from Skeleton_CreatePageTexture with folder + image
// name. Null with a message in `error` when the text is not a sound atlas.
std::unique_ptr<SkelAtlas> SkelAtlas_Read(const char* text, size_t length, const char* folder,
                                          void* rendererObject, std::string& error);
// Reads the atlas file through Skeleton_ReadFile; page images are looked for
// in the file's folder.
std::unique_ptr<SkelAtlas> SkelAtlas_ReadFile(const char* path, void* rendererObject, std::string& error);
