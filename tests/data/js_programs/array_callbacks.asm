; Array methods with script callbacks (array_callbacks.js).
.unit main
    ; a = [5, 3, 11, 1, 8] (arguments last first)
    num 8
    num 1
    num 11
    num 3
    num 5
    call.i @@NewArray@@ 5
    pop.v.v local.$a
    fn byValue
    push.v local.$a
    method sort 1
    popz.v
    str "sorted "
    push.v local.$a
    add.v.v 256
    print
    fn byValueDown
    push.v local.$a
    method sort 1
    popz.v
    str "down "
    push.v local.$a
    add.v.v 256
    print
    str "squares "
    fn square
    push.v local.$a
    method map 1
    add.v.v 256
    print
    str "odd "
    fn isOdd
    push.v local.$a
    method filter 1
    add.v.v 256
    print
    ; total = 0; a.forEach(weigh), weigh adding to total in this scope
    num 0
    pop.v.v local.$total
    fn weigh
    push.v local.$a
    method forEach 1
    popz.v
    str "weighted "
    push.v local.$total
    add.v.v 256
    print
    str "sum "
    num 100
    fn plus
    push.v local.$a
    method reduce 2
    add.v.v 256
    print
    str "some "
    fn bigger
    push.v local.$a
    method some 1
    add.v.v 256
    str " "
    add.v.v 256
    fn bigger
    fn square
    push.v local.$a
    method map 1
    method some 1
    add.v.v 256
    print
    exit.i

.unit byValue
    push.v arg.0
    push.v arg.1
    sub.v.v 256
    ret.v

.unit byValueDown
    push.v arg.1
    push.v arg.0
    sub.v.v 256
    ret.v

.unit square
    push.v arg.0
    push.v arg.0
    mul.v.v 256
    ret.v

.unit isOdd
    push.v arg.0
    num 2
    mod.v.v 256
    num 1
    set.v.v oeq
    conv.b.v
    ret.v

.unit plus
    push.v arg.0
    push.v arg.1
    add.v.v 256
    ret.v

.unit bigger
    push.v arg.0
    num 20
    set.v.v ogt
    conv.b.v
    ret.v

.unit weigh
    ; total = total + v * i
    push.v chain.$total
    push.v arg.0
    push.v arg.1
    mul.v.v 256
    add.v.v 256
    pop.v.v chain.$total
    exit.i
