; try, catch and finally across calls (try_finally.js).
.unit main
    ; try { middle() } catch (e) { ... } finally { ... }
    push.i @ofin
    conv.i.v
    push.i @ocatch
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    gscope
    fn middle
    call.v 0
    popz.v
    str "not reached"
    print
    str "normal"
    b ofin
ocatch:
    pop.v.v local.$e
    call.i @@finish_catch@@ 0
    popz.v
    str "caught "
    push.v local.$e
    push.v member.@message
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$e
    global Error
    call.i @@instanceof@@ 2
    add.v.v 256
    print
    str "caught"
ofin:
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    str "outer finally"
    print
    call.i @@finish_finally@@ 0
    popz.v
    ; try { print("no throw") } finally { print("finally anyway") }
    push.i @fin2
    conv.i.v
    push.i -1
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    str "no throw"
    print
    str "normal"
fin2:
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    str "finally anyway"
    print
    call.i @@finish_finally@@ 0
    popz.v
    ; try { throwNumber() } catch (e) { print("number " + (e + 1)) }
    push.i -1
    conv.i.v
    push.i @catch3
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    gscope
    fn throwNumber
    call.v 0
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    b after3
catch3:
    pop.v.v local.$e
    call.i @@try_unhook@@ 0
    popz.v
    call.i @@finish_catch@@ 0
    popz.v
    str "number "
    push.v local.$e
    num 1
    add.v.v 256
    add.v.v 256
    print
after3:
    str "end"
    print
    exit.i

.unit thrower
    ; throw new Error(m)
    push.v arg.0
    global Error
    call.i @@new@@ 2
    call.i @@throw@@ 1
    popz.v
    exit.i

.unit middle
    ; try { thrower("deep") } finally { print("middle finally") }
    push.i @fin
    conv.i.v
    push.i -1
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    str "deep"
    gscope
    fn thrower
    call.v 1
    popz.v
    str "not reached"
    print
    str "normal"
fin:
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    str "middle finally"
    print
    call.i @@finish_finally@@ 0
    popz.v
    exit.i

.unit throwNumber
    num 42
    call.i @@throw@@ 1
    popz.v
    exit.i
