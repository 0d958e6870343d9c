; A script constructor (constructor.js).
.unit main
    fn Point
    pop.v.v local.$Point
    ; p = new Point(2, 3); q = new Point("a", "b")
    num 3
    num 2
    push.v local.$Point
    call.i @@new@@ 3
    pop.v.v local.$p
    str "b"
    str "a"
    push.v local.$Point
    call.i @@new@@ 3
    pop.v.v local.$q
    ; Object.getPrototypeOf(p).sum = sum
    fn sum
    push.v local.$p
    global Object
    method getPrototypeOf 1
    pop.v.v member.@sum
    str "sum "
    push.v local.$p
    method sum 0
    add.v.v 256
    print
    str "sum "
    push.v local.$q
    method sum 0
    add.v.v 256
    print
    str "x "
    push.v local.$p
    push.v member.@x
    add.v.v 256
    print
    ; instanceof: the object beneath, the constructor on top
    str "p instanceof Point "
    push.v local.$p
    push.v local.$Point
    call.i @@instanceof@@ 2
    add.v.v 256
    print
    str "p instanceof Object "
    push.v local.$p
    global Object
    call.i @@instanceof@@ 2
    add.v.v 256
    print
    str "p instanceof Array "
    push.v local.$p
    global Array
    call.i @@instanceof@@ 2
    add.v.v 256
    print
    ; Object.getPrototypeOf(p) === Object.getPrototypeOf(q)
    str "shared "
    push.v local.$p
    global Object
    method getPrototypeOf 1
    push.v local.$q
    global Object
    method getPrototypeOf 1
    set.v.v seq
    conv.b.v
    add.v.v 256
    print
    str "constructor "
    push.v local.$p
    push.v member.@constructor
    push.v local.$Point
    set.v.v seq
    conv.b.v
    add.v.v 256
    print
    str "own sum "
    str "sum"
    push.v local.$p
    method hasOwnProperty 1
    add.v.v 256
    print
    ; Point.prototype === Object.getPrototypeOf(p): "prototype" is the
    ; function's slot 0, a member without a name
    str "prototype "
    push.v local.$Point
    push.v member.100000
    push.v local.$p
    global Object
    method getPrototypeOf 1
    set.v.v seq
    conv.b.v
    add.v.v 256
    print
    ; Box.prototype = proto (proto.tag = "boxed"); b = new Box()
    fn Box
    pop.v.v local.$Box
    call.i @@NewObject@@ 0
    pop.v.v local.$proto
    str "boxed"
    push.v local.$proto
    pop.v.v member.@tag
    push.v local.$proto
    push.v local.$Box
    pop.v.v member.100000
    push.v local.$Box
    call.i @@new@@ 1
    pop.v.v local.$b
    str "tag "
    push.v local.$b
    push.v member.@tag
    add.v.v 256
    print
    str "box prototype "
    push.v local.$b
    global Object
    method getPrototypeOf 1
    push.v local.$proto
    set.v.v seq
    conv.b.v
    add.v.v 256
    print
    exit.i

.unit Point
    ; this.x = x; this.y = y
    push.v arg.0
    this
    pop.v.v member.@x
    push.v arg.1
    this
    pop.v.v member.@y
    exit.i

.unit sum
    this
    push.v member.@x
    this
    push.v member.@y
    add.v.v 256
    ret.v

.unit Box
    exit.i
