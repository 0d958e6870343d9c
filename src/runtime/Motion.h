// Motion planning by steps: moving an instance towards a goal while avoiding
// other instances. The linear planner goes straight and stops when blocked;
// the potential planner tries directions fanning out from the goal direction
// and turns at most a set angle per step. Both can also fill a path resource
// with the whole route (the instance is put back where it was afterwards).
// Grid planning lives in Motion_Grid.h.
//
// Obstacles are given by object: -3 (all) stands for every instance (check
// all) or every solid instance; any other value names what
// Command_PlaceMeeting looks for.
#pragma once

class CInstance;

// The potential planner's settings, one set for the whole game.
struct PotentialSettings {
    float maxRotation = 30.0f;   // degrees the direction may turn in one step
    float rotationStep = 10.0f;  // degrees between the directions tried
    float aheadFactor = 3.0f;    // the look-ahead point lies this many steps ahead
    bool onSpot = true;          // turn on the spot when no direction is free
};
extern PotentialSettings g_PotentialSettings;

// Puts the potential settings back to their defaults (each run starts so).
void Motion_ResetState();

// Direction from the first point to the second in degrees, 0..360
// counter-clockwise with y downwards; 0 for the same point.
float Command_PointDirection(float x1, float y1, float x2, float y2);

// True when the instance could stand at (x, y): object -3 asks for no
// instance (checkAll) or no solid instance there; any other object asks that
// no instance of it be met.
bool Command_MPFree(CInstance* instance, float x, float y, int object, bool checkAll);

// One straight step of at most stepSize towards the goal, taken only when the
// place is free (the direction turns towards it). True when the step reaches
// the goal (also when the goal was blocked) or the instance stands on it.
bool Command_LinearStep(CInstance* instance, float goalX, float goalY, float stepSize, int object, bool checkAll);
// One potential step; true when the goal is within one step (the instance
// moves onto it when it is free) or reached.
bool Command_PotentialStep(CInstance* instance, float goalX, float goalY, float stepSize, int object,
                           bool checkAll);
// Turns towards direction degrees and steps that way when the turn stays
// within the maximum rotation and both the look-ahead point and the step
// point are free; false otherwise (nothing changes).
bool Command_PotentialTryDirection(CInstance* instance, float degrees, float stepSize, int object, bool checkAll);
// Numbers below 1 (and NaN) are stored as 1.
void Command_PotentialSettings(float maxRotation, float rotationStep, float aheadFactor, bool onSpot);

// Fill the path with the route the planner would take: a straight open path
// from the start point through each step's position to the goal. The
// instance's position and motion are restored whatever the outcome, and the
// path keeps the points of a failed route. False for a missing path, a step
// size of 0 or less (and, for the potential route, a factor below 1); the
// linear route fails when a step cannot move, the potential route when it
// grows longer than the start-to-goal distance times factor or stalls for
// more than 100 steps in a row.
bool Command_LinearPath(CInstance* instance, int path, float goalX, float goalY, float stepSize, int object,
                        bool checkAll);
bool Command_PotentialPath(CInstance* instance, int path, float goalX, float goalY, float stepSize, float factor,
                           int object, bool checkAll);
