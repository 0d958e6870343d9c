// A skeleton as loaded: bones, slots, skins with their attachments, events and
// animations. Shared read-only by every skeleton posed from it.
#pragma once

#include "platform/skeleton/SkeletonAnimation.h"
#include "platform/skeleton/SkeletonAttachments.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct SkelBoneData {
    std::string name;
    int index = 0;
    int parent = -1;                        // always an earlier bone
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    bool inheritScale = true, inheritRotation = true;
};

struct SkelSlotData {
    std::string name;
    int index = 0;
    int bone = 0;
    float r = 1, g = 1, b = 1, a = 1;
    std::string attachmentName;             // the setup attachment; empty for none
    bool additive = false;
};

struct SkelEventData {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

// Attachments by (slot index, attachment name).
class SkelSkin {
public:
    explicit SkelSkin(std::string name) : name(std::move(name)) {}
    using Key = std::pair<int, std::string>;

    SkelAttachment* GetAttachment(int slot, std::string_view name) const;
    // Takes ownership; replaces an attachment of the same slot and name.
    SkelAttachment* AddAttachment(int slot, std::string name, std::unique_ptr<SkelAttachment> attachment);
    const std::map<Key, std::unique_ptr<SkelAttachment>, std::less<>>& Entries() const { return attachments_; }

    std::string name;

private:
    std::map<Key, std::unique_ptr<SkelAttachment>, std::less<>> attachments_;
};

class SkelSkeletonData {
public:
    std::vector<SkelBoneData> bones;
    std::vector<SkelSlotData> slots;
    std::vector<std::unique_ptr<SkelSkin>> skins;
    SkelSkin* defaultSkin = nullptr;        // the skin named "default", when there is one
    std::vector<SkelEventData> events;
    std::vector<std::unique_ptr<SkelAnimation>> animations;
    float width = 0, height = 0;
    std::string hash, version;

    int FindBone(std::string_view name) const;          // index or -1
    int FindSlot(std::string_view name) const;
    SkelSkin* FindSkin(std::string_view name) const;
    const SkelAnimation* FindAnimation(std::string_view name) const;
    int FindEvent(std::string_view name) const;
};
