// What the skeleton layer asks of its host. The layer declares these; the
// runner defines them (tests define their own). They are called by these
// fixed names; the layer's weak stand-ins (SkeletonHostDefaults.cpp) serve a
// program that defines none: no page textures, no files.
#pragma once

struct SkelAtlasPage;

// Makes the texture of an atlas page. `path` is the atlas folder joined with
// the image name the atlas text gives, passed on unchanged: the host resolves
// it as it resolves any game file name. The host sets page->texture (and
// page->rendererObject if it wants), and page->width and page->height when it
// learns the image's size; a page whose image cannot be read keeps texture -1.
void Skeleton_CreatePageTexture(SkelAtlasPage* page, const char* path);

// Releases what Skeleton_CreatePageTexture made for the page; called once for
// every page whose texture the host was asked to make, when its atlas is freed.
void Skeleton_DisposePageTexture(SkelAtlasPage* page);

// Reads a whole file. The block is allocated with malloc and released by the
// layer with free; it carries no terminating zero. Null (and *length
// untouched) when the file cannot be read.
char* Skeleton_ReadFile(const char* path, int* length);

// The weak stand-ins call these when they are set: the runner installs its
// host functions here (its wiring), so that which definition a program gets
// never depends on the order the linker meets the library's objects in. A
// program defining the functions above itself bypasses the table.
struct SkeletonHostFunctions {
    void (*createPageTexture)(SkelAtlasPage* page, const char* path) = nullptr;
    void (*disposePageTexture)(SkelAtlasPage* page) = nullptr;
    char* (*readFile)(const char* path, int* length) = nullptr;
};
extern SkeletonHostFunctions g_SkeletonHostFunctions;
