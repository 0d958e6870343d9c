; A room's creation code on the global object (room_code.js).
.unit main
    str "create"
    print
    exit.i

.unit room
    str "this is global "
    this
    global global
    set.v.v seq
    conv.b.v
    add.v.v 256
    print
    ; this.fromRoom = "set by the room"
    str "set by the room"
    this
    pop.v.v member.@fromRoom
    str "fromRoom "
    global fromRoom
    add.v.v 256
    print
    exit.i
