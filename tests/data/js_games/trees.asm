; Binary trees (trees.js).
.unit main
    fn Node
    pop.v.v local.$Node
    fn make
    pop.v.v local.$make
    fn check
    pop.v.v local.$check
    ; keep = make(DEPTH + 2)
    num DEPTH
    num 2
    add.v.v 256
    gscope
    push.v local.$make
    call.v 1
    pop.v.v local.$keep
    num 0
    pop.v.v local.$total
    num 0
    pop.v.v local.$i
loop:
    push.v local.$i
    num SIZE
    set.v.v olt
    bf done
    ; total = total + check(make(DEPTH), DEPTH)
    push.v local.$total
    num DEPTH
    num DEPTH
    gscope
    push.v local.$make
    call.v 1
    gscope
    push.v local.$check
    call.v 2
    add.v.v 256
    pop.v.v local.$total
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    b loop
done:
    str "trees "
    push.v local.$total
    add.v.v 256
    str " "
    add.v.v 256
    num DEPTH
    num 2
    add.v.v 256
    push.v local.$keep
    gscope
    push.v local.$check
    call.v 2
    add.v.v 256
    print
    call.i game_end 0
    popz.v
    exit.i

.unit Node
    push.v arg.0
    this
    pop.v.v member.@left
    push.v arg.1
    this
    pop.v.v member.@right
    exit.i

.unit make
    push.v arg.0
    num 0
    set.v.v seq
    bf inner
    num 0
    num 0
    push.v chain.$Node
    call.i @@new@@ 3
    ret.v
inner:
    ; l = make(d - 1); new Node(l, make(d - 1))
    push.v arg.0
    num 1
    sub.v.v 256
    gscope
    push.v chain.$make
    call.v 1
    pop.v.v local.$l
    push.v arg.0
    num 1
    sub.v.v 256
    gscope
    push.v chain.$make
    call.v 1
    push.v local.$l
    push.v chain.$Node
    call.i @@new@@ 3
    ret.v

.unit check
    push.v arg.1
    num 0
    set.v.v seq
    bf inner2
    num 1
    ret.v
inner2:
    num 1
    push.v arg.1
    num 1
    sub.v.v 256
    push.v arg.0
    push.v member.@left
    gscope
    push.v chain.$check
    call.v 2
    add.v.v 256
    push.v arg.1
    num 1
    sub.v.v 256
    push.v arg.0
    push.v member.@right
    gscope
    push.v chain.$check
    call.v 2
    add.v.v 256
    ret.v
