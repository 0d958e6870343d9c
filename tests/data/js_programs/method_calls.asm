; Method calls on string primitives (method_calls.js).
.unit main
    str "hello"
    pop.v.v local.$s
    ; total of s.charCodeAt(i) for i = 0..4
    num 0
    pop.v.v local.$total
    num 0
    pop.v.v local.$i
loop:
    push.v local.$total
    push.v local.$i
    push.v local.$s
    method charCodeAt 1
    add.v.v 256
    pop.v.v local.$total
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    push.v local.$i
    num 5
    set.v.v olt
    bt loop
    str "total "
    push.v local.$total
    add.v.v 256
    print
    ; positions through valueOf, from text, and none
    call.i @@NewObject@@ 0
    pop.v.v local.$pos
    fn posValue
    push.v local.$pos
    pop.v.v member.@valueOf
    str "valueOf "
    push.v local.$pos
    push.v local.$s
    method charCodeAt 1
    add.v.v 256
    str " text "
    add.v.v 256
    str "4"
    push.v local.$s
    method charCodeAt 1
    add.v.v 256
    str " none "
    add.v.v 256
    push.v local.$s
    method charCodeAt 0
    add.v.v 256
    print
    ; String.prototype.charCodeAt replaced by a script, then put back
    str ""
    global String
    call.i @@new@@ 2
    global Object
    method getPrototypeOf 1
    pop.v.v local.$stringProto
    push.v local.$stringProto
    push.v member.@charCodeAt
    pop.v.v local.$saved
    fn code
    push.v local.$stringProto
    pop.v.v member.@charCodeAt
    str "replaced "
    num 0
    push.v local.$s
    method charCodeAt 1
    add.v.v 256
    print
    push.v local.$saved
    push.v local.$stringProto
    pop.v.v member.@charCodeAt
    str "restored "
    num 0
    push.v local.$s
    method charCodeAt 1
    add.v.v 256
    print
    ; the UTF-16 units of a text beyond ASCII: inside it, between two positions, just before its start
    str "hé😀!"
    pop.v.v local.$u
    str "units "
    num 1
    push.v local.$u
    method charCodeAt 1
    add.v.v 256
    str " "
    add.v.v 256
    num 2
    push.v local.$u
    method charCodeAt 1
    add.v.v 256
    str " "
    add.v.v 256
    num 3
    push.v local.$u
    method charCodeAt 1
    add.v.v 256
    str " "
    add.v.v 256
    num 4
    push.v local.$u
    method charCodeAt 1
    add.v.v 256
    str " "
    add.v.v 256
    num 1.75
    push.v local.$u
    method charCodeAt 1
    add.v.v 256
    str " "
    add.v.v 256
    num -0.5
    push.v local.$u
    method charCodeAt 1
    add.v.v 256
    print
    ; a replacement function that calls a text method itself
    str "nested "
    fn nested
    str "l"
    push.v local.$s
    method replace 2
    add.v.v 256
    print
    ; try { s.replace("e", thrower) } catch (e) { print("caught " + e) }
    push.i -1
    conv.i.v
    push.i @catch1
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    fn thrower
    str "e"
    push.v local.$s
    method replace 2
    popz.v
    str "not reached"
    print
    call.i @@try_unhook@@ 0
    popz.v
    b after1
catch1:
    pop.v.v local.$e
    call.i @@try_unhook@@ 0
    popz.v
    call.i @@finish_catch@@ 0
    popz.v
    str "caught "
    push.v local.$e
    add.v.v 256
    print
after1:
    str "after "
    num 1
    push.v local.$s
    method charCodeAt 1
    add.v.v 256
    str " "
    add.v.v 256
    str "l"
    push.v local.$s
    method indexOf 1
    add.v.v 256
    print
    ; a member that is not a function
    num 5
    push.v local.$stringProto
    pop.v.v member.@notFunction
    push.i -1
    conv.i.v
    push.i @catch2
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.v local.$s
    method notFunction 0
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    b after2
catch2:
    pop.v.v local.$e
    call.i @@try_unhook@@ 0
    popz.v
    call.i @@finish_catch@@ 0
    popz.v
    str "type error "
    push.v local.$e
    global TypeError
    call.i @@instanceof@@ 2
    add.v.v 256
    print
after2:
    ; a getter on String.prototype that gives a function
    call.i @@NewObject@@ 0
    pop.v.v local.$d
    fn giver
    push.v local.$d
    pop.v.v member.@get
    push.v local.$d
    str "viaGetter"
    push.v local.$stringProto
    global Object
    method defineProperty 3
    popz.v
    str "getter "
    push.v local.$s
    method viaGetter 0
    add.v.v 256
    print
    ; a method of a number
    str "number "
    num 16
    num 255
    method toString 1
    add.v.v 256
    print
    exit.i

.unit code
    str "script "
    this
    call.i @@typeof@@ 1
    add.v.v 256
    ret.v

.unit posValue
    num 1
    ret.v

.unit nested
    ; return "<" + m.charCodeAt(0) + ">"
    str "<"
    num 0
    push.v arg.0
    method charCodeAt 1
    add.v.v 256
    str ">"
    add.v.v 256
    ret.v

.unit thrower
    num 42
    call.i @@throw@@ 1
    popz.v
    exit.i

.unit giver
    fn code
    ret.v
