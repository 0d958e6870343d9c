/*
 * Loads skeletal sprites (atlas, JSON and page images) from files or a package, and poses, draws
 * and collision-tests them. CSkeletonSprite owns the shared setup data, and each CSkeletonInstance
 * holds a skeleton and an animation state that point into it, so the sprite's data must outlive
 * its states. Drawing and collision tests go through Pose, which steps the animation to the asked
 * frame, places the root bone and recomputes the bounds they read. The functions at the end link
 * this to CSprite and CInstance: they load, copy and free, and fill in an instance's own position,
 * scale and frame.
 */
#include "sprites/Animation_Skeleton.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ObjectLookup.h"
#include "core/Package.h"
#include "core/RealConvert.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "graphics/Image_PNG.h"
#include "platform/skeleton/SkeletonHost.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Room.h"
#include "sprites/Sprite.h"
#include "sprites/Sprite_Runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Set by LoadFromPackage just while the atlas is being read, so that
// Skeleton_HostCreatePageTexture finds the PNG bytes in memory. With null pixels the page image is
// read through the runtime's file reader instead.
SkeletonPageImage g_SkeletonPageImage;
SkeletonDsHost g_SkeletonDs;

namespace {

constexpr int kAnimationUpdateEvent = 58;   // other event: the pose is about to be placed
constexpr float kDegToRad = 0.017453292f;

// Null and the empty string both count as no name, which the callers turn into the first
// animation, the default skin or an empty slot.
bool Named(const char* name) { return name && *name; }

// Floored remainder: 0..n-1 for every frame, negative ones included.
int64_t Mod(int64_t a, int64_t n)
{
    // C++ gives the remainder the sign of the dividend: -1 % 4 is -1, and adding 4 makes it 3. The
    // divisor must be above zero, which callers check first.
    const int64_t r = a % n;
    return r < 0 ? r + n : r;
}

// Layout of one batch vertex: 12 bytes of position, 4 of colour and 8 of texture coordinates.
// DrawSkeleton passes the stride as a plain 24, so a changed field must be matched there; the
// assertion below catches a change of size.
struct SkelVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(SkelVertex) == 24);

uint32_t Channel(float v)
{
    // Written as a negation so that NaN gives 0 too. Both tests come before the cast because
    // converting a float outside the integer's range is undefined.
    if (!(v > 0)) return 0;
    if (v >= 255.0f) return 255;
    return uint32_t(v) & 0xFF;
}

// The attachment colour as the batch takes it (0xAARRGGBB).
uint32_t VertexColour(const SkelSlot& slot, const SkelSkeleton& sk, float ar, float ag, float ab, float aa,
                      uint32_t colour, float alpha)
{
    // The tint has red in its lowest byte, while the result has red in bits 16 to 23. With all
    // other factors at 1, tint 0x0000FF gives 0xFFFF0000. The tint's top byte is ignored; opacity
    // comes from the separate alpha.
    const float cr = float(colour & 0xFF) / 255.0f, cg = float((colour >> 8) & 0xFF) / 255.0f,
                cb = float((colour >> 16) & 0xFF) / 255.0f;
    const uint32_t r = Channel(slot.r * sk.r * ar * cr * 255.0f);
    const uint32_t g = Channel(slot.g * sk.g * ag * cg * 255.0f);
    const uint32_t b = Channel(slot.b * sk.b * ab * cb * 255.0f);
    const uint32_t a = Channel(slot.a * sk.a * aa * alpha * 255.0f);
    return a << 24 | r << 16 | g << 8 | b;
}

CTexture* PageTexture(const SkelAtlasPage* page)
{
    // A page whose image could not be loaded may keep a negative id; it is then drawn with a null
    // texture rather than looked up.
    return page && page->texture >= 0 ? GR_Texture_Get(page->texture) : nullptr;
}

// Makes a texture from PNG bytes; the page takes its id and, when asked,
// the decoded size.
void PageFromPNG(SkelAtlasPage* page, const uint8_t* bytes, size_t length, bool takeSize)
{
    PngImage image;
    // When decoding fails the page keeps the texture id and size it had, so a bad image does not
    // by itself stop the atlas from loading.
    if (!ReadPNG_Load(bytes, length, image) || !image.pixels) return;
    // Widened before multiplying, so that a large image does not overflow int.
    const size_t size = size_t(image.width) * size_t(image.height) * 4;
    const int id = GR_Texture_CreateFromData(image.width, image.height,
                                             reinterpret_cast<const uint8_t*>(image.pixels), size);
    if (id >= 0) {
        page->texture = id;
        if (takeSize) {
            page->width = image.width;
            page->height = image.height;
        }
    }
    ReadPNG_Free(image);
}

// Split "folder/name.ext" into folder (with its separator) and name.
bool SplitPath(const char* path, std::string& folder, std::string& name)
{
    const std::string p = path ? path : "";
    // Both separators are accepted. "spr/hero.json" gives the folder "spr/" and the name "hero". A
    // path without a separator is refused, and LoadFromFile then fails.
    const size_t sep = p.find_last_of("/\\");
    if (sep == std::string::npos) return false;
    size_t dot = p.find_last_of('.');
    // A dot before the last separator belongs to a folder: in "a.b/hero" the name is the whole
    // "hero".
    if (dot == std::string::npos || dot < sep) dot = p.size();
    folder = p.substr(0, sep + 1);
    name = p.substr(sep + 1, dot - sep - 1);
    return true;
}

CSkeletonInstance::SpriteAttachment MakeSpriteAttachment(const std::string& name, const std::string& pageName,
                                                         int texture, int pageWidth, int pageHeight, int width,
                                                         int height, float u, float v, float u2, float v2, float x,
                                                         float y, float xscale, float yscale, float rotation)
{
    // Builds an atlas of one page and one region, because the loader finds a region by name in an
    // atlas. The result owns that atlas together with the attachment, which keeps pointing to the
    // page when it is drawn. The texture is referred to by id and not copied.
    CSkeletonInstance::SpriteAttachment made;
    made.atlas = std::make_unique<SkelAtlas>();
    SkelAtlasPage* page = made.atlas->AddPage(pageName, pageWidth, pageHeight, texture);
    SkelAtlasRegion* region = made.atlas->AddRegion(page, name, 0, 0, width, height);
    // The texture coordinates go on the region before the loader makes an attachment from it.
    region->u = u;
    region->v = v;
    region->u2 = u2;
    region->v2 = v2;
    SkelAtlasAttachmentLoader loader(made.atlas.get());
    std::string error;
    made.attachment = loader.NewRegionAttachment(name, name, error);
    // Callers test the attachment for null to tell that nothing was made.
    if (!made.attachment) return made;
    SkelRegionAttachment& a = *made.attachment;
    a.width = float(width);
    a.height = float(height);
    a.x = x;
    a.y = y;
    a.scaleX = xscale;
    a.scaleY = yscale;
    a.rotation = rotation;
    // The corner offsets are worked out from the size, position, scale and rotation set above, so
    // this must follow them and be called again if they change.
    a.UpdateOffset();
    return made;
}

CSprite* CollisionSpriteOf(const CInstance* inst)
{
    // A negative mask_index means that the instance has no mask of its own and collides with the
    // sprite it shows.
    return Sprite_Data(inst->mask_index >= 0 ? inst->mask_index : inst->sprite_index);
}

int FrameOf(const CInstance* inst) { return Real_ToInt32(inst->image_index); }

}  // namespace

// ---- host functions of the skeleton layer ----------------------------------
// Installed in the layer's host table by the wiring (Skeleton_InstallHost).

void Skeleton_HostCreatePageTexture(SkelAtlasPage* page, const char* path)
{
    if (!page) return;
    // Image from a package: the page size comes from the sprite record and overrides what the
    // atlas text gave, whether or not the PNG could be decoded.
    if (g_SkeletonPageImage.pixels) {
        PageFromPNG(page, g_SkeletonPageImage.pixels, g_SkeletonPageImage.length, false);
        page->width = g_SkeletonPageImage.width;
        page->height = g_SkeletonPageImage.height;
        return;
    }
    // The image name comes from the atlas text: it is resolved as any game
    // file name is (the save area, then the bundle), never opened as given.
    size_t size = 0;
    uint8_t* block = path ? g_SpriteRuntime.readFile(path, &size) : nullptr;
    if (!block) return;
    // For an image from a file no size was handed over, so the decoded one is used.
    PageFromPNG(page, block, size, true);
    MEM_FREE(block);
}

// Page textures are never freed: a sprite's pages live as long as the run.
void Skeleton_HostDisposePageTexture(SkelAtlasPage*) {}

void Skeleton_InstallHost()
{
    g_SkeletonHostFunctions.createPageTexture = Skeleton_HostCreatePageTexture;
    g_SkeletonHostFunctions.disposePageTexture = Skeleton_HostDisposePageTexture;
    g_SkeletonHostFunctions.readFile = Skeleton_HostReadFile;
}

// Returns a malloc block that the caller owns, copied from the runtime's own block, which has to
// go back through MEM_FREE. The length is written on success only.
char* Skeleton_HostReadFile(const char* path, int* length)
{
    size_t size = 0;
    uint8_t* block = path ? g_SpriteRuntime.readFile(path, &size) : nullptr;
    if (!block) return nullptr;
    // The length is reported as an int, so a larger file is treated as unreadable.
    if (size > size_t(INT32_MAX)) {
        MEM_FREE(block);
        return nullptr;
    }
    // malloc(0) may return null, which would look like a failed read. An empty file therefore gets
    // one byte and reports length 0.
    char* out = static_cast<char*>(std::malloc(size ? size : 1));
    if (out) std::memcpy(out, block, size);
    MEM_FREE(block);
    if (out && length) *length = int(size);
    return out;
}

// XORs each byte with a running key, so the same call scrambles and unscrambles. The key starts
// afresh on each call and wraps at 8 bits; two blocks scrambled separately must therefore be
// unscrambled in separate calls, not as one run.
void Skeleton_ScrambleText(uint8_t* bytes, size_t length)
{
    uint8_t key = kSkeletonKeyStart;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] ^= key;
        key = uint8_t(key * kSkeletonKeyMultiplier + kSkeletonKeyIncrement);
    }
}

// The 30 lets frame counts be worked out before a room is running.
int Skeleton_RoomSpeed() { return g_RunRoom ? g_RunRoom->speed : 30; }

// ---- CSkeletonSprite -------------------------------------------------------

void CSkeletonSprite::Free()
{
    // Users go before what they use: the scratch state points into the data, and both the data's
    // attachments and the reader refer to the atlas.
    scratch_.reset();
    data.reset();
    reader.reset();
    atlas.reset();
}

bool CSkeletonSprite::LoadFromFile(const char* path)
{
    std::string folder, name;
    // Clears any page image in memory, so that the atlas pages get their textures from files.
    g_SkeletonPageImage = SkeletonPageImage{};
    if (!SplitPath(path, folder, name)) return false;
    return Load(name.c_str(), folder.c_str());
}

bool CSkeletonSprite::Load(const char* name, const char* folder)
{
    Free();
    const std::string base = std::string(folder ? folder : "") + (name ? name : "");
    std::string error;
    atlas = SkelAtlas_ReadFile((base + ".atlas").c_str(), nullptr, error);
    if (!atlas) return false;
    const SkelAtlasRegion& region = *atlas->regions.front();
    g_DebugConsole->Output("First region name: %s, x: %d, y: %d\n", region.name.c_str(), region.x, region.y);
    const SkelAtlasPage& page = *atlas->pages.front();
    g_DebugConsole->Output("First page name: %s, size: %d, %d\n", page.name.c_str(), page.width, page.height);
    // The reader ties the attachments named in the JSON to atlas regions, so the atlas has to be
    // loaded first and kept as long as the data.
    reader = std::make_unique<SkelJsonReader>(atlas.get());
    data = reader->ReadSkeletonDataFile((base + ".json").c_str());
    if (!data) {
        // After a JSON error the atlas and the reader stay until the next Free, and the data
        // remains null.
        g_DebugConsole->Output("Error: %s\n", reader->Error().c_str());
        return false;
    }
    g_DebugConsole->Output("Default skin name: %s\n", data->defaultSkin ? data->defaultSkin->name.c_str() : "");
    return true;
}

// Expects three blocks back to back: JSON, atlas text, PNG. The caller must have checked that the
// lengths fit the buffer, as Skeleton_LoadSpriteRecord does.
bool CSkeletonSprite::LoadFromPackage(const uint8_t* json, uint32_t jsonLength, uint32_t atlasLength,
                                      uint32_t imageLength, int pageWidth, int pageHeight)
{
    Free();
    if (!json) return false;
    // Unscrambled into copies of their own: the package stays as it was, so
    // loading the same bytes twice gives the same sprite.
    std::vector<uint8_t> jsonText(json, json + jsonLength);
    std::vector<uint8_t> atlasText(json + jsonLength, json + jsonLength + atlasLength);
    Skeleton_ScrambleText(jsonText.data(), jsonText.size());
    Skeleton_ScrambleText(atlasText.data(), atlasText.size());
    // Must be set before the atlas is read, since the page texture is made during that read. It is
    // cleared right afterwards because it points into the caller's package bytes.
    g_SkeletonPageImage = {json + jsonLength + atlasLength, imageLength, pageWidth, pageHeight};
    std::string error;
    atlas = SkelAtlas_Read(reinterpret_cast<const char*>(atlasText.data()), atlasText.size(), "", nullptr, error);
    g_SkeletonPageImage = SkeletonPageImage{};
    if (!atlas) return false;
    reader = std::make_unique<SkelJsonReader>(atlas.get());
    data = reader->ReadSkeletonData(reinterpret_cast<const char*>(jsonText.data()), jsonText.size());
    return data != nullptr;
}

// Names are appended in data order and the list is not emptied first. A sprite without data adds
// nothing.
void CSkeletonSprite::ListAnimations(int list) const
{
    if (!data) return;
    for (const auto& a : data->animations) g_SkeletonDs.listAddString(list, a->name.c_str());
}

void CSkeletonSprite::ListSkins(int list) const
{
    if (!data) return;
    for (const auto& s : data->skins) g_SkeletonDs.listAddString(list, s->name.c_str());
}

void CSkeletonSprite::ListSlots(int list) const
{
    if (!data) return;
    for (const SkelSlotData& s : data->slots) {
        const std::string& bone = data->bones[size_t(s.bone)].name;
        // Each slot gets a map of its own, and the list holds that map's id as a number. A slot
        // that is empty in the setup pose reports "(none)".
        const int map = g_SkeletonDs.createSlotMap(s.name.c_str(), bone.c_str(),
                                                   s.attachmentName.empty() ? "(none)" : s.attachmentName.c_str());
        g_SkeletonDs.listAddReal(list, double(map));
    }
}

// Gives the sprite's one scratch state, put back to its starting condition so that nothing from
// the previous draw shows. The sprite owns it and the next call resets it, so use it at once and
// don't keep the pointer.
CSkeletonInstance* CSkeletonSprite::TemporaryState()
{
    if (!IsValid()) return nullptr;
    if (!scratch_) scratch_ = std::make_unique<CSkeletonInstance>(*this);
    else scratch_->ResetAsNew();
    return scratch_->IsValid() ? scratch_.get() : nullptr;
}

double CSkeletonSprite::FirstAnimationDuration() const
{
    return data && !data->animations.empty() ? double(data->animations.front()->duration) : 0.0;
}

void CSkeletonSprite::Draw(const char* animation, const char* skin, int frame, float x, float y, float xscale,
                           float yscale, float angle, uint32_t colour, float alpha, CInstance* instance)
{
    if (!IsValid()) return;
    Skeleton_SetYDown(true);
    CSkeletonInstance* st = instance ? instance->GetSkeletonInstance() : nullptr;
    // An instance's state counts only if it was made from this sprite's data. After a sprite
    // change it may point to another skeleton, and then the scratch state is used.
    if (st && (st->data != data.get() || !st->IsValid())) st = nullptr;
    if (!st) st = TemporaryState();
    if (!st) return;
    if (Named(animation)) {
        // Setting an animation restarts its track and puts lastFrame back to 0, so one that is
        // already playing is left alone.
        if (st->GetAnimation(0) != animation) st->SetAnimation(animation);
    } else {
        st->SetAnimation(nullptr);
    }
    if (Named(skin)) {
        // SetSkin also puts the slots back to their setup attachments. Skipping it for the current
        // skin keeps attachments that were changed on the instance's state.
        if (st->GetSkin() != skin) st->SetSkin(skin);
    } else {
        st->SetSkin(nullptr);
    }
    // No instance is passed, so this draw does not run the animation update event.
    st->Pose(frame, x, y, xscale, yscale, angle, nullptr);
    DrawSkeleton(*st->skeleton, colour, alpha);
}

void CSkeletonSprite::DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                               float yscale, float angle, uint32_t colour, float alpha)
{
    if (!IsValid()) return;
    Skeleton_SetYDown(true);
    CSkeletonInstance* st = TemporaryState();
    if (!st) return;
    st->SetAnimation(Named(animation) ? animation : nullptr);
    st->SetSkin(Named(skin) ? skin : nullptr);
    int frame = 0;
    // Without a length there is nothing to divide by, and frame 0 is drawn.
    if (st->currentAnimation && st->currentAnimation->duration > 0) {
        const double n = double(st->FramesPerLoop());
        // Turns seconds into a frame. At room speed 30 a 2 second animation has 60 frames, so time
        // 0.5 gives 60 * 0.5 / 2 + 0.5 = 15.5, cut to 15. A time past the end gives a frame beyond
        // 60, which Pose wraps.
        frame = Real_ToInt32(std::trunc(n * double(time) / double(st->currentAnimation->duration) + 0.5));
    }
    st->Pose(frame, x, y, xscale, yscale, angle, nullptr);
    DrawSkeleton(*st->skeleton, colour, alpha);
}

void CSkeletonSprite::DrawCollision(const char* animation, int frame, float x, float y, float xscale, float yscale,
                                    float angle)
{
    if (!IsValid()) return;
    Skeleton_SetYDown(true);
    CSkeletonInstance* st = TemporaryState();
    if (!st) return;
    // Without a name the first animation stays, as the reset has already chosen it.
    if (Named(animation)) st->SetAnimation(animation);
    st->Pose(frame, x, y, xscale, yscale, angle, nullptr);
    DrawBounds(st->bounds);
}

void CSkeletonSprite::DrawInstance(int frame, float x, float y, float xscale, float yscale, float angle,
                                   uint32_t colour, float alpha)
{
    if (!IsValid()) return;
    Skeleton_SetYDown(true);
    CInstance* inst = g_DrawingInstance;
    CSkeletonInstance* st = inst ? inst->GetSkeletonInstance() : nullptr;
    if (st && st->data == data.get() && st->IsValid()) {
        // Passing the instance makes Pose run its update event, so game code can move bones before
        // they are placed and drawn.
        st->Pose(frame, x, y, xscale, yscale, angle, inst);
        DrawSkeleton(*st->skeleton, colour, alpha);
        if (st->drawBounds) DrawBounds(st->bounds);
        return;
    }
    // An instance without a matching state is drawn from the scratch state, with the first
    // animation and the default skin.
    Draw(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr);
}

void CSkeletonSprite::DrawSkeleton(const SkelSkeleton& sk, uint32_t colour, float alpha)
{
    const float z = g_DrawingDepth;
    // Kept between calls so that meshes reuse one buffer; resize gives each mesh the room it
    // needs.
    thread_local std::vector<float> world;
    const auto regionOf = [](const SkelSlot* slot) -> const SkelRegionAttachment* {
        const SkelAttachment* a = slot->Attachment();
        return a && a->type == SkelAttachmentType::Region ? static_cast<const SkelRegionAttachment*>(a) : nullptr;
    };
    const size_t count = sk.drawOrder.size();
    for (size_t at = 0; at < count; ++at) {
        const SkelSlot* slot = sk.drawOrder[at];
        const SkelAttachment* att = slot->Attachment();
        if (!att) continue;
        if (att->type == SkelAttachmentType::Region) {
            // Regions following each other on one page take one run of the batch.
            const SkelAtlasPage* page = static_cast<const SkelRegionAttachment*>(att)->page;
            // Finds where the run ends: at a slot on another page, an empty slot or a mesh. Three
            // regions on one page followed by a mesh ask the batch once for 18 vertices. Only
            // neighbours are joined, so the draw order is kept.
            size_t end = at + 1;
            while (end < count) {
                const SkelRegionAttachment* next = regionOf(sk.drawOrder[end]);
                if (!next || next->page != page) break;
                ++end;
            }
            auto* v = static_cast<SkelVertex*>(GR_Batch_Alloc(kBatchTriangles, PageTexture(page), 24, int(6 * (end - at))));
            // If the batch has no room the rest of the skeleton is not drawn.
            if (!v) return;
            for (; at < end; ++at, v += 6) {
                const SkelSlot* s = sk.drawOrder[at];
                const SkelRegionAttachment& r = *regionOf(s);
                float corners[8];
                r.ComputeWorldVertices(s->bone, corners);
                const uint32_t c = VertexColour(*s, sk, r.r, r.g, r.b, r.a, colour, alpha);
                for (int k = 0; k < 6; ++k) {
                    // The region has four corners, held as x, y pairs; kTriangles says which
                    // corner each of the six vertices of its two triangles takes.
                    const int i = SkelRegionAttachment::kTriangles[k];
                    v[k] = {corners[2 * i], corners[2 * i + 1], z, c, r.uvs[2 * i], r.uvs[2 * i + 1]};
                }
            }
            --at;   // the loop steps on to the slot after the run
        } else if (att->type == SkelAttachmentType::Mesh || att->type == SkelAttachmentType::WeightedMesh) {
            const auto& m = *static_cast<const SkelMeshAttachment*>(att);
            // An empty mesh would ask the batch for no vertices, so it is passed over.
            if (m.triangles.empty() || m.vertexCount <= 0) continue;
            world.resize(size_t(m.vertexCount) * 2);
            m.ComputeWorldVertices(*slot, world.data());
            const uint32_t c = VertexColour(*slot, sk, m.r, m.g, m.b, m.a, colour, alpha);
            // This count is the mesh's index count and hides the slot count of the outer loop
            // within this block.
            const int count = int(m.triangles.size());
            auto* v = static_cast<SkelVertex*>(GR_Batch_Alloc(kBatchTriangles, PageTexture(m.page), 24, count));
            if (!v) return;
            for (int k = 0; k < count; ++k) {
                const size_t i = size_t(m.triangles[size_t(k)]);
                // An index past the vertices or the texture coordinates gives a vertex with colour
                // 0. The batch space is already taken, so each vertex in it has to be filled.
                const bool fits = i < size_t(m.vertexCount) && 2 * i + 1 < m.uvs.size();
                v[k] = fits ? SkelVertex{world[2 * i], world[2 * i + 1], z, c, m.uvs[2 * i], m.uvs[2 * i + 1]}
                            : SkelVertex{0, 0, z, 0, 0, 0};
            }
        }
    }
}

void CSkeletonSprite::DrawBounds(const SkelBounds& b)
{
    GR_Draw_Line(b.minX, b.minY, b.maxX, b.minY);
    GR_Draw_Line(b.maxX, b.minY, b.maxX, b.maxY);
    GR_Draw_Line(b.maxX, b.maxY, b.minX, b.maxY);
    GR_Draw_Line(b.minX, b.maxY, b.minX, b.minY);
    for (const std::vector<float>& p : b.polygons) {
        const size_t n = p.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            // The remainder joins the last point to the first and closes the outline: with 4
            // points the edge from point 3 goes to point 0.
            const size_t j = (i + 1) % n;
            GR_Draw_Line(p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1]);
        }
    }
}

// ---- CSkeletonInstance -----------------------------------------------------

CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite& sprite) { Init(sprite.data.get()); }

// Null data leaves the state empty, which Skeleton_Copy relies on before it calls Assign.
// Otherwise the first animation loops on track 0 and the default skin, if there is one, is put on.
void CSkeletonInstance::Init(const SkelSkeletonData* d)
{
    data = d;
    if (!d) return;
    skeleton = std::make_unique<SkelSkeleton>(*d);
    if (SkelBone* root = skeleton->RootBone()) {
        // The root's own scale is remembered because Pose writes the drawn scale over it. Pose
        // multiplies by these values each time, so the scale does not build up.
        baseXScale = root->scaleX;
        baseYScale = root->scaleY;
    }
    stateData = std::make_unique<SkelAnimationStateData>(*d);
    state = std::make_unique<SkelAnimationState>(*stateData);
    state->SetListener(SkelAnimationState::NoListener, nullptr);
    if (!d->animations.empty()) {
        currentAnimation = d->animations.front().get();
        state->SetAnimation(0, currentAnimation, true);
        lastFrame = 0;
    }
    // The skin comes before the slots are reset, because their setup attachments are looked up
    // through it.
    if (d->defaultSkin) skeleton->SetSkin(d->defaultSkin);
    skeleton->SetSlotsToSetupPose();
    bounds = SkelBounds{};
    // Makes the first Pose do its work even if its arguments equal the starting values.
    dirty = true;
}

// Brings the state back to the starting pose without building the skeleton again. The saved root
// scale is kept, since the root bone now holds the scale of the last pose.
void CSkeletonInstance::ResetAsNew()
{
    if (!IsValid()) return;
    state->ClearTracks();
    currentAnimation = nullptr;
    lastFrame = 0;
    if (!data->animations.empty()) {
        currentAnimation = data->animations.front().get();
        state->SetAnimation(0, currentAnimation, true);
    }
    // Unlike in Init, a null default skin is passed on too, as it has to take off the skin left by
    // the previous use.
    skeleton->SetSkin(data->defaultSkin);
    // Bones are reset as well as slots, because earlier poses and animations have moved them.
    skeleton->SetToSetupPose();
    bounds.polygons.clear();
    bounds.boxes.clear();
    bounds.minX = bounds.minY = bounds.maxX = bounds.maxY = 0;
    drawBounds = false;
    dirty = true;
}

void CSkeletonInstance::Destroy()
{
    // Slots may show attachments made from sprites: the skeleton goes first.
    state.reset();
    // The animation state was built on this mix data and so is destroyed before it.
    stateData.reset();
    bounds = SkelBounds{};
    skeleton.reset();
    spriteAttachments.clear();
    currentAnimation = nullptr;
}

void CSkeletonInstance::Assign(const CSkeletonInstance& other)
{
    // Destroy would wipe the source if a state were assigned to itself.
    if (&other == this) return;
    Destroy();
    Init(other.data);
    if (!IsValid() || !other.IsValid()) return;
    // Track 0 alone is carried over, and it starts from the beginning. The next Pose steps from
    // frame 0 to the asked frame.
    if (const SkelTrackEntry* t = other.state->GetCurrent(0)) {
        state->SetAnimation(0, t->animation, true);
        currentAnimation = t->animation;
        lastFrame = 0;
    }
    if (const SkelSkin* s = other.skeleton->Skin()) {
        if (s->name.empty()) skeleton->SetSkin(data->defaultSkin);
        else skeleton->SetSkin(s->name);
    } else {
        // The cast picks the pointer overload; null means no skin at all.
        skeleton->SetSkin(static_cast<SkelSkin*>(nullptr));
    }
    skeleton->SetSlotsToSetupPose();
    // Attachments made from sprites are built anew, because each state owns its own and frees
    // them. The copies share the texture by its id.
    for (const SpriteAttachment& sa : other.spriteAttachments) {
        if (!sa.attachment || !sa.atlas || sa.atlas->pages.empty() || sa.atlas->regions.empty()) continue;
        const SkelAtlasPage& page = *sa.atlas->pages.front();
        const SkelAtlasRegion& region = *sa.atlas->regions.front();
        const SkelRegionAttachment& a = *sa.attachment;
        SpriteAttachment made = MakeSpriteAttachment(a.name, page.name, page.texture, page.width, page.height,
                                                     region.width, region.height, region.u, region.v, region.u2,
                                                     region.v2, a.x, a.y, a.scaleX, a.scaleY, a.rotation);
        if (made.attachment) spriteAttachments.push_back(std::move(made));
    }
    // Runs after the attachments are rebuilt, since SetAttachment looks them up by name. Each slot
    // then points to this state's own copy and not to the source's.
    for (size_t i = 0; i < other.skeleton->slots.size() && i < skeleton->slots.size(); ++i) {
        const SkelAttachment* shown = other.skeleton->slots[i]->Attachment();
        if (shown) SetAttachment(skeleton->slots[i]->data.name.c_str(), shown->name.c_str());
    }
    for (const SkelMixEntry& e : other.stateData->Entries()) stateData->SetMix(e.from, e.to, e.duration);
    drawBounds = other.drawBounds;
    dirty = true;   // the next pose is made whatever it is asked
}

int CSkeletonInstance::FramesPerLoop() const
{
    if (!currentAnimation) return 0;
    // Rounds duration times room speed to whole frames: 1.5 seconds at 30 gives 45. An animation
    // shorter than half a frame gives 0, and Pose then does not step it.
    const double n = std::trunc(double(Skeleton_RoomSpeed()) * double(currentAnimation->duration) + 0.5);
    // The range is tested before the cast, and NaN fails it and gives 0.
    return n > 0 && n < 2147483647.0 ? int(n) : 0;
}

void CSkeletonInstance::Pose(int frame, float x, float y, float xscale, float yscale, float angle, CInstance* inst)
{
    if (!IsValid()) return;
    Skeleton_SetYDown(true);
    SkelBone* root = skeleton->RootBone();
    // The root gets scales without sign, and a negative scale becomes a flip below. An xscale of
    // -2 with a base of 1 is thus scale 2 with flipX set.
    const float sx = std::fabs(xscale * baseXScale), sy = std::fabs(yscale * baseYScale);
    // Exact comparison is enough, as the values are those stored by the last call. Drawing and
    // testing an instance with the same arguments therefore poses it once.
    const bool changed = dirty || frame != lastFrame || x != skeleton->x || y != skeleton->y ||
                         (root && (root->scaleX != sx || root->scaleY != sy || root->rotation != angle));
    if (changed) {
        const int n = FramesPerLoop();
        if (n > 0) {
            const int64_t now = Mod(frame, n), before = Mod(lastFrame, n);
            // Time only moves forward, and a step back goes around the loop. With 60 frames, 58 to
            // 2 is 2 - 58 + 60 = 4 steps, and 10 to 9 is 59 steps. A jump of exactly one loop is 0
            // steps.
            const int64_t steps = now - before + (now < before ? n : 0);
            state->Update(float(double(steps) / double(n) * double(currentAnimation->duration)));
            state->Apply(*skeleton);
        }
        lastFrame = frame;
        skeleton->x = x;
        skeleton->y = y;
        skeleton->flipX = xscale * baseXScale < 0;
        skeleton->flipY = yscale * baseYScale < 0;
        // Set after the animation is applied, since an animation that moves the root bone would
        // otherwise overwrite the drawn scale and angle.
        if (root) {
            root->scaleX = sx;
            root->scaleY = sy;
            root->rotation = angle;
        }
        dirty = false;
    } else if (!inst) {
        // World positions and bounds still hold from the last pose. With an instance the work goes
        // on, because its event may change bones.
        return;
    }
    // The event comes after the animation and before the world transforms, so bone values set in
    // it take effect in this very pose.
    if (inst) PerformEvent_Self(inst, inst, kEventOther, kAnimationUpdateEvent);
    skeleton->UpdateWorldTransform();
    // The bounds are taken from world positions and so need the transforms just computed.
    bounds.Update(*skeleton, true);
}

void CSkeletonInstance::SetAnimation(const char* name)
{
    if (!IsValid()) return;
    const SkelAnimation* a = Named(name) ? data->FindAnimation(name)
                                         : (data->animations.empty() ? nullptr : data->animations.front().get());
    // An unknown name changes nothing, and the current animation goes on.
    if (!a) return;
    currentAnimation = a;
    lastFrame = 0;
    state->SetAnimation(0, a, true);
}

void CSkeletonInstance::SetAnimationExt(const char* name, int track)
{
    if (!IsValid()) return;
    const SkelAnimation* a = nullptr;
    if (Named(name)) a = data->FindAnimation(name);
    else if (track == 0 && !data->animations.empty()) a = data->animations.front().get();
    if (!a) return;
    if (!state->SetAnimation(track, a, true)) return;
    // Track 0 alone sets the loop length used for frames. Other tracks are advanced by the same
    // amount of time.
    if (track == 0) {
        currentAnimation = a;
        lastFrame = 0;
    }
}

std::string CSkeletonInstance::GetAnimation(int track) const
{
    if (!state) return "";
    const SkelTrackEntry* t = state->GetCurrent(track);
    return t && t->animation ? t->animation->name : "";
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const
{
    const SkelAnimation* a = data && name ? data->FindAnimation(name) : nullptr;
    // An unknown name is reported on the debug console and gives 0, the same value as an animation
    // without length.
    if (!a) {
        g_DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0;
    }
    return a->duration;
}

void CSkeletonInstance::ClearTrack(int track)
{
    // A track outside the current range is ignored.
    if (state && track >= 0 && track < state->TrackCount()) state->ClearTrack(track);
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float duration)
{
    if (stateData && from && to) stateData->SetMix(from, to, duration);
}

void CSkeletonInstance::SetSkin(const char* name)
{
    if (!IsValid()) return;
    if (Named(name)) skeleton->SetSkin(std::string_view(name));
    else if (data->defaultSkin) skeleton->SetSkin(data->defaultSkin);
    // Shows the new skin's attachments at once. It also drops attachments chosen earlier with
    // SetAttachment.
    skeleton->SetSlotsToSetupPose();
}

std::string CSkeletonInstance::GetSkin() const
{
    const SkelSkin* s = skeleton ? skeleton->Skin() : nullptr;
    return s ? s->name : "";
}

void CSkeletonInstance::SetAttachment(const char* slotName, const char* name)
{
    if (!IsValid() || !slotName) return;
    const int index = skeleton->FindSlotIndex(slotName);
    if (index < 0) return;
    SkelSlot& slot = *skeleton->slots[size_t(index)];
    // No name empties the slot.
    if (!Named(name)) {
        slot.SetAttachment(nullptr);
        return;
    }
    // Looks through every skin of the data and not just the one worn, then through the attachments
    // made from sprites. On equal names the skin's wins, and a name found nowhere leaves the slot
    // as it was.
    for (const auto& skin : data->skins)
        if (SkelAttachment* a = skin->GetAttachment(index, name)) {
            slot.SetAttachment(a);
            return;
        }
    for (const SpriteAttachment& sa : spriteAttachments)
        if (sa.attachment && sa.attachment->name == name) {
            slot.SetAttachment(sa.attachment.get());
            return;
        }
}

std::string CSkeletonInstance::GetAttachment(const char* slotName) const
{
    const SkelSlot* slot = skeleton && slotName ? skeleton->FindSlot(slotName) : nullptr;
    return slot && slot->Attachment() ? slot->Attachment()->name : "";
}

void CSkeletonInstance::CreateAttachment(const char* name, const CSprite* sprite, int frame, float x, float y,
                                         float xscale, float yscale, float rotation)
{
    if (!IsValid() || !sprite || !name) return;
    const TPageEntry* e = nullptr;
    if (sprite->kind == kSpriteBitmap && sprite->frameCount > 0 && !sprite->entries.empty()) {
        // The frame wraps over the sprite's entries: frame -1 of 4 is entry 3.
        const int f = int(Mod(frame, int64_t(sprite->entries.size())));
        e = sprite->entries[size_t(f)];
    }
    const TextureEntry* t = e ? GR_Texture_Entry(e->tp) : nullptr;
    const double tw = t ? t->width : 0, th = t ? t->height : 0;
    // The texture size is a divisor below, so a missing entry or an empty texture stops here with
    // a message.
    if (!e || !(tw > 0) || !(th > 0)) {
        g_OutputConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                                sprite->name ? sprite->name : "");
        return;
    }
    // The entry's place on the page becomes a fraction of the page size: x 64 and width 32 on a
    // page 256 wide give u 0.25 and u2 0.375.
    const float u = float(e->x / tw), v = float(e->y / th);
    const float u2 = float((e->x + e->w) / tw), v2 = float((e->y + e->h) / th);
    SpriteAttachment made = MakeSpriteAttachment(name, sprite->name ? sprite->name : "", e->tp, int(tw), int(th),
                                                 sprite->width, sprite->height, u, v, u2, v2, x, y, xscale, yscale,
                                                 rotation);
    if (!made.attachment) return;
    // A name made again replaces the earlier attachment (slots showing it
    // take the new one).
    for (auto it = spriteAttachments.begin(); it != spriteAttachments.end(); ++it)
        if (it->attachment && it->attachment->name == name) {
            // Slots are moved over before the old attachment is erased, or they would point to
            // freed memory. The new pointer stays valid when its owner is moved into the list.
            for (auto& slot : skeleton->slots)
                if (slot->Attachment() == it->attachment.get()) slot->SetAttachment(made.attachment.get());
            spriteAttachments.erase(it);
            // Erasing invalidates the iterator, so the loop must end here.
            break;
        }
    spriteAttachments.push_back(std::move(made));
}

// Reports the setup values, not the current pose, which GetBoneState gives. The map must already
// exist, and a root bone gets an empty parent name.
bool CSkeletonInstance::GetBoneData(const char* boneName, int map) const
{
    const SkelBone* bone = skeleton && boneName ? skeleton->FindBone(boneName) : nullptr;
    if (!bone || !g_SkeletonDs.mapExists(map)) return false;
    const SkelBoneData& d = bone->data;
    g_SkeletonDs.mapAddReal(map, "length", d.length);
    g_SkeletonDs.mapAddReal(map, "x", d.x);
    g_SkeletonDs.mapAddReal(map, "y", d.y);
    g_SkeletonDs.mapAddReal(map, "angle", d.rotation);
    g_SkeletonDs.mapAddReal(map, "xscale", d.scaleX);
    g_SkeletonDs.mapAddReal(map, "yscale", d.scaleY);
    g_SkeletonDs.mapAddString(map, "parent", bone->parent ? bone->parent->data.name.c_str() : "");
    return true;
}

bool CSkeletonInstance::SetBoneData(const char* boneName, int map)
{
    const SkelBone* bone = skeleton && boneName ? skeleton->FindBone(boneName) : nullptr;
    if (!bone || !g_SkeletonDs.mapExists(map)) return false;
    // The setup values belong to the sprite's data, shared by every state made from it.
    auto& d = const_cast<SkelBoneData&>(bone->data);
    double v;
    // A key missing from the map leaves its value as it was, so a map with only "angle" changes
    // just the rotation.
    if (g_SkeletonDs.mapFindReal(map, "length", &v)) d.length = float(v);
    if (g_SkeletonDs.mapFindReal(map, "x", &v)) d.x = float(v);
    if (g_SkeletonDs.mapFindReal(map, "y", &v)) d.y = float(v);
    if (g_SkeletonDs.mapFindReal(map, "angle", &v)) d.rotation = float(v);
    if (g_SkeletonDs.mapFindReal(map, "xscale", &v)) d.scaleX = float(v);
    if (g_SkeletonDs.mapFindReal(map, "yscale", &v)) d.scaleY = float(v);
    return true;
}

bool CSkeletonInstance::GetBoneState(const char* boneName, int map) const
{
    const SkelBone* bone = skeleton && boneName ? skeleton->FindBone(boneName) : nullptr;
    if (!bone || !g_SkeletonDs.mapExists(map)) return false;
    g_SkeletonDs.mapAddReal(map, "x", bone->x);
    g_SkeletonDs.mapAddReal(map, "y", bone->y);
    g_SkeletonDs.mapAddReal(map, "angle", bone->rotation);
    g_SkeletonDs.mapAddReal(map, "xscale", bone->scaleX);
    g_SkeletonDs.mapAddReal(map, "yscale", bone->scaleY);
    // The world values are those of the last world transform; a local change made since then does
    // not show in them yet.
    g_SkeletonDs.mapAddReal(map, "worldX", bone->worldX);
    g_SkeletonDs.mapAddReal(map, "worldY", bone->worldY);
    g_SkeletonDs.mapAddReal(map, "worldAngle", bone->WorldRotation());
    g_SkeletonDs.mapAddReal(map, "worldScaleX", bone->WorldScaleX());
    g_SkeletonDs.mapAddReal(map, "worldScaleY", bone->WorldScaleY());
    if (bone->parent) g_SkeletonDs.mapAddString(map, "parent", bone->parent->data.name.c_str());
    return true;
}

// Changes the local values of this state alone. World positions follow at the next world
// transform, and an animation applied before that may overwrite bones it moves. Calling it from
// the update event avoids both, as Pose goes straight on to the transforms.
bool CSkeletonInstance::SetBoneState(const char* boneName, int map)
{
    SkelBone* bone = skeleton && boneName ? skeleton->FindBone(boneName) : nullptr;
    if (!bone || !g_SkeletonDs.mapExists(map)) return false;
    double v;
    if (g_SkeletonDs.mapFindReal(map, "x", &v)) bone->x = float(v);
    if (g_SkeletonDs.mapFindReal(map, "y", &v)) bone->y = float(v);
    if (g_SkeletonDs.mapFindReal(map, "angle", &v)) bone->rotation = float(v);
    if (g_SkeletonDs.mapFindReal(map, "xscale", &v)) bone->scaleX = float(v);
    if (g_SkeletonDs.mapFindReal(map, "yscale", &v)) bone->scaleY = float(v);
    return true;
}

// Returns false and leaves the rectangle untouched when the state has no bounding polygons;
// Skeleton_InstanceBox then uses the instance's position instead.
bool CSkeletonInstance::GetBoundingBox(SpriteRect& out, int frame, float x, float y, float xscale, float yscale,
                                       float angle)
{
    if (!IsValid() || bounds.PolygonCount() == 0) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr);
    // Edges go to whole pixels by adding a half and cutting: 10.6 becomes 11 and 10.4 becomes 10.
    out.left = Real_ToInt32(std::trunc(double(bounds.minX) + 0.5));
    out.top = Real_ToInt32(std::trunc(double(bounds.minY) + 0.5));
    out.right = Real_ToInt32(std::trunc(double(bounds.maxX) + 0.5));
    out.bottom = Real_ToInt32(std::trunc(double(bounds.maxY) + 0.5));
    return true;
}

bool CSkeletonInstance::CollisionPoint(int frame, float x, float y, float xscale, float yscale, float angle, float px,
                                       float py)
{
    if (!IsValid()) return false;
    // Like the other tests, this poses the state that drawing uses, so a test with a new frame
    // also moves its animation on.
    Pose(frame, x, y, xscale, yscale, angle, nullptr);
    return BoundsHit(px, py);
}

bool CSkeletonInstance::CollisionLine(int frame, float x, float y, float xscale, float yscale, float angle, float x1,
                                      float y1, float x2, float y2)
{
    if (!IsValid()) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr);
    return bounds.IntersectsSegment(x1, y1, x2, y2) != nullptr;
}

bool CSkeletonInstance::CollisionRectangle(int frame, float x, float y, float xscale, float yscale, float angle,
                                           float x1, float y1, float x2, float y2)
{
    if (!IsValid()) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr);
    // Tries one diagonal and then the four sides, stopping at the first hit. The diagonal finds a
    // polygon that lies across the inside without touching the outline.
    return bounds.IntersectsSegment(x1, y1, x2, y2) || bounds.IntersectsSegment(x1, y1, x2, y1) ||
           bounds.IntersectsSegment(x2, y1, x2, y2) || bounds.IntersectsSegment(x2, y2, x1, y2) ||
           bounds.IntersectsSegment(x1, y2, x1, y1);
}

bool CSkeletonInstance::CollisionEllipse(int frame, float x, float y, float xscale, float yscale, float angle,
                                         float left, float top, float right, float bottom)
{
    if (!IsValid()) return false;
    // The corners may come in either order; the centre and half-axes need them sorted.
    const float l = std::min(left, right), r = std::max(left, right);
    const float t = std::min(top, bottom), b = std::max(top, bottom);
    // An ellipse without width or height is the segment it shrinks to.
    if (r - l <= 0 || b - t <= 0) return CollisionRectangle(frame, x, y, xscale, yscale, angle, l, t, r, b);
    Pose(frame, x, y, xscale, yscale, angle, nullptr);
    if (bounds.PolygonCount() == 0) return false;
    // Whole-number points inside the ellipse and the polygons' box, in
    // floating point (a narrow ellipse has half-axes below 1).
    const double cx = (double(l) + r) / 2, cy = (double(t) + b) / 2, rx = (double(r) - l) / 2, ry = (double(b) - t) / 2;
    // Only whole points in both boxes are tried: a left edge at 3.2 starts at 4. If the boxes
    // don't meet, the start lies past the end and the loops do nothing.
    const double i0 = std::ceil(std::max(double(bounds.minX), double(l)));
    const double i1 = std::floor(std::min(double(bounds.maxX), double(r)));
    const double j0 = std::ceil(std::max(double(bounds.minY), double(t)));
    const double j1 = std::floor(std::min(double(bounds.maxY), double(b)));
    for (double j = j0; j <= j1; ++j)
        for (double i = i0; i <= i1; ++i) {
            // Distances are measured in half-axes, so the rim is at 1. For an ellipse from 0,0 to
            // 10,4 the point 9,3 gives 0.64 + 0.25 = 0.89 and is inside, while 10,4 gives 2 and is
            // not.
            const double ex = (i - cx) / rx, ey = (j - cy) / ry;
            if (ex * ex + ey * ey > 1.0) continue;
            if (BoundsHit(float(i), float(j))) return true;
        }
    return false;
}

bool CSkeletonInstance::CollisionSprite(int frame, float x, float y, float xscale, float yscale, float angle,
                                        const CSprite* sprite, const SpriteRect& rect, int spriteFrame, float sx,
                                        float sy, float sxscale, float syscale, float sangle)
{
    if (!IsValid() || !sprite || sprite->frameCount <= 0) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr);
    // The scales are divisors below, and a sprite scaled to nothing covers no points.
    if (bounds.PolygonCount() == 0 || sxscale == 0 || syscale == 0) return false;
    const CollisionMask* mask = nullptr;
    const int maskCount = sprite->masksBuilt ? int(sprite->masks.size()) : 0;
    // The frame wraps over the masks. Without built masks the pointer stays null and the sprite's
    // whole rectangle counts as solid.
    if (maskCount > 0) mask = &sprite->masks[size_t(Mod(spriteFrame, maskCount))];
    const double rad = double(sangle) * double(kDegToRad);
    const double c = std::cos(rad), s = std::sin(rad);
    const double i0 = std::ceil(std::max(double(bounds.minX), double(rect.left)));
    const double i1 = std::floor(std::min(double(bounds.maxX), double(rect.right)));
    const double j0 = std::ceil(std::max(double(bounds.minY), double(rect.top)));
    const double j1 = std::floor(std::min(double(bounds.maxY), double(rect.bottom)));
    for (double j = j0; j <= j1; ++j)
        for (double i = i0; i <= i1; ++i) {
            // Takes a room point back to a sprite pixel: the offset is turned by the angle,
            // divided by the scale and added to the origin. With angle 0, scale 2, origin 8 and
            // the sprite at 100, point 110 is pixel 10 / 2 + 8 = 13.
            const double fx = (c * (i - sx) - s * (j - sy)) / sxscale + sprite->originX;
            const double fy = (s * (i - sx) + c * (j - sy)) / syscale + sprite->originY;
            // Tested before the casts to int; the negation also turns away NaN.
            if (!(fx >= 0 && fx < sprite->width && fy >= 0 && fy < sprite->height)) continue;
            const int px = int(fx), py = int(fy);
            if (mask) {
                // The mask holds one entry per pixel, row after row. An index past its end counts
                // as empty.
                const size_t at = size_t(py) * size_t(sprite->width) + size_t(px);
                if (at >= mask->pixels.size() || !mask->pixels[at]) continue;
            }
            if (BoundsHit(float(i), float(j))) return true;
        }
    return false;
}

bool CSkeletonInstance::CollisionSkeleton(int frame, float x, float y, float xscale, float yscale, float angle,
                                          CSkeletonInstance& other, int oframe, float ox, float oy, float oxscale,
                                          float oyscale, float oangle)
{
    if (!IsValid() || !other.IsValid()) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr);
    other.Pose(oframe, ox, oy, oxscale, oyscale, oangle, nullptr);
    // Both states are posed by now, so each edge of the other's polygons can be tested against
    // this one's bounds in room coordinates. The remainder closes each polygon.
    for (const std::vector<float>& p : other.bounds.polygons) {
        const size_t n = p.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t k = (i + 1) % n;
            if (bounds.IntersectsSegment(p[2 * i], p[2 * i + 1], p[2 * k], p[2 * k + 1])) return true;
        }
    }
    return false;
}

// ---- sprites and instances -------------------------------------------------

CSkeletonSprite* Skeleton_OfSprite(const CSprite* sprite)
{
    // Callers get a usable skeleton or null, so they need no further check of the sprite's kind or
    // of a failed load.
    return sprite && sprite->kind == kSpriteSkeleton && sprite->skeleton && sprite->skeleton->IsValid()
               ? sprite->skeleton
               : nullptr;
}

bool Skeleton_LoadSpriteFile(CSprite* sprite, const char* path)
{
    if (!sprite) return false;
    auto made = std::make_unique<CSkeletonSprite>();
    // The new skeleton is loaded in full before the old one is freed, so a failed load leaves the
    // sprite as it was.
    if (!made->LoadFromFile(path) || !made->IsValid()) return false;
    Skeleton_FreeSprite(sprite);
    // The sprite now owns the skeleton through a plain pointer; Skeleton_FreeSprite deletes it.
    sprite->skeleton = made.release();
    return true;
}

bool Skeleton_LoadSpriteRecord(CSprite* sprite, const uint8_t* package, uint32_t size, uint32_t offset)
{
    // Offsets within the record: three 4-byte lengths at 72, two 4-byte page sizes at 84, and the
    // data from 92 on.
    constexpr uint32_t kLengths = 72, kData = 92;
    // Compared by subtraction, because offset plus 92 could wrap around in 32 bits.
    if (offset > size || size - offset < kData)
        return Package_Fail("SPRT: skeleton record at %u lies outside the package", offset);
    const uint8_t* rec = package + offset;
    uint32_t len[3];
    int32_t page[2];
    // Copied out instead of read through a cast pointer, as the record need not be aligned.
    std::memcpy(len, rec + kLengths, sizeof len);
    std::memcpy(page, rec + kLengths + 12, sizeof page);
    // Summed in 64 bits, since three 32-bit lengths can add up to more than 32 bits hold.
    const uint64_t total = uint64_t(len[0]) + len[1] + len[2];
    if (total > uint64_t(size - offset - kData))
        return Package_Fail("SPRT: skeleton record at %u: %u + %u + %u bytes run past the package", offset, len[0],
                            len[1], len[2]);
    auto made = std::make_unique<CSkeletonSprite>();
    made->LoadFromPackage(rec + kData, len[0], len[1], len[2], page[0], page[1]);
    Skeleton_FreeSprite(sprite);
    sprite->kind = kSpriteSkeleton;
    // Validity decides here, not the load's result. A skeleton that can't be read still returns
    // true: the sprite is of the skeleton kind but has none, and Skeleton_OfSprite gives null for
    // it.
    if (made->IsValid()) {
        sprite->skeleton = made.release();
        // A skeleton has no fixed number of frames. Pose wraps the frame by the length of the
        // animation.
        sprite->frameCount = 2147483647;
    }
    return true;
}

void Skeleton_FreeSprite(CSprite* sprite)
{
    if (!sprite || !sprite->skeleton) return;
    // States made from this skeleton point into its data and atlas: the
    // instances holding them drop them first (a later use makes a new one
    // from whatever sprite the instance then has).
    if (const SkelSkeletonData* data = sprite->skeleton->data.get(); data && g_InstanceHash) {
        // The mask is the last bucket's index, so the loop includes it.
        for (int b = 0; b <= g_InstanceHash->Mask(); ++b)
            for (auto* n = g_InstanceHash->BucketAt(b).head; n; n = n->next) {
                CInstance* inst = n->value;
                if (inst && inst->skeleton && inst->skeleton->data == data) {
                    // The state is taken from the instance before it is freed, so the instance
                    // keeps no pointer to it. This has to be done before the data is deleted
                    // below.
                    Skeleton_Free(inst->TakeSkeleton());
                }
            }
    }
    delete sprite->skeleton;
    sprite->skeleton = nullptr;
}

CSkeletonInstance* Skeleton_CreateForSprite(int sprite)
{
    CSkeletonSprite* k = Skeleton_OfSprite(Sprite_Data(sprite));
    // The caller owns the new state and gives it back through Skeleton_Free.
    return k ? new CSkeletonInstance(*k) : nullptr;
}

CSkeletonInstance* Skeleton_Copy(const CSkeletonInstance* other)
{
    if (!other) return nullptr;
    // Starts empty, because Assign builds the skeleton from the other's data.
    auto* made = new CSkeletonInstance(static_cast<const SkelSkeletonData*>(nullptr));
    made->Assign(*other);
    return made;
}

void Skeleton_Free(CSkeletonInstance* state) { delete state; }

bool Skeleton_SpriteDuration(int sprite, double* duration)
{
    const CSkeletonSprite* k = Skeleton_OfSprite(Sprite_Data(sprite));
    if (!k) return false;
    // The duration pointer may be null when the caller only asks whether the sprite is a skeleton.
    if (duration) *duration = k->FirstAnimationDuration();
    return true;
}

double Skeleton_StateDuration(const CSkeletonInstance* state)
{
    return state && state->currentAnimation ? double(state->currentAnimation->duration) : 0.0;
}

// Expands to the six pose arguments in the order the collision methods take them. The argument is
// evaluated several times, so pass a plain pointer.
#define SKELETON_POSE(inst) \
    FrameOf(inst), (inst)->x, (inst)->y, (inst)->image_xscale, (inst)->image_yscale, (inst)->image_angle

void Skeleton_InstanceBox(CInstance* inst)
{
    SpriteRect r;
    if (inst->skeleton && inst->skeleton->GetBoundingBox(r, SKELETON_POSE(inst))) {
        inst->RestoreBox(r.left, r.top, r.right, r.bottom, inst->bboxDirty);
        return;
    }
    // Without a skeleton or polygons the box shrinks to the instance's position. The dirty flag is
    // handed back with its present value in both cases.
    const int32_t x = Real_ToInt32(inst->x), y = Real_ToInt32(inst->y);
    inst->RestoreBox(x, y, x, y, inst->bboxDirty);
}

bool Skeleton_InstancePoint(CInstance* inst, float x, float y)
{
    return inst->skeleton && inst->skeleton->CollisionPoint(SKELETON_POSE(inst), x, y);
}

bool Skeleton_InstanceRectangle(CInstance* inst, float x1, float y1, float x2, float y2)
{
    return inst->skeleton && inst->skeleton->CollisionRectangle(SKELETON_POSE(inst), x1, y1, x2, y2);
}

bool Skeleton_InstanceLine(CInstance* inst, float x1, float y1, float x2, float y2)
{
    return inst->skeleton && inst->skeleton->CollisionLine(SKELETON_POSE(inst), x1, y1, x2, y2);
}

bool Skeleton_InstanceEllipse(CInstance* inst, float x1, float y1, float x2, float y2)
{
    return inst->skeleton && inst->skeleton->CollisionEllipse(SKELETON_POSE(inst), x1, y1, x2, y2);
}

bool Skeleton_InstanceCollide(CInstance* a, CInstance* b)
{
    if (a->skeleton && b->skeleton) return a->skeleton->CollisionSkeleton(SKELETON_POSE(a), *b->skeleton, SKELETON_POSE(b));
    // At most one of the two has a skeleton here. The roles are swapped so that it does the
    // testing, whichever side it came in on.
    CInstance* skel = a->skeleton ? a : b;
    CInstance* other = a->skeleton ? b : a;
    if (!skel->skeleton) return false;
    // The other's stored box limits the points that are tried, so it must be up to date before
    // this call.
    const SpriteRect rect{other->bbox_left, other->bbox_top, other->bbox_right, other->bbox_bottom};
    return skel->skeleton->CollisionSprite(SKELETON_POSE(skel), CollisionSpriteOf(other), rect, FrameOf(other),
                                           other->x, other->y, other->image_xscale, other->image_yscale,
                                           other->image_angle);
}

#undef SKELETON_POSE
