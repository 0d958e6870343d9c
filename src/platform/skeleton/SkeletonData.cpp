/*
 * Finds parts of a loaded skeleton by name and stores a skin's attachments. The Find methods scan
 * their list from the front and return the first match, or -1 or null when there is none.
 */
#include "platform/skeleton/SkeletonData.h"

SkelAttachment* SkelSkin::GetAttachment(int slot, std::string_view name) const
{
    // The key holds a std::string, so the view is copied for the search.
    auto it = attachments_.find(std::make_pair(slot, std::string(name)));
    return it == attachments_.end() ? nullptr : it->second.get();
}

SkelAttachment* SkelSkin::AddAttachment(int slot, std::string name, std::unique_ptr<SkelAttachment> attachment)
{
    // A new key starts as an empty entry; for an existing one the assignment destroys the old
    // attachment, leaving earlier pointers to it dangling.
    auto& place = attachments_[std::make_pair(slot, std::move(name))];
    place = std::move(attachment);
    return place.get();
}

int SkelSkeletonData::FindBone(std::string_view name) const
{
    for (const SkelBoneData& b : bones)
        if (b.name == name) return b.index;
    return -1;
}

int SkelSkeletonData::FindSlot(std::string_view name) const
{
    for (const SkelSlotData& s : slots)
        if (s.name == name) return s.index;
    return -1;
}

SkelSkin* SkelSkeletonData::FindSkin(std::string_view name) const
{
    for (const auto& s : skins)
        if (s->name == name) return s.get();
    return nullptr;
}

const SkelAnimation* SkelSkeletonData::FindAnimation(std::string_view name) const
{
    for (const auto& a : animations)
        if (a->name == name) return a.get();
    return nullptr;
}

int SkelSkeletonData::FindEvent(std::string_view name) const
{
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].name == name) return static_cast<int>(i);
    return -1;
}
