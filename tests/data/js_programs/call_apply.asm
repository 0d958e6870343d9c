; call and apply (call_apply.js).
.unit main
    fn show
    pop.v.v local.$show
    call.i @@NewObject@@ 0
    pop.v.v local.$t
    str "T"
    push.v local.$t
    pop.v.v member.@tag
    ; show.call(t, 1, 2)
    num 2
    num 1
    push.v local.$t
    push.v local.$show
    method call 3
    print
    ; show.apply(t, ["x", "y"])
    str "y"
    str "x"
    call.i @@NewArray@@ 2
    push.v local.$t
    push.v local.$show
    method apply 2
    print
    ; like = {length: 2, 0: "p", 1: "q"}; show.apply(t, like)
    call.i @@NewObject@@ 0
    pop.v.v local.$like
    num 2
    push.v local.$like
    pop.v.v member.@length
    str "p"
    num 0
    push.v local.$like
    pop.v.v element.0
    str "q"
    num 1
    push.v local.$like
    pop.v.v element.0
    push.v local.$like
    push.v local.$t
    push.v local.$show
    method apply 2
    print
    ; show.call(t, "x", "y", "extra")
    str "extra"
    str "y"
    str "x"
    push.v local.$t
    push.v local.$show
    method call 4
    print
    ; Math.max.apply(Math, [4, 9, 2])
    str "max "
    num 2
    num 9
    num 4
    call.i @@NewArray@@ 3
    global Math
    global Math
    push.v member.@max
    method apply 2
    add.v.v 256
    print
    exit.i

.unit show
    ; return this.tag + ":" + a + "," + b
    this
    push.v member.@tag
    str ":"
    add.v.v 256
    push.v arg.0
    add.v.v 256
    str ","
    add.v.v 256
    push.v arg.1
    add.v.v 256
    ret.v
