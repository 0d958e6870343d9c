// A room's creation code runs on the global object: its this is the
// global object, and what it sets on this is a global variable. (The
// instance's Create event runs first.)
var print = function (s) { console.log(s); };
print("create");
(function () {
  print("this is global " + (this === globalThis));
  this.fromRoom = "set by the room";
  print("fromRoom " + globalThis.fromRoom);
}).call(globalThis);
