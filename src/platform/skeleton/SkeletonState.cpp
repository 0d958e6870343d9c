#include "platform/skeleton/SkeletonState.h"

#include "platform/skeleton/SkeletonPose.h"

#include <algorithm>
#include <cmath>

bool SkelAnimationStateData::SetMix(std::string_view from, std::string_view to, float duration)
{
    const SkelAnimation* a = data.FindAnimation(from);
    const SkelAnimation* b = data.FindAnimation(to);
    if (!a || !b) return false;
    SetMix(a, b, duration);
    return true;
}

void SkelAnimationStateData::SetMix(const SkelAnimation* from, const SkelAnimation* to, float duration)
{
    if (!std::isfinite(duration) || duration < 0) duration = 0;
    for (SkelMixEntry& e : entries_) {
        if (e.from == from && e.to == to) {
            e.duration = duration;
            return;
        }
    }
    entries_.push_back({from, to, duration});
}

float SkelAnimationStateData::GetMix(const SkelAnimation* from, const SkelAnimation* to) const
{
    for (const SkelMixEntry& e : entries_)
        if (e.from == from && e.to == to) return e.duration;
    return defaultMix;
}

SkelTrackEntry* SkelAnimationState::SetAnimation(int track, const SkelAnimation* animation, bool loop)
{
    if (track < 0 || track >= kMaxTracks || !animation) return nullptr;
    if (track >= static_cast<int>(tracks_.size())) tracks_.resize(track + 1);
    SkelTrackEntry& e = tracks_[track];
    SkelTrackEntry next;
    next.animation = animation;
    next.loop = loop;
    if (e.animation) {
        next.mixDuration = data.GetMix(e.animation, animation);
        if (next.mixDuration > 0) {
            next.previous = e.animation;
            next.previousLoop = e.loop;
            next.previousTime = e.time;
        }
        listener_(*this, track, SkelTrackEvent::End, user_);
    }
    e = next;
    listener_(*this, track, SkelTrackEvent::Start, user_);
    return &e;
}

SkelTrackEntry* SkelAnimationState::SetAnimation(int track, std::string_view name, bool loop)
{
    return SetAnimation(track, data.data.FindAnimation(name), loop);
}

void SkelAnimationState::Update(float delta)
{
    if (!std::isfinite(delta)) return;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        SkelTrackEntry& e = tracks_[i];
        if (!e.animation) continue;
        const float before = e.time;
        e.time += delta;
        const float d = e.animation->duration;
        if (d > 0 && (e.loop ? std::floor(e.time / d) > std::floor(before / d) : (before < d && e.time >= d)))
            listener_(*this, static_cast<int>(i), SkelTrackEvent::Complete, user_);
        if (e.previous) {
            e.previousTime += delta;
            e.mixTime += delta;
            if (e.mixTime >= e.mixDuration) e.previous = nullptr;
        }
    }
}

void SkelAnimationState::Apply(SkelSkeleton& skeleton) const
{
    for (const SkelTrackEntry& e : tracks_) {
        if (!e.animation) continue;
        if (!e.previous || e.mixDuration <= 0) {
            e.animation->Apply(skeleton, e.time, e.loop, 1.0f);
            continue;
        }
        e.animation->ResetToSetup(skeleton);
        e.previous->Apply(skeleton, e.previousTime, e.previousLoop, 1.0f);
        e.animation->Apply(skeleton, e.time, e.loop, std::min(1.0f, e.mixTime / e.mixDuration));
    }
}

void SkelAnimationState::ClearTrack(int track)
{
    if (track < 0 || track >= static_cast<int>(tracks_.size()) || !tracks_[track].animation) return;
    listener_(*this, track, SkelTrackEvent::End, user_);
    tracks_[track] = SkelTrackEntry();
}

void SkelAnimationState::ClearTracks()
{
    for (int i = 0; i < static_cast<int>(tracks_.size()); ++i) ClearTrack(i);
    tracks_.clear();
}

const SkelTrackEntry* SkelAnimationState::GetCurrent(int track) const
{
    if (track < 0 || track >= static_cast<int>(tracks_.size()) || !tracks_[track].animation) return nullptr;
    return &tracks_[track];
}
