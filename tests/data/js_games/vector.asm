; Vector math (vector.js).
.unit main
    fn Vec
    pop.v.v local.$Vec
    fn vadd
    push.v local.$Vec
    push.v member.100000
    pop.v.v member.@add
    fn vscale
    push.v local.$Vec
    push.v member.100000
    pop.v.v member.@scale
    fn vdot
    push.v local.$Vec
    push.v member.100000
    pop.v.v member.@dot
    ; p = new Vec(0, 0); v = new Vec(1, 2)
    num 0
    num 0
    push.v local.$Vec
    call.i @@new@@ 3
    pop.v.v local.$p
    num 2
    num 1
    push.v local.$Vec
    call.i @@new@@ 3
    pop.v.v local.$v
    num 0
    pop.v.v local.$sum
    num 0
    pop.v.v local.$i
loop:
    push.v local.$i
    num SIZE
    set.v.v olt
    bf done
    ; p = p.add(v.scale(0.5))
    num 0.5
    push.v local.$v
    method scale 1
    push.v local.$p
    method add 1
    pop.v.v local.$p
    ; sum = sum + p.dot(v)
    push.v local.$sum
    push.v local.$v
    push.v local.$p
    method dot 1
    add.v.v 256
    pop.v.v local.$sum
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    b loop
done:
    str "vector "
    push.v local.$sum
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$p
    push.v member.@x
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$p
    push.v member.@y
    add.v.v 256
    print
    call.i game_end 0
    popz.v
    exit.i

.unit Vec
    push.v arg.0
    this
    pop.v.v member.@x
    push.v arg.1
    this
    pop.v.v member.@y
    exit.i

.unit vadd
    ; return new Vec(this.x + o.x, this.y + o.y)
    this
    push.v member.@y
    push.v arg.0
    push.v member.@y
    add.v.v 256
    this
    push.v member.@x
    push.v arg.0
    push.v member.@x
    add.v.v 256
    push.v chain.$Vec
    call.i @@new@@ 3
    ret.v

.unit vscale
    ; return new Vec(this.x * k, this.y * k)
    this
    push.v member.@y
    push.v arg.0
    mul.v.v 256
    this
    push.v member.@x
    push.v arg.0
    mul.v.v 256
    push.v chain.$Vec
    call.i @@new@@ 3
    ret.v

.unit vdot
    ; return this.x * o.x + this.y * o.y
    this
    push.v member.@x
    push.v arg.0
    push.v member.@x
    mul.v.v 256
    this
    push.v member.@y
    push.v arg.0
    push.v member.@y
    mul.v.v 256
    add.v.v 256
    ret.v
