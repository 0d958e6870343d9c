; The vector math and the scheduler over frames (frames.js).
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
    fn Task
    pop.v.v local.$Task
    fn Worker
    pop.v.v local.$Worker
    fn post
    push.v local.$Task
    push.v member.100000
    pop.v.v member.@post
    fn drain
    push.v local.$Task
    push.v member.100000
    pop.v.v member.@drain
    push.v local.$Task
    push.v member.100000
    global Object
    method create 1
    push.v local.$Worker
    pop.v.v member.100000
    fn work
    push.v local.$Worker
    push.v member.100000
    pop.v.v member.@work
    ; the state, in the global "state" between the events
    call.i @@NewObject@@ 0
    pop.v.v local.$self
    push.v local.$self
    str "state"
    call.i variable_global_set 2
    popz.v
    num 0
    num 0
    push.v local.$Vec
    call.i @@new@@ 3
    push.v local.$self
    pop.v.v member.@p
    num 2
    num 1
    push.v local.$Vec
    call.i @@new@@ 3
    push.v local.$self
    pop.v.v member.@v
    num 0
    push.v local.$self
    pop.v.v member.@sum
    call.i @@NewArray@@ 0
    push.v local.$self
    pop.v.v member.@tasks
    num 0
    pop.v.v local.$k
make:
    push.v local.$k
    num 1
    add.v.v 256
    push.v local.$k
    push.v local.$Worker
    call.i @@new@@ 3
    push.v local.$self
    push.v member.@tasks
    method push 1
    popz.v
    push.v local.$k
    num 1
    add.v.v 256
    pop.v.v local.$k
    push.v local.$k
    num 16
    set.v.v olt
    bt make
    num 0
    push.v local.$self
    pop.v.v member.@ssum
    num 0
    push.v local.$self
    pop.v.v member.@frame
    exit.i

.unit step
    global state
    pop.v.v local.$self
    num 0
    pop.v.v local.$i
vloop:
    ; self.p = self.p.add(self.v.scale(0.5))
    num 0.5
    push.v local.$self
    push.v member.@v
    method scale 1
    push.v local.$self
    push.v member.@p
    method add 1
    push.v local.$self
    pop.v.v member.@p
    ; self.sum = self.sum + self.p.dot(self.v)
    push.v local.$self
    push.v member.@sum
    push.v local.$self
    push.v member.@v
    push.v local.$self
    push.v member.@p
    method dot 1
    add.v.v 256
    push.v local.$self
    pop.v.v member.@sum
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    push.v local.$i
    num 1000
    set.v.v olt
    bt vloop
    num 0
    pop.v.v local.$k
works:
    push.v local.$k
    num 1
    add.v.v 256
    num 16
    mod.v.v 256
    push.v local.$self
    push.v member.@tasks
    push.v element.0
    push.v local.$self
    push.v member.@frame
    push.v local.$k
    push.v local.$self
    push.v member.@tasks
    push.v element.0
    method work 2
    popz.v
    push.v local.$k
    num 1
    add.v.v 256
    pop.v.v local.$k
    push.v local.$k
    num 16
    set.v.v olt
    bt works
    num 0
    pop.v.v local.$k
drains:
    push.v local.$self
    push.v member.@ssum
    push.v local.$k
    push.v local.$self
    push.v member.@tasks
    push.v element.0
    method drain 0
    add.v.v 256
    push.v local.$self
    pop.v.v member.@ssum
    push.v local.$k
    num 1
    add.v.v 256
    pop.v.v local.$k
    push.v local.$k
    num 16
    set.v.v olt
    bt drains
    push.v local.$self
    push.v member.@frame
    num 1
    add.v.v 256
    push.v local.$self
    pop.v.v member.@frame
    push.v local.$self
    push.v member.@frame
    num SIZE
    set.v.v seq
    bf notyet
    str "frames "
    push.v local.$self
    push.v member.@sum
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$self
    push.v member.@ssum
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$self
    push.v member.@p
    push.v member.@y
    add.v.v 256
    print
    call.i game_end 0
    popz.v
notyet:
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

.unit Task
    ; this.id = id; this.inbox = []; this.total = 0
    push.v arg.0
    this
    pop.v.v member.@id
    call.i @@NewArray@@ 0
    this
    pop.v.v member.@inbox
    num 0
    this
    pop.v.v member.@total
    exit.i

.unit post
    push.v arg.0
    this
    push.v member.@inbox
    method push 1
    popz.v
    exit.i

.unit drain
    this
    push.v member.@inbox
    pop.v.v local.$box
    push.v local.$box
    push.v member.@length
    pop.v.v local.$n
    num 0
    pop.v.v local.$s
    num 0
    pop.v.v local.$i
dloop:
    push.v local.$i
    push.v local.$n
    set.v.v olt
    bf dend
    push.v local.$s
    push.v local.$i
    push.v local.$box
    push.v element.0
    push.v member.@value
    add.v.v 256
    pop.v.v local.$s
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    b dloop
dend:
    call.i @@NewArray@@ 0
    this
    pop.v.v member.@inbox
    this
    push.v member.@total
    push.v local.$s
    add.v.v 256
    this
    pop.v.v member.@total
    push.v local.$s
    ret.v

.unit Worker
    ; Task.call(this, id); this.factor = factor
    push.v arg.0
    this
    push.v chain.$Task
    method call 2
    popz.v
    push.v arg.1
    this
    pop.v.v member.@factor
    exit.i

.unit work
    ; to.post({from: this.id, value: (tick * this.factor) % 11})
    call.i @@NewObject@@ 0
    pop.v.v local.$m
    this
    push.v member.@id
    push.v local.$m
    pop.v.v member.@from
    push.v arg.0
    this
    push.v member.@factor
    mul.v.v 256
    num 11
    mod.v.v 256
    push.v local.$m
    pop.v.v member.@value
    push.v local.$m
    push.v arg.1
    method post 1
    popz.v
    ; to.post({from: this.id, value: this.factor})
    call.i @@NewObject@@ 0
    pop.v.v local.$m
    this
    push.v member.@id
    push.v local.$m
    pop.v.v member.@from
    this
    push.v member.@factor
    push.v local.$m
    pop.v.v member.@value
    push.v local.$m
    push.v arg.1
    method post 1
    popz.v
    exit.i
