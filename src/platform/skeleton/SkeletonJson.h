// Reads skeleton JSON text into skeleton data, binding attachments to an
// atlas's regions. Outside input: every count, index and number is checked,
// and a text that does not make a sound skeleton gives no data and an error.
#pragma once

#include "platform/skeleton/SkeletonData.h"

#include <cstddef>
#include <memory>
#include <string>

class SkelAtlas;

class SkelJsonReader {
public:
    // Nesting deeper than this is refused by the JSON parser itself.
    static constexpr int kMaxDepth = 64;

    explicit SkelJsonReader(const SkelAtlas* atlas) : loader_(atlas) {}

    // `text` needs no terminating zero. Null on failure; Error() says why.
    std::unique_ptr<SkelSkeletonData> ReadSkeletonData(const char* text, size_t length);
    // Through the host's Skeleton_ReadFile.
    std::unique_ptr<SkelSkeletonData> ReadSkeletonDataFile(const char* path);

    const std::string& Error() const { return error_; }

private:
    SkelAtlasAttachmentLoader loader_;
    std::string error_;
};
