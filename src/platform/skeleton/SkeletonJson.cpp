/*
 * Parses skeleton JSON with json-c and builds skeleton data from it, stopping with a located
 * message at the first thing it refuses. ReadSkeletonData checks and parses the text, then
 * Reader::Root walks the tree in order of dependency, since slots name bones, skins name slots and
 * animations name bones, slots, skins and events. Names resolve through maps filled during that
 * walk, so a section can refer to what was read before it. Reading helpers return false once Fail
 * has written the error, and the half-built data is then dropped.
 */
#include "platform/skeleton/SkeletonJson.h"

#include "platform/skeleton/SkeletonHost.h"

#include <json-c/json.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

constexpr size_t kMaxVertices = 1 << 16;    // per mesh; indexes of drawn triangles stay 16-bit

// Quotes a name for an error message. Control bytes below 0x20 become '?' and a name over 80 bytes
// is cut and marked with dots, so a name cannot break the message into lines or flood it.
std::string Q(std::string_view s)
{
    std::string out = "\"";
    for (char c : s.substr(0, 80)) out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    if (s.size() > 80) out += "...";
    return out + "\"";
}

// Null both for an absent key and for a JSON null, which json-c represents as a null pointer. An
// optional field written as null therefore takes its fallback.
json_object* Get(json_object* obj, const char* key)
{
    json_object* out = nullptr;
    return json_object_object_get_ex(obj, key, &out) ? out : nullptr;
}

// json-c reports a null pointer as json_type_null, so a null list element is refused here.
bool IsNumber(json_object* v)
{
    const json_type t = json_object_get_type(v);
    return t == json_type_double || t == json_type_int;
}

// Walks one parsed document into data_. It keeps references to the loader, the data and the error
// text, which must outlive it. The name maps fill up as it goes, so a second document needs a new
// Reader.
class Reader {
public:
    Reader(const SkelAtlasAttachmentLoader& loader, SkelSkeletonData& data, std::string& error)
        : loader_(loader), data_(data), error_(error) {}

    bool Root(json_object* root)
    {
        if (json_object_get_type(root) != json_type_object) return Fail("the skeleton text is not a JSON object");
        if (json_object* info = Get(root, "skeleton")) {
            where_ = "skeleton";
            if (json_object_get_type(info) != json_type_object) return Fail("must be an object");
            if (!Number(info, "width", 0, data_.width) || !Number(info, "height", 0, data_.height)) return false;
            if (!String(info, "hash", data_.hash) || !String(info, "spine", data_.version)) return false;
        }
        // An empty list of constraints is harmless and passes; one with entries is refused, since
        // ignoring it would change how the skeleton moves.
        for (const char* unsupported : {"ik", "transform", "path"}) {
            json_object* list = Get(root, unsupported);
            if (list && json_object_get_type(list) == json_type_array && json_object_array_length(list) > 0) {
                where_.clear();
                return Fail(std::string(unsupported) + " constraints are not supported");
            }
        }
        // The order matters, and && stops at the first failure. Slots looks names up in bones_,
        // Skins needs slots_ and the bone count for weighted meshes, and Animations needs the maps
        // of all four sections before it.
        return Bones(Get(root, "bones")) && Slots(Get(root, "slots")) && Skins(Get(root, "skins")) &&
               Events(Get(root, "events")) && Animations(Get(root, "animations"));
    }

private:
    // Returns false so that callers can write `return Fail(...)`. With where_ at bone "hip" and
    // the message "x must be a number", the error reads: bone "hip": x must be a number.
    bool Fail(const std::string& message)
    {
        error_ = where_.empty() ? message : where_ + ": " + message;
        return false;
    }

    // ---- values ----

    bool Number(json_object* obj, const char* key, float fallback, float& out)
    {
        json_object* v = Get(obj, key);
        if (!v) { out = fallback; return true; }
        return NumberValue(v, key, out);
    }

    bool NumberValue(json_object* v, const char* what, float& out)
    {
        if (!IsNumber(v)) return Fail(std::string(what) + " must be a number");
        const double d = json_object_get_double(v);
        // Tested as a double before narrowing: 1e39 is a finite double but lies beyond the largest
        // float, about 3.4e38.
        if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return Fail(std::string(what) + " must be a finite number");
        out = static_cast<float>(d);
        return true;
    }

    bool Int(json_object* obj, const char* key, int fallback, int low, int high, int& out)
    {
        json_object* v = Get(obj, key);
        if (!v) { out = fallback; return true; }
        return IntValue(v, key, low, high, out);
    }

    bool IntValue(json_object* v, const char* what, int low, int high, int& out)
    {
        if (!IsNumber(v)) return Fail(std::string(what) + " must be a whole number");
        const double d = json_object_get_double(v);
        // The value's worth counts, not its spelling: 3.0 passes as 3 and 2.5 is refused. The
        // negated range test also turns NaN away, and since low and high are ints, the cast below
        // cannot overflow.
        if (!(d >= low && d <= high) || d != std::floor(d))
            return Fail(std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high));
        out = static_cast<int>(d);
        return true;
    }

    bool Bool(json_object* obj, const char* key, bool fallback, bool& out)
    {
        json_object* v = Get(obj, key);
        if (!v) { out = fallback; return true; }
        // json-c would convert numbers and texts to a boolean, so the type is checked before
        // asking for one.
        if (json_object_get_type(v) != json_type_boolean) return Fail(std::string(key) + " must be true or false");
        out = json_object_get_boolean(v);
        return true;
    }

    // Absent or null leaves `out` as it is.
    bool String(json_object* obj, const char* key, std::string& out)
    {
        json_object* v = Get(obj, key);
        if (!v || json_object_get_type(v) == json_type_null) return true;
        if (json_object_get_type(v) != json_type_string) return Fail(std::string(key) + " must be a text");
        // The length is passed along because a JSON text may contain an escaped zero character, at
        // which a plain C string would end.
        out.assign(json_object_get_string(v), json_object_get_string_len(v));
        return true;
    }

    bool RequiredName(json_object* obj, const char* key, std::string& out)
    {
        // String leaves `out` alone when the key is absent, so an old value has to be cleared or
        // it would pass for the name.
        out.clear();
        if (!String(obj, key, out)) return false;
        if (out.empty()) return Fail(std::string("has no ") + key);
        return true;
    }

    static int Hex(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // "RRGGBBAA" (or "RRGGBB", opaque) into 0..1 components.
    bool Color(json_object* obj, const char* key, float* rgba)
    {
        std::string text;
        if (!String(obj, key, text)) return false;
        // String accepts an absent or null key; the caller's values in rgba then stand as the
        // fallback.
        if (!Get(obj, key)) return true;
        if (text.size() != 8 && text.size() != 6) return Fail(std::string(key) + " must be RRGGBBAA in hexadecimal");
        // Alpha for the six-digit form; with eight digits the fourth pair overwrites it. "FF8000"
        // gives 255, 128, 0 over 255, that is 1, about 0.502, 0, with alpha 1.
        rgba[3] = 1;
        for (size_t i = 0; i < text.size(); i += 2) {
            const int hi = Hex(text[i]), lo = Hex(text[i + 1]);
            if (hi < 0 || lo < 0) return Fail(std::string(key) + " must be RRGGBBAA in hexadecimal");
            rgba[i / 2] = (hi * 16 + lo) / 255.0f;
        }
        return true;
    }

    // Null means an error was written, except when `required` is false and the key is absent. The
    // callers here all pass true, so they can return false at once.
    json_object* Array(json_object* obj, const char* key, bool required)
    {
        json_object* v = Get(obj, key);
        if (!v) {
            if (required) Fail(std::string("has no ") + key);
            return nullptr;
        }
        if (json_object_get_type(v) != json_type_array) {
            Fail(std::string(key) + " must be a list");
            return nullptr;
        }
        return v;
    }

    bool Floats(json_object* arr, const char* what, std::vector<float>& out)
    {
        const size_t n = json_object_array_length(arr);
        // The limit, 65536 * 8 = 524288 numbers, is checked before the resize, so an oversized
        // list costs no allocation here.
        if (n > kMaxVertices * 8) return Fail(std::string(what) + " is too long");
        out.resize(n);
        for (size_t i = 0; i < n; ++i)
            if (!NumberValue(json_object_array_get_idx(arr, i), what, out[i])) return false;
        return true;
    }

    bool Object(json_object* v, const char* what)
    {
        if (json_object_get_type(v) != json_type_object) return Fail(std::string(what) + " must be an object");
        return true;
    }

    // ---- bones, slots, events ----

    bool Bones(json_object* bones)
    {
        where_.clear();
        if (!bones || json_object_get_type(bones) != json_type_array || json_object_array_length(bones) == 0)
            return Fail("the skeleton has no bones list");
        const size_t n = json_object_array_length(bones);
        data_.bones.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            json_object* b = json_object_array_get_idx(bones, i);
            where_ = "bone " + std::to_string(i);
            if (!Object(b, "a bone")) return false;
            SkelBoneData bone;
            // index is the bone's place in data_.bones. Slots, parents and weighted meshes refer
            // to bones by this number, so the list must keep its order.
            bone.index = static_cast<int>(i);
            if (!RequiredName(b, "name", bone.name)) return false;
            where_ = "bone " + Q(bone.name);
            if (Bone(bone.name) >= 0) return Fail("a bone of that name comes earlier");
            std::string parent;
            if (!String(b, "parent", parent)) return false;
            if (!parent.empty()) {
                // A bone enters bones_ at the end of its own pass through the loop, so this finds
                // earlier bones alone. A bone naming itself or a later one fails, which rules out
                // cycles and lets parents be computed first.
                bone.parent = Bone(parent);
                if (bone.parent < 0) return Fail("parent " + Q(parent) + " is not an earlier bone");
            }
            if (!Number(b, "length", 0, bone.length) || !Number(b, "x", 0, bone.x) || !Number(b, "y", 0, bone.y) ||
                !Number(b, "rotation", 0, bone.rotation) || !Number(b, "scaleX", 1, bone.scaleX) ||
                !Number(b, "scaleY", 1, bone.scaleY) || !Bool(b, "inheritScale", true, bone.inheritScale) ||
                !Bool(b, "inheritRotation", true, bone.inheritRotation))
                return false;
            // The name is registered before the move below empties `bone`.
            bones_[bone.name] = bone.index;
            data_.bones.push_back(std::move(bone));
        }
        return true;
    }

    bool Slots(json_object* slots)
    {
        where_.clear();
        if (!slots) return true;
        if (json_object_get_type(slots) != json_type_array) return Fail("slots must be a list");
        const size_t n = json_object_array_length(slots);
        data_.slots.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            json_object* s = json_object_array_get_idx(slots, i);
            where_ = "slot " + std::to_string(i);
            if (!Object(s, "a slot")) return false;
            SkelSlotData slot;
            slot.index = static_cast<int>(i);
            if (!RequiredName(s, "name", slot.name)) return false;
            where_ = "slot " + Q(slot.name);
            if (Slot(slot.name) >= 0) return Fail("a slot of that name comes earlier");
            std::string bone;
            if (!RequiredName(s, "bone", bone)) return false;
            slot.bone = Bone(bone);
            // Unlike a bone's parent, a slot's bone is required, and it may be any bone of the
            // skeleton because the whole list has been read by now.
            if (slot.bone < 0) return Fail("bone " + Q(bone) + " does not exist");
            float rgba[4] = {1, 1, 1, 1};
            if (!Color(s, "color", rgba) || !String(s, "attachment", slot.attachmentName)) return false;
            slot.r = rgba[0]; slot.g = rgba[1]; slot.b = rgba[2]; slot.a = rgba[3];
            std::string blend;
            // `blend` has to be read first, as it supplies the fallback for the boolean; || keeps
            // that order. An explicit "additive" true or false outranks the blend text.
            if (!String(s, "blend", blend) || !Bool(s, "additive", blend == "additive", slot.additive)) return false;
            slots_[slot.name] = slot.index;
            data_.slots.push_back(std::move(slot));
        }
        return true;
    }

    bool Events(json_object* events)
    {
        where_.clear();
        if (!events) return true;
        if (!Object(events, "events")) return false;
        // A json-c object holds a key once, so two events cannot share a name and no duplicate
        // check is needed, unlike for the bone and slot lists.
        json_object_object_foreach(events, name, e) {
            where_ = "event " + Q(name);
            if (!Object(e, "an event")) return false;
            SkelEventData ev;
            ev.name = name;
            if (!Int(e, "int", 0, INT_MIN, INT_MAX, ev.intValue) || !Number(e, "float", 0, ev.floatValue) ||
                !String(e, "string", ev.stringValue))
                return false;
            // The size before the push is the index the new event is about to get; event keys
            // store that number.
            events_[ev.name] = static_cast<int>(data_.events.size());
            data_.events.push_back(std::move(ev));
        }
        return true;
    }

    // ---- skins and attachments ----

    bool Skins(json_object* skins)
    {
        where_.clear();
        if (!skins) return true;
        // Two layouts are read: an object from skin name to slots, or a list of objects that have
        // a name and their slots under "attachments". Both end in Skin.
        if (json_object_get_type(skins) == json_type_object) {
            json_object_object_foreach(skins, name, slots) {
                if (!Skin(name, slots)) return false;
            }
            return true;
        }
        if (json_object_get_type(skins) != json_type_array) return Fail("skins must be an object or a list");
        for (size_t i = 0; i < json_object_array_length(skins); ++i) {
            json_object* s = json_object_array_get_idx(skins, i);
            where_ = "skin " + std::to_string(i);
            std::string name;
            if (!Object(s, "a skin") || !RequiredName(s, "name", name)) return false;
            json_object* attachments = Get(s, "attachments");
            if (!Skin(name, attachments)) return false;
        }
        return true;
    }

    bool Skin(const std::string& name, json_object* slots)
    {
        where_ = "skin " + Q(name);
        // The list layout can repeat a name, and skins_ could hold just one of the two.
        if (SkinNamed(name)) return Fail("a skin of that name comes earlier");
        auto skin = std::make_unique<SkelSkin>(name);
        // A skin without slots is kept as an empty skin, so that its name can still be found.
        if (slots) {
            if (!Object(slots, "the skin's slots")) return false;
            json_object_object_foreach(slots, slotName, attachments) {
                const int slot = Slot(slotName);
                where_ = "skin " + Q(name) + ", slot " + Q(slotName);
                if (slot < 0) return Fail("no slot has that name");
                if (!Object(attachments, "the slot's attachments")) return false;
                json_object_object_foreach(attachments, attachmentName, a) {
                    // Set again for each attachment, because the readers below report errors
                    // without naming the place themselves.
                    where_ = "skin " + Q(name) + ", slot " + Q(slotName) + ", attachment " + Q(attachmentName);
                    std::unique_ptr<SkelAttachment> made;
                    if (!Attachment(a, attachmentName, made)) return false;
                    skin->AddAttachment(slot, attachmentName, std::move(made));
                }
            }
        }
        // The plain pointers here and in skins_ stay valid after the move below: moving a
        // unique_ptr changes the owner, not the address of the skin.
        if (name == "default") data_.defaultSkin = skin.get();
        skins_[name] = skin.get();
        data_.skins.push_back(std::move(skin));
        return true;
    }

    bool Attachment(json_object* a, const std::string& name, std::unique_ptr<SkelAttachment>& out)
    {
        if (!Object(a, "an attachment")) return false;
        // String keeps these defaults when a key is absent. For the path the last one given wins:
        // the attachment's key, then "name", then "path". Key "head" with name "heads/a" and no
        // path looks up "heads/a", while the attachment itself is still called "head".
        std::string type = "region", path = name;
        if (!String(a, "type", type) || !String(a, "name", path) || !String(a, "path", path)) return false;
        float rgba[4] = {1, 1, 1, 1};
        if (!Color(a, "color", rgba)) return false;

        if (type == "region") {
            std::string error;
            auto region = loader_.NewRegionAttachment(name, path, error);
            // The loader's message goes through Fail so that it gains the place in front.
            if (!region) return Fail(error);
            if (!Number(a, "x", 0, region->x) || !Number(a, "y", 0, region->y) ||
                !Number(a, "scaleX", 1, region->scaleX) || !Number(a, "scaleY", 1, region->scaleY) ||
                !Number(a, "rotation", 0, region->rotation) || !Number(a, "width", 32, region->width) ||
                !Number(a, "height", 32, region->height))
                return false;
            region->r = rgba[0]; region->g = rgba[1]; region->b = rgba[2]; region->a = rgba[3];
            // Comes after the numbers are read, since the corners are baked from them; the loader
            // has already stored the packed sizes that also go in.
            region->UpdateOffset();
            out = std::move(region);
            return true;
        }
        if (type == "mesh" || type == "skinnedmesh" || type == "weightedmesh") return Mesh(a, name, path, type, rgba, out);
        if (type == "boundingbox") {
            auto box = std::make_unique<SkelBoundingBoxAttachment>(name);
            json_object* v = Array(a, "vertices", true);
            if (!v || !Floats(v, "vertices", box->vertices)) return false;
            // Three corners make six numbers, and an odd count would leave an x without its y.
            if (box->vertices.size() % 2 || box->vertices.size() < 6)
                return Fail("a bounding box needs x, y pairs of at least three corners");
            int count = 0;
            if (!Int(a, "vertexCount", static_cast<int>(box->vertices.size() / 2), 0, INT_MAX, count)) return false;
            // A plain polygon has two numbers per vertex. With vertexCount 4 a list of 8 passes,
            // while any other length is taken for the weighted form and refused.
            if (static_cast<size_t>(count) * 2 != box->vertices.size())
                return Fail("weighted bounding boxes are not supported");
            out = std::move(box);
            return true;
        }
        return Fail("attachment type " + Q(type) + " is not supported");
    }

    // Reads a plain or weighted mesh. `out` is set at the very end, so a failure on the way leaves
    // the caller with nothing half made.
    bool Mesh(json_object* a, const std::string& name, const std::string& path, const std::string& type,
              const float* rgba, std::unique_ptr<SkelAttachment>& out)
    {
        // Chained so that reading stops at the first missing list; a later Fail would overwrite
        // its message.
        json_object* uvsJ = Array(a, "uvs", true);
        json_object* trianglesJ = uvsJ ? Array(a, "triangles", true) : nullptr;
        json_object* verticesJ = trianglesJ ? Array(a, "vertices", true) : nullptr;
        if (!verticesJ) return false;
        std::vector<float> uvs, vertices;
        if (!Floats(uvsJ, "uvs", uvs) || !Floats(verticesJ, "vertices", vertices)) return false;
        if (uvs.empty() || uvs.size() % 2) return Fail("uvs must be u, v pairs, one for each vertex");
        const size_t vertexCount = uvs.size() / 2;
        if (vertexCount > kMaxVertices) return Fail("a mesh has at most 65536 vertices");
        // A plain mesh gives x, y per vertex; more numbers than that are weights.
        if (type == "mesh" && vertices.size() < uvs.size())
            return Fail("vertices must give x, y for each of the uvs' " + std::to_string(vertexCount) + " vertices");
        // The lengths tell the two forms of "mesh" apart without doubt. A weighted vertex takes at
        // least five numbers, its count and one influence of four, against two for a plain one:
        // four vertices give 8 plain numbers but 20 or more weighted ones. The other two type
        // names are weighted whatever the lengths are.
        const bool weighted = type != "mesh" || vertices.size() != uvs.size();
        auto mesh = std::make_unique<SkelMeshAttachment>(name, weighted);
        mesh->vertexCount = static_cast<int>(vertexCount);
        mesh->regionUVs = std::move(uvs);
        if (!weighted) {
            mesh->vertices = std::move(vertices);
        } else {
            // Per vertex: influence count, then (bone index, x, y, weight) per influence.
            size_t i = 0;
            const int boneCount = static_cast<int>(data_.bones.size());
            // Example: 2, 0, 10, 5, 0.75, 3, -4, 5, 0.25 describes one vertex on bones 0 and 3.
            // `bones` receives 2, 0, 3 and `weights` receives 10, 5, 0.75, -4, 5, 0.25, the layout
            // SkelMeshAttachment::ComputeWorldVertices walks, and i moves on by 9.
            for (size_t v = 0; v < vertexCount; ++v) {
                if (i >= vertices.size()) return Fail("weighted vertices end before vertex " + std::to_string(v));
                const float countF = vertices[i++];
                // Checked while still a float, so the cast below is exact and cannot overflow. The
                // bone count is the upper limit for the influences of one vertex.
                if (countF < 1 || countF > boneCount || countF != std::floor(countF))
                    return Fail("vertex " + std::to_string(v) + " must have from 1 to " + std::to_string(boneCount) +
                                " bones");
                const int count = static_cast<int>(countF);
                // i is at most the list's length here, so the subtraction cannot wrap. Checking
                // the whole vertex at once lets the inner loop read without further length tests.
                if (vertices.size() - i < static_cast<size_t>(count) * 4)
                    return Fail("weighted vertices end inside vertex " + std::to_string(v));
                mesh->bones.push_back(count);
                for (int k = 0; k < count; ++k) {
                    const float bone = vertices[i++];
                    // ComputeWorldVertices indexes the skeleton's bones with this number and makes
                    // no check of its own, so a bad one has to stop here.
                    if (bone < 0 || bone >= boneCount || bone != std::floor(bone))
                        return Fail("vertex " + std::to_string(v) + " names bone index " + std::to_string(bone) +
                                    ", the skeleton has " + std::to_string(boneCount) + " bones");
                    mesh->bones.push_back(static_cast<int>(bone));
                    mesh->weights.push_back(vertices[i++]);
                    mesh->weights.push_back(vertices[i++]);
                    mesh->weights.push_back(vertices[i++]);
                }
            }
            // Numbers left over mean that the vertices and the uvs describe different meshes.
            if (i != vertices.size()) return Fail("weighted vertices do not match the uvs' vertex count");
        }
        const size_t triangleCount = json_object_array_length(trianglesJ);
        if (triangleCount % 3) return Fail("triangles must be vertex indexes, three per triangle");
        if (triangleCount > kMaxVertices * 8) return Fail("triangles is too long");
        mesh->triangles.resize(triangleCount);
        // The upper bound is vertexCount - 1, so a stored index always has a vertex and a uv pair
        // behind it.
        for (size_t t = 0; t < triangleCount; ++t)
            if (!IntValue(json_object_array_get_idx(trianglesJ, t), "a triangle index", 0,
                          static_cast<int>(vertexCount) - 1, mesh->triangles[t]))
                return false;
        if (!Int(a, "hull", 0, 0, static_cast<int>(vertexCount) * 2, mesh->hullLength) ||
            !Number(a, "width", 0, mesh->width) || !Number(a, "height", 0, mesh->height))
            return false;
        mesh->r = rgba[0]; mesh->g = rgba[1]; mesh->b = rgba[2]; mesh->a = rgba[3];
        std::string error;
        // Has to follow the filling of regionUVs, because binding computes the page's uvs from
        // them.
        if (!loader_.BindMesh(*mesh, path, error)) return Fail(error);
        out = std::move(mesh);
        return true;
    }

    // ---- animations ----

    bool Animations(json_object* animations)
    {
        where_.clear();
        if (!animations) return true;
        if (!Object(animations, "animations")) return false;
        json_object_object_foreach(animations, name, a) {
            where_ = "animation " + Q(name);
            if (!Object(a, "an animation")) return false;
            auto animation = std::make_unique<SkelAnimation>();
            animation->name = name;
            // A copy, because the readers below overwrite where_ with longer places built on this
            // one.
            const std::string at = where_;
            if (!AnimationBones(at, Get(a, "bones"), *animation) || !AnimationSlots(at, Get(a, "slots"), *animation))
                return false;
            json_object* drawOrder = Get(a, "drawOrder");
            // Both spellings are accepted, and the second is tried when the first is absent;
            // "deform" and "ffd" work the same way below.
            if (!drawOrder) drawOrder = Get(a, "draworder");
            where_ = at + ", draw order";
            if (drawOrder && !DrawOrder(drawOrder, *animation)) return false;
            where_ = at + ", events";
            if (json_object* events = Get(a, "events"); events && !EventKeys(events, *animation)) return false;
            json_object* deform = Get(a, "deform");
            if (!deform) deform = Get(a, "ffd");
            if (deform && !Deforms(at, deform, *animation)) return false;
            // As in Root, an empty object passes and one with entries is refused.
            for (const std::string key : {"ik", "transform", "paths"}) {
                json_object* c = Get(a, key.c_str());
                if (c && json_object_get_type(c) == json_type_object && json_object_object_length(c) > 0) {
                    where_ = at;
                    return Fail(key + " timelines are not supported");
                }
            }
            // The animation lasts as long as its longest timeline: durations of 0.5 and 1.2 give
            // 1.2.
            for (const auto& t : animation->timelines) animation->duration = std::max(animation->duration, t->Duration());
            data_.animations.push_back(std::move(animation));
        }
        return true;
    }

    // Reads the keys' times (ascending, from 0) and curves; `each` reads a key's values.
    template <class Each>
    bool Keys(json_object* keys, SkelTimeline& timeline, std::vector<SkelCurve>* curves, Each each)
    {
        // Shared by the timeline readers. `times`, `curves` and whatever `each` appends grow by
        // one key per pass, so entry i of them belongs to key i; an `each` that returned true
        // without appending would break that.
        if (json_object_get_type(keys) != json_type_array) return Fail("keys must be a list");
        const size_t n = json_object_array_length(keys);
        if (n == 0) return Fail("a timeline needs a key");
        for (size_t i = 0; i < n; ++i) {
            json_object* k = json_object_array_get_idx(keys, i);
            if (!Object(k, "a key")) return false;
            float time = 0;
            if (!Number(k, "time", 0, time)) return false;
            if (time < 0) return Fail("key times must not be negative");
            // Equal times are allowed: 0, 0.5, 0.5 passes, while 0, 0.5, 0.4 is refused.
            if (!timeline.times.empty() && time < timeline.times.back()) return Fail("keys are out of time order");
            timeline.times.push_back(time);
            // Null for the timelines that store no curves (attachment, draw order and events); a
            // "curve" on their keys is then not looked at.
            if (curves) {
                SkelCurve curve;
                if (!Curve(k, curve)) return false;
                curves->push_back(curve);
            }
            if (!each(k)) return false;
        }
        return true;
    }

    bool Curve(json_object* k, SkelCurve& curve)
    {
        json_object* c = Get(k, "curve");
        // Without a curve the key keeps what a new SkelCurve holds.
        if (!c) return true;
        if (json_object_get_type(c) == json_type_string) {
            const char* s = json_object_get_string(c);
            if (!strcmp(s, "stepped")) curve.kind = SkelCurve::Stepped;
            else if (!strcmp(s, "linear")) curve.kind = SkelCurve::Linear;
            else return Fail("curve must be \"stepped\", \"linear\" or four numbers");
            return true;
        }
        // The four numbers are x1, y1, x2, y2 of the two inner control points. They come either as
        // a list or spread over the key as "curve", "c2", "c3", "c4", where a missing one of the
        // last three keeps the value shown here: curve 0.25 with c3 0.75 gives 0.25, 0, 0.75, 1.
        float p[4] = {0, 0, 1, 1};
        if (json_object_get_type(c) == json_type_array) {
            if (json_object_array_length(c) != 4) return Fail("a Bezier curve has four numbers");
            for (int i = 0; i < 4; ++i)
                if (!NumberValue(json_object_array_get_idx(c, i), "curve", p[i])) return false;
        } else {
            if (!NumberValue(c, "curve", p[0]) || !Number(k, "c2", 0, p[1]) || !Number(k, "c3", 1, p[2]) ||
                !Number(k, "c4", 1, p[3]))
                return false;
        }
        // With both x values in 0..1 the curve's x never runs backwards, so a moment in time has
        // one y. The y values are left free and may overshoot.
        if (p[0] < 0 || p[0] > 1 || p[2] < 0 || p[2] > 1) return Fail("a Bezier curve's x values lie within 0..1");
        curve.kind = SkelCurve::Bezier;
        curve.cx1 = p[0]; curve.cy1 = p[1]; curve.cx2 = p[2]; curve.cy2 = p[3];
        return true;
    }

    bool AnimationBones(const std::string& at, json_object* bones, SkelAnimation& animation)
    {
        // An animation need not move bones, so an absent section is no error.
        if (!bones) return true;
        where_ = at;
        if (!Object(bones, "bones")) return false;
        json_object_object_foreach(bones, boneName, timelines) {
            where_ = at + ", bone " + Q(boneName);
            const int bone = Bone(boneName);
            if (bone < 0) return Fail("no bone has that name");
            if (!Object(timelines, "the bone's timelines")) return false;
            json_object_object_foreach(timelines, kind, keys) {
                where_ = at + ", bone " + Q(boneName) + ", " + kind;
                SkelTimelineType type;
                if (!strcmp(kind, "rotate")) type = SkelTimelineType::Rotate;
                else if (!strcmp(kind, "translate")) type = SkelTimelineType::Translate;
                else if (!strcmp(kind, "scale")) type = SkelTimelineType::Scale;
                else return Fail("this bone timeline is not supported");
                auto t = std::make_unique<SkelBoneTimeline>(type, bone);
                // A missing coordinate must mean no change: 1 for a scale, 0 for a translation.
                const float fallback = type == SkelTimelineType::Scale ? 1.0f : 0.0f;
                auto& values = t->values;
                // The lambda appends to the timeline through references. That is sound because
                // Keys calls it before returning, and t is handed over to the animation after
                // that.
                const bool ok = Keys(keys, *t, &t->curves, [&](json_object* k) {
                    float v[2];
                    if (type == SkelTimelineType::Rotate) {
                        // The angle may stand under either key, and "angle" wins. With neither,
                        // the fallback 0 is stored. A rotation appends one value per key; the
                        // other two types append two.
                        const char* key = Get(k, "angle") ? "angle" : "value";
                        if (!Number(k, key, 0, v[0])) return false;
                        values.push_back(v[0]);
                        return true;
                    }
                    if (!Number(k, "x", fallback, v[0]) || !Number(k, "y", fallback, v[1])) return false;
                    values.push_back(v[0]);
                    values.push_back(v[1]);
                    return true;
                });
                if (!ok) return false;
                animation.timelines.push_back(std::move(t));
            }
        }
        return true;
    }

    bool AnimationSlots(const std::string& at, json_object* slots, SkelAnimation& animation)
    {
        if (!slots) return true;
        where_ = at;
        if (!Object(slots, "slots")) return false;
        json_object_object_foreach(slots, slotName, timelines) {
            where_ = at + ", slot " + Q(slotName);
            const int slot = Slot(slotName);
            if (slot < 0) return Fail("no slot has that name");
            if (!Object(timelines, "the slot's timelines")) return false;
            json_object_object_foreach(timelines, kind, keys) {
                where_ = at + ", slot " + Q(slotName) + ", " + kind;
                if (!strcmp(kind, "attachment")) {
                    auto t = std::make_unique<SkelAttachmentTimeline>(slot);
                    auto& names = t->names;
                    // A key whose name is null or absent still appends an empty text, which keeps
                    // `names` in step with the times.
                    if (!Keys(keys, *t, nullptr, [&](json_object* k) {
                            std::string n;
                            if (!String(k, "name", n)) return false;
                            names.push_back(std::move(n));
                            return true;
                        }))
                        return false;
                    animation.timelines.push_back(std::move(t));
                } else if (!strcmp(kind, "color")) {
                    auto t = std::make_unique<SkelColorTimeline>(slot);
                    auto& values = t->values;
                    if (!Keys(keys, *t, &t->curves, [&](json_object* k) {
                            // Made anew for each key, so a key without a color records opaque
                            // white and not the color of the key before. Four floats are appended
                            // per key.
                            float rgba[4] = {1, 1, 1, 1};
                            if (!Color(k, "color", rgba)) return false;
                            values.insert(values.end(), rgba, rgba + 4);
                            return true;
                        }))
                        return false;
                    animation.timelines.push_back(std::move(t));
                } else {
                    return Fail("this slot timeline is not supported");
                }
            }
        }
        return true;
    }

    // Turns each key's list of moved slots into a complete order, where order[position] is a slot
    // index. Slots that are not mentioned keep their sequence and fill the positions left free.
    bool DrawOrder(json_object* keys, SkelAnimation& animation)
    {
        auto t = std::make_unique<SkelDrawOrderTimeline>();
        auto& orders = t->orders;
        const int n = static_cast<int>(data_.slots.size());
        if (!Keys(keys, *t, nullptr, [&](json_object* k) {
                std::vector<int> order;
                json_object* offsets = Get(k, "offsets");
                // A key without offsets stores an empty order, whereas an empty list of offsets
                // stores the full order 0, 1, 2 and so on.
                if (offsets) {
                    if (json_object_get_type(offsets) != json_type_array) return Fail("offsets must be a list");
                    // -1 marks a position that is still free.
                    order.assign(n, -1);
                    std::vector<bool> moved(n, false);
                    for (size_t i = 0; i < json_object_array_length(offsets); ++i) {
                        json_object* o = json_object_array_get_idx(offsets, i);
                        std::string slotName;
                        int offset = 0;
                        if (!Object(o, "an offset") || !RequiredName(o, "slot", slotName) ||
                            !Int(o, "offset", 0, -n, n, offset))
                            return false;
                        const int slot = Slot(slotName);
                        if (slot < 0) return Fail("slot " + Q(slotName) + " does not exist");
                        const int to = slot + offset;
                        // Refuses a position outside 0..n-1, a position already taken and a slot
                        // listed twice. Together these ensure that the free positions are exactly
                        // as many as the slots not moved, which the filling below depends on.
                        if (to < 0 || to >= n || order[to] >= 0 || moved[slot])
                            return Fail("slot " + Q(slotName) + " moves outside the order or onto another slot");
                        order[to] = slot;
                        moved[slot] = true;
                    }
                    int next = 0;
                    // Example with four slots and slot 0 moved by 2: order starts as -1, -1, 0,
                    // -1; slots 1, 2 and 3 take positions 0, 1 and 3, giving 1, 2, 0, 3. The
                    // search for a free position has no bound of its own; it cannot run off the
                    // end because one is left for each slot still to place.
                    for (int s = 0; s < n; ++s) {
                        if (moved[s]) continue;
                        while (order[next] >= 0) ++next;
                        order[next] = s;
                    }
                }
                orders.push_back(std::move(order));
                return true;
            }))
            return false;
        animation.timelines.push_back(std::move(t));
        return true;
    }

    bool EventKeys(json_object* keys, SkelAnimation& animation)
    {
        auto t = std::make_unique<SkelEventTimeline>();
        auto& events = t->events;
        if (!Keys(keys, *t, nullptr, [&](json_object* k) {
                std::string name;
                if (!RequiredName(k, "name", name)) return false;
                // The key stores the index into data_.events, which is why events are read before
                // animations.
                const int e = EventIndex(name);
                if (e < 0) return Fail("event " + Q(name) + " is not declared");
                events.push_back(e);
                return true;
            }))
            return false;
        animation.timelines.push_back(std::move(t));
        return true;
    }

    // Reads the keys that reshape meshes, nested by skin, slot and attachment name. The timeline
    // is given a plain pointer to the mesh, which stays the property of its skin in data_.
    bool Deforms(const std::string& at, json_object* deform, SkelAnimation& animation)
    {
        where_ = at + ", deform";
        if (!Object(deform, "deform")) return false;
        json_object_object_foreach(deform, skinName, slots) {
            where_ = at + ", deform of skin " + Q(skinName);
            const SkelSkin* skin = SkinNamed(skinName);
            if (!skin) return Fail("no skin has that name");
            if (!Object(slots, "the skin's slots")) return false;
            json_object_object_foreach(slots, slotName, meshes) {
                where_ = at + ", deform of skin " + Q(skinName) + ", slot " + Q(slotName);
                const int slot = Slot(slotName);
                if (slot < 0) return Fail("no slot has that name");
                if (!Object(meshes, "the slot's meshes")) return false;
                json_object_object_foreach(meshes, meshName, keys) {
                    where_ = at + ", deform of skin " + Q(skinName) + ", slot " + Q(slotName) + ", attachment " +
                             Q(meshName);
                    const SkelAttachment* a = skin->GetAttachment(slot, meshName);
                    // The type check must come before the cast to SkelMeshAttachment below; a
                    // region or bounding box has no vertices to deform this way.
                    if (!a || (a->type != SkelAttachmentType::Mesh && a->type != SkelAttachmentType::WeightedMesh))
                        return Fail("no mesh of the skin has that name");
                    const auto* mesh = static_cast<const SkelMeshAttachment*>(a);
                    auto t = std::make_unique<SkelDeformTimeline>(slot, mesh);
                    auto& frames = t->frames;
                    const size_t length = static_cast<size_t>(mesh->DeformLength());
                    if (!Keys(keys, *t, &t->curves, [&](json_object* k) {
                            // The two kinds of frame match
                            // SkelMeshAttachment::ComputeWorldVertices. A plain mesh has its
                            // vertices replaced by the deform, so a frame starts from them and
                            // holds final positions; a weighted mesh has the deform added to each
                            // influence, so its frame starts at zero and holds differences.
                            std::vector<float> frame = mesh->Weighted() ? std::vector<float>(length, 0.0f)
                                                                        : mesh->vertices;
                            int offset = 0;
                            // Counts floats, not vertices, and lets a key leave out unchanged
                            // values at the start. For a plain mesh, offset 2 with the numbers 3,
                            // 0 moves vertex 1 by 3 along x.
                            if (!Int(k, "offset", 0, 0, static_cast<int>(length), offset)) return false;
                            if (json_object* v = Get(k, "vertices")) {
                                if (json_object_get_type(v) != json_type_array) return Fail("vertices must be a list");
                                std::vector<float> delta;
                                if (!Floats(v, "vertices", delta)) return false;
                                // For a length of 8 and an offset of 6, two numbers fit and four
                                // are refused. The loop below writes without checks and relies on
                                // this.
                                if (offset + delta.size() > length)
                                    return Fail("deform vertices run past the mesh's " + std::to_string(length) +
                                                " values");
                                for (size_t i = 0; i < delta.size(); ++i) frame[offset + i] += delta[i];
                            }
                            // Appended even when the key has no vertices; the frame is then the
                            // undeformed shape.
                            frames.push_back(std::move(frame));
                            return true;
                        }))
                        return false;
                    animation.timelines.push_back(std::move(t));
                }
            }
        }
        return true;
    }

    // Names to indexes, so that large texts read in linear time.
    template <class Map>
    static auto Lookup(const Map& map, std::string_view name, typename Map::mapped_type missing)
    {
        // The maps are searched with their own key type, so the view is copied into a string.
        auto it = map.find(std::string(name));
        return it == map.end() ? missing : it->second;
    }
    // These return -1 for an unknown name, and SkinNamed returns null. Callers have to test for
    // that before using the result as an index or pointer.
    int Bone(std::string_view name) const { return Lookup(bones_, name, -1); }
    int Slot(std::string_view name) const { return Lookup(slots_, name, -1); }
    int EventIndex(std::string_view name) const { return Lookup(events_, name, -1); }
    SkelSkin* SkinNamed(std::string_view name) const { return Lookup(skins_, name, nullptr); }

    std::unordered_map<std::string, int> bones_, slots_, events_;
    // Borrowed pointers; data_.skins owns the skins.
    std::unordered_map<std::string, SkelSkin*> skins_;
    const SkelAtlasAttachmentLoader& loader_;
    SkelSkeletonData& data_;
    std::string& error_;
    // The place being read, which Fail puts in front of its message. It has to be set before the
    // checks it describes, and cleared where no place applies.
    std::string where_;
};

} // namespace

// Null with a message in error_ on failure. The parsed tree is released on each path out after
// parsing, and the data returned owns its copies of the texts.
std::unique_ptr<SkelSkeletonData> SkelJsonReader::ReadSkeletonData(const char* text, size_t length)
{
    error_.clear();
    if (!text) length = 0;
    // The json-c parser takes its length as an int, so a longer text would be cut or turn negative
    // in the cast below.
    if (length > static_cast<size_t>(INT_MAX)) {
        error_ = "the skeleton text is too large";
        return nullptr;
    }
    // Besides not belonging in JSON, a zero byte would slip through the check for trailing text
    // below, because strchr also matches the zero that ends its list of blanks.
    if (length && memchr(text, 0, length)) {
        error_ = "the skeleton text holds a zero byte";
        return nullptr;
    }
    json_tokener* tok = json_tokener_new_ex(kMaxDepth);
    if (!tok) {
        error_ = "out of memory";
        return nullptr;
    }
    json_tokener_set_flags(tok, JSON_TOKENER_STRICT);
    json_object* root = json_tokener_parse_ex(tok, text ? text : "", static_cast<int>(length));
    // Error and end position are read out before the tokener that holds them is freed.
    const json_tokener_error err = json_tokener_get_error(tok);
    const size_t end = json_tokener_get_parse_end(tok);
    json_tokener_free(tok);
    if (!root) {
        // json-c says "continue" when it has used up the input and still expects more, which for a
        // complete text means it was cut short.
        if (err == json_tokener_continue) error_ = "the skeleton text ends before its JSON is complete";
        else error_ = "JSON error at byte " + std::to_string(end) + ": " + json_tokener_error_desc(err);
        return nullptr;
    }
    // Blanks may follow the JSON value; anything else means the text is not one document.
    for (size_t i = end; i < length; ++i) {
        if (!strchr(" \t\r\n", text[i])) {
            json_object_put(root);
            error_ = "the skeleton text goes on after its JSON, at byte " + std::to_string(i);
            return nullptr;
        }
    }
    auto data = std::make_unique<SkelSkeletonData>();
    // The reader gets error_ by reference, so the message from Fail is already in place when Root
    // returns false.
    Reader reader(loader_, *data, error_);
    const bool ok = reader.Root(root);
    json_object_put(root);
    if (!ok) return nullptr;
    return data;
}

std::unique_ptr<SkelSkeletonData> SkelJsonReader::ReadSkeletonDataFile(const char* path)
{
    int length = 0;
    char* block = path ? Skeleton_ReadFile(path, &length) : nullptr;
    if (!block) {
        error_ = std::string("cannot read the skeleton file \"") + (path ? path : "") + "\"";
        return nullptr;
    }
    // A length of zero or below is treated as empty text. The block is released with free, as the
    // host allocates it with malloc, and can go at once because the data keeps nothing that points
    // into it.
    auto data = ReadSkeletonData(block, length > 0 ? static_cast<size_t>(length) : 0);
    free(block);
    return data;
}
