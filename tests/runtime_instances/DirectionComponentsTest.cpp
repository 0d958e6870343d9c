// The speed components that setting a direction gives, against the plain
// formulas (the remainder, the cosine and sine of the single-precision angle,
// the snap to integers), bit for bit: compass points take their cosine and
// sine from a table, and nothing else may. SetCompassDirection(k) is the
// same as SetDirection(45k).
#include "InstancesFixture.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace insttest;

namespace {

class DirectionComponents : public InstancesTest {};

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

float ModelSnap(float v)
{
    const float r = std::nearbyint(v);
    return std::fabs(v - r) < kMotionSnap ? r : v;
}

struct Components {
    float direction, hspeed, vspeed;
};

Components Model(double degrees, float speed)
{
    double d = std::isfinite(degrees) ? std::fmod(degrees, 360.0) : 0.0;
    if (d < 0.0) d = std::fmod(d + 360.0, 360.0);
    float direction = float(d + 0.0);
    if (direction >= 360.0f) direction = 0.0f;
    const float a = direction * kPiSingle / 180.0f;
    return {direction, ModelSnap(float(double(speed) * std::cos(double(a)))),
            ModelSnap(float(-double(speed) * std::sin(double(a))))};
}

} // namespace

TEST_F(DirectionComponents, AgreeWithThePlainFormulas)
{
    Enter();
    CInstance* m = Make(kMover, 100, 100);
    std::vector<double> directions;
    for (int k = 0; k <= 8; ++k) {
        const float at = 45.0f * float(k);
        directions.push_back(at);
        directions.push_back(std::nextafter(at, 1000.0f));  // one step either side
        if (k > 0) directions.push_back(std::nextafter(at, -1000.0f));
        directions.push_back(at + 22.5f);
    }
    for (double d : {-0.0, -45.0, -360.0, 405.0, 720.0, 1e9, 1e30, -1e30, 359.99999999, 33.3,
                     std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        directions.push_back(d);
    for (float speed : {0.0f, 1.0f, 2.5f, -3.0f, 0.3f, 1e-5f, 123456.7f}) {
        for (double d : directions) {
            m->SetSpeed(speed);
            m->SetDirection(d);
            const Components want = Model(d, speed);
            EXPECT_TRUE(SameBits(m->direction, want.direction)) << d << " " << speed;
            EXPECT_TRUE(SameBits(m->hspeed, want.hspeed)) << d << " " << speed << ": " << m->hspeed << " against " << want.hspeed;
            EXPECT_TRUE(SameBits(m->vspeed, want.vspeed)) << d << " " << speed << ": " << m->vspeed << " against " << want.vspeed;
        }
    }
}

TEST_F(DirectionComponents, CompassDirectionIsTheSameAsSettingItsDegrees)
{
    Enter();
    CInstance* a = Make(kMover, 100, 100);
    CInstance* b = Make(kMover, 200, 100);
    for (float speed : {0.0f, 1.0f, 2.5f, -3.0f, 0.3f, 7.77f}) {
        for (int k = -1; k <= 8; ++k) {  // -1 and 8 are not compass points: the plain path
            a->SetSpeed(speed);
            b->SetSpeed(speed);
            a->SetDirection(45.0 * k);
            b->SetCompassDirection(k);
            EXPECT_TRUE(SameBits(a->direction, b->direction)) << k << " " << speed;
            EXPECT_TRUE(SameBits(a->hspeed, b->hspeed)) << k << " " << speed;
            EXPECT_TRUE(SameBits(a->vspeed, b->vspeed)) << k << " " << speed;
        }
    }
}
