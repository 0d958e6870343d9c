; callv with this (methods.js).
.unit main
    ; cat = {name: "cat", describe: describe}
    call.i @@NewObject@@ 0
    pop.v.v local.$cat
    str "cat"
    push.v local.$cat
    pop.v.v member.@name
    fn describe
    push.v local.$cat
    pop.v.v member.@describe
    ; dog likewise
    call.i @@NewObject@@ 0
    pop.v.v local.$dog
    str "dog"
    push.v local.$dog
    pop.v.v member.@name
    fn describe
    push.v local.$dog
    pop.v.v member.@describe
    ; print(cat.describe("hi")); print(dog.describe("hello"))
    str "hi"
    push.v local.$cat
    method describe 1
    print
    str "hello"
    push.v local.$dog
    method describe 1
    print
    ; counter = {n: 0, add: add}; counter.add(2).add(3).add(-10)
    call.i @@NewObject@@ 0
    pop.v.v local.$counter
    num 0
    push.v local.$counter
    pop.v.v member.@n
    fn add
    push.v local.$counter
    pop.v.v member.@add
    num -10
    num 3
    num 2
    push.v local.$counter
    method add 1
    ; each result is the this of the next call, whose argument lies beneath
    method add 1
    method add 1
    popz.v
    str "n "
    push.v local.$counter
    push.v member.@n
    add.v.v 256
    print
    exit.i

.unit describe
    ; return greeting + ", " + this.name
    push.v arg.0
    str ", "
    add.v.v 256
    this
    push.v member.@name
    add.v.v 256
    ret.v

.unit add
    ; this.n = this.n + k; return this
    this
    push.v member.@n
    push.v arg.0
    add.v.v 256
    this
    pop.v.v member.@n
    this
    ret.v
