/*
 * Supplies the script builtins for movement, collision queries, instances, rooms, saving, plane
 * geometry, paths and motion planning. A typical handler converts its arguments out of the RValue
 * array, makes one engine call and turns the answer into a real or a boolean, so the real work
 * lies behind the Command_, Geometry_ and MPGrid_ functions. InitGameFunctions ties the handlers
 * to their script names and must run before a script can look these names up. The handlers ignore
 * argc and index args directly, so they depend on the argument count given in the table. Nothing
 * is kept here between calls; the state that changes belongs to the instances, grids, paths and
 * rooms.
 */
#include "runtime/Function_Game.h"

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/ObjectLookup.h"
#include "core/RValue.h"
#include "core/Timing.h"
#include "runtime/Collision.h"
#include "runtime/GameSave.h"
#include "runtime/Command.h"
#include "runtime/Instance.h"
#include "runtime/Motion.h"
#include "runtime/Motion_Grid.h"
#include "runtime/Object_Class.h"
#include "runtime/Path_Main.h"
#include "runtime/Room.h"

#include <cmath>
#include <cstdint>

namespace {

// Coordinates, speeds and angles are read as 32-bit floats, references and
// counts as 32-bit integers, flags as booleans.
float F(RValue* args, int n) { return Arg_GetFloat(args, n); }
// Used for object indices, instance ids, grid and path numbers alike; the handlers tell them apart
// by value or by position, not by type.
int I(RValue* args, int n) { return Arg_GetInt32(args, n); }
bool B(RValue* args, int n) { return Arg_GetBool(args, n); }

// Integers passed here, such as instance ids and room numbers, widen to double, which holds every
// 32-bit integer exactly.
void Real(RValue& result, double d) { result = RValue_MakeReal(d); }
void Bool(RValue& result, bool b) { result = RValue_MakeBool(b); }

// A builtin without a result leaves it undefined, whatever the caller put
// there.
template <BuiltinHandler Handler>
void NoResult(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Set before the handler runs, so a handler that returns early for a missing instance or grid
    // still leaves a defined answer. The handlers wrapped this way take result unnamed and cannot
    // overwrite it.
    RValue_SetUndefined(result);
    Handler(result, self, other, argc, args);
}

// The step limit of move_contact in both directions, and the distance Steps puts in for one of 0
// or less.
constexpr int kMoveSteps = 1000;
// A 64-bit constant, so that the product in F_Sleep is formed in 64 bits.
constexpr int64_t kSleepMicrosPerMs = 1000;

// Motion and placement.

void F_MoveRandom(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_MoveRandom(self, F(args, 0), F(args, 1));
}

void F_PlaceFree(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // Answers a boolean about self's place at the given position; self is not moved by this
    // handler, and the same command decides the direction of work in F_MoveContact.
    Bool(result, Command_PlaceFree(self, F(args, 0), F(args, 1)));
}

void F_PlaceEmpty(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    Bool(result, Command_PlaceEmpty(self, F(args, 0), F(args, 1)));
}

void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    // The object argument goes on unresolved together with self and other, whereas
    // position_meeting has to replace the two keywords itself before its call.
    Bool(result, Command_PlaceMeeting(self, other, F(args, 0), F(args, 1), I(args, 2)));
}

// True when each coordinate lies within 0.001 of a multiple of its size;
// sizes of 0 or less pass.
bool Snapped(double v, double size)
{
    // This test also keeps the division below from dividing by zero, and lets a script check one
    // axis alone by passing 0 for the other.
    if (size <= 0.0) return true;
    // Rounds to the nearest multiple and measures the distance to it, so values just below a
    // multiple pass as well as those just above. With size 16, 47.9995 divides to 2.99997, rounds
    // to 3 and lies 0.0005 from 48: snapped. 50 also rounds to 3 but lies 2 away: not snapped.
    return std::fabs(v - std::nearbyint(v / size) * size) < 0.001;
}

void F_PlaceSnapped(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // Read as doubles, since Snapped compares against a tolerance of 0.001 and works in double
    // throughout.
    const double h = Arg_GetReal(args, 0), v = Arg_GetReal(args, 1);
    // Without a self the answer is false; the test comes first because the position is read
    // through the pointer.
    Bool(result, self && Snapped(self->x, h) && Snapped(self->y, v));
}

void F_MoveSnap(RValue&, CInstance* self, CInstance*, int, RValue* args) { Command_Snap(self, F(args, 0), F(args, 1)); }

void F_MoveTowardsPoint(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_MoveTowardsPoint(self, F(args, 0), F(args, 1), F(args, 2));
}

void F_MoveContact(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // Needed here because self's own position is read below, before any command gets the pointer.
    if (!self) return;
    const float dir = F(args, 0);
    // Whether self's present place is free picks the direction of work: from a free place it moves
    // along dir until contact, from an occupied one it moves along dir until it is outside. The
    // final false is the same flag the solid variants pass, where the "all" variants pass true.
    if (Command_PlaceFree(self, self->x, self->y)) Command_MoveContact(self, dir, kMoveSteps, false);
    else Command_MoveOutside(self, dir, kMoveSteps, false);
}

// A distance of 0 or less means as far as 1000 steps.
int Steps(RValue* args, int n)
{
    const int d = I(args, n);
    // A script distance of 12 stays 12, while 0 and -5 both become 1000. The result is therefore
    // always at least 1.
    return d <= 0 ? kMoveSteps : d;
}

void F_MoveContactSolid(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // Differs from the "all" variant only in the last flag; both send their distance through Steps
    // first.
    Command_MoveContact(self, F(args, 0), Steps(args, 1), false);
}

void F_MoveContactAll(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_MoveContact(self, F(args, 0), Steps(args, 1), true);
}

void F_MoveOutsideSolid(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // The distance goes on as the script gave it, without the mapping of Steps that the contact
    // variants use, so 0 or a negative number reaches the command unchanged.
    Command_MoveOutside(self, F(args, 0), I(args, 1), false);
}

void F_MoveOutsideAll(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_MoveOutside(self, F(args, 0), I(args, 1), true);
}

// Registered under two names, move_bounce and move_bounce_solid, so a change here affects both.
void F_MoveBounceSolid(RValue&, CInstance* self, CInstance*, int, RValue* args) { Command_Bounce(self, B(args, 0), false); }

void F_MoveBounceAll(RValue&, CInstance* self, CInstance*, int, RValue* args) { Command_Bounce(self, B(args, 0), true); }

void F_MoveWrap(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_MoveWrap(self, B(args, 0), B(args, 1), F(args, 2));
}

void F_MotionSet(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // Both arguments are converted before self is tested, so the conversion takes place even when
    // there is no instance to move.
    const float dir = F(args, 0), speed = F(args, 1);
    if (!self) return;
    self->SetDirection(dir);
    self->SetSpeed(speed);
}

void F_MotionAdd(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float dir = F(args, 0), speed = F(args, 1);
    // Hands direction and speed to the instance in one call, which combines them with its present
    // motion, where F_MotionSet replaces direction and speed one after the other.
    if (self) self->AddMotion(dir, speed);
}

void F_DistanceToPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // The point is passed at double precision, not narrowed to float as the coordinates of the
    // motion and collision builtins are.
    Real(result, Command_DistanceToPoint(self, Arg_GetReal(args, 0), Arg_GetReal(args, 1)));
}

void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    Real(result, Command_DistanceToObject(self, other, I(args, 0)));
}

// Collision and position queries.

void F_CollisionPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // Reported as a real and not as a boolean, so the number the command gives reaches the script
    // whole. The rectangle, ellipse, circle and line queries do the same.
    Real(result, Command_CollisionPoint(self, F(args, 0), F(args, 1), I(args, 2), B(args, 3), B(args, 4)));
}

void F_CollisionRectangle(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    Real(result, Command_CollisionRectangle(self, F(args, 0), F(args, 1), F(args, 2), F(args, 3), I(args, 4),
                                            B(args, 5), B(args, 6)));
}

void F_CollisionEllipse(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    Real(result, Command_CollisionEllipse(self, F(args, 0), F(args, 1), F(args, 2), F(args, 3), I(args, 4),
                                          B(args, 5), B(args, 6)));
}

void F_CollisionCircle(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // A circle is tested as the ellipse in its bounding square: centre (100, 50) with radius 8
    // becomes the corners (92, 42) and (108, 58). A negative radius swaps the corners and is
    // passed on that way. Having one radius in place of a second corner, the builtin takes six
    // arguments where the ellipse takes seven.
    const float x = F(args, 0), y = F(args, 1), r = F(args, 2);
    Real(result, Command_CollisionEllipse(self, x - r, y - r, x + r, y + r, I(args, 3), B(args, 4), B(args, 5)));
}

void F_CollisionLine(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    Real(result, Command_CollisionLine(self, F(args, 0), F(args, 1), F(args, 2), F(args, 3), I(args, 4), B(args, 5),
                                       B(args, 6)));
}

// Gives scripts a number for every query result: the instance's id, or kInstanceNoone for a null
// pointer. It also resolves the self and other keywords for position_meeting and the obstacle
// builtins, so a missing self or other becomes "no one" there instead of a null access.
int IdOrNoone(const CInstance* inst) { return inst ? inst->id : kInstanceNoone; }

void F_InstancePosition(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, IdOrNoone(Command_InstancePosition(F(args, 0), F(args, 1), I(args, 2))));
}

void F_PositionEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Bool(result, Command_PositionEmpty(F(args, 0), F(args, 1)));
}

void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const float x = F(args, 0), y = F(args, 1);
    // Command_InstancePosition receives neither self nor other, so the two keywords have to become
    // instance ids before the call. Other values, object indices and ids among them, pass through
    // as they are.
    int obj = I(args, 2);
    if (obj == kInstanceSelf) obj = IdOrNoone(self);
    else if (obj == kInstanceOther) obj = IdOrNoone(other);
    // Only whether something was found matters here; instance_position makes the same query and
    // answers with the id.
    Bool(result, Command_InstancePosition(x, y, obj) != nullptr);
}

void F_PositionDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Command_DestroyAtPosition(F(args, 0), F(args, 1));
}

void F_PositionChange(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Command_ChangeAtPosition(F(args, 0), F(args, 1), I(args, 2), B(args, 3));
}

void F_InstancePlace(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // Looks from self with the given position, unlike instance_position, whose query takes the
    // point alone and no instance.
    Real(result, IdOrNoone(Command_InstancePlace(self, F(args, 0), F(args, 1), I(args, 2))));
}

void F_InstanceNearest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, IdOrNoone(Command_InstanceNearest(F(args, 0), F(args, 1), I(args, 2))));
}

void F_InstanceFurthest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, IdOrNoone(Command_InstanceFurthest(F(args, 0), F(args, 1), I(args, 2))));
}

// Instances.

void F_InstanceFind(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, IdOrNoone(Command_InstanceFind(I(args, 0), I(args, 1))));
}

void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    Bool(result, Instance_Exists(I(args, 0), self, other));
}

void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    Real(result, Command_InstanceNumber(I(args, 0), self, other));
}

void F_InstanceCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The script order is x, y, object, while the command wants the object first.
    const float x = F(args, 0), y = F(args, 1);
    CInstance* inst = Command_InstanceCreate(I(args, 2), x, y);
    // A failed creation answers a literal -1 and not the kInstanceNoone of the queries, so
    // IdOrNoone must not be put in here without changing what scripts see.
    Real(result, inst ? inst->id : -1);
}

void F_InstanceCopy(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    Real(result, Command_InstanceCopy(self, B(args, 0)));
}

void F_InstanceChange(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_InstanceChange(self, I(args, 0), B(args, 1));
}

void F_InstanceDestroy(RValue&, CInstance* self, CInstance*, int, RValue*) { Command_InstanceDestroy(self); }

void F_InstanceSprite(RValue&, CInstance* self, CInstance*, int, RValue* args) { Command_InstanceSprite(self, I(args, 0)); }

void F_InstanceDeactivateAll(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_DeactivateAll(self, B(args, 0));
}

void F_InstanceDeactivateObject(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    Command_DeactivateObject(I(args, 0), self, other);
}

void F_InstanceDeactivateRegion(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // Takes self and one flag more than the activating counterpart, hence six arguments in the
    // table against five.
    Command_DeactivateRegion(self, F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4), B(args, 5));
}

void F_InstanceActivateAll(RValue&, CInstance*, CInstance*, int, RValue*) { Command_ActivateAll(); }

void F_InstanceActivateObject(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    Command_ActivateObject(I(args, 0), self, other);
}

void F_InstanceActivateRegion(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Command_ActivateRegion(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4));
}

// Rooms and game.

void F_RoomGoto(RValue&, CInstance*, CInstance*, int, RValue* args) { Command_RoomGoto(I(args, 0)); }

void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoPrevious(); }

void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoNext(); }

void F_RoomPrevious(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int room = I(args, 0);
    // The existence test runs first, so Room_First and Room_Previous are not consulted for a
    // number that names no room. The first room has nothing before it and answers -1 as well.
    Real(result, Room_Exists(room) && room != Room_First() ? Room_Previous(room) : -1);
}

void F_RoomNext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int room = I(args, 0);
    // The mirror of room_previous: an unknown room and the last room both answer -1, and Room_Next
    // is asked only for a room that has a successor.
    Real(result, Room_Exists(room) && room != Room_Last() ? Room_Next(room) : -1);
}

void F_RoomRestart(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomRestart(); }

// game_end(): the game ends at the end of this frame.
void F_GameEnd(RValue&, CInstance*, CInstance*, int, RValue*) { Command_GameEnd(); }

void F_GameRestart(RValue&, CInstance*, CInstance*, int, RValue*) { Command_GameRestart(); }

// Game save and load. A load only queues: the game runs on unchanged until
// the next step begins.
const char* FileName(RValue* args) { return args[0].Kind() == VALUE_STRING ? Arg_GetString(args, 0) : nullptr; }
// FileName gives null when the argument is not a string, so a number is not turned into a file
// name and GameSave_ToFile can be handed null.
void F_GameSave(RValue&, CInstance*, CInstance*, int, RValue* args) { GameSave_ToFile(FileName(args)); }
void F_GameLoad(RValue&, CInstance*, CInstance*, int, RValue* args) { GameLoad_File(FileName(args)); }
void F_GameSaveBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) { GameSave_ToBuffer(I(args, 0)); }
void F_GameLoadBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) { GameLoad_Queue(I(args, 0)); }

// Room transitions are not supported: both answer -1.
void F_TransitionDefine(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, -1); }

void F_TransitionExists(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, -1); }

// sleep(ms): at most 3 seconds, pumping window messages (Timing_Sleep caps
// and pumps); nothing for 0 or less.
void F_Sleep(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Widened to 64 bits before the multiplication: 5000000 ms becomes 5000000000 microseconds,
    // which a 32-bit integer could not hold.
    const int64_t ms = I(args, 0);
    if (ms > 0) Timing_Sleep(ms * kSleepMicrosPerMs);
}

// Plane geometry.

void F_PointInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The geometry builtins use neither self nor other and answer through Real, so whatever number
    // the Geometry_ function gives arrives as a real and not as a boolean.
    Real(result, Geometry_PointInRectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5)));
}

void F_PointInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, Geometry_PointInTriangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                          F(args, 6), F(args, 7)));
}

void F_PointInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, Geometry_PointInCircle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)));
}

void F_RectangleInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, Geometry_RectangleInRectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                               F(args, 6), F(args, 7)));
}

void F_RectangleInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Passes on indices 0 to 9 in script order, the longest argument list in the table; the row's
    // count of 10 must stay in step with it.
    Real(result, Geometry_RectangleInTriangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                              F(args, 6), F(args, 7), F(args, 8), F(args, 9)));
}

void F_RectangleInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, Geometry_RectangleInCircle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                            F(args, 6)));
}

// Paths: self follows a path at scale 1 without turning it.

void F_PathStart(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // The script order differs from that of StartPath: the fourth argument is inverted and placed
    // before the third. path_start(2, 4, 1, true) becomes StartPath(2, 4, 1, 0, false, 1), with
    // the scale of 1 and the 0 after it fixed here.
    if (self) self->StartPath(I(args, 0), F(args, 1), 1.0f, 0.0f, !B(args, 3), I(args, 2));
}

void F_PathEnd(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    // Ending has no call of its own: it is a start with path index -1 and speed 0, so StartPath
    // has to keep taking -1 as "no path".
    if (self) self->StartPath(-1, 0.0f, 1.0f, 0.0f, true, 0);
}

// Motion planning. An obstacle object of -1 or -2 stands for self's or
// other's id, as in place_meeting.

int Obstacle(int obj, CInstance* self, CInstance* other)
{
    // With a self of id 100012, an obstacle of kInstanceSelf becomes 100012; without a self it
    // becomes kInstanceNoone. Everything else returns unchanged at the end. The motion planning
    // commands called below get self but not other, which is why this happens before the call.
    if (obj == kInstanceSelf) return IdOrNoone(self);
    if (obj == kInstanceOther) return IdOrNoone(other);
    return obj;
}

void F_MpLinearStep(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // The fourth argument is a flag here, with kInstanceAll as the obstacle. In the object form
    // below the fourth argument is the obstacle itself and the flag is fixed to false, so the two
    // builtins take equally many arguments but read the last one differently.
    Bool(result, Command_LinearStep(self, F(args, 0), F(args, 1), F(args, 2), kInstanceAll, B(args, 3)));
}

void F_MpLinearStepObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    Bool(result, Command_LinearStep(self, F(args, 0), F(args, 1), F(args, 2), Obstacle(I(args, 3), self, other),
                                    false));
}

void F_MpPotentialStep(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // Split like the linear step: a script flag with kInstanceAll here, a chosen obstacle with a
    // fixed false in the object form.
    Bool(result, Command_PotentialStep(self, F(args, 0), F(args, 1), F(args, 2), kInstanceAll, B(args, 3)));
}

void F_MpPotentialStepObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    Bool(result, Command_PotentialStep(self, F(args, 0), F(args, 1), F(args, 2), Obstacle(I(args, 3), self, other),
                                       false));
}

void F_MpPotentialSettings(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Command_PotentialSettings(F(args, 0), F(args, 1), F(args, 2), B(args, 3));
}

// The path builtins check their path first; without it the result stays
// undefined.
bool PathArgument(RValue* args, int n, int* path)
{
    *path = I(args, n);
    // The number is stored in *path whether or not the path exists, so callers may use it only
    // when this returns true.
    if (Path_Exists(*path)) return true;
    Error_Show_Action("Trying to assign to a non-existing path.", false);
    return false;
}

void F_MpLinearPath(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    int path;
    // PathArgument has already reported the error at this point, and path is not to be used, so
    // the handler leaves without starting a search.
    if (!PathArgument(args, 0, &path)) return;
    Bool(result, Command_LinearPath(self, path, F(args, 1), F(args, 2), F(args, 3), kInstanceAll, B(args, 4)));
}

void F_MpLinearPathObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    int path;
    if (!PathArgument(args, 0, &path)) return;
    // The obstacle takes the place of the flag at index 4, and the flag is fixed to false as in
    // the step builtins.
    Bool(result, Command_LinearPath(self, path, F(args, 1), F(args, 2), F(args, 3), Obstacle(I(args, 4), self, other),
                                    false));
}

void F_MpPotentialPath(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    int path;
    if (!PathArgument(args, 0, &path)) return;
    // A potential path has one more number than a linear one, at index 4, which moves the flag to
    // index 5. The obstacle of the object form moves in the same way.
    Bool(result, Command_PotentialPath(self, path, F(args, 1), F(args, 2), F(args, 3), F(args, 4), kInstanceAll,
                                       B(args, 5)));
}

void F_MpPotentialPathObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    int path;
    if (!PathArgument(args, 0, &path)) return;
    Bool(result, Command_PotentialPath(self, path, F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                       Obstacle(I(args, 5), self, other), false));
}

void F_MpGridCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // All six arguments are converted to integers, so a fraction in one of them does not reach the
    // grid.
    Real(result, MPGrid_Create(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5)));
}

void F_MpGridDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) { MPGrid_Destroy(I(args, 0)); }

void F_MpGridClearAll(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // A number without a grid makes the call do nothing, with no error shown. The clear, add and
    // draw builtins of grids all rely on this same null test.
    if (CGrid* g = MPGrid_Get(I(args, 0))) g->ClearAll();
}

void F_MpGridClearCell(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Cells are addressed by two integers, whereas the rectangle builtins pass floats and leave it
    // to the grid to find the cells they cover.
    if (CGrid* g = MPGrid_Get(I(args, 0))) g->ClearCell(I(args, 1), I(args, 2));
}

void F_MpGridClearRectangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CGrid* g = MPGrid_Get(I(args, 0))) g->ClearRectangle(F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

void F_MpGridAddCell(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CGrid* g = MPGrid_Get(I(args, 0))) g->AddCell(I(args, 1), I(args, 2));
}

void F_MpGridGetCell(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CGrid* g = MPGrid_Get(I(args, 0));
    // A missing grid reads as a forbidden cell, so a script asking about it sees a blocked cell,
    // not a free one.
    Real(result, g ? g->GetCell(I(args, 1), I(args, 2)) : kGridForbidden);
}

void F_MpGridAddRectangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CGrid* g = MPGrid_Get(I(args, 0))) g->AddRectangle(F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

// Self, other, or the alive instances of the active list, of an id, or of
// the object and its descendants.
void F_MpGridAddInstances(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    CGrid* g = MPGrid_Get(I(args, 0));
    const int obj = I(args, 1);
    const bool precise = B(args, 2);
    if (!g) return;
    // The keywords are negative and must be matched by name before the numeric tests, because the
    // last two branches accept only values from 0 upwards. A negative number that is no keyword
    // adds nothing.
    if (obj == kInstanceSelf) g->AddInstance(self, precise);
    else if (obj == kInstanceOther) g->AddInstance(other, precise);
    else if (obj == kInstanceAll) {
        // The active list belongs to the running room, so without one there is nothing to walk.
        if (!g_RunRoom) return;
        // The next link is read after AddInstance returns, so adding to the grid must not unlink
        // the instance from the list.
        for (CInstance* inst = g_RunRoom->activeHead; inst; inst = inst->next)
            if (Instance_Alive(inst)) g->AddInstance(inst, precise);
    } else if (obj >= kInstanceIdBase) {
        // This branch has to come before the one for objects: an instance id is also 0 or more and
        // would otherwise be taken for an object index.
        CInstance* inst = Instance_FindById(obj);
        if (inst && Instance_Alive(inst)) g->AddInstance(inst, precise);
    } else if (obj >= 0) {
        CObject* o = Object_GetByIndex(obj);
        if (!o) return;
        // Walks the object's recursive instance set, so instances of descendant objects are added
        // without a separate search through the object tree.
        o->instancesRecursive.ForEach([&](CInstance* inst) {
            if (Instance_Alive(inst)) g->AddInstance(inst, precise);
        });
    }
}

void F_MpGridPath(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int path;
    // The path is the second argument here and the grid the first, unlike mp_linear_path. The path
    // is checked first, so a bad path shows its error even when the grid is missing too.
    if (!PathArgument(args, 1, &path)) return;
    CGrid* g = MPGrid_Get(I(args, 0));
    // Without a grid the answer is false and no error is shown. Path_Data is reached only with a
    // grid, and only for a path that PathArgument has confirmed.
    Bool(result, g && g->Path(Path_Data(path), F(args, 2), F(args, 3), F(args, 4), F(args, 5), B(args, 6)));
}

void F_MpGridDraw(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (const CGrid* g = MPGrid_Get(I(args, 0))) g->Draw();
}

void F_MpGridToDsGrid(RValue&, CInstance*, CInstance*, int, RValue* args) { MPGrid_ToDSGrid(I(args, 0), I(args, 1)); }

} // namespace

void InitGameFunctions()
{
    struct Row {
        const char* name;
        BuiltinHandler handler;
        int argumentCount;
    };
    // A row's count must cover the highest index its handler reads: collision_circle reads args 0
    // to 5 and so has 6. Wrap a handler in NoResult when it never writes its result, otherwise the
    // script would get whatever the caller left there; leave it bare when it answers something.
    // The names are string literals and the table is static, so both last as long as the program.
    static const Row kRows[] = {
        {"move_random", NoResult<F_MoveRandom>, 2},
        {"place_free", F_PlaceFree, 2},
        {"place_empty", F_PlaceEmpty, 2},
        {"place_meeting", F_PlaceMeeting, 3},
        {"place_snapped", F_PlaceSnapped, 2},
        {"move_snap", NoResult<F_MoveSnap>, 2},
        {"move_towards_point", NoResult<F_MoveTowardsPoint>, 3},
        {"move_contact", NoResult<F_MoveContact>, 1},
        {"move_contact_solid", NoResult<F_MoveContactSolid>, 2},
        {"move_contact_all", NoResult<F_MoveContactAll>, 2},
        {"move_outside_solid", NoResult<F_MoveOutsideSolid>, 2},
        {"move_outside_all", NoResult<F_MoveOutsideAll>, 2},
        {"move_bounce", NoResult<F_MoveBounceSolid>, 1},
        {"move_bounce_solid", NoResult<F_MoveBounceSolid>, 1},
        {"move_bounce_all", NoResult<F_MoveBounceAll>, 1},
        {"move_wrap", NoResult<F_MoveWrap>, 3},
        {"motion_set", NoResult<F_MotionSet>, 2},
        {"motion_add", NoResult<F_MotionAdd>, 2},
        {"distance_to_point", F_DistanceToPoint, 2},
        {"distance_to_object", F_DistanceToObject, 1},
        {"path_start", NoResult<F_PathStart>, 4},
        {"path_end", NoResult<F_PathEnd>, 0},
        {"mp_linear_step", F_MpLinearStep, 4},
        {"mp_linear_step_object", F_MpLinearStepObject, 4},
        {"mp_potential_step", F_MpPotentialStep, 4},
        {"mp_potential_step_object", F_MpPotentialStepObject, 4},
        {"mp_potential_settings", NoResult<F_MpPotentialSettings>, 4},
        {"mp_linear_path", F_MpLinearPath, 5},
        {"mp_linear_path_object", F_MpLinearPathObject, 5},
        {"mp_potential_path", F_MpPotentialPath, 6},
        {"mp_potential_path_object", F_MpPotentialPathObject, 6},
        {"mp_grid_create", F_MpGridCreate, 6},
        {"mp_grid_destroy", NoResult<F_MpGridDestroy>, 1},
        {"mp_grid_clear_all", NoResult<F_MpGridClearAll>, 1},
        {"mp_grid_clear_cell", NoResult<F_MpGridClearCell>, 3},
        {"mp_grid_clear_rectangle", NoResult<F_MpGridClearRectangle>, 5},
        {"mp_grid_add_cell", NoResult<F_MpGridAddCell>, 3},
        {"mp_grid_get_cell", F_MpGridGetCell, 3},
        {"mp_grid_add_rectangle", NoResult<F_MpGridAddRectangle>, 5},
        {"mp_grid_add_instances", NoResult<F_MpGridAddInstances>, 3},
        {"mp_grid_path", F_MpGridPath, 7},
        {"mp_grid_draw", NoResult<F_MpGridDraw>, 1},
        {"mp_grid_to_ds_grid", NoResult<F_MpGridToDsGrid>, 2},
        {"collision_point", F_CollisionPoint, 5},
        {"collision_rectangle", F_CollisionRectangle, 7},
        {"collision_ellipse", F_CollisionEllipse, 7},
        {"collision_circle", F_CollisionCircle, 6},
        {"collision_line", F_CollisionLine, 7},
        {"instance_position", F_InstancePosition, 3},
        {"position_empty", F_PositionEmpty, 2},
        {"position_meeting", F_PositionMeeting, 3},
        {"position_destroy", NoResult<F_PositionDestroy>, 2},
        {"position_change", NoResult<F_PositionChange>, 4},
        {"instance_place", F_InstancePlace, 3},
        {"instance_nearest", F_InstanceNearest, 3},
        {"instance_furthest", F_InstanceFurthest, 3},
        {"instance_find", F_InstanceFind, 2},
        {"instance_exists", F_InstanceExists, 1},
        {"instance_number", F_InstanceNumber, 1},
        {"instance_create", F_InstanceCreate, 3},
        {"instance_copy", F_InstanceCopy, 1},
        {"instance_change", NoResult<F_InstanceChange>, 2},
        {"instance_destroy", NoResult<F_InstanceDestroy>, 0},
        {"instance_sprite", NoResult<F_InstanceSprite>, 1},
        {"instance_deactivate_all", NoResult<F_InstanceDeactivateAll>, 1},
        {"instance_deactivate_object", NoResult<F_InstanceDeactivateObject>, 1},
        {"instance_deactivate_region", NoResult<F_InstanceDeactivateRegion>, 6},
        {"instance_activate_all", NoResult<F_InstanceActivateAll>, 0},
        {"instance_activate_object", NoResult<F_InstanceActivateObject>, 1},
        {"instance_activate_region", NoResult<F_InstanceActivateRegion>, 5},
        {"room_goto", NoResult<F_RoomGoto>, 1},
        {"room_goto_previous", NoResult<F_RoomGotoPrevious>, 0},
        {"room_goto_next", NoResult<F_RoomGotoNext>, 0},
        {"room_previous", F_RoomPrevious, 1},
        {"room_next", F_RoomNext, 1},
        {"room_restart", NoResult<F_RoomRestart>, 0},
        {"game_end", NoResult<F_GameEnd>, 0},
        {"game_restart", NoResult<F_GameRestart>, 0},
        {"game_save", NoResult<F_GameSave>, 1},
        {"game_load", NoResult<F_GameLoad>, 1},
        {"game_save_buffer", NoResult<F_GameSaveBuffer>, 1},
        {"game_load_buffer", NoResult<F_GameLoadBuffer>, 1},
        {"transition_define", F_TransitionDefine, 2},
        {"transition_exists", F_TransitionExists, 1},
        {"sleep", NoResult<F_Sleep>, 1},
        {"point_in_rectangle", F_PointInRectangle, 6},
        {"point_in_triangle", F_PointInTriangle, 8},
        {"point_in_circle", F_PointInCircle, 5},
        {"rectangle_in_rectangle", F_RectangleInRectangle, 8},
        {"rectangle_in_triangle", F_RectangleInTriangle, 10},
        {"rectangle_in_circle", F_RectangleInCircle, 7},
    };
    // The last argument is the same false for all rows, so a builtin that needs another value
    // there cannot simply join this table.
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.argumentCount, false);
}
