// Mix durations between animations, and the animation state: tracks that play
// an animation each, advance by time steps, and pose a skeleton, crossfading
// from the previous animation of a track for its mix duration.
#pragma once

#include <string_view>
#include <vector>

class SkelAnimation;
class SkelSkeleton;
class SkelSkeletonData;

struct SkelMixEntry {
    const SkelAnimation* from;
    const SkelAnimation* to;
    float duration;
};

class SkelAnimationStateData {
public:
    explicit SkelAnimationStateData(const SkelSkeletonData& data) : data(data) {}

    // False (nothing changes) when either name names no animation.
    bool SetMix(std::string_view from, std::string_view to, float duration);
    void SetMix(const SkelAnimation* from, const SkelAnimation* to, float duration);
    float GetMix(const SkelAnimation* from, const SkelAnimation* to) const;   // defaultMix when unset
    const std::vector<SkelMixEntry>& Entries() const { return entries_; }     // in the order first set

    const SkelSkeletonData& data;
    float defaultMix = 0;

private:
    std::vector<SkelMixEntry> entries_;
};

struct SkelTrackEntry {
    const SkelAnimation* animation = nullptr;   // null: the track is empty
    bool loop = false;
    float time = 0;
    // The animation being mixed out, while mixTime < mixDuration.
    const SkelAnimation* previous = nullptr;
    bool previousLoop = false;
    float previousTime = 0;
    float mixTime = 0, mixDuration = 0;
};

enum class SkelTrackEvent { Start, End, Complete };

class SkelAnimationState {
public:
    using Listener = void (*)(SkelAnimationState& state, int track, SkelTrackEvent event, void* user);
    static void NoListener(SkelAnimationState&, int, SkelTrackEvent, void*) {}

    explicit SkelAnimationState(const SkelAnimationStateData& data) : data(data) {}

    void SetListener(Listener listener, void* user) { listener_ = listener ? listener : NoListener; user_ = user; }

    // Tracks 0 .. kMaxTracks - 1; a track number comes from scripts, and
    // each track up to it is kept.
    static constexpr int kMaxTracks = 256;

    // Starts the animation on the track (growing the track list); a track that
    // was playing mixes out over the data's mix duration. Null when the
    // track is outside 0 .. kMaxTracks - 1 or the animation is null. The entry
    // stays valid until a track above the current count is set.
    SkelTrackEntry* SetAnimation(int track, const SkelAnimation* animation, bool loop);
    SkelTrackEntry* SetAnimation(int track, std::string_view name, bool loop);
    void Update(float delta);
    // Poses the skeleton: tracks in order. Within a track the previous
    // animation is applied whole, then the current one blended in by
    // mixTime / mixDuration, from the setup pose for what only it keys.
    void Apply(SkelSkeleton& skeleton) const;
    void ClearTrack(int track);
    void ClearTracks();
    const SkelTrackEntry* GetCurrent(int track) const;  // null when outside or empty
    int TrackCount() const { return static_cast<int>(tracks_.size()); }

    const SkelAnimationStateData& data;

private:
    std::vector<SkelTrackEntry> tracks_;
    Listener listener_ = NoListener;
    void* user_ = nullptr;
};
