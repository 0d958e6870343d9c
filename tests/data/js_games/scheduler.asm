; A scheduler (scheduler.js).
.unit main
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
    ; Worker.prototype = Object.create(Task.prototype)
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
    ; tasks = []; for k < 16: tasks.push(new Worker(k, k + 1))
    call.i @@NewArray@@ 0
    pop.v.v local.$tasks
    num 0
    pop.v.v local.$k
make:
    push.v local.$k
    num 1
    add.v.v 256
    push.v local.$k
    push.v local.$Worker
    call.i @@new@@ 3
    push.v local.$tasks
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
    pop.v.v local.$sum
    num 0
    pop.v.v local.$t
tick:
    push.v local.$t
    num SIZE
    set.v.v olt
    bf done
    ; tasks[k].work(t, tasks[(k + 1) % 16])
    num 0
    pop.v.v local.$k
works:
    push.v local.$k
    num 1
    add.v.v 256
    num 16
    mod.v.v 256
    push.v local.$tasks
    push.v element.0
    push.v local.$t
    push.v local.$k
    push.v local.$tasks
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
    ; sum = sum + tasks[k].drain()
    num 0
    pop.v.v local.$k
drains:
    push.v local.$sum
    push.v local.$k
    push.v local.$tasks
    push.v element.0
    method drain 0
    add.v.v 256
    pop.v.v local.$sum
    push.v local.$k
    num 1
    add.v.v 256
    pop.v.v local.$k
    push.v local.$k
    num 16
    set.v.v olt
    bt drains
    push.v local.$t
    num 1
    add.v.v 256
    pop.v.v local.$t
    b tick
done:
    str "scheduler "
    push.v local.$sum
    add.v.v 256
    str " "
    add.v.v 256
    num 3
    push.v local.$tasks
    push.v element.0
    push.v member.@total
    add.v.v 256
    print
    call.i game_end 0
    popz.v
    exit.i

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
