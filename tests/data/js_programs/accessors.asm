; Getters and setters through defineProperty (accessors.js).
.unit main
    fn getDouble
    pop.v.v local.$getDouble
    call.i @@NewObject@@ 0
    pop.v.v local.$o
    num 5
    push.v local.$o
    pop.v.v member.@raw
    ; d = {get: getDouble, set: setDouble}; Object.defineProperty(o, "twice", d)
    call.i @@NewObject@@ 0
    pop.v.v local.$d
    push.v local.$getDouble
    push.v local.$d
    pop.v.v member.@get
    fn setDouble
    push.v local.$d
    pop.v.v member.@set
    push.v local.$d
    str "twice"
    push.v local.$o
    global Object
    method defineProperty 3
    popz.v
    str "twice "
    push.v local.$o
    push.v member.@twice
    add.v.v 256
    print
    ; o.twice = 40
    num 40
    push.v local.$o
    pop.v.v member.@twice
    str "raw "
    push.v local.$o
    push.v member.@raw
    add.v.v 256
    print
    str "twice "
    push.v local.$o
    push.v member.@twice
    add.v.v 256
    print
    ; a getter alone: the write changes nothing
    call.i @@NewObject@@ 0
    pop.v.v local.$ro
    push.v local.$getDouble
    push.v local.$ro
    pop.v.v member.@get
    push.v local.$ro
    str "fixed"
    push.v local.$o
    global Object
    method defineProperty 3
    popz.v
    num 1000
    push.v local.$o
    pop.v.v member.@fixed
    str "fixed "
    push.v local.$o
    push.v member.@fixed
    add.v.v 256
    print
    str "keys "
    push.v local.$o
    global Object
    method keys 1
    add.v.v 256
    print
    ; the descriptor of twice
    str "twice"
    push.v local.$o
    global Object
    method getOwnPropertyDescriptor 2
    pop.v.v local.$desc
    str "enumerable "
    push.v local.$desc
    push.v member.@enumerable
    add.v.v 256
    str " configurable "
    add.v.v 256
    push.v local.$desc
    push.v member.@configurable
    add.v.v 256
    print
    str "get "
    push.v local.$desc
    push.v member.@get
    push.v local.$getDouble
    set.v.v seq
    conv.b.v
    add.v.v 256
    print
    exit.i

.unit getDouble
    this
    push.v member.@raw
    num 2
    mul.v.v 256
    ret.v

.unit setDouble
    push.v arg.0
    num 2
    div.v.v 256
    this
    pop.v.v member.@raw
    exit.i
