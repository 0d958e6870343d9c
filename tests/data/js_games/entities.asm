; Entities (entities.js).
.unit main
    fn Entity
    pop.v.v local.$Entity
    fn update
    push.v local.$Entity
    push.v member.100000
    pop.v.v member.@update
    fn score
    push.v local.$Entity
    push.v member.100000
    pop.v.v member.@score
    call.i @@NewArray@@ 0
    pop.v.v local.$ents
    num 0
    pop.v.v local.$i
make:
    push.v local.$i
    push.v local.$Entity
    call.i @@new@@ 2
    push.v local.$ents
    method push 1
    popz.v
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    push.v local.$i
    num 1000
    set.v.v olt
    bt make
    num 0
    pop.v.v local.$sum
    num 0
    pop.v.v local.$t
tick:
    push.v local.$t
    num SIZE
    set.v.v olt
    bf done
    num 0
    pop.v.v local.$i
each:
    push.v local.$i
    push.v local.$ents
    push.v element.0
    method update 0
    popz.v
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    push.v local.$i
    num 1000
    set.v.v olt
    bt each
    ; sum = sum + ents[t % 1000].score()
    push.v local.$sum
    push.v local.$t
    num 1000
    mod.v.v 256
    push.v local.$ents
    push.v element.0
    method score 0
    add.v.v 256
    pop.v.v local.$sum
    push.v local.$t
    num 1
    add.v.v 256
    pop.v.v local.$t
    b tick
done:
    str "entities "
    push.v local.$sum
    add.v.v 256
    print
    call.i game_end 0
    popz.v
    exit.i

.unit Entity
    push.v arg.0
    num 100
    mod.v.v 256
    this
    pop.v.v member.@x
    push.v arg.0
    num 7
    mul.v.v 256
    num 100
    mod.v.v 256
    this
    pop.v.v member.@y
    push.v arg.0
    num 5
    mod.v.v 256
    num 2
    sub.v.v 256
    this
    pop.v.v member.@vx
    push.v arg.0
    num 3
    mod.v.v 256
    num 1
    sub.v.v 256
    this
    pop.v.v member.@vy
    exit.i

.unit update
    this
    push.v member.@x
    this
    push.v member.@vx
    add.v.v 256
    this
    pop.v.v member.@x
    this
    push.v member.@y
    this
    push.v member.@vy
    add.v.v 256
    this
    pop.v.v member.@y
    this
    push.v member.@x
    num 0
    set.v.v olt
    bf u1
    num 0
    this
    push.v member.@vx
    sub.v.v 256
    this
    pop.v.v member.@vx
u1:
    this
    push.v member.@x
    num 100
    set.v.v ogt
    bf u2
    num 0
    this
    push.v member.@vx
    sub.v.v 256
    this
    pop.v.v member.@vx
u2:
    this
    push.v member.@y
    num 0
    set.v.v olt
    bf u3
    num 0
    this
    push.v member.@vy
    sub.v.v 256
    this
    pop.v.v member.@vy
u3:
    this
    push.v member.@y
    num 100
    set.v.v ogt
    bf u4
    num 0
    this
    push.v member.@vy
    sub.v.v 256
    this
    pop.v.v member.@vy
u4:
    exit.i

.unit score
    this
    push.v member.@x
    this
    push.v member.@y
    add.v.v 256
    ret.v
