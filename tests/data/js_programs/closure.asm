; A closure counter (closure.js).
.unit main
    ; a = makeCounter(0)
    num 0
    gscope
    fn makeCounter
    call.v 1
    pop.v.v local.$a
    ; b = makeCounter(10)
    num 10
    gscope
    fn makeCounter
    call.v 1
    pop.v.v local.$b
    ; print("a " + a()) and the others
    str "a "
    gscope
    push.v local.$a
    call.v 0
    add.v.v 256
    print
    str "a "
    gscope
    push.v local.$a
    call.v 0
    add.v.v 256
    print
    str "b "
    gscope
    push.v local.$b
    call.v 0
    add.v.v 256
    print
    str "a "
    gscope
    push.v local.$a
    call.v 0
    add.v.v 256
    print
    str "b "
    gscope
    push.v local.$b
    call.v 0
    add.v.v 256
    print
    exit.i

.unit makeCounter
    ; var count = start; return the counter
    push.v arg.0
    pop.v.v local.$count
    fn counter
    ret.v

.unit counter
    ; count = count + 1; return count
    push.v chain.$count
    num 1
    add.v.v 256
    pop.v.v chain.$count
    push.v chain.$count
    ret.v
