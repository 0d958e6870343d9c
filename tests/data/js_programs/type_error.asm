; A TypeError from a member of undefined, caught (type_error.js).
.unit main
    global undefined
    pop.v.v local.$u
    push.i -1
    conv.i.v
    push.i @catch1
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    ; x = u.member
    push.v local.$u
    push.v member.@member
    pop.v.v local.$x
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
    str "name "
    push.v local.$e
    push.v member.@name
    add.v.v 256
    print
    str "TypeError "
    push.v local.$e
    global TypeError
    call.i @@instanceof@@ 2
    add.v.v 256
    str " Error "
    add.v.v 256
    push.v local.$e
    global Error
    call.i @@instanceof@@ 2
    add.v.v 256
    str " RangeError "
    add.v.v 256
    push.v local.$e
    global RangeError
    call.i @@instanceof@@ 2
    add.v.v 256
    print
after1:
    ; Object.defineProperty(1, "x", {})
    push.i -1
    conv.i.v
    push.i @catch2
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    call.i @@NewObject@@ 0
    str "x"
    num 1
    global Object
    method defineProperty 3
    popz.v
    str "not reached"
    print
    call.i @@try_unhook@@ 0
    popz.v
    b after2
catch2:
    pop.v.v local.$e
    call.i @@try_unhook@@ 0
    popz.v
    call.i @@finish_catch@@ 0
    popz.v
    str "name "
    push.v local.$e
    push.v member.@name
    add.v.v 256
    print
after2:
    str "end"
    print
    exit.i
